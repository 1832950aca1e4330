// The collector's schedule, as one table: when a collection is asked for,
// how the generations follow one another, when the old generation is
// collected, and how much the end of a frame may try. A row per number, with
// the reason for it; nothing else in the program holds a number of the
// schedule. The collector (muhit/yigici.h) and the chain (ortaq/izlenen.h)
// read these rows and decide nothing the table does not say.
//
// The generations are named: the young one, where records are linked; the
// middle one, where what a young collection finds alive goes; the old one,
// where what a middle collection finds alive goes. Each is a run of the
// chain, so a collection's work follows what the program made since the
// last one, never the whole heap at each step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sirav {

enum class Generation : uint8_t { Young, Middle, Old };

// name, type, value
#define SIRAV_COLLECTOR_SCHEDULE(X)                                               \
    /* Young records (linked less unlinked since the last collection) past which  \
       a collection is asked for: enough that a young collection's work is small  \
       beside the work that made them, few enough that cycles let go of take      \
       little room before they are found. */                                      \
    X(kYoungRecords, uint32_t, 700)                                               \
    /* The size from which a block of bytes a record holds (a text, a byte        \
       string, a big integer's limbs, the storage of a list, a tuple, a set or a  \
       table) counts as a large payload: a page, past which blocks come from the  \
       system one by one. Smaller ones are never counted, so the paths that make  \
       them pay one compare. */                                                   \
    X(kLargePayloadBytes, size_t, 4096)                                           \
    /* Large payload bytes that records came to hold since the last collection,   \
       past which one is asked for: a cycle around a large payload is counted by  \
       its bytes, so a loop making such cycles holds a small multiple of its live \
       data, not 700 payloads; a young collection costs little beside making      \
       this much. */                                                              \
    X(kYoungBytes, uint64_t, uint64_t(8) << 20)                                   \
    /* Young collections per middle one: a record that survives a young           \
       collection is likely to live long, so it is looked at a tenth as often. */ \
    X(kYoungPerMiddle, uint32_t, 10)                                              \
    /* Middle collections per old one, at the least: the old generation, the      \
       largest, is looked at a hundredth as often as the young one. */            \
    X(kMiddlePerOld, uint32_t, 10)                                                \
    /* And the old generation is collected only once what middle collections      \
       moved into it passes this share of what it held after its last             \
       collection (1/4): a heap that grows is walked a bounded number of times    \
       per record it gained, as a program that holds much is never walked whole   \
       for each small gain. */                                                    \
    X(kOldGrowthShare, uint32_t, 4)                                               \
    /* Or once the large payloads held have grown since the last old collection   \
       by what it left, and at least by this: cycles around payloads that went    \
       old before they were dropped wait for no record count, and a full walk is  \
       paid for by at least this many bytes made. */                              \
    X(kOldBytes, uint64_t, uint64_t(64) << 20)                                    \
    /* Records linked since a frame began (less those the end of a frame inside   \
       it already tried) up to which the frame's end tries them all, as one       \
       stretch at the chain's end: what the frame made and let go is freed while  \
       it is hot, and the run costs what the frame made, as a young collection    \
       costs what was made since the last. Past it the frame has lived through a  \
       middle collection's worth of young ones, which tried its records already,  \
       and its end begins nothing: no run is begun that could not finish. Below   \
       65,536, so that a record's 16-bit stamp tells whether it was linked        \
       since. */                                                                  \
    X(kFrameRecords, uint32_t, (kYoungRecords * kYoungPerMiddle))

#define SIRAV_COLLECTOR_SCHEDULE_CONSTANT(name, type, value) inline constexpr type name = value;
SIRAV_COLLECTOR_SCHEDULE(SIRAV_COLLECTOR_SCHEDULE_CONSTANT)
#undef SIRAV_COLLECTOR_SCHEDULE_CONSTANT
static_assert(kFrameRecords < 65536, "a frame's records are told by 16-bit stamps");

// The rows by name, for tests and for a look at the tuning.
struct ScheduleRow {
    std::string_view name;
    uint64_t value;
};
inline constexpr ScheduleRow kCollectorSchedule[] = {
#define SIRAV_COLLECTOR_SCHEDULE_ROW(name, type, value) {#name, uint64_t(value)},
    SIRAV_COLLECTOR_SCHEDULE(SIRAV_COLLECTOR_SCHEDULE_ROW)
#undef SIRAV_COLLECTOR_SCHEDULE_ROW
};

// The generation a due collection takes (with every younger one), from
// the collections since the last middle and the last old one, what the old
// generation held after its last collection and has gained since, and the
// large payloads' bytes held after it and gained since.
constexpr Generation due_generation(uint32_t young_since_middle, uint32_t middle_since_old,
                                    size_t old_held, size_t old_gained, uint64_t bytes_held = 0,
                                    uint64_t bytes_gained = 0) noexcept {
    if (middle_since_old >= kMiddlePerOld && old_gained > old_held / kOldGrowthShare)
        return Generation::Old;
    if (bytes_gained > (bytes_held > kOldBytes ? bytes_held : kOldBytes)) return Generation::Old;
    if (young_since_middle >= kYoungPerMiddle) return Generation::Middle;
    return Generation::Young;
}

}  // namespace sirav
