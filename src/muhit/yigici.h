// The collector behind the reference counts: it finds groups of tracked
// records (ortaq/izlenen.h, deyer/izlenen_novler.h) that only reach one
// another, and frees them.
//
// Reference counting stays the memory model: a record nothing holds is
// freed the moment its last reference goes, and what it held (a file, a
// socket) closes then. The collector takes only what counting never frees.
// It works on a stretch of the chain at a time, by trial deletion: each
// record's count, less the references to it from records of the stretch
// (muhit/izleme_kenarlari.h), is what holds it from outside; what such a
// record reaches within the stretch is live, and the rest only holds
// itself. That is emptied: each record of it is held, lets go of what it
// refers to, and goes when the last hold does. A record outside the
// stretch counts as held from outside, so any stretch is sound, and the
// work follows the stretch: three walks of it, the count of each record
// kept in its own header meanwhile, as CPython's collector does.
//
// Which stretches, on the schedule of ortaq/yigim_cedveli.h:
// - The generations. Records are linked young; what a young collection
//   finds alive moves to the middle generation, and from there, at every
//   `kYoungPerMiddle`-th young collection, to the old one. The old
//   generation is collected when `kMiddlePerOld` middle collections have
//   passed and it has gained a share of what it held after its last
//   collection: the work of every collection follows what the program made
//   since the last one, never the whole heap at each step. The globals and
//   a module's body are never tracked: they and what only they hold are
//   roots.
// - The end of a frame (muhit/cerceve_sonu.h) whose scope something else
//   still holds: what was linked since the scope was made, which is the
//   chain's end, across the generations' marks. How much at most is known
//   before any walk (links since the scope, less what an inner frame's end
//   already tried); past `kFrameRecords` the end begins nothing and leaves
//   its records to the generations, so a run is never begun that could
//   not finish. What was made and let go in the frame goes at its end,
//   while it is hot. What a frame's end tries and finds held is marked off
//   as the tried stretch (ortaq/izlenen.h), which the end of an enclosing
//   frame steps over at once: nested frames never try again what an inner
//   one tried, and a deep recursion costs each frame what it made.
// - Bytes: records that hold large payloads (ortaq/izlenen.h) note them,
//   and a young collection is asked for when what they hold has grown by
//   `kYoungBytes` since the last collection of any kind; the old
//   generation is collected with the rest once what they hold has grown
//   since its last collection by `kOldBytes` or by what that collection
//   left, whichever is more: garbage around large payloads stays within a
//   small multiple of what is live.
// A collection is asked for when the young generation passes its
// threshold, and runs at the next call or loop turn of either engine
// (`attend_if_pending`), never in the middle of building a record. While
// one empties what it found, no other starts: a frame that ends meanwhile
// leaves its records to the next.
//
// A frame's run may happen wherever a frame ends, and so inside a
// builtin's callback (a sort's comparison, a map's function, a handler):
// whatever the run frees is gone when the callback returns. A builtin that
// calls back into script code holds a counted reference to every record it
// uses across the call; a raw pointer into a record nothing else holds is
// a use after free waiting for the frame that lets it go.
//
// A run runs no code and frees nothing until its stretch is whole again;
// then it holds each record it found garbage until all are emptied, and
// its marks and counts are gone from every record. Check builds (debug and
// sanitizer) stop the run with a message when a count goes below zero (an
// edge that shows a reference its record does not count) and look after
// each run for a mark left behind; a release build keeps everything a
// faulty run looked at.
#pragma once

#include <cstddef>
#include <cstdint>

#include "emeliyyat/durma.h"
#include "muhit/muhit.h"
#include "ortaq/durma_siqnali.h"
#include "ortaq/yigim_cedveli.h"

namespace sirav {

class Interpreter;

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kCollectorChecks = true;
#else
inline constexpr bool kCollectorChecks = false;
#endif

// What the collector has done on this thread, for tests and measurements.
struct CollectorCounts {
    // Collections of each generation, with the younger ones.
    uint64_t young = 0;
    uint64_t middle = 0;
    uint64_t old = 0;
    uint64_t frame_runs = 0;
    uint64_t frames_left = 0;  // frame ends past the bound, which began nothing
    uint64_t looked_at = 0;    // records counted over all runs
    uint64_t freed = 0;        // records emptied
};
const CollectorCounts& collector_counts() noexcept;

// The collection that is due: young, middle or old with the younger ones.
void collect_due() noexcept;
// The young generation alone.
size_t collect_young() noexcept;
// Every tracked record. Answers how many were freed.
size_t collect_everything() noexcept;
// The end of a frame: what was linked since `scope` was made, if that is
// within the bound; the owner's reference to the scope (held by `scope`)
// counts as the run's own.
void collect_frame_run(EnvRef scope) noexcept;
// At the end of a run, after everything the run held was let go and
// collected: what is left leaves the chain, so that a leak shows as one to
// a leak checker instead of being reached through the chain.
void detach_tracked_records() noexcept;

// At a safe point of either engine (a call, a loop turn): a due collection
// runs, and a stop signal ends the run. Out of line: reached only when the
// one word of `attention_pending` says so.
[[gnu::noinline, gnu::cold]] void attend(Interpreter& interp);
[[gnu::always_inline]] inline void attend_if_pending(Interpreter& interp) {
    if (attention_pending()) [[unlikely]]
        attend(interp);
}
// The same for a caller that reaches its interpreter through loads it
// should not pay for while nothing is pending (the machine's back-edges).
template <typename Reach>
[[gnu::always_inline]] inline void attend_if_pending(Reach reach) {
    if (attention_pending()) [[unlikely]]
        attend(reach());
}

}  // namespace sirav
