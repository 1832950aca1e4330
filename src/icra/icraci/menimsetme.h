// Giving values to names and places: the assignment expression (plain,
// conditional, compound, several targets at once), `assign_to_target` for a
// name, member, element or parenthesised list of targets, `bind_names` for
// the bindings of declarations, loops, comprehensions and queries, and
// `assign_destructure`, which spreads one iterable over a list of bindings.
//
// Assignment never creates a variable: only `bind_names` with `define` set
// does. A read-modify-write (compound and conditional assignment, `++` and
// `--`) evaluates the target's object and index expressions once and writes
// the very element it read (`Place`).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "muhit/muhit.h"
#include "ortaq/yer.h"
#include "sintaksis/agac.h"

namespace sirav {

// `Expression::Mənimsətmə`.
Flow eval_assignment(Interpreter& interp, const Expression::Mənimsətmə& assignment,
                     Environment& scope);

// The same as a statement: the assigned value is not given back, so a plain
// `=` to a name stores it without a copy.
Flow exec_assignment(Interpreter& interp, const Expression::Mənimsətmə& assignment,
                     Environment& scope);

// Stores the value (taken over) into a name, a member, an element or each
// target of a parenthesised list. Another target fails with
// `ArqumentXətası` "bu ifadəyə mənimsətmə mümkün deyil" (SRV-T001).
Flow assign_to_target(Interpreter& interp, const Expression& target, Value value,
                      Environment& scope);

// Binds a binding pattern to the value (taken over): new names in `scope`
// itself with `define` (constant when `constant`), else assignment to the
// existing bindings.
Flow bind_names(Interpreter& interp, const Bağlama& binding, Value value, Environment& scope,
                bool define, bool constant);

// Spreads the items of an iterable (taken over) over the bindings; one may
// be a rest name, which gets a list of the items between the others.
Flow assign_destructure(Interpreter& interp, std::span<const Bağlama> bindings, Value value,
                        Environment& scope, bool define, bool constant, std::optional<Yer> span);

// The rule of destructuring, which both engines follow: the items of an
// iterable (taken over) laid out for `count` bindings, one value per
// binding in order; the binding at `rest`, if any, gets a list of the items
// between those before and after it. Fails (SRV-T001) with `TipXətası`
// "`{}` dağıtıla bilməz" for a value that is not iterable, `ArqumentXətası`
// "{} ad gözlənilirdi, {} dəyər var" for another count without a rest
// binding, and `ArqumentXətası` "dağıtma üçün element çatmır" for fewer items
// than the bindings around the rest one.
Result<std::vector<Value>> destructure_values(Interpreter& interp, Value value, size_t count,
                                              std::optional<size_t> rest, std::optional<Yer> span);

// The values of an assignment to several targets, in target order: one
// value is spread into its items, several stay as they are. Any other count
// than the targets' fails with `ArqumentXətası` "mənimsətmədə sayllar uyğun
// gəlmir" (SRV-T001).
Result<std::vector<Value>> values_for_targets(Interpreter& interp, std::vector<Value> values,
                                              size_t targets, std::optional<Yer> span);

// A target whose object and index have been evaluated: the one place a
// read-modify-write reads and then writes.
struct Place {
    enum Kind : uint8_t { Name, Member, Index, Other };
    Kind kind = Other;
    const Expression* target = nullptr;
    Value object;  // Member, Index
    Value index;   // Index
};

// Evaluates the target's object and index expressions (once). A name needs
// nothing; any other target is left for `read_place` to evaluate whole.
Result<Place> resolve_place(Interpreter& interp, const Expression& target, Environment& scope);
// The current value at the place, as the target expression would give it.
Flow read_place(Interpreter& interp, const Place& place, Environment& scope);
// Stores the value (taken over) at the place.
Flow write_place(Interpreter& interp, const Place& place, Value value, Environment& scope);

}  // namespace sirav
