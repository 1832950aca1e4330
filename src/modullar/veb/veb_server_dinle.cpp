// `server.dinlə`: the address from the environment and the arguments, the
// bind with its one failure, the banner, and the loop's handler that runs
// the application on every request and gives back its answer.
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "api/icra.h"
#include "modullar/http/http_metn.h"
#include "modullar/kit/kit.h"
#include "modullar/kodlasdirma/kodlasdirma.h"
#include "modullar/kodlasdirma/url.h"
#include "modullar/veb/veb.h"
#include "modullar/veb/veb_daxili.h"
#include "modullar/veb/veb_server.h"

namespace sirav {

namespace {

// The line on standard error for a connection closed because memory ran
// out while it was served (its peer's IP address filled in).
constexpr std::string_view kOutOfMemoryLine =
    "✖ {} → YaddaşBitdiXətası: yaddaş çatmadı, bağlantı bağlandı";

// A variable counts when it is set, valid UTF-8 and not empty.
const char* usable_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value || !utf8::valid(value)) return nullptr;
    return value;
}

// Runs one request the loop read through the application and gives back
// its answer. A control flow (the exit of `dayan`) leaves the connection
// unanswered and ends the loop; it becomes the result of `dinlə`.
class AppRequestHandler {
public:
    AppRequestHandler(Interpreter& interp, Rc<WebApp> app)
        : m_interp(interp), m_app(std::move(app)) {}

    HttpAfterRequest operator()(HttpIncoming& incoming, HttpAnswer& answer) {
        UrlParts target = parse_url(incoming.head.target);
        std::string path = percent_decode_text(target.path);
        if (path.empty()) path = "/";
        Value request = web_request_new(m_app, incoming.head.method, std::move(path),
                                        std::move(target.query), incoming.head.headers,
                                        std::move(incoming.body), std::move(incoming.peer_ip));
        WebResult outcome = handle_web_request(m_app, m_interp, request);
        if (!outcome.is_ok()) {
            m_ending = std::move(outcome).propagate();
            return HttpAfterRequest::Stop;
        }
        const Rc<WebResponse>& response = outcome.value();
        HttpResponseView view;
        view.status = response->status;
        view.reason = http_status_reason(response->status);
        view.headers = response->headers;
        view.cookies = response->cookies;
        // The answer shares the body's bytes (or leaves them in their file):
        // a body many peers ask for is held once however many connections
        // write it.
        answer = http_answer(incoming.head.method, view, response->body);
        flush_output(m_interp);
        return m_app->stop_requested ? HttpAfterRequest::Stop : HttpAfterRequest::Next;
    }

    Flow take_ending() { return std::move(m_ending); }

private:
    Interpreter& m_interp;
    Rc<WebApp> m_app;
    Flow m_ending = Value();
};

}  // namespace

Result<ServeAddress> serve_address(const Value* port_arg, const Value* host_arg) {
    ServeAddress address;
    if (const char* port = usable_variable("PORT")) {
        address.port = TRY(arg_to_int(text_value_from_str(port), "dinlə"));
    } else if (const char* sirav_port = usable_variable("SIRAV_PORT")) {
        address.port = TRY(arg_to_int(text_value_from_str(sirav_port), "dinlə"));
    } else if (port_arg) {
        address.port = TRY(arg_to_int(*port_arg, "dinlə"));
    }
    if (const char* host = usable_variable("SIRAV_HOST"))
        address.host = host;
    else if (host_arg)
        address.host = key_text(*host_arg);
    address.port = TRY(port_in_range(address.port));
    return address;
}

Result<int> bind_serve_address(const ServeAddress& address) {
    HttpListener listener = open_http_listener(address.host, static_cast<uint16_t>(address.port));
    if (listener.fd >= 0) return listener.fd;
    std::string port = std::to_string(address.port);
    return runtime_error_new("ŞəbəkəXətası",
                             format_message("{}:{} dinlənilə bilmədi — {}. Port məşğuldurmu?",
                                            {address.host, port, listener.error}),
                             "SRV-R013");
}

void write_serve_banner(Interpreter& interp, const ServeAddress& address, size_t routes,
                        size_t middlewares) {
    write_output_line(
        interp, "✓ Sirav veb serveri: http://" + address.host + ":" + std::to_string(address.port));
    write_output_line(interp, "  " + std::to_string(routes) + " marşrut, " +
                                  std::to_string(middlewares) + " ara proqram");
    write_output_line(interp, "  Dayandırmaq üçün Ctrl+C");
    flush_output(interp);
}

Flow server_dinle(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                  std::span<NamedArg> named) {
    static constexpr std::string_view kParameters[] = {"port", "host"};
    ArgSlots slots = TRY(bind_named_args("dinlə", args, named, kParameters));
    ServeAddress address = TRY(serve_address(slot_given(slots, 0), slot_given(slots, 1)));
    int listen_fd = TRY(bind_serve_address(address));
    Rc<WebApp> app = shared_app(self.state_as<WebApp>());
    write_serve_banner(interp, address, app->routes.size(), app->middlewares.size());
    app->stop_requested = false;
    AppRequestHandler handler(interp, app);
    HttpMemoryReport report = [&interp](const std::string& peer_ip) {
        flush_output(interp);
        write_error_line(interp, format_message(kOutOfMemoryLine, {peer_ip}));
    };
    HttpLoopEnd end = serve_http_connections(listen_fd, std::ref(handler), {}, report);
    ::close(listen_fd);
    if (end == HttpLoopEnd::Signal) stop_if_signalled(interp);
    return handler.take_ending();
}

}  // namespace sirav
