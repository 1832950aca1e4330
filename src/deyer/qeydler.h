// The records behind the plain data values: big integers, bytes, lists,
// tuples, ranges, markup nodes, type values, compiled patterns and
// cancellation tokens. Dictionaries and sets are in `lugat.h`; the class
// system's records in `sinif_qeydleri.h`; generators and tasks in
// `gorev_qeydleri.h`; builtins, native objects and modules in `yerli.h`.
//
// Lists are changed in place by whoever holds them; nothing here keeps a
// reference or an index across a change, so a list mutated while it is
// being walked (by index) never dangles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "deyer/deyer.h"
#include "deyer/izlenen_novler.h"
#include "deyer/tutacaq.h"
#include "ortaq/boyuk_eded.h"
#include "ortaq/metn.h"

namespace sirav {

// Always outside the signed 64-bit range (`int_value_from_bigint`).
struct BigIntRecord : RcBase {
    explicit BigIntRecord(BigInt v) : value(std::move(v)) {}
    BigInt value;
};

// Immutable bytes. A large block counts toward the next collection while
// the record lives (ortaq/izlenen.h).
struct BytesRecord : RcBase {
    explicit BytesRecord(std::string b) : bytes(std::move(b)) {
        note_payload_made(bytes.capacity());
    }
    BytesRecord(const BytesRecord&) = delete;
    BytesRecord& operator=(const BytesRecord&) = delete;
    ~BytesRecord() { note_payload_gone(bytes.capacity()); }
    std::string bytes;

    size_t size() const noexcept { return bytes.size(); }
    uint8_t at(size_t i) const noexcept { return static_cast<uint8_t>(bytes[i]); }
    std::string_view view() const noexcept { return bytes; }
};

// Whoever may have grown `items` calls `note_storage`, so that a large
// storage counts toward the next collection (ortaq/izlenen.h); what is
// noted is what goes with the record, whatever changed the storage since.
struct ListRecord : Tracked<TrackedKind::List> {
    ListRecord() = default;
    explicit ListRecord(std::vector<Value> v) : items(std::move(v)) { note_storage(); }
    ListRecord(const ListRecord& other) : Tracked(other), items(other.items) { note_storage(); }
    ListRecord& operator=(const ListRecord&) = delete;
    ~ListRecord() { note_payload_gone(m_noted * sizeof(Value)); }

    // Inline: one compare while the storage is small and was never large.
    void note_storage() noexcept {
        const size_t capacity = items.capacity();
        if ((capacity >= kLargeItems || m_noted != 0) && capacity != m_noted) [[unlikely]]
            renote(capacity);
    }

    std::vector<Value> items;

private:
    static constexpr size_t kLargeItems = kLargePayloadBytes / sizeof(Value);
    [[gnu::noinline]] void renote(size_t capacity) noexcept {
        note_payload_gone(m_noted * sizeof(Value));
        m_noted = capacity >= kLargeItems ? capacity : 0;
        note_payload_made(m_noted * sizeof(Value));
    }
    size_t m_noted = 0;  // the capacity counted as a large payload, or 0
};

// Immutable once made.
struct TupleRecord : Tracked<TrackedKind::Tuple> {
    TupleRecord() = default;
    explicit TupleRecord(std::vector<Value> v) : items(std::move(v)) {}
    std::vector<Value> items;
};

struct RangeRecord : RcBase {
    RangeRecord(int64_t s, int64_t e, int64_t st, bool x)
        : start(s), end(e), step(st), exclusive(x) {}
    int64_t start;
    int64_t end;
    int64_t step;    // never 0
    bool exclusive;  // `..<`: the end is left out
};

struct HtmlNodeRecord : Tracked<TrackedKind::HtmlNode> {
    TextRef tag;       // interned element name; empty for a fragment
    Value attributes;  // a dictionary; anything else counts as none
    Value children;    // normally a list
};

// Made by type-alias statements.
struct TypeValueRecord : RcBase {
    TextRef name;   // interned
    ErasedRc type;  // the alias's `TypeAnnotation` (syntax tree)
};

// The compiled pattern of the regular-expression engine; the pattern module
// derives its own record from this one.
struct RegexPatternRecord : RcBase {
    virtual ~RegexPatternRecord() = default;
};

struct CancelToken : RcBase {
    bool cancelled = false;
};

}  // namespace sirav
