// The name collection of the compiler: every name a statement, expression,
// nested function or type annotation may look up, assign or declare by
// name, found by walking the syntax tree, plus `özü` and `__sinif__` where
// `özü` or `üst` occurs. The compiler moves such names into environments,
// so code it does not run itself (closures, the tree walker) finds them.
//
// Extra names are harmless (they only move more variables into
// environments); a missing one would be a fault, so the walk enters every
// child of every node. It also tells whether a `gecikdir` occurs anywhere
// inside. Reads the tree only.
#pragma once

#include <unordered_set>

#include "ortaq/metn.h"
#include "sintaksis/agac.h"

namespace sirav {

// Interned texts, compared by identity.
using NameSet = std::unordered_set<const Text*>;

struct NameCollection {
    NameSet names;
    bool has_defer = false;
};

void collect_statement_names(const Statement& statement, NameCollection& out);
void collect_expression_names(const Expression& expression, NameCollection& out);
void collect_type_names(const TypeAnnotation& type, NameCollection& out);

}  // namespace sirav
