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
#include "deyer/siyahi_yaddasi.h"
#include "deyer/tutacaq.h"
#include "ortaq/boyuk_eded.h"
#include "ortaq/metn.h"

namespace sirav {

// Always outside the signed 64-bit range (`int_value_from_bigint`), and
// never changed once made. Large limbs count toward the next collection
// while the record lives (ortaq/izlenen.h).
struct BigIntRecord : RcBase {
    explicit BigIntRecord(BigInt v) : value(std::move(v)) { note_payload_made(limb_bytes()); }
    BigIntRecord(const BigIntRecord&) = delete;
    BigIntRecord& operator=(const BigIntRecord&) = delete;
    ~BigIntRecord() { note_payload_gone(limb_bytes()); }
    BigInt value;

private:
    size_t limb_bytes() const noexcept {
        return static_cast<size_t>(value.get_mpz_t()->_mp_alloc) * sizeof(mp_limb_t);
    }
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

// Changed in place by whoever holds it; its items grow only through the
// store's own methods, which count a large block toward the next
// collection (deyer/siyahi_yaddasi.h).
struct ListRecord : Tracked<TrackedKind::List> {
    ListRecord() = default;
    explicit ListRecord(ItemStore v) noexcept : items(std::move(v)) {}
    ListRecord(const ListRecord& other) : Tracked(other), items(other.items) {}
    ListRecord& operator=(const ListRecord&) = delete;

    ItemStore items;
};

// Immutable once made; its items count as a list's do.
struct TupleRecord : Tracked<TrackedKind::Tuple> {
    TupleRecord() = default;
    explicit TupleRecord(ItemStore v) noexcept : items(std::move(v)) {}
    ItemStore items;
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
