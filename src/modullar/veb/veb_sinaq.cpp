// The test client of `veb.sınaq`: requests built as the server loop builds
// them, run through `handle_web_request` without a socket, with a cookie
// jar that sends back what responses set.
#include "modullar/kit/kit.h"
#include "modullar/kodlasdirma/kodlasdirma.h"
#include "modullar/kodlasdirma/url.h"
#include "modullar/veb/veb.h"
#include "modullar/veb/veb_daxili.h"

namespace sirav {

namespace {

// State behind the script's client object. Each `sinaq_server` call makes a new one, so two
// clients of the same application keep separate cookies, while the calls on one client share its
// jar.
struct WebTestClient : NativeState {
    Rc<WebApp> app;
    // Cookie name to value, in the order first set.
    std::vector<std::pair<std::string, std::string>> cookie_jar;

    // Reports the application, the one field here that is not plain text; a field added later that
    // holds script values has to be visited too.
    void held_values(HeldValueVisitor& visit) override { visit(app); }
};

// Joins the jar in its order, so a=1 and b=2 give "a=1; b=2". Values go out exactly as stored;
// `request_cookie_value` does the decoding when the handler reads them.
std::string jar_header(const WebTestClient& client) {
    std::string header;
    for (const auto& [name, value] : client.cookie_jar) {
        if (!header.empty()) header += "; ";
        header += name + "=" + value;
    }
    return header;
}

// Keeps only the name and value before the first ";", so "sid=abc; Path=/" stores "abc" under
// "sid". A cookie without ";" is taken whole, since `find` then gives `npos`.
void take_cookies(WebTestClient& client, const WebResponse& response) {
    for (const std::string& cookie : response.cookies) {
        std::string_view pair = std::string_view(cookie).substr(0, cookie.find(';'));
        size_t equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        std::string name(pair.substr(0, equals));
        std::string value(pair.substr(equals + 1));
        auto& jar = client.cookie_jar;
        auto found = std::find_if(jar.begin(), jar.end(),
                                  [&](const auto& entry) { return entry.first == name; });
        // An empty value is taken as the server removing the cookie: the entry leaves the jar, and
        // an unknown name adds nothing.
        if (value.empty()) {
            if (found != jar.end()) jar.erase(found);
        } else if (found != jar.end()) {
            // Replaced in place, so the cookie keeps its position in the header sent next.
            found->second = std::move(value);
        } else {
            jar.emplace_back(std::move(name), std::move(value));
        }
    }
}

// Builds the request from the target, the jar and the caller's headers, runs the handler, then
// updates the jar. A failure at any `TRY` returns before `take_cookies`, so the jar stays as it
// was.
Flow test_client_request(Interpreter& interp, WebTestClient& client, std::string_view method,
                         const Value& target, const Value& body, const Value& extra_headers) {
    UrlParts url = parse_url(key_text(target));
    // The defaults go in first so that the caller's entries can replace them; a "Cookie" given by
    // the caller is sent in place of the jar's.
    HeaderPairs headers{{"Host", "sınaq"}};
    if (!client.cookie_jar.empty()) headers.emplace_back("Cookie", jar_header(client));
    if (auto entries =
            extra_headers.is(Value::Dict) ? dict_or_object_entries(extra_headers) : std::nullopt) {
        for (const auto& [key, value] : *entries) {
            std::string name = key_text(key);
            // Names are compared exactly here. A differently spelled "host" is appended after
            // "Host", and `merge_headers` later folds the two, the later value winning.
            auto same = std::find_if(headers.begin(), headers.end(),
                                     [&](const auto& entry) { return entry.first == name; });
            if (same != headers.end())
                same->second = key_text(value);
            else
                headers.emplace_back(std::move(name), key_text(value));
        }
    }
    std::string bytes;
    // A list or dict is sent as JSON and any other value as its text, without a content type; null
    // leaves the body empty.
    if (body.is(Value::List) || body.is(Value::Dict)) {
        bytes = TRY(web_json_text(interp, body));
        bool typed = std::any_of(headers.begin(), headers.end(),
                                 [](const auto& entry) { return entry.first == "Content-Type"; });
        if (!typed) headers.emplace_back("Content-Type", "application/json");
    } else if (!body.is_null()) {
        bytes = TRY(value_to_text(interp, body));
    }
    // The path is decoded here but the query stays raw, because the request's methods parse it
    // themselves. A target with an empty path asks for "/".
    std::string path = percent_decode_text(url.path);
    if (path.empty()) path.push_back('/');
    Value request = web_request_new(client.app, std::string(method), std::move(path),
                                    std::move(url.query), headers, std::move(bytes), "127.0.0.1");
    Rc<WebResponse> response = TRY(handle_web_request(client.app, interp, request));
    take_cookies(client, *response);
    return web_response_object_new(std::move(response));
}

constexpr std::string_view kBodylessParameters[] = {"yol", "başlıqlar"};
constexpr std::string_view kBodyParameters[] = {"yol", "gövdə", "başlıqlar"};

// `Method` is an index into `kMethods`, so the order there has to agree with the numbers in
// `kClientMethods`: `client_method<1>` sends POST.
template <size_t Method>
Flow client_method(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                   std::span<NamedArg> named) {
    static constexpr std::string_view kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};
    std::string_view method = kMethods[Method];
    bool with_body = method != "GET" && method != "DELETE";
    std::span<const std::string_view> parameters(kBodylessParameters);
    if (with_body) parameters = kBodyParameters;
    ArgSlots slots = TRY(bind_named_args(self.name->view(), args, named, parameters));
    // A body parameter moves the headers from slot 1 to slot 2, following the two parameter lists
    // above.
    Value body = with_body ? optional_arg(slots, 1) : Value();
    Value headers = optional_arg(slots, with_body ? 2 : 1);
    return test_client_request(interp, self.state_as<WebTestClient>(), method,
                               optional_arg(slots, 0), body, headers);
}

// The two numbers are the fewest and most arguments: the path is required, and the most equals the
// length of the method's parameter list.
constexpr NativeEntry kClientMethods[] = {
    {"al", 1, 2, &client_method<0>},     {"göndər", 1, 3, &client_method<1>},
    {"yenilə", 1, 3, &client_method<2>}, {"yamaq", 1, 3, &client_method<3>},
    {"sil", 1, 2, &client_method<4>},
};

}  // namespace

// An argument that is no server gives a null `app` and a type error, so a client is made only with
// an application to run requests on.
Flow sinaq_server(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    Rc<WebApp> app = web_app_of(args[0]);
    if (!app)
        return runtime_error_new("TipXətası",
                                 format_message("`veb.sınaq.server` server gözləyir, `{}` gəlib",
                                                {value_type_text(args[0])}),
                                 "SRV-T001");
    Rc<WebTestClient> client = make_rc<WebTestClient>();
    client->app = std::move(app);
    Rc<NativeObject> object = web_object_new(client, kClientMethods);
    object->describe = [] { return std::string("<sınaq müştərisi>"); };
    return Value::from(std::move(object));
}

}  // namespace sirav
