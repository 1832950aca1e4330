// The five ready-made middlewares and their constructors.
#include <cmath>
#include <ctime>

#include "api/icra.h"
#include "modullar/http/http_metn.h"
#include "modullar/kit/kit.h"
#include "modullar/sixma/sixma.h"
#include "modullar/veb/veb.h"
#include "modullar/veb/veb_ara.h"
#include "modullar/veb/veb_tel.h"

namespace sirav {

namespace {

// The request of a middleware's first argument, or `TipXətası` "sorğu
// gözlənilirdi, `{}` gəlib" (SRV-T001).
Result<Rc<WebRequest>> middleware_result_type_error(const Value& value) {
    // An empty Rc means that the value is no request, so the error is reached only then; a caller
    // that unwraps the result with TRY holds a request that can be dereferenced.
    if (Rc<WebRequest> request = web_request_of(value)) return request;
    return runtime_error_new(
        "TipXətası", format_message("sorğu gözlənilirdi, `{}` gəlib", {value_type_text(value)}),
        "SRV-T001");
}

// The shared last step of the middlewares: the native response is wrapped as a language object, so
// that a middleware further out receives the same kind of value as from a handler.
Flow answer(Rc<WebResponse> response) {
    return web_response_object_new(std::move(response));
}

// Seconds since the epoch with the fraction kept: 10 s and 500000000 ns give 10.5. `now` starts
// zeroed, so a failed clock read yields 0, and a clock set before 1970 is raised to 0 as well.
double wall_clock_seconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    double seconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    return seconds < 0 ? 0 : seconds;
}

// --- jurnal ------------------------------------------------------------------------

Flow request_log_middleware(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                            std::span<NamedArg>) {
    // Taken before the chain runs, so the difference covers the handler and every middleware
    // further in: 0.25 s is logged as 250 milliseconds.
    double start = monotonic_seconds();
    // args[0] is the request and args[1] the next handler. An error from the chain leaves through
    // TRY at once, so no line is logged for it.
    Rc<WebResponse> response = TRY(call_next_handler(interp, args[1], args[0]));
    double milliseconds = (monotonic_seconds() - start) * 1000.0;
    Rc<WebRequest> request = TRY(middleware_result_type_error(args[0]));
    write_output_line(interp, request_log_line(response->status, http_method_alias(request->method),
                                               request->path, milliseconds, response->body.size()));
    flush_output(interp);
    return answer(std::move(response));
}

// --- CORS --------------------------------------------------------------------------

struct CorsSettings : NativeState {
    // Both texts are header values joined once by the constructor; requests only read them.
    std::string origins;
    std::string methods;
};

// Null and other falsy values give the fallback, except that a list is always joined: "GET" and
// "POST" become "GET, POST", and an empty list becomes empty text, not the fallback. The separator
// depends on text already joined, so empty items at the front add none.
std::string cors_list_text(const Value& value, std::string_view fallback) {
    if (value.is_null()) return std::string(fallback);
    if (value.is(Value::List)) {
        std::vector<Value> items = list_items_or_empty(value);
        std::string joined;
        for (const std::string& text : values_to_texts(items)) {
            if (!joined.empty()) joined += ", ";
            joined += text;
        }
        return joined;
    }
    return arg_is_truthy(value) ? key_text(value) : std::string(fallback);
}

Flow cors_middleware(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                     std::span<NamedArg>) {
    // `state_as` must name the type that the constructor attached to this function; the two have
    // to change together.
    const CorsSettings& settings = self.state_as<CorsSettings>();
    Rc<WebRequest> request = TRY(middleware_result_type_error(args[0]));
    Rc<WebResponse> response;
    // An OPTIONS request is answered here with an empty 204 and the next handler is not called.
    // Both branches then meet at the headers below.
    if (request->method == "OPTIONS")
        response = web_response_new("", 204, kTextPlain);
    else
        response = TRY(call_next_handler(interp, args[1], args[0]));
    TRY(response_set_header(*response, "Access-Control-Allow-Origin", settings.origins));
    TRY(response_set_header(*response, "Access-Control-Allow-Methods", settings.methods));
    TRY(response_set_header(*response, "Access-Control-Allow-Headers",
                            "Content-Type, Authorization"));
    return answer(std::move(response));
}

// --- sıxma -------------------------------------------------------------------------

struct GzipSettings : NativeState {
    // Body size in bytes from which compression is tried: with 512, a body of 511 bytes goes out
    // as it is and one of 512 qualifies.
    int64_t minimum = 512;
};

Flow gzip_middleware(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                     std::span<NamedArg>) {
    int64_t minimum = self.state_as<GzipSettings>().minimum;
    Rc<WebResponse> response = TRY(call_next_handler(interp, args[1], args[0]));
    Rc<WebRequest> request = TRY(middleware_result_type_error(args[0]));
    // A missing header reads as empty text, in which "gzip" is not found, so such a client gets
    // the body uncompressed.
    std::string accepted = request_header_value(*request, "accept-encoding").value_or("");
    std::string content_type = response_header(*response, "Content-Type").value_or("");
    // 1xx, 204 and 304 are written without a body, so there is nothing to
    // compress. A body in a file is read in to be compressed; one that
    // cannot be read goes out as it is.
    if (accepted.find("gzip") != std::string::npos && body_is_compressible(content_type) &&
        static_cast<int64_t>(response->body.size()) >= minimum &&
        !response_header(*response, "Content-Encoding") && !status_forbids_body(response->status) &&
        response->body.load() == 0) {
        // `load` stands last in the condition, so a file is read only once every cheaper test has
        // passed, and its success is needed before the bytes are viewed here.
        response->body = gzip_compress(response->body.view(), 6);
        // This header also stops a second compression: the same middleware further out in the
        // chain finds it and leaves the body alone.
        TRY(response_set_header(*response, "Content-Encoding", "gzip"));
        // Tells caches that the body depends on the request's Accept-Encoding.
        TRY(response_set_header(*response, "Vary", "Accept-Encoding"));
    }
    return answer(std::move(response));
}

// --- sürətLimiti -------------------------------------------------------------------

struct RateLimitState : NativeState {
    // Each constructor call makes its own counter, so two limiters count apart, while one limiter
    // used in several places shares its counts.
    RateLimitState(double window, int64_t limit) : counter(window, limit) {}
    RateLimitCounter counter;
};

Flow rate_limit_middleware(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                           std::span<NamedArg>) {
    double now = wall_clock_seconds();
    RateLimitState& state = self.state_as<RateLimitState>();
    Rc<WebRequest> request = TRY(middleware_result_type_error(args[0]));
    // The counting ends before the rest of the chain runs, so the chain may
    // reach this same middleware again.
    if (state.counter.admit(request->peer_ip, now)) {
        Rc<WebResponse> response = TRY(call_next_handler(interp, args[1], args[0]));
        return answer(std::move(response));
    }
    // The chain is not called for a refused request. Retry-After is derived from the length of the
    // whole window, not from the time left in it.
    Rc<WebResponse> refused = web_response_new("429 Too Many Requests", 429, kTextPlain);
    TRY(response_set_header(*refused, "Retry-After",
                            std::to_string(window_whole_seconds(state.counter.window()))));
    return answer(std::move(refused));
}

// --- təhlükəsizlikBaşlıqları -------------------------------------------------------

Flow security_headers_middleware(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                                 std::span<NamedArg>) {
    Rc<WebResponse> response = TRY(call_next_handler(interp, args[1], args[0]));
    TRY(response_set_header(*response, "X-Content-Type-Options", "nosniff"));
    TRY(response_set_header(*response, "X-Frame-Options", "DENY"));
    TRY(response_set_header(*response, "Referrer-Policy", "strict-origin-when-cross-origin"));
    // The value 0 is an instruction, not a missing setting: it switches off the XSS filter built
    // into older browsers.
    TRY(response_set_header(*response, "X-XSS-Protection", "0"));
    return answer(std::move(response));
}

}  // namespace

