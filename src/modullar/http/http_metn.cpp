/*
 * Matches methods and status codes by a linear scan of small constant tables, and reads a length
 * digit by digit; the functions share no state and need no order of calls.
 */
#include "modullar/http/http_metn.h"

#include <utility>

namespace sirav {

namespace {

constexpr std::pair<std::string_view, std::string_view> kMethodWords[] = {
    {"GET", "AL"},     {"POST", "GÖNDƏR"}, {"PUT", "YENİLƏ"},       {"PATCH", "YAMAQ"},
    {"DELETE", "SİL"}, {"HEAD", "BAŞLIQ"}, {"OPTIONS", "SEÇİMLƏR"},
};

constexpr std::pair<int64_t, std::string_view> kReasons[] = {
    {200, "OK"},
    {201, "Created"},
    {204, "No Content"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {304, "Not Modified"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {409, "Conflict"},
    {413, "Payload Too Large"},
    {422, "Unprocessable Content"},
    {429, "Too Many Requests"},
    {500, "Internal Server Error"},
    {503, "Service Unavailable"},
};

}  // namespace

std::string http_method_alias(std::string_view method) {
    for (const auto& [name, word] : kMethodWords)
        if (name == method) return std::string(word);
    return std::string(method);
}

// The returned view refers to constant text, so it stays valid for the whole run.
std::string_view http_status_reason(int64_t status) {
    for (const auto& [code, reason] : kReasons)
        if (code == status) return reason;
    return {};
}

uint64_t parse_content_length(std::string_view text) noexcept {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return 0;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before the multiplication, since unsigned arithmetic would wrap silently. After
        // 1844674407370955161 a final digit 5 still fits and gives the largest 64-bit value, while
        // a 6 gives 0.
        if (value > (UINT64_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace sirav
