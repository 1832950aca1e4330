// The JSON writer of the `json` module: the library's one writer in the
// module's form, compact or indented, which takes bytes (as Base64) and
// ranges and keeps the module's own refusal of deep or self-holding values.
#include "api/icra.h"
#include "modullar/json/json.h"

namespace sirav {

namespace {

Flow nesting_error(bool) {
    return runtime_error_from_str("StekDaşmaXətası",
                                  "JSON dərinliyi 10000 həddini aşdı — özünü saxlayan kolleksiya?",
                                  "SRV-R010");
}

// The module's two layouts: one line, or two spaces per level.
constexpr JsonForm module_form(bool pretty) {
    return {.item_separator = pretty ? "," : ", ",
            .key_separator = ": ",
            .indent = pretty ? 2 : 0,
            .json_word_keys = false,
            .bytes_and_ranges = true,
            .nesting_error = &nesting_error};
}
constexpr JsonForm kCompact = module_form(false);
constexpr JsonForm kPretty = module_form(true);

}  // namespace

Result<std::string> json_write_value(Interpreter& interp, const Value& value, bool pretty) {
    std::string out;
    TRY(value_to_json_text(interp, value, pretty ? kPretty : kCompact, out));
    return out;
}

}  // namespace sirav
