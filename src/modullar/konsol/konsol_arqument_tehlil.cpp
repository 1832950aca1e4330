// Parsing argument texts against a parser's declarations, and the result
// object (`arqNəticəsi`) over what was found. The built-in help and
// version flags print their text and end the run with status 0; a usage
// error prints a three-line report to standard error and ends it with
// status 3. Both end through `Flow::Exit`, so the output is flushed.
#include <algorithm>
#include <string>
#include <vector>

#include "modullar/kit/metn_heddi.h"
#include "modullar/konsol/konsol_arqument.h"

namespace sirav::konsol {

namespace {

constexpr int64_t kHelpExitStatus = 0;
constexpr int64_t kUsageExitStatus = 3;

// What a successful parse found: option values, defaults and parameters
// under their keys in first-stored order, and the flags given.
struct ParsedArguments : NativeState {
    std::vector<std::pair<std::string, Value>> values;
    std::vector<std::string> flags;

    // The pointer is good only until the next store(), which may move the elements of the vector.
    const Value* find(std::string_view key) const noexcept {
        for (const auto& [name, value] : values)
            if (name == key) return &value;
        return nullptr;
    }
    void store(std::string_view key, Value value) {
        // A key stored again keeps its place and takes the newer value, so the last of "--port=1
        // --port=2" wins.
        for (auto& [name, stored] : values)
            if (name == key) {
                stored = std::move(value);
                return;
            }
        values.emplace_back(std::string(key), std::move(value));
    }
    bool has_flag(std::string_view key) const noexcept {
        return std::find(flags.begin(), flags.end(), key) != flags.end();
    }
    // Hands the script values kept here to the visitor; the flags are plain strings and hold none.
    void held_values(HeldValueVisitor& visit) override {
        for (auto& [name, value] : values)
            visit(value);
    }
};

ParsedArguments& result_of(const NativeFunction& self) noexcept {
    return state_of<ParsedArguments>(self);
}

// A query key: its text without leading dashes, so "--çıxış" and "çıxış"
// ask for the same entry.
Result<std::string> query_key(Interpreter& interp, const Value& value) {
    std::string text = TRY(value_to_text(interp, value));
    // A text made of dashes only becomes empty.
    size_t dashes = text.find_first_not_of('-');
    text.erase(0, dashes == std::string::npos ? text.size() : dashes);
    return text;
}

Flow result_flag(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                 std::span<NamedArg>) {
    std::string key = TRY(query_key(interp, args[0]));
    return Value::from_bool(result_of(self).has_flag(key));
}

Flow result_value(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                  std::span<NamedArg>) {
    std::string key = TRY(query_key(interp, args[0]));
    // Flags are kept in a separate list, so asking for one by its key does not find it here and
    // gives the fallback: the second argument, or a default-built Value.
    if (const Value* stored = result_of(self).find(key)) return *stored;
    return args.size() > 1 ? args[1] : Value();
}

Flow result_list(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                 std::span<NamedArg>) {
    std::string key = TRY(query_key(interp, args[0]));
    const Value* stored = result_of(self).find(key);
    // The answer is a list in each case: an empty one for a missing key, the stored one for a
    // variadic parameter, and a single text wrapped in a list of one.
    if (!stored) return list_value_new();
    if (stored->is(Value::List)) return *stored;
    return list_value_new({*stored});
}

Flow result_has(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                std::span<NamedArg>) {
    std::string key = TRY(query_key(interp, args[0]));
    const ParsedArguments& result = result_of(self);
    return Value::from_bool(result.find(key) || result.has_flag(key));
}

Flow result_all(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    const ParsedArguments& result = result_of(self);
    // Works on a copy, so the move below does not empty the stored result. A flag that was not
    // given has no entry at all, rather than a false one.
    std::vector<std::pair<std::string, Value>> entries = result.values;
    for (const std::string& flag : result.flags)
        entries.emplace_back(flag, Value::from_bool(true));
    return dict_value_from_string_pairs(std::move(entries));
}

constexpr NativeEntry kResultMethods[] = {
    {"bayraq", 1, 1, &result_flag}, {"dəyər", 1, 2, &result_value}, {"siyahı", 1, 1, &result_list},
    {"var", 1, 1, &result_has},     {"hamısı", 0, 0, &result_all},
};

// The three-line report of a usage error, then the run ends with 3.
Flow usage_failure(Interpreter& interp, const ArgParserState& state, std::string message) {
    write_error_line(interp, "xəta: " + message);
    write_error_line(interp, "istifadə: " + arg_usage_line(state));
    write_error_line(interp, "Ətraflı: " + state.program_name + " --kömək");
    // Returning the exit as a Flow lets each caller in the parse end the run with a plain return.
    return Flow::exit(Value::from_int(kUsageExitStatus));
}

// Only exact spellings match: "-ab" is looked up whole, not as "-a" and "-b".
const ArgOption* find_option(const ArgParserState& state, std::string_view name) noexcept {
    for (const ArgOption& option : state.options)
        if (option.long_name == name || (!option.short_name.empty() && option.short_name == name))
            return &option;
    return nullptr;
}

// The parse proper over texts already converted, so no script code runs
// while it reads the declarations.
Flow parse(Interpreter& interp, const ArgParserState& state,
           const std::vector<std::string>& texts) {
    auto result = make_rc<ParsedArguments>();
    // These are views into texts, which must stay alive and unchanged for the whole parse.
    std::vector<std::string_view> positional;
    bool options_ended = false;
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string_view text = texts[i];
        // The empty check has to come before text[0]. A lone "-" is positional, while "-5" is
        // looked up as an option unless a "--" came before it.
        if (options_ended || text.empty() || text[0] != '-' || text == "-") {
            positional.push_back(text);
            continue;
        }
        // The marker itself is dropped; since the test above runs first, a second "--" counts as
        // positional.
        if (text == "--") {
            options_ended = true;
            continue;
        }
        std::string_view name = text;
        // An optional keeps two cases apart: "--ad=" carries an empty value and "--ad" none. Only
        // the first "=" splits, so "--ad=x=y" carries "x=y".
        std::optional<std::string_view> inline_value;
        if (size_t equals = text.find('='); equals != std::string_view::npos) {
            name = text.substr(0, equals);
            inline_value = text.substr(equals + 1);
        }
        const ArgOption* option = find_option(state, name);
        if (!option) return usage_failure(interp, state, format_message(kUnknownOption, {name}));
        // The declared long name is compared, so the short form works too. Help acts at once:
        // later texts and missing parameters are not looked at, but an error earlier in the list
        // is reported first.
        if (option->long_name == kHelpLongName) {
            write_output_line(interp, arg_help_text(state));
            return Flow::exit(Value::from_int(kHelpExitStatus));
        }
        if (option->long_name == kVersionLongName) {
            write_output_line(interp, state.program_name + ' ' + state.version);
            return Flow::exit(Value::from_int(kHelpExitStatus));
        }
        if (option->is_flag) {
            if (inline_value)
                return usage_failure(interp, state,
                                     format_message(kFlagTakesNoValue, {option->long_name}));
            std::string_view key = option_key(*option);
            // A repeated flag is kept once.
            if (!result->has_flag(key)) result->flags.emplace_back(key);
            continue;
        }
        std::string_view value;
        if (inline_value) {
            value = *inline_value;
        } else if (i + 1 < texts.size()) {
            // Takes the next text whatever it looks like, so in "--ad --x" the value is "--x";
            // advancing i keeps the loop from reading it again as an option.
            value = texts[++i];
        } else {
            return usage_failure(interp, state,
                                 format_message(kOptionNeedsValue, {option->long_name}));
        }
        result->store(option_key(*option), text_value_from_str(value));
    }

