// The template engine below `veb.şablon`: compiling texts into node trees,
// the filters and their number readers, rendering with expressions of the
// language, and the file loader with its cache.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "icra/icraci/icraci.h"
#include "modullar/vaxt/vaxt.h"
#include "modullar/veb/sablon.h"
#include "vm/mod.h"

using namespace sirav;

namespace {

// --- Compiling -----------------------------------------------------------------------

std::string dump(const TemplateNodes& nodes) {
    // Writes a node tree as one line, so that a whole compile result can be compared with one
    // string: text in quotes, outputs in double braces, a block as [tag argument:body/else] and an
    // include in angle brackets. Blocks call the function again for their bodies.
    std::string out;
    for (const TemplateNode& node : nodes) {
        switch (node.kind) {
            case TemplateNode::Text:
                out += "\"" + node.text + "\"";
                break;
            case TemplateNode::Output:
                out += "{{" + node.text;
                for (const TemplateFilter& filter : node.filters) {
                    out += "|" + filter.name;
                    // Without arguments the parentheses are left out, so `kəs( )` and `kəs` look
                    // the same in a dump.
                    if (filter.args.empty()) continue;
                    out += "(";
                    // Arguments are joined by a bare comma, which makes the splitting visible:
                    // `f('a, b')` dumps as `f('a,b')`, without the space, because the compiler cut
                    // it into two arguments even inside the quotes.
                    for (size_t i = 0; i < filter.args.size(); ++i)
                        out += (i ? "," : "") + filter.args[i];
                    out += ")";
                }
                // `xam` is a flag of the output, not a member of its filter list, so the dump puts
                // it last wherever it was written. Written with parentheses, `xam()` stays an
                // ordinary filter and prints without the exclamation mark.
                if (node.raw) out += "|!xam";
                out += "}}";
                break;
            case TemplateNode::Block:
                out += "[" + node.block->tag + " " + node.block->argument + ":" +
                       dump(node.block->body);
                // The else part is optional, not merely empty: a missing one prints no slash, and
                // one that is present without content prints a bare slash.
                if (node.block->else_body) out += "/" + dump(*node.block->else_body);
                out += "]";
                break;
            case TemplateNode::Include:
                out += "<" + node.text + ">";
                break;
        }
    }
    return out;
}

// The node dump, or the error's display text.
std::string compiled(std::string_view text) {
    // The result holds either an error or a template. Errors get a leading "! ", which no dump
    // begins with, so one expected string can stand for both outcomes. Messages carry the name
    // t.html, and no folder is given.
    TemplateLoad result = compile_template_source(text, "t.html", std::nullopt);
    if (auto* error = std::get_if<TemplateError>(&result))
        return "! " + template_error_display(*error);
    return dump(std::get<TemplateRef>(result)->nodes);
}

// Pins the lenient side of the compiler as well. An output or comment that is never closed stays
// plain text, and an output ends at the first pair of closing braces: the row with the nested
// dictionary is cut right after the 1, and the rest, " }}", becomes text.
TEST(Sablon, CompilesTagsFiltersAndBlocks) {
    // A single pipe separates filters only outside quotes and brackets, so `'a|b'` and `f(a | b)`
    // stay whole, and `||` remains an operator of the expression. Empty filters between two pipes
    // are dropped, and an argument list left open is closed by the end of the tag.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"{", "\"{\""},
        {"Salam, {{ ad }}!", "\"Salam, \"{{ad}}\"!\""},
        {"a {{ b", "\"a {{ b\""},
        {"a {# x", "\"a {# x\""},
        {"{{ x }}}", "{{x}}\"}\""},
        {"{{ {'a': {'b': 1}} }}", "{{{'a': {'b': 1}}\" }}\""},
        {"{# {{ x }} #}", ""},
        {"{{ ad | böyüyə | kəs(5) }}", "{{ad|böyüyə|kəs(5)}}"},
        {"{{ a || b }}", "{{a || b}}"},
        {"{{ f(a | b) }}", "{{f(a | b)}}"},
        {"{{ 'a|b' | tərs }}", "{{'a|b'|tərs}}"},
        {"{{ 'a\\'|b' | tərs }}", "{{'a\\'|b'|tərs}}"},
        {"{{ x | xam }}", "{{x|!xam}}"},
        {"{{ x | xam | böyüyə }}", "{{x|böyüyə|!xam}}"},
        {"{{ x | | böyüyə }}", "{{x|böyüyə}}"},
        {"{{ x | xam() }}", "{{x|xam}}"},
        {"{{ x | format('DD/MM') }}", "{{x|format(DD/MM)}}"},
        {"{{ x | f('a, b') }}", "{{x|f('a,b')}}"},
        {"{{ x | kəs( ) }}", "{{x|kəs}}"},
        {"{{ x | kəs(3 }}", "{{x|kəs(3)}}"},
        {"{{ x | f(1)(2) }}", "{{x|f(1)(2)}}"},
        {"{{ x | kəs(5,) }}", "{{x|kəs(5,)}}"},
        {"{{ }}", "{{}}"},
        {"{% her x ucun l icinde %}{{ x }}{% son %}", "[hər x ucun l icinde:{{x}}]"},
        {"{% əgər a %}x{% eks halda %}y{% son %}", "[əgər a:\"x\"/\"y\"]"},
        {"{% eger a %}x{% yoxsa %}y{% son %}", "[əgər a:\"x\"/\"y\"]"},
        {"{% əgər a %}x{% yoxsa %}y{% yoxsa %}z{% son %}", "[əgər a:\"x\"/\"z\"]"},
        {"{% əgər a %}x{% eks nə %}y{% son bitdi %}", "[əgər a:\"x\"/\"y\"]"},
        {"{% əgər a %}x{% yoxsa əgər b %}y{% son %}", "[əgər a:\"x\"/\"y\"]"},
        {"{% hər x üçün l içində %}{% daxilEt 'menyu.html' %}{% son %}",
         "[hər x üçün l içində:<menyu.html>]"},
        {"{% daxilet \"a.html\" %}", "<a.html>"},
        {"a\n  {% əgər b %}\n{% son %}\n", "\"a\n  \"[əgər b:\"\n\"]\"\n\""},
    };
    // Tags typed in plain letters are stored in their full spelling, while the argument is kept as
    // typed: `her x ucun l icinde` comes back under the tag `hər` with its own words unchanged.
    // When a block has two else tags, the second body replaces the first, as the row with "x", "y"
    // and "z" shows.
    for (const Case& c : cases)
        EXPECT_EQ(compiled(c.text), c.expected) << c.text;
}

