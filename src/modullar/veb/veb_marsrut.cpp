// Routes and route groups: patterns compiled once into anchored PCRE2
// expressions (with machine code), the registration methods of `server`
// and `qrup`, and the matching the dispatcher runs.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>

#include "modullar/kit/kit.h"
#include "modullar/naxis/naxis.h"
#include "modullar/veb/veb.h"
#include "modullar/veb/veb_daxili.h"
#include "ortaq/unikod.h"

namespace sirav {

namespace {

// Indexed by the template argument of server_route and group_route, so the order must agree with
// both method tables: 0 is GET for `al`, 5 is `*` for `hamısı`, which the dispatch accepts for
// each method.
constexpr std::string_view kRouteMethodTexts[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "*"};

// Decides whether `:` or `*` starts a named parameter. Digits are not accepted, so in "/:5" the
// colon stands for itself.
bool is_name_start(char32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') return true;
    return std::u32string_view(U"ƏəİıĞğŞşÇçÖöÜü").find(c) != std::u32string_view::npos;
}

// Wider than the first character: digits and letters of other alphabets may follow. The name ends
// at the first character outside this set, so "/:id.json" has the parameter `id` followed by the
// literal ".json".
bool is_name_char(char32_t c) {
    return c == '_' || unicode_is_alphabetic(c) || unicode_is_number(c);
}

// The characters the engine gives a meaning to, escaped to stand for
// themselves.
bool needs_escape(char32_t c) {
    return std::u32string_view(U"#$()*+.?[\\]^{|}").find(c) != std::u32string_view::npos;
}

// The group of a registration method's object: the `WebGroup` of a `qrup`,
// or none for the `server` itself.
struct WebGroup : NativeState {
    // Without trailing slashes, since both callers of run_group trim it; empty for a group at the
    // root.
    std::string prefix;
    Rc<WebApp> app;
    // Starts as a copy of the outer group's list and grows through `ara`. What the outer group
    // adds later does not reach it.
    std::vector<Value> middlewares;

