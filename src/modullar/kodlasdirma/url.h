// The textual split of a URL, or of the target of an HTTP request line, into
// its five parts (`UrlParts`, `parse_url`). The web server, the test client,
// the HTTP client and the database module's display of connection URLs all
// split with this one function and then check and decode what they need.
//
// The split decodes nothing, checks nothing and never fails: only the
// scheme is lower-cased. No state; every field is an owned copy.
#pragma once

#include <string>
#include <string_view>

namespace sirav {

struct UrlParts {
    std::string scheme;     // without ":", lower-cased; empty when there is none
    std::string authority;  // between "//" and the next "/", "?" or "#", unchanged
    std::string path;       // what remains before the query and the fragment
    std::string query;      // after the first "?" (before any "#"), without it
    std::string fragment;   // after the first "#", without it

    bool operator==(const UrlParts&) const = default;
};

// A scheme is an ASCII letter followed by letters, digits, "+", "-" or "."
// up to the first ":" of the text; "localhost:8080/x" therefore has the
// scheme "localhost" and "127.0.0.1:80" none. "//" after the scheme (or at
// the start) opens the authority even when it stays empty. The fragment is
// cut before the query, so a "?" after "#" belongs to the fragment.
UrlParts parse_url(std::string_view text);

}  // namespace sirav