TEST(Sablon, CompileErrorsCarryTheTagLine) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"{% əks %}", "! Naməlum şablon əmri: `əks` (t.html:1)"},
        {"{% əgər a %}{% əks  halda %}{% son %}", "! Naməlum şablon əmri: `əks` (t.html:1)"},
        {"{% EGER x %}", "! Naməlum şablon əmri: `EGER` (t.html:1)"},
        {"{%  %}", "! Naməlum şablon əmri: `` (t.html:1)"},
        {"\n{% son %}", "! `{% son %}` uyğun bloku yoxdur (t.html:2)"},
        {"{% yoxsa %}", "! `{% yoxsa %}` uyğun bloku yoxdur (t.html:1)"},
        {"{% eks halda %}", "! `{% yoxsa %}` uyğun bloku yoxdur (t.html:1)"},
        {"\n\n{% her x üçün l içində %}",
         "! `{% hər %}` bağlanmayıb — `{% son %}` lazımdır (t.html:3)"},
        {"{% blok a %}\n{% əgər b %}{% son %}",
         "! `{% blok %}` bağlanmayıb — `{% son %}` lazımdır (t.html:1)"},
        {"{{ x }}\n{# \n #}\n{% əgər %}{% son %}{% nə %}",
         "! Naməlum şablon əmri: `nə` (t.html:4)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compiled(c.text), c.expected) << c.text;

    // An error from an unnamed source shows its message alone, without the name and line in
    // parentheses.
    TemplateLoad unnamed = compile_template_source("{% son %}", "", std::nullopt);
    EXPECT_EQ(template_error_display(std::get<TemplateError>(unnamed)),
              "`{% son %}` uyğun bloku yoxdur");
}

TEST(Sablon, BlocksAndParentName) {
    TemplateLoad result = compile_template_source(
        "{% genişlət 'esas.html' %}{% blok başlıq %}A{% son %}{% blok başlıq %}B{% son %}"
        "{% blok xarici %}x{% blok daxili %}d{% son %}{% son %}{% genislet b.html %}",
        "c.html", std::string("qovluq"));
    const CompiledTemplate& t = *std::get<TemplateRef>(result);
    // The text has two `genişlət` tags and the later one wins. Neither leaves a node behind, as
    // the dump below shows.
    EXPECT_EQ(t.extends, "b.html");
    EXPECT_EQ(t.folder, "qovluq");
    EXPECT_EQ(t.source_name, "c.html");
    EXPECT_EQ(dump(t.nodes),
              "[blok başlıq:\"A\"][blok başlıq:\"B\"][blok xarici:\"x\"[blok daxili:\"d\"]]");
    // The node list keeps both `başlıq` blocks, but the map by name has one entry for them, the
    // later body. Nested blocks are entered under their own name too, so the three entries are
    // `başlıq`, `xarici` and `daxili`.
    ASSERT_EQ(t.blocks.size(), 3u);
    EXPECT_EQ(dump(t.blocks.at("başlıq")), "\"B\"");
    EXPECT_EQ(dump(t.blocks.at("xarici")), "\"x\"[blok daxili:\"d\"]");
    EXPECT_EQ(dump(t.blocks.at("daxili")), "\"d\"");
    // Blanks around the text go first, then one pair of equal quotes. Mixed quotes and a lone
    // quote are left alone, and blanks inside the quotes stay.
    EXPECT_EQ(strip_template_quotes("  'a' "), "a");
    EXPECT_EQ(strip_template_quotes("\"a'"), "\"a'");
    EXPECT_EQ(strip_template_quotes("'"), "'");
    EXPECT_EQ(strip_template_quotes("' x '"), " x ");
}

// --- Filters -------------------------------------------------------------------------

std::string filtered(const Value& value, std::string name, std::vector<std::string> args = {}) {
    auto result =
        apply_template_filter(TemplateFilter{std::move(name), std::move(args)}, value, 7, "f.html");
    if (auto* error = std::get_if<TemplateError>(&result))
        return "! " + template_error_display(*error);
    const Value& v = std::get<Value>(result);
    // A result that is not text turns into "?", which no row expects, so a filter that began to
    // return a number would fail the table.
    return v.is_text() ? std::string(v.text_view()) : "?";
}

