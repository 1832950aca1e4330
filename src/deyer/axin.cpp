/*
 * Builds failure flows, copies flows and fills message templates. The error builders differ only
 * in whether the message is moved or copied and whether a span is given; all pass through one
 * maker, which fills a fresh record and hands its ownership to the flow.
 */
#include "deyer/axin.h"

#include "ortaq/interner.h"

namespace sirav {

Flow Flow::clone() const {
    if (m_kind != Error) {
        // Every kind but `Error` keeps its payload in the value slot, labels included, so the
        // value is shared through an `Ok` flow and the kind is then put back.
        Flow f(m_value);
        f.m_kind = m_kind;
        return f;
    }
    return Flow::error(std::make_unique<RuntimeError>(*m_error));
}

namespace {

Flow make_error(std::string_view kind, std::string message, std::optional<Yer> span,
                std::string_view code) {
    auto e = std::make_unique<RuntimeError>();
    e->kind = intern_text(kind);
    e->message = std::move(message);
    e->code = std::string(code);
    e->span = span;
    return Flow::error(std::move(e));
}

}  // namespace

Flow runtime_error_new(std::string_view kind, std::string message, std::string_view code) {
    return make_error(kind, std::move(message), std::nullopt, code);
}

Flow runtime_error_from_str(std::string_view kind, std::string_view message,
                            std::string_view code) {
    return make_error(kind, std::string(message), std::nullopt, code);
}

Flow runtime_error_with_span(std::string_view kind, std::string message, std::optional<Yer> span,
                             std::string_view code) {
    return make_error(kind, std::move(message), span, code);
}

Flow runtime_error_str_with_span(std::string_view kind, std::string_view message,
                                 std::optional<Yer> span, std::string_view code) {
    return make_error(kind, std::string(message), span, code);
}

std::string format_message(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size() + 16);
    auto next = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Once the arguments run out, "{}" is copied as it stands: "{} {}" with only "a" gives "a
        // {}". Surplus arguments are ignored, and inserted text is not searched for further "{}".
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' &&
            next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace sirav
