#include "modullar/veb/veb_sessiya.h"

#include <algorithm>

#include "modullar/kit/kit.h"
#include "modullar/sifre/sifre.h"
#include "modullar/veb/veb_daxili.h"

namespace sirav {

namespace {

// Expired sessions are swept out at most once a minute, when a session is
// made, so that clients that never return their cookie do not pile up.
constexpr double kSweepInterval = 60;

// An entry whose record the collector let go of (an application that
// something it did not see still held) counts as expired.
bool expired(const Rc<SessionData>& session, double now) {
    return !session || now - session->created >= static_cast<double>(kSessionMaxAge);
}

// The live session of `id`; an expired one is dropped on the way.
Rc<SessionData> live_session(WebApp& app, const std::string& id, double now) {
    auto found = app.sessions.find(id);
    if (found == app.sessions.end()) return {};
    if (expired(found->second, now)) {
        app.sessions.erase(found);
        return {};
    }
    return found->second;
}

void sweep_expired(WebApp& app, double now) {
    if (now - app.last_session_sweep < kSweepInterval) return;
    app.last_session_sweep = now;
    std::erase_if(app.sessions, [now](const auto& item) { return expired(item.second, now); });
}

// The live session that the request's cookie names, with its id.
std::optional<std::string> cookie_session_id(WebRequest& request, double now) {
    std::optional<std::string> cookie = request_cookie_value(request, kSessionCookie);
    if (!cookie || cookie->empty() || !live_session(*request.app, *cookie, now))
        return std::nullopt;
    return cookie;
}

Value* find_value(SessionData& session, std::string_view key) {
    for (auto& [name, value] : session.values)
        if (name == key) return &value;
    return nullptr;
}

}  // namespace

std::optional<std::string> session_id_for_request(WebRequest& request, double now) {
    if (std::optional<std::string> id = cookie_session_id(request, now)) return id;
    return request.app->new_session_id;
}

Rc<SessionData> session_for_request(WebRequest& request, double now) {
    if (request.session_slot) return request.session_slot;
    Rc<SessionData> session;
    if (std::optional<std::string> id = cookie_session_id(request, now))
        session = request.app->sessions[*id];
    request.session_slot = session ? session : make_rc<SessionData>();
    return request.session_slot;
}

Flow session_store_value(WebRequest& request, std::string_view key, Value value, double now) {
    WebApp& app = *request.app;
    std::optional<std::string> id = session_id_for_request(request, now);
    if (!id) {
        std::string bytes = TRY(draw_random_bytes(24));
        id = base64_encode_alphabet(bytes, kBase64Url, false);
        app.new_session_id = id;
    }
    Rc<SessionData> session = live_session(app, *id, now);
    if (!session) {
        sweep_expired(app, now);
        session = make_rc<SessionData>();
        session->created = now;
        app.sessions[*id] = session;
    }
    if (Value* stored = find_value(*session, key))
        *stored = std::move(value);
    else
        session->values.emplace_back(std::string(key), std::move(value));
    request.session_slot = std::move(session);
    return Value();
}

void session_clear(WebRequest& request, double now) {
    if (std::optional<std::string> id = session_id_for_request(request, now))
        request.app->sessions.erase(*id);
    request.session_slot = make_rc<SessionData>();
}

// --- The `sessiya` object ------------------------------------------------------------

namespace {

// The object's state: the request whose session it works on. Its own type,
// so that a `sessiya` never passes for a `sorğu`.
struct SessionObjectState : NativeState {
    explicit SessionObjectState(Rc<WebRequest> r) : request(std::move(r)) {}
    Rc<WebRequest> request;

    void held_values(HeldValueVisitor& visit) override { visit(request); }
};

WebRequest& request_of(const NativeFunction& self) {
    return *self.state_as<SessionObjectState>().request;
}

Flow method_al(Interpreter&, const NativeFunction& self, std::span<Value> args,
               std::span<NamedArg>) {
    Rc<SessionData> session = session_for_request(request_of(self), monotonic_seconds());
    if (Value* stored = find_value(*session, key_text(args[0]))) return *stored;
    return args.size() > 1 ? std::move(args[1]) : Value();
}

Flow method_qoy(Interpreter&, const NativeFunction& self, std::span<Value> args,
                std::span<NamedArg>) {
    return session_store_value(request_of(self), key_text(args[0]), std::move(args[1]),
                               monotonic_seconds());
}

Flow method_sil(Interpreter&, const NativeFunction& self, std::span<Value> args,
                std::span<NamedArg>) {
    Rc<SessionData> session = session_for_request(request_of(self), monotonic_seconds());
    std::string key = key_text(args[0]);
    auto found = std::find_if(session->values.begin(), session->values.end(),
                              [&](const auto& entry) { return entry.first == key; });
    if (found == session->values.end()) return Value();
    Value removed = std::move(found->second);
    session->values.erase(found);
    return removed;
}

Flow method_temizle(Interpreter&, const NativeFunction& self, std::span<Value>,
                    std::span<NamedArg>) {
    session_clear(request_of(self), monotonic_seconds());
    return Value();
}

Flow method_ehtiva(Interpreter&, const NativeFunction& self, std::span<Value> args,
                   std::span<NamedArg>) {
    Rc<SessionData> session = session_for_request(request_of(self), monotonic_seconds());
    return Value::from_bool(find_value(*session, key_text(args[0])) != nullptr);
}

constexpr NativeEntry kSessionMethods[] = {
    {"al", 1, 2, &method_al},         {"qoy", 2, 2, &method_qoy},
    {"sil", 1, 1, &method_sil},       {"təmizlə", 0, 0, &method_temizle},
    {"ehtiva", 1, 1, &method_ehtiva},
};

}  // namespace

Flow session_object_new(const Rc<WebRequest>& request) {
    Rc<SessionObjectState> state = make_rc<SessionObjectState>(request);
    // The object owns its state, which shows the request: the display
    // closure points at the state and holds no reference of its own.
    const SessionObjectState* raw = state.get();
    Rc<NativeObject> object = web_object_new(std::move(state), kSessionMethods);
    object->describe = [raw] {
        size_t keys = session_for_request(*raw->request, monotonic_seconds())->values.size();
        return "<sessiya " + std::to_string(keys) + " açar>";
    };
    return Value::from(std::move(object));
}

// `veb.sessiya`: a middleware that only passes the request on; sessions
// work the same without it.
Flow veb_sessiya(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return native_function_new(
        "sessiya", 2, 2, [](Interpreter& interp, std::span<Value> args, std::span<NamedArg>) {
            Rc<WebResponse> response = TRY(call_next_handler(interp, args[1], args[0]));
            return Flow(web_response_object_new(std::move(response)));
        });
}

}  // namespace sirav
