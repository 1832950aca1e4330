// The response of the HTTP client, `httpCavabı`: the status, the headers,
// the body raw, decoded by its charset and parsed as JSON, and the success
// check that raises `HTTPXətası`. The charset decoders are small tables of
// our own (ASCII, Latin-1, windows-1254); every other charset is UTF-8.
#include "modullar/http/http.h"
#include "modullar/json/json.h"
#include "modullar/kit/kit.h"
#include "modullar/kit/metn_heddi.h"
#include "ortaq/unikod.h"

namespace sirav {

namespace {

// windows-1254 from 0x80 to 0x9F (the WHATWG index: the undefined bytes
// give the control characters of the same number).
constexpr char16_t kCp1254High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x008E, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178,
};

// Works as Latin-1 with exceptions: the table covers 0x80 to 0x9F, the switch covers the six
// Turkish letters, and a byte outside both is its own code point.
char32_t cp1254_char(unsigned char byte) {
    // Byte 0x99 reads entry 25, which is 0x2122.
    if (byte >= 0x80 && byte <= 0x9F) return kCp1254High[byte - 0x80];
    switch (byte) {
        case 0xD0:
            return U'Ğ';
        case 0xDD:
            return U'İ';
        case 0xDE:
            return U'Ş';
        case 0xF0:
            return U'ğ';
        case 0xFD:
            return U'ı';
        case 0xFE:
            return U'ş';
        default:
            return byte;
    }
}

// `map` turns one byte into one code point. It gets the byte as unsigned because a plain `char`
// may be signed, and 0xE9 would then arrive as a negative number. The reserve is a lower bound, as
// a code point from 0x80 up takes more than one byte in UTF-8.
template <typename Map>
std::string decode_single_bytes(std::string_view bytes, Map map) {
    std::string text;
    text.reserve(bytes.size());
    for (char byte : bytes)
        utf8::append(text, map(static_cast<unsigned char>(byte)));
    return text;
}

// The charset parameter of a media type: after the first "charset=" (case
// matters), up to ";", trimmed and lower-cased; none without one.
std::optional<std::string> charset_of(std::string_view media_type) {
    size_t start = media_type.find("charset=");
    if (start == std::string_view::npos) return std::nullopt;
    std::string_view value = media_type.substr(start + 8);
    // Without a ";" the find gives npos and the whole rest is taken. "text/html;
    // charset=Windows-1254; x=1" ends up as "windows-1254".
    value = value.substr(0, value.find(';'));
    return unicode_lowercase(trim_white_space(value));
}

// Counts characters rather than bytes, so the cut does not split a UTF-8 sequence.
std::string first_characters(std::string_view text, size_t count) {
    return std::string(text.substr(0, utf8::byte_offset(text, count)));
}

// --- The object ----------------------------------------------------------------------

struct ResponseState : NativeState {
    HttpReply reply;
};

// The reference points into the state shared by the object's methods, which read the reply without
// changing it.
const HttpReply& reply_of(const NativeFunction& self) {
    return self.state_as<ResponseState>().reply;
}

Flow response_kod(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return Value::from_int(reply_of(self).status);
}

Flow response_ugurlu(Interpreter&, const NativeFunction& self, std::span<Value>,
                     std::span<NamedArg>) {
    uint16_t status = reply_of(self).status;
    return Value::from_bool(status >= 200 && status <= 299);
}

Flow response_yoxla(Interpreter&, const NativeFunction& self, std::span<Value>,
                    std::span<NamedArg>) {
    TRY(http_status_error(reply_of(self)));
    // On success the response object itself is returned, so a script can go straight on to another
    // of its methods.
    return self.state->owner_value();
}

Flow response_metn(Interpreter&, const NativeFunction& self, std::span<Value>,
                   std::span<NamedArg>) {
    return text_result(http_response_text(reply_of(self)));
}

// The body is decoded by its charset before parsing, so JSON that is not in UTF-8 can be read too.
Flow response_json(Interpreter&, const NativeFunction& self, std::span<Value>,
                   std::span<NamedArg>) {
    Result<Value> parsed = json_parse_text(http_response_text(reply_of(self)));
    if (parsed.is_ok()) return std::move(parsed).release_value();
    Flow failure = std::move(parsed).propagate();
    // An outcome that is not an error has no message to rewrite and is passed on as it is.
    if (!failure.is_error()) return failure;
    std::string message = failure.error().message;
    constexpr std::string_view kReader = "JSON formatı pozulub";
    // Just the parser's opening phrase is swapped for one about the response; the rest of its
    // message stays. If the phrase is not found, the message is used unchanged.
    if (size_t at = message.find(kReader); at != std::string::npos)
        message.replace(at, kReader.size(), "cavab JSON deyil");
    return runtime_error_new("JSONXətası", std::move(message), "SRV-R005");
}

// Gives the body as received, with no charset decoding.
Flow response_bayt(Interpreter&, const NativeFunction& self, std::span<Value>,
                   std::span<NamedArg>) {
    return bytes_value_new(reply_of(self).body);
}

Flow response_basliq(Interpreter&, const NativeFunction& self, std::span<Value> args,
                     std::span<NamedArg>) {
    // The reply holds its header names in lower case, so lowering the requested name is enough for
    // a match in any case: "Content-Type" finds "content-type".
    std::string name = unicode_lowercase(key_text(args[0]));
    for (const auto& [header, value] : reply_of(self).headers)
        if (header == name) return text_value_from_str(value);
    // A missing header gives the caller's second argument if there is one, otherwise a default
    // `Value`.
    return args.size() > 1 ? args[1] : Value();
}

Flow response_basliqlar(Interpreter&, const NativeFunction& self, std::span<Value>,
                        std::span<NamedArg>) {
    std::vector<std::pair<std::string, Value>> entries;
    for (const auto& [name, value] : reply_of(self).headers)
        entries.emplace_back(name, text_value_from_str(value));
    return dict_value_from_string_pairs(std::move(entries));
}

Flow response_url(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return text_value_from_str(reply_of(self).url);
}

constexpr NativeEntry kResponseMethods[] = {
    {"kod", 0, 0, &response_kod},       {"uğurlu", 0, 0, &response_ugurlu},
    {"yoxla", 0, 0, &response_yoxla},   {"mətn", 0, 0, &response_metn},
    {"json", 0, 0, &response_json},     {"bayt", 0, 0, &response_bayt},
    {"başlıq", 1, 2, &response_basliq}, {"başlıqlar", 0, 0, &response_basliqlar},
    {"url", 0, 0, &response_url},
};

}  // namespace

