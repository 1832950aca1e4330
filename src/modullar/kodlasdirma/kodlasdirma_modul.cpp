// The `kodlaşdırma` module: 19 builtins over the codecs of kodlasdirma.h.
// Each takes one positional argument and ignores named ones, except `slug`.
#include <array>

#include "modullar/kit/kit.h"
#include "modullar/kit/metn_heddi.h"
#include "modullar/kit/modul_qurma.h"
#include "modullar/kodlasdirma/kodlasdirma.h"
#include "ortaq/elifba.h"
#include "ortaq/unikod.h"

namespace sirav {

namespace {

// --- Argument conversions ------------------------------------------------------------

// A list of integers and booleans gives one byte each (each in 0..255);
// any other value, a list with any other element included, must be a text
// or bytes.
Result<std::string> value_to_bytes_arg(const Value& value, std::string_view name) {
    if (value.is(Value::List)) {
        const std::vector<Value>& items = value.as_list().items;
        bool all_integers = true;
        // An empty list keeps `all_integers` true and gives no bytes. The types are settled before
        // the range, so [300, "a"] goes on to `arg_text_or_bytes` and does not get the range
        // error.
        for (const Value& item : items)
            all_integers = all_integers && (item.is_int() || item.is_bool());
        if (all_integers) {
            std::string bytes;
            bytes.reserve(items.size());
            for (const Value& item : items) {
                int64_t byte = item.is_bool() ? item.as_bool() : item.as_int();
                if (byte < 0 || byte > 255)
                    return runtime_error_from_str("DəyərXətası", "bytes must be in range(0, 256)",
                                                  "SRV-R005");
                bytes.push_back(static_cast<char>(byte));
            }
            return bytes;
        }
    }
    return arg_text_or_bytes(value, name);
}

// Strict, unlike the lossy reading in `base64_decode_value`: an invalid sequence fails and nothing
// is replaced. `name` is the builtin's name for the message.
Flow bytes_to_utf8_text(std::string bytes, std::string_view name) {
    if (!utf8::valid(bytes))
        return runtime_error_new(
            "FormatXətası",
            format_message("`{}`: nəticə UTF-8 mətn deyil — baytı `…Aç` funksiyası ilə alın",
                           {name}),
            "SRV-R005");
    return text_result(std::move(bytes));
}

// The text of an encoding whose length is known ahead: refused before it
// is made when it cannot fit.
template <typename Encode>
Flow encoded_of_size(uint64_t size, Encode&& encode) {
    // `encode` runs only once the size fits. `size` must be no less than the length `encode`
    // returns, since the result is not checked again.
    if (!text_fits(size)) return text_too_large();
    return text_value_from_string(encode());
}

// The text of an escape applied piece by piece within the text limit.
template <typename Escape>
Flow escaped_text(std::string_view text, Escape&& escape) {
    // `escape` sees one piece at a time, so its output for a character must not depend on the
    // characters around it. The last piece is checked too, so the value needs no further test.
    std::string out;
    TRY(append_bounded(out, text,
                       [&](std::string_view piece, std::string& into) { into += escape(piece); }));
    return text_value_from_string(std::move(out));
}

Flow base64_format_error() {
    return runtime_error_from_str("FormatXətası", "Base64 formatı pozulub", "SRV-R005");
}

// Whether `text` is standard Base64 with at most two "=" at its end and
// none inside.
bool standard_base64_shape(std::string_view text) {
    // "QQ==" has a body of 2 and passes. "A===" fails for its three "=", and "QQ=Q" because the
    // "=" falls inside the body.
    size_t body = text.find_last_not_of('=');
    body = body == std::string_view::npos ? 0 : body + 1;
    if (text.size() - body > 2) return false;
    for (unsigned char c : text.substr(0, body))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/'))
            return false;
    return true;
}

// The value as a text (bytes read as UTF-8 with U+FFFD for bad
// sequences), white space removed, padded to a multiple of four; the
// standard alphabet then checks its shape before the lenient core runs.
Result<std::string> base64_decode_value(const Value& value, bool url_safe) {
    std::string text;
    if (value.is(Value::Bytes)) {
        // `remove_white_space` needs well-formed UTF-8, which this ensures. A U+FFFD put in here
        // fails the standard shape check; the URL-safe path skips its bytes as outside the
        // alphabet.
        utf8::append_lossy(text, value.as_bytes().view());
    } else {
        text = library_value_text(value);
    }
    std::string padded = base64_pad_text(remove_white_space(text));
    // The padded length is a multiple of four, so with at most two "=" the alphabet characters
    // leave 0, 2 or 3 modulo 4, which `base64_decode` accepts. The URL-safe path has only that
    // count to fail on: there "A" is refused below.
    if (!url_safe && !standard_base64_shape(padded)) return base64_format_error();
    std::optional<std::string> bytes = base64_decode(padded, url_safe);
    if (!bytes) return base64_format_error();
    return std::move(*bytes);
}

// --- Builtins ----------------------------------------------------------------------------

template <bool UrlSafe>
Flow kod_base64_kodla(Interpreter&, const NativeFunction& self, std::span<Value> args,
                      std::span<NamedArg>) {
    std::string bytes = TRY(value_to_bytes_arg(args[0], self.name->view()));
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    const uint64_t full = (uint64_t{bytes.size()} + 2) / 3 * 4;
    return encoded_of_size(full, [&] {
        return base64_encode_alphabet(bytes, UrlSafe ? kBase64Url : kBase64Standard, !UrlSafe);
    });
}

template <bool UrlSafe>
Flow kod_base64_ac(Interpreter&, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    return bytes_value_new(TRY(base64_decode_value(args[0], UrlSafe)));
}

// Reads the standard alphabet only; decoded bytes that are not UTF-8 fail instead of coming back
// as bytes.
Flow kod_base64_ac_metn(Interpreter&, const NativeFunction& self, std::span<Value> args,
                        std::span<NamedArg>) {
    return bytes_to_utf8_text(TRY(base64_decode_value(args[0], false)), self.name->view());
}

Flow kod_hex_kodla(Interpreter&, const NativeFunction& self, std::span<Value> args,
                   std::span<NamedArg>) {
    std::string bytes = TRY(value_to_bytes_arg(args[0], self.name->view()));
    return encoded_of_size(2 * uint64_t{bytes.size()}, [&] { return hex_encode(bytes); });
}

// An odd count of digits and a character that is no digit give the same error; an empty text gives
// empty bytes.
Flow kod_hex_ac(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    std::optional<std::string> bytes = hex_decode(library_value_text(args[0]));
    if (!bytes)
        return runtime_error_from_str(
            "FormatXətası", "hex formatı pozulub (0-9, a-f cütləri gözlənilir)", "SRV-R005");
    return bytes_value_new(std::move(*bytes));
}

// `Path` leaves "/" as it is, so a whole path can be encoded in one call: "a b/c" gives "a%20b/c"
// with it and "a%20b%2Fc" without.
template <bool Path>
Flow kod_url_kodla(Interpreter&, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    return escaped_text(library_value_text(args[0]), [](std::string_view piece) {
        return percent_encode(piece, Path ? "/" : "");
    });
}

Flow kod_url_ac(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    return text_result(percent_decode_text(library_value_text(args[0])));
}

// `dict_to_query_string` keeps the text limit while it builds, so its text becomes a value without
// a second check.
Flow kod_sorgu_kodla(Interpreter&, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    return text_value_from_string(TRY(dict_to_query_string(args[0])));
}

Flow kod_sorgu_ac(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    return query_string_to_dict(library_value_text(args[0]));
}

Flow kod_html_qac(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    return escaped_text(library_value_text(args[0]),
                        [](std::string_view piece) { return html_escape_text(piece); });
}

Flow kod_html_ac(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    return text_result(html_unescape(library_value_text(args[0])));
}

// A list of integers gives the bytes of its written form here, not one byte per element as in the
// builtins that use `value_to_bytes_arg`.
Flow kod_utf8_kodla(Interpreter&, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    return bytes_value_new(library_value_text(args[0]));
}

Flow kod_utf8_ac(Interpreter&, const NativeFunction& self, std::span<Value> args,
                 std::span<NamedArg>) {
    return bytes_to_utf8_text(TRY(value_to_bytes_arg(args[0], self.name->view())),
                              self.name->view());
}

Flow kod_baytlar(Interpreter&, const NativeFunction& self, std::span<Value> args,
                 std::span<NamedArg>) {
    std::string bytes = TRY(value_to_bytes_arg(args[0], self.name->view()));
    std::vector<Value> items;
    items.reserve(bytes.size());
    // `unsigned char` keeps bytes from 0x80 up positive: 0xFF gives 255, not -1.
    for (unsigned char byte : bytes)
        items.push_back(Value::from_int(byte));
    return list_value_new(std::move(items));
}

Flow kod_crc32(Interpreter&, const NativeFunction& self, std::span<Value> args,
               std::span<NamedArg>) {
    std::string bytes = TRY(value_to_bytes_arg(args[0], self.name->view()));
    // The checksum is unsigned, so the script sees no negative number: "123456789" gives
    // 3421780262.
    return Value::from_int(crc32_compute(bytes));
}

// The order fixes the slot numbers `kod_slug` uses: 0 for the text, 1 for the separator.
constexpr std::string_view kSlugParameters[] = {"m", "ayırıcı"};

Flow kod_slug(Interpreter&, const NativeFunction&, std::span<Value> args,
              std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("slug", args, named, kSlugParameters));
    const Value* separator = slot_given(slots, 1);
    // Only an absent separator gives "-". A given `boş` is turned into text like any other value,
    // and an empty text stays empty.
    std::string separator_text = separator ? library_value_text(*separator) : "-";
    return text_value_from_string(TRY(make_slug(library_value_text(slots[0]), separator_text)));
}

// Each row holds the name, the least and greatest argument count and the body. The bodies read
// `args[0]` without a test of their own and so rely on the least count of 1.
constexpr NativeEntry kKodlasdirma[] = {
    {"base64Kodla", 1, 1, &kod_base64_kodla<false>},
    {"base64Aç", 1, 1, &kod_base64_ac<false>},
    {"base64AçMətn", 1, 1, &kod_base64_ac_metn},
    {"base64URLKodla", 1, 1, &kod_base64_kodla<true>},
    {"base64URLAç", 1, 1, &kod_base64_ac<true>},
    {"hexKodla", 1, 1, &kod_hex_kodla},
    {"hexAç", 1, 1, &kod_hex_ac},
    {"urlKodla", 1, 1, &kod_url_kodla<false>},
    {"urlAç", 1, 1, &kod_url_ac},
    {"yolKodla", 1, 1, &kod_url_kodla<true>},
    {"sorğuKodla", 1, 1, &kod_sorgu_kodla},
    {"sorğuAç", 1, 1, &kod_sorgu_ac},
    {"htmlQaç", 1, 1, &kod_html_qac},
    {"htmlAç", 1, 1, &kod_html_ac},
    {"utf8Kodla", 1, 1, &kod_utf8_kodla},
    {"utf8Aç", 1, 1, &kod_utf8_ac},
    {"baytlar", 1, 1, &kod_baytlar},
    {"crc32", 1, 1, &kod_crc32},
    {"slug", 1, 2, &kod_slug},
};

}  // namespace

