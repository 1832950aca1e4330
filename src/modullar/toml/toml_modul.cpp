// The `toml` module: TOML from a text or a file, and a dictionary or an
// object as a TOML document in a text or a file.
#include "modullar/kit/kit.h"
#include "modullar/kit/metn_heddi.h"
#include "modullar/kit/modul_qurma.h"
#include "modullar/toml/toml.h"

namespace sirav {

namespace {

Flow toml_oxu(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    return parse_toml_document(args[0]);
}

Flow toml_yaz(Interpreter& interp, const NativeFunction&, std::span<Value> args,
              std::span<NamedArg>) {
    return text_value_from_string(TRY(toml_dumps(interp, args[0])));
}

Flow toml_fayl_oxu(Interpreter&, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    std::string text =
        TRY(library_read_text_file(library_value_text(args[0]), "\"{}\" faylı tapılmadı"));
    return parse_toml_document(TRY(text_result(std::move(text))));
}

// The document is made before the path is looked at, so a value that
// cannot be written leaves every file untouched.
Flow toml_fayl_yaz(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    std::string text = TRY(toml_dumps(interp, args[1]));
    TRY(library_write_file(library_value_text(args[0]), text));
    return Value();
}

constexpr NativeEntry kToml[] = {
    {"oxu", 1, 1, &toml_oxu},
    {"yaz", 1, 1, &toml_yaz},
    {"faylOxu", 1, 1, &toml_fayl_oxu},
    {"faylYaz", 2, 2, &toml_fayl_yaz},
};

}  // namespace

Value register_toml_module(Interpreter&) {
    return module_from_table("toml", kToml);
}

}  // namespace sirav
