// The `cavab` object and the `WebResponse` record behind it: headers and
// cookies, the response builders of the module and the web JSON form.
#include <cmath>

#include "modullar/kit/kit.h"
#include "modullar/kit/metn_heddi.h"
#include "modullar/kodlasdirma/kodlasdirma.h"
#include "modullar/veb/veb.h"
#include "modullar/veb/veb_daxili.h"
#include "ortaq/unikod.h"

namespace sirav {

namespace {

// The state of one `cavab` object; several objects may share the record.
struct ResponseState : NativeState {
    // Shares ownership, so the record lives as long as any object over it, and a change through
    // one object shows in the others.
    explicit ResponseState(Rc<WebResponse> r) : response(std::move(r)) {}
    Rc<WebResponse> response;
};

WebResponse& response_of(const NativeFunction& self) {
    return *self.state_as<ResponseState>().response;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// --- Methods ---------------------------------------------------------------------------

Flow method_kod(Interpreter&, const NativeFunction& self, std::span<Value> args,
                std::span<NamedArg>) {
    // The argument is converted first, so a failure leaves the old status. Returning the owner
    // lets calls be chained, as in `kod(404)` followed by `başlıq(...)`.
    response_of(self).status = TRY(arg_to_int(args[0], "kod"));
    return self.state->owner_value();
}

Flow method_basliq(Interpreter&, const NativeFunction& self, std::span<Value> args,
                   std::span<NamedArg>) {
    WebResponse& response = response_of(self);
    if (args.size() == 2) {
        TRY(response_set_header(response, key_text(args[0]), key_text(args[1])));
        return self.state->owner_value();
    }
    std::string name = unicode_lowercase(key_text(args[0]));
    // Cookies are kept apart from `headers`, since each needs its own Set-Cookie line, so a read
    // of that name joins them here: two cookies come back as "a=1; Path=/; …, b=2; Path=/; …".
    // With none stored the ordinary lookup below still runs.
    if (name == "set-cookie" && !response.cookies.empty()) {
        std::string joined;
        for (const std::string& cookie : response.cookies) {
            if (!joined.empty()) joined += ", ";
            joined += cookie;
        }
        return text_result(std::move(joined));
    }
    for (const auto& [header, value] : response.headers)
        if (unicode_lowercase(header) == name) return text_value_from_str(value);
    return Value();
}

// The position in this list is the slot number that `method_kuki` reads, so a reordering must
// change both.
constexpr std::string_view kCookieParameters[] = {"ad",         "dəyər",      "müddət",  "yol",
                                                  "yalnızHTTP", "təhlükəsiz", "eyniSayt"};

Flow method_kuki(Interpreter&, const NativeFunction& self, std::span<Value> args,
                 std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("kuki", args, named, kCookieParameters));
    CookieSpec cookie;
    const Value* max_age = slot_given(slots, 2);
    // A null `müddət` counts as not given and leaves the cookie without Max-Age; 0 is kept and
    // written.
    if (max_age && !max_age->is_null()) cookie.max_age = TRY(arg_to_int(*max_age, "kuki"));
    cookie.name = key_text(optional_arg(slots, 0));
    cookie.value = key_text(optional_arg(slots, 1));
    if (const Value* path = slot_given(slots, 3)) cookie.path = key_text(*path);
    if (const Value* http_only = slot_given(slots, 4)) cookie.http_only = arg_is_truthy(*http_only);
    if (const Value* secure = slot_given(slots, 5)) cookie.secure = arg_is_truthy(*secure);
    if (const Value* same_site = slot_given(slots, 6)) cookie.same_site = key_text(*same_site);
    TRY(set_cookie_header(response_of(self), cookie));
    return self.state->owner_value();
}

constexpr std::string_view kDeleteCookieParameters[] = {"a", "yol"};

Flow method_kuki_sil(Interpreter&, const NativeFunction& self, std::span<Value> args,
                     std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("kukiSil", args, named, kDeleteCookieParameters));
    std::string name = key_text(optional_arg(slots, 0));
    const Value* given_path = slot_given(slots, 1);
    // A browser drops a cookie only when the path matches the one it was set with, so a cookie set
    // under "/panel" needs that `yol` here as well.
    std::string path = given_path ? key_text(*given_path) : "/";
    TRY(header_text_error("Set-Cookie", name));
    TRY(header_text_error("Set-Cookie", path));
    // Max-Age=0 tells the browser to expire the cookie at once. The line is appended, so a cookie
    // of the same name set earlier on this response stays in the list before it.
    response_of(self).cookies.push_back(name + "=; Path=" + path + "; Max-Age=0");
    return self.state->owner_value();
}

Flow method_veziyyet(Interpreter&, const NativeFunction& self, std::span<Value>,
                     std::span<NamedArg>) {
    return Value::from_int(response_of(self).status);
}

// The body's bytes in memory: a body in a file is read in first.
Result<std::string_view> body_bytes(WebResponse& response) {
    // The view points into the body and holds only until the body is replaced; callers copy it
    // through `body_text` straight away.
    if (int error = response.body.load()) return library_io_error(error);
    return response.body.view();
}

Flow method_metn_et(Interpreter&, const NativeFunction& self, std::span<Value>,
                    std::span<NamedArg>) {
    return text_result(body_text(TRY(body_bytes(response_of(self)))));
}

Flow method_json(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    // The message is built from the same converted text that was parsed, so the error's index
    // falls at the right place even when bad bytes were replaced.
    std::string text = body_text(TRY(body_bytes(response_of(self))));
    auto parsed = parse_json_body(text);
    if (Value* value = std::get_if<Value>(&parsed)) return std::move(*value);
    const JsonBodyError& error = std::get<JsonBodyError>(parsed);
    return runtime_error_new("JSONXətası", json_error_text(text, error.message, error.index),
                             "SRV-R005");
}

Flow method_uzunluq(Interpreter&, const NativeFunction& self, std::span<Value>,
                    std::span<NamedArg>) {
    return Value::from_int(static_cast<int64_t>(response_of(self).body.size()));
}

Flow method_ugurludur(Interpreter&, const NativeFunction& self, std::span<Value>,
                      std::span<NamedArg>) {
    int64_t status = response_of(self).status;
    // Redirects count as success too: 302 gives true, 404 and 199 false.
    return Value::from_bool(status >= 200 && status <= 399);
}

constexpr NativeEntry kResponseMethods[] = {
    {"kod", 1, 1, &method_kod},
    {"başlıq", 1, 2, &method_basliq},
    {"kuki", 2, 2, &method_kuki},
    {"kukiSil", 1, 2, &method_kuki_sil},
    {"vəziyyət", 0, 0, &method_veziyyet},
    {"mətnƏt", 0, 0, &method_metn_et},
    {"json", 0, 0, &method_json},
    {"uzunluq", 0, 0, &method_uzunluq},
    {"uğurludur", 0, 0, &method_ugurludur},
};

// --- Builders --------------------------------------------------------------------------

WebResult redirect(const Value& target, int64_t status) {
    // The target is checked before a record exists, so a bad one yields only the error. A new
    // record holds just Content-Type, so appending cannot double a Location.
    std::string location = key_text(target);
    TRY(header_text_error("Location", location));
    Rc<WebResponse> response = web_response_new({}, status, kTextPlain);
    response->headers.emplace_back("Location", std::move(location));
    return response;
}

// Starts with "<html" (any case) after leading white space.
bool opens_html_element(std::string_view text) {
    std::string_view trimmed = trim_white_space(text);
    if (trimmed.size() < 5) return false;
    // Only five bytes are compared, so attributes may follow; a text that already opens with a
    // doctype does not match and gets no second one.
    std::string head(trimmed.substr(0, 5));
    for (char& c : head)
        c = ascii_lower(c);
    return head == "<html";
}

}  // namespace