    // Defaults are filled in after the loop so that given values win. They are stored in the same
    // way, so the result does not show which of the two a value was.
    for (const ArgOption& option : state.options)
        if (!option.is_flag && option.default_value && !result->find(option_key(option)))
            result->store(option_key(option), text_value_from_str(*option.default_value));

    // Positional texts are handed out from left to right: a single a and a variadic b with the
    // texts x, y, z give a = x and b = [y, z], leaving next at 3.
    size_t next = 0;
    for (const ArgParameter& parameter : state.parameters) {
        bool left = next < positional.size();
        // Variadic parameters pass this test as well, so a required one needs at least one text.
        if (!left && !parameter.is_optional)
            return usage_failure(interp, state,
                                 format_message(kParameterMissing, {parameter.name}));
        if (parameter.is_variadic) {
            std::vector<Value> items;
            items.reserve(positional.size() - next);
            for (; next < positional.size(); ++next)
                items.push_back(text_value_from_str(positional[next]));
            // An optional variadic parameter with nothing left stores an empty list, whereas an
            // optional single one stores nothing.
            result->store(parameter.name, list_value_new(std::move(items)));
        } else if (left) {
            result->store(parameter.name, text_value_from_str(positional[next++]));
        }
    }
    // Texts can be left over only when no parameter is variadic; the first of them is named in the
    // report.
    if (next < positional.size())
        return usage_failure(interp, state, format_message(kExtraArgument, {positional[next]}));
    return object_new("arqNəticəsi", std::move(result), kResultMethods);
}

}  // namespace

Flow parser_parse(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                  std::span<NamedArg>) {
    std::vector<std::string> texts;
    // A null argument counts as omitted and falls back to the script's own arguments, while an
    // empty list is parsed as no arguments.
    if (!args.empty() && !args[0].is_null()) {
        std::vector<Value> items = TRY(collect_iterable(interp, args[0], std::nullopt));
        texts.reserve(items.size());
        for (const Value& item : items)
            texts.push_back(TRY(value_to_text(interp, item)));
    } else {
        texts = script_arguments(interp);
    }
    return parse(interp, state_of<ArgParserState>(self), texts);
}

Flow parser_help(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return text_result(arg_help_text(state_of<ArgParserState>(self)));
}

Flow parser_usage(Interpreter&, const NativeFunction& self, std::span<Value>, std::span<NamedArg>) {
    return text_result(arg_usage_line(state_of<ArgParserState>(self)));
}

}  // namespace sirav::konsol
