// The `json` module: JSON from a text or a file, and a value as compact or
// indented JSON to a text or a file.
#include "modullar/fayl/fayl.h"
#include "modullar/json/json.h"
#include "modullar/kit/modul_qurma.h"

namespace sirav {

namespace {

Flow json_oxu(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    TextRef text = TRY(expect_text_arg(args[0], "oxu"));
    return TRY(json_parse_text(text->view()));
}

template <bool Pretty>
Flow json_yaz(Interpreter& interp, const NativeFunction&, std::span<Value> args,
              std::span<NamedArg>) {
    return text_value_from_string(TRY(json_write_value(interp, args[0], Pretty)));
}

Flow json_fayl_oxu(Interpreter&, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    TextRef path = TRY(expect_text_arg(args[0], "faylOxu"));
    std::string text = TRY(read_file_text(path->view()));
    return TRY(json_parse_text(text));
}

// The value is written before the path is looked at, so a value without a
// JSON form leaves the file untouched whatever the path.
Flow json_fayl_yaz(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    std::string text = TRY(json_write_value(interp, args[1], true));
    TextRef path = TRY(expect_text_arg(args[0], "faylYaz"));
    return write_file_bytes(path->view(), text, kWriteDenied);
}

constexpr NativeEntry kJson[] = {
    {"oxu", 1, 1, &json_oxu},
    {"yaz", 1, 1, &json_yaz<false>},
    {"yazGözəl", 1, 1, &json_yaz<true>},
    {"faylOxu", 1, 1, &json_fayl_oxu},
    {"faylYaz", 2, 2, &json_fayl_yaz},
};

}  // namespace

Value build_json_module(Interpreter&) {
    return module_from_table("json", kJson);
}

}  // namespace sirav