Value text(std::string_view s) {
    return text_value_from_str(s);
}

// `kəs` counts characters, not bytes. "Azərbaycan" has 10, so 5 keeps "Azərb" and adds the
// ellipsis, and -3 keeps 10 - 3 = 7. A negative length reaching past the start keeps none. The
// ellipsis depends on the argument as given: an empty text with 0 stays empty, since 0 is not more
// than 0, while with -1 it becomes a bare ellipsis.
TEST(Sablon, Filters) {
    // `tərs` reverses the text a value displays as, not its items, so this list turns into "]3 ,2
    // ,1[", brackets and blanks included.
    Value list3 = list_value_new({Value::from_int(1), Value::from_int(2), Value::from_int(3)});
    // `yuvarlaqlaşdır` has two modes. Without an argument it gives a whole number, ties going to
    // the even side (2.5 to 2, 3.5 to 4); NaN becomes 0 and infinity the largest 64-bit integer.
    // With an argument it prints that many decimals and keeps "NaN" and "-inf". A negative count
    // acts as zero decimals but stays in the second mode, which is why -0.2 gives "-0".
    struct Case {
        Value value;
        const char* name;
        // Arguments are texts, as the compiler stores them, numbers included. Reading them is the
        // filter's job, so a bad number surfaces as a filter error and not while compiling.
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {text("istanbul"), "böyüyə", {}, "İSTANBUL"},
        {text("IŞIQ"), "kiçiyə", {}, "ışıq"},
        {Value(), "böyüyə", {}, "NONE"},
        {Value::from_bool(true), "tərs", {"1"}, "eurT"},
        {text("iSTANBUL"), "başBöyük", {}, "İstanbul"},
        {text("Azərbaycan"), "kəs", {"5"}, "Azərb…"},
        {text("Azərbaycan"), "kəs", {"5", "9"}, "Azərb…"},
        {text("Bakı"), "kəs", {"5"}, "Bakı"},
        {text("Bakı"), "kəs", {"0"}, "…"},
        {text(""), "kəs", {"0"}, ""},
        {text("Azərbaycan"), "kəs", {"-3"}, "Azərbay…"},
        {text("Azərbaycan"), "kəs", {"-30"}, "…"},
        // A negative length counts from the end as a slice's end does.
        {text("Azərbaycan"), "kəs", {"-1"}, "Azərbayca…"},
        {text("Azərbaycan"), "kəs", {"-10"}, "…"},
        {text("Azərbaycan"), "kəs", {"-0"}, "…"},
        {text("Azərbaycan"), "kəs", {"9"}, "Azərbayca…"},
        {text("Azərbaycan"), "kəs", {"9223372036854775807"}, "Azərbaycan"},
        {text("Azərbaycan"), "kəs", {"-9223372036854775808"}, "…"},
        {text(""), "kəs", {"-1"}, "…"},
        {text("Azərbaycan"), "kəs", {" 1_0 "}, "Azərbaycan"},
        {text(std::string(100, 'a')), "kəs", {}, std::string(100, 'a')},
        {text("abc"),
         "kəs",
         {"abc"},
         "! `kəs` filtri alınmadı: invalid literal for int() with base 10: 'abc' (f.html:7)"},
        {text("abc"),
         "kəs",
         {""},
         "! `kəs` filtri alınmadı: invalid literal for int() with base 10: '' (f.html:7)"},
        {text("abc"),
         "kəs",
         {"99999999999999999999"},
         "! `kəs` filtri alınmadı: invalid literal for int() with base 10: '99999999999999999999' "
         "(f.html:7)"},
        {list3, "uzunluq", {}, "3"},
        {text("əb"), "uzunluq", {}, "2"},
        {Value::from_int(12345), "uzunluq", {}, "0"},
        {Value(), "uzunluq", {}, "0"},
        {bytes_value_new("abcd"), "uzunluq", {}, "4"},
        {Value::from_float(2.5), "yuvarlaqlaşdır", {}, "2"},
        {Value::from_float(3.5), "yuvarlaqlaşdır", {}, "4"},
        {Value::from_float(-2.5), "yuvarlaqlaşdır", {}, "-2"},
        {Value::from_float(2.7), "yuvarlaqlaşdır", {}, "3"},
        {text(" 2.7 "), "yuvarlaqlaşdır", {}, "3"},
        {Value::from_float(3.14159), "yuvarlaqlaşdır", {"2"}, "3.14"},
        {Value::from_int(1), "yuvarlaqlaşdır", {"2"}, "1.00"},
        {Value::from_float(2.5), "yuvarlaqlaşdır", {"-1"}, "2"},
        {Value::from_float(-0.2), "yuvarlaqlaşdır", {"-1"}, "-0"},
        {Value::from_float(NAN), "yuvarlaqlaşdır", {}, "0"},
        {Value::from_float(NAN), "yuvarlaqlaşdır", {"1"}, "NaN"},
        {Value::from_float(-INFINITY), "yuvarlaqlaşdır", {"1"}, "-inf"},
        {Value::from_float(INFINITY), "yuvarlaqlaşdır", {}, "9223372036854775807"},
        {Value::from_float(1.5),
         "yuvarlaqlaşdır",
         {"65536"},
         "! `yuvarlaqlaşdır` filtri alınmadı: ən çox 65535 onluq rəqəm ola bilər (f.html:7)"},
        {text("abc"),
         "yuvarlaqlaşdır",
         {},
         "! `yuvarlaqlaşdır` filtri alınmadı: could not convert string to float: 'abc' (f.html:7)"},
        {Value(),
         "yuvarlaqlaşdır",
         {},
         "! `yuvarlaqlaşdır` filtri alınmadı: float() argument must be a string or a real number, "
         "not 'NoneType' (f.html:7)"},
        {Value::from_float(1234567.891), "pul", {}, "1\u00A0234\u00A0567,89 ₼"},
        {Value::from_int(-5), "pul", {}, "-5,00 ₼"},
        {Value::from_int(0), "pul", {}, "0,00 ₼"},
        {text("12.5"), "pul", {}, "12,50 ₼"},
        {list_value_new({Value::from_int(1)}),
         "pul",
         {},
         "! `pul` filtri alınmadı: float() argument must be a string or a real number, not "
         "'siyahı[tam]' (f.html:7)"},
        {text("2024-05-01"), "format", {}, "2024-05-01"},
        {Value(), "standart", {"yoxdur"}, "yoxdur"},
        {text(""), "standart", {"yoxdur"}, "yoxdur"},
        {Value::from_int(0), "standart", {"yoxdur"}, "0"},
        {text("  "), "standart", {"yoxdur"}, "  "},
        {Value(), "standart", {}, ""},
        {text("Şəki, Gəncə"), "latınla", {}, "Seki, Gence"},
        {text("a b/ç"), "URLKodla", {}, "a%20b%2F%C3%A7"},
        {text("Bakı"), "tərs", {}, "ıkaB"},
        {list3, "tərs", {}, "]3 ,2 ,1["},
        {Value::from_float(1.0), "tərs", {}, "0.1"},
        {Value::from_int(1),
         "upper",
         {},
         "! Naməlum filtr: `upper`\nİcazəli filtrlər: URLKodla, başBöyük, böyüyə, format, kiçiyə, "
         "kəs, latınla, pul, standart, tərs, uzunluq, yuvarlaqlaşdır (f.html:7)"},
        {Value::from_int(1),
         "boyuye",
         {},
         "! Naməlum filtr: `boyuye`\nİcazəli filtrlər: URLKodla, "
         "başBöyük, böyüyə, format, kiçiyə, kəs, latınla, pul, standart, tərs, uzunluq, "
         "yuvarlaqlaşdır "
         "(f.html:7)"},
    };
    // The text filters see values in Python's spelling: an empty value is "None" and becomes
    // "NONE", and true reverses to "eurT". Letter case follows the dotted and dotless i, so "i"
    // becomes "İ" and "I" becomes "ı". `standart` steps in only for an empty value or an empty
    // text; 0 and a text of blanks are kept.
    for (const Case& c : cases)
        EXPECT_EQ(filtered(c.value, c.name, c.args), c.expected) << c.name;

    // A count is a text, so a later filter sees its digits.
    std::vector<Value> twelve(12, Value::from_int(0));
    // Twelve items give the text "12"; cut to one character, that is "1" and the ellipsis.
    Value count =
        std::get<Value>(apply_template_filter({"uzunluq", {}}, list_value_new(twelve), 1, ""));
    EXPECT_EQ(filtered(count, "kəs", {"1"}), "1…");
}

