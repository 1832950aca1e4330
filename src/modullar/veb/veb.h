// The web module `veb`: the records every part of it shares and the
// operations one part calls in another.
//
// - `WebApp`, the state of a `server` object (routes, middlewares, static
//   mounts, handlers, sessions); `WebRoute` and `WebGroup` for routes and
//   route groups (veb_marsrut.cpp).
// - `WebResponse`, the record behind every `cavab` object, with the
//   builders and the web JSON form (veb_cavab.cpp).
// - `WebRequest`, the state of a `sorğu` object, with header, cookie and
//   JSON-body readers (veb_sorgu.cpp).
// - `handle_web_request`: one request through the middleware chain, the
//   static mounts and the route table to one response (veb_isleme.cpp); the
//   server loop and the test client (veb_sinaq.cpp) both call it.
//
// Where the other pieces plug in. Each is declared here and built in its
// own files:
// - the static-mount step (`static_mount_step`, run by the dispatcher for
//   GET and HEAD before the routes) and `server.statik`: veb_statik*;
//   `veb.fayl` (`file_response`) and `veb.yüklə`: veb_fayl*;
// - sessions: `sorğu.sessiya` (`session_object_new`) and `veb.sessiya`:
//   veb_sessiya*; the session functions set `WebApp::new_session_id`, and
//   `handle_web_request` adds the cookie `sirav_sessiya` to the response;
// - `server.dinlə` and the built-in middlewares: veb_server*/veb_ara*;
// - `veb.şablon`: sablon*; the template folder is kept here
//   (`set_template_folder`, `template_folder`).
//
// Everything runs on the run thread. No operation keeps a reference into a
// record's lists while script code runs: lists are copied first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "api/icra.h"
#include "api/yerli.h"
#include "modullar/naxis/naxis.h"
#include "modullar/veb/veb_govde.h"

