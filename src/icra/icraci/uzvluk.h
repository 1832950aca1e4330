// Membership: `içindədir` and the `ehtiva` methods of built-in values and
// of the `test` module share `eval_membership`, defined in uzvluk.cpp and
// declared with the module interface's functions (elanlar/icra_funksiyalari.h).
//
// Texts look for a substring; lists and tuples for an identical or
// structurally equal element (never through an object's `bərabərdir`);
// dictionaries and sets for a key; ranges test numbers arithmetically,
// without walking; objects answer through their own `ehtiva` method.
#pragma once

#include "elanlar/icra_funksiyalari.h"
