// Request descriptions of the HTTP client: the method words, the checking
// and normalising of URLs, the named options of `http.al` and its siblings,
// the body setters with their content types, form encoding, shown URLs and
// the builder object `httpSorğusu`.
#include <algorithm>

#include "modullar/http/http.h"
#include "modullar/kit/kit.h"
#include "modullar/kit/metn_heddi.h"
#include "modullar/kodlasdirma/kodlasdirma.h"
#include "modullar/kodlasdirma/url.h"
#include "modullar/sebeke/sebeke.h"
#include "ortaq/unikod.h"

namespace sirav {

namespace {

// --- Method words --------------------------------------------------------------------

constexpr std::pair<std::string_view, std::string_view> kMethodWords[] = {
    {"GET", "GET"},         {"AL", "GET"},           {"POST", "POST"},   {"GÖNDƏR", "POST"},
    {"PUT", "PUT"},         {"YENİLƏ", "PUT"},       {"PATCH", "PATCH"}, {"YAMAQ", "PATCH"},
    {"DELETE", "DELETE"},   {"SİL", "DELETE"},       {"HEAD", "HEAD"},   {"BAŞLIQ", "HEAD"},
    {"OPTIONS", "OPTIONS"}, {"SEÇİMLƏR", "OPTIONS"},
};

// Upper case by the default Unicode mapping ("i" to "I", never to "İ").
std::string unicode_uppercase(std::string_view text) {
    // Works on code points rather than bytes, because letters such as "ə" and "ö" take two bytes
    // in UTF-8.
    std::u32string upper;
    for (char32_t c : utf8::decode_all(text))
        unicode_append_upper(upper, c);
    return utf8::encode(upper);
}

// Accepts the English and the Azerbaijani words and gives the English one, so the rest of the
// client sees a single spelling: "göndər" becomes "GÖNDƏR" and then "POST". The error quotes the
// text as the caller wrote it, not its upper-case form.
Result<std::string> canonical_method(const Value& method) {
    std::string text = key_text(method);
    std::string upper = unicode_uppercase(text);
    for (const auto& [word, canonical] : kMethodWords)
        if (upper == word) return std::string(canonical);
    return runtime_error_new(
        "DəyərXətası",
        format_message("`{}` HTTP metodu deyil — AL, GÖNDƏR, YENİLƏ, YAMAQ, SİL", {text}),
        "SRV-T001");
}

// --- URLs ----------------------------------------------------------------------------

constexpr std::string_view kPathSafe = "/%:@!$&'()*+,;=-._~";
// The characters left unescaped in a query. "%" is in this set and in the path's, so a sequence
// already encoded, such as "%20", is not turned into "%2520". "?" may stay as it is here but is
// escaped inside a path.
constexpr std::string_view kQuerySafe = "=&%:@!$'()*+,;/?-._~";

Flow bad_port(std::string_view port) {
    return runtime_error_new(
        "DəyərXətası",
        format_message("Port could not be cast to integer value as {}", {text_repr(port)}),
        "SRV-R005");
}

// The port text as a number: an optional "+" and decimal digits, at most
// 65535.
std::optional<uint32_t> read_port(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint32_t port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + static_cast<uint32_t>(c - '0');
        // Tested after every digit, so the number never exceeds 655359 before the test and cannot
        // overflow 32 bits however long the text is. Leading zeros do no harm: "00443" is 443.
        if (port > 65535) return std::nullopt;
    }
    return port;
}

// Takes the URL apart and puts it together again: the host is lower-cased and converted to ASCII,
// the port is rewritten as a plain number, and the path and query are percent-encoded. The
// fragment is copied unchanged. The refusal message shows the URL through http_shown_url, so that
// a password in it does not reach the error text.
Result<std::string> normalise_url(std::string_view text) {
    UrlParts parts = parse_url(text);
    if ((parts.scheme != "http" && parts.scheme != "https") || parts.authority.empty())
        return runtime_error_new(
            "DəyərXətası",
            format_message("`{}` — yalnız http:// və https:// ünvanlarına icazə var",
                           {http_shown_url(text)}),
            "SRV-T001");
    std::string_view authority = parts.authority;
    std::optional<std::string_view> user_info;
    // The last "@" ends the user information, so an "@" inside a password stays part of the
    // password.
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        user_info = authority.substr(0, at);
        authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    std::string_view port_text;
    // An IPv6 address has colons of its own, so its port is looked for only after the closing
    // bracket. "[::1]:8080" gives the host "[::1]" and the port "8080".
    if (authority.starts_with('[')) {
        size_t close = authority.find(']');
        if (close != std::string_view::npos) {
            host = authority.substr(0, close + 1);
            if (close + 1 < authority.size() && authority[close + 1] == ':')
                port_text = authority.substr(close + 2);
        }
    } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port_text = authority.substr(colon + 1);
    }
    std::string host_text = host_to_ascii(unicode_lowercase(host));
    if (!port_text.empty()) {
        std::optional<uint32_t> port = read_port(port_text);
        if (!port) return bad_port(port_text);
        // The number is written back, not the original text, so ":+080" becomes ":80". Port 0 is
        // left out, as is a colon with nothing after it.
        if (*port != 0) host_text += ":" + std::to_string(*port);
    }
    std::string url = parts.scheme + "://";
    if (user_info) {
        // A user name without a password gets an empty one, so "user@host" becomes "user:@host".
        size_t colon = user_info->find(':');
        url += colon == std::string_view::npos ? std::string(*user_info) + ":"
                                               : std::string(*user_info);
        url += "@";
    }
    url += host_text;
    url += percent_encode(parts.path, kPathSafe);
    if (!parts.query.empty()) url += "?" + percent_encode(parts.query, kQuerySafe);
    if (!parts.fragment.empty()) url += "#" + parts.fragment;
    return url;
}