Result<std::string> make_slug(std::string_view text, std::string_view separator) {
    // Lower-casing must come before the loop, which keeps only a-z and 0-9: an upper-case letter
    // left over would count as part of a separator run.
    std::string lowered = unicode_lowercase(transliterate_to_ascii_lower(text));
    std::string out;
    out.reserve(lowered.size());
    // Holds a separator back until the next kept character, so a run of any length gives one. "
    // Bir, iki! " with "-" is "-bir-iki-" before the trim and "bir-iki" after it.
    bool pending = false;
    for (char c : lowered) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
            if (pending) {
                // Each run of other characters becomes the separator.
                TRY(text_room(out, separator.size() + 1));
                out += separator;
            }
            pending = false;
            out.push_back(c);
        } else {
            pending = true;
        }
    }
    if (pending) out += separator;
    TRY(text_room(out));
    // With an empty separator there is nothing to trim, and "bir iki" gives "biriki".
    if (separator.empty()) return out;
    // Trimmed by characters, as a set: a separator of several characters
    // strips any mix of them.
    std::u32string trim = utf8::decode_all(separator);
    // Whole characters are compared, since a trim by bytes could cut through a multi-byte
    // character. With "-_" as separator, " x y " is "-_x-_y-_" here and ends as "x-_y".
    std::u32string chars = utf8::decode_all(out);
    size_t begin = 0, end = chars.size();
    // A text with no letter or digit, such as "!!!", is one separator here; `begin` reaches `end`
    // and the slug is empty.
    while (begin < end && trim.find(chars[begin]) != std::u32string::npos)
        ++begin;
    while (end > begin && trim.find(chars[end - 1]) != std::u32string::npos)
        --end;
    return utf8::encode(std::u32string_view(chars).substr(begin, end - begin));
}

Value register_kodlasdirma_module(Interpreter&) {
    return module_from_table("kodlaşdırma", kKodlasdirma);
}

}  // namespace sirav
