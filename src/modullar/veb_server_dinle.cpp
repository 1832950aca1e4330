// `server.dinlə`: the address from the environment and the arguments, the
// bind with its one failure, the banner, and the loop's handler that runs
// the application on every request and writes its answer.
#include <unistd.h>

#include <cstdlib>

#include "icraci/api/icra.h"
#include "modullar/kit.h"
#include "modullar/veb_server.h"

namespace sirav {

namespace {

// A variable counts when it is set, valid UTF-8 and not empty.
const char* usable_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value || !utf8::valid(value)) return nullptr;
    return value;
}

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
    if (address.port < 0 || address.port > 65535)
        return runtime_error_new("DəyərXətası", "port must be 0-65535.", "SRV-R005");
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

}  // namespace sirav
