// What the standard modules may know of values: `Value` and the records
// behind its tags (texts, numbers, bytes, collections, classes and objects,
// generators and tasks, builtins, native objects and modules), `Flow` with
// `RuntimeError`, the `TRY` macro and the error builders, the table of
// error kinds, interning, hashing and key equality, equality and ordering,
// the binary operators, number texts both ways, the display texts (the
// language's own `value_to_text` and `value_type_text`, the library's
// quoted `value_str` and `value_repr`, format specs), markup as HTML
// (`value_to_html`, `html_escape`), the Base64 and hex encoders, and the
// library conversions (compact JSON text, JSON-shaped copies, the pairs of
// a dictionary or an object, dictionaries from host pairs), and the number
// work the built-in methods share with the library (`float_round`, the
// number words, the language's sum `sum_values` and the extreme by the
// sort order `select_extreme_value`, declared once in
// elanlar/metod_funksiyalari.h, which the methods' own headers include too).
//
// One of the four headers through which modules see the runtime (with
// yerli.h, icra.h and metn_ifadesi.h beside it). Nothing reachable from
// here knows scopes, statements, the syntax tree or the machine: the
// functions that take an `Interpreter` need it only to run an object's own
// methods (`mətnƏt`, `bərabərdir`, operator methods).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "api/deyer_cevirme.h"
#include "deyer/deyerler.h"
#include "elanlar/metod_funksiyalari.h"
#include "emeliyyat/eded_metn.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/format.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/html_gosterim.h"
#include "emeliyyat/kodlayici.h"
#include "emeliyyat/muqayise.h"
#include "emeliyyat/repr_gosterim.h"
#include "ortaq/boyuk_eded.h"
#include "ortaq/eded_gosterimi.h"