// --- The record ------------------------------------------------------------------------

namespace {

// A text of the script as the bytes of a body.
struct TextBytes final : HttpBody::Bytes {
    // `view` is taken from the member, not the parameter, so it points at text this record keeps
    // alive for as long as the body is in use.
    explicit TextBytes(const Value& value) : text(value) { view = text.text_view(); }
    Value text;
};

}  // namespace

// The body shares the script's text without a copy; an empty text needs no record. The value must
// be a text.
HttpBody text_body(const Value& text) {
    if (text.text_view().empty()) return HttpBody();
    return HttpBody(Rc<HttpBody::Bytes>(new TextBytes(text)));
}

Rc<WebResponse> web_response_new(std::string body, int64_t status, std::string_view content_type) {
    Rc<WebResponse> response = make_rc<WebResponse>();
    response->status = status;
    response->headers.emplace_back("Content-Type", std::string(content_type));
    response->body = std::move(body);
    return response;
}

Value web_response_object_new(Rc<WebResponse> response) {
    // Taken before the move empties `response`. The state owns the record, so `describe` needs no
    // reference of its own.
    WebResponse* raw = response.get();
    Rc<NativeState> state(new ResponseState(std::move(response)));
    Rc<NativeObject> object = web_object_new(state, kResponseMethods);
    object->describe = [raw] {
        return "<cavab " + std::to_string(raw->status) + " " + std::to_string(raw->body.size()) +
               " bayt>";
    };
    return Value::from(std::move(object));
}

