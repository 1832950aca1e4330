// Enums: `declare_enum` numbers the variants, fills payloads, makes variant
// constructors and the enum's methods; and the built-in members every enum
// and every member answers (`hamısı`, `sayı`, `adla`, `dəyərlə`; `adı`,
// `sıra`, `dəyər`, `mətnƏt`), made as builtins over the enum or member at
// each access.
#include <string>
#include <vector>

#include "deyer/acar_beraberliyi.h"
#include "emeliyyat/emeliyyat.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/icraci.h"
#include "icra/sinif/sinifler.h"

namespace sirav {

namespace {

// The names a variant's arguments are stored under: the parameters of the
// body's constructors, joined in order.
std::vector<TextRef> payload_field_names(const std::vector<StmtRef>& members) {
    std::vector<TextRef> names;
    for (const ParameterList* params : constructor_parameters(members)) {
        std::vector<TextRef> more = parameter_names(params->items);
        names.insert(names.end(), more.begin(), more.end());
    }
    return names;
}

// Pairs the j-th argument with the j-th name, and falls back to an underscore and the index when
// the names run out: with the one name `x`, the arguments 7 and 8 are stored as `x` = 7 and `_1` =
// 8. A failing argument leaves `out` partly filled, which is harmless to the caller because it
// returns on the failure too.
Flow payload_fields(Interpreter& interp, const SadalamaVariantı& variant,
                    const std::vector<TextRef>& field_names, Environment& scope,
                    NameTable<Value>& out) {
    for (size_t j = 0; j < variant.arqumentlər.size(); ++j) {
        Value value = TRY(eval_expression(interp, *variant.arqumentlər[j].dəyər, scope));
        TextRef name =
            j < field_names.size() ? field_names[j] : intern_text("_" + std::to_string(j));
        out.set(std::move(name), std::move(value));
    }
    return Flow::ok();
}

}  // namespace

Flow declare_enum(Interpreter& interp, const Statement::Sadalama& declaration, Environment& scope) {
    auto enum_def = make_rc<EnumDef>();
    enum_def->name = intern_text(declaration.ad);
    // The names come from the enum's body, not from a variant, so they are gathered once and
    // shared by all variants.
    std::vector<TextRef> field_names = payload_field_names(declaration.üzvlər);
    const Value one = Value::from_int(1);
    // The counter holds the value for the next variant that has none of its own, and is handed out
    // only when the enum declares an underlying type. With one, `A, B = 10, C` gives 0, 10 and 11;
    // without one, A and C keep an empty `Value`.
    Value counter = Value::from_int(0);
    for (size_t i = 0; i < declaration.variantlar.size(); ++i) {
        const SadalamaVariantı& variant = declaration.variantlar[i];
        Value value;
        if (variant.dəyər) {
            value = TRY(eval_expression(interp, *variant.dəyər, scope));
            // Only an integer moves the counter. After A = 5, a text value for B leaves it at 6,
            // which C then takes. The sum goes through the language's own addition because the
            // value may be a `BigInt`.
            if (value.is_int() || value.is(Value::BigInt))
                counter = TRY(binary_operation(interp, Operator::Add, value, one, std::nullopt));
        } else if (declaration.əsas_tip) {
            value = counter;
            counter = TRY(binary_operation(interp, Operator::Add, counter, one, std::nullopt));
        }
        NameTable<Value> fields;
        if (!variant.arqumentlər.empty())
            TRY(payload_fields(interp, variant, field_names, scope, fields));
        TextRef variant_name = intern_text(variant.ad);
        Value made;
        // A variant with parameters is stored as a constructor instead of a finished member. It
        // still takes its ordinal, and the counter has already stepped for it, so the variants
        // after it are numbered as if it were an ordinary one.
        if (!variant.parametrlər.empty()) {
            auto constructor = make_rc<VariantCtor>();
            constructor->param_names = parameter_names(variant.parametrlər);
            constructor->enum_def = enum_def;
            constructor->variant = variant_name;
            constructor->ordinal = i;
            made = Value::from(std::move(constructor));
        } else {
            auto member = make_rc<EnumMember>();
            member->fields = std::move(fields);
            member->value = std::move(value);
            member->enum_def = enum_def;
            member->variant = variant_name;
            member->ordinal = i;
            made = Value::from(std::move(member));
        }
        // The table gets a copy of the name and the list takes the original, so the move must come
        // second. `members` answers lookups by name, while `variant_names` keeps the declaration
        // order that the listing and the search by value follow.
        enum_def->members.set(variant_name, std::move(made));
        enum_def->variant_names.push_back(std::move(variant_name));
    }
    // The body's constructors have already served as the source of payload names, so only methods
    // are taken here, and those without a body are passed over.
    for (const StmtRef& member : declaration.üzvlər) {
        if (member->kind != StmtKind::Metod) continue;
        const Funksiya& f = *member->as<Statement::Metod>().funksiya;
        if (!f.gövdə) continue;
        enum_def->methods.set(
            intern_text(f.ad),
            make_user_function(f.ad, f.gövdə, f.parametrlər, EnvRef(&scope), false, false,
                               {}, FunctionFlags{}));
    }
    // Binding comes last: the value and payload expressions above ran before the name stood for
    // this enum.
    env_define(scope, declaration.ad, Value::from(std::move(enum_def)), false);
    return Flow::ok();
}

// --- Built-in members ------------------------------------------------------------------

namespace {

// The enum or member a built-in member was read on.
struct EnumTarget : NativeState {
    explicit EnumTarget(Value v) : value(std::move(v)) {}
    Value value;

