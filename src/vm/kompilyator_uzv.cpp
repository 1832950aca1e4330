// The compiler of members, elements and collections: member reads and
// method calls with their argument lists, indexing and slices, dictionary,
// set and spread-list literals, ranges, and the stores into members and
// elements, compound ones included. A compound store or an increment
// evaluates the target's object and index once, into hidden slots, and
// writes the very place it read, as the evaluator does.
#include "icra/metodlar/metodlar.h"
#include "ortaq/interner.h"
#include "vm/kompilyator_daxili.h"

namespace sirav {

namespace {

// Only the opcode and the name's index in `a` are set here. Each caller fills in the other fields
// its opcode needs, such as the cache site or the safe-access flag.
Instruction member_instruction(CompilerState& st, Op op, const TextRef& name) {
    Instruction in{op};
    in.a = name_index(st, name);
    return in;
}

bool compile_member_read(CompilerState& st, const Expression::Üzv& e, Yer span) {
    COMPILE(compile_expression(st, *e.obyekt));
    Instruction in = member_instruction(st, Op::ÜzvAl, e.ad);
    in.x = e.təhlükəsiz;
    // Taking a new number gives this read its own entry in the `member_caches` the machine
    // consults. Two reads sharing one would keep replacing each other's remembered class and
    // field.
    in.b = st.member_sites++;
    emit(st, in, span);
    return true;
}

bool compile_slice(CompilerState& st, const Expression::Dilim& e, Yer span) {
    COMPILE(compile_expression(st, *e.obyekt));
    // Emitted between the object and the bounds, so the check runs before either bound's code.
    emit(st, Op::DilimYoxla, span);
    if (e.başlanğıc) COMPILE(compile_expression(st, *e.başlanğıc));
    if (e.son) COMPILE(compile_expression(st, *e.son));
    Instruction in{Op::Dilim};
    // An absent bound pushes nothing, so these flags tell the executor how many operands lie above
    // the object. With a start and no end, `x` is 1, `y` is 0 and one bound is on the stack.
    in.x = e.başlanğıc != nullptr;
    in.y = e.son != nullptr;
    in.a = e.xaric;
    emit(st, in, span);
    return true;
}

bool compile_range(CompilerState& st, const Expression::Diapazon& e, Yer span) {
    COMPILE(compile_expression(st, *e.başlanğıc));
    COMPILE(compile_expression(st, *e.son));
    if (e.addım) COMPILE(compile_expression(st, *e.addım));
    Instruction in{Op::Diapazon};
    // `x` says whether a third operand, the step, was pushed. The exclusive flag goes in `y` here,
    // whereas a slice carries it in `a` because both of its flags are taken by the bounds.
    in.x = e.addım != nullptr;
    in.y = e.xaric;
    emit(st, in, span);
    return true;
}

// The list starts empty and grows as the elements are evaluated, left to right. Three elements
// with the second one spread give `SiyahıYeni`, value, `SiyahıƏlavə`, value, `SiyahıYay`, value,
// `SiyahıƏlavə`.
bool compile_spread_list(CompilerState& st, const Expression::Siyahı& e, Yer span) {
    emit(st, Op::SiyahıYeni);
    for (size_t i = 0; i < e.elementlər.size(); ++i) {
        COMPILE(compile_expression(st, *e.elementlər[i]));
        // `yaymalar` may be shorter than the element list; an element without a flag counts as an
        // ordinary one. The size test has to come first to keep the lookup in range.
        bool spread = i < e.yaymalar.size() && e.yaymalar[i];
        if (spread)
            emit(st, Op::SiyahıYay, span);
        else
            emit(st, Op::SiyahıƏlavə);
    }
    return true;
}

// Each entry's value before its key; a spread entry has no key.
bool compile_dict(CompilerState& st, const Expression::Lüğət& e, Yer span) {
    emit(st, Op::LüğətYeni);
    // The smaller size keeps both lookups in range. With no entries the code is just `LüğətYeni`,
    // an empty dictionary.
    size_t n = std::min(e.açarlar.size(), e.dəyərlər.size());
    for (size_t i = 0; i < n; ++i) {
        COMPILE(compile_expression(st, *e.dəyərlər[i]));
        if (e.açarlar[i]) {
            COMPILE(compile_expression(st, *e.açarlar[i]));
            emit(st, Op::LüğətQoy, span);
        } else {
            emit(st, Op::LüğətYay, span);
        }
    }
    return true;
}

// Equal elements are not looked for here: every element gets its own `DəstƏlavə`, in source order.
bool compile_set(CompilerState& st, const Expression::Dəst& e, Yer span) {
    emit(st, Op::DəstYeni);
    for (const ExprRef& element : e.elementlər) {
        COMPILE(compile_expression(st, *element));
        emit(st, Op::DəstƏlavə, span);
    }
    return true;
}

// The object and index of a member or element target, evaluated once into
// hidden slots (the object's first).
struct HeldPlace {
    uint32_t object = kNone;
    // Stays `kNone` for a member target, which is how `load_place` knows to push the object alone.
    uint32_t index = kNone;
};

// Any target that is not a member is cast to an index expression, so callers must pass one of
// those two kinds. The object is evaluated and stored before the index's code runs.
bool hold_place(CompilerState& st, const Expression& target, HeldPlace& place) {
    const Expression& object = target.kind == ExprKind::Üzv
                                   ? *target.as<Expression::Üzv>().obyekt
                                   : *target.as<Expression::İndeks>().obyekt;
    COMPILE(compile_expression(st, object));
    place.object = new_hidden_slot(st);
    // `YuvaElan` moves the value off the stack into the slot, so holding a place leaves the stack
    // at the height it had before.
    emit(st, with_a(Op::YuvaElan, place.object));
    if (target.kind == ExprKind::İndeks) {
        COMPILE(compile_expression(st, *target.as<Expression::İndeks>().indeks));
        place.index = new_hidden_slot(st);
        emit(st, with_a(Op::YuvaElan, place.index));
    }
    return true;
}

// Pushes copies, leaving the slots filled, so one held place can serve both the read and the
// write. The index must end up on top, with the object below it, as `İndeksAl` and `İndeksQoy`
// expect.
void load_place(CompilerState& st, const HeldPlace& place) {
    emit(st, with_a(Op::YuvaAl, place.object));
    if (place.index != kNone) emit(st, with_a(Op::YuvaAl, place.index));
}

// The current value at a held place, as the target expression reads it.
void read_place(CompilerState& st, const Expression& target, const HeldPlace& place) {
    load_place(st, place);
    if (target.kind == ExprKind::İndeks) {
        emit(st, Op::İndeksAl, target.yer);
        return;
    }
    const auto& member = target.as<Expression::Üzv>();
    Instruction in = member_instruction(st, Op::ÜzvAl, member.ad);
    in.x = member.təhlükəsiz;
    in.b = st.member_sites++;
    emit(st, in, target.yer);
}

// The value on top stored at a held place.
void write_place(CompilerState& st, const Expression& target, const HeldPlace& place) {
    // The new value is already on the stack, so the object and index land above it: value, object,
    // index. The store takes all of them off.
    load_place(st, place);
    if (target.kind == ExprKind::İndeks) {
        emit(st, Op::İndeksQoy, target.yer);
        return;
    }
    Instruction in = member_instruction(st, Op::ÜzvQoy, target.as<Expression::Üzv>().ad);
    in.b = st.member_sites++;
    emit(st, in, target.yer);
}

// The operator of a compound assignment applied to the value on top and
// the operand, whose code is compiled here.
bool compile_apply(CompilerState& st, Operator op, const Expression& operand, Yer span) {
    // The old value was pushed before this code runs. If the operand itself changes the place, the
    // operator still uses the old value and the later store overwrites that change.
    COMPILE(compile_expression(st, operand));
    emit(st, binary_instruction(st, op), span);
    return true;
}

}  // namespace

// The store functions below tell just these two kinds apart and cast accordingly, so a target must
// pass this test before it reaches them.
bool is_place_target(const Expression& target) {
    return target.kind == ExprKind::Üzv || target.kind == ExprKind::İndeks;
}

// False means either a kind not handled here or a part that could not be compiled; the result does
// not tell the two apart.
bool compile_member_expression(CompilerState& st, const Expression& e) {
    switch (e.kind) {
        case ExprKind::Üzv:
            return compile_member_read(st, e.as<Expression::Üzv>(), e.yer);
        case ExprKind::İndeks: {
            const auto& index = e.as<Expression::İndeks>();
            COMPILE(compile_expression(st, *index.obyekt));
            COMPILE(compile_expression(st, *index.indeks));
            emit(st, Op::İndeksAl, e.yer);
            return true;
        }
        case ExprKind::Dilim:
            return compile_slice(st, e.as<Expression::Dilim>(), e.yer);
        case ExprKind::Diapazon:
            return compile_range(st, e.as<Expression::Diapazon>(), e.yer);
        case ExprKind::Siyahı:
            return compile_spread_list(st, e.as<Expression::Siyahı>(), e.yer);
        case ExprKind::Lüğət:
            return compile_dict(st, e.as<Expression::Lüğət>(), e.yer);
        case ExprKind::Dəst:
            return compile_set(st, e.as<Expression::Dəst>(), e.yer);
        default:
            return false;
    }
}

// Plain arguments are left on the stack as they are, for the call to count. One named or spread
// argument switches the whole call to the list form, even for the positional ones before it.
CompiledArguments compile_arguments(CompilerState& st, const std::vector<Arqument>& arguments,
                                    Yer span) {
    // The form must be settled before any argument is compiled, because `ArqYeni` has to precede
    // the first value.
    bool plain = true;
    for (const Arqument& arg : arguments) {
        if (arg.adlı_yayma) return CompiledArguments::Refused;
        if (arg.ad || arg.yayma) plain = false;
    }
    if (plain) {
        for (const Arqument& arg : arguments)
            if (!compile_expression(st, *arg.dəyər)) return CompiledArguments::Refused;
        return CompiledArguments::Plain;
    }
    emit(st, Op::ArqYeni);
    for (const Arqument& arg : arguments) {
        if (!compile_expression(st, *arg.dəyər)) return CompiledArguments::Refused;
        // The spread test comes first, so an argument with both marks is treated as spread.
        if (arg.yayma)
            emit(st, Op::ArqYay, span);
        else if (arg.ad)
            emit(st, with_a(Op::ArqAdlı, name_index(st, arg.ad)));
        else
            emit(st, Op::ArqMövqe);
    }
    return CompiledArguments::List;
}

// `a.m(…)`: the receiver once; `MetodAl` finds the method (or skips the
// call on `boş` through `?.`), then the arguments and the call.
bool compile_method_call(CompilerState& st, const Expression::Çağırış& call) {
    const auto& member = call.funksiya->as<Expression::Üzv>();
    COMPILE(compile_expression(st, *member.obyekt));
    Instruction load = member_instruction(st, Op::MetodAl, member.ad);
    load.x = member.təhlükəsiz;
    // The cache site goes in `c` here, not in `b` as for member reads, because the machine takes
    // `b` as the jump target when the call is skipped.
    load.c = st.member_sites++;
    uint32_t skip = emit(st, load, call.funksiya->yer);
    CompiledArguments args = compile_arguments(st, call.arqumentlər, call.yer);
    if (args == CompiledArguments::Refused) return false;
    if (args == CompiledArguments::Plain) {
        Instruction in = member_instruction(st, Op::MetodÇağır, member.ad);
        // The machine finds the receiver by this count. With two arguments the stack holds
        // receiver, method, marker, first, second, so the marker is at `sp - 3` and the receiver
        // at `sp - 5`.
        in.b = static_cast<uint32_t>(call.arqumentlər.size());
        in.c = st.call_sites++;
        // Chosen from the name alone, so it is just a hint: the machine still checks the
        // receiver's type and the built-in marker before it takes a fast arm.
        in.x = fast_method_code(builtin_method_id(*member.ad));
        emit(st, in, call.yer);
    } else {
        emit(st, member_instruction(st, Op::MetodÇağırArq, member.ad), call.yer);
    }
    // Must follow both call forms, so that a skipped call passes over the argument code and the
    // call together.
    patch_here(st, skip);
    return true;
}

// Expects the value to be on the stack already, so it is evaluated before the target's object and
// index. Nothing is read back first, hence no hidden slots.
bool compile_place_store(CompilerState& st, const Expression& target) {
    if (target.kind == ExprKind::İndeks) {
        const auto& index = target.as<Expression::İndeks>();
        COMPILE(compile_expression(st, *index.obyekt));
        COMPILE(compile_expression(st, *index.indeks));
        emit(st, Op::İndeksQoy, target.yer);
        return true;
    }
    const auto& member = target.as<Expression::Üzv>();
    COMPILE(compile_expression(st, *member.obyekt));
    Instruction in = member_instruction(st, Op::ÜzvQoy, member.ad);
    in.b = st.member_sites++;
    emit(st, in, target.yer);
    return true;
}

bool compile_place_compound(CompilerState& st, const Expression::Mənimsətmə& a, bool value_wanted) {
    const Expression& target = *a.hədəflər[0];
    HeldPlace place;
    COMPILE(hold_place(st, target, place));
    read_place(st, target, place);
    COMPILE(compile_apply(st, compound_base_operator(a.op_code), *a.dəyərlər[0], a.yer));
    // The store consumes the value, so a copy is left beneath as the expression's result. For an
    // element holding 5 and `+ 2`, the stack goes 5, 2, then 7, then 7, 7, and 7 remains after the
    // store.
    if (value_wanted) emit(st, Op::Dup);
    write_place(st, target, place);
    return true;
}

// Works like the compound store with a fixed step in place of an operand, `x` giving the
// direction. No copy is made, so nothing stays on the stack.
bool compile_place_increment(CompilerState& st, const Statement::Artırma& s, bool up) {
    const Expression& target = *s.hədəf;
    HeldPlace place;
    COMPILE(hold_place(st, target, place));
    read_place(st, target, place);
    Instruction in{Op::Artır};
    in.x = up;
    emit(st, in, s.yer);
    write_place(st, target, place);
    return true;
}

}  // namespace sirav
