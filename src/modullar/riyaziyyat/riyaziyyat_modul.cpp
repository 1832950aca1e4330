// Registration of `riyaziyyat`: seven float constants, then the 44
// builtins in member order; twelve of them are the unary float family.
#include <cmath>
#include <cstring>
#include <limits>

#include "modullar/riyaziyyat/riyaziyyat.h"

namespace sirav {

namespace {

// One member builtin; `unary` marks the float family, whose body is shared
// and which captures its function.
struct MathRow {
    // For a row of the unary family the body in here is null, and only the name is read when the
    // module is built.
    NativeEntry entry;
    // Null for ordinary rows, which leave it out of their braces; the build loop chooses by this.
    double (*unary)(double) = nullptr;
};

// For builtins that take any number of arguments from their least count up.
constexpr uint32_t kAny = NativeFunction::kNoMax;

// These wrappers give the table one plain double-to-double address each, since the `<cmath>` names
// are overloaded. A large argument overflows to infinity, which is not NaN and so passes as a
// result.
double exp_of(double x) {
    return std::exp(x);
}
// An infinite argument gives NaN, which the shared body reports as the domain error; cosine and
// tangent behave alike.
double sin_of(double x) {
    return std::sin(x);
}
double cos_of(double x) {
    return std::cos(x);
}
double tan_of(double x) {
    return std::tan(x);
}
// Outside -1 to 1 the result is NaN, so 2 ends in the domain error; the same holds for the arc
// cosine.
double asin_of(double x) {
    return std::asin(x);
}
double acos_of(double x) {
    return std::acos(x);
}
double atan_of(double x) {
    return std::atan(x);
}
double sinh_of(double x) {
    return std::sinh(x);
}
double cosh_of(double x) {
    return std::cosh(x);
}
double tanh_of(double x) {
    return std::tanh(x);
}
// The factor is 180/π rounded to a double. Dividing by π instead could change the last digit of
// results.
double to_degrees(double x) {
    return x * 57.29577951308232;
}
double to_radians(double x) {
    return x * 0.017453292519943295;
}

// Fills the arity of 1 and leaves the body null, so such a row must go through
// `make_unary_math_builtin`.
constexpr MathRow unary(std::string_view name, double (*fn)(double)) {
    return {{name, 1, 1, nullptr}, fn};
}

// Row order is the order in which members enter the module, after the constants.
constexpr MathRow kMembers[] = {
    {{"mütləq", 1, 1, &riyaziyyat_mutleq}},
    {{"işarə", 1, 1, &riyaziyyat_isare}},
    {{"kök", 1, 1, &riyaziyyat_kok}},
    {{"kubKök", 1, 1, &riyaziyyat_kub_kok}},
    {{"qüvvət", 2, 2, &riyaziyyat_quvvet}},
    unary("eksp", &exp_of),
    {{"loq", 1, 2, &riyaziyyat_loq}},
    {{"loq10", 1, 1, &riyaziyyat_loq10}},
    {{"loq2", 1, 1, &riyaziyyat_loq2}},
    {{"loqƏsas", 2, 2, &riyaziyyat_loq_esas}},
    {{"yuvarlaqlaşdır", 1, 2, &riyaziyyat_yuvarlaqlasdir}},
    {{"aşağıYuvarlaq", 1, 1, &riyaziyyat_asagi_yuvarlaq}},
    {{"yuxarıYuvarlaq", 1, 1, &riyaziyyat_yuxari_yuvarlaq}},
    {{"kəs", 1, 1, &riyaziyyat_kes}},
    {{"min", 1, kAny, &riyaziyyat_min}},
    {{"maks", 1, kAny, &riyaziyyat_maks}},
    {{"məhdudla", 3, 3, &riyaziyyat_mehdudla}},
    unary("sin", &sin_of),
    unary("kos", &cos_of),
    unary("tan", &tan_of),
    unary("arksin", &asin_of),
    unary("arkkos", &acos_of),
    unary("arktan", &atan_of),
    {{"arktan2", 2, 2, &riyaziyyat_arktan2}},
    unary("hipsin", &sinh_of),
    unary("hipkos", &cosh_of),
    unary("hiptan", &tanh_of),
    unary("dərəcəyə", &to_degrees),
    unary("radiana", &to_radians),
    {{"ƏBOB", 2, kAny, &riyaziyyat_ebob}},
    {{"ƏKOB", 2, kAny, &riyaziyyat_ekob}},
    {{"faktorial", 1, 1, &riyaziyyat_faktorial}},
    {{"sadədir", 1, 1, &riyaziyyat_sadedir}},
    {{"sadəBölənlər", 1, 1, &riyaziyyat_sade_bolenler}},
    {{"modul", 2, 2, &riyaziyyat_modul}},
    {{"modQüvvət", 3, 3, &riyaziyyat_mod_quvvet}},
    {{"ədəddirmi", 1, 1, &riyaziyyat_ededdirmi}},
    {{"sonludur", 1, 1, &riyaziyyat_sonludur}},
    {{"tamdır", 1, 1, &riyaziyyat_tamdir}},
    {{"orta", 1, 1, &riyaziyyat_orta}},
    {{"median", 1, 1, &riyaziyyat_median}},
    {{"moda", 1, 1, &riyaziyyat_moda}},
    {{"dispersiya", 1, 1, &riyaziyyat_dispersiya}},
    {{"standartKənarlaşma", 1, 1, &riyaziyyat_standart_kenarlasma}},
};
// Stops the build when a row is lost or added without updating the count.
static_assert(std::size(kMembers) == 44);

}  // namespace

Value build_riyaziyyat(Interpreter&) {
    // Fixed bits give the constant the same sign and payload everywhere; `memcpy` moves them into
    // the double without breaking the aliasing rules.
    constexpr uint64_t kQuietNanBits = 0x7FF8000000000000ull;
    double nan;
    std::memcpy(&nan, &kQuietNanBits, sizeof nan);
    std::vector<ModuleEntry> members = {
        {"Pİ", Value::from_float(3.141592653589793)},
        {"PI", Value::from_float(3.141592653589793)},
        {"E", Value::from_float(2.718281828459045)},
        {"TAU", Value::from_float(6.283185307179586)},
        {"QIZILNİSBƏT", Value::from_float(1.618033988749895)},
        {"SONSUZ", Value::from_float(std::numeric_limits<double>::infinity())},
        {"ƏDƏDDEYİL", Value::from_float(nan)},
    };
    // Room for 7 + 44 = 51 entries, so the loop never reallocates.
    members.reserve(members.size() + std::size(kMembers));
    for (const MathRow& row : kMembers) {
        // Unary rows get a function object capturing their float function; the others are made
        // straight from their entry.
        Value builtin = row.unary ? make_unary_math_builtin(row.entry.name, row.unary)
                                  : native_function_from_entry(row.entry);
        members.push_back({row.entry.name, std::move(builtin)});
    }
    return module_value(module_value_new("riyaziyyat", std::move(members)));
}

}  // namespace sirav
