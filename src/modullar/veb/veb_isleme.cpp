// Request handling: the middleware chain with its `növbəti` functions, the
// dispatch over the static mounts and the route table, the conversion of
// handler values into responses, and the 400, 404, 405 and 500 answers.
#include "modullar/http/http_metn.h"
#include "modullar/kit/kit.h"
#include "modullar/kodlasdirma/kodlasdirma.h"
#include "modullar/veb/veb.h"
#include "modullar/veb/veb_daxili.h"

namespace sirav {

namespace {

// One run of a middleware list: a copy of the list and its final step, the
// route's handler when `route` is set, else the application's dispatch.
struct Chain : RcBase {
    // The run's own list, so a position kept by a `növbəti` still names the same middleware if the
    // script adds others while the request is being answered.
    std::vector<Value> middlewares;
    Rc<WebApp> app;
    // Null in the application-wide run. The run of a route's own middlewares sets it, and the
    // chain then keeps the route alive until the last `növbəti` is gone.
    Rc<WebRoute> route;
};

// What one `növbəti` captures: the chain and the position of the
// middleware that received it.
struct NextState : NativeState {
    NextState(Rc<Chain> c, size_t i) : chain(std::move(c)), index(i) {}
    Rc<Chain> chain;
    size_t index;

    // The chain is shared by the `növbəti` of every middleware of one run:
    // shown by the last that holds it.
    void held_values(HeldValueVisitor& visit) override {
        if (chain->rc_count() != 1) return;
        for (Value& middleware : chain->middlewares)
            visit(middleware);
        visit(chain->app);
    }
};

// Declared ahead because the two call each other: the chain hands out next_function, and
// next_function continues the chain.
WebResult run_middleware_chain(Interpreter& interp, const Rc<Chain>& chain, size_t index,
                               const Value& request);

// The native function behind each `növbəti`. It resumes the chain one place after the middleware
// that received it: the one at 0 continues at 1. Nothing records that it was called, so a second
// call runs the rest of the chain again. The request passed on is the argument, which need not be
// the one the middleware was given.
Flow next_function(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                   std::span<NamedArg>) {
    const NextState& state = self.state_as<NextState>();
    // An error further down the chain leaves through here into the middleware that called
    // `növbəti`.
    Rc<WebResponse> response =
        TRY(run_middleware_chain(interp, state.chain, state.index + 1, args[0]));
    return web_response_object_new(std::move(response));
}

WebResult call_route_handler(Interpreter& interp, const WebRoute& route, const Value& request) {
    Value argument[] = {request};
    return response_from_result(interp, call_and_await(interp, route.handler, argument));
}

// Declared ahead because a chain can end in the dispatch, and the dispatch can start a second
// chain for a route with middlewares of its own.
WebResult dispatch_request(Interpreter& interp, WebApp& app, const Value& request);

// Runs the middleware at `index` and leaves the rest to its `növbəti`, so a middleware that
// returns without calling it answers the request alone. With two middlewares the indexes go 0, 1,
// 2, and 2 reaches the final step.
WebResult run_middleware_chain(Interpreter& interp, const Rc<Chain>& chain, size_t index,
                               const Value& request) {
    // An empty list gets here at once with index 0, so a chain without middlewares is just its
    // final step.
    if (index >= chain->middlewares.size()) {
        if (chain->route) return call_route_handler(interp, *chain->route, request);
        return dispatch_request(interp, *chain->app, request);
    }
    Value middleware = chain->middlewares[index];
    // The 1, 1 is the argument count; next_function reads args[0] without checking it.
    Value next = native_function_new("növbəti", 1, 1, &next_function,
                                     Rc<NativeState>(new NextState(chain, index)));
    Value arguments[] = {request, std::move(next)};
    return response_from_result(interp, call_and_await(interp, middleware, arguments));
}

// Starts a run at position 0. One request can pass here twice: first with the application's
// middlewares and no route, then from the dispatch with the matched route and its own list.
WebResult run_chain(Interpreter& interp, std::vector<Value> middlewares, Rc<WebApp> app,
                    Rc<WebRoute> route, const Value& request) {
    Rc<Chain> chain = make_rc<Chain>();
    chain->middlewares = std::move(middlewares);
    chain->app = std::move(app);
    chain->route = std::move(route);
    return run_middleware_chain(interp, chain, 0, request);
}

std::string route_list_html_items(const std::vector<Rc<WebRoute>>& routes) {
    std::string items;
    for (const Rc<WebRoute>& route : routes)
        items += "<li><code>" + route->method + "</code> " + route->pattern + "</li>";
    return items;
}

// The answer when no route fits and the script set no handler for it. It lists the registered
// routes in the order they are tried.
Rc<WebResponse> not_found_page(const WebApp& app, const WebRequest& request) {
    std::string body =
        "<!DOCTYPE html><html lang='az'><head><meta charset='utf-8'><title>404 — "
        "Tapılmadı</title><style>body{font-family:system-ui;max-width:42rem;margin:3rem "
        "auto;padding:0 1rem;line-height:1.6}code{background:#f4f4f5;padding:.1rem "
        ".3rem;border-radius:3px}h1{font-size:1.5rem}</style></head><body><h1>404 — <code>";
    // The path comes from the client, so it is escaped before it enters the markup.
    body += html_escape_basic(request.path);
    body +=
        "</code> tapılmadı</h1><p>Bu serverdə belə marşrut yoxdur.</p><h2>Mövcud "
        "marşrutlar</h2><ul>";
    body += route_list_html_items(app.routes);
    body += "</ul><p style='color:#71717a'>Sirav inkişaf serveri</p></body></html>";
    return web_response_new(std::move(body), 404, kTextHtml);
}

// The final step of the application-wide chain. It tries the static mounts, then the routes in
// registration order, where the first that fits both method and path wins, then answers 405 or
// 404. The application's middlewares are already running around it, so they see these answers too.
WebResult dispatch_request(Interpreter& interp, WebApp& app, const Value& request) {
    // Tested again although handle_web_request did so: a middleware may have passed any value to
    // `növbəti`.
    Rc<WebRequest> state = web_request_of(request);
    if (!state)
        return runtime_error_new(
            "TipXətası",
            format_message("`növbəti` sorğu gözləyir, `{}` gəlib", {value_type_text(request)}),
            "SRV-T001");
    // Mounts come before routes, so a file they serve hides a route with the same path. A null
    // response means no mount answered, and the routes are tried.
    if ((state->method == "GET" || state->method == "HEAD") && !app.static_mounts.empty()) {
        if (Rc<WebResponse> response = static_mount_step(interp, app, *state)) return response;
    }
    // A copy, because a running handler may register routes: growing app.routes would invalidate
    // the `route` reference still in use below.
    std::vector<Rc<WebRoute>> routes = app.routes;
    // Separates 405 from 404: with only POST registered for "/a", a GET of "/a" finds the path but
    // no method, and gets 405.
    bool path_matched = false;
    std::vector<std::optional<std::string>> groups;
    for (const Rc<WebRoute>& route : routes) {
        bool candidate = route->method == "*" || route->method == state->method;
        if (candidate && route_matches(*route, state->path, &groups)) {
            std::vector<std::pair<std::string, std::string>> params;
            // Group k belongs to name k. This holds because compile_route_pattern adds one
            // capturing group for each name and none for a bare `*`.
            for (size_t k = 0; k < route->param_names.size() && k < groups.size(); ++k) {
                // An optional parameter absent from the path gets no entry, which keeps it
                // distinct from a wildcard that matched empty text.
                if (!groups[k]) continue;
                const std::string& name = route->param_names[k];
                // A repeated name keeps its first place and takes the last value: "/:a/:a" on
                // "/1/2" gives the single entry a = 2.
                auto same = std::find_if(params.begin(), params.end(),
                                         [&](const auto& entry) { return entry.first == name; });
                if (same != params.end())
                    same->second = std::move(*groups[k]);
                else
                    params.emplace_back(name, std::move(*groups[k]));
            }
            // Set before the handler or the route's middlewares run, so both can read the
            // parameters. Middlewares of the application run earlier and find them only after
            // their `növbəti` returns.
            state->route_params = std::move(params);
            if (route->middlewares.empty()) return call_route_handler(interp, *route, request);
            // The chain needs an owning handle, while only a reference is at hand here.
            return run_chain(interp, route->middlewares, shared_app(app), route, request);
        }
        if (!path_matched && route_matches(*route, state->path, nullptr)) path_matched = true;
    }
    // Decided before the script's not-found handler is looked at, so that handler is not asked
    // about a wrong method.
    if (path_matched) return web_response_new("405 Metod icazəli deyil", 405, kTextPlain);
    // Held locally, so the value stays alive even if the handler installs another one while it
    // runs.
    Value not_found = app.not_found_handler;
    if (!not_found.is_null()) {
        Value argument[] = {request};
        return response_from_result(interp, call_and_await(interp, not_found, argument));
    }
    return not_found_page(app, *state);
}

// The path of the log line: control characters as "\xNN".
std::string printable_path(std::string_view path) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (char c : path) {
        // Where char is signed, bytes from 0x80 up would be negative, pass the test below 0x20 and
        // index kHex out of range. As unsigned they are copied unchanged, which keeps UTF-8
        // letters readable.
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            // High half first: a line feed, 0x0A, gives 0 and 10 and is written as "\x0a".
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

Rc<WebResponse> error_page(std::string_view error_text, std::string_view method_word,
                           std::string_view path) {
    std::string body =
        "<!DOCTYPE html><html lang='az'><head><meta charset='utf-8'><title>500 — Server "
        "xətası</title><style>body{font-family:system-ui;max-width:48rem;margin:3rem "
        "auto;padding:0 1rem;line-height:1.6}pre{background:#18181b;color:#fafafa;padding:1rem;"
        "border-radius:6px;overflow-x:auto}</style></head><body><h1>500 — Server "
        "xətası</h1><pre>";
    // Error texts may contain `<` or `&` from the script's own data, so they are escaped like the
    // path.
    body += html_escape_basic(error_text);
    body += "</pre><p><code>";
    body += method_word;
    body += " ";
    body += html_escape_basic(path);
    body += "</code></p></body></html>";
    return web_response_new(std::move(body), 500, kTextHtml);
}

// The answer to an error that left the chain: the error handler's, or the
// logged 500 page.
WebResult error_answer(Interpreter& interp, WebApp& app, const Value& request,
                       const WebRequest& state, const RuntimeError& error) {
    // With a handler set, its result becomes the answer and nothing is logged here. Without one,
    // or when it fails with an error itself, the built-in page is used.
    Value handler = app.error_handler;
    if (!handler.is_null()) {
        Value arguments[] = {request, error_to_value(error)};
        WebResult answer = response_from_result(interp, call_and_await(interp, handler, arguments));
        if (answer.is_ok()) return answer;
        // An error raised by the handler is dropped, and the log and page below report the first
        // one. A flow that is neither a value nor an error goes on to the caller.
        Flow failure = std::move(answer).propagate();
        if (!failure.is_error()) return failure;
    }
    std::string text(error.kind->view());
    text += ": " + error.message;
    if (error.span) text += " (" + span_location_text(*error.span) + ")";
    std::string method_word = http_method_alias(state.method);
    // Flushed first, so what the script printed before the error comes out ahead of the log line.
    flush_output(interp);
    write_error_line(interp, "✖ " + method_word + " " + printable_path(state.path) + " → " + text);
    // The page receives the path as it came and escapes it itself; the "\xNN" form is for the log
    // only.
    return error_page(text, method_word, state.path);
}

}  // namespace

// A flow without a value passes through untouched, so errors from handlers reach the caller in
// their original form.
WebResult response_from_result(Interpreter& interp, Flow result) {
    if (!result.is_ok()) return result;
    return response_from_value(interp, result.value());
}

// Calls a `növbəti` value from native code. next_function wraps the response in an object, and the
// first test in response_from_value takes it out again.
WebResult call_next_handler(Interpreter& interp, const Value& next, const Value& request) {
    Value argument[] = {request};
    return response_from_result(interp, call_and_await(interp, next, argument));
}

// Gives a handler's value its response. A value that already is a response comes back as the same
// one, so its status and headers survive each middleware it is returned through.
WebResult response_from_value(Interpreter& interp, const Value& value) {
    if (Rc<WebResponse> response = web_response_of(value)) return response;
    switch (value.tag()) {
        case Value::Null:
            return web_response_new({}, 204, kTextPlain);
        case Value::Bool:
        case Value::Int:
        case Value::BigInt:
        case Value::Float:
        case Value::List:
        case Value::Dict:
        case Value::Tuple:
        case Value::Instance:
            return json_response(interp, value);
        case Value::Text: {
            std::string_view text = value.text_view();
            // Only the first character decides: "<p>a</p>" is sent as HTML, but " <p>a</p>", with
            // a leading space, as plain text. Empty text is plain, and is tested first because
            // front() needs a character.
            bool html = !text.empty() && text.front() == '<';
            Rc<WebResponse> response = web_response_new({}, 200, html ? kTextHtml : kTextPlain);
            response->body = text_body(value);
            return response;
        }
        case Value::HtmlNode:
            return web_response_new(TRY(value_to_html(interp, value.as<HtmlNodeRecord>())), 200,
                                    kTextHtml);
        default:
            return web_response_new(TRY(value_to_text(interp, value)), 200, kTextPlain);
    }
}

// Checks the path segment by segment, splitting at `/`. Whole segments are compared, so ".." is
// refused while "a..b" and "..." pass.
bool is_unsafe_request_path(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos ||
        path.find('\\') != std::string_view::npos)
        return true;
    size_t start = 0;
    bool first = true;
    while (true) {
        size_t slash = path.find('/', start);
        std::string_view segment = path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        bool last = slash == std::string_view::npos;
        if (segment == "." || segment == "..") return true;
        // Empty segments are allowed only at the ends: "/a/" splits into "", "a", "" and passes,
        // while "/a//b" has an empty one in the middle and is refused.
        if (!first && segment.empty() && !last) return true;
        if (last) return false;
        first = false;
        start = slash + 1;
    }
}

std::string html_escape_basic(std::string_view text) {
    return html_escape_text(text, false);
}

// The entry for one request. A refused path gets 400 before any middleware runs; errors are turned
// into answers; other flows without a value are returned to the caller.
WebResult handle_web_request(const Rc<WebApp>& app, Interpreter& interp, const Value& request) {
    // The early returns below leave without taking the id, so one left by a previous request is
    // cleared before it could reach this response.
    app->new_session_id.reset();
    Rc<WebRequest> state = web_request_of(request);
    Rc<WebResponse> response;
    if (!state || is_unsafe_request_path(state->path)) {
        response = web_response_new("400 Yol etibarsızdır", 400, kTextPlain);
    } else {
        // The empty route makes dispatch_request the final step of this chain.
        WebResult result = run_chain(interp, app->middlewares, app, {}, request);
        if (!result.is_ok()) {
            Flow failure = std::move(result).propagate();
            if (!failure.is_error()) return failure;
            // Made after the chain has unwound, so the application's middlewares do not see this
            // answer.
            result = error_answer(interp, *app, request, *state, failure.error());
            if (!result.is_ok()) return result;
        }
        response = std::move(result).release_value();
    }
    // Takes the id and clears the field in one step. Done last, so the cookie also goes onto an
    // error page if the chain had set an id before failing.
    if (std::optional<std::string> id = std::exchange(app->new_session_id, std::nullopt)) {
        CookieSpec cookie;
        cookie.name = std::string(kSessionCookie);
        cookie.value = std::move(*id);
        cookie.max_age = kSessionMaxAge;
        // The id is URL-safe Base64: it can never be refused.
        (void)set_cookie_header(*response, cookie);
    }
    return response;
}

}  // namespace sirav
