/*
 * Makes quantity values and carries out conversion, equality and the binary operators on them. An
 * operator arrives as text, is decoded to a code, and then either needs matching dimensions (sums,
 * remainders, comparisons) or builds a new unit from the operands' terms (products, quotients,
 * powers). The numbers are computed by the ordinary `binary_operation` on the bare magnitudes; the
 * routines here add the unit and its scale. Objects are built in `quantity_value_new`, and the
 * object and its methods share one state.
 */
#include "emeliyyat/kemiyyet.h"

#include <array>
#include <cmath>
#include <typeinfo>

#include "deyer/qeydler.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/operator_qarmaqlari.h"
#include "ortaq/eded_gosterimi.h"
#include "ortaq/interner.h"

namespace sirav {

namespace {

constexpr std::string_view kTypeName = "kəmiyyət";

Flow unit_error(std::string message, std::optional<Yer> span) {
    return runtime_error_with_span("VahidXətası", std::move(message), span, "SRV-T084");
}

// The state of a quantity value, or null for any other value.
const Quantity* quantity_of(const Value& v) noexcept {
    if (!v.is(Value::NativeObject)) return nullptr;
    const NativeState* state = v.as<NativeObject>().state.get();
    // The exact type is compared because other native objects may carry states of their own; the
    // cast below is valid only for this one.
    if (!state || typeid(*state) != typeid(Quantity)) return nullptr;
    return static_cast<const Quantity*>(state);
}

// One operand: a quantity's terms and magnitude, or no terms and the value
// itself.
struct Operand {
    const UnitTerms* terms;
    const Value* magnitude;
    bool is_quantity;