// --- Constructors ------------------------------------------------------------------

Flow veb_jurnal(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    // The middlewares index args[0] and args[1] without checking, so the bounds of two arguments
    // given here must stay.
    return native_function_new("jurnal", 2, 2, &request_log_middleware);
}

Flow veb_cors(Interpreter&, const NativeFunction&, std::span<Value> args,
              std::span<NamedArg> named) {
    static constexpr std::string_view kParameters[] = {"mənbələr", "metodlar"};
    ArgSlots slots = TRY(bind_named_args("CORS", args, named, kParameters));
    Rc<CorsSettings> settings = make_rc<CorsSettings>();
    settings->origins = cors_list_text(slot_or(slots, 0, Value()), "*");
    const Value* methods = slot_given(slots, 1);
    // Only a list replaces the default methods. For a list the "" fallback is never consulted, so
    // an empty list gives an empty header value.
    settings->methods = methods && methods->is(Value::List)
                            ? cors_list_text(*methods, "")
                            : std::string("GET, POST, PUT, PATCH, DELETE, OPTIONS");
    return native_function_new("CORS", 2, 2, &cors_middleware, std::move(settings));
}

Flow veb_sixma(Interpreter&, const NativeFunction&, std::span<Value> args,
               std::span<NamedArg> named) {
    static constexpr std::string_view kParameters[] = {"minimum"};
    ArgSlots slots = TRY(bind_named_args("sıxma", args, named, kParameters));
    Rc<GzipSettings> settings = make_rc<GzipSettings>();
    // Without the argument the default of the struct stays. A minimum of 0 or less lets a body of
    // any size pass the size test, even an empty one.
    if (const Value* minimum = slot_given(slots, 0))
        settings->minimum = TRY(arg_to_int(*minimum, "sıxma"));
    return native_function_new("sıxma", 2, 2, &gzip_middleware, std::move(settings));
}

Flow veb_suret_limiti(Interpreter&, const NativeFunction&, std::span<Value> args,
                      std::span<NamedArg> named) {
    static constexpr std::string_view kParameters[] = {"say", "pəncərə"};
    ArgSlots slots = TRY(bind_named_args("sürətLimiti", args, named, kParameters));
    // Without arguments the limit is 100 requests in a window of 60 seconds; either may be given
    // alone.
    int64_t limit = 100;
    if (const Value* count = slot_given(slots, 0)) limit = TRY(arg_to_int(*count, "sürətLimiti"));
    double window = 60;
    if (const Value* given = slot_given(slots, 1)) window = parse_rate_window(*given);
    return native_function_new("sürətLimiti", 2, 2, &rate_limit_middleware,
                               make_rc<RateLimitState>(window, limit));
}

Flow veb_tehlukesizlik(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return native_function_new("təhlükəsizlikBaşlıqları", 2, 2, &security_headers_middleware);
}

}  // namespace sirav
