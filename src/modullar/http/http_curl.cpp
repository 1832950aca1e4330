// libcurl loaded on first use: see http_curl.h.
#include "modullar/http/http_curl.h"

#include <dlfcn.h>

namespace sirav {

namespace {

// The library's runtime name (its soname), as the -dev package links it.
constexpr const char* kLibcurlName = "libcurl.so.4";
// CURLOPT_PROTOCOLS_STR, the newest option the client sets, came in 7.85.0.
constexpr unsigned kOldestVersion = 0x075500;

struct LoadedCurl {
    CurlLibrary functions;
    std::string error;  // empty once loaded and initialised
};

LoadedCurl load() {
    LoadedCurl loaded;
    void* handle = dlopen(kLibcurlName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        loaded.error = reason ? reason : kLibcurlName;
        return loaded;
    }
    CurlLibrary& curl = loaded.functions;
#define SIRAV_LIBCURL_SYMBOL(name)                                                   \
    curl.name = reinterpret_cast<decltype(curl.name)>(dlsym(handle, "curl_" #name)); \
    if (!curl.name) {                                                                \
        loaded.error = std::string(kLibcurlName) + ": no curl_" #name;               \
        return loaded;                                                               \
    }
    SIRAV_LIBCURL_FUNCTIONS(SIRAV_LIBCURL_SYMBOL)
#undef SIRAV_LIBCURL_SYMBOL
    const curl_version_info_data* version = curl.version_info(CURLVERSION_NOW);
    if (!version || version->version_num < kOldestVersion) {
        loaded.error = std::string(kLibcurlName) + " " + (version ? version->version : "?") +
                       " is older than 7.85.0";
        return loaded;
    }
    CURLcode code = curl.global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK)
        loaded.error = std::string("curl_global_init: ") + curl.easy_strerror(code);
    return loaded;
}

// Built by the first caller; a static local's initialisation runs once even
// when several threads arrive together, the others waiting for it.
const LoadedCurl& loaded_curl() {
    static const LoadedCurl loaded = load();
    return loaded;
}

}  // namespace

bool libcurl_load(std::string& error) {
    const LoadedCurl& loaded = loaded_curl();
    error = loaded.error;
    return loaded.error.empty();
}

const CurlLibrary& libcurl() noexcept {
    return loaded_curl().functions;
}

}  // namespace sirav
