/*
 * Answers questions about bytecode from one table, `kOps`, built at compile time from the rows of
 * opkodlar.inc. The opcode indexes its row, and the row's operand list says which field holds
 * what, so finding a jump target, visiting slots and printing the dump need no code per opcode.
 * The second half works on finished code: it chooses the dispatch code in `z` of each instruction,
 * and maps an instruction index to its statement or to the instruction whose regions cover it.
 * `set_dispatch_codes` has to run before `set_hand_out_codes`, because it writes `z` everywhere.
 */
#include "vm/kod.h"

#include <array>
#include <functional>

#include "ortaq/kacis.h"

namespace sirav {

namespace {

// The kinds of operands, as the dump writes them.
enum class Kind : uint8_t {
    U32,       // an index, count, cache index or target
    Slot,      // a slot
    Store,     // a target slot with the declaration mark
    Imm,       // a signed 32-bit immediate (field b)
    Integer,   // the signed 64-bit integer of `Tam` (fields b and c)
    Code,      // an unsigned 8-bit code (field x)
    Flag,      // a boolean
    Operator,  // one of the twelve operators with a bytecode code (field x)
    Label,     // an optional name index (field a)
};
enum class Field : uint8_t { A, B, C, X, Y };

struct Operand {
    Kind kind;
    Field field;
    bool target = false;  // the jump target, which `patch_jump` fills
};

struct OpInfo {
    std::string_view name;
    std::array<Operand, 5> operands;
    // Loops over `operands` must stop here: the unused entries are zero-filled and would read as a
    // `U32` in field A.
    uint8_t count;
    bool runs_sealed;
};

// The operand kinds and fields the rows of opkodlar.inc name.
template <Kind kind, bool is_target = false>
constexpr Operand operand(Field field) {
    return {kind, field, is_target};
}
constexpr auto u32 = operand<Kind::U32>, target = operand<Kind::U32, true>,
               slot = operand<Kind::Slot>, store = operand<Kind::Store>, imm = operand<Kind::Imm>,
               integer = operand<Kind::Integer>, code = operand<Kind::Code>,
               flag = operand<Kind::Flag>, op = operand<Kind::Operator>,
               label = operand<Kind::Label>;
constexpr Field A = Field::A, B = Field::B, C = Field::C, X = Field::X, Y = Field::Y;

// The length of the pack becomes `count`, so a row can't disagree with its own operand list. More
// than five operands fail to compile.
template <typename... Operands>
constexpr OpInfo info(std::string_view name, bool runs_sealed, Operands... operands) {
    return OpInfo{name, {operands...}, static_cast<uint8_t>(sizeof...(Operands)), runs_sealed};
}

// One row per opcode, in opcode order: the name, whether a sealed callee
// may run it, and the operands in their declared order.
#define SIRAV_SEALED_sealed true
#define SIRAV_SEALED_open false
// The operands column is itself a parenthesised list, so writing this macro's name before it makes
// a call. `__VA_OPT__` adds the leading comma only when the list has something in it, so a row
// with `()` still gives a valid call of `info`.
#define SIRAV_OPERANDS(...) __VA_OPT__(, ) __VA_ARGS__
constexpr std::array<OpInfo, kOpCount> kOps = {
#define SIRAV_OP(name, operands, pops, pushes, sealed, arm) \
    info(#name, SIRAV_SEALED_##sealed SIRAV_OPERANDS operands),
#include "vm/opkodlar.inc"
};
#undef SIRAV_OPERANDS
#undef SIRAV_SEALED_open
#undef SIRAV_SEALED_sealed

uint32_t field_value(const Instruction& in, Field f) {
    switch (f) {
        case Field::A:
            return in.a;
        case Field::B:
            return in.b;
        case Field::C:
            return in.c;
        case Field::X:
            return in.x;
        case Field::Y:
            return in.y;
    }
    return 0;
}

// The 8-bit fields x and y give null, as no `uint32_t*` can point at them. `for_each_slot_operand`
// dereferences the result unchecked, so a row must keep its slot and store operands in a, b or c.
uint32_t* field_of(Instruction& in, Field f) noexcept {
    switch (f) {
        case Field::A:
            return &in.a;
        case Field::B:
            return &in.b;
        case Field::C:
            return &in.c;
        default:
            return nullptr;
    }
}

void append_debug_text(std::string& out, std::string_view text) {
    append_quoted(out, text, '"', QuoteEscapes::ControlsAsUnicode);
}

}  // namespace

std::string_view op_name(Op op) noexcept {
    return kOps[static_cast<uint8_t>(op)].name;
}

bool op_runs_sealed(Op op) noexcept {
    return kOps[static_cast<uint8_t>(op)].runs_sealed;
}

std::string_view code_kind_name(CodeKind kind) noexcept {
    switch (kind) {
        case CodeKind::Blok:
            return "Blok";
        case CodeKind::İfadə:
            return "İfadə";
        case CodeKind::Kök:
            return "Kök";
    }
    return "Kök";
}

// Splits the value into its low half in `b` and its high half in `c`, which `Instruction::integer`
// joins again. For example, -2 gives b = 0xFFFFFFFE and c = 0xFFFFFFFF.
Instruction make_integer_instruction(int64_t value) noexcept {
    Instruction in{Op::Tam};
    auto bits = static_cast<uint64_t>(value);
    in.b = static_cast<uint32_t>(bits);
    in.c = static_cast<uint32_t>(bits >> 32);
    return in;
}

// The result points into the instruction itself, so it is only good until the instruction moves,
// for instance when its vector grows.
uint32_t* jump_target_field(Instruction& in) noexcept {
    const OpInfo& row = kOps[static_cast<uint8_t>(in.op)];
    for (uint8_t i = 0; i < row.count; ++i) {
        if (row.operands[i].target) return field_of(in, row.operands[i].field);
    }
    return nullptr;
}

void for_each_slot_operand(Instruction& in, const std::function<void(uint32_t&)>& visit) {
    const OpInfo& row = kOps[static_cast<uint8_t>(in.op)];
    for (uint8_t i = 0; i < row.count; ++i) {
        const Operand& operand = row.operands[i];
        if (operand.kind != Kind::Slot && operand.kind != Kind::Store) continue;
        uint32_t* field = field_of(in, operand.field);
        // The visitor sees the bare slot and the mark is put back afterwards: 0x80000003 is
        // visited as 3, and if the visitor makes it 7, 0x80000007 is stored. A plain slot has no
        // mark to strip. The visitor must leave the top bit clear, or a store would turn into a
        // declaration.
        uint32_t mark = operand.kind == Kind::Store ? (*field & kDeclareMark) : 0;
        uint32_t slot = *field & ~mark;
        visit(slot);
        *field = slot | mark;
    }
}

std::string debug_instruction(const CompiledCode& code, const Instruction& in) {
    const OpInfo& row = kOps[static_cast<uint8_t>(in.op)];
    std::string out(row.name);
    if (row.count == 0) return out;
    out += '(';
    for (uint8_t i = 0; i < row.count; ++i) {
        if (i) out += ", ";
        const Operand& operand = row.operands[i];
        uint32_t raw = field_value(in, operand.field);
        switch (operand.kind) {
            case Kind::U32:
            case Kind::Code:
                out += std::to_string(raw);
                break;
            case Kind::Slot:
                out += std::to_string(code.spec_slots[raw]);
                break;
            case Kind::Store:
                // The mark is taken off before indexing, as it would reach far outside
                // `spec_slots`, and then goes back into the printed number: a marked slot that
                // maps to 5 prints as 2147483653.
                out += std::to_string(code.spec_slots[raw & ~kDeclareMark] | (raw & kDeclareMark));
                break;
            case Kind::Imm:
                out += std::to_string(in.imm());
                break;
            case Kind::Integer:
                // The integer spans two fields, so `raw`, which holds one of them, is not enough.
                out += std::to_string(in.integer());
                break;
            case Kind::Flag:
                out += raw ? "true" : "false";
                break;
            case Kind::Operator:
                out += machine_operator_name(static_cast<Operator>(raw));
                break;
            case Kind::Label:
                if (raw == kNone) {
                    out += "None";
                } else {
                    out += "Some(";
                    out += std::to_string(raw);
                    out += ')';
                }
                break;
        }
    }
    out += ')';
    return out;
}

std::string debug_region_kind(const RegionKind& k) {
    std::string out;
    switch (k.kind) {
        case RegionKind::Dövr:
            out = "Dövr(";
            if (k.label) {
                out += "Some(";
                append_debug_text(out, k.label->view());
                out += ')';
            } else {
                out += "None";
            }
            out += ", " + std::to_string(k.target) + ", " + std::to_string(k.second) + ")";
            return out;
        case RegionKind::Cəhd:
            return "Cəhd(" + std::to_string(k.try_id) + ", " + std::to_string(k.target) + ", " +
                   std::to_string(k.second) + ", " + (k.has_finally ? "true" : "false") + ")";
        case RegionKind::Tutma:
            return "Tutma(" + std::to_string(k.try_id) + ", " + std::to_string(k.second) + ")";
        case RegionKind::XətaBoş:
            return "XətaBoş(" + std::to_string(k.target) + ")";
    }
    return out;
}

std::string debug_region(const Bölgə& r) {
    return "Bölgə { başla: " + std::to_string(r.başla) + ", son: " + std::to_string(r.son) +
           ", növ: " + debug_region_kind(r.növ) + ", mühit: " + std::to_string(r.mühit) +
           ", iter: " + std::to_string(r.iter) + " }";
}

// Searches the three families of forms in turn; a form's position in its array selects its block
// of codes. `İkiliYT` is binary form 1, so with operator 2 it gets kOpCount + 12 + 2. `İkiliQ`, a
// storing form, keeps its plain opcode when its operator is a comparison.
uint8_t dispatch_code(const Instruction& in) noexcept {
    const auto op = static_cast<uint8_t>(in.op);
    for (uint8_t form = 0; form < kBinaryForms.size(); ++form)
        if (in.op == kBinaryForms[form])
            return binary_form_specialised(form, in.binop()) ? dispatch_code_of(form, in.binop())
                                                             : op;
    // The operator test matters: the code is computed by subtracting `kComputingOperators`, so a
    // smaller operator would land in a neighbouring block.
    for (uint8_t form = 0; form < kCompareForms.size(); ++form)
        if (in.op == kCompareForms[form] && is_comparison(in.binop()))
            return compare_dispatch_code_of(form, in.binop());
    for (uint8_t form = 0; form < kArithmeticForms.size(); ++form)
        if (in.op == kArithmeticForms[form] && is_arithmetic(in.binop()))
            return arithmetic_dispatch_code_of(form, in.binop());
    return op;
}

// Codes depend on the following instruction too, so this must run again if instructions are later
// inserted, removed or changed.
void set_dispatch_codes(std::vector<Instruction>& instructions) noexcept {
    for (size_t i = 0; i < instructions.size(); ++i) {
        Instruction& in = instructions[i];
        in.z = dispatch_code(in);
        // The last instruction has no successor to pair with.
        if (i + 1 == instructions.size()) continue;
        const Op next = instructions[i + 1].op;
        if (in.op == Op::YuvaAl) {
            if (next == Op::Qaytar) in.z = kReturnSlotCode;
            if (next == Op::ÜzvAl || next == Op::ÜzvQoy) in.z = kSlotMemberCode;
            if (next == Op::YuvaQoy) in.z = kSlotCopyCode;
        }
        // Replaces the specialised code chosen above; the operator can still be read from field x.
        if (in.op == Op::İkili && next == Op::Qaytar) in.z = kReturnBinaryCode;
        if (in.op == Op::Sabit && next == Op::İkiliY) in.z = kConstantBinaryCode;
    }
}

// `at` indexes `code.instructions`, so the statements must already carry their final positions.
void set_hand_out_codes(CompiledCode& code) noexcept {
    for (const HandedStatement& handed : code.statements)
        if (handed.value_start != kNone) code.instructions[handed.at].z = kHandOutJumpCode;
}

std::optional<Yer> statement_span_at(const CompiledCode& code, uint32_t pc) noexcept {
    // Ranges nest: the last one that starts at or before `pc` and holds
    // it is the innermost.
    std::optional<Yer> found;
    // With ranges [0,10), [2,6) and [7,9), pc 4 takes the first, then the second, and stops at the
    // third. At pc 6 the second no longer holds, as its end is exclusive, so the first one's span
    // stays.
    for (const StatementRange& range : code.statement_ranges) {
        if (range.start > pc) break;
        if (pc < range.end) found = range.span;
    }
    return found;
}

uint32_t region_pc(const CompiledCode& code, uint32_t pc) noexcept {
    // `values_start` is `kNone` when no values are compiled, so ordinary code returns here.
    if (pc < code.values_start) [[likely]]
        return pc;
    // The values' code is laid out in the order of the statements.
    uint32_t at = pc;
    for (const HandedStatement& handed : code.statements) {
        // This test must come before the next one: `kNone` is larger than any pc and would end the
        // search before later values are seen.
        if (handed.value_start == kNone) continue;
        if (handed.value_start > pc) break;
        // With values starting at 20 and 26, pc 23 takes the `at` of the first and stops at the
        // second.
        at = handed.at;
    }
    return at;
}

// The pops and pushes columns are expressions that may use these locals, so the effect can depend
// on the operands. The fields are made signed to fit `StackEffect` without narrowing inside the
// braces.
StackEffect stack_effect(const Instruction& in) noexcept {
    // The fields a row's effect may name.
    [[maybe_unused]] const auto a = static_cast<int32_t>(in.a);
    [[maybe_unused]] const auto b = static_cast<int32_t>(in.b);
    [[maybe_unused]] const int32_t x = in.x;
    [[maybe_unused]] const int32_t y = in.y;
    switch (in.op) {
#define SIRAV_OP(name, operands, pops, pushes, sealed, arm) \
    case Op::name:                                          \
        return {pops, pushes};
#include "vm/opkodlar.inc"
    }
    return {0, 0};
}

}  // namespace sirav
