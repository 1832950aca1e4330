// The argument parser of `konsol.arqumentlər`: the state its declaring
// methods build (program name, version, description, parameters and
// options), read by the parse (konsol_arqument_tehlil.cpp) and by the help
// and usage texts (konsol_arqument_komek.cpp). Only the `konsol_arqument*`
// files include it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modullar/konsol/konsol_daxili.h"

namespace sirav::konsol {

inline constexpr std::string_view kHelpLongName = "--kömək";
inline constexpr std::string_view kVersionLongName = "--versiya";

struct ArgParameter {
    std::string name;  // also its key in the result
    std::string description;
    bool is_variadic = false;
    bool is_optional = false;
};

struct ArgOption {
    std::string long_name;   // "--" and at least nothing more
    std::string short_name;  // empty: none
    std::string description;
    std::optional<std::string> default_value;  // never for flags
    bool is_flag = false;
};

struct ArgParserState : NativeState {
    ArgParserState();

    std::string program_name = "proqram";
    std::string version;
    std::string description;
    std::vector<ArgParameter> parameters;
    std::vector<ArgOption> options;  // the help flag first, always
};

// The long name without its leading dashes: the key in the result and the
// base of the help text's placeholder.
std::string_view option_key(const ArgOption& option) noexcept;

// "proqram [SEÇİMLƏR] <a> [<b>...]".
std::string arg_usage_line(const ArgParserState& state);
// The help text, lines joined by "\n" without a final line end.
std::string arg_help_text(const ArgParserState& state);

Flow parser_parse(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow parser_help(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);
Flow parser_usage(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>);

}  // namespace sirav::konsol
