// `Value`: the one type in which every script value travels.
//
// A value is a tag byte and an 8-byte payload, 16 bytes in all. Booleans,
// 64-bit integers and floats sit inline; every other payload is a record
// deriving from `RcBase`, shared through its intrusive non-atomic count.
// Copying is a tag copy plus at most one increment, moving is free, and the
// last release destroys the record by a switch on the tag (no virtual call).
//
// This header is the only place that knows the bit layout. The records
// themselves live in `qeydler.h`, `sinif_qeydleri.h`, `gorev_qeydleri.h`,
// `lugat.h` and `yerli.h`; `deyerler.h` includes them all. Record accessors
// are templates, so this header needs only their forward declarations.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ortaq/boyuk_eded.h"
#include "ortaq/metn.h"
#include "ortaq/rc.h"

namespace sirav {

class Interpreter;
class Flow;
template <typename T>
class Result;

struct BigIntRecord;
struct BytesRecord;
struct ListRecord;
class DictRecord;
class SetRecord;
struct TupleRecord;
struct RangeRecord;
struct UserFunction;
struct NativeFunction;
struct BoundMethodRecord;
struct ClassDef;
struct Instance;
struct EnumDef;
struct EnumMember;
struct VariantCtor;
struct ModuleRecord;
struct Generator;
struct Task;
struct HtmlNodeRecord;
struct SuperRecord;
struct ConstructorRefRecord;
struct TypeValueRecord;
struct RegexPatternRecord;
struct CancelToken;
struct NativeObject;

// Nesting deeper than this is cut short by the recursive walks over values
// (display, hashing, structural equality), so no script can exhaust the
// stack through them.
inline constexpr int kValueDepthLimit = 10000;

// The most elements a collection built in one step may hold (a materialised
// range and the like); beyond it the builder fails with `DaşmaXətası`.
inline constexpr int64_t kMaxCollectionLength = int64_t(1) << 31;

template <typename T>
struct RecordTag;

class Value {
public:
    // The tag numbers are fixed: scripts never see them, but the method
    // tables, the virtual machine and the tests rely on them.
    enum Tag : uint8_t {
        Null = 0,
        Bool = 1,
        Int = 2,
        BigInt = 3,
        Float = 4,
        Text = 5,
        Bytes = 6,
        List = 7,
        Dict = 8,
        Set = 9,
        Tuple = 10,
        Range = 11,
        Function = 12,
        NativeFunction = 13,
        BoundMethod = 14,
        Class = 15,
        Instance = 16,
        Enum = 17,
        EnumValue = 18,
        VariantConstructor = 19,
        Module = 20,
        Generator = 21,
        Task = 22,
        HtmlNode = 23,
        ErrorKind = 24,
        Super = 25,
        ConstructorRef = 26,
        TypeValue = 27,
        RegexPattern = 28,
        CancelToken = 29,
        NativeObject = 30,
        // No value: an absent optional, an empty machine slot.
        Empty = 255,
    };

    Value() noexcept : m_tag(Null) { m_u.i = 0; }
    Value(const Value& other) noexcept : m_tag(other.m_tag), m_u(other.m_u) {
        if (is_heap()) m_u.p->rc_increment();
    }
    Value(Value&& other) noexcept : m_tag(other.m_tag), m_u(other.m_u) { other.m_tag = Null; }
    ~Value() {
        if (is_heap()) release();
    }
    Value& operator=(const Value& other) noexcept {
        // Read `other` first: it may be `*this`.
        Tag tag = other.m_tag;
        Payload u = other.m_u;
        if (other.is_heap()) u.p->rc_increment();
        Value old(std::move(*this));
        m_tag = tag;
        m_u = u;
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            Value old(std::move(*this));
            m_tag = other.m_tag;
            m_u = other.m_u;
            other.m_tag = Null;
        }
        return *this;
    }
    void swap(Value& other) noexcept {
        std::swap(m_tag, other.m_tag);
        std::swap(m_u, other.m_u);
    }

    // --- Constructors -------------------------------------------------------
    static Value null() noexcept { return Value(); }
    static Value empty() noexcept { return Value(Empty, 0); }
    static Value from_bool(bool b) noexcept { return Value(Bool, b ? 1 : 0); }
    static Value from_int(int64_t i) noexcept { return Value(Int, i); }
    static Value from_float(double d) noexcept {
        Value v;
        v.m_tag = Float;
        v.m_u.f = d;
        return v;
    }
    // A shared text: `Value::Text`.
    static Value from_text(sirav::TextRef text) noexcept {
        assert(text);
        return adopt(Text, text.release());
    }
    // An error kind: always the interned kind name.
    static Value from_error_kind(sirav::TextRef name) noexcept {
        assert(name);
        return adopt(ErrorKind, name.release());
    }
    // Any record: the tag follows from the record type (`RecordTag`).
    template <typename T>
    static Value from(sirav::Rc<T> record) noexcept {
        assert(record);
        return adopt(RecordTag<T>::tag, record.release());
    }

