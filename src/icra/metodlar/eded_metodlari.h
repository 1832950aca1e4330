// The number work that the methods of numbers share with the standard
// modules (`riyaziyyat` rounds with `float_round`; `mətn.yazıylaƏdəd` and
// `mətn.sıraSayı` spell numbers): rounding on the exact binary value with
// ties to even, and the Azerbaijani number words. `float_round`,
// `integer_to_words` and `integer_to_ordinal_word` are declared with the
// library's share of the methods (elanlar/metod_funksiyalari.h), included here;
// eded_metodlari.cpp defines them.
#pragma once

#include "elanlar/metod_funksiyalari.h"