    // Holds pointers into `v`, which therefore has to outlive the operand. `kNone` is static so
    // that `terms` stays valid for plain values after the constructor returns.
    explicit Operand(const Value& v) {
        static const UnitTerms kNone;
        if (const Quantity* q = quantity_of(v)) {
            terms = &q->terms;
            magnitude = &q->magnitude;
            is_quantity = true;
        } else {
            terms = &kNone;
            magnitude = &v;
            is_quantity = false;
        }
    }
    std::string unit_shown() const { return is_quantity ? unit_text(*terms) : "ədəd"; }
};

Flow operator_error(std::string_view op, const Value& left, const Value& right,
                    std::optional<Yer> span) {
    return unit_error(format_message("`{}` operatoru `{}` və `{}` üçün tətbiq edilmir",
                                     {op, value_type_text(left), value_type_text(right)}),
                      span);
}

// `magnitude` × `factor` as a float, or the magnitude itself when there is
// no factor.
Flow scaled(Interpreter& interp, const Value& magnitude, std::optional<double> factor,
            std::optional<Yer> span) {
    if (!factor) return magnitude;
    return binary_operation(interp, Operator::Mul, magnitude, Value::from_float(*factor), span);
}

// A product's unit: none gives the plain number, a dimensionless unit
// (km/m) the number times its scale, anything else a quantity.
Flow quantity_from_product(Interpreter& interp, Value magnitude, UnitTerms terms,
                           std::optional<Yer> span) {
    // `6 km / 2 m` arrives with magnitude 3 and the terms km and m⁻¹: not empty, but of no
    // dimension, so 3 is multiplied by the scale 1000 and the plain number 3000 comes back.
    if (terms.empty()) return magnitude;
    if (unit_dimension(terms) == Dimension{})
        return scaled(interp, magnitude, unit_scale(terms), span);
    return quantity_value_new(std::move(magnitude), std::move(terms));
}

// + - % and the comparisons: both sides of one dimension, the right one
// brought into the left one's unit.
Flow same_unit_operation(Interpreter& interp, Operator op, std::string_view word,
                         const Operand& left, const Operand& right, std::optional<Yer> span) {
    // A plain number is refused even when the quantity is dimensionless, because both sides must
    // be quantities.
    if (!left.is_quantity || !right.is_quantity ||
        unit_dimension(*left.terms) != unit_dimension(*right.terms))
        return unit_error(format_message("`{}` və `{}` {} — ölçülər uyğun deyil",
                                         {left.unit_shown(), right.unit_shown(), word}),
                          span);
    // For `5 km + 300 m` the factor from m to km is 0.001, so 300 becomes 0.3 and the result is
    // 5.3 km. The left unit is kept, so swapping the sides gives the same length in m.
    Value converted = TRY(
        scaled(interp, *right.magnitude, unit_conversion_factor(*right.terms, *left.terms), span));
    Value result = TRY(binary_operation(interp, op, *left.magnitude, converted, span));
    if (is_ordering(op)) return result;
    return quantity_value_new(std::move(result), *left.terms);
}

// A quantity is rescaled, a plain number is merely labelled: `5 km` to m multiplies by 1000 and
// gives 5000 m, while 5 to m gives 5 m. Dimensions are compared before the factor is asked for, so
// a length is refused as a mass.
Flow convert_terms(Interpreter& interp, const Value& value, std::string_view unit,
                   std::optional<Yer> span) {
    ParsedUnit target = unit_parse(unit);
    if (!target.ok()) return unit_error(std::move(target.error), span);
    if (const Quantity* q = quantity_of(value)) {
        if (unit_dimension(q->terms) != unit_dimension(target.terms))
            return unit_error(format_message("`{}` `{}` vahidinə çevrilmir — ölçülər uyğun deyil",
                                             {unit_text(q->terms), unit_text(target.terms)}),
                              span);
        Value magnitude =
            TRY(scaled(interp, q->magnitude, unit_conversion_factor(q->terms, target.terms), span));
        return quantity_value_new(std::move(magnitude), std::move(target.terms));
    }
    if (value.is_number()) return quantity_value_new(value, std::move(target.terms));
    return unit_error(format_message("`{}` vahidə çevrilmir", {value_type_text(value)}), span);
}

// --- Methods ------------------------------------------------------------------------

const Quantity& self_quantity(const NativeFunction& self) {
    return self.state_as<Quantity>();
}

Flow method_deyer(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return self_quantity(self).magnitude;
}

Flow method_vahid(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return text_value_from_string(unit_text(self_quantity(self).terms));
}

Flow method_cevir(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                  std::span<NamedArg>) {
    // Reading `args[0]` relies on the bounds 1 and 1 in `kMethods`. No span reaches a method, so
    // errors made here carry none.
    if (!args[0].is_text())
        return runtime_error_new(
            "TipXətası",
            format_message("vahid mətn olmalıdır, `{}` gəlib", {value_type_text(args[0])}),
            "SRV-T084");
    // The method may outlive its object: the quantity is rebuilt from the
    // state it shares.
    const Quantity& q = self_quantity(self);
    Value receiver = quantity_value_new(q.magnitude, q.terms);
    return convert_terms(interp, receiver, args[0].text_view(), std::nullopt);
}

// Rows are matched by index with `method_names` and in `quantity_value_new`. Both take their
// length from this table, so a new method needs just its function and a row here.
constexpr NativeEntry kMethods[] = {
    {"dəyər", 0, 0, &method_deyer},
    {"vahid", 0, 0, &method_vahid},
    {"çevir", 1, 1, &method_cevir},
};

// Every arithmetic step makes a quantity with its three methods: their
// names are interned once per thread, not once per quantity.
const std::array<TextRef, std::size(kMethods)>& method_names() {
    thread_local const std::array<TextRef, std::size(kMethods)> names = [] {
        std::array<TextRef, std::size(kMethods)> n;
        for (size_t i = 0; i < n.size(); ++i)
            n[i] = intern_text(kMethods[i].name);
        return n;
    }();
    return names;
}

}  // namespace

// Empty terms stop here, which keeps `Quantity::terms` from being empty in the objects built
// below. The state is filled before the object and its methods share it, and nothing here writes
// to it afterwards.
Value quantity_value_new(Value magnitude, UnitTerms terms) {
    if (terms.empty()) return magnitude;
    auto state = make_rc<Quantity>();
    state->terms = std::move(terms);
    state->magnitude = std::move(magnitude);
    const Quantity* raw = state.get();
    Rc<NativeObject> object = native_object_new(kTypeName, state);
    object->methods.reserve(std::size(kMethods));
    const auto& names = method_names();
    for (size_t i = 0; i < names.size(); ++i) {
        auto method = make_rc<NativeFunction>();
        method->name = names[i];
        method->min_args = kMethods[i].min_args;
        method->max_args = kMethods[i].max_args;
        method->fn = kMethods[i].fn;
        // Methods share the state and are given no reference to the object. A reference back would
        // close a cycle from object to method to object, which reference counting does not free.
        method->state = state;
        object->methods.set(names[i], Value::from(std::move(method)));
    }
    // The object owns the state, so the describe closure may point at it.
    object->describe = [raw] { return quantity_describe(*raw); };
    return Value::from(std::move(object));
}

Flow quantity_literal(Value number, std::string_view unit, std::optional<Yer> span) {
    ParsedUnit parsed = unit_parse(unit);
    if (!parsed.ok()) return unit_error(std::move(parsed.error), span);
    return quantity_value_new(std::move(number), std::move(parsed.terms));
}

// Both sides go to base units first: `1 km` and `1000 m` both give 1000 and are equal. There is no
// tolerance for rounding, and a plain number on one side yields false.
bool quantity_equal(const Value& left, const Value& right) {
    const Quantity* a = quantity_of(left);
    const Quantity* b = quantity_of(right);
    if (!a || !b || unit_dimension(a->terms) != unit_dimension(b->terms)) return false;
    return quantity_base_value(*a) == quantity_base_value(*b);
}

Flow quantity_binary_operation(Interpreter& interp, std::string_view op, const Value& left,
                               const Value& right, std::optional<Yer> span) {
    Operand l(left), r(right);
    std::optional<Operator> code = binary_op_from_text(op);
    if (!code) return operator_error(op, left, right, span);
    switch (*code) {
        case Operator::Add:
            return same_unit_operation(interp, *code, "toplanmır", l, r, span);
        case Operator::Sub:
            return same_unit_operation(interp, *code, "çıxılmır", l, r, span);
        case Operator::Mod:
            return same_unit_operation(interp, *code, "bölünmür", l, r, span);
        case Operator::Lt:
        case Operator::Gt:
        case Operator::Le:
        case Operator::Ge:
        case Operator::Cmp:
            return same_unit_operation(interp, *code, "müqayisə olunmur", l, r, span);
        case Operator::Mul:
        case Operator::Div: {
            // The side without a unit must be a number: a text or a list
            // would be repeated, not measured.
            if ((!l.is_quantity && !left.is_number()) || (!r.is_quantity && !right.is_number()))
                return operator_error(op, left, right, span);
            Value magnitude =
                TRY(binary_operation(interp, *code, *l.magnitude, *r.magnitude, span));
            // Units combine as written, without conversion: `2 km * 3 m` gives 6 with both km and
            // m in the unit. Division is a merge with the right side's exponents negated, so `10 m
            // / 2 san` merges m with san⁻¹ and gives 5 m/san.
            UnitTerms terms = *code == Operator::Mul
                                  ? unit_terms_merge(*l.terms, *r.terms)
                                  : unit_terms_merge(*l.terms, unit_terms_scale(*r.terms, -1));
            return quantity_from_product(interp, std::move(magnitude), std::move(terms), span);
        }
        case Operator::Pow: {
            // The exponent has to be an integer, since it also multiplies the exponents of the
            // unit: `3 m` to the power 2 has magnitude 9 and unit m². A quantity as exponent fails
            // the same test.
            if (!l.is_quantity || !right.is_int()) return operator_error(op, left, right, span);
            Value magnitude = TRY(binary_operation(interp, *code, *l.magnitude, right, span));
            UnitTerms terms = unit_terms_scale(*l.terms, static_cast<int32_t>(right.as_int()));
            return quantity_from_product(interp, std::move(magnitude), std::move(terms), span);
        }
        default:
            return operator_error(op, left, right, span);
    }
}

Flow quantity_convert(Interpreter& interp, const Value& value, std::string_view unit,
                      std::optional<Yer> span) {
    return convert_terms(interp, value, unit, span);
}

bool unit_conversion_applies(const Value& value, std::string_view target) {
    return unit_lookup(target) && (value.is_number() || quantity_of(value));
}

double quantity_base_value(const Quantity& quantity) {
    std::optional<double> magnitude = value_to_float(quantity.magnitude);
    // `1.5 km` gives 1.5 × 1000 = 1500. A magnitude without a float value becomes NaN, which
    // equals nothing, so `quantity_equal` then answers false.
    return (magnitude ? *magnitude : std::nan("")) * unit_scale(quantity.terms);
}

std::string magnitude_text(const Value& magnitude) {
    switch (magnitude.tag()) {
        case Value::Bool:
            return magnitude.as_bool() ? "doğru" : "yanlış";
        case Value::Int:
            return int_to_text(magnitude.as_int());
        case Value::BigInt:
            return bigint_to_text(magnitude.as_bigint());
        case Value::Float:
            return float_display_text(magnitude.as_float());
        default:
            return "";
    }
}

std::string quantity_describe(const Quantity& quantity) {
    return magnitude_text(quantity.magnitude) + " " + unit_text(quantity.terms);
}

// Has to run before operators or equality meet a quantity, as they find these routines through the
// hooks. A second call stores the same two pointers again.
void install_quantity_hooks() {
    QuantityHooks& hooks = quantity_hooks();
    hooks.quantity_equal = &quantity_equal;
    hooks.quantity_binary_operation = &quantity_binary_operation;
}

}  // namespace sirav
