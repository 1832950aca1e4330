// The text module `mətn`: its builtins and the local number format.
#include "modullar/metn/metn.h"

#include <charconv>
#include <cmath>

#include "modullar/kit/metn_heddi.h"
#include "ortaq/elifba.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// Reads a text argument; the failure names the builtin (or, for the letter
// tests, "simvol").
Result<std::string_view> text_argument(const Value& value, std::string_view name) {
    TRY(expect_text_arg(value, name));
    return value.text_view();
}

// What a letter test captures: its class of characters.
struct LetterClass : NativeState {
    explicit LetterClass(bool (*t)(char32_t)) : test(t) {}
    bool (*test)(char32_t);
};

bool is_consonant(char32_t c) {
    return is_alphabet_letter(c) && !is_vowel(c);
}

// True for a text of exactly one character of the captured class.
Flow metn_herf_sinfi(Interpreter&, const NativeFunction& self, std::span<Value> args,
                     std::span<NamedArg>) {
    std::string_view text = TRY(text_argument(args[0], "simvol"));
    if (text.empty()) return Value::from_bool(false);
    size_t pos = 0;
    char32_t c = utf8::decode(text, pos);
    return Value::from_bool(pos == text.size() && self.state_as<LetterClass>().test(c));
}

// The suffix in the form vowel harmony asks for: the last vowel of the
// word (lower-cased, so I counts as ı) decides; a word without vowels is
// front. Only the five forms below change; any other suffix, and the word
// itself, are kept exactly as given.
Flow metn_sekilci(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    std::string_view word = TRY(text_argument(args[0], "şəkilçi"));
    std::string_view suffix = TRY(text_argument(args[1], "şəkilçi"));
    bool back = false;
    for (char32_t c : lowercase_az(utf8::decode_all(word))) {
        if (is_vowel(c)) back = is_back_vowel(c);
    }
    struct Form {
        std::string_view given, back, front;
    };
    constexpr Form kForms[] = {
        {"a", "a", "ə"},       {"da", "da", "də"},    {"dan", "dan", "dən"},
        {"lar", "lar", "lər"}, {"lər", "lar", "lər"},
    };
    std::string_view chosen = suffix;
    for (const Form& form : kForms) {
        if (form.given == suffix) chosen = back ? form.back : form.front;
    }
    if (!text_fits(word.size(), chosen.size())) return text_too_large();
    std::string out(word);
    out += chosen;
    return text_value_from_string(std::move(out));
}

Flow metn_boyuye(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    std::string_view text = TRY(text_argument(args[0], "böyüyə"));
    return text_result(uppercase_az(text));
}

Flow metn_kiciye(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    std::string_view text = TRY(text_argument(args[0], "kiçiyə"));
    return text_result(lowercase_az(text));
}

Flow metn_muqayise(Interpreter&, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    std::string_view a = TRY(text_argument(args[0], "müqayisə"));
    std::string_view b = TRY(text_argument(args[1], "müqayisə"));
    return Value::from_int(compare_alphabetical(a, b));
}

// A decimal count from an integer (negative as 0, capped at the largest
// count) or a boolean; any other value leaves the default.
std::optional<uint32_t> decimal_count(const Value& value) {
    if (value.is_bool()) return value.as_bool() ? 1 : 0;
    if (!value.is_int()) return std::nullopt;
    return static_cast<uint32_t>(std::clamp<int64_t>(value.as_int(), 0, kMaxLocalDecimals));
}

Flow metn_yerli_eded(Interpreter&, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    double x = TRY(expect_number_arg(args[0], "yerliƏdəd"));
    std::optional<uint32_t> decimals = args.size() == 2 ? decimal_count(args[1]) : std::nullopt;
    return text_value_from_string(
        format_number_local(decimals.has_value(), decimals.value_or(0), x));
}

Flow metn_yerli_pul(Interpreter&, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    double x = TRY(expect_number_arg(args[0], "yerliPul"));
    return text_value_from_string(format_number_local(true, 2, x) + " ₼");
}

Flow metn_yerli_faiz(Interpreter&, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    double x = TRY(expect_number_arg(args[0], "yerliFaiz"));
    return text_value_from_string(format_number_local(true, 1, x * 100.0) + " %");
}

Flow metn_yaziyla_eded(Interpreter&, const NativeFunction&, std::span<Value> args,
                       std::span<NamedArg>) {
    TRY(expect_integer_arg(args[0], "yazıylaƏdəd"));
    return text_result(integer_to_words(*value_to_bigint(args[0])));
}

Flow metn_sira_sayi(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    std::string word = TRY(integer_to_ordinal_word(interp, args[0]));
    return text_value_from_string(std::move(word));
}

Flow metn_formatla(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    std::vector<Value> values(args.begin() + 1, args.end());
    return call_builtin_method(interp, args[0], "formatla", values, {});
}

constexpr NativeEntry kMembers[] = {
    {"formatla", 1, NativeFunction::kNoMax, &metn_formatla},
    {"yerliƏdəd", 1, 2, &metn_yerli_eded},
    {"yerliPul", 1, 1, &metn_yerli_pul},
    {"yerliFaiz", 1, 1, &metn_yerli_faiz},
    {"yazıylaƏdəd", 1, 1, &metn_yaziyla_eded},
    {"sıraSayı", 1, 1, &metn_sira_sayi},
    {"saitdir", 1, 1, &metn_herf_sinfi},
    {"samitdir", 1, 1, &metn_herf_sinfi},
    {"qalınSait", 1, 1, &metn_herf_sinfi},
    {"incəSait", 1, 1, &metn_herf_sinfi},
    {"şəkilçi", 2, 2, &metn_sekilci},
    {"böyüyə", 1, 1, &metn_boyuye},
    {"kiçiyə", 1, 1, &metn_kiciye},
    {"müqayisə", 2, 2, &metn_muqayise},
};

// The class each letter test captures, by member name.
bool (*letter_class(std::string_view name))(char32_t) {
    if (name == "saitdir") return &is_vowel;
    if (name == "samitdir") return &is_consonant;
    if (name == "qalınSait") return &is_back_vowel;
    if (name == "incəSait") return &is_front_vowel;
    return nullptr;
}

}  // namespace

std::string format_number_local(bool has_decimals, uint32_t decimals, double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    if (!has_decimals) decimals = x - std::trunc(x) == 0 ? 0 : 2;
    decimals = std::min(decimals, kMaxLocalDecimals);
    // At most 309 integer digits, the sign, the point and the decimals.
    std::string fixed(320 + decimals, '\0');
    auto [end, error] = std::to_chars(fixed.data(), fixed.data() + fixed.size(), x,
                                      std::chars_format::fixed, static_cast<int>(decimals));
    fixed.resize(end - fixed.data());
    size_t point = fixed.find('.');
    std::string out = group_digits(std::string_view(fixed).substr(0, point), U'\u00A0');
    if (point != std::string::npos) {
        out += ',';
        out.append(fixed, point + 1);
    }
    return out;
}

Value build_metn(Interpreter&) {
    std::vector<ModuleEntry> members;
    members.reserve(std::size(kMembers) + 1);
    for (const NativeEntry& entry : kMembers) {
        Rc<NativeState> state;
        if (auto test = letter_class(entry.name)) state = Rc<NativeState>(new LetterClass(test));
        members.push_back({entry.name, native_function_from_entry(entry, std::move(state))});
    }
    members.push_back({"əlifba", text_value_from_str(kAlphabetLower)});
    return module_value(module_value_new("mətn", std::move(members)));
}

}  // namespace sirav
