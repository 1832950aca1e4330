#include "muhit/yigici.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "muhit/izleme_kenarlari.h"

namespace sirav {

// The collector's hands on the chain's links and the records' marks.
//
// A run tries a stretch of the chain: a generation with every younger one,
// or what was linked since an ending frame began (less the stretch an
// inner frame's end already tried, which it steps over). It costs three
// walks of the stretch, as CPython's collector does: one takes each
// member's count into its `m_prev`; one subtracts the references from
// members; one scans the stretch in order, puts each record's links back,
// follows the edges of what is held from outside, and moves what looks
// unheld so far into a ring of its own, from which a later edge takes it
// back. What is left in the ring only holds itself: it is emptied. Nothing
// allocates, and nothing runs script code until the stretch is whole again.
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

private:
    // A record's state in a run, in its mark. Marks and records outside the
    // run are `kOutside`; so is a member once it is scanned and held.
    enum : uint8_t { kOutside = 0, kUnscanned = 1, kReached = 2, kUnheld = 3 };

    template <typename Self>
    struct EachTarget;
    struct Subtract;
    struct Scan;
    struct Release;
    struct Ring;

    // The stretch after `before` to the chain's end, whose members are
    // marked and counted; `skip_tried`: the tried stretch inside it is
    // stepped over.
    struct Stretch {
        TrackedBase* before;
        bool skip_tried;
        size_t members;
    };
    // Calls `f` on each member of the stretch, in order.
    template <typename F>
    static void each_member(const Stretch& stretch, F&& f) noexcept;
    // The try, from the subtraction on. What nothing outside reaches ends
    // in `garbage`; the stretch is whole again, the rest in it.
    static Outcome try_stretch(const Stretch& stretch, Ring& garbage) noexcept;
    // Lets go of what the garbage refers to, then frees it. `owned`: a
    // record whose caller's reference was counted as the run's own, and
    // holds it through the emptying.
    static void empty(Ring& garbage, TrackedBase* owned) noexcept;

    static void enter(TrackedBase& record, uintptr_t count) noexcept {
        record.m_mark = kUnscanned;
        set_count(record, count);
    }
    [[noreturn, gnu::cold]] static void check_failed(const char* what,
                                                     const TrackedBase& record) noexcept;
    static void check_unmarked(const Stretch& stretch) noexcept;