namespace sirav {

// The type text of every web object.
inline constexpr std::string_view kWebObjectType = "istənilən";
inline constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";
inline constexpr std::string_view kTextHtml = "text/html; charset=utf-8";
inline constexpr std::string_view kApplicationJson = "application/json; charset=utf-8";
inline constexpr std::string_view kSessionCookie = "sirav_sessiya";
inline constexpr int64_t kSessionMaxAge = 86400;

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// --- Responses -----------------------------------------------------------------------

// One answer: status, headers (one entry per name, compared ignoring ASCII
// case, in insertion order), Set-Cookie values (each without the
// "Set-Cookie: " prefix) and body. Shared by every `cavab` object made
// around it; nothing freezes it until it is written. The body's bytes are
// shared with the answers that write them (veb_govde.h): a body is changed
// by assigning a new one.
struct WebResponse : RcBase {
    int64_t status = 200;
    HeaderPairs headers;
    std::vector<std::string> cookies;
    HttpBody body;
};

using WebResult = Result<Rc<WebResponse>>;

// A record with the single header "Content-Type".
Rc<WebResponse> web_response_new(std::string body, int64_t status, std::string_view content_type);
// The body of a text value: the text itself, held rather than copied
// (texts never change while shared).
HttpBody text_body(const Value& text);
// A new `cavab` object around the record.
Value web_response_object_new(Rc<WebResponse> response);
// The record of a `cavab` object; null for any other value.
Rc<WebResponse> web_response_of(const Value& value);

// Replaces the value of the entry whose name matches ignoring ASCII case,
// in place and keeping its first spelling, or appends the entry. A name or
// value holding CR, LF or NUL is refused (`header_text_error`) and nothing
// changes.
Flow response_set_header(WebResponse& response, std::string_view name, std::string_view value);
// The value of the first header whose name matches ignoring ASCII case.
std::optional<std::string> response_header(const WebResponse& response, std::string_view name);

// One Set-Cookie value: "name=value" (value percent-encoded, "/" kept),
// "Path=", "SameSite=", then "Max-Age=" when given, "HttpOnly", "Secure".
// A name, path or same-site text holding CR, LF or NUL is refused.
struct CookieSpec {
    std::string name;
    std::string value;
    std::optional<int64_t> max_age;
    std::string path = "/";
    bool http_only = true;
    bool secure = false;
    std::string same_site = "Lax";
};
Flow set_cookie_header(WebResponse& response, const CookieSpec& cookie);

// `DəyərXətası` "`{}` başlığında CR, LF və ya NUL ola bilməz" (SRV-R005)
// when `text` holds one of them; `Flow::ok()` otherwise.
Flow header_text_error(std::string_view what, std::string_view text);

// The JSON text of a value, with ", " and ": ": bytes as padded standard
// Base64; lists, sets, tuples and ranges as arrays; dictionaries and
// objects as objects with text keys (`key_text`; a repeated text keeps the
// first place and the last value); enum members as their names. The value
// is shaped whole before a byte is written, so a value that holds itself
// or nests too deep fails as the JSON writer does before any other refusal.
Result<std::string> web_json_text(Interpreter& interp, const Value& value);

// The builders behind `veb.mətn`, `veb.html`, `veb.json`, `veb.yönləndir`
// and `veb.yönləndirDaimi` (and `veb.fayl`'s `file_response`).
using ResponseBuilder = WebResult (*)(Interpreter& interp, const Value& value);
WebResult text_response(Interpreter& interp, const Value& value);
WebResult html_response(Interpreter& interp, const Value& value);
WebResult json_response(Interpreter& interp, const Value& value);
WebResult redirect_response(Interpreter& interp, const Value& value);
WebResult permanent_redirect_response(Interpreter& interp, const Value& value);

// The body read as UTF-8 with replacement characters.
std::string body_text(std::string_view bytes);

// --- Requests ------------------------------------------------------------------------

struct WebApp;
struct SessionData;

// The state of a `sorğu` object. The first seven fields never change after
// it is built; the last three are replaced whole.
struct WebRequest : NativeState {
    std::string method;  // as received, such as "GET"
    std::string path;    // percent-decoded, UTF-8 with replacement characters
    std::string query;   // as received, without "?"
    // Lower-cased names (full Unicode mapping); a repeated name keeps the
    // first place and the last value.
    HeaderPairs headers;
    std::string body;
    std::string peer_ip;
    Rc<WebApp> app;

    std::vector<std::pair<std::string, std::string>> route_params;
    Rc<SessionData> session_slot;
    std::optional<Value> json_cache;

    // The application, the JSON body read, and the session.
    void held_values(HeldValueVisitor& visit) override;
};

// The `sorğu` value of a new request; the header pairs go in under their
// lower-cased names.
Value web_request_new(Rc<WebApp> app, std::string method, std::string path, std::string query,
                      const HeaderPairs& headers, std::string body, std::string peer_ip);
// The request of a `sorğu` value; null for any other value.
Rc<WebRequest> web_request_of(const Value& value);

std::optional<std::string> request_header_value(const WebRequest& request, std::string_view name);
// The first cookie of that name in the "cookie" header, trimmed and
// percent-decoded.
std::optional<std::string> request_cookie_value(const WebRequest& request, std::string_view name);

// One JSON value from the whole text: the value, or the reader's bare
// message and the character index where it stopped.
struct JsonBodyError {
    std::string message;
    size_t index = 0;
};
std::variant<Value, JsonBodyError> parse_json_body(std::string_view text);
// "{message}: line {} column {} (char {})".
std::string json_error_text(std::string_view text, std::string_view message, size_t index);

// --- Routes, groups and the application ----------------------------------------------

struct WebRoute : RcBase {
    std::string method;   // "GET" … or "*"
    std::string pattern;  // the full pattern, group prefix included
    Rc<CompiledPattern> regex;
    std::vector<std::string> param_names;
    std::vector<Value> middlewares;
    Value handler;
};

// The expression text and parameter names of a route pattern: "/kitab/:id"
// gives "^/kitab/([^/]+)/?$" and ["id"].
struct RoutePatternSource {
    std::string expression;
    std::vector<std::string> param_names;
};
RoutePatternSource compile_route_pattern(std::string_view pattern);

// Whether the route's expression matches the whole path; with `groups`,
// the captured texts of its parameters (none for a group that took no
// part). A failure of the engine counts as no match.
bool route_matches(const WebRoute& route, std::string_view path,
                   std::vector<std::optional<std::string>>* groups);

// One folder served under a URL prefix (`server.statik`).
struct StaticMount {
    std::string prefix;  // without trailing "/"; empty matches every path
    std::string folder;  // after `resolve_web_file_path`
    std::string index;   // the index file name; empty for none
};

// One session: its values in insertion order, kept as the script's own
// values, and the moment it was made (monotonic seconds). The application's
// store and the requests that resolved it share it, and each shows it as
// its own reference; the session shows its values.
struct SessionData : ValueHolder {
    std::vector<std::pair<std::string, Value>> values;
    double created = 0;