TEST(Sablon, FormatFilterUsesLocalTime) {
    // The filter follows the process's time zone, so the zone is pinned before any date is
    // compared. In UTC, 86400 seconds is exactly one day after the epoch, the second of January
    // 1970.
    setenv("TZ", "UTC", 1);
    EXPECT_EQ(filtered(Value::from_int(86400), "format"), "02.01.1970");
    // The fraction is dropped, not rounded: 86400.9 still shows second 00.
    EXPECT_EQ(filtered(Value::from_float(86400.9), "format", {"YYYY-MM-DD HH:mm:ss"}),
              "1970-01-02 00:00:00");
    // NaN comes out as the epoch date, unlike the integer 0 further down.
    EXPECT_EQ(filtered(Value::from_float(NAN), "format"), "01.01.1970");
    // True counts as the number 1, one second after the epoch.
    EXPECT_EQ(filtered(Value::from_bool(true), "format", {"ss"}), "01");
    // Zero means now, not the epoch.
    EXPECT_EQ(filtered(Value::from_int(0), "format", {"YYYY"}),
              format_local_time("YYYY", std::nullopt));
    unsetenv("TZ");
}

TEST(Sablon, RoundingAgreesWithPython) {
    // x, f"{x:.2f}" and str(round(x)) from Python 3.
    struct Case {
        // Both modes round the stored double, not the decimal as written. 2.675 is stored slightly
        // below that value and gives 2.67, whereas 0.125 and 0.375 are stored exactly, are real
        // ties, and go to the even digit: 0.12 and 0.38.
        double x;
        const char* two;
        // The whole form goes through an integer and loses the sign of zero: -0.5 gives "-0.50"
        // with two decimals but "0" here.
        const char* whole;
    } cases[] = {
        {2.5, "2.50", "2"},
        {3.5, "3.50", "4"},
        {-2.5, "-2.50", "-2"},
        {0.5, "0.50", "0"},
        {1.5, "1.50", "2"},
        {-0.5, "-0.50", "0"},
        {2.675, "2.67", "3"},
        {1.005, "1.00", "1"},
        {0.125, "0.12", "0"},
        {0.375, "0.38", "0"},
        {1e+16, "10000000000000000.00", "10000000000000000"},
        {123456.785, "123456.79", "123457"},
        {-3.14159, "-3.14", "-3"},
        {0.0, "0.00", "0"},
        {-0.0, "-0.00", "0"},
        {1e-07, "0.00", "0"},
        {2.345, "2.35", "2"},
        {9.995, "9.99", "10"},
        {1234.5678, "1234.57", "1235"},
        {0.045, "0.04", "0"},
        {-352.33, "-352.33", "-352"},
        {-210.4, "-210.40", "-210"},
        {-855.12743, "-855.13", "-855"},
        {-811.73992, "-811.74", "-812"},
        {-884.00215, "-884.00", "-884"},
        {-570.6, "-570.60", "-571"},
        {-132.7, "-132.70", "-133"},
        {-518.674, "-518.67", "-519"},
        {-150.96162, "-150.96", "-151"},
        {-752.4, "-752.40", "-752"},
        {261.25183, "261.25", "261"},
        {895.41788, "895.42", "895"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filtered(Value::from_float(c.x), "yuvarlaqlaşdır", {"2"}), c.two) << c.x;
        EXPECT_EQ(filtered(Value::from_float(c.x), "yuvarlaqlaşdır"), c.whole) << c.x;
    }
}