    static bool is_mark(const TrackedBase& node) noexcept {
        return node.m_kind == detail::ChainMark::kKind;
    }
    // While a run looks at a member, its `m_prev` holds its count.
    static uintptr_t count_of(const TrackedBase& record) noexcept {
        uintptr_t count;
        std::memcpy(&count, &record.m_prev, sizeof count);
        return count;
    }
    static void set_count(TrackedBase& record, uintptr_t count) noexcept {
        std::memcpy(&record.m_prev, &count, sizeof count);
    }
    template <typename T>
    static TrackedBase* tracked_of(T* record) noexcept {
        if constexpr (std::is_base_of_v<TrackedBase, T>)
            return record;
        else
            return nullptr;
    }
    // Moves `mark` to stand right after `node`.
    static void place_after(TrackedBase& mark, TrackedBase& node) noexcept {
        mark.m_prev->m_next = mark.m_next;
        mark.m_next->m_prev = mark.m_prev;
        mark.m_prev = &node;
        mark.m_next = node.m_next;
        node.m_next->m_prev = &mark;
        node.m_next = &mark;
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

// The records a scan finds unheld so far, out of the chain, in a ring of
// their own: what is left there when the scan ends is garbage, and a
// record freed leaves the ring as it would leave the chain.
struct Collector::Ring {
    detail::ChainMark mark;

    Ring() noexcept { mark.m_prev = mark.m_next = &mark; }
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    bool empty() const noexcept { return mark.m_next == &mark; }
    // `record`, out of the chain's order, goes to the ring's end.
    void add(TrackedBase& record) noexcept {
        record.m_prev = mark.m_prev;
        record.m_next = &mark;
        mark.m_prev->m_next = &record;
        mark.m_prev = &record;
    }
    static void remove(TrackedBase& record) noexcept {
        record.m_prev->m_next = record.m_next;
        record.m_next->m_prev = record.m_prev;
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
// where the edge leads to no tracked record): the walk that subtracts the
// references inside a run and the scan share it.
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

// Each reference from a member to a member. More references from inside
// than a record counts are a fault of the edges: a check build stops
// there, and a release build keeps everything the run looked at.
struct Collector::Subtract : EachTarget<Subtract> {
    bool fault = false;

    void to(TrackedBase* target) noexcept {
        if (!target || target->m_mark != kUnscanned) return;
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

// The scan's step over the edges of a record it found held: a member not
// scanned yet is held too, which the scan learns when it comes to it; one
// already found unheld is taken back from the ring and its own edges are
// followed at once. `pending` chains those through their `m_prev`, so the
// scan allocates nothing.
struct Collector::Scan : EachTarget<Scan> {
    TrackedBase* kept;  // the last record put back in the chain
    TrackedBase* pending = nullptr;

    explicit Scan(TrackedBase& before) noexcept : kept(&before) {}

    void to(TrackedBase* target) noexcept {
        if (!target) return;
        if (target->m_mark == kUnscanned) {
            target->m_mark = kReached;
        } else if (target->m_mark == kUnheld) {
            Ring::remove(*target);
            target->m_mark = kReached;
            target->m_prev = pending;
            pending = target;
        }
    }
    // Puts `record` back after the last record kept.
    void keep(TrackedBase& record) noexcept {
        record.m_prev = kept;
        kept->m_next = &record;
        kept = &record;
    }
    // `record` is held: back in the chain, its edges followed, and those
    // of every record they take back from the ring.
    void hold(TrackedBase& record) noexcept {
        record.m_mark = kOutside;
        keep(record);
        visit_tracked_edges(record, *this);
        while (TrackedBase* taken = pending) {
            pending = taken->m_prev;
            taken->m_mark = kOutside;
            keep(*taken);
            visit_tracked_edges(*taken, *this);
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

void Collector::check_failed(const char* what, const TrackedBase& record) noexcept {
    std::fprintf(stderr, "yığıcı: %s (növ %u, say %u)\n", what,
                 static_cast<unsigned>(record.tracked_kind()), record.rc_count());
    std::abort();
}

template <typename F>
void Collector::each_member(const Stretch& stretch, F&& f) noexcept {
    detail::TrackedChain& chain = detail::t_chain;
    for (TrackedBase* node = stretch.before->m_next; node != &chain.root;) {
        if (node == &chain.tried_begin && stretch.skip_tried) {
            node = chain.tried_end.m_next;
            continue;
        }
        TrackedBase* next = node->m_next;
        if (node->m_mark != kOutside) f(*node);
        node = next;
    }
}

Collector::Outcome Collector::try_stretch(const Stretch& stretch, Ring& garbage) noexcept {
    Subtract subtract;
    each_member(stretch, [&](TrackedBase& record) { visit_tracked_edges(record, subtract); });

    // The scan, in the chain's order: a member with references from outside
    // (or reached from one) is held and put back; one without goes to the
    // ring until an edge takes it back. A fault of the edges holds all.
    detail::TrackedChain& chain = detail::t_chain;
    Scan scan(*stretch.before);
    for (TrackedBase* node = stretch.before->m_next; node != &chain.root;) {
        if (node == &chain.tried_begin && stretch.skip_tried) {
            scan.keep(*node);
            scan.kept = &chain.tried_end;
            node = chain.tried_end.m_next;
            continue;
        }
        TrackedBase* next = node->m_next;
        switch (node->m_mark) {
            case kOutside:
                scan.keep(*node);
                break;
            case kUnscanned:
                if (count_of(*node) == 0 && !subtract.fault) {
                    node->m_mark = kUnheld;
                    garbage.add(*node);
                    break;
                }
                [[fallthrough]];
            default:  // reached
                scan.hold(*node);
                break;
        }
        node = next;
    }
    scan.kept->m_next = &chain.root;
    chain.root.m_prev = scan.kept;

    Outcome outcome;
    garbage.each([&](TrackedBase&) { ++outcome.freed; });
    outcome.survivors = stretch.members - outcome.freed;
    t_generations.counts.freed += outcome.freed;
    return outcome;
}

void Collector::empty(Ring& garbage, TrackedBase* owned) noexcept {
    // Every record of the garbage is held by the run until all are
    // emptied (the owned one by its caller's reference). What the release
    // lets go of may end a frame (a suspended body dropped): its run finds
    // `busy` and leaves its records for later.
    garbage.each([&](TrackedBase& record) {
        record.m_mark = kOutside;
        if (&record != owned) record.rc_increment();
    });
    Release release;
    garbage.each([&](TrackedBase& record) { visit_tracked_edges(record, release); });
    garbage.each([&](TrackedBase& record) {
        if (&record == owned) {
            // Its caller lets it go last; held by more (by what the edges
            // do not show), it goes back to the chain, as young.
            record.unlink();
            if (record.rc_count() > 1) record.track();
            return;
        }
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

void Collector::check_unmarked(const Stretch& stretch) noexcept {
    detail::TrackedChain& chain = detail::t_chain;
    for (TrackedBase* node = stretch.before->m_next; node != &chain.root; node = node->m_next)
        if (node->m_mark != kOutside) check_failed("a record keeps its mark after a run", *node);
}

void Collector::collect_generation(Generation generation) noexcept {
    detail::TrackedChain& chain = detail::t_chain;
    Generations& generations = t_generations;
    if (generations.busy) return;
    if (!chain.closed) chain.close_ring();
    generations.busy = true;
    TrackedBase& start = generation == Generation::Young ? static_cast<TrackedBase&>(chain.young)
                         : generation == Generation::Middle
                             ? static_cast<TrackedBase&>(chain.middle)
                             : chain.root;

    // The members: the records from `start` to the chain's end. A record
    // whose count is gone is being destroyed, and what it holds may be half
    // gone: it stays out, and its references count as held from outside.
    Stretch stretch{&start, false, 0};
    for (TrackedBase* node = start.m_next; node != &chain.root; node = node->m_next) {
        if (is_mark(*node) || node->rc_count() == 0) continue;
        enter(*node, node->rc_count());
        ++stretch.members;
    }
    generations.counts.looked_at += stretch.members;
    Ring garbage;
    const Outcome outcome = try_stretch(stretch, garbage);
    if constexpr (kCollectorChecks) check_unmarked(stretch);
    if (!garbage.empty()) empty(garbage, nullptr);
    generations.busy = false;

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

void Collector::collect_frame(EnvRef held) noexcept {
    detail::TrackedChain& chain = detail::t_chain;
    Generations& generations = t_generations;
    if (!held->tracked()) return;
    if (generations.busy) {
        detail::ask_for_collection();
        return;
    }
    // What was linked since the scope was made is the chain's end, and how
    // much at most is known without walking: the count of links since, less
    // the records of the tried stretch when an inner frame's end made it.
    Environment& scope = *held;
    const uint32_t since = chain.linked - scope.made_at();
    const bool tried_inside = chain.tried_since - scope.made_at() < since;
    const uint32_t untried = tried_inside ? since - std::min(since, chain.tried_records) : since;
    if (untried > kFrameRecords) {
        ++generations.counts.frames_left;
        return;
    }
    generations.busy = true;
    ++generations.counts.frame_runs;

    // The members, walking back from the chain's end over what was linked
    // since, the tried stretch stepped over at once: at most `untried`
    // records, and none linked before. The owner's reference to the scope
    // (held by `held`) is the run's own.
    Stretch stretch{nullptr, true, 0};
    bool stepped_over = false;
    uint32_t left = untried;
    TrackedBase* node = chain.root.m_prev;
    while (node != &chain.root) {
        if (node == &chain.tried_end) {
            node = chain.tried_begin.m_prev;
            stepped_over = true;
            continue;
        }
        if (is_mark(*node)) {
            node = node->m_prev;
            continue;
        }
        if (left == 0 || !node->linked_since(scope.made_at(), since)) break;
        --left;
        TrackedBase* previous = node->m_prev;
        if (const uint32_t count = node->rc_count(); count > 0) {
            enter(*node, count - (node == &scope));
            ++stretch.members;
        }
        node = previous;
    }
    stretch.before = node;
    generations.counts.looked_at += stretch.members;
    const bool owned = scope.m_mark != kOutside;

    Ring garbage;
    const Outcome outcome = try_stretch(stretch, garbage);
    // What is left of the stretch is what this frame's end tried: an
    // enclosing frame's end steps over it.
    const uint32_t enclosed = stepped_over ? chain.tried_records : 0;
    place_after(chain.tried_begin, *stretch.before);
    chain.move_to_end(chain.tried_end);
    chain.tried_since = scope.made_at();
    chain.tried_records = static_cast<uint32_t>(outcome.survivors) + enclosed;
    if constexpr (kCollectorChecks) check_unmarked(stretch);
    if (!garbage.empty()) empty(garbage, owned ? &scope : nullptr);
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
