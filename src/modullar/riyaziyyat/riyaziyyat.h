// The mathematics module `riyaziyyat`: its registration (riyaziyyat_modul.cpp:
// the seven constants and the 44 builtins in member order) and the bodies,
// one file per concern: the float functions, rounding, minimum and maximum
// (riyaziyyat_esas.cpp), the exact integer functions on GMP
// (riyaziyyat_tam.cpp), the predicates and statistics
// (riyaziyyat_statistika.cpp).
//
// Every body is pure: it reads its positional arguments left to right,
// ignores named ones and keeps nothing between calls. Integer results pass
// through `int_value_from_bigint`, so a result that fits is a `Value::Int`.
#pragma once

#include <span>

#include "api/icra.h"
#include "api/yerli.h"

namespace sirav {

Value build_riyaziyyat(Interpreter& interp);

// A builtin of arity 1 over `fn`, named `name`: the argument's numeric view
// goes in, and a NaN coming out of a number that was not NaN is the domain
// error `RiyaziXəta` (SRV-R001).
Value make_unary_math_builtin(std::string_view name, double (*fn)(double));

// `RiyaziXəta` "riyazi tətbiq sahəsindən kənar dəyər" (SRV-R001).
Flow math_domain_error();

// The type of a builtin body (what `NativeFn` points to), to declare them.
using MathBuiltin = Flow(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                         std::span<NamedArg> named);

// riyaziyyat_esas.cpp
MathBuiltin riyaziyyat_mutleq;
MathBuiltin riyaziyyat_isare;
MathBuiltin riyaziyyat_kok;
MathBuiltin riyaziyyat_kub_kok;
MathBuiltin riyaziyyat_quvvet;
MathBuiltin riyaziyyat_loq;
MathBuiltin riyaziyyat_loq10;
MathBuiltin riyaziyyat_loq2;
MathBuiltin riyaziyyat_loq_esas;
MathBuiltin riyaziyyat_yuvarlaqlasdir;
MathBuiltin riyaziyyat_asagi_yuvarlaq;
MathBuiltin riyaziyyat_yuxari_yuvarlaq;
MathBuiltin riyaziyyat_kes;
MathBuiltin riyaziyyat_min;
MathBuiltin riyaziyyat_maks;
MathBuiltin riyaziyyat_mehdudla;
MathBuiltin riyaziyyat_arktan2;

// riyaziyyat_tam.cpp
MathBuiltin riyaziyyat_ebob;
MathBuiltin riyaziyyat_ekob;
MathBuiltin riyaziyyat_faktorial;
MathBuiltin riyaziyyat_sadedir;
MathBuiltin riyaziyyat_sade_bolenler;
MathBuiltin riyaziyyat_modul;
MathBuiltin riyaziyyat_mod_quvvet;

// riyaziyyat_statistika.cpp
MathBuiltin riyaziyyat_ededdirmi;
MathBuiltin riyaziyyat_sonludur;
MathBuiltin riyaziyyat_tamdir;
MathBuiltin riyaziyyat_orta;
MathBuiltin riyaziyyat_median;
MathBuiltin riyaziyyat_moda;
MathBuiltin riyaziyyat_dispersiya;
MathBuiltin riyaziyyat_standart_kenarlasma;

}  // namespace sirav