bool has_line_break_or_nul(std::string_view text) {
    // The length 3 is given explicitly because the set itself contains a NUL, at which a plain C
    // string would end.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// --- Options ---------------------------------------------------------------------------

// The entries of a dictionary or object as text pairs, in order; none for
// any other value.
std::optional<StringPairs> text_entries(const Value& value) {
    // Keys and values are both turned into text with key_text. Callers choose what a missing
    // result means: http_set_form_body reports an error, while the header and parameter options
    // add nothing.
    auto entries = dict_or_object_entries(value);
    if (!entries) return std::nullopt;
    StringPairs pairs;
    pairs.reserve(entries->size());
    for (const auto& [key, item] : *entries)
        pairs.emplace_back(key_text(key), key_text(item));
    return pairs;
}

Flow unknown_option(std::string_view name) {
    return runtime_error_new("ArqumentXətası",
                             format_message("`http` sorğusunun `{}` parametri yoxdur", {name}),
                             "SRV-T003");
}

Result<double> timeout_from_ms(const Value& value) {
    int64_t ms = TRY(arg_to_int(value, "vaxtLimiti"));
    // The limit is at least one millisecond: 1500 gives 1.5 seconds, while 0 and negative numbers
    // give 0.001.
    return std::max(static_cast<double>(ms) / 1000.0, 0.001);
}

// --- The builder object --------------------------------------------------------------

struct RequestBuilderState : NativeState {
    // The description that the builder's methods change and send. http_sorgu fills it through
    // http_request_from_args, so its method is already the English word and its URL is normalised.
    HttpRequestSpec spec;
};

// `self` must be one of the functions in kBuilderMethods, which http_request_object_new binds to a
// RequestBuilderState.
RequestBuilderState& builder_of(const NativeFunction& self) {
    return self.state_as<RequestBuilderState>();
}

// Runs `change` on a copy of the description and keeps the copy only when
// it succeeds, so a failing method leaves the builder as it was and no
// reference into the description is held while script code may run.
template <typename F>
Flow change_builder(const NativeFunction& self, F change) {
    RequestBuilderState& state = builder_of(self);
    HttpRequestSpec copy = state.spec;
    TRY(change(copy));
    builder_of(self).spec = std::move(copy);
    return state.owner_value();
}

// Setting a name that is already present, in any ASCII case, replaces its value.
Flow builder_header(Interpreter&, const NativeFunction& self, std::span<Value> args,
                    std::span<NamedArg>) {
    return change_builder(self, [&](HttpRequestSpec& spec) {
        return http_set_header(spec, key_text(args[0]), key_text(args[1]));
    });
}

// Parameters are appended and never replaced, so adding "a" twice sends it twice. They stay apart
// from the stored URL until http_request_url_text joins the two.
Flow builder_param(Interpreter&, const NativeFunction& self, std::span<Value> args,
                   std::span<NamedArg>) {
    return change_builder(self, [&](HttpRequestSpec& spec) {
        spec.params.emplace_back(key_text(args[0]), key_text(args[1]));
        return Flow();
    });
}

// The kind of value decides the encoding, and null removes a body set earlier.
Flow builder_body(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                  std::span<NamedArg>) {
    return change_builder(
        self, [&](HttpRequestSpec& spec) { return http_set_body(spec, interp, args[0]); });
}

// Unlike builder_body, text is encoded as a JSON string here instead of being sent as it is, and
// the Content-Type is replaced.
Flow builder_json(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                  std::span<NamedArg>) {
    return change_builder(
        self, [&](HttpRequestSpec& spec) { return http_set_json_body(spec, interp, args[0]); });
}

Flow builder_form(Interpreter&, const NativeFunction& self, std::span<Value> args,
                  std::span<NamedArg>) {
    return change_builder(self,
                          [&](HttpRequestSpec& spec) { return http_set_form_body(spec, args[0]); });
}

// Null is not skipped here as it is among the named options; it goes to the integer conversion
// like other values.
Flow builder_timeout(Interpreter&, const NativeFunction& self, std::span<Value> args,
                     std::span<NamedArg>) {
    return change_builder(self, [&](HttpRequestSpec& spec) -> Flow {
        spec.timeout_secs = TRY(timeout_from_ms(args[0]));
        return Flow();
    });
}

// The description is not moved out, so the builder keeps it and can be changed and sent again.
Flow builder_send(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return http_request_task_new(builder_of(self).spec);
}

// Gives the URL with the added parameters joined on, not the masked form that the object's
// description shows.
Flow builder_url(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return text_result(http_request_url_text(builder_of(self).spec));
}

Flow builder_method(Interpreter&, const NativeFunction& self, std::span<Value>,
                    std::span<NamedArg>) {
    return text_value_from_str(builder_of(self).spec.method);
}

// The two numbers are the least and the greatest argument count. The functions index `args`
// without looking at its size, so a row has to agree with what its function reads.
constexpr NativeEntry kBuilderMethods[] = {
    {"başlıq", 2, 2, &builder_header}, {"parametr", 2, 2, &builder_param},
    {"gövdə", 1, 1, &builder_body},    {"json", 1, 1, &builder_json},
    {"forma", 1, 1, &builder_form},    {"vaxtLimiti", 1, 1, &builder_timeout},
    {"göndər", 0, 0, &builder_send},   {"url", 0, 0, &builder_url},
    {"metod", 0, 0, &builder_method},
};

}  // namespace

