#include "muhit/yigici.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "muhit/izleme_kenarlari.h"

namespace sirav {

// The collector's hands on the chain's links and the records' marks.
//
// A run tries a set of records, its members, by trial deletion. Each
// member is held by the run for the whole try (its count has one more),
// marked, and while the try looks, its `m_prev` holds its count less the
// run's hold; the links come back before anything is freed. The members
// are a stretch of the chain (a generation with every younger one) or
// what an ending scope reaches (a frame's run).
class Collector {
public:
    // A run's outcome.
    struct Outcome {
        size_t survivors = 0;
        size_t freed = 0;
    };

    static void collect_generation(Generation generation) noexcept;
    static void collect_frame(EnvRef scope) noexcept;
    static void detach() noexcept;

    struct FrameRun;

private:
    enum : uint8_t { kOutside = 0, kInRun = 1, kReached = 2 };

    template <typename Self>
    struct EachTarget;
    struct Subtract;
    struct Reach;
    struct Release;
    struct Ring;
    struct Weigh;
    struct Gather;
    struct Unmarked;

    // Collects the records after `before` in the chain, to its end.
    static Outcome collect_chain(TrackedBase& before) noexcept;
    // The try over the members, each held, marked and counted: `each(f)`
    // calls `f` on each member (and may let `f` take it out of the
    // chain), `restore()` puts their links back. What nothing outside
    // reaches goes to `garbage`, still held; the holds on the rest go.
    template <typename Each, typename Restore>
    static Outcome try_members(size_t members, Each&& each, Restore&& restore,
                               Ring& garbage) noexcept;
    // Lets go of what the garbage refers to, then of the run's holds.
    static void empty(Ring& garbage) noexcept;

    // Takes `record` into a run: held and marked, its count taken later.
    static void enter(TrackedBase& record) noexcept {
        record.rc_increment();
        record.m_mark = kInRun;
    }
    static void take_count(TrackedBase& record) noexcept {
        set_count(record, record.rc_count() - 1);
    }
    [[noreturn, gnu::cold]] static void check_failed(const char* what,
                                                     const TrackedBase& record) noexcept;

    static bool is_mark(const TrackedBase& node) noexcept {
        return node.m_kind == detail::ChainMark::kKind;
    }
    // While a run is looked at, a record's `m_prev` holds its count.
    static uintptr_t count_of(const TrackedBase& record) noexcept {
        uintptr_t count;
        std::memcpy(&count, &record.m_prev, sizeof count);
        return count;
    }
    static void set_count(TrackedBase& record, uintptr_t count) noexcept {
        std::memcpy(&record.m_prev, &count, sizeof count);
    }
    static bool in_run(const TrackedBase* record) noexcept {
        return record && record->m_mark == kInRun;
    }
    template <typename T>
    static TrackedBase* tracked_of(T* record) noexcept {
        if constexpr (std::is_base_of_v<TrackedBase, T>)
            return record;
        else
            return nullptr;
    }
};

namespace {

// The generations' bookkeeping, beside the chain (ortaq/izlenen.h); when
// each is collected is the schedule's (ortaq/yigim_cedveli.h).
struct Generations {
    bool busy;                    // a run is under way
    uint32_t young_since_middle;  // young collections since the last middle one
    uint32_t middle_since_old;    // middle collections since the last old one
    size_t old_held;              // what the last old collection left
    size_t old_gained;            // what middle collections moved to the old one since
    int64_t bytes_after_old;      // the large payloads' bytes the last old collection left
    CollectorCounts counts;
};
thread_local constinit Generations t_generations{};

}  // namespace

// The garbage of a run, out of the chain, in a ring of its own: a record
// freed leaves it as it would leave the chain.
struct Collector::Ring {
    detail::ChainMark mark;