    // --- Inspection ---------------------------------------------------------
    Tag tag() const noexcept { return m_tag; }
    bool is(Tag t) const noexcept { return m_tag == t; }
    bool is_null() const noexcept { return m_tag == Null; }
    bool is_empty() const noexcept { return m_tag == Empty; }
    bool is_bool() const noexcept { return m_tag == Bool; }
    bool is_int() const noexcept { return m_tag == Int; }
    bool is_float() const noexcept { return m_tag == Float; }
    bool is_text() const noexcept { return m_tag == Text; }
    // Int, BigInt or Float (a boolean is not a number here).
    bool is_number() const noexcept { return m_tag == Int || m_tag == Float || m_tag == BigInt; }
    // Whether the payload is a shared record: tags 3 and 5..30.
    bool is_heap() const noexcept { return is_heap_tag(m_tag); }
    static constexpr bool is_heap_tag(Tag tag) noexcept {
        return static_cast<uint8_t>(tag - BigInt) <= NativeObject - BigInt && tag != Float;
    }

    // --- Inline payloads (the tag must match) -------------------------------
    bool as_bool() const noexcept {
        assert(m_tag == Bool);
        return m_u.i != 0;
    }
    int64_t as_int() const noexcept {
        assert(m_tag == Int);
        return m_u.i;
    }
    double as_float() const noexcept {
        assert(m_tag == Float);
        return m_u.f;
    }
    // The raw 64 payload bits of an inline value (identity keys, hashing).
    uint64_t raw_bits() const noexcept { return m_u.bits; }

    // --- Shared payloads (the tag must match) -------------------------------
    // The record behind the value. The record is shared: changes through the
    // returned reference are seen by every holder, even of a `const Value`.
    template <typename T>
    T& as() const noexcept {
        assert(is_heap() && tag_matches<T>());
        return *static_cast<T*>(m_u.p);
    }
    // One more owning reference to the record.
    template <typename T>
    sirav::Rc<T> share() const noexcept {
        return sirav::Rc<T>(&as<T>());
    }
    // The record's address, the identity of a shared payload.
    const void* payload_address() const noexcept { return is_heap() ? m_u.p : nullptr; }
    // The shared record itself, for the collector, which reads its count
    // and its kind (deyer/izlenen_novler.h); null for an inline payload.
    sirav::RcBase* payload_record() const noexcept { return is_heap() ? m_u.p : nullptr; }

    // Text and ErrorKind.
    const sirav::Text& as_text() const noexcept {
        assert(m_tag == Text || m_tag == ErrorKind);
        return *static_cast<const sirav::Text*>(m_u.p);
    }
    sirav::TextRef text_ref() const noexcept {
        return sirav::TextRef(const_cast<sirav::Text*>(&as_text()));
    }
    std::string_view text_view() const noexcept { return as_text().view(); }

    // Named accessors for the common records. They are templates only so
    // that the record need not be complete where this header is read.
    template <typename R = BigIntRecord>
    const sirav::BigInt& as_bigint() const noexcept {
        return as<R>().value;
    }
    template <typename R = BytesRecord>
    R& as_bytes() const noexcept {
        return as<R>();
    }
    template <typename R = ListRecord>
    R& as_list() const noexcept {
        return as<R>();
    }
    template <typename R = DictRecord>
    R& as_dict() const noexcept {
        return as<R>();
    }
    template <typename R = SetRecord>
    R& as_set() const noexcept {
        return as<R>();
    }
    template <typename R = TupleRecord>
    R& as_tuple() const noexcept {
        return as<R>();
    }
    template <typename R = RangeRecord>
    R& as_range() const noexcept {
        return as<R>();
    }

    // The reference count of a shared payload (tests and diagnostics).
    uint32_t payload_refcount() const noexcept { return is_heap() ? m_u.p->rc_count() : 0; }

private:
    Value(Tag tag, int64_t i) noexcept : m_tag(tag) { m_u.i = i; }
    // Takes over a reference that the caller released.
    static Value adopt(Tag tag, RcBase* p) noexcept {
        Value v;
        v.m_tag = tag;
        v.m_u.p = p;
        return v;
    }

    template <typename T>
    bool tag_matches() const noexcept {
        if constexpr (std::is_same_v<T, sirav::Text>)
            return m_tag == Text || m_tag == ErrorKind;
        else
            return m_tag == RecordTag<T>::tag;
    }

    void release() noexcept {
        RcBase* p = m_u.p;
        // An empty asm hides where the pointer came from: GCC otherwise
        // follows a moved-from integer value into this branch (which its tag
        // rules out) and warns about a pointer made from that integer.
        asm("" : "+r"(p));
        if (p->rc_decrement()) destroy_payload(m_tag, p);
    }
    static void destroy_payload(Tag tag, RcBase* p) noexcept;

