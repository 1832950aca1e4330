// libcurl, loaded on the first request of the HTTP client rather than at
// start-up: linked in, the library and the ~25 it needs (TLS, Kerberos,
// LDAP, SSH, …) made every script, even an empty one, wait for the dynamic
// loader and for curl_global_init. `libcurl_load` opens it once for the
// process (whatever the threads), checks that it is recent enough for the
// options the client sets, and runs curl_global_init before any handle
// exists; `libcurl()` then hands out its functions. The library is never
// unloaded.
#pragma once

#include <curl/curl.h>

#include <string>

namespace sirav {

// Every libcurl function the client calls, without the `curl_` prefix.
#define SIRAV_LIBCURL_FUNCTIONS(X) \
    X(global_init)                 \
    X(version_info)                \
    X(easy_init)                   \
    X(easy_cleanup)                \
    X(easy_setopt)                 \
    X(easy_getinfo)                \
    X(easy_pause)                  \
    X(easy_strerror)               \
    X(multi_init)                  \
    X(multi_cleanup)               \
    X(multi_add_handle)            \
    X(multi_remove_handle)         \
    X(multi_perform)               \
    X(multi_poll)                  \
    X(multi_info_read)             \
    X(multi_strerror)              \
    X(slist_append)                \
    X(slist_free_all)              \
    X(url)                         \
    X(url_cleanup)                 \
    X(url_set)                     \
    X(url_get)                     \
    X(url_strerror)                \
    X(free)

struct CurlLibrary {
#define SIRAV_LIBCURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
    SIRAV_LIBCURL_FUNCTIONS(SIRAV_LIBCURL_MEMBER)
#undef SIRAV_LIBCURL_MEMBER
};

// True once libcurl is loaded and initialised; otherwise false with `error`
// saying why (the library missing or too old, or its initialisation
// failed). The first call does the work; later calls only read its outcome.
bool libcurl_load(std::string& error);

// The loaded library; only after `libcurl_load` returned true.
const CurlLibrary& libcurl() noexcept;

}  // namespace sirav