    void held_values(HeldValueVisitor& visit) override;
};

// The state of a `server` object; every method, group and request of the
// application holds it.
struct WebApp : NativeState {
    std::vector<Rc<WebRoute>> routes;
    std::vector<Value> middlewares;
    std::vector<StaticMount> static_mounts;
    Value error_handler;
    Value not_found_handler;
    // The id of a session made while the current request runs.
    std::optional<std::string> new_session_id;
    std::unordered_map<std::string, Rc<SessionData>> sessions;
    double last_session_sweep = 0;  // when expired sessions were last swept out
    bool stop_requested = false;

    // The middlewares and handlers, the routes' values while nothing else (a
    // request under way) shares the route, and the sessions.
    void held_values(HeldValueVisitor& visit) override;
};

// The application of a `server` value; null for any other value.
Rc<WebApp> web_app_of(const Value& value);

// --- Request handling ----------------------------------------------------------------

// One request to one response: unsafe paths answered 400, the middleware
// chain, the static mounts and routes, the error handler or the 500 page
// (with one line on standard error), and the session cookie. An error
// never leaves it; a control flow such as the exit of `dayan` does.
WebResult handle_web_request(const Rc<WebApp>& app, Interpreter& interp, const Value& request);

// Calls a middleware's `növbəti` with the request and converts what it
// gives; for the built-in middlewares.
WebResult call_next_handler(Interpreter& interp, const Value& next, const Value& request);
// A handler's value as a response: a `cavab` as it is, `boş` 204, texts
// as HTML or plain text, JSON for numbers and collections, markup as HTML.
WebResult response_from_value(Interpreter& interp, const Value& value);

// Empty; holding NUL or "\"; a "." or ".." segment; an empty segment that
// is not the last.
bool is_unsafe_request_path(std::string_view path);
// "&", "<", ">" escaped, quotes not.
std::string html_escape_basic(std::string_view text);

// --- Pieces built in other files -----------------------------------------------------

// The static-mount step: a finished response, or null to go on to routes.
Rc<WebResponse> static_mount_step(Interpreter& interp, WebApp& app, const WebRequest& request);
// `veb.fayl`'s builder.
WebResult file_response(Interpreter& interp, const Value& path);
// A new `sessiya` object over the request.
Flow session_object_new(const Rc<WebRequest>& request);

// Module members and `server` methods built elsewhere.
Flow veb_yukle(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow veb_sablon(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow veb_jurnal(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow veb_cors(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow veb_sixma(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow veb_tehlukesizlik(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow veb_sessiya(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow veb_suret_limiti(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
// `server.statik` and `server.dinlə`: their state is the `WebApp`
// (`self.state_as<WebApp>()`, the object through `owner_value()`).
Flow server_statik(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow server_dinle(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);

// The template folder of the running interpreter; none until set.
void set_template_folder(const Interpreter& interp, std::string folder);
std::optional<std::string> template_folder(const Interpreter& interp);

// --- The module ----------------------------------------------------------------------

Value register_veb_module(Interpreter& interp);

}  // namespace sirav
