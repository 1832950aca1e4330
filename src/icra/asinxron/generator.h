// Generators: resuming one (`generator_resume`) whatever its source (the
// body of a generator function on a coroutine of its own, a ready list, a
// mapped, filtered or skipping view of another generator, nothing), making
// the coroutine of a generator function's call (`create_coroutine`), and
// the suspension that `ver` performs inside a generator body
// (`generator_yield`).
//
// Each side of a switch keeps its own `call_depth`, `current_yielder` and
// deferred expressions: the interpreter's fields are swapped on every
// switch, in both directions. A body runs on its coroutine's stack; nested
// resumptions (a generator resuming a generator …) are bounded like calls.
// Dropping a generator whose body is suspended destroys the body's frames
// without running any more of its code.
#pragma once

#include <cstdint>
#include <optional>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/gorev_qeydleri.h"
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
Flow generator_resume(Generator& generator, Interpreter& interp, std::optional<Yer> span);

// `ver` inside a running generator body (`current_yielder` is set): hands
// the value to the resumer and returns when the generator is resumed.
Flow generator_yield(Interpreter& interp, Value value);

// Whether a skipping view still drops a value: the counter is below the
// limit, compared by the limit's type (a limit that is no number never
// holds).
bool count_below_limit(uint64_t counter, const Value& limit) noexcept;

}  // namespace sirav