// --- Descriptions ----------------------------------------------------------------------

Result<HttpRequestSpec> http_request_from_args(const Value& method, const Value& url) {
    HttpRequestSpec spec;
    spec.method = TRY(canonical_method(method));
    if (!url.is_text())
        return runtime_error_new(
            "TipXətası", format_message("URL mətn olmalıdır, `{}` gəlib", {value_type_text(url)}),
            "SRV-T001");
    spec.url = TRY(normalise_url(url.text_view()));
    return spec;
}

// Builds the whole description before a task exists, so an unknown option or a bad value is
// reported at the call itself. The body options are only remembered in the loop and applied after
// it, which makes the result independent of the order in which the options were written.
Result<HttpRequestSpec> http_request_options(Interpreter& interp, std::string_view method,
                                             const Value& url, std::span<NamedArg> named) {
    HttpRequestSpec spec = TRY(http_request_from_args(text_value_from_str(method), url));
    Value json_value, form_value, raw_value;
    for (const NamedArg& option : named) {
        std::string_view name = option.name->view();
        const Value& value = option.value;
        if (name == "json") {
            json_value = value;
        } else if (name == "forma") {
            form_value = value;
        } else if (name == "gövdə") {
            raw_value = value;
        } else if (name == "vaxtLimiti") {
            // Null leaves the description's own default limit in place.
            if (!value.is_null()) spec.timeout_secs = TRY(timeout_from_ms(value));
        } else if (name == "başlıqlar") {
            // value_or returns the pairs by value, so the loop owns them and may move their texts
            // out. Each pair still passes the line-break check of http_set_header, and a later
            // name replaces an earlier equal one.
            for (auto& [key, text] : text_entries(value).value_or(StringPairs()))
                TRY(http_set_header(spec, std::move(key), std::move(text)));
        } else if (name == "yönləndir") {
            spec.follow_redirects = arg_is_truthy(value);
        } else if (name == "parametrlər") {
            for (auto& pair : text_entries(value).value_or(StringPairs()))
                spec.params.push_back(std::move(pair));
        } else {
            return unknown_option(name);
        }
    }
    // At most one body is used: JSON first, then the form, then the raw value, with null counting
    // as not given. Since the headers are already set, JSON and form replace a Content-Type from
    // the header option, while text and bytes keep it.
    if (!json_value.is_null())
        TRY(http_set_json_body(spec, interp, json_value));
    else if (!form_value.is_null())
        TRY(http_set_form_body(spec, form_value));
    else if (!raw_value.is_null())
        TRY(http_set_body(spec, interp, raw_value));
    return spec;
}