Rc<WebResponse> web_response_of(const Value& value) {
    Rc<ResponseState> state = native_downcast<ResponseState>(value);
    return state ? state->response : Rc<WebResponse>();
}

Flow header_text_error(std::string_view what, std::string_view text) {
    // The length 3 is spelled out because the NUL would otherwise end the literal. A CR LF let
    // through would start a new header: "a\r\nX: 1" would send a header X as well.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos)
        return Flow::ok();
    return runtime_error_new("DəyərXətası",
                             format_message("`{}` başlığında CR, LF və ya NUL ola bilməz", {what}),
                             "SRV-R005");
}

Flow response_set_header(WebResponse& response, std::string_view name, std::string_view value) {
    // Name and value are both checked before anything changes. A match replaces only the value, at
    // its old position and under its old spelling: setting "content-type" keeps "Content-Type".
    TRY(header_text_error(name, name));
    TRY(header_text_error(name, value));
    for (auto& [header, old] : response.headers) {
        if (equal_ignoring_ascii_case(header, name)) {
            old.assign(value);
            return Flow::ok();
        }
    }
    response.headers.emplace_back(std::string(name), std::string(value));
    return Flow::ok();
}

std::optional<std::string> response_header(const WebResponse& response, std::string_view name) {
    for (const auto& [header, value] : response.headers)
        if (equal_ignoring_ascii_case(header, name)) return value;
    return std::nullopt;
}

Flow set_cookie_header(WebResponse& response, const CookieSpec& cookie) {
    // These three go into the line as written; the value is percent-encoded instead of checked.
    // The line is stored only once complete, as "a=1; Path=/; SameSite=Lax; Max-Age=60".
    TRY(header_text_error("Set-Cookie", cookie.name));
    TRY(header_text_error("Set-Cookie", cookie.path));
    TRY(header_text_error("Set-Cookie", cookie.same_site));
    std::string text = cookie.name + "=" + percent_encode(cookie.value, "/");
    text += "; Path=" + cookie.path;
    text += "; SameSite=" + cookie.same_site;
    if (cookie.max_age) text += "; Max-Age=" + std::to_string(*cookie.max_age);
    if (cookie.http_only) text += "; HttpOnly";
    if (cookie.secure) text += "; Secure";
    response.cookies.push_back(std::move(text));
    return Flow::ok();
}

std::string body_text(std::string_view bytes) {
    // Invalid UTF-8 is replaced rather than refused, so reading a binary body as text loses bytes
    // but does not fail.
    if (utf8::valid(bytes)) return std::string(bytes);
    std::string text;
    utf8::append_lossy(text, bytes);
    return text;
}

// --- Web JSON --------------------------------------------------------------------------

namespace {

constexpr JsonForm kWebJson{.bytes_and_ranges = true};

}  // namespace

Result<std::string> web_json_text(Interpreter& interp, const Value& value) {
    Value shaped = TRY(value_to_json_compatible(value, kWebJson));
    std::string text;
    TRY(value_to_json_text(interp, shaped, kWebJson, text));
    return text;
}

// --- Builders --------------------------------------------------------------------------

WebResult text_response(Interpreter& interp, const Value& value) {
    if (!value.is_text())
        return web_response_new(TRY(value_to_text(interp, value)), 200, kTextPlain);
    // A text takes its own way so that its bytes are shared through `text_body`; other values are
    // first turned into a new string.
    Rc<WebResponse> response = web_response_new({}, 200, kTextPlain);
    response->body = text_body(value);
    return response;
}

WebResult html_response(Interpreter& interp, const Value& value) {
    std::string text = value.is(Value::HtmlNode)
                           ? TRY(value_to_html(interp, value.as<HtmlNodeRecord>()))
                           : TRY(value_to_text(interp, value));
    // Only a whole page gets the doctype; a fragment such as a lone paragraph goes out as it is.
    // Without it browsers fall back to quirks mode.
    if (opens_html_element(text)) text.insert(0, "<!DOCTYPE html>\n");
    return web_response_new(std::move(text), 200, kTextHtml);
}

WebResult json_response(Interpreter& interp, const Value& value) {
    return web_response_new(TRY(web_json_text(interp, value)), 200, kApplicationJson);
}

WebResult redirect_response(Interpreter&, const Value& value) {
    return redirect(value, 302);
}

WebResult permanent_redirect_response(Interpreter&, const Value& value) {
    // Clients may cache a 301 and skip the server next time, so it fits only addresses that have
    // moved for good.
    return redirect(value, 301);
}

}  // namespace sirav