    Tag m_tag;
    union Payload {
        int64_t i;
        double f;
        uint64_t bits;
        RcBase* p;
    } m_u;
};
static_assert(sizeof(Value) == 16);

// Which tag each record type carries.
#define SIRAV_RECORD_TAG(T, TAG)                      \
    template <>                                       \
    struct RecordTag<T> {                             \
        static constexpr Value::Tag tag = Value::TAG; \
    }
SIRAV_RECORD_TAG(Text, Text);
SIRAV_RECORD_TAG(BigIntRecord, BigInt);
SIRAV_RECORD_TAG(BytesRecord, Bytes);
SIRAV_RECORD_TAG(ListRecord, List);
SIRAV_RECORD_TAG(DictRecord, Dict);
SIRAV_RECORD_TAG(SetRecord, Set);
SIRAV_RECORD_TAG(TupleRecord, Tuple);
SIRAV_RECORD_TAG(RangeRecord, Range);
SIRAV_RECORD_TAG(UserFunction, Function);
SIRAV_RECORD_TAG(NativeFunction, NativeFunction);
SIRAV_RECORD_TAG(BoundMethodRecord, BoundMethod);
SIRAV_RECORD_TAG(ClassDef, Class);
SIRAV_RECORD_TAG(Instance, Instance);
SIRAV_RECORD_TAG(EnumDef, Enum);
SIRAV_RECORD_TAG(EnumMember, EnumValue);
SIRAV_RECORD_TAG(VariantCtor, VariantConstructor);
SIRAV_RECORD_TAG(ModuleRecord, Module);
SIRAV_RECORD_TAG(Generator, Generator);
SIRAV_RECORD_TAG(Task, Task);
SIRAV_RECORD_TAG(HtmlNodeRecord, HtmlNode);
SIRAV_RECORD_TAG(SuperRecord, Super);
SIRAV_RECORD_TAG(ConstructorRefRecord, ConstructorRef);
SIRAV_RECORD_TAG(TypeValueRecord, TypeValue);
SIRAV_RECORD_TAG(RegexPatternRecord, RegexPattern);
SIRAV_RECORD_TAG(CancelToken, CancelToken);
SIRAV_RECORD_TAG(NativeObject, NativeObject);
#undef SIRAV_RECORD_TAG

inline Value value_clone(const Value& v) noexcept {
    return v;
}
std::vector<Value> values_vec_clone(const std::vector<Value>& values);

// --- Fresh values -------------------------------------------------------------
// A `Value::Text` over a fresh shared copy (not interned). The bytes must be
// well-formed UTF-8.
Value text_value_from_str(std::string_view text);
Value text_value_from_string(std::string text);
Value bytes_value_new(std::string bytes);
Value list_value_new(std::vector<Value> items = {});
Value tuple_value_new(std::vector<Value> items = {});
// `step` is never 0: the evaluator refuses a zero step first.
Value range_value_new(int64_t start, int64_t end, int64_t step, bool exclusive);
// One fresh `Value::Text` per text, in order.
std::vector<Value> collect_text_values(const std::vector<std::string>& texts);
std::vector<Value> collect_text_values(std::initializer_list<std::string_view> texts);

// --- Numbers --------------------------------------------------------------------
// `Value::Int` inside [-2^63, 2^63), otherwise `Value::BigInt`.
Value int_value_from_bigint(const sirav::BigInt& n);
Value int_value_from_bigint(sirav::BigInt&& n);
// The nearest float, ties to even; infinity with the sign beyond the range.
double bigint_to_float(const sirav::BigInt& n) noexcept;
// Bool, Int, BigInt and Float give a float; any other tag none.
std::optional<double> value_to_float(const Value& v);
// Bool, Int and BigInt give an integer; any other tag (floats too) none.
std::optional<sirav::BigInt> value_to_bigint(const Value& v);

// --- Truthiness and ranges ------------------------------------------------------
bool value_is_truthy(const Value& v) noexcept;
// Number of elements, computed in 128-bit arithmetic (never overflows).
int64_t range_length(const RangeRecord& r) noexcept;
// Whether the integer is one of the range's elements.
bool range_contains(const RangeRecord& r, int64_t x) noexcept;
// The elements as `Value::Int`; `DaşmaXətası` "diapazon çox böyükdür" when
// there are more than `kMaxCollectionLength` or memory runs out.
Result<std::vector<Value>> range_to_values(const RangeRecord& r);

// Same tag and same inline bits or the same shared record.
inline bool same_payload(const Value& a, const Value& b) noexcept {
    if (a.tag() != b.tag()) return false;
    if (a.is_heap()) return a.payload_address() == b.payload_address();
    return a.is_null() || a.is_empty() || a.raw_bits() == b.raw_bits();
}

}  // namespace sirav