std::string decode_body_charset(std::string_view charset, std::string_view bytes) {
    // ASCII ends at 0x7F, so each higher byte becomes U+FFFD instead of being taken for a Latin-1
    // letter.
    if (charset == "ascii" || charset == "us-ascii")
        return decode_single_bytes(
            bytes, [](unsigned char b) -> char32_t { return b < 0x80 ? b : 0xFFFD; });
    // Latin-1 bytes equal the first 256 code points, so no table is needed.
    if (charset == "latin1" || charset == "latin-1" || charset == "iso8859-1" ||
        charset == "iso-8859-1")
        return decode_single_bytes(bytes, [](unsigned char b) -> char32_t { return b; });
    if (charset == "cp1254" || charset == "windows-1254")
        return decode_single_bytes(bytes, &cp1254_char);
    std::string text;
    utf8::append_lossy(text, bytes);
    return text;
}

std::string http_response_text(const HttpReply& reply) {
    std::string_view media_type;
    // Exact comparison works because the names are already lower-case, and they are unique, so the
    // first match is the one. Without a Content-Type or a charset in it, the body is read as
    // UTF-8.
    for (const auto& [name, value] : reply.headers)
        if (name == "content-type") {
            media_type = value;
            break;
        }
    return decode_body_charset(charset_of(media_type).value_or(""), reply.body);
}

Flow http_status_error(const HttpReply& reply) {
    if (reply.status >= 200 && reply.status <= 299) return Flow();
    // The whole body is decoded before the cut, since where a character ends depends on the
    // charset.
    std::string start = first_characters(http_response_text(reply), 200);
    std::string message = std::to_string(reply.status) + " — " + http_shown_url(reply.url);
    // An empty body, as after HEAD, leaves the message at the status and the URL, without a
    // dangling colon.
    if (!start.empty()) message += ": " + start;
    return runtime_error_new("HTTPXətası", std::move(message), "SRV-R010");
}

Value http_response_object_new(HttpReply reply) {
    Rc<ResponseState> state(new ResponseState());
    state->reply = std::move(reply);
    Rc<NativeObject> object = native_object_with_methods("httpCavabı", state, kResponseMethods);
    uint16_t status = state->reply.status;
    // The function captures a copy of the status rather than the state, so it does not depend on
    // the reply's lifetime; a 404 is shown as "<http cavabı 404>".
    object->describe = [status] { return "<http cavabı " + std::to_string(status) + ">"; };
    return Value::from(std::move(object));
}

}  // namespace sirav
