// The builtins that talk to the user: `yaz`, `yazSətirsiz`, `yazXəta` write;
// `oxu`, `oxuTam`, `oxuOnluq`, `oxuMəntiq` read one answer (asking again
// after a bad one) and `oxuHamısı` reads everything left.
#include "deyer/deyerler.h"
#include "emeliyyat/eded_metn.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/gosterim.h"
#include "icra/icraci/cixis.h"
#include "icra/icraci/icraci.h"
#include "icra/kitabxana/kitabxana.h"
#include "ortaq/elifba.h"

namespace sirav {

// Appends each display to one buffer, with a space before every argument but the first: the
// arguments 1 and 2 give `1 2`, and an empty argument list gives an empty text. The callers write
// only after this has succeeded.
Result<std::string> join_print_args(Interpreter& interp, std::span<const Value> args) {
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) out += ' ';
        Flow shown = append_value_text(interp, args[i], out);
        // The failure itself is returned, so the text gathered in `out` up to here is dropped.
        if (!shown.is_ok()) return shown;
    }
    return out;
}

// A null `prompt` means that none was given. Turning the prompt into text can fail, and that
// happens before any input is consumed, so the line stays available to a later read.
Result<std::string> stdin_line_or_eof_error(Interpreter& interp, const Value* prompt) {
    if (prompt) {
        std::string text = TRY(value_to_text(interp, *prompt));
        if (!text.empty()) write_output(interp, text);
    }
    std::optional<std::string> line = read_input_line(interp);
    // Only a missing optional counts as the end of input. An empty string is passed on as an
    // ordinary line.
    if (!line)
        return runtime_error_from_str("GirişÇıxışXətası", "girişin sonu — oxunacaq məlumat qalmadı",
                                      "SRV-R009");
    return std::move(*line);
}

// Called without arguments it still goes through `write_output_line`, with an empty line.
Flow builtin_yaz(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                 std::span<NamedArg>) {
    std::string line = TRY(join_print_args(interp, args));
    write_output_line(interp, line);
    return Value();
}

Flow builtin_yaz_setirsiz(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                          std::span<NamedArg>) {
    std::string text = TRY(join_print_args(interp, args));
    write_output(interp, text);
    return Value();
}

Flow builtin_yaz_xeta(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                      std::span<NamedArg>) {
    std::string line = TRY(join_print_args(interp, args));
    write_error_line(interp, line);
    return Value();
}

// The line is returned as it was read, without the trimming that the number and yes/no readers
// apply.
Flow builtin_oxu(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                 std::span<NamedArg>) {
    std::string line = TRY(stdin_line_or_eof_error(interp, args.empty() ? nullptr : &args[0]));
    return text_value_from_string(std::move(line));
}

// Each round shows the prompt again. The loop ends with a parsed number, with a failed read such
// as the end of input, or with the conversion error when retrying is switched off.
Flow builtin_oxu_tam(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    const Value* prompt = args.empty() ? nullptr : &args[0];
    // Only a second argument that is exactly the boolean false switches retrying off. Leaving it
    // out, or passing another value such as 0, keeps the question going.
    bool retry = !(args.size() > 1 && args[1].is_bool() && !args[1].as_bool());
    for (;;) {
        std::string line = TRY(stdin_line_or_eof_error(interp, prompt));
        // The trimmed text is what gets parsed, in base 10; the error below quotes the untrimmed
        // line.
        if (std::optional<Value> n = parse_int_text(trim_white_space(line), 10)) return *n;
        if (!retry)
            return runtime_error_new("ÇevrilməXətası",
                                     format_message("\"{}\" tam ədəd deyil", {line}), "SRV-R005");
        write_output_line(interp, "Düzgün tam ədəd daxil edin.");
    }
}

// Has no switch against retrying, so only a number or a failed read or prompt ends the loop.
Flow builtin_oxu_onluq(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                       std::span<NamedArg>) {
    const Value* prompt = args.empty() ? nullptr : &args[0];
    for (;;) {
        std::string line = TRY(stdin_line_or_eof_error(interp, prompt));
        std::string text(trim_white_space(line));
        // Accepts the decimal comma: the answer `3,14` reaches the parser as `3.14`. The change is
        // made on a copy because the trimmed view refers to `line`.
        for (char& c : text)
            if (c == ',') c = '.';
        if (std::optional<double> x = parse_float_text(text)) return Value::from_float(*x);
        write_output_line(interp, "Düzgün ədəd daxil edin.");
    }
}

// Compares the whole trimmed, lowercased answer with two word lists, so ` BELI ` gives true but a
// longer sentence containing the word does not. The entries must stay in lowercase to be matched
// at all. An answer in neither list, an empty line included, gets the hint and the question again.
Flow builtin_oxu_mentiq(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                        std::span<NamedArg>) {
    static constexpr std::string_view kYes[] = {"h",    "b",    "he",    "hə",
                                                "beli", "bəli", "dogru", "doğru"};
    static constexpr std::string_view kNo[] = {"y", "x", "yox", "xeyr", "yanlis", "yanlış"};
    const Value* prompt = args.empty() ? nullptr : &args[0];
    for (;;) {
        std::string line = TRY(stdin_line_or_eof_error(interp, prompt));
        std::string answer = lowercase_az(trim_white_space(line));
        for (std::string_view yes : kYes)
            if (answer == yes) return Value::from_bool(true);
        for (std::string_view no : kNo)
            if (answer == no) return Value::from_bool(false);
        write_output_line(interp, "`hə` və ya `yox` yazın.");
    }
}

// Does not go through `stdin_line_or_eof_error`, so having no input left does not raise the
// end-of-input error here.
Flow builtin_oxu_hamisi(Interpreter& interp, const NativeFunction&, std::span<Value>,
                        std::span<NamedArg>) {
    return text_value_from_string(read_all_input(interp));
}

}  // namespace sirav