    Ring() noexcept { mark.m_prev = mark.m_next = &mark; }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    void take(TrackedBase& record) noexcept {
        record.m_prev->m_next = record.m_next;
        record.m_next->m_prev = record.m_prev;
        record.m_prev = mark.m_prev;
        record.m_next = &mark;
        mark.m_prev->m_next = &record;
        mark.m_prev = &record;
    }
    // Calls `f` on each record; `f` may free the record it is given.
    template <typename F>
    void each(F&& f) noexcept {
        for (TrackedBase* node = mark.m_next; node != &mark;) {
            TrackedBase* next = node->m_next;
            f(*node);
            node = next;
        }
    }
};

// The record each edge of a record leads to, handed to `Self::to` (null
// where the edge leads to no tracked record): the walk that counts the
// references inside a run and the walk that reaches from outside share it.
template <typename Self>
struct Collector::EachTarget {
    void value(Value& value) noexcept { self().to(tracked_record(value)); }
    template <typename T>
    void link(Rc<T>& reference) noexcept {
        self().to(tracked_of(reference.get()));
    }
    void erased(ErasedRc&, TrackedBase* record) noexcept { self().to(record); }
    void shown(TrackedBase& record, void*, void (*)(void*) noexcept) noexcept {
        self().to(&record);
    }
    void values(std::vector<Value>& items) noexcept {
        for (Value& item : items)
            value(item);
    }
    void item(Value& each) noexcept { value(each); }
    template <typename T>
    void item(Rc<T>& each) noexcept {
        link(each);
    }
    template <typename V>
    void table(NameTable<V>& table) noexcept {
        for (size_t i = 0; i < table.size(); ++i)
            item(table.value_at(i));
    }
    void dict(DictRecord& dict) noexcept {
        dict.for_each([&](const Value& key, const Value& each) {
            self().to(tracked_record(key));
            self().to(tracked_record(each));
        });
    }
    void set(SetRecord& set) noexcept {
        set.for_each([&](const Value& key) { self().to(tracked_record(key)); });
    }

private:
    Self& self() noexcept { return static_cast<Self&>(*this); }
};

// Each reference from a record of the run to one of the run. More
// references from inside than a record counts are a fault of the edges: a
// check build stops there, and a release build keeps everything the run
// looked at.
struct Collector::Subtract : EachTarget<Subtract> {
    bool fault = false;

    void to(TrackedBase* target) noexcept {
        if (!in_run(target)) return;
        const uintptr_t count = count_of(*target);
        if (count == 0) [[unlikely]] {
            if constexpr (kCollectorChecks)
                check_failed(
                    "a count went below zero: an edge shows a reference the record "
                    "does not count",
                    *target);
            fault = true;
            return;
        }
        set_count(*target, count - 1);
    }
};

// What a record held from outside reaches within the run. A reached record
// needs its count no more: its `m_prev` links it into the stack of records
// whose edges are still to be followed, so reaching allocates nothing.
struct Collector::Reach : EachTarget<Reach> {
    TrackedBase* pending = nullptr;

    void to(TrackedBase* target) noexcept {
        if (!in_run(target)) return;
        target->m_mark = kReached;
        target->m_prev = pending;
        pending = target;
    }
    // Follows the edges of every record reached, until none is left.
    void follow() noexcept {
        while (TrackedBase* record = pending) {
            pending = record->m_prev;
            visit_tracked_edges(*record, *this);
        }
    }
};

// Lets go of everything a record of the garbage refers to. Every record of
// the garbage is held meanwhile: what goes now is either garbage, which
// stays until the holds go, or reached from the garbage alone.
struct Collector::Release {
    void value(Value& value) noexcept { Value dropped = std::move(value); }
    template <typename T>
    void link(Rc<T>& reference) noexcept {
        reference.reset();
    }
    void erased(ErasedRc& reference, TrackedBase*) noexcept { reference.reset(); }
    void shown(TrackedBase&, void* field, void (*drop)(void*) noexcept) noexcept { drop(field); }
    void values(std::vector<Value>& items) noexcept {
        std::vector<Value> taken;
        taken.swap(items);
    }
    template <typename V>
    void table(NameTable<V>& table) noexcept {
        NameTable<V> taken = std::move(table);
    }
    void dict(DictRecord& dict) noexcept { dict.clear(); }
    void set(SetRecord& set) noexcept { set.clear(); }
};

// How many edges a record has: what each walk of it costs.
struct Collector::Weigh {
    size_t edges = 0;

