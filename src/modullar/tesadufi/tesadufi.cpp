// The random module `təsadüfi`: every builtin draws from the run's one
// generator (`run_random`), in the order that makes a seed reproduce the
// same results, and a builtin that refuses its arguments draws nothing.
// The generator is never held while script code runs: iterables are
// collected before the first draw.
#include "modullar/tesadufi/tesadufi.h"

#include <array>
#include <cmath>
#include <string>
#include <unordered_set>

#include "ortaq/elifba.h"

namespace sirav {

namespace {

constexpr uint64_t kMaxLetters = uint64_t{1} << 31;

// A count argument read leniently: an integer as it is, a boolean as 0 or
// 1, anything else 0.
int64_t lenient_count(const Value& value) {
    if (value.is_int()) return value.as_int();
    if (value.is_bool()) return value.as_bool() ? 1 : 0;
    return 0;
}

Result<BigInt> integer_bound(const Value& value) {
    Value integer = TRY(expect_integer_arg(value, "tam"));
    if (integer.is_int()) return bigint_from_i64(integer.as_int());
    return integer.as_bigint();
}

Flow empty_range() {
    return runtime_error_from_str("DəyərXətası", "boş diapazon", "SRV-R005");
}

Flow tesadufi_tam(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                  std::span<NamedArg>) {
    if (args[0].is_int() && args[1].is_int()) {
        int64_t low = args[0].as_int();
        __int128 width = static_cast<__int128>(args[1].as_int()) - low + 1;
        if (width <= 0) return empty_range();
        if (width <= static_cast<__int128>(UINT64_MAX)) {
            uint64_t r = mt_randbelow(run_random(interp), static_cast<uint64_t>(width));
            return Value::from_int(static_cast<int64_t>(static_cast<uint64_t>(low) + r));
        }
    }
    BigInt low = TRY(integer_bound(args[0]));
    BigInt high = TRY(integer_bound(args[1]));
    BigInt width = high - low + 1;
    if (width <= 0) return empty_range();
    BigInt r = mt_randbelow_bigint(run_random(interp), width);
    return int_value_from_bigint(low + r);
}

Flow tesadufi_onluq(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    double low = 0.0, high = 1.0;
    if (args.size() >= 1) low = TRY(expect_number_arg(args[0], "onluq"));
    if (args.size() == 2) high = TRY(expect_number_arg(args[1], "onluq"));
    return Value::from_float(mt_random(run_random(interp)) * (high - low) + low);
}

Flow tesadufi_mentiq(Interpreter& interp, const NativeFunction&, std::span<Value>,
                     std::span<NamedArg>) {
    return Value::from_bool(mt_random(run_random(interp)) < 0.5);
}

Flow tesadufi_sec(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                  std::span<NamedArg>) {
    std::vector<Value> items = TRY(collect_iterable(interp, args[0], std::nullopt));
    if (items.empty())
        return runtime_error_from_str("BoşKolleksiyaXətası", "boş kolleksiyadan seçmək olmaz",
                                      "SRV-R014");
    return std::move(items[mt_randbelow(run_random(interp), items.size())]);
}

// k elements at different positions, in the order drawn: from a shrinking
// pool for small populations, by rejecting repeated positions for large
// ones with small samples. The threshold and both methods follow Python's
// `random.sample`, draw for draw.
Flow tesadufi_sec_n(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    std::vector<Value> pool = TRY(collect_iterable(interp, args[0], std::nullopt));
    int64_t k = lenient_count(args[1]);
    uint64_t n = pool.size();
    if (k < 0 || static_cast<uint64_t>(k) > n)
        return runtime_error_from_str("DəyərXətası", "nümunə kolleksiyadan böyükdür", "SRV-R005");
    uint64_t count = static_cast<uint64_t>(k);
    uint64_t set_size = 21;
    if (count > 5) {
        double e = std::ceil(std::log(3.0 * static_cast<double>(count)) / 1.3862943611198906);
        uint64_t power = e <= 0 ? 0 : e >= 4294967295.0 ? 4294967295u : static_cast<uint64_t>(e);
        if (2 * power < 64) set_size += uint64_t{1} << (2 * power);
    }
    MersenneTwister& rng = run_random(interp);
    std::vector<Value> chosen;
    chosen.reserve(count);
    if (n <= set_size) {
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t j = mt_randbelow(rng, n - i);
            chosen.push_back(std::move(pool[j]));
            if (j != n - i - 1) pool[j] = std::move(pool[n - i - 1]);
        }
    } else {
        std::unordered_set<uint64_t> taken;
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t j = mt_randbelow(rng, n);
            while (!taken.insert(j).second)
                j = mt_randbelow(rng, n);
            chosen.push_back(pool[j]);
        }
    }
    return list_value_new(std::move(chosen));
}