Value http_request_object_new(HttpRequestSpec spec) {
    Rc<RequestBuilderState> state(new RequestBuilderState());
    state->spec = std::move(spec);
    Rc<NativeObject> object = native_object_with_methods("httpSorğusu", state, kBuilderMethods);
    RequestBuilderState* raw = state.get();
    // The lambda holds a plain pointer and does not keep the state alive, so it must not run after
    // the state is gone. It reads the stored URL, so added parameters are not shown, and a
    // password is masked.
    object->describe = [raw] {
        return "<httpSorğusu " + raw->spec.method + " " + http_shown_url(raw->spec.url) + ">";
    };
    return Value::from(std::move(object));
}

std::string http_request_url_text(const HttpRequestSpec& spec) {
    if (spec.params.empty()) return spec.url;
    std::string url = spec.url;
    url += spec.url.find('?') != std::string::npos ? '&' : '?';
    url += query_string_build(spec.params);
    return url;
}

std::string http_shown_url(std::string_view url) {
    UrlParts parts = parse_url(url);
    size_t at = parts.authority.rfind('@');
    if (at == std::string::npos) return std::string(url);
    // The first colon ends the user name, since the password may contain colons too. Without a
    // colon before the "@", or with nothing between them, there is no password to hide and the
    // text is returned unchanged.
    size_t colon = parts.authority.find(':');
    if (colon == std::string::npos || colon > at || colon + 1 == at) return std::string(url);
    // The authority follows the first "//" of the text.
    size_t start = url.find("//") + 2;
    std::string shown(url);
    shown.replace(start + colon + 1, at - colon - 1, "***");
    return shown;
}