    // Shows the held value to the visitor, so that a walk over values can reach the target through
    // the builtin.
    void held_values(HeldValueVisitor& visit) override { visit(value); }
};

// Expects a function made by `method_from`, which attaches an `EnumTarget` to everything it
// builds. The reference points into that state, so it is good only while the function lives.
const Value& target_of(const NativeFunction& self) {
    return self.state_as<EnumTarget>().value;
}

// Goes through `variant_names`, not the table, to list in declaration order. Variants with
// parameters appear too, as their constructors.
Flow enum_all(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    const EnumDef& e = target_of(self).as<EnumDef>();
    std::vector<Value> items;
    items.reserve(e.variant_names.size());
    for (const TextRef& name : e.variant_names)
        if (const Value* v = e.members.find(*name)) items.push_back(*v);
    return list_value_new(std::move(items));
}

// Counts variants with parameters as well: two plain ones and one with parameters give 3.
Flow enum_count(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return Value::from_int(
        static_cast<int64_t>(target_of(self).as<EnumDef>().variant_names.size()));
}

Flow enum_by_name(Interpreter&, const NativeFunction& self, std::span<Value> args,
                  std::span<NamedArg>) {
    // Reads `args[0]` without looking at the size, so at least one argument must have been passed.
    // An argument that is not text gives an empty `Value`, just as an unknown name does, and not
    // an error.
    if (!args[0].is_text()) return Value();
    if (const Value* v = target_of(self).as<EnumDef>().members.find(args[0].as_text())) return *v;
    return Value();
}

Flow enum_by_value(Interpreter&, const NativeFunction& self, std::span<Value> args,
                   std::span<NamedArg>) {
    const EnumDef& e = target_of(self).as<EnumDef>();
    // Scans in declaration order and the first match wins: with A = 1 and B = 1, asking for 1
    // gives A. Constructors are skipped because they carry no value to compare.
    for (const TextRef& name : e.variant_names) {
        const Value* v = e.members.find(*name);
        if (v && v->is(Value::EnumValue) && value_key_equal(v->as<EnumMember>().value, args[0]))
            return *v;
    }
    return Value();
}

Flow member_name(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return Value::from_text(target_of(self).as<EnumMember>().variant);
}

Flow member_ordinal(Interpreter&, const NativeFunction& self, std::span<Value>,
                    std::span<NamedArg>) {
    return Value::from_int(static_cast<int64_t>(target_of(self).as<EnumMember>().ordinal));
}

Flow member_value(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return target_of(self).as<EnumMember>().value;
}

constexpr NativeEntry kEnumMethods[] = {
    {"hamısı", 0, 0, &enum_all},
    {"sayı", 0, 0, &enum_count},
    {"adla", 1, 1, &enum_by_name},
    {"dəyərlə", 1, 1, &enum_by_value},
};

constexpr NativeEntry kMemberMethods[] = {
    {"adı", 0, 0, &member_name},
    {"sıra", 0, 0, &member_ordinal},
    {"dəyər", 0, 0, &member_value},
    {"mətnƏt", 0, 0, &member_name},
};

// The name is compared with each row in turn, and a hit makes a new builtin with its own copy of
// the target. No match is reported as none instead of an error, which leaves the next step to the
// caller.
std::optional<Value> method_from(std::span<const NativeEntry> table, const Value& target,
                                 const Text& name) {
    for (const NativeEntry& entry : table)
        if (entry.name == name.view())
            return native_function_from_entry(entry, make_rc<EnumTarget>(target));
    return std::nullopt;
}

}  // namespace

std::optional<Value> enum_class_methods(const Value& enum_value, const Text& name) {
    return method_from(kEnumMethods, enum_value, name);
}

std::optional<Value> enum_member_methods(const Value& member, const Text& name) {
    return method_from(kMemberMethods, member, name);
}

}  // namespace sirav