    void value(Value&) noexcept { ++edges; }
    template <typename T>
    void link(Rc<T>&) noexcept {
        ++edges;
    }
    void erased(ErasedRc&, TrackedBase*) noexcept { ++edges; }
    void shown(TrackedBase&, void*, void (*)(void*) noexcept) noexcept { ++edges; }
    void values(std::vector<Value>& items) noexcept { edges += items.size(); }
    template <typename V>
    void table(NameTable<V>& table) noexcept {
        edges += table.size();
    }
    void dict(DictRecord& dict) noexcept { edges += 2 * dict.slot_count(); }
    void set(SetRecord& set) noexcept { edges += set.slot_count(); }
};

// The members of a frame's run, in the order they were reached, and the
// links their counts stand in for while the run looks. One per thread:
// runs never nest.
struct Collector::FrameRun {
    uint32_t size;
    TrackedBase* members[kFrameRecords];
    TrackedBase* links[kFrameRecords];
};

// What an ending scope reaches and was born since it was made, breadth
// first: the members array is the queue. A record born before the scope
// counts as held from outside and is not walked; so is one that would take
// the run past its bounds, which waits for the next collection.
struct Collector::Gather : EachTarget<Gather> {
    FrameRun& run;
    uint32_t made_at;
    size_t edges_left;

    Gather(FrameRun& frame, uint32_t scope_made_at, size_t edges) noexcept
        : run(frame), made_at(scope_made_at), edges_left(edges) {}

