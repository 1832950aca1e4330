// The `naxış` module: compile a pattern, test a text, find the first or
// every match, replace and split. Every member but `qur` takes the pattern
// as a text, compiles it before looking at its other arguments (so a bad
// pattern is reported first) and keeps nothing.
#include "modullar/kit/modul_qurma.h"
#include "modullar/naxis/naxis.h"

namespace sirav {

namespace {

// The pattern of the first argument, compiled without flags.
Result<Rc<CompiledPattern>> pattern_arg(const Value& value, std::string_view name) {
    // The text is held in a local because the view handed to the compiler points into it.
    TextRef pattern = TRY(expect_text_arg(value, name));
    return compile_pattern(pattern->view(), {});
}

// The flags are type-checked before the pattern, so when both arguments are wrong the error
// concerns the flags.
Flow naxis_qur(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    TextRef flags;
    // Stays null when the second argument is absent, which the compile call below turns into an
    // empty flag text.
    if (args.size() > 1) flags = TRY(expect_text_arg(args[1], "qur"));
    TextRef pattern = TRY(expect_text_arg(args[0], "qur"));
    // Held as the base record, the type a script value carries. The virtual destructor still runs
    // the derived one when the last reference goes.
    Rc<RegexPatternRecord> compiled =
        TRY(compile_pattern_uncached(pattern->view(), flags ? flags->view() : std::string_view()));
    return Value::from(std::move(compiled));
}

// The search is not anchored: "b" is found in "abc" and gives true. A script that wants the whole
// text tested must anchor the pattern itself.
Flow naxis_uygundur(Interpreter&, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    Rc<CompiledPattern> pattern = TRY(pattern_arg(args[0], "uyğundur"));
    TextRef text = TRY(expect_text_arg(args[1], "uyğundur"));
    return Value::from_bool(TRY(regex_search(*pattern, text->view())));
}

// Takes a single step of the matcher, so later matches are never looked for and groups play no
// part in the result.
Flow naxis_tap(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    Rc<CompiledPattern> pattern = TRY(pattern_arg(args[0], "tap"));
    TextRef text = TRY(expect_text_arg(args[1], "tap"));
    // The matcher keeps a reference to the pattern and a view of the text, so both locals must
    // outlive it; keep them declared first.
    PatternMatcher matcher(*pattern, text->view());
    // An engine failure leaves through TRY, so null means only that nothing matched. An empty
    // match gives the empty text instead.
    if (!TRY(matcher.next())) return Value::null();
    return text_value_from_str(
        text->view().substr(matcher.match_start(), matcher.match_end() - matcher.match_start()));
}

Flow naxis_hamisini_tap(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                        std::span<NamedArg>) {
    Rc<CompiledPattern> pattern = TRY(pattern_arg(args[0], "hamısınıTap"));
    TextRef text = TRY(expect_text_arg(args[1], "hamısınıTap"));
    return regex_find_all(interp, *pattern, text->view());
}

Flow naxis_evez(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                std::span<NamedArg>) {
    Rc<CompiledPattern> pattern = TRY(pattern_arg(args[0], "əvəz"));
    TextRef text = TRY(expect_text_arg(args[1], "əvəz"));
    TextRef replacement = TRY(expect_text_arg(args[2], "əvəz"));
    // Parsed once for all matches, after the replacement's type check, so a wrong third argument
    // fails even where nothing would match.
    ReplacementTemplate pieces = convert_replacement_template(replacement->view());
    return text_value_from_string(TRY(regex_replace(interp, *pattern, text->view(), pieces)));
}

Flow naxis_bol(Interpreter& interp, const NativeFunction&, std::span<Value> args,
               std::span<NamedArg>) {
    Rc<CompiledPattern> pattern = TRY(pattern_arg(args[0], "böl"));
    TextRef text = TRY(expect_text_arg(args[1], "böl"));
    return regex_split(interp, *pattern, text->view());
}

// Name, least and greatest argument count, body. The bodies index `args` up to the least count
// without testing its size, so lowering one needs a test in the body, as `naxis_qur` has for its
// flags.
constexpr NativeEntry kNaxis[] = {
    {"qur", 1, 2, &naxis_qur},   {"uyğundur", 2, 2, &naxis_uygundur},
    {"tap", 2, 2, &naxis_tap},   {"hamısınıTap", 2, 2, &naxis_hamisini_tap},
    {"əvəz", 3, 3, &naxis_evez}, {"böl", 2, 2, &naxis_bol},
};

}  // namespace

Value build_naxis_module(Interpreter&) {
    return module_from_table("naxış", kNaxis);
}

}  // namespace sirav
