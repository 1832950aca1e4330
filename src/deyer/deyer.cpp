/*
 * Ends, builds and converts script values. When a count reaches zero, destroy_payload deletes the
 * record by its tag, and a per-thread queue shared by nested calls keeps long chains from
 * deepening the stack. The builders wrap fresh records in a Value, and integers that fit 64 bits
 * come out inline rather than as big integers, a rule the truth test leans on. The range functions
 * rest on one 128-bit element count, which bounds both the membership test and the list of values.
 */
#include "deyer/deyer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "deyer/axin.h"
#include "deyer/gorev_qeydleri.h"
#include "deyer/lugat.h"
#include "deyer/qeydler.h"
#include "deyer/sinif_qeydleri.h"
#include "deyer/yerli.h"

namespace sirav {

namespace {

// The tag alone decides the type that is deleted, so it must be the one the record was made with:
// a wrong cast here is undefined behaviour. A new heap tag needs its own case, since the default
// branch would silently leak its record.
void delete_record(Value::Tag tag, RcBase* p) noexcept {
    switch (tag) {
        case Value::BigInt:
            delete static_cast<BigIntRecord*>(p);
            return;
        case Value::Text:
        // An error kind is a text record under another tag. It arrives here because the shortcut
        // in destroy_payload tests for the Text tag alone.
        case Value::ErrorKind:
            delete static_cast<Text*>(p);
            return;
        case Value::Bytes:
            delete static_cast<BytesRecord*>(p);
            return;
        case Value::List:
            delete static_cast<ListRecord*>(p);
            return;
        case Value::Dict:
            delete static_cast<DictRecord*>(p);
            return;
        case Value::Set:
            delete static_cast<SetRecord*>(p);
            return;
        case Value::Tuple:
            delete static_cast<TupleRecord*>(p);
            return;
        case Value::Range:
            delete static_cast<RangeRecord*>(p);
            return;
        case Value::Function:
            delete static_cast<UserFunction*>(p);
            return;
        case Value::NativeFunction:
            delete static_cast<NativeFunction*>(p);
            return;
        case Value::BoundMethod:
            delete static_cast<BoundMethodRecord*>(p);
            return;
        case Value::Class:
            delete static_cast<ClassDef*>(p);
            return;
        case Value::Instance:
            delete static_cast<Instance*>(p);
            return;
        case Value::Enum:
            delete static_cast<EnumDef*>(p);
            return;
        case Value::EnumValue:
            delete static_cast<EnumMember*>(p);
            return;
        case Value::VariantConstructor:
            delete static_cast<VariantCtor*>(p);
            return;
        case Value::Module:
            delete static_cast<ModuleRecord*>(p);
            return;
        case Value::Generator:
            delete static_cast<Generator*>(p);
            return;
        case Value::Task:
            delete static_cast<Task*>(p);
            return;
        case Value::HtmlNode:
            delete static_cast<HtmlNodeRecord*>(p);
            return;
        case Value::Super:
            delete static_cast<SuperRecord*>(p);
            return;
        case Value::ConstructorRef:
            delete static_cast<ConstructorRefRecord*>(p);
            return;
        case Value::TypeValue:
            delete static_cast<TypeValueRecord*>(p);
            return;
        case Value::RegexPattern:
            delete static_cast<RegexPatternRecord*>(p);
            return;
        case Value::CancelToken:
            delete static_cast<CancelToken*>(p);
            return;
        case Value::NativeObject:
            delete static_cast<NativeObject*>(p);
            return;
        default:
            return;  // inline tags own nothing
    }
}

// Destroying a record releases the values it holds, which may destroy
// further records: a long chain (a linked list of ten million objects) would
// recurse that deep. Past a small depth the records are queued instead and
// destroyed by the outermost call, one after another. The state is plain
// thread-local data (no destructor of its own to run at thread exit).
struct PendingDrop {
    // Kept beside the pointer because delete_record picks the type by it.
    Value::Tag tag;
    RcBase* record;
};
struct DropQueue {
    // Number of destroy_payload calls now nested on this thread; the drain loop holds it at 1 or
    // more.
    int depth;
    size_t size;
    size_t capacity;
    PendingDrop* items;
};
thread_local DropQueue t_drops = {0, 0, 0, nullptr};
constexpr int kDropDepth = 64;

bool defer_drop(Value::Tag tag, RcBase* p) noexcept {
    DropQueue& q = t_drops;
    if (q.size == q.capacity) {
        size_t cap = q.capacity ? q.capacity * 2 : 256;
        void* grown = std::realloc(q.items, cap * sizeof(PendingDrop));
        // A failed realloc leaves the old block and the records queued in it intact, so the caller
        // can go on recursing for this one record.
        if (!grown) return false;  // no memory to queue: destroy in place
        q.items = static_cast<PendingDrop*>(grown);
        q.capacity = cap;
    }
    q.items[q.size++] = PendingDrop{tag, p};
    return true;
}

}  // namespace

void Value::destroy_payload(Tag tag, RcBase* p) noexcept {
    // A text holds no values, so its end starts no chain: the commonest
    // record goes without the queue's bookkeeping.
    if (tag == Text) {
        // Qualified because inside Value the bare name Text is the tag.
        delete static_cast<sirav::Text*>(p);
        return;
    }
    DropQueue& q = t_drops;
    // A queued record stays whole until the drain loop takes it. If queueing fails, control falls
    // through and the record is destroyed at this greater depth.
    if (q.depth >= kDropDepth && defer_drop(tag, p)) return;
    ++q.depth;
    delete_record(tag, p);
    --q.depth;
    // Only the outermost call drains. In a chain of 200 records, each holding the next, the nested
    // calls destroy 64 and queue the 65th; each pop then destroys up to 64 more, so three pops
    // finish it.
    if (q.depth == 0 && q.size > 0) {
        // Holds the depth above zero while draining. Otherwise each record released inside the
        // loop would see itself as outermost, start a drain of its own and bring the recursion
        // back.
        ++q.depth;
        while (q.size > 0) {
            // Copied out and popped before the delete, which may queue further records and so
            // overwrite this slot or move the array.
            PendingDrop d = q.items[--q.size];
            delete_record(d.tag, d.record);
        }
        --q.depth;
        // Freed after each drain, since nothing would free it at thread exit. The null pointer and
        // zero capacity make the next realloc start a new block.
        std::free(q.items);
        q.items = nullptr;
        q.capacity = 0;
    }
}

// A shallow copy: the vector is new, but heap values in it share their records with the original.
std::vector<Value> values_vec_clone(const std::vector<Value>& values) {
    return values;
}

// --- Fresh values ----------------------------------------------------------------

Value text_value_from_str(std::string_view text) {
    return Value::from_text(Text::make(text));
}

Value text_value_from_string(std::string text) {
    return Value::from_text(Text::make(text));
}

Value bytes_value_new(std::string bytes) {
    return Value::from(make_rc<BytesRecord>(std::move(bytes)));
}

Value list_value_new(std::vector<Value> items) {
    return Value::from(make_rc<ListRecord>(std::move(items)));
}

Value tuple_value_new(std::vector<Value> items) {
    return Value::from(make_rc<TupleRecord>(std::move(items)));
}

Value range_value_new(int64_t start, int64_t end, int64_t step, bool exclusive) {
    return Value::from(make_rc<RangeRecord>(start, end, step, exclusive));
}

std::vector<Value> collect_text_values(const std::vector<std::string>& texts) {
    std::vector<Value> out;
    out.reserve(texts.size());
    for (const std::string& t : texts)
        out.push_back(text_value_from_str(t));
    return out;
}

std::vector<Value> collect_text_values(std::initializer_list<std::string_view> texts) {
    std::vector<Value> out;
    out.reserve(texts.size());
    for (std::string_view t : texts)
        out.push_back(text_value_from_str(t));
    return out;
}

// --- Numbers -------------------------------------------------------------------------

Value int_value_from_bigint(const BigInt& n) {
    // 2^63 - 1 becomes an Int and 2^63 a BigInt. Zero therefore never leaves here as a BigInt.
    if (bigint_fits_i64(n)) return Value::from_int(bigint_to_i64(n));
    return Value::from(make_rc<BigIntRecord>(n));
}

Value int_value_from_bigint(BigInt&& n) {
    if (bigint_fits_i64(n)) return Value::from_int(bigint_to_i64(n));
    return Value::from(make_rc<BigIntRecord>(std::move(n)));
}

double bigint_to_float(const BigInt& n) noexcept {
    const mpz_srcptr z = n.get_mpz_t();
    int sign = mpz_sgn(z);
    if (sign == 0) return 0.0;
    size_t bits = mpz_sizeinbase(z, 2);
    // Up to 53 significant bits the conversion is exact.
    if (bits <= 53) return mpz_get_d(z);
    // Such a number is at least 2^1025, beyond any finite double. Returning early also keeps the
    // exponent passed to ldexp small.
    if (bits > 1025) return sign < 0 ? -HUGE_VAL : HUGE_VAL;
    // Keep 54 bits (53 and the rounding bit); the bits below are sticky.
    size_t shift = bits - 54;
    mpz_t top;
    mpz_init(top);
    // Division truncates toward zero, so both signs drop the same magnitude bits and the sign can
    // be put back at the end.
    mpz_tdiv_q_2exp(top, z, shift);
    mpz_abs(top, top);
    uint64_t q = mpz_get_ui(top);
    mpz_clear(top);
    // The lowest set bit has the same position in z and -z, so the scan needs no absolute value.
    // It is below the shift exactly when a dropped bit was set.
    bool sticky = mpz_scan1(z, 0) < shift;
    uint64_t mantissa = q >> 1;
    // Rounds up above the half, or at the half when the mantissa is odd. 2^53 + 1 gives mantissa
    // 2^52 with the rounding bit set and stays even, so the result is 2^53; 2^53 + 3 gives 2^52 +
    // 1, which goes up, so the result is 2^53 + 4.
    if ((q & 1) && (sticky || (mantissa & 1))) ++mantissa;
    // ldexp is exact here and overflows to infinity past the float range.
    double d = std::ldexp(static_cast<double>(mantissa), static_cast<int>(shift + 1));
    return sign < 0 ? -d : d;
}

std::optional<double> value_to_float(const Value& v) {
    switch (v.tag()) {
        case Value::Bool:
            return v.as_bool() ? 1.0 : 0.0;
        case Value::Int:
            // Beyond 2^53 in magnitude this may round: 2^53 + 1 has no exact double.
            return static_cast<double>(v.as_int());
        case Value::BigInt:
            return bigint_to_float(v.as_bigint());
        case Value::Float:
            return v.as_float();
        default:
            return std::nullopt;
    }
}

std::optional<BigInt> value_to_bigint(const Value& v) {
    switch (v.tag()) {
        case Value::Bool:
            return BigInt(v.as_bool() ? 1 : 0);
        case Value::Int:
            return bigint_from_i64(v.as_int());
        case Value::BigInt:
            return v.as_bigint();
        default:
            return std::nullopt;
    }
}

// --- Truthiness and ranges ----------------------------------------------------------

bool value_is_truthy(const Value& v) noexcept {
    switch (v.tag()) {
        case Value::Null:
        case Value::Empty:
            return false;
        case Value::Bool:
            return v.as_bool();
        case Value::Int:
            return v.as_int() != 0;
        case Value::Float:
            // Both zeros are false, while NaN compares unequal to zero and is true.
            return v.as_float() != 0.0;
        case Value::Text:
            return !v.as_text().empty();
        case Value::Bytes:
            return v.as_bytes().size() != 0;
        case Value::List:
            return !v.as_list().items.empty();
        case Value::Dict:
            return !v.as_dict().empty();
        case Value::Set:
            return !v.as_set().empty();
        case Value::Tuple:
            return !v.as_tuple().items.empty();
        // Ranges land here too and are true even without elements, as are big integers and error
        // kinds.
        default:
            return true;
    }
}

namespace {

// The number of elements, exact: a range over the whole 64-bit line has
// 2^64 of them.
__int128 range_count(const RangeRecord& r) noexcept {
    using i128 = __int128;
    const i128 max = std::numeric_limits<int64_t>::max();
    const i128 min = std::numeric_limits<int64_t>::min();
    i128 start = r.start;
    i128 step = r.step;
    if (step > 0) {
        i128 end = r.exclusive ? i128(r.end) : std::min(i128(r.end) + 1, max);
        if (start >= end) return 0;
        // Rounds up, so a partial last step still counts its element. From 1 to 10 inclusive by 3,
        // end is 11 and (11 - 1 + 3 - 1) / 3 = 4: the values 1, 4, 7 and 10.
        return (end - start + step - 1) / step;
    }
    if (step < 0) {
        i128 end = r.exclusive ? i128(r.end) : std::max(i128(r.end) - 1, min);
        if (end >= start) return 0;
        // The mirror image for falling ranges. From 10 to 1 inclusive by -3, end is 0 and (10 - 0
        // - 1 + 3) / 3 = 4.
        return (start - end - 1 - step) / -step;
    }
    return 0;
}

}  // namespace

int64_t range_length(const RangeRecord& r) noexcept {
    // More than 2^63 - 1 values (a range over the whole 64-bit line) cannot
    // be counted in the result type; no such range is ever materialised.
    return static_cast<int64_t>(
        std::min(range_count(r), __int128(std::numeric_limits<int64_t>::max())));
}

bool range_contains(const RangeRecord& r, int64_t x) noexcept {
    if (r.step == 0) return false;
    // Two 64-bit integers can lie almost 2^64 apart, hence the wider type.
    __int128 distance = __int128(x) - r.start;
    __int128 k = distance / r.step;
    // Division truncates toward zero, so a value just before the start also gives k = 0;
    // multiplying back rejects it. With start 1 and step 3, x = 0 gives distance -1 and k = 0, but
    // 0 * 3 is not -1.
    if (k < 0 || k * r.step != distance) return false;
    return k < range_count(r);
}

Result<std::vector<Value>> range_to_values(const RangeRecord& r) {
    int64_t n = range_length(r);
    // A length capped by range_length is still far above this limit, so the cap cannot let an
    // oversized range through.
    if (n > kMaxCollectionLength)
        return runtime_error_from_str("DaşmaXətası", "diapazon çox böyükdür", "SRV-R002");
    std::vector<Value> out;
    try {
        out.reserve(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return runtime_error_from_str("DaşmaXətası", "diapazon çox böyükdür", "SRV-R002");
    }
    // start + i*step stays inside the range's bounds, so it cannot overflow.
    int64_t x = r.start;
    for (int64_t i = 0; i < n; ++i) {
        out.push_back(Value::from_int(x));
        // Skipped after the last element, where the sum could leave 64 bits: 0 to 2^63 - 1
        // exclusive by 2^62 holds 0 and 2^62, and one more step would be 2^63.
        if (i + 1 < n) x += r.step;
    }
    return out;
}

uint64_t RecordSerial::thread_range() noexcept {
    // 2^40 records a thread: more than a run can make.
    static std::atomic<uint64_t> threads{0};
    // The first caller gets 2^40, the next 2 * 2^40, so no range starts at 0. Relaxed order is
    // enough because only the uniqueness of the number matters.
    return (threads.fetch_add(1, std::memory_order_relaxed) + 1) << 40;
}

}  // namespace sirav
