/*
 * Splits a URL by shrinking one view: scheme and authority come off the front, then fragment and
 * query off the back, and whatever is left becomes the path. Each step works on what the one
 * before it left, so their order decides the result. The views point into the caller's text; the
 * returned parts are copies.
 */
#include "modullar/kodlasdirma/url.h"

namespace sirav {

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_scheme_char(char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The length of the scheme before the first ":", or 0 when the text has none.
size_t scheme_length(std::string_view text) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_ascii_letter(text[0])) return 0;
    for (size_t i = 1; i < colon; ++i)
        if (!is_scheme_char(text[i])) return 0;
    return colon;
}

}  // namespace

UrlParts parse_url(std::string_view text) {
    UrlParts parts;
    std::string_view rest = text;

    // A length of 0 means no scheme, and nothing is removed; otherwise the extra 1 drops the ":".
    if (size_t length = scheme_length(text)) {
        parts.scheme.assign(text.substr(0, length));
        for (char& c : parts.scheme)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        rest.remove_prefix(length + 1);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        size_t end = rest.find_first_of("/?#");
        if (end == std::string_view::npos) end = rest.size();
        parts.authority.assign(rest.substr(0, end));
        rest.remove_prefix(end);
    }

    if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment.assign(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }

    // With the fragment already gone, "/p?a?b#c?d" gives the query "a?b" and the path "/p".
    if (size_t question = rest.find('?'); question != std::string_view::npos) {
        parts.query.assign(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    parts.path.assign(rest);
    return parts;
}

}  // namespace sirav