    void to(TrackedBase* target) noexcept {
        if (!target || target->m_mark != kOutside || run.size == kFrameRecords) return;
        // Out of the chain (a scope nothing was made over, a table built
        // in place) or being destroyed: never tried.
        if (!target->tracked() || target->rc_count() == 0) return;
        if (!target->born_since(made_at)) return;
        Weigh weigh;
        visit_tracked_edges(*target, weigh);
        if (weigh.edges > edges_left) return;
        edges_left -= weigh.edges;
        enter(*target);
        run.members[run.size++] = target;
    }
};

// A check build's look after a run: no record the run looked at, nor any
// its members refer to, keeps a mark.
struct Collector::Unmarked : EachTarget<Unmarked> {
    void to(TrackedBase* target) noexcept {
        if (target && target->m_mark != kOutside)
            check_failed("a record keeps its mark after a run", *target);
    }
};

void Collector::check_failed(const char* what, const TrackedBase& record) noexcept {
    std::fprintf(stderr, "yığıcı: %s (növ %u, say %u)\n", what,
                 static_cast<unsigned>(record.tracked_kind()), record.rc_count());
    std::abort();
}

template <typename Each, typename Restore>
Collector::Outcome Collector::try_members(size_t members, Each&& each, Restore&& restore,
                                          Ring& garbage) noexcept {
    Subtract subtract;
    each([&](TrackedBase& record) { visit_tracked_edges(record, subtract); });
    Reach reach;
    each([&](TrackedBase& record) {
        // A fault of the edges keeps everything.
        if (subtract.fault || count_of(record) > 0) reach.to(&record);
    });
    reach.follow();

    // The links come back before anything is freed. What was not reached
    // leaves the chain for a ring of its own, still held; the run lets go
    // of the rest, which something else holds: a reached record is held
    // from outside or referred to by one that is.
    restore();
    Outcome outcome;
    each([&](TrackedBase& record) {
        const bool unreached = record.m_mark == kInRun;
        record.m_mark = kOutside;
        if (unreached) {
            garbage.take(record);
            ++outcome.freed;
        } else if (record.rc_decrement()) [[unlikely]] {
            if constexpr (kCollectorChecks)
                check_failed("a record the run found held was held by the run alone", record);
            record.rc_increment();  // a fault of the edges: kept
        }
    });
    outcome.survivors = members - outcome.freed;
    t_generations.counts.freed += outcome.freed;
    return outcome;
}

void Collector::empty(Ring& garbage) noexcept {
    // Every record of the garbage is held by the run until all are
    // emptied. What the release lets go of may end a frame (a suspended
    // body dropped): its run finds `busy` and leaves its records for later.
    Release release;
    garbage.each([&](TrackedBase& record) { visit_tracked_edges(record, release); });
    garbage.each([](TrackedBase& record) {
        if (record.rc_decrement()) {
            destroy_tracked(&record);
            return;
        }
        // Held after all (by what the edges do not show): back to the
        // chain, as young.
        record.unlink();
        record.track();
    });
}

Collector::Outcome Collector::collect_chain(TrackedBase& before) noexcept {
    Generations& generations = t_generations;
    detail::TrackedChain& chain = detail::t_chain;
    generations.busy = true;

    // The run: the records from `before` to the chain's end. Each is held,
    // marked and its count taken; nothing allocates, so nothing can stop
    // the run halfway.
    size_t members = 0;
    for (TrackedBase* node = before.m_next; node != &chain.root; node = node->m_next) {
        // A record whose count is gone is being destroyed, and what it holds
        // may be half gone: it stays out of the run, and its references
        // count as held from outside.
        if (is_mark(*node) || node->rc_count() == 0) continue;
        enter(*node);
        take_count(*node);
        ++members;
    }
    generations.counts.looked_at += members;
    auto each = [&](auto&& f) {
        for (TrackedBase* node = before.m_next; node != &chain.root;) {
            TrackedBase* next = node->m_next;
            if (node->m_mark != kOutside) f(*node);
            node = next;
        }
    };
    auto restore = [&] {
        TrackedBase* previous = &before;
        for (TrackedBase* node = before.m_next;; node = node->m_next) {
            node->m_prev = previous;
            if (node == &chain.root) break;
            previous = node;
        }
    };
    Ring garbage;
    const Outcome outcome = try_members(members, each, restore, garbage);
    if constexpr (kCollectorChecks) {
        for (TrackedBase* node = before.m_next; node != &chain.root; node = node->m_next)
            if (node->m_mark != kOutside)
                check_failed("a record keeps its mark after a run", *node);
        garbage.each([](TrackedBase& record) {
            if (record.m_mark != kOutside)
                check_failed("a record keeps its mark after a run", record);
        });
    }
    if (outcome.freed > 0) empty(garbage);
    generations.busy = false;
    return outcome;
}

void Collector::collect_generation(Generation generation) noexcept {
    detail::TrackedChain& chain = detail::t_chain;
    Generations& generations = t_generations;
    if (generations.busy) return;
    if (!chain.closed) chain.close_ring();
    TrackedBase& start = generation == Generation::Young ? static_cast<TrackedBase&>(chain.young)
                         : generation == Generation::Middle
                             ? static_cast<TrackedBase&>(chain.middle)
                             : chain.root;
    const Outcome outcome = collect_chain(start);
    chain.young_count = 0;
    detail::PayloadLedger& payloads = detail::t_payloads;
    payloads.ask_at = payloads.held + static_cast<int64_t>(kYoungBytes);
    if (generation == Generation::Young) {
        chain.move_to_end(chain.young);
        ++generations.young_since_middle;
        ++generations.counts.young;
        return;
    }
    chain.move_to_end(chain.middle);
    chain.move_to_end(chain.young);
    generations.young_since_middle = 0;
    if (generation == Generation::Middle) {
        ++generations.middle_since_old;
        generations.old_gained += outcome.survivors;
        ++generations.counts.middle;
        return;
    }
    generations.middle_since_old = 0;
    generations.old_gained = 0;
    generations.old_held = outcome.survivors;
    generations.bytes_after_old = payloads.held;
    ++generations.counts.old;
}

namespace {
thread_local constinit Collector::FrameRun t_frame_run{};
}  // namespace

void Collector::collect_frame(EnvRef held) noexcept {
    Generations& generations = t_generations;
    if (!held->tracked()) return;
    if (generations.busy) {
        detail::ask_for_collection();
        return;
    }
    generations.busy = true;
    ++generations.counts.frame_runs;
    FrameRun& run = t_frame_run;
    // The owner's reference, handed on, is the run's hold on the scope.
    Environment& scope = *held.release();
    Weigh weigh;
    visit_tracked_edges(scope, weigh);
    scope.m_mark = kInRun;
    run.members[0] = &scope;
    run.size = 1;
    Gather gather(run, scope.made_at(), kFrameEdges - std::min<size_t>(weigh.edges, kFrameEdges));
    for (uint32_t i = 0; i < run.size; ++i)
        visit_tracked_edges(*run.members[i], gather);
    const uint32_t members = run.size;
    for (uint32_t i = 0; i < members; ++i) {
        run.links[i] = run.members[i]->m_prev;
        take_count(*run.members[i]);
    }
    generations.counts.looked_at += members;

    auto each = [&](auto&& f) {
        for (uint32_t i = 0; i < members; ++i)
            f(*run.members[i]);
    };
    auto restore = [&] {
        for (uint32_t i = 0; i < members; ++i)
            run.members[i]->m_prev = run.links[i];
    };
    Ring garbage;
    const Outcome outcome = try_members(members, each, restore, garbage);
    if constexpr (kCollectorChecks) {
        Unmarked unmarked;
        for (uint32_t i = 0; i < members; ++i) {
            unmarked.to(run.members[i]);
            visit_tracked_edges(*run.members[i], unmarked);
        }
    }
    if (outcome.freed > 0) empty(garbage);
    generations.busy = false;
}

void Collector::detach() noexcept {
    detail::TrackedChain& chain = detail::t_chain;
    if (!chain.closed || t_generations.busy) return;
    TrackedBase* node = chain.root.m_next;
    while (node != &chain.root) {
        TrackedBase* next = node->m_next;
        node->m_prev = node->m_next = nullptr;
        node = next;
    }
    chain.root.m_prev = chain.root.m_next = nullptr;
    chain.closed = false;
    chain.young_count = 0;
}

// GCC does not pair a record's own `operator delete` (a scope's pool, an
// object's destroying delete) with the `new` that made it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void destroy_tracked(TrackedBase* record) noexcept {
    switch (static_cast<TrackedKind>(record->tracked_kind())) {
#define SIRAV_TRACKED_KIND_DESTROY(kind, tag, type) \
    case TrackedKind::kind:                         \
        delete static_cast<type*>(record);          \
        return;
        SIRAV_TRACKED_KINDS(SIRAV_TRACKED_KIND_DESTROY)
#undef SIRAV_TRACKED_KIND_DESTROY
        case TrackedKind::Count:
            return;
    }
}
#pragma GCC diagnostic pop