    void held_values(HeldValueVisitor& visit) override {
        visit(app);
        for (Value& middleware : middlewares)
            visit(middleware);
    }
};

// The route's handler and own middlewares from the arguments after the
// pattern.
void split_handler(std::span<Value> args, std::vector<Value>& middlewares, Value& handler) {
    // Three forms are read: pattern and handler; pattern, list and handler; or pattern,
    // middlewares one by one and handler. The list passed in may already hold the group's
    // middlewares, and the route's own are appended, so the group's run first. Needs at least two
    // arguments, which the method tables demand.
    if (args.size() == 2) {
        handler = args[1];
        return;
    }
    if (args[1].is(Value::List)) {
        for (Value& item : list_items_or_empty(args[1]))
            middlewares.push_back(std::move(item));
        handler = args[2];
        return;
    }
    // Stops before the last argument: with a pattern, two middlewares and a handler, i takes 1 and
    // 2 and the handler is argument 3.
    for (size_t i = 1; i + 1 < args.size(); ++i)
        middlewares.push_back(args[i]);
    handler = args.back();
}

// Builds the route completely and adds it to the table as the last step, so a pattern that fails
// to compile leaves the table as it was. The place in the table is the route's priority when a
// request is dispatched.
Flow register_route(WebApp& app, std::string_view prefix,
                    const std::vector<Value>& group_middlewares, std::string_view method,
                    std::span<Value> args) {
    // Joined without adding a slash: "/api" and "/x" give "/api/x", but "/api" and "x" give
    // "/apix".
    std::string pattern = std::string(prefix) + key_text(args[0]);
    Rc<WebRoute> route = make_rc<WebRoute>();
    // A copy taken now, so a middleware added to the group later applies only to routes registered
    // after it.
    route->middlewares = group_middlewares;
    split_handler(args, route->middlewares, route->handler);
    RoutePatternSource source = compile_route_pattern(pattern);
    Result<Rc<CompiledPattern>> compiled = compile_pattern_uncached(source.expression, "");
    if (!compiled.is_ok()) {
        Flow failure = std::move(compiled).propagate();
        std::string_view message = failure.error().message;
        // Keeps what follows the first ": " of the compiler's message, so the detail reads on
        // after the text used here. The view points into `failure`, which has to live until the
        // new message is built.
        if (size_t colon = message.find(": "); colon != std::string_view::npos)
            message.remove_prefix(colon + 2);
        return runtime_error_new("FormatXətası", "marşrut naxışı səhvdir: " + std::string(message),
                                 "SRV-R005");
    }
    route->regex = std::move(compiled).release_value();
    // Done at registration, so requests find the expression prepared.
    regex_prepare_jit(*route->regex);
    route->method = std::string(method);
    // The pattern as the script wrote it, with the prefix, is kept beside the expression for the
    // 404 page and `marşrutlar`.
    route->pattern = std::move(pattern);
    route->param_names = std::move(source.param_names);
    app.routes.push_back(std::move(route));
    return Flow::ok();
}

// Takes off each trailing slash: "/api/" becomes "/api" and "/" becomes empty, so a following "/x"
// is not joined with a double slash.
std::string trim_trailing_slashes(std::string text) {
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

// Declared ahead because of a circle: the object needs the method table, the table names
// group_qrup, and group_qrup makes another group object through run_group.
Value group_object_new(std::string prefix, Rc<WebApp> app, std::vector<Value> middlewares);

// Makes the group and runs the function with it, awaiting a task.
Flow run_group(Interpreter& interp, std::string prefix, Rc<WebApp> app,
               std::vector<Value> middlewares, const Value& function) {
    Value group = group_object_new(std::move(prefix), std::move(app), std::move(middlewares));
    Value argument[] = {std::move(group)};
    // The function's value is dropped and only a failure goes on. Routes enter the application's
    // table as the function registers them, so those made before a failure stay.
    TRY(call_and_await(interp, function, argument));
    return Flow::ok();
}

// --- `server` methods ------------------------------------------------------------------

template <size_t Method>
Flow server_route(Interpreter&, const NativeFunction& self, std::span<Value> args,
                  std::span<NamedArg>) {
    // Passes no middlewares: those of the server run in front of the dispatch for each request, so
    // they also cover routes registered before them, unlike those of a group.
    TRY(register_route(self.state_as<WebApp>(), "", {}, kRouteMethodTexts[Method], args));
    // Giving back the owner lets registrations be written as a chain of calls.
    return self.state->owner_value();
}

Flow server_qrup(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                 std::span<NamedArg>) {
    WebApp& app = self.state_as<WebApp>();
    TRY(run_group(interp, trim_trailing_slashes(key_text(args[0])), shared_app(app), {}, args[1]));
    return self.state->owner_value();
}

Flow server_ara(Interpreter&, const NativeFunction& self, std::span<Value> args,
                std::span<NamedArg>) {
    // Takes effect with the next request, because a running one works on its own copy of the list.
    self.state_as<WebApp>().middlewares.push_back(args[0]);
    return self.state->owner_value();
}

// --- `qrup` methods --------------------------------------------------------------------

template <size_t Method>
Flow group_route(Interpreter&, const NativeFunction& self, std::span<Value> args,
                 std::span<NamedArg>) {
    WebGroup& group = self.state_as<WebGroup>();
    std::vector<Value> middlewares = group.middlewares;
    TRY(register_route(*group.app, group.prefix, middlewares, kRouteMethodTexts[Method], args));
    return self.state->owner_value();
}

Flow group_qrup(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                std::span<NamedArg>) {
    WebGroup& group = self.state_as<WebGroup>();
    // Prefixes add up and are trimmed again: "/v1/" inside "/api" gives "/api/v1". The inner group
    // begins with the outer one's middlewares, so those run first.
    TRY(run_group(interp, trim_trailing_slashes(group.prefix + key_text(args[0])), group.app,
                  group.middlewares, args[1]));
    return self.state->owner_value();
}

Flow group_ara(Interpreter&, const NativeFunction& self, std::span<Value> args,
               std::span<NamedArg>) {
    self.state_as<WebGroup>().middlewares.push_back(args[0]);
    return self.state->owner_value();
}

// The minimum of 2 guards the reads of args[0] and args[1] in register_route and split_handler.
// The open maximum admits middlewares written one by one before the handler.
constexpr NativeEntry kGroupMethods[] = {
    {"al", 2, NativeFunction::kNoMax, &group_route<0>},
    {"göndər", 2, NativeFunction::kNoMax, &group_route<1>},
    {"yenilə", 2, NativeFunction::kNoMax, &group_route<2>},
    {"yamaq", 2, NativeFunction::kNoMax, &group_route<3>},
    {"sil", 2, NativeFunction::kNoMax, &group_route<4>},
    {"hamısı", 2, NativeFunction::kNoMax, &group_route<5>},
    {"qrup", 2, 2, &group_qrup},
    {"ara", 1, 1, &group_ara},
};

Value group_object_new(std::string prefix, Rc<WebApp> app, std::vector<Value> middlewares) {
    Rc<WebGroup> group = make_rc<WebGroup>();
    group->prefix = std::move(prefix);
    group->app = std::move(app);
    group->middlewares = std::move(middlewares);
    // The lambda may use a plain pointer because the object it belongs to holds the group.
    WebGroup* raw = group.get();
    Rc<NativeObject> object = web_object_new(group, kGroupMethods);
    object->describe = [raw] { return "<qrup " + (raw->prefix.empty() ? "/" : raw->prefix) + ">"; };
    return Value::from(std::move(object));
}

// Match data with room for `pairs` offset pairs, kept per thread.
pcre2_match_data* match_data_for(uint32_t pairs) {
    // Frees the thread's block when the thread ends; freeing a null pointer does nothing.
    struct Holder {
        ~Holder() { pcre2_match_data_free(data); }
        pcre2_match_data* data = nullptr;
        uint32_t pairs = 0;
    };
    thread_local Holder holder;
    // Grows only. A route with two groups asks for 3 pairs, and a later one without groups reuses
    // that block.
    if (holder.pairs < pairs) {
        pcre2_match_data_free(holder.data);
        holder.data = pcre2_match_data_create(pairs, nullptr);
        // After a failed allocation the size is 0, so the next call tries again instead of
        // trusting a null block.
        holder.pairs = holder.data ? pairs : 0;
    }
    return holder.data;
}

// The steps a route's expression may take on a path: a few per byte, and a
// floor for short paths. The expressions the patterns make match or fail in
// about one pass when the path is honest; a path built to make two
// wildcards try each other's every split is given up at this bound, so a
// request's matching grows with its path, not with its square.
constexpr uint32_t kRouteStepsPerByte = 4;
constexpr uint32_t kRouteStepsLeast = 4096;

// The engine's match settings (its stack for machine code) with the step
// bound of one path, kept per thread.
pcre2_match_context* route_match_context(size_t path_bytes) {
    struct Holder {
        ~Holder() { pcre2_match_context_free(context); }
        pcre2_match_context* context = nullptr;
    };
    thread_local Holder holder;
    // A copy, so the step limit set here does not change the context that other expressions share.
    if (!holder.context) holder.context = pcre2_match_context_copy(regex_match_context());
    // Without a copy the shared context is returned before any limit is set on it.
    if (!holder.context) return regex_match_context();
    // Computed in 64 bits so a long path cannot overflow the product. A path of 100 bytes gets the
    // floor of 4096 steps, one of 2000 bytes gets 8000.
    uint64_t steps =
        std::max<uint64_t>(kRouteStepsLeast, uint64_t{kRouteStepsPerByte} * path_bytes);
    // Set on each call, since the kept context still has the limit of the previous path.
    pcre2_set_match_limit(holder.context,
                          static_cast<uint32_t>(std::min<uint64_t>(steps, UINT32_MAX)));
    return holder.context;
}

}  // namespace

// The same names and argument limits as kGroupMethods, so a registration reads alike on a server
// and on a group. server_methods joins these rows with the server's own.
const NativeEntry kServerRouteMethods[8] = {
    {"al", 2, NativeFunction::kNoMax, &server_route<0>},
    {"göndər", 2, NativeFunction::kNoMax, &server_route<1>},
    {"yenilə", 2, NativeFunction::kNoMax, &server_route<2>},
    {"yamaq", 2, NativeFunction::kNoMax, &server_route<3>},
    {"sil", 2, NativeFunction::kNoMax, &server_route<4>},
    {"hamısı", 2, NativeFunction::kNoMax, &server_route<5>},
    {"qrup", 2, 2, &server_qrup},
    {"ara", 1, 1, &server_ara},
};

// Translates a pattern piece by piece and collects the parameter names in order: "/u/:id" becomes
// "^/u/([^/]+)/?$" with the name `id`.
RoutePatternSource compile_route_pattern(std::string_view pattern) {
    // Works on whole code points, so the name tests see a letter such as `ə` as one character and
    // not as its bytes.
    std::u32string chars = utf8::decode_all(pattern);
    RoutePatternSource source;
    // Kept as separate pieces so that an optional parameter can take back the slash before it.
    std::vector<std::string> pieces{"^"};
    size_t i = 0;
    // `start` has already passed is_name_start, so the scan begins one further on. Returns the
    // position after the name.
    auto read_name = [&](size_t start) {
        size_t end = start + 1;
        while (end < chars.size() && is_name_char(chars[end]))
            ++end;
        source.param_names.push_back(
            utf8::encode(std::u32string_view(chars).substr(start, end - start)));
        return end;
    };
    while (i < chars.size()) {
        char32_t c = chars[i];
        bool name_follows = i + 1 < chars.size() && is_name_start(chars[i + 1]);
        if (c == ':' && name_follows) {
            i = read_name(i + 1);
            if (i < chars.size() && chars[i] == '?') {
                // The slash has to become optional with its parameter: "/u/:id?" gives
                // "^/u(?:/([^/]+))?/?$", which fits both "/u" and "/u/5". This relies on a slash
                // being stored as exactly "/", so it must stay out of needs_escape.
                if (pieces.back() == "/") pieces.pop_back();
                pieces.emplace_back("(?:/([^/]+))?");
                ++i;
            } else {
                pieces.emplace_back("([^/]+)");
            }
        } else if (c == '*' && name_follows) {
            i = read_name(i + 1);
            pieces.emplace_back("(.*)");
        } else if (c == '*') {
            // No capturing group, since there is no name to pair it with and an extra group would
            // shift the ones after it.
            pieces.emplace_back(".*");
            ++i;
        } else {
            std::string piece = needs_escape(c) ? "\\" : "";
            utf8::append(piece, c);
            pieces.push_back(std::move(piece));
            ++i;
        }
    }
    // One slash at the end of the path is optional: "/u" also fits "/u/".
    pieces.emplace_back("/?$");
    for (const std::string& piece : pieces)
        source.expression += piece;
    return source;
}

// With `groups` null only the yes or no is wanted. Otherwise the list is filled on a match, and
// left as it was on a failure.
bool route_matches(const WebRoute& route, std::string_view path,
                   std::vector<std::optional<std::string>>* groups) {
    const CompiledPattern& pattern = *route.regex;
    // One pair more than there are groups, because pair 0 holds the whole match.
    pcre2_match_data* data = match_data_for(pattern.group_count + 1);
    if (!data) return false;
    pcre2_match_context* context = route_match_context(path.size());
    int rc = pcre2_match(pattern.code, reinterpret_cast<PCRE2_SPTR>(path.data()), path.size(), 0, 0,
                         data, context);
    // The machine code ran out of stack, so the same match is repeated by the interpreter under
    // the same context.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(pattern.code, reinterpret_cast<PCRE2_SPTR>(path.data()), path.size(), 0,
                         PCRE2_NO_JIT, data, context);
    // A miss, an error and a reached step limit all count as no match, and the dispatch goes on to
    // the next route.
    if (rc <= 0) return false;
    if (groups) {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        groups->clear();
        for (uint32_t k = 1; k <= pattern.group_count; ++k) {
            PCRE2_SIZE start = ovector[2 * k];
            PCRE2_SIZE end = ovector[2 * k + 1];
            // On success rc is the highest group that took part plus one. If the second of two
            // groups is absent, rc is 2 and k = 2 gets an empty entry; an absent group before a
            // present one is marked PCRE2_UNSET. Each group adds one entry either way, so
            // positions still agree with the names. The texts are copied because the next match on
            // this thread overwrites the offsets.
            if (k >= static_cast<uint32_t>(rc) || start == PCRE2_UNSET || end < start)
                groups->emplace_back();
            else
                groups->emplace_back(std::string(path.substr(start, end - start)));
        }
    }
    return true;
}

}  // namespace sirav