// Only a list is shuffled, in place (every holder sees the new order); any
// other value is left alone and nothing is drawn.
Flow tesadufi_qarisdir(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                       std::span<NamedArg>) {
    if (args[0].is(Value::List)) mt_shuffle(run_random(interp), args[0].as_list().items);
    return Value();
}

// The 32 letters of the alphabet as UTF-8 pieces, in order.
const std::array<std::string_view, 32>& alphabet_letters() {
    static const std::array<std::string_view, 32> letters = [] {
        std::array<std::string_view, 32> out{};
        std::string_view rest = kAlphabetLower;
        for (std::string_view& letter : out) {
            size_t length = 1;
            while (length < rest.size() &&
                   (static_cast<unsigned char>(rest[length]) & 0xC0) == 0x80)
                ++length;
            letter = rest.substr(0, length);
            rest.remove_prefix(length);
        }
        return out;
    }();
    return letters;
}

Flow tesadufi_metn(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    int64_t length = std::max<int64_t>(lenient_count(args[0]), 0);
    if (static_cast<uint64_t>(length) > kMaxLetters)
        return text_too_large();
    const auto& letters = alphabet_letters();
    MersenneTwister& rng = run_random(interp);
    std::string text;
    text.reserve(static_cast<size_t>(length));
    for (int64_t i = 0; i < length; ++i)
        text += letters[mt_randbelow(rng, 32)];
    return text_value_from_string(std::move(text));
}

Flow tesadufi_uuid(Interpreter& interp, const NativeFunction&, std::span<Value>,
                   std::span<NamedArg>) {
    MersenneTwister& rng = run_random(interp);
    uint8_t bytes[16];
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(mt_next_u32(rng));
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
    }
    return text_value_from_string(std::move(text));
}

// Integers and booleans seed by value (the sign ignored); anything else by
// its identity key (a float by its bits, `boş` as 1).
Flow tesadufi_toxum(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    std::optional<BigInt> seed = value_to_bigint(args[0]);
    if (!seed) seed = bigint_from_u64(value_identity_key(args[0]));
    run_random(interp) = mt_seed_from_integer(*seed);
    return Value();
}

constexpr NativeEntry kMembers[] = {
    {"tam", 2, 2, &tesadufi_tam},       {"onluq", 0, 2, &tesadufi_onluq},
    {"məntiq", 0, 0, &tesadufi_mentiq}, {"seç", 1, 1, &tesadufi_sec},
    {"seçN", 2, 2, &tesadufi_sec_n},    {"qarışdır", 1, 1, &tesadufi_qarisdir},
    {"mətn", 1, 1, &tesadufi_metn},     {"UUID", 0, 0, &tesadufi_uuid},
    {"toxum", 1, 1, &tesadufi_toxum},
};

}  // namespace

Value build_tesadufi(Interpreter&) {
    std::vector<ModuleEntry> members;
    members.reserve(std::size(kMembers));
    for (const NativeEntry& entry : kMembers)
        members.push_back({entry.name, native_function_from_entry(entry)});
    return module_value(module_value_new("təsadüfi", std::move(members)));
}

}  // namespace sirav
