// Records whose type belongs to a higher layer and that hold script values
// (`ValueHolder`): the state of a builtin or a native object (deyer/yerli.h),
// a function's memo table; a task's job shows its values the same way
// (deyer/gorev_qeydleri.h). The collector
// (muhit/yigici.h) knows them by one row of the table of tracked kinds
// (izlenen_novler.h) and asks each for what it holds through the virtual
// `held_values`.
//
// A holder shows each counted reference it holds, once: a value, or a
// typed reference to another tracked record (a state the holder shares, a
// scope). Showing a reference it does not count is unsound: the collector
// could free a group that something still reaches. Leaving one out only
// keeps more, since what is left out looks held from outside. A record the
// holder shares with others and that is no holder itself (a web route, a
// session) is shown only while the holder is its one owner. The collector
// may take what the holder shows and let it go (when the holder is part of
// a group nothing reaches): a holder must stay sound to destroy with those
// fields emptied. A reference the holder cannot give up alone (one that a
// waiting generator body's frames hold) is shown as kept: counted like the
// others, never taken; the holder goes as a whole instead, by its owner's
// reference, which the owner shows.
//
// `held_values` names fields and does nothing else: it allocates nothing,
// makes or frees no record, lets no reference go and runs no script code.
// The collector calls it in the middle of a run, while the counts of the
// records it looks at stand in for their links: a record made or freed
// there would find the chain broken, and script code could change the
// very graph being counted.
#pragma once

#include <type_traits>

#include "deyer/deyer.h"
#include "deyer/izlenen_novler.h"
#include "ortaq/rc.h"

namespace sirav {

// What the collector hands a holder to be shown what it holds.
struct HeldValueVisitor {
    virtual void operator()(Value& value) = 0;

    // A counted reference to a record the collector may track.
    template <typename T>
    void operator()(Rc<T>& reference) {
        static_assert(std::is_base_of_v<TrackedBase, T>, "only tracked records are shown");
        if (reference) record(*reference.get(), &reference, &let_go<T>);
    }

    // A counted reference the holder keeps until it goes as a whole (see
    // above): it counts as the holder's, and letting it go does nothing.
    void kept(const Value& value) {
        if (TrackedBase* target = tracked_record(value)) record(*target, nullptr, &keep);
    }
    template <typename T>
    void kept(const Rc<T>& reference) {
        static_assert(std::is_base_of_v<TrackedBase, T>, "only tracked records are shown");
        if (reference) record(*reference.get(), nullptr, &keep);
    }
    // The same for a reference noted earlier as the record it leads to.
    void kept(TrackedBase& target) { record(target, nullptr, &keep); }

protected:
    ~HeldValueVisitor() = default;
    // The reference in `field` to `target`; `drop(field)` lets it go.
    virtual void record(TrackedBase& target, void* field, void (*drop)(void*) noexcept) = 0;

private:
    template <typename T>
    static void let_go(void* field) noexcept {
        static_cast<Rc<T>*>(field)->reset();
    }
    static void keep(void*) noexcept {}
};

// The base of a record of a higher layer that holds script values.
struct ValueHolder : Tracked<TrackedKind::ValueHolder> {
    virtual ~ValueHolder() = default;

    // Hands the collector each counted reference the record holds (see
    // above); a record that holds none shows nothing.
    virtual void held_values(HeldValueVisitor& visit) { (void)visit; }
};

}  // namespace sirav
