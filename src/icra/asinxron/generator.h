// Generators: resuming one (`generator_resume`) whatever its source (the
// body of a generator function on a coroutine of its own, a ready list, a
// mapped, filtered or skipping view of another generator, nothing), making
// the coroutine of a generator function's call (`create_coroutine`), the
// suspension that `ver` performs inside a generator body
// (`generator_yield`). The body shows the collector what it holds
// (`GeneratorBody`, deyer/gorev_qeydleri.h), from the call on.
//
// Each side of a switch keeps its own share of the interpreter (its call
// depth, deferred expressions and running body: `SwitchSide`, icraci.h),
// swapped on every switch, in both directions. A body runs on its coroutine's stack; one the
// machine runs keeps its frames in the machine between two values and no
// stack (masin_tikisi.h). Nested resumptions (a generator resuming a
// generator …) are bounded like calls. Dropping a generator whose body is
// suspended lets its frames go without running any more of its code: a
// body on its stack returns through them cancelled (`Flow::cancel`), the
// machine's kept frames are dropped.
#pragma once

#include <cstdint>
#include <optional>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/gorev_qeydleri.h"
#include "icra/icraci/masin_tikisi.h"
#include "muhit/muhit.h"
#include "ortaq/rc.h"
#include "ortaq/yer.h"

namespace sirav {

class Interpreter;
struct UserFunction;

// A new generator over the source, neither running nor finished.
Rc<Generator> generator_new(GeneratorSource source);

// The generator of a call of the generator function `function`, whose
// arguments are bound in `frame`. Nothing of the body runs; its coroutine
// gets a stack when it is first resumed.
Value create_coroutine(Interpreter& interp, const UserFunction& function, EnvRef frame);

// The next value (`Flow::Ok`), the end (`Flow::Ok` with `Value::empty()`),
// or an error or signal from the body or a callback. A generator being
// resumed already fails with `Xəta` "generator artıq icra olunur"
// (SRV-R014); more than 1000 nested resumptions with `StekDaşmaXətası`
// (SRV-R010) at `span`; a coroutine without a stack with
// `YaddaşBitdiXətası`.
Flow generator_resume(Generator& generator, Interpreter& interp, const std::optional<Yer>& span);

// `ver` inside a running generator body (`current_yielder` is set) that
// the machine does not hand out itself: hands the value to the resumer,
// the body waiting on its stack, and returns when the generator is
// resumed, or `Flow::cancel()` when it is dropped instead. While the body
// waits, it shows what its frames held when it suspended: the places they
// registered (icra/icraci/cerceve_tutumu.h), the call's scope and the
// scopes of its deferred expressions.
Flow generator_yield(Interpreter& interp, Value value);

// At the end of a run, once the globals are let go and collected: every
// generator body still waiting is dropped, whatever holds it, its frames
// letting go of what they hold without running any more of its code, and
// what only they kept together is collected; a body left after that no
// longer knows the interpreter.
void end_generator_bodies(Interpreter& interp) noexcept;

// How many scopes, from `innermost` outwards up to `stop` (not counted),
// no record was made over and live shorter than the run: each was made by
// a frame of the body that runs in it (a generator's call scope, by its
// call), so only that body's frames, its generator and the scopes inside
// it hold it, and what it holds is theirs and goes when they do. Taken
// while nothing collects (the collector borrows the links that tell
// whether a scope is followed) and valid while the body waits, since only
// its own code could make a record over one of them.
uint32_t frame_scope_depth(const Environment* innermost, const Environment* stop) noexcept;
// Shows as kept (deyer/deyer_saxlayan.h) what those `depth` scopes hold.
void show_frame_scopes(Environment* innermost, uint32_t depth, HeldValueVisitor& visit);

// Whether a skipping view still drops a value: the counter is below the
// limit, compared by the limit's type (a limit that is no number never
// holds).
bool count_below_limit(uint64_t counter, const Value& limit) noexcept;

}  // namespace sirav
