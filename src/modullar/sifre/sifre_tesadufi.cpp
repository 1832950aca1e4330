// Random values for scripts: keys (`açarYarat`), bytes, URL-safe texts and
// version-4 UUIDs, all from the one kernel source of tesadufi_bayt.h.

#include "modullar/kit/kit.h"
#include "modullar/kit/tesadufi_bayt.h"
#include "modullar/sifre/sifre_daxili.h"

namespace sirav {

namespace {

// Counts above this are refused before anything is allocated.
constexpr int64_t kMaxRandomCount = int64_t{1} << 31;

constexpr std::string_view kCountParameters[] = {"n"};

Flow count_overflow_error() {
    return runtime_error_from_str("DaşmaXətası", "bayt sayı çox böyükdür", "SRV-R001");
}

// The count of `təsadüfiBayt` and `təsadüfiMətn`: 32 when absent, else an
// integer by `arg_to_int` that is neither negative nor past the limit.
Result<size_t> byte_count_arg(std::span<Value> args, std::span<NamedArg> named,
                              std::string_view function) {
    ArgSlots slots = TRY(bind_named_args(function, args, named, kCountParameters));
    const Value* given = slot_given(slots, 0);
    if (!given) return size_t{32};
    int64_t count = TRY(arg_to_int(*given, "təsadüfi"));
    if (count < 0)
        return runtime_error_from_str("DəyərXətası", "negative argument not allowed", "SRV-R005");
    if (count > kMaxRandomCount) return count_overflow_error();
    return static_cast<size_t>(count);
}

}  // namespace

Flow random_source_error() {
    return runtime_error_from_str("ŞifrələməXətası",
                                  "əməliyyat sisteminin təsadüfi mənbəyi bayt vermədi", "SRV-R005");
}

Result<std::string> draw_random_bytes(size_t size) {
    std::optional<std::string> bytes = random_bytes(size);
    if (!bytes) return random_source_error();
    return std::move(*bytes);
}

Flow sifre_acar_yarat(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return bytes_value_new(TRY(draw_random_bytes(32)));
}

namespace {

// n random bytes, or their first n URL-safe Base64 characters (each
// carrying six random bits). A count within the limit whose memory cannot
// be had is the runtime's memory error (`std::bad_alloc`), never an abort.
Flow random_value(size_t count, bool as_text) {
    std::string bytes = TRY(draw_random_bytes(count));
    if (!as_text) return bytes_value_new(std::move(bytes));
    std::string text = base64_encode_alphabet(bytes, kBase64Url, false);
    text.resize(count);
    return text_value_from_string(std::move(text));
}

}  // namespace

Flow sifre_tesadufi_bayt(Interpreter&, const NativeFunction&, std::span<Value> args,
                         std::span<NamedArg> named) {
    return random_value(TRY(byte_count_arg(args, named, "təsadüfiBayt")), false);
}

Flow sifre_tesadufi_metn(Interpreter&, const NativeFunction&, std::span<Value> args,
                         std::span<NamedArg> named) {
    return random_value(TRY(byte_count_arg(args, named, "təsadüfiMətn")), true);
}

Flow sifre_uuid(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    std::string bytes = TRY(draw_random_bytes(16));
    bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
    std::string hex = hex_encode(bytes);
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < hex.size(); ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) text.push_back('-');
        text.push_back(hex[i]);
    }
    return text_value_from_string(std::move(text));
}

}  // namespace sirav
