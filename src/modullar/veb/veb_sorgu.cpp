// The `sorğu` object: the state of one request, its methods, and the
// readers of its headers, cookies and JSON body.
#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "modullar/http/http_metn.h"
#include "modullar/json/json.h"
#include "modullar/kit/kit.h"
#include "modullar/kit/metn_heddi.h"
#include "modullar/kodlasdirma/kodlasdirma.h"
#include "modullar/veb/veb.h"
#include "modullar/veb/veb_daxili.h"
#include "ortaq/unikod.h"

namespace sirav {

namespace {

WebRequest& request_of(const NativeFunction& self) {
    return self.state_as<WebRequest>();
}

// Builds a new dict on each call from copies of the texts, so a script that changes it leaves the
// request as it was.
Value string_pairs_to_dict(const std::vector<std::pair<std::string, std::string>>& pairs) {
    DictRecord dict;
    dict.reserve(pairs.size());
    for (const auto& [key, value] : pairs)
        dict.set(text_value_from_str(key), text_value_from_str(value));
    return dict_value_new(std::move(dict));
}

// Each key of the query text with its first value.
Value first_values_dict(std::string_view text) {
    // Parsed with the same arguments as in `method_lookup`, so the dict and the single lookup
    // agree: "a=1&a=2" gives "1" in both.
    QueryMap map = parse_query_string(text, false);
    DictRecord dict;
    dict.reserve(map.entries.size());
    for (auto& [key, values] : map.entries)
        dict.set(text_value_from_string(std::move(key)), text_value_from_str(values.front()));
    return dict_value_new(std::move(dict));
}

// A few names are looked up among those stored so far; more, through a
// hash of the lower-cased names, so that a head of many distinct names is
// merged in time about its bytes. The stored list never grows past its
// first reservation, so the names the hash views stay where they are.
constexpr size_t kHeadersSearchedInPlace = 16;

// Lower-cases the names and keeps one entry for each: a repeated name takes the last value but
// stays at its first place. Host: a, Accept: x, HOST: b become host: b, accept: x. `merged` must
// come in empty, or the reservation below would not cover the entries added.
void merge_headers(HeaderPairs& merged, const HeaderPairs& received) {
    // Room for the worst case, all names distinct. Growth would move the strings, and a short name
    // keeps its characters inside the string object, so views of it in `places` would dangle.
    merged.reserve(received.size());
    // With at most 16 names the scans compare at most 120 pairs (16 × 15 / 2), which spares
    // building a hash.
    if (received.size() <= kHeadersSearchedInPlace) {
        for (const auto& [name, value] : received) {
            std::string lower = unicode_lowercase(name);
            auto same = std::find_if(merged.begin(), merged.end(),
                                     [&](const auto& entry) { return entry.first == lower; });
            if (same != merged.end())
                same->second = value;
            else
                merged.emplace_back(std::move(lower), value);
        }
        return;
    }
    // Maps each stored name to its index in `merged`; the keys are views, not copies.
    std::unordered_map<std::string_view, size_t> places;
    places.reserve(received.size());
    for (const auto& [name, value] : received) {
        std::string lower = unicode_lowercase(name);
        if (auto same = places.find(lower); same != places.end()) {
            merged[same->second].second = value;
            continue;
        }
        merged.emplace_back(std::move(lower), value);
        // The key views the stored string, not `lower`, which has been moved from and ends with
        // this iteration.
        places.emplace(merged.back().first, merged.size() - 1);
    }
}

std::string describe_request(const WebRequest& request) {
    return "<sorğu " + http_method_alias(request.method) + " " + request.path + ">";
}

// --- Lookups ---------------------------------------------------------------------------

enum class Lookup { RouteParam, QueryParam, Header, Cookie };

// One body for the four lookups, chosen at compile time by `Kind`. The key is turned into text
// first; the result is the text found, else the caller's second argument, else null.
template <Lookup Kind>
Flow method_lookup(Interpreter&, const NativeFunction& self, std::span<Value> args,
                   std::span<NamedArg>) {
    const WebRequest& request = request_of(self);
    std::string key = key_text(args[0]);
    std::optional<std::string> found;
    if constexpr (Kind == Lookup::RouteParam) {
        // Route parameter names are matched exactly, and the first match wins.
        for (const auto& [name, value] : request.route_params)
            if (name == key) {
                found = value;
                break;
            }
    } else if constexpr (Kind == Lookup::QueryParam) {
        // The query is parsed afresh on each call and the first value of a repeated key is taken.
        QueryMap map = parse_query_string(request.query, false);
        if (const std::vector<std::string>* values = map.find(key)) found = values->front();
    } else if constexpr (Kind == Lookup::Header) {
        found = request_header_value(request, key);
    } else {
        found = request_cookie_value(request, key);
    }
    // A value that is present but empty still counts as found, so the default is not used for it.
    if (found) return text_value_from_string(std::move(*found));
    // The default is handed back as the value it is, without being turned into text.
    return args.size() > 1 ? std::move(args[1]) : Value();
}

// --- Methods ---------------------------------------------------------------------------

Flow method_metod(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return text_value_from_string(http_method_alias(request_of(self).method));
}

Flow method_yol(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return text_value_from_str(request_of(self).path);
}

Flow method_tam_url(Interpreter&, const NativeFunction& self, std::span<Value>,
                    std::span<NamedArg>) {
    const WebRequest& request = request_of(self);
    std::string url = "http://" + request_header_value(request, "host").value_or("localhost");
    url += request.path;
    if (!request.query.empty()) url += "?" + request.query;
    return text_value_from_string(std::move(url));
}

Flow method_ip(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return text_value_from_str(request_of(self).peer_ip);
}

// A missing header gives empty text here, while `başlıq` gives null or the caller's default.
Flow method_istifadeci_agenti(Interpreter&, const NativeFunction& self, std::span<Value>,
                              std::span<NamedArg>) {
    return text_value_from_string(
        request_header_value(request_of(self), "user-agent").value_or(""));
}

Flow method_parametrler(Interpreter&, const NativeFunction& self, std::span<Value>,
                        std::span<NamedArg>) {
    return string_pairs_to_dict(request_of(self).route_params);
}

Flow method_sorgu_hamisi(Interpreter&, const NativeFunction& self, std::span<Value>,
                         std::span<NamedArg>) {
    return first_values_dict(request_of(self).query);
}

// The names come out in lower case, as `merge_headers` stored them.
Flow method_basliqlar(Interpreter&, const NativeFunction& self, std::span<Value>,
                      std::span<NamedArg>) {
    return string_pairs_to_dict(request_of(self).headers);
}

Flow method_govde(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return text_result(body_text(request_of(self).body));
}

// Hands over the body's bytes as received, without the `body_text` step that `gövdə` and `form` go
// through.
Flow method_govde_bayt(Interpreter&, const NativeFunction& self, std::span<Value>,
                       std::span<NamedArg>) {
    return bytes_value_new(request_of(self).body);
}

// Parses the body on the first call and keeps the result in `json_cache`. Failures are not kept:
// another call parses again and fails with the same message.
Flow method_json(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    WebRequest& request = request_of(self);
    if (request.json_cache) return *request.json_cache;
    // No body is null rather than an error. A body of white space alone is not empty and goes on
    // to the parser.
    if (request.body.empty()) return Value();
    const std::string& body = request.body;
    // Checked before parsing, so that the error can name the first bad byte, and so that the
    // character counts in later messages work on valid text.
    if (!utf8::valid(body)) {
        size_t offset = 0;
        // Steps over whole valid sequences and stops at the first bad one. The body as a whole is
        // invalid, so the loop breaks before its end and `body[offset]` below is in range. For
        // `{"a":` followed by byte 0xff it stops at offset 5.
        while (offset < body.size()) {
            size_t length = utf8::sequence_length(static_cast<unsigned char>(body[offset]));
            // A zero length has to stop the loop, as `offset` would never move on; a sequence cut
            // off by the end of the body stops it too.
            if (length == 0 || offset + length > body.size() ||
                !utf8::valid(std::string_view(body).substr(offset, length)))
                break;
            offset += length;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        unsigned char byte = static_cast<unsigned char>(body[offset]);
        std::string message = "sorğu gövdəsi JSON deyil: 'utf-8' codec can't decode byte 0x";
        // High four bits first, then the low four: 0xff is written "ff". The position that follows
        // counts bytes, unlike the character index in the parser's errors.
        message += kHex[byte >> 4];
        message += kHex[byte & 15];
        message += " in position " + std::to_string(offset) + ": invalid start byte";
        return runtime_error_new("JSONXətası", std::move(message), "SRV-R005");
    }
    auto parsed = parse_json_body(body);
    if (Value* value = std::get_if<Value>(&parsed)) {
        // A body that is just `null` is not cached; the next call parses it again and gets the
        // same null.
        if (!value->is_null()) request.json_cache = *value;
        return std::move(*value);
    }
    const JsonBodyError& error = std::get<JsonBodyError>(parsed);
    return runtime_error_new(
        "JSONXətası",
        "sorğu gövdəsi JSON deyil: " + json_error_text(body, error.message, error.index),
        "SRV-R005");
}

// Reads the body with the query string's parser, whatever the "content-type" header says; a
// repeated field keeps its first value.
Flow method_form(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return first_values_dict(body_text(request_of(self).body));
}

// The session object is given a counted reference to this very request, so it works on the same
// `session_slot` as the rest of the request's handling.
Flow method_sessiya(Interpreter&, const NativeFunction& self, std::span<Value>,
                    std::span<NamedArg>) {
    return session_object_new(Rc<WebRequest>(&request_of(self)));
}

Flow method_metn_et(Interpreter&, const NativeFunction& self, std::span<Value>,
                    std::span<NamedArg>) {
    return text_value_from_string(describe_request(request_of(self)));
}

// Each entry gives the fewest and most arguments. The lookups need at least one because
// `method_lookup` reads `args[0]` without checking; their optional second one is the default.
constexpr NativeEntry kRequestMethods[] = {
    {"metod", 0, 0, &method_metod},
    {"yol", 0, 0, &method_yol},
    {"tamURL", 0, 0, &method_tam_url},
    {"IP", 0, 0, &method_ip},
    {"istifadəçiAgenti", 0, 0, &method_istifadeci_agenti},
    {"parametr", 1, 2, &method_lookup<Lookup::RouteParam>},
    {"parametrlər", 0, 0, &method_parametrler},
    {"sorğuParametr", 1, 2, &method_lookup<Lookup::QueryParam>},
    {"sorğuParametrHamısı", 0, 0, &method_sorgu_hamisi},
    {"başlıq", 1, 2, &method_lookup<Lookup::Header>},
    {"başlıqlar", 0, 0, &method_basliqlar},
    {"kuki", 1, 2, &method_lookup<Lookup::Cookie>},
    {"gövdə", 0, 0, &method_govde},
    {"gövdəBayt", 0, 0, &method_govde_bayt},
    {"json", 0, 0, &method_json},
    {"form", 0, 0, &method_form},
    {"sessiya", 0, 0, &method_sessiya},
    {"mətnƏt", 0, 0, &method_metn_et},
};

}  // namespace

// Fills a fresh request and wraps it as the script's object. `handle_web_request` is given the
// value made here, so the test client's requests get the same merged headers and methods.
Value web_request_new(Rc<WebApp> app, std::string method, std::string path, std::string query,
                      const HeaderPairs& headers, std::string body, std::string peer_ip) {
    Rc<WebRequest> request = make_rc<WebRequest>();
    request->method = std::move(method);
    request->path = std::move(path);
    request->query = std::move(query);
    // Header lookups depend on this step: they lower-case only the name asked for and expect the
    // stored names to be in lower case already. The list is still empty here, as `merge_headers`
    // needs.
    merge_headers(request->headers, headers);
    request->body = std::move(body);
    request->peer_ip = std::move(peer_ip);
    request->app = std::move(app);
    // A plain pointer is enough for `describe`: the object it belongs to holds the request as its
    // state.
    WebRequest* raw = request.get();
    Rc<NativeObject> object = web_object_new(request, kRequestMethods);
    object->describe = [raw] { return describe_request(*raw); };
    return Value::from(std::move(object));
}

// Reports what can lead to script values: the application, the parsed body and the session. The
// other fields set in `web_request_new` are text; a new field that holds a value has to be visited
// here as well.
void WebRequest::held_values(HeldValueVisitor& visit) {
    visit(app);
    if (json_cache) visit(*json_cache);
    visit(session_slot);
}

Rc<WebRequest> web_request_of(const Value& value) {
    return native_downcast<WebRequest>(value);
}

// Case does not matter in `name`. No value means the header is absent, while a header sent empty
// gives empty text.
std::optional<std::string> request_header_value(const WebRequest& request, std::string_view name) {
    std::string lower = unicode_lowercase(name);
    for (const auto& [header, value] : request.headers)
        if (header == lower) return value;
    return std::nullopt;
}

// Walks the "cookie" header piece by piece and decodes the first match: for "a=1; b=x%20y", `b`
// gives "x y". Cookie names, unlike header names, are compared with their case.
std::optional<std::string> request_cookie_value(const WebRequest& request, std::string_view name) {
    std::string header = request_header_value(request, "cookie").value_or("");
    std::string_view rest = header;
    while (true) {
        size_t end = rest.find(';');
        std::string_view piece = rest.substr(0, end);
        // Split at the first "=", so a value may hold more of them: "t=a=b" gives "a=b". The name
        // is trimmed because a space usually follows each ";", and a piece without "=" is passed
        // over.
        size_t equals = piece.find('=');
        if (equals != std::string_view::npos && trim_white_space(piece.substr(0, equals)) == name)
            return percent_decode_text(trim_white_space(piece.substr(equals + 1)));
        // The last piece has no ";" after it, so the loop ends here. A missing header is one empty
        // piece and ends here as well.
        if (end == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(end + 1);
    }
}

// Accepts one JSON value with nothing but white space after it. An error carries a bare message
// and an index in characters, which `json_error_text` turns into a line and column.
std::variant<Value, JsonBodyError> parse_json_body(std::string_view text) {
    JsonReader reader{text};
    Result<Value> value = json_parse_value(reader);
    // The reader counts bytes while the errors count characters, so each two-byte letter before
    // the position makes the index one smaller than the byte offset.
    auto index_of = [&](size_t position) { return utf8::count(text.substr(0, position)); };
    if (!value.is_ok()) {
        Flow failure = std::move(value).propagate();
        // The view points into `failure`, which therefore has to stay alive until the message is
        // copied into the result.
        std::string_view message;
        if (failure.is_error()) message = failure.error().message;
        // Drops everything up to the first "): ", so "a (b): c" becomes "c"; `json_error_text`
        // adds its own position. A message without that mark is kept whole.
        size_t cut = message.find("): ");
        if (cut != std::string_view::npos) message.remove_prefix(cut + 3);
        return JsonBodyError{std::string(message), index_of(std::min(reader.cursor, text.size()))};
    }
    // Only JSON's four white space characters may follow the value. For `{"a":1} x` the value ends
    // at 7, the space is skipped and "Extra data" is reported at index 8.
    size_t position = reader.cursor;
    while (position < text.size() && (text[position] == ' ' || text[position] == '\t' ||
                                      text[position] == '\n' || text[position] == '\r'))
        ++position;
    if (position < text.size()) return JsonBodyError{"Extra data", index_of(position)};
    return std::move(value).release_value();
}

std::string json_error_text(std::string_view text, std::string_view message, size_t index) {
    // The index is held to the text's length before it is turned into a byte offset, so an error
    // at the very end takes the whole text as `head`.
    size_t end = std::min(index, utf8::count(text));
    std::string_view head = text.substr(0, utf8::byte_offset(text, end));
    size_t line = 1 + static_cast<size_t>(std::count(head.begin(), head.end(), '\n'));
    size_t column;
    // The newline's own character index is taken off the index, so the first character after it is
    // column 1. Without a newline the column is the index plus one.
    size_t last_newline = head.rfind('\n');
    if (last_newline == std::string_view::npos)
        column = index + 1;
    else
        column = index - utf8::count(head.substr(0, last_newline));
    return format_message(
        "{}: line {} column {} (char {})",
        {message, std::to_string(line), std::to_string(column), std::to_string(index)});
}

}  // namespace sirav