TEST(Sablon, NumberReaders) {
    // The integer reader trims blanks, takes one sign and ignores underscores wherever they stand,
    // so "_1__2_" is 12, which Python's own int() would refuse. Only ASCII digits count, and the
    // range is that of a signed 64-bit integer: one past its maximum is an error, not a wrapped
    // value.
    struct IntCase {
        const char* text;
        int64_t value;
        // Null means that the text must be read and `value` is compared; otherwise this message is
        // expected and `value` is ignored. Messages quote the text untrimmed, in double quotes
        // when it contains a single one, as Python does.
        const char* message;
    } ints[] = {
        {"10", 10, nullptr},
        {" -1_0 ", -10, nullptr},
        {"+7", 7, nullptr},
        {"_1__2_", 12, nullptr},
        {"9223372036854775807", INT64_MAX, nullptr},
        {"-9223372036854775808", INT64_MIN, nullptr},
        {"9223372036854775808", 0, "invalid literal for int() with base 10: '9223372036854775808'"},
        {"-", 0, "invalid literal for int() with base 10: '-'"},
        {"", 0, "invalid literal for int() with base 10: ''"},
        {"1.5", 0, "invalid literal for int() with base 10: '1.5'"},
        {" a'b ", 0, "invalid literal for int() with base 10: \" a'b \""},
        {"١٢", 0, "invalid literal for int() with base 10: '١٢'"},
    };
    for (const IntCase& c : ints) {
        auto result = template_filter_int(c.text);
        // `std::get` throws when the result holds the other alternative, so a text that is read
        // where an error was expected, or the reverse, fails the test too.
        if (c.message)
            EXPECT_EQ(std::get<std::string>(result), c.message) << c.text;
        else
            EXPECT_EQ(std::get<int64_t>(result), c.value) << c.text;
    }

    // The float reader takes a value, not only a text, so booleans and integers of every size are
    // covered. 2 to the power of 128 converts to the nearest double, and minus 2 to the power of
    // 1100, beyond a double's range, becomes minus infinity instead of an error. Underscores,
    // which the integer reader ignores, are refused here.
    struct FloatCase {
        Value value;
        double expected;
        const char* message;
    } floats[] = {
        {text(" 2.5 "), 2.5, nullptr},
        {text("-.5e1"), -5.0, nullptr},
        {text("5."), 5.0, nullptr},
        {text("+1E-2"), 0.01, nullptr},
        {text("1e400"), INFINITY, nullptr},
        {text("-Infinity"), -INFINITY, nullptr},
        {Value::from_bool(true), 1.0, nullptr},
        {Value::from_int(-3), -3.0, nullptr},
        {int_value_from_bigint(BigInt("340282366920938463463374607431768211456")),
         3.402823669209385e38, nullptr},
        {int_value_from_bigint(-(BigInt(1) << 1100)), -INFINITY, nullptr},
        {text("1_0"), 0, "could not convert string to float: '1_0'"},
        {text(" ."), 0, "could not convert string to float: ' .'"},
        {text("1e"), 0, "could not convert string to float: '1e'"},
        {text("0x10"), 0, "could not convert string to float: '0x10'"},
        {text("--1"), 0, "could not convert string to float: '--1'"},
        {Value(), 0, "float() argument must be a string or a real number, not 'NoneType'"},
        {list_value_new({}), 0, "float() argument must be a string or a real number, not 'siyahı'"},
    };
    for (const FloatCase& c : floats) {
        auto result = template_filter_float(c.value);
        // The comparison is exact, which also works for the infinities because each equals itself.
        if (c.message)
            EXPECT_EQ(std::get<std::string>(result), c.message);
        else
            EXPECT_EQ(std::get<double>(result), c.expected);
    }
    // NaN never equals itself, so it cannot be a row of the table and is checked apart.
    EXPECT_TRUE(std::isnan(std::get<double>(template_filter_float(text("nan")))));
}

// --- Rendering -----------------------------------------------------------------------

