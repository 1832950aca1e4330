// The per-type name rows and the numbering of method names. The rows are
// constant; the interned names that carry their numbers are made once per
// thread, the first time a name is looked up.
#include <array>
#include <vector>

#include "icra/metodlar/metodlar.h"
#include "ortaq/interner.h"

namespace sirav {

namespace {

constexpr size_t kTagCount = static_cast<size_t>(Value::NativeObject) + 1;

// The row of each tag; tags without methods have an empty one.
constexpr std::span<const MethodName> row_of(size_t tag) {
    switch (tag) {
        case Value::Bool:
            return method_rows::kBool;
        case Value::Int:
        case Value::BigInt:
            return method_rows::kInteger;
        case Value::Float:
            return method_rows::kFloat;
        case Value::Text:
            return method_rows::kText;
        case Value::Bytes:
            return method_rows::kBytes;
        case Value::List:
            return method_rows::kList;
        case Value::Dict:
            return method_rows::kDict;
        case Value::Set:
            return method_rows::kSet;
        case Value::Tuple:
            return method_rows::kTuple;
        case Value::Range:
            return method_rows::kRange;
        case Value::Generator:
            return method_rows::kGenerator;
        case Value::Task:
            return method_rows::kTask;
        case Value::HtmlNode:
            return method_rows::kHtmlNode;
        case Value::CancelToken:
            return method_rows::kCancelToken;
        default:
            return {};
    }
}

// Membership of each row as a bit set over the name numbers.
constexpr size_t kWords = (kMethodNameCount + 63) / 64;
using RowBits = std::array<uint64_t, kWords>;
constexpr std::array<RowBits, kTagCount> make_row_bits() {
    std::array<RowBits, kTagCount> bits{};
    for (size_t tag = 0; tag < kTagCount; ++tag)
        for (MethodName m : row_of(tag)) {
            size_t i = static_cast<size_t>(m);
            bits[tag][i / 64] |= uint64_t(1) << (i % 64);
        }
    return bits;
}
constexpr auto kRowBits = make_row_bits();

// Every row lists each of its names once: a repeated name would be a slip
// in metod_adlari.h.
constexpr bool rows_have_no_repeats() {
    for (size_t tag = 0; tag < kTagCount; ++tag) {
        std::span<const MethodName> row = row_of(tag);
        for (size_t i = 0; i < row.size(); ++i)
            for (size_t j = i + 1; j < row.size(); ++j)
                if (row[i] == row[j]) return false;
    }
    return true;
}
static_assert(rows_have_no_repeats());
static_assert(kMethodNameCount < 65536);

// This thread's interned names: one per number, and the rows in that form.
struct InternedMethodNames {
    std::array<TextRef, kMethodNameCount> names;
    std::array<std::vector<TextRef>, kTagCount> rows;

    InternedMethodNames() {
        for (size_t i = 1; i < kMethodNameCount; ++i) {
            names[i] = intern_text(kMethodNameTexts[i]);
            names[i]->set_symbol(static_cast<uint16_t>(i));
        }
        for (size_t tag = 0; tag < kTagCount; ++tag)
            for (MethodName m : row_of(tag))
                rows[tag].push_back(names[static_cast<size_t>(m)]);
        detail::t_method_names_stamped = true;
    }
};

const InternedMethodNames& interned_method_names() {
    thread_local InternedMethodNames table;
    return table;
}

}  // namespace

MethodName detail::builtin_method_id_slow(std::string_view name) {
    interned_method_names();
    return static_cast<MethodName>(intern_text(name)->symbol());
}

std::span<const MethodName> type_method_row(Value::Tag tag) noexcept {
    return row_of(tag);
}

bool type_has_method(Value::Tag tag, MethodName method) noexcept {
    size_t i = static_cast<size_t>(method);
    return tag < kTagCount && (kRowBits[tag][i / 64] >> (i % 64) & 1);
}

std::span<const TextRef> builtin_method_names(const Value& value) {
    if (value.tag() >= kTagCount) return {};
    return interned_method_names().rows[value.tag()];
}

bool builtin_method_exists(const Value& value, const Text& name) {
    return type_has_method(value.tag(), builtin_method_id(name));
}

}  // namespace sirav
