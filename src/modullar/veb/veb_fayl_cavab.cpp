// The file responses of the web module: `veb.fayl` (through
// `file_response`, one of the response builders) and `veb.yüklə`, which
// also offers the file as a download. The file is opened on each call and
// its bytes sent from it (read into memory only for what needs them there,
// such as `mətnƏt` or compression).
#include "modullar/kit/kit.h"
#include "modullar/veb/veb.h"
#include "modullar/veb/veb_fayl.h"

namespace sirav {

namespace {

WebResult file_response_named(Interpreter& interp, std::string_view path,
                              const std::optional<std::string>& download) {
    WebFile file = TRY(read_web_file(interp, path));
    Rc<WebResponse> response = web_response_new({}, 200, file.content_type);
    response->body = std::move(file.body);
    if (download)
        TRY(response_set_header(*response, "Content-Disposition",
                                attachment_disposition(*download)));
    return response;
}

}  // namespace

WebResult file_response(Interpreter& interp, const Value& path) {
    return file_response_named(interp, key_text(path), std::nullopt);
}

Flow veb_yukle(Interpreter& interp, const NativeFunction&, std::span<Value> args,
               std::span<NamedArg>) {
    std::string path = key_text(args[0]);
    std::string name = args.size() > 1 ? key_text(args[1]) : std::string();
    Rc<WebResponse> response = TRY(file_response_named(interp, path, download_name(path, name)));
    return web_response_object_new(std::move(response));
}

}  // namespace sirav
