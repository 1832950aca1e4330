// The `http` module, built on first import: the six method functions (one
// body per method word), the request builder, the file functions and the
// WebSocket entry this interpreter does not provide.
#include "modullar/http/http.h"
#include "modullar/kit/modul_qurma.h"

namespace sirav {

namespace {

// A GET, POST, … request to the URL with the named options: a pending task.
template <const char* Method>
Flow http_method_request(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                         std::span<NamedArg> named) {
    return http_request_task_new(TRY(http_request_options(interp, Method, args[0], named)));
}

constexpr char kGet[] = "GET";
constexpr char kPost[] = "POST";
constexpr char kPut[] = "PUT";
constexpr char kPatch[] = "PATCH";
constexpr char kDelete[] = "DELETE";
constexpr char kHead[] = "HEAD";

Flow http_sorgu(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    return http_request_object_new(TRY(http_request_from_args(args[0], args[1])));
}

Flow http_veb_soket(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return runtime_error_from_str("ArqumentXətası",
                                  "`http.vebSoket` (WebSocket) bu interpretatorda mövcud deyil",
                                  "SRV-M002");
}

constexpr NativeEntry kHttp[] = {
    {"vebSoket", 1, 2, &http_veb_soket},           {"al", 1, 1, &http_method_request<kGet>},
    {"göndər", 1, 1, &http_method_request<kPost>}, {"yenilə", 1, 1, &http_method_request<kPut>},
    {"yamaq", 1, 1, &http_method_request<kPatch>}, {"sil", 1, 1, &http_method_request<kDelete>},
    {"başlıq", 1, 1, &http_method_request<kHead>}, {"Sorğu", 2, 2, &http_sorgu},
    {"faylYüklə", 2, 2, &http_fayl_yukle},         {"faylGöndər", 2, 2, &http_fayl_gonder},
};

}  // namespace

Value register_http_module(Interpreter&) {
    return module_from_table("http", kHttp);
}

}  // namespace sirav