// Header names are compared without regard to case, but only ASCII letters are folded. Names of
// different length are unequal, because both ends are given to std::equal.
bool header_names_equal(std::string_view a, std::string_view b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

Flow http_set_header(HttpRequestSpec& spec, std::string name, std::string value) {
    // A line break would end the header line early and let the rest of the text be read as further
    // headers, so such names and values are refused before the description is touched.
    if (has_line_break_or_nul(name) || has_line_break_or_nul(value))
        return runtime_error_new(
            "DəyərXətası", format_message("`{}` başlığında CR, LF və ya NUL ola bilməz", {name}),
            "SRV-R005");
    for (auto& [existing, text] : spec.headers)
        if (header_names_equal(existing, name)) {
            // The entry keeps its place and its first spelling; only the value changes.
            text = std::move(value);
            return Flow();
        }
    spec.headers.emplace_back(std::move(name), std::move(value));
    return Flow();
}

// Adds the type only when no Content-Type is present, so one chosen by the caller is kept.
void http_set_default_content_type(HttpRequestSpec& spec, std::string_view content_type) {
    for (const auto& header : spec.headers)
        if (header_names_equal(header.first, "Content-Type")) return;
    spec.headers.emplace_back("Content-Type", std::string(content_type));
}

Flow http_set_body(HttpRequestSpec& spec, Interpreter& interp, const Value& value) {
    if (value.is_null()) {
        // Only the body goes; headers set earlier, Content-Type included, remain.
        spec.body.reset();
    } else if (value.is_text()) {
        spec.body = std::string(value.text_view());
        http_set_default_content_type(spec, "text/plain; charset=utf-8");
    } else if (value.is(Value::Bytes)) {
        spec.body = value.as_bytes().bytes;
        http_set_default_content_type(spec, "application/octet-stream");
    } else {
        // Numbers, lists, dictionaries and other remaining kinds are sent as JSON, which replaces
        // the Content-Type instead of merely supplying a default.
        return http_set_json_body(spec, interp, value);
    }
    return Flow();
}

Flow http_set_json_body(HttpRequestSpec& spec, Interpreter& interp, const Value& value) {
    Value shaped = TRY(value_to_json_compatible(value));
    // The text is built apart and stored only when encoding has succeeded, so a failure leaves the
    // previous body in place. The separators put a space after each comma and colon.
    std::string text;
    TRY(value_to_json_text(interp, shaped, ", ", ": ", text));
    spec.body = std::move(text);
    return http_set_header(spec, "Content-Type", "application/json; charset=utf-8");
}

Flow http_set_form_body(HttpRequestSpec& spec, const Value& value) {
    std::optional<StringPairs> pairs = text_entries(value);
    if (!pairs)
        return runtime_error_new(
            "TipXətası",
            format_message("`forma` lüğət gözləyir, `{}` gəlib", {value_type_text(value)}),
            "SRV-T001");
    // Pairs keep the order of the dictionary. An empty dictionary gives a body that is present but
    // empty, which differs from the absent body that null gives in http_set_body.
    spec.body = query_string_build(*pairs);
    return http_set_header(spec, "Content-Type", "application/x-www-form-urlencoded");
}

std::string percent_encode_query(std::string_view text) {
    // The space is passed as a character to leave alone, so that it can become "+" afterwards. A
    // "+" in the text is not exempt and is escaped first, which keeps the two apart: "a b+c"
    // becomes "a+b%2Bc".
    std::string encoded = percent_encode(text, " ");
    std::replace(encoded.begin(), encoded.end(), ' ', '+');
    return encoded;
}

std::string query_string_build(const StringPairs& pairs) {
    std::string query;
    for (const auto& [name, value] : pairs) {
        // Once a pair has been written the text holds at least "=", so this test finds the first
        // pair correctly even when its name and value are empty.
        if (!query.empty()) query += '&';
        query += percent_encode_query(name);
        query += '=';
        query += percent_encode_query(value);
    }
    return query;
}

}  // namespace sirav
