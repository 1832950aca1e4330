// The `veb` module value, the `server` object and its own methods, the
// response builders of the module, `boşPort` and the template folder.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <unordered_map>

#include "modullar/http/http_metn.h"
#include "modullar/kit/kit.h"
#include "modullar/kit/modul_qurma.h"
#include "modullar/veb/veb.h"
#include "modullar/veb/veb_daxili.h"

namespace sirav {

namespace {

// --- Builders --------------------------------------------------------------------------

template <ResponseBuilder Build>
Flow run_response_builder(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                          std::span<NamedArg>) {
    // The builder is a template argument, so each table row becomes a function of its own with the
    // native signature. The builder gets the first argument only, and its error passes on through
    // TRY.
    return web_response_object_new(TRY(Build(interp, args[0])));
}

Flow veb_bos(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    // Called without an argument it answers 204. The text given to arg_to_int is the script's name
    // of this function.
    int64_t status = args.empty() ? 204 : TRY(arg_to_int(args[0], "boş"));
    return web_response_object_new(web_response_new({}, status, kTextPlain));
}

Flow veb_xeta(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    int64_t status = TRY(arg_to_int(args[0], "xəta"));
    std::string message = args.size() > 1 ? key_text(args[1]) : std::string();
    // A missing message and an empty one are treated alike: the status's reason phrase is used, or
    // "Xəta" when the status has none.
    if (message.empty()) {
        std::string_view reason = http_status_reason(status);
        message = reason.empty() ? "Xəta" : std::string(reason);
    }
    return web_response_object_new(web_response_new(std::move(message), status, kTextPlain));
}

Flow veb_server(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return web_app_object_new();
}

using TemplateFolders = std::unordered_map<const Interpreter*, std::string>;

// One map per thread, keyed by the interpreter's address, so no lock is needed and a folder set on
// one thread is not seen on another.
TemplateFolders& template_folders() {
    thread_local TemplateFolders folders;
    return folders;
}

Flow veb_sablon_qovlugu(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                        std::span<NamedArg>) {
    set_template_folder(interp, key_text(args[0]));
    return Value();
}

// Whether a TCP socket can bind 127.0.0.1 at `port` (its low 16 bits).
bool port_is_free(int64_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // If no socket can be had, the port counts as taken.
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
    // Tests the loopback address only, so a port in use solely on another address can still count
    // as free.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Closed whatever bind returned. The port is not reserved: the answer describes the moment of
    // the call.
    close(fd);
    return bound;
}

Flow veb_bos_port(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    // Tries 50 ports upwards from the start and gives the first that can be bound: with the
    // default these are 8080 to 8129. From 65530 only six candidates are real ports and the others
    // are passed over.
    int64_t start = args.empty() ? 8080 : TRY(arg_to_int(args[0], "boşPort"));
    constexpr int64_t kTries = 50;
    // Keeps start + i from overflowing for starts close to INT64_MAX, where no candidate could be
    // a port anyway.
    if (start > INT64_MAX - kTries) return Value::from_int(start);
    for (int64_t i = 0; i < kTries; ++i) {
        int64_t candidate = start + i;
        // A number outside the port range names no port: it counts as taken.
        if (candidate >= 0 && candidate <= 65535 && port_is_free(candidate))
            return Value::from_int(candidate);
    }
    // With nothing free the start comes back as if it had been found; no error tells the caller.
    return Value::from_int(start);
}

// --- `server` methods ------------------------------------------------------------------

WebApp& app_of(const NativeFunction& self) {
    return self.state_as<WebApp>();
}

Flow server_sablon_qovlugu(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                           std::span<NamedArg>) {
    // Stored for the interpreter and not for this server, so two servers share one folder, and
    // `veb.şablonQovluğu` sets the same one.
    set_template_folder(interp, key_text(args[0]));
    return self.state->owner_value();
}

// The error for methods that are in the table but have no implementation here, so a script gets a
// message naming the feature.
Flow not_available(std::string_view what) {
    return runtime_error_new("ArqumentXətası",
                             format_message("`{}` bu interpretatorda mövcud deyil", {what}),
                             "SRV-M002");
}

Flow server_komponent(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return not_available("server.komponent");
}

Flow server_soket(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return not_available("server.soket (WebSocket)");
}

Flow server_xeta_idareedicisi(Interpreter&, const NativeFunction& self, std::span<Value> args,
                              std::span<NamedArg>) {
    // The last call wins. A null value brings back the built-in 500 page, since error_answer tests
    // for it.
    app_of(self).error_handler = args[0];
    return self.state->owner_value();
}

Flow server_tapilmadi(Interpreter&, const NativeFunction& self, std::span<Value> args,
                      std::span<NamedArg>) {
    // Asked only when no route fits the path; a path known under another method gets 405 without
    // it.
    app_of(self).not_found_handler = args[0];
    return self.state->owner_value();
}

Flow server_dayandir(Interpreter&, const NativeFunction& self, std::span<Value>,
                     std::span<NamedArg>) {
    // Only raises the flag and returns; nothing is closed here.
    app_of(self).stop_requested = true;
    return Value();
}

Flow server_marsrutlar(Interpreter&, const NativeFunction& self, std::span<Value>,
                       std::span<NamedArg>) {
    // Each route becomes a fresh pair of method and pattern, such as "GET" and "/u/:id", so a
    // script changing the list does not touch the routes. One made by `hamısı` shows `*` as its
    // method.
    std::vector<Value> entries;
    for (const Rc<WebRoute>& route : app_of(self).routes)
        entries.push_back(list_value_new(
            {text_value_from_str(route->method), text_value_from_str(route->pattern)}));
    return list_value_new(std::move(entries));
}

// Shared by `mətnƏt` and the object's describe function, so both give the same text, for example
// "<server 3 marşrut>".
std::string describe_app(const WebApp& app) {
    return "<server " + std::to_string(app.routes.size()) + " marşrut>";
}

Flow server_metn_et(Interpreter&, const NativeFunction& self, std::span<Value>,
                    std::span<NamedArg>) {
    return text_value_from_string(describe_app(app_of(self)));
}

// The argument limits stand in for checks in the functions: server_tapilmadi, for one, reads
// args[0] directly.
constexpr NativeEntry kServerOwnMethods[] = {
    {"statik", 2, 3, &server_statik},
    {"şablonQovluğu", 1, 1, &server_sablon_qovlugu},
    {"komponent", 2, 4, &server_komponent},
    {"soket", 2, 2, &server_soket},
    {"xətaİdarəedicisi", 1, 1, &server_xeta_idareedicisi},
    {"tapılmadı", 1, 1, &server_tapilmadi},
    {"dinlə", 0, 2, &server_dinle},
    {"dayandır", 0, 0, &server_dayandir},
    {"marşrutlar", 0, 0, &server_marsrutlar},
    {"mətnƏt", 0, 0, &server_metn_et},
};

// Joins the two tables once, on the first call. The vector is static and does not change
// afterwards, so spans and references to it stay valid for all servers.
const std::vector<NativeEntry>& server_methods() {
    static const std::vector<NativeEntry> methods = [] {
        std::vector<NativeEntry> all(std::begin(kServerRouteMethods),
                                     std::end(kServerRouteMethods));
        all.insert(all.end(), std::begin(kServerOwnMethods), std::end(kServerOwnMethods));
        return all;
    }();
    return methods;
}

// Rows with a minimum of 0 may be called with no arguments, so their functions have to test for
// that before reading args[0], as veb_bos and veb_bos_port do.
constexpr NativeEntry kVebMembers[] = {
    {"Server", 0, 0, &veb_server},
    {"mətn", 1, 1, &run_response_builder<&text_response>},
    {"html", 1, 1, &run_response_builder<&html_response>},
    {"json", 1, 1, &run_response_builder<&json_response>},
    {"boş", 0, 1, &veb_bos},
    {"yönləndir", 1, 1, &run_response_builder<&redirect_response>},
    {"yönləndirDaimi", 1, 1, &run_response_builder<&permanent_redirect_response>},
    {"xəta", 1, 2, &veb_xeta},
    {"fayl", 1, 1, &run_response_builder<&file_response>},
    {"yüklə", 1, 2, &veb_yukle},
    {"şablon", 1, 2, &veb_sablon},
    {"şablonQovluğu", 1, 1, &veb_sablon_qovlugu},
    {"jurnal", 0, 0, &veb_jurnal},
    {"CORS", 0, 2, &veb_cors},
    {"sıxma", 0, 1, &veb_sixma},
    {"təhlükəsizlikBaşlıqları", 0, 0, &veb_tehlukesizlik},
    {"sessiya", 0, 1, &veb_sessiya},
    {"sürətLimiti", 0, 2, &veb_suret_limiti},
    {"boşPort", 0, 1, &veb_bos_port},
};

}  // namespace

// Servers and groups share this one object type; what sets them apart is their state, their
// methods and the describe function added by the caller.
Rc<NativeObject> web_object_new(Rc<NativeState> state, std::span<const NativeEntry> methods) {
    return native_object_with_methods(kWebObjectType, state, methods);
}

Value web_app_object_new() {
    Rc<WebApp> app = make_rc<WebApp>();
    // A plain pointer is enough for the lambda below: the object that carries it also holds the
    // application.
    WebApp* raw = app.get();
    Rc<NativeObject> object = web_object_new(app, server_methods());
    object->describe = [raw] { return describe_app(*raw); };
    return Value::from(std::move(object));
}

void SessionData::held_values(HeldValueVisitor& visit) {
    for (auto& [name, value] : values)
        visit(value);
}

// Shows the script values the application holds. A new field that holds one has to be added here,
// or the visitor will not learn of it.
void WebApp::held_values(HeldValueVisitor& visit) {
    for (Value& middleware : middlewares)
        visit(middleware);
    visit(error_handler);
    visit(not_found_handler);
    for (Rc<WebRoute>& route : routes) {
        // A route with a second holder, such as a running chain or the list copied by the
        // dispatch, is left out, because its values are not held by this table alone.
        if (route->rc_count() != 1) continue;
        for (Value& middleware : route->middlewares)
            visit(middleware);
        visit(route->handler);
    }
    for (auto& [id, session] : sessions)
        visit(session);
}

Rc<WebApp> web_app_of(const Value& value) {
    return native_downcast<WebApp>(value);
}

void set_template_folder(const Interpreter& interp, std::string folder) {
    // Replaces an earlier folder, so the last call wins.
    template_folders()[&interp] = std::move(folder);
}

std::optional<std::string> template_folder(const Interpreter& interp) {
    const TemplateFolders& folders = template_folders();
    // Uses find so that asking does not create an entry. An interpreter without a folder gives
    // nullopt, which differs from a folder set to empty text.
    auto found = folders.find(&interp);
    if (found == folders.end()) return std::nullopt;
    return found->second;
}

Value register_veb_module(Interpreter&) {
    std::vector<ModuleEntry> members;
    for (const NativeEntry& entry : kVebMembers)
        members.push_back({entry.name, native_function_from_entry(entry)});
    // `sınaq` is a module inside the module, built from a table of its own and added as one more
    // member, so scripts reach its function through `veb.sınaq`.
    constexpr NativeEntry kSinaq[] = {{"server", 1, 1, &sinaq_server}};
    members.push_back({"sınaq", module_from_table("veb.sınaq", kSinaq)});
    return module_value(module_value_new("veb", std::move(members)));
}

}  // namespace sirav