const CollectorCounts& collector_counts() noexcept {
    return t_generations.counts;
}

void collect_due() noexcept {
    detail::g_attention.half.collect = 0;
    Generations& generations = t_generations;
    if (generations.busy) return;
    const int64_t bytes_gained = detail::t_payloads.held - generations.bytes_after_old;
    Collector::collect_generation(
        due_generation(generations.young_since_middle, generations.middle_since_old,
                       generations.old_held, generations.old_gained,
                       static_cast<uint64_t>(std::max<int64_t>(generations.bytes_after_old, 0)),
                       static_cast<uint64_t>(std::max<int64_t>(bytes_gained, 0))));
}

size_t collect_young() noexcept {
    const uint64_t before = t_generations.counts.freed;
    Collector::collect_generation(Generation::Young);
    return t_generations.counts.freed - before;
}

size_t collect_everything() noexcept {
    const uint64_t before = t_generations.counts.freed;
    Collector::collect_generation(Generation::Old);
    return t_generations.counts.freed - before;
}

void collect_frame_run(EnvRef scope) noexcept {
    Collector::collect_frame(std::move(scope));
}

void detach_tracked_records() noexcept {
    Collector::detach();
}

void attend(Interpreter& interp) {
    if (detail::g_attention.half.collect) collect_due();
    stop_if_signalled(interp);
}

}  // namespace sirav
