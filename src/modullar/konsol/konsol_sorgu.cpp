// Questions on the console: a free answer with a default (`soruş`), yes or
// no (`təsdiqlə`) and numbered menus for one or several options (`seç`,
// `çoxSeç`). Prompts are written flushed, hint lines unflushed (the next
// prompt flushes them); a wrong answer is never an error but the hint and
// the question again, until a valid answer comes or the input ends.
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "modullar/konsol/konsol_daxili.h"
#include "ortaq/elifba.h"
#include "ortaq/unikod.h"
#include "ortaq/utf8.h"

namespace sirav::konsol {

namespace {

struct YesNoAnswer {
    std::string_view text;
    bool value;
};

// Answers are trimmed and lowercased before they are compared for an exact match, so a new row
// must be in lower case or it can never match.
constexpr YesNoAnswer kYesNoAnswers[] = {
    {"h", true},    {"b", true},     {"he", true},      {"hə", true},      {"beli", true},
    {"bəli", true}, {"dogru", true}, {"doğru", true},   {"y", false},      {"x", false},
    {"yox", false}, {"xeyr", false}, {"yanlis", false}, {"yanlış", false},
};

// A number of ASCII digits only, within 64 bits.
std::optional<uint64_t> parse_digits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    uint64_t value = 0;
    // The digit check above has already refused signs and spaces, so what fails here is a number
    // too large: 18446744073709551616 is one past the limit and gives nothing. Leading zeros are
    // fine, so "007" is 7.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The options of a menu, taken once: a list's elements as they are now or
// a tuple's; anything else, or nothing, is refused before any output.
Result<std::vector<Value>> check_options_list(const Value& options) {
    // The menu works on its own vector, so the number printed beside an option still picks that
    // option if the script's list changes while the question waits.
    std::vector<Value> items;
    if (options.is(Value::List))
        items = list_items_or_empty(options);
    else if (options.is(Value::Tuple))
        items = options.as_tuple().items;
    // One test covers both refusals: a value that is neither list nor tuple leaves `items` empty,
    // just as an empty list does.
    if (items.empty()) return argument_error(std::string(kEmptyOptions));
    return items;
}

// The question (unless `boş` or empty) and "  k) option" lines.
Flow print_numbered_options(Interpreter& interp, const Value& question,
                            const std::vector<Value>& options) {
    if (!question.is_null()) {
        std::string text = TRY(value_to_text(interp, question));
        if (!text.empty()) write_output_line(interp, text);
    }
    // Numbers shown start at 1, so the callers subtract 1 from an answer before indexing.
    for (size_t i = 0; i < options.size(); ++i) {
        std::string line = "  " + std::to_string(i + 1) + ") ";
        TRY(append_value_text(interp, options[i], line));
        write_output_line(interp, line);
    }
    return Value();
}

}  // namespace

// The error returned at end of input is what ends the endless question loops below: their `TRY`
// passes it on to the script instead of asking again.
Result<std::string> read_answer_line(Interpreter& interp) {
    std::optional<std::string> line = read_input_line(interp);
    if (!line) return runtime_error_from_str("GirişÇıxışXətası", kEndOfInput, "SRV-R009");
    return std::move(*line);
}

Flow builtin_sorus(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg> named) {
    const Value* question = arg_at(args, named, 0, "sual");
    const Value* fallback = arg_at(args, named, 1, "standart");
    std::string prompt = question ? TRY(value_to_text(interp, *question)) : std::string();
    std::optional<std::string> default_text;
    // A default of `boş` counts as no default. Otherwise its text is shown in brackets after the
    // question: "Ad: " with the default "Bakı" prompts "Ad: [Bakı] ".
    if (given(fallback)) {
        default_text = TRY(value_to_text(interp, *fallback));
        prompt += '[' + *default_text + "] ";
    }
    if (!prompt.empty()) write_output(interp, prompt);
    std::string line = TRY(read_answer_line(interp));
    // Trimming only decides whether the line is blank; a line that is returned keeps its spaces.
    // Without a default, even an empty line is a valid answer.
    if (!default_text || !trim_white_space(line).empty()) return text_value_from_string(line);
    return text_value_from_string(std::move(*default_text));
}

Flow builtin_tesdiqle(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                      std::span<NamedArg> named) {
    const Value* fallback = arg_at(args, named, 1, "standart");
    // From here on a null pointer alone means "no default", whether the argument was left out or
    // given as `boş`. The prompt then puts the default choice in capitals.
    if (!given(fallback)) fallback = nullptr;
    std::string prompt = TRY(value_to_text(interp, args[0]));
    if (!fallback)
        prompt += " (hə/yox) ";
    else if (value_is_truthy(*fallback))
        prompt += " (HƏ/yox) ";
    else
        prompt += " (hə/YOX) ";
    for (;;) {
        write_output(interp, prompt);
        std::string answer = lowercase_az(trim_white_space(TRY(read_answer_line(interp))));
        // A blank answer takes the default. With no default it matches no row of the table, so the
        // hint is shown and the question is put again.
        if (answer.empty() && fallback) return Value::from_bool(value_is_truthy(*fallback));
        for (const YesNoAnswer& row : kYesNoAnswers)
            if (row.text == answer) return Value::from_bool(row.value);
        write_output_line(interp, kYesNoHint);
    }
}

Flow builtin_sec(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                 std::span<NamedArg>) {
    std::vector<Value> options = TRY(check_options_list(args[1]));
    TRY(print_numbered_options(interp, args[0], options));
    const std::string count = std::to_string(options.size());
    const std::string prompt = format_message(kChoosePrompt, {count});
    const std::string hint = format_message(kChooseHint, {count});
    for (;;) {
        write_output(interp, prompt);
        std::string line = TRY(read_answer_line(interp));
        std::string_view answer = trim_white_space(line);
        if (!answer.empty()) {
            std::optional<uint64_t> number = parse_digits(answer);
            // The number is tried before the text, so with the options "2" and "1" the answer 2
            // picks the second one, "1". A number out of range still goes on to the text
            // comparison: with the options 10 and 20, the answer 20 picks the second. The option's
            // own value is returned, not its text.
            if (number && *number >= 1 && *number <= options.size()) return options[*number - 1];
            std::string wanted = lowercase_az(answer);
            // The first match wins, so of two options whose texts differ only in case the later
            // one can be reached by its number alone. The option's text is not trimmed, unlike the
            // answer.
            for (const Value& option : options) {
                std::string text = TRY(value_to_text(interp, option));
                if (lowercase_az(text) == wanted) return option;
            }
        }
        write_output_line(interp, hint);
    }
}

Flow builtin_cox_sec(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    std::vector<Value> options = TRY(check_options_list(args[1]));
    TRY(print_numbered_options(interp, args[0], options));
    const std::string hint = format_message(kChooseManyHint, {std::to_string(options.size())});
    for (;;) {
        write_output(interp, kChooseManyPrompt);
        std::string line = TRY(read_answer_line(interp));
        std::string_view answer = trim_white_space(line);
        // Declared inside the loop so that each attempt starts empty and nothing is kept from a
        // refused answer.
        std::vector<size_t> chosen;
        bool valid = true;
        size_t pos = 0;
        while (valid && pos < answer.size()) {
            // Tokens are runs of characters that are neither white space
            // nor commas.
            size_t next = pos;
            // `next` moves past the decoded character while `pos` stays at its start, so a token
            // can be cut from `pos`. For "1, 3" the token "1" ends at 1, the comma and the space
            // move `pos` to 3, and "3" is read there, giving the indexes 0 and 2.
            char32_t c = utf8::decode(answer, next);
            if (c == ',' || unicode_is_white_space(c)) {
                pos = next;
                continue;
            }
            size_t end = next;
            while (end < answer.size()) {
                size_t after = end;
                char32_t d = utf8::decode(answer, after);
                if (d == ',' || unicode_is_white_space(d)) break;
                // `end` moves only after the character is known to belong to the token, so the
                // separator is left for the next round of the outer loop.
                end = after;
            }
            std::optional<uint64_t> number = parse_digits(answer.substr(pos, end - pos));
            // The lower bound must hold before 1 is subtracted below, since 0 would wrap to a huge
            // index.
            valid = number && *number >= 1 && *number <= options.size();
            // Repeats are dropped and the typed order is kept: "3,1,3" gives the third option and
            // then the first.
            if (valid && std::find(chosen.begin(), chosen.end(), *number - 1) == chosen.end())
                chosen.push_back(*number - 1);
            pos = end;
        }
        // One bad token refuses the whole answer; the valid numbers beside it are not kept.
        if (!valid) {
            write_output_line(interp, hint);
            continue;
        }
        // An answer that is blank or holds only separators has no tokens and stays valid, so it
        // returns an empty list, as the prompt offers.
        std::vector<Value> result;
        result.reserve(chosen.size());
        for (size_t index : chosen)
            result.push_back(options[index]);
        return list_value_new(std::move(result));
    }
}

}  // namespace sirav::konsol
