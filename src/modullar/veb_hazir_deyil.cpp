// Stand-ins for the pieces of the web module that live in their own files
// and are not built yet (see veb.h): each refuses with "{} hələ hazır
// deyil" or, for the static-mount step, serves nothing. A piece's file
// replaces its stand-in here when it lands.
#include "modullar/veb.h"

namespace sirav {

namespace {

Flow missing(std::string_view what) {
    return not_built_yet(what, std::nullopt);
}

}  // namespace

Flow veb_jurnal(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return missing("veb.jurnal");
}

Flow veb_cors(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return missing("veb.CORS");
}

Flow veb_sixma(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return missing("veb.sıxma");
}

Flow veb_tehlukesizlik(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return missing("veb.təhlükəsizlikBaşlıqları");
}

Flow veb_suret_limiti(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return missing("veb.sürətLimiti");
}

Flow server_dinle(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return missing("server.dinlə");
}

}  // namespace sirav