class SablonRender : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so each one gets its own interpreter and
    // its own folder, and neither globals nor template files carry over.
    void SetUp() override {
        interp = Interpreter::create({}, &kBytecodeMachine);
        // `mkdtemp` writes the chosen name over the six X's, so this must be a writable array and
        // not a pointer to a literal. The result is copied into `folder` before the array goes out
        // of scope.
        char pattern[] = "/tmp/sablon_test_XXXXXX";
        folder = mkdtemp(pattern);
    }
    void TearDown() override {
        // With an error code the removal does not throw, so a failed cleanup cannot fail a test
        // that passed.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // The value of a language expression, evaluated under the globals.
    Value eval(std::string_view expression) {
        // Template data can thus be written as literals of the language, ranges such as 0..<100
        // included. ASSERT cannot be used in a function that returns a value, so problems are
        // recorded with EXPECT and the caller goes on with an empty value.
        ExpressionParse parsed = parse_expression_text("test", expression);
        EXPECT_TRUE(parsed.expression) << parsed.message;
        Flow flow =
            eval_parsed_expression(*interp, parsed.expression, ScopeHandle::under_globals(*interp));
        EXPECT_TRUE(flow.is_ok());
        return flow.is_ok() ? std::move(flow).release_value() : Value();
    }

    TemplateData data(std::string_view dictionary) {
        TemplateData pairs;
        // No dictionary text means no data, and nothing is evaluated.
        if (dictionary.empty()) return pairs;
        auto entries = dict_or_object_entries(eval(dictionary));
        // Keys become text, since a template looks its names up by text: the entry 1: 2 in one of
        // the cases arrives under the name "1" and disturbs nothing. The text must evaluate to a
        // dictionary or an object, because the entries are used without a check.
        for (auto& [key, value] : *entries)
            pairs.emplace_back(library_value_text(key), value);
        return pairs;
    }

    // Folds every way a render can end into one string: "! " and the message for a compile or
    // render error, the plain output for success, and "flow" with a number for anything else that
    // stopped it. Output written before an error is dropped.
    std::string outcome(const TemplateLoad& load, std::string_view dictionary) {
        if (auto* error = std::get_if<TemplateError>(&load))
            return "! " + template_error_display(*error);
        std::string out;
        RenderStatus status =
            render_template_file(*interp, std::get<TemplateRef>(load), data(dictionary), out);
        // An empty status is the good outcome; a status is present only when rendering stopped
        // early.
        if (!status) return out;
        if (status->error) return "! " + template_error_display(*status->error);
        return "flow " + std::to_string(int(status->flow.kind()));
    }

    std::string render(std::string_view source, std::string_view dictionary = "") {
        // The folder is passed along so that `daxilEt` and `genişlət` in an inline text find the
        // files made by `write`.
        return outcome(compile_template_source(source, "s.html", folder), dictionary);
    }

    std::string render_file(std::string_view name, std::string_view dictionary = "") {
        return outcome(load_template_file(name, folder), dictionary);
    }

    void write(const std::string& name, std::string_view content) {
        // The stream is a temporary and closes at the end of the statement, so the content is on
        // disk before the next line of a test loads it.
        std::ofstream(folder + "/" + name, std::ios::binary) << content;
    }

    Rc<Interpreter> interp;
    std::string folder;
};

