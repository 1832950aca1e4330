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

std::string_view http_status_reason(int64_t status) {
    for (const auto& [code, reason] : kReasons)
        if (code == status) return reason;
    return {};
}

}  // namespace sirav
