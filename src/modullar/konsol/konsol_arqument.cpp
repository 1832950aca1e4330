// The argument parser object and its declaring methods: program name,
// version (which adds the built-in version flag once), description,
// positional parameters, flags and value options. Every declaring method
// returns the parser itself so declarations chain; a failed declaration
// changes nothing.
#include "modullar/konsol/konsol_arqument.h"

#include <algorithm>

namespace sirav::konsol {

namespace {

ArgParserState& parser_of(const NativeFunction& self) noexcept {
    return state_of<ArgParserState>(self);
}

// An argument's text when it is present, else empty.
Result<std::string> text_or_empty(Interpreter& interp, const Value* value) {
    if (!value) return std::string();
    return value_to_text(interp, *value);
}

Flow declare_program(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                     std::span<NamedArg>) {
    ArgParserState& state = parser_of(self);
    // The conversion finishes before the assignment, so a failure keeps the earlier name.
    state.program_name = TRY(value_to_text(interp, args[0]));
    return state.owner_value();
}

Flow declare_version(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                     std::span<NamedArg>) {
    ArgParserState& state = parser_of(self);
    state.version = TRY(value_to_text(interp, args[0]));
    // A repeated call replaces only the version text: the flag is looked up by its long name and
    // not added twice. Until the first call the parser has no built-in version flag, and
    // "--versiya" is an unknown option unless a script declares it.
    bool declared = std::any_of(state.options.begin(), state.options.end(),
                                [](const ArgOption& o) { return o.long_name == kVersionLongName; });
    if (!declared)
        state.options.push_back(
            {std::string(kVersionLongName), "-v", "Versiyanı göstər", std::nullopt, true});
    return state.owner_value();
}

Flow declare_description(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                         std::span<NamedArg>) {
    ArgParserState& state = parser_of(self);
    state.description = TRY(value_to_text(interp, args[0]));
    return state.owner_value();
}

Flow declare_parameter(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                       std::span<NamedArg> named) {
    ArgParserState& state = parser_of(self);
    // A variadic parameter takes all the remaining texts when parsing, so it must stay last.
    if (!state.parameters.empty() && state.parameters.back().is_variadic)
        return argument_error(std::string(kAfterVariadic));
    // Built apart and appended at the end, so a failed conversion leaves the declared parameters
    // untouched.
    ArgParameter parameter;
    parameter.name = TRY(value_to_text(interp, args[0]));
    parameter.description = TRY(text_or_empty(interp, arg_at(args, named, 1, "izah")));
    const Value* variadic = arg_at(args, named, 2, "çoxlu");
    const Value* optional = arg_at(args, named, 3, "ixtiyari");
    parameter.is_variadic = variadic && value_is_truthy(*variadic);
    parameter.is_optional = optional && value_is_truthy(*optional);
    // Script code run by a conversion may have declared a variadic
    // parameter meanwhile; the rule holds all the same.
    if (!state.parameters.empty() && state.parameters.back().is_variadic)
        return argument_error(std::string(kAfterVariadic));
    state.parameters.push_back(std::move(parameter));
    return state.owner_value();
}

Flow declare_option(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                    std::span<NamedArg> named, bool is_flag) {
    // Options stay in declaration order and find_option takes the first match, so the earlier
    // declaration wins when two names coincide.
    ArgParserState& state = parser_of(self);
    ArgOption option;
    option.is_flag = is_flag;
    option.long_name = TRY(value_to_text(interp, args[0]));
    if (option.long_name.size() < 2 || !option.long_name.starts_with("--"))
        return argument_error(format_message(kBadLongName, {option.long_name}));
    const Value* short_name = arg_at(args, named, 1, "qısa");
    // A falsy short name counts as none and leaves the field empty.
    if (short_name && value_is_truthy(*short_name))
        option.short_name = TRY(value_to_text(interp, *short_name));
    option.description = TRY(text_or_empty(interp, arg_at(args, named, 2, "izah")));
    if (!is_flag) {
        // Unset and empty differ: an empty default is still stored by the parse and shown in the
        // help, while an unset one leaves the key out of the result when the option is not given.
        const Value* fallback = arg_at(args, named, 3, "standart");
        if (given(fallback)) option.default_value = TRY(value_to_text(interp, *fallback));
    }
    state.options.push_back(std::move(option));
    return state.owner_value();
}

Flow declare_flag(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                  std::span<NamedArg> named) {
    return declare_option(interp, self, args, named, true);
}

Flow declare_value_option(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                          std::span<NamedArg> named) {
    return declare_option(interp, self, args, named, false);
}

// The two numbers bound the argument count. The declaring handlers read args[0] unchecked, relying
// on the minimum of 1, and the maximum follows the highest position a handler reads: "standart" at
// index 3 makes four.
constexpr NativeEntry kParserMethods[] = {
    {"proqram", 1, 1, &declare_program},    {"versiya", 1, 1, &declare_version},
    {"təsvir", 1, 1, &declare_description}, {"parametr", 1, 4, &declare_parameter},
    {"bayraq", 1, 3, &declare_flag},        {"seçim", 1, 4, &declare_value_option},
    {"təhlil", 0, 1, &parser_parse},        {"kömək", 0, 0, &parser_help},
    {"istifadə", 0, 0, &parser_usage},
};

}  // namespace

// The help flag goes in before a script can declare anything, so find_option meets it first and no
// later option can take over its names.
ArgParserState::ArgParserState() {
    options.push_back({std::string(kHelpLongName), "-k", "Bu köməyi göstər", std::nullopt, true});
}

// The view points into long_name and must not outlive the option. All leading dashes go, as in
// query_key, so storing and asking agree on the key: "--port" gives "port".
std::string_view option_key(const ArgOption& option) noexcept {
    std::string_view key = option.long_name;
    while (!key.empty() && key.front() == '-')
        key.remove_prefix(1);
    return key;
}

Flow builtin_arqumentler(Interpreter&, const NativeFunction&, std::span<Value>,
                         std::span<NamedArg>) {
    // Each call makes a new parser with a state of its own, so declarations on one do not reach
    // another.
    return object_new("arqumentlər", make_rc<ArgParserState>(), kParserMethods);
}

}  // namespace sirav::konsol
