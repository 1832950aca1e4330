// The end of a scope's frame: what was declared in a call's frame or a
// block's scope goes with it when nothing outside still reaches it, whatever
// the shape of what holds it together.
//
// A function keeps the scope it was made in (its closure) and a class the
// scope of its declaration, while the scope keeps them in its slots: counting
// references alone never frees such a cycle, nor the longer ones through a
// wrapper a decorator made in its own frame, a local list, an object's field
// or a bound method. No collector runs. When the owner of a scope (a call's
// frame, a block, a loop's turn) lets it go and something else still holds
// it, the records the scope reaches are tried (trial deletion, bounded to
// what the ending scope reaches): each reference that comes from one of them
// is counted; a record held more often than that is held from outside, and
// so is everything it reaches; the rest only holds itself and is freed now,
// at the end of the frame, by emptying what it refers to.
//
// One order for both engines: the owner lets its reference go through
// `env_let_go`. A scope freed by that costs what it always did; one that
// nothing was made over costs one test more; only a scope that functions or
// classes were made over and that something else still holds is tried, and
// the owner's reference is handed on to the trial, which lets it go last.
//
// The references followed, each counted once on the record it names (the
// trial is sound only while every reference it counts is a counted one):
// - a scope: its slots' values and its parent;
// - a user function: its closure, its class, its bound receiver
//   (`bound_self`) and the callable it forwards to (`forward_to`);
// - a class: its base, its methods, constructors, getters, setters and
//   statics, and its declaration scope;
// - an object: its class, its fields and its cached lazy values
//   (`lazy_values`);
// - a bound method: its receiver and function; `üst`: its receiver and
//   class; a named constructor: its class;
// - lists, tuples, dictionaries (keys and values), sets, enums (members and
//   methods), enum members (fields, value, enum), variant constructors, HTML
//   nodes (attributes, children) and modules (members, callable).
// Everything else is opaque: a native function or object, a generator or a
// task with its stack, a memo table, an actor's mailbox. What an opaque
// record refers to looks held from outside, as does what the scope's
// ancestors or a scope without a parent (the globals) refer to: they are
// never tried, so a record they hold stays. Past a bound on the records
// and references looked at, the rest is left out the same way. Leaving a
// record out never frees too much; it only keeps more.
//
// Caches that know records by address (the machine's call and member sites)
// hold none: they name a function or class by its serial, so they never
// keep a scope alive and are never counted.
//
// A scope is marked when a function or class is made over it
// (`Environment::mark_captured`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "deyer/sinif_qeydleri.h"
#include "muhit/muhit.h"

namespace sirav {

// The records an ending scope reaches and who holds them.
class ScopeTrial {
public:
    // The kinds of record the trial follows.
    enum class Kind : uint8_t {
        Scope,
        Function,
        Class,
        Instance,
        BoundMethod,
        Super,
        ConstructorRef,
        List,
        Tuple,
        Dict,
        Set,
        Enum,
        EnumMember,
        Variant,
        HtmlNode,
        Module,
    };

    // Collects what `scope` reaches; the caller holds one reference to it
    // for the whole trial.
    explicit ScopeTrial(Environment& scope);
    ScopeTrial(const ScopeTrial&) = delete;
    ScopeTrial& operator=(const ScopeTrial&) = delete;

    // Whether nothing outside the records found holds the scope, directly
    // or through them.
    bool unheld();
    // Frees what nothing outside reaches: each such record, held until all
    // are emptied, lets go of what it refers to. Throws `bad_alloc` before
    // it changes anything when there is no room to hold them.
    void release();

private:
    static constexpr uint32_t kNoNode = UINT32_MAX;
    // Bounds on the records collected and the references read; a list,
    // tuple, dictionary or set of more than 256 elements is not looked
    // into either (a frame's own lists are short; a long one is data).
    static constexpr uint32_t kMaxNodes = 1024;
    static constexpr uint32_t kMaxReads = 8192;

    struct Node {
        const RcBase* record;
        Kind kind;
        bool live = false;
        uint32_t inner = 0;  // references from the records found
        uint32_t first_edge = 0;
        uint32_t end_edge = 0;
    };

    // Open addressing from a record's address to its node (or kNoNode for
    // a record never tried: the scope's ancestors).
    struct TableEntry {
        const RcBase* record = nullptr;
        uint32_t node = kNoNode;
    };

    // The node of a record, added when it is new and may be tried; kNoNode
    // for a record left out.
    uint32_t node_of(const RcBase* record, Kind kind);
    TableEntry* table_slot(const RcBase* record) noexcept;
    void insert(TableEntry entry);
    void grow_table();
    // Records the references `node` holds.
    void scan(uint32_t node);
    void reference(const Value& value);
    void reference(const RcBase* record, Kind kind);
    // Marks live every node held from outside and what it reaches.
    void mark();
    void empty_record(const Node& node) noexcept;

    // The records found, their references, the table and the walk's work
    // list: the thread keeps one between trials, so a trial allocates
    // nothing once they have room; a trial that starts while another runs
    // (from what a release lets go of) takes its own.
    struct Storage {
        std::vector<Node> nodes;
        std::vector<uint32_t> edges;
        std::vector<TableEntry> table;
        std::vector<uint32_t> used;  // the table's positions in use
        std::vector<uint32_t> reached;
        bool busy = false;
    };
    static Storage& take_storage(std::unique_ptr<Storage>& own);
    // Frees the storage for the next trial, however this one ends.
    struct Busy {
        Storage& storage;
        ~Busy() { storage.busy = false; }
    };

    std::unique_ptr<Storage> m_own;
    Storage& m_store;
    Busy m_busy{m_store};
    std::vector<Node>& m_nodes;
    std::vector<uint32_t>& m_edges;
    std::vector<TableEntry>& m_table;
    uint32_t m_reads = 0;
};

// The trial of a scope that functions or classes were made over, which its
// owner has let go while something else still holds it. Takes the owner's
// reference that `env_let_go` handed on, holds it for the whole trial (it is
// the one reference the trial counts as its own) and lets it go last.
[[gnu::noinline, gnu::cold]] void env_end_captured(EnvRef scope) noexcept;

// The owner of `scope` lets its one reference go, as one step with the trial
// that may follow. Where no trial is due (the last reference, or a scope
// nothing was made over) the reference goes now and costs what it always
// did, and the result is empty. Otherwise the reference is handed on: the
// owner lets go of whatever else it must (a block's locals in slots) while
// the result still holds the scope, then gives it to `env_end_captured`.
// Nothing between the two can free the scope. GCC does not pair the scope's
// own `operator delete` with the `new` that made it (as in `Rc::reset`).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
[[nodiscard, gnu::always_inline]] inline EnvRef env_let_go(Environment* scope) noexcept {
    if (!scope->captured() || scope->rc_count() == 1) [[likely]] {
        if (scope->rc_decrement()) delete scope;
        return {};
    }
    return EnvRef::adopt(scope);
}
#pragma GCC diagnostic pop

}  // namespace sirav