// Outputs are escaped for HTML unless marked `xam`, and an empty value or an empty tag prints
// nothing. Zero, an empty text, an empty list and a missing condition are false, whereas 2 ** 100
// and empty bytes are true. `_indeks` counts from 0, so three items give "0/3,1/3,2/3.". With two
// loop names a list yields index and item, a dictionary key and value. The loop's variable hides
// outer data only while it runs: "15" is 1 from the loop, then 5 from the data.
TEST_F(SablonRender, OutputConditionsAndLoops) {
    struct Case {
        const char* source;
        const char* data;
        const char* expected;
    } cases[] = {
        {"Salam, {{ ad }}!|{{ ad | xam }}|{{ yox }}|{{ b }}",
         "{\"ad\": \"<b>Əli</b>\", \"yox\": boş, \"b\": doğru}",
         "Salam, &lt;b&gt;Əli&lt;/b&gt;!|<b>Əli</b>||doğru"},
        {"{{ x }}|{{ y }}|{{ z }}|{{ }}", "{\"x\": [1, 2], \"y\": \"a&b'\\\"\", \"z\": 2.0}",
         "[1, 2]|a&amp;b&#39;&quot;|2.0|"},
        {"{{ 1 + 2 }}{{ a || b }}", "{\"a\": yanlış, \"b\": doğru}", "3doğru"},
        {"{% əgər l %}A{% yoxsa %}B{% son %}", "{\"l\": []}", "B"},
        {"{% əgər l %}A{% yoxsa %}B{% son %}", "{\"l\": [0]}", "A"},
        {"{% əgər a %}1{% son %}{% əgər b %}2{% son %}{% əgər c %}3{% son %}{% əgər %}4{% son %}",
         "{\"a\": 0.0, \"b\": \"\", \"c\": boş}", ""},
        {"{% əgər a %}1{% son %}{% əgər b %}2{% son %}", "{\"a\": 2 ** 100, \"b\": b\"\"}", "12"},
        {"{% hər x üçün [1, 2, 3] içində %}{{ _indeks }}/{{ _sayı }}{% əgər _sondur %}.{% yoxsa %},"
         "{% son %}{% son %}",
         "", "0/3,1/3,2/3."},
        {"{% hər i, x üçün ['a', 'b'] içində %}{{ i }}={{ x }} {% son %}", "", "0=a 1=b "},
        {"{% hər k, v üçün d içində %}{{ k }}={{ v }};{% son %}", "{\"d\": {\"a\": 1, \"b\": 2}}",
         "a=1;b=2;"},
        {"{% hər x üçün [] içində %}A{% yoxsa %}boş{% son %}", "", "boş"},
        {"{% hər x üçün [] içində %}A{% son %}", "", ""},
        {"{% hər x üçün [1] içində %}{{ x }}{% son %}{{ x }}", "{\"x\": 5}", "15"},
        {"{% her x ucun 'ab' icinde %}{{ _ilkdir }}{{ x }}{% son %}", "", "doğruayanlışb"},
        {"{% hər x üçün l içində %}{{ x | böyüyə }}{% son %}", "{\"l\": [\"a\", \"i\"]}", "Aİ"},
        {"{{ ad }}", "{\"ad\": \"dünya\", 1: 2}", "dünya"},
        {"{% blok a %}A{% yoxsa %}Z{% son %}", "", "A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render(c.source, c.data), c.expected) << c.source;
}

TEST_F(SablonRender, RenderErrors) {
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {"{{ 1 2 }}",
         "! `{{ 1 2 }}` ayrılmadı: Gözlənilməyən token — `2` burada gözlənilmirdi (s.html:1)"},
        {"\n{{ yoxdur_bele }}", "! `{{ yoxdur_bele }}` qiymətləndirilmədi: "},
        {"{% hər x in l %}{% son %}",
         "! `hər` başlığı belə olmalıdır: `{% hər x üçün siyahı içində %}` (s.html:1)"},
        {"{% hər x üçün l %}{% son %}", "! `hər` başlığının sonunda `içində` olmalıdır (s.html:1)"},
        {"{% hər x üçün içində %}{% son %}",
         "! `hər` başlığının sonunda `içində` olmalıdır (s.html:1)"},
        {"{% hər , üçün l içində %}{% son %}", "! `hər` üçün dəyişən adı yoxdur (s.html:1)"},
        {"{% hər x üçün 5 içində %}{% son %}", "! `hər` üzərində dövr qurulmur: "},
        {"{% əgər 1 + %}{% son %}", "! `{{ 1 + }}` ayrılmadı: "},
        {"{{ x | upper }}", "! Naməlum filtr: `upper`"},
        {"{% daxilEt 'yox.html' %}", "! \"yox.html\" şablonu tapılmadı"},
    };
    for (const Case& c : cases) {
        // All rows share the same data, with `x` and `l` defined, so the errors come from the
        // template's form or from the names a row leaves undefined.
        std::string got = render(c.source, "{\"x\": 1, \"l\": [1]}");
        // Only the front of the message is compared. Rows ending in a colon stop where the
        // parser's or evaluator's own wording begins, which this test does not pin.
        EXPECT_EQ(got.substr(0, std::string(c.expected).size()), c.expected) << c.source << "\n"
                                                                             << got;
    }
    EXPECT_NE(render("{{ sistem_yoxdur(1) }}").find("qiymətləndirilmədi"), std::string::npos);
}

TEST_F(SablonRender, IncludesAndInheritance) {
    write("esas.html", "<p>{% blok məzmun %}Y{% son %}</p>{% blok alt %}Z{% son %}");
    write("sehife.html", "{% genişlət 'esas.html' %}{% blok məzmun %}X{% son %}");
    write("menyu.html", "[{{ x }}]");
    // A file that includes itself would never finish; the renderer gives up after 64 levels and
    // names the include tag and its line.
    write("ozu.html", "a{% daxilEt 'ozu.html' %}");
    write("nene.html", "N{% blok məzmun %}n{% son %}");
    write("ana.html", "{% genişlət 'nene.html' %}<{% blok məzmun %}a{% son %}>");
    write("usaq.html", "{% genişlət 'ana.html' %}{% blok məzmun %}u{% son %}");
    write("ic.html",
          "{% genişlət 'esas.html' %}{% blok məzmun %}({% blok məzmun %}i{% son %}){% son %}");
    write("yox_ana.html", "{% genişlət 'yox.html' %}");
    // The child's `məzmun` replaces the parent's, while `alt`, which the child does not define,
    // keeps the parent's "Z".
    EXPECT_EQ(render_file("sehife.html"), "<p>X</p>Z");
    // An included file sees the variables of the place that includes it, here the loop's `x`, so
    // it renders differently in each round.
    EXPECT_EQ(render("{% hər x üçün [1, 2] içində %}{% daxilEt 'menyu.html' %}{% son %}"),
              "[1][2]");
    // `ana.html` has a parent of its own, yet the output is its own text with the child's "u" in
    // the block, and the "N" of `nene.html` does not appear: one step up is taken.
    EXPECT_EQ(render_file("usaq.html"), "<u>");
    // The override contains a block of its own name. The inner one renders its own body "i"; if it
    // were replaced by the override again, the block would contain itself without end.
    EXPECT_EQ(render_file("ic.html"), "<p>(i)</p>Z");
    EXPECT_EQ(render_file("yox_ana.html"), "! \"yox.html\" şablonu tapılmadı");
    EXPECT_EQ(render_file("ozu.html"),
              "! `{% daxilEt ozu.html %}` 64 səviyyədən dərindir (ozu.html:1)");
}

TEST_F(SablonRender, EachExpressionParsesOncePerRender) {
    TemplateRef page = std::get<TemplateRef>(
        compile_template_source("{% hər x üçün l içində %}{{ x + 1 }}{{ x + 1 }}{% son %}{{ 1 + }}",
                                "s.html", std::nullopt));
    // One hundred rounds with two outputs each make 200 evaluations of the same text, `x + 1`, so
    // parsing on every use would show clearly in the count.
    TemplateData items = data("{\"l\": 0..<100}");
    // The counter is shared by the whole process and is never reset here, so the test works with
    // differences from this value.
    uint64_t before = expression_text_parse_count();
    std::string out;
    RenderStatus first = render_template_file(*interp, page, items, out);
    // ASSERT is needed because the next line reads through both the status and its error.
    ASSERT_TRUE(first && first->error);
    EXPECT_TRUE(first->error->message.starts_with("`{{ 1 + }}` ayrılmadı: "));
    // The loop header, the one text inside and the broken tag.
    EXPECT_EQ(expression_text_parse_count() - before, 3u);
    // A parse failure is not kept: the next render reports it again.
    EXPECT_TRUE(render_template_file(*interp, page, items, out));
    // Six is three more, not one more: the parsed expressions last for one render only, so the
    // loop header and `x + 1` are parsed again along with the broken tag.
    EXPECT_EQ(expression_text_parse_count() - before, 6u);
}

TEST_F(SablonRender, LoaderCachesByPathAndTime) {
    write("a.html", "bir");
    // Counts files that were actually compiled, so a load served from the cache leaves it
    // unchanged. As with the parse counter, only differences matter.
    uint64_t before = template_file_compile_count();
    EXPECT_EQ(render_file("a.html"), "bir");
    EXPECT_EQ(render_file("a.html"), "bir");
    EXPECT_EQ(template_file_compile_count() - before, 1u);
    write("a.html", "iki");
    // The access time is left alone and the modification time is set to a fixed old value. Two
    // writes in quick succession could otherwise carry the same time, and "bir" and "iki" have the
    // same length, so the size would not tell them apart either. An older time also has to count
    // as a change.
    struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
    ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/a.html").c_str(), times, 0), 0);
    EXPECT_EQ(render_file("a.html"), "iki");
    EXPECT_EQ(template_file_compile_count() - before, 2u);
    // The same path by another spelling shares the entry.
    EXPECT_EQ(outcome(load_template_file(folder + "/./a.html", std::nullopt), ""), "iki");
    EXPECT_EQ(template_file_compile_count() - before, 2u);

    // These two bytes are not valid UTF-8. The file exists, so the message says it could not be
    // read, not that it was not found; a directory gets the same answer.
    write("bad.html", "\xff\xfe");
    EXPECT_EQ(render_file("bad.html"), "! \"bad.html\" oxunmadı");
    std::filesystem::create_directory(folder + "/dir.html");
    EXPECT_EQ(render_file("dir.html"), "! \"dir.html\" oxunmadı");
    EXPECT_EQ(render_file("yox.html"), "! \"yox.html\" şablonu tapılmadı");
    // The lengths are spelled out because a plain literal would end at the NUL: the name has 6 + 1
    // + 1 = 8 bytes and the message 33. Since a.html exists, a loader that cut the name at the NUL
    // would find it and return its text instead of this error.
    EXPECT_EQ(render_file(std::string("a.html\0x", 8)),
              std::string("! \"a.html\0x\" şablonu tapılmadı", 33));
    write("c.html", "\n\n{% son %}");
    // The error names the file as the caller asked for it, without the folder, and counts the two
    // empty lines before the tag.
    EXPECT_EQ(render_file("c.html"), "! `{% son %}` uyğun bloku yoxdur (c.html:3)");
}

// Resident memory in KiB, from /proc/self/status.
long resident_kib() {
    // Linux lists the figure in a line such as "VmRSS:   5120 kB". Six characters are skipped for
    // the label, and `std::stol` passes over the blanks and stops before the unit.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST_F(SablonRender, MemoryStaysFlatAcrossRenders) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer keeps freed memory in quarantine";
#endif
    // Every row runs integer and float arithmetic and two filters, and with 200 rows per render a
    // small leak per value adds up fast.
    write("sayfa.html",
          "{% hər i, s üçün l içində %}<tr><td>{{ i + 1 }}</td><td>{{ s | böyüyə }}</td>"
          "<td>{{ i * 1.5 | pul }}</td></tr>{% son %}");
    TemplateData items = data("{\"l\": 0..<200}");
    // The page is loaded anew in each round, so the loader's cache is under test along with the
    // renderer. The output string lives for one round only.
    auto render_times = [&](int count) {
        for (int i = 0; i < count; ++i) {
            TemplateLoad page = load_template_file("sayfa.html", folder);
            std::string out;
            ASSERT_FALSE(render_template_file(*interp, std::get<TemplateRef>(page), items, out));
        }
    };
    // The first 100 renders let caches and the allocator's pools fill, so that growth which
    // happens only once is not taken for a leak.
    render_times(100);
    long after_100 = resident_kib();
    render_times(900);
    long after_1000 = resident_kib();
    // The later 900 renders cover 180,000 rows, so 1024 KiB leaves less than 6 bytes per row. The
    // margin allows for allocator noise, not for an object kept per row.
    EXPECT_LE(after_1000 - after_100, 1024)
        << after_100 << " KiB after 100, " << after_1000 << " after 1000";
}

}  // namespace
