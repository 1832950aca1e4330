// The fixed texts of HTTP that the web server, the HTTP client and the
// template filters share: the Azerbaijani word of a request method
// (`http_method_alias`), the reason phrase of a status code
// (`http_status_reason`) and the reading of a Content-Length value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sirav {

// "GET" → "AL", "POST" → "GÖNDƏR", "PUT" → "YENİLƏ", "PATCH" → "YAMAQ",
// "DELETE" → "SİL", "HEAD" → "BAŞLIQ", "OPTIONS" → "SEÇİMLƏR"; compared
// exactly, so any other text ("get" included) comes back unchanged.
std::string http_method_alias(std::string_view method);

// The reason phrase of the 17 codes the server uses ("OK", "Not Found",
// "Unprocessable Content", …); the empty text for every other code.
std::string_view http_status_reason(int64_t status);

// A Content-Length value: an unsigned decimal with an optional leading "+";
// anything else, and a value too large for 64 bits, gives 0.
uint64_t parse_content_length(std::string_view text) noexcept;

}  // namespace sirav
