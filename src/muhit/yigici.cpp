#include "muhit/yigici.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "muhit/izleme_kenarlari.h"

namespace sirav {

// The collector's hands on the chain's links and the records' marks.
class Collector {
public:
    // A run's outcome.
    struct Outcome {
        size_t survivors = 0;
        size_t freed = 0;
    };

    // Collects the records after `before` in the chain, at most `bound` of
    // them. `owned`: a record of the run one of whose references is the
    // caller's, counted as the run's own.
    static Outcome collect(TrackedBase& before, uint32_t bound, TrackedBase* owned) noexcept;
    static void collect_generation(Generation generation) noexcept;
    static void collect_frame(Environment& scope) noexcept;
    static void detach() noexcept;

private:
    enum : uint8_t { kOutside = 0, kInRun = 1, kReached = 2 };

    template <typename Self>
    struct EachTarget;
    struct Subtract;
    struct Reach;
    struct Release;
    struct Ring;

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

// Each reference from a record of the run to one of the run.
struct Collector::Subtract : EachTarget<Subtract> {
    bool fault = false;

    void to(TrackedBase* target) noexcept {
        if (!in_run(target)) return;
        const uintptr_t count = count_of(*target);
        // More references from inside than the record counts would be a
        // fault of the edges: then nothing is freed.
        if (count == 0) [[unlikely]] {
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

Collector::Outcome Collector::collect(TrackedBase& before, uint32_t bound,
                                      TrackedBase* owned) noexcept {
    Generations& generations = t_generations;
    detail::TrackedChain& chain = detail::t_chain;
    generations.busy = true;

    // The run: the records from `before` on, at most `bound`, up to
    // `after`. Each is marked and its count taken; nothing allocates, so
    // nothing can stop the run halfway.
    size_t members = 0;
    TrackedBase* after = before.m_next;
    for (; after != &chain.root && members < bound; after = after->m_next) {
        // A record whose count is gone is being destroyed, and what it holds
        // may be half gone: it stays out of the run, and its references
        // count as held from outside.
        if (is_mark(*after) || after->rc_count() == 0) continue;
        after->m_mark = kInRun;
        set_count(*after, after->rc_count());
        ++members;
    }
    generations.counts.looked_at += members;
    auto each_member = [&](auto&& f) {
        for (TrackedBase* node = before.m_next; node != after;) {
            TrackedBase* next = node->m_next;
            if (node->m_mark != kOutside) f(*node);
            node = next;
        }
    };

    Subtract subtract;
    if (in_run(owned)) subtract.to(owned);
    each_member([&](TrackedBase& record) { visit_tracked_edges(record, subtract); });
    Reach reach;
    each_member([&](TrackedBase& record) {
        // A fault of the edges keeps everything.
        if (subtract.fault || count_of(record) > 0) reach.to(&record);
    });
    reach.follow();

    // The links come back before anything is freed.
    TrackedBase* previous = &before;
    for (TrackedBase* node = before.m_next;; node = node->m_next) {
        node->m_prev = previous;
        if (node == after) break;
        previous = node;
    }
    // What was not reached leaves the chain for a ring of its own.
    Ring garbage;
    Outcome outcome;
    each_member([&](TrackedBase& record) {
        if (record.m_mark == kInRun) {
            garbage.take(record);
            ++outcome.freed;
        }
        record.m_mark = kOutside;
    });
    outcome.survivors = members - outcome.freed;

    if (outcome.freed > 0) {
        generations.counts.freed += outcome.freed;
        // Every record of the garbage is held until all are emptied. What
        // the release lets go of may end a frame (a suspended body dropped):
        // its run finds `busy` and leaves its records for later.
        garbage.each([](TrackedBase& record) { record.rc_increment(); });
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
    const Outcome outcome = collect(start, UINT32_MAX, nullptr);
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

void Collector::collect_frame(Environment& scope) noexcept {
    detail::TrackedChain& chain = detail::t_chain;
    Generations& generations = t_generations;
    if (!scope.tracked()) return;
    if (generations.busy) {
        detail::ask_for_collection();
        return;
    }
    // The run begins with the records linked between the scope's making
    // and its own linking, then the scope and all linked since.
    uint32_t back = std::min(scope.linked_before_capture(), kFrameRecords / 2);
    TrackedBase* before = scope.m_prev;
    while (back > 0 && before != &chain.root) {
        if (!is_mark(*before)) --back;
        before = before->m_prev;
    }
    ++generations.counts.frame_runs;
    collect(*before, kFrameRecords, &scope);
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
    Collector::collect_frame(*scope);
}

void detach_tracked_records() noexcept {
    Collector::detach();
}

void attend(Interpreter& interp) {
    if (detail::g_attention.half.collect) collect_due();
    stop_if_signalled(interp);
}

}  // namespace sirav
