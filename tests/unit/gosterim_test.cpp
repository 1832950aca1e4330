// Display texts: number texts against Python, the language's display and
// type text of every tag, the library display against Python's repr, and
// texts joined from plain pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "deyer/deyerler.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/kancalar.h"
#include "emeliyyat/metn_qurma.h"
#include "emeliyyat/repr_gosterim.h"
#include "operator_komekci.h"
#include "ortaq/eded_gosterimi.h"

using namespace sirav;
// Display only hands the interpreter on to the hooks, which these tests
// install themselves; it is never looked at.
using sirav::test::no_interpreter;
using sirav::test::on_big_stack;

namespace {

#include "cedvel/deyer_cedveli.inc"

// Goes through `value_to_text`, the language's own display. A failure is recorded with EXPECT, so
// the test goes on; the placeholder text avoids calling `value()` on a failed result and makes the
// caller's comparison fail too.
std::string show(const Value& v) {
    auto r = value_to_text(no_interpreter(), v);
    EXPECT_TRUE(r.is_ok());
    return r.is_ok() ? r.value() : "<xəta>";
}

Value I(int64_t i) {
    return Value::from_int(i);
}
Value F(double d) {
    return Value::from_float(d);
}
Value T(std::string_view s) {
    return text_value_from_str(s);
}

// Fills in just the name and the kind. Each call makes a separate definition, so two classes made
// with the same name are still different objects.
Rc<ClassDef> make_class(const char* name, ClassKind kind = ClassKind::Sinif) {
    auto c = make_rc<ClassDef>();
    c->name = intern_text(name);
    c->kind = kind;
    return c;
}

// Fields are set in the order of the list, and the display shows them in that order: {x: 1, y: 2}
// gives "Nöqtə(x: 1, y: 2)". The list is taken by value, so its values can be moved into the
// object.
Value make_instance(const char* class_name, std::vector<std::pair<const char*, Value>> fields) {
    Rc<Instance> inst = Instance::make(make_class(class_name), kFirstObjectRoom);
    for (auto& [name, value] : fields)
        inst->set_field(intern_text(name), std::move(value));
    return Value::from(inst);
}

// The hook the evaluator installs: "Beş" objects answer `mətnƏt` with 5,
// "Pis" objects fail, "Özü" objects return themselves, others have none.
std::optional<Flow> fake_method(Interpreter&, const Value& obj, const TextRef& method,
                                std::span<Value>, std::optional<Yer>) {
    // Checked on each call, so a display that asked an object for another method would fail the
    // test.
    EXPECT_EQ(method->view(), "mətnƏt");
    std::string_view cls = obj.as<Instance>().class_def->name->view();
    // The answer is an integer, not a text, so the display has to turn the returned value into
    // text itself: "5".
    if (cls == "Beş") return Flow(I(5));
    if (cls == "Pis") return runtime_error_from_str("DəyərXətası", "olmadı", "SRV-R005");
    if (cls == "Özü") return Flow(obj);
    return std::nullopt;
}

// Installs the hook for one test and removes it on leaving the scope, also when an ASSERT returns
// early. The destructor sets the hook to null instead of restoring an earlier one, so scopes must
// not be nested. Tests that expect a plain field display of an object rely on no hook being left
// behind.
struct HookScope {
    HookScope() { runtime_hooks().call_instance_method = &fake_method; }
    ~HookScope() { runtime_hooks().call_instance_method = nullptr; }
};

}  // namespace

// An integer's text size and its text written to that size, against the
// standard library, at every change in the number of digits and the ends.
TEST(NumberTexts, IntegerTextSizeAndDigits) {
    // The two ends are listed by hand: the loop below stays under 19 digits, and the minimum has
    // no positive counterpart that could be negated.
    std::vector<int64_t> values = {0, std::numeric_limits<int64_t>::max(),
                                   std::numeric_limits<int64_t>::min()};
    // The bound keeps `power * 10` from overflowing: the last round has power 10^17 and reaches
    // 10^18 - 1. For power 100 the values are 99, 100, 107 and 999, each also negated, so both
    // sides of a change in digit count are covered.
    for (int64_t power = 1; power <= std::numeric_limits<int64_t>::max() / 10; power *= 10)
        for (int64_t v : {power - 1, power, power + 7, power * 10 - 1})
            values.insert(values.end(), {v, -v});
    for (int64_t v : values) {
        const std::string expected = std::to_string(v);
        // This must hold before going on, because the expected size is handed to `write_int_text`
        // below as the room the number takes.
        ASSERT_EQ(int_text_size(v), expected.size()) << v;
        // The longest text is the minimum, "-9223372036854775808", with 20 characters, so 24 bytes
        // are enough.
        char buf[24] = {};
        // The returned pointer is one past the last character. The strings are built from that
        // range, so the writer need not add a terminating zero.
        char* end = write_int_text(buf, v, expected.size());
        EXPECT_EQ(std::string(buf, end), expected);
        // The overload without a size has to find it by itself and give the same text. Both
        // arguments are evaluated before the string is built, so the buffer is already filled when
        // it is read.
        EXPECT_EQ(std::string(buf, write_int_text(buf, v)), expected);
    }
}

// Plain pieces (texts of every size up to 40 bytes, some not ASCII, and
// integers at their ends) joined in runs of 1 to 10, with no separator, a
// one-byte and a longer one, against their displays appended one by one.
TEST(TextJoins, PlainPiecesAgainstAppendedDisplays) {
    // The pool ends up with 52 entries: 41 ASCII texts, 3 texts with multibyte letters and 8
    // integers.
    std::vector<Value> pool;
    // The letter changes with the size (size 1 is "b", size 2 is "cc", size 27 is all "b"), so
    // pieces of neighbouring sizes that were swapped or cut would show up in the joined text.
    for (size_t n = 0; n <= 40; ++n)
        pool.push_back(
            Value::from_text(Text::make(std::string(n, static_cast<char>('a' + n % 26)))));
    // In these the byte count and the character count differ, which the `char_count` checks below
    // depend on.
    for (const char* text : {"ə", "şğ-ü", "çox uzun Azərbaycan mətni, hərfləri çoxbaytlı"})
        pool.push_back(Value::from_text(Text::make(text)));
    for (int64_t v :
         {int64_t{0}, int64_t{-1}, int64_t{7}, int64_t{99}, int64_t{100}, int64_t{-12345},
          std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()})
        pool.push_back(Value::from_int(v));
    // The separators are passed on as raw pointers, so these references keep them alive through
    // all the joins.
    const TextRef comma = Text::make(", ");
    const TextRef dash = Text::make("-");
    // Builds the expected text with the standard library and the raw text bytes, apart from the
    // code under test. It handles integers and texts alone, which is all the pool holds.
    auto display = [](const Value& v) {
        return v.is_int() ? std::to_string(v.as_int()) : std::string(v.as_text().view());
    };
    // Counts characters by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. "ə" is
    // two bytes and counts as 1; "şğ-ü" is seven bytes and counts as 4.
    auto chars = [](const std::string& s) {
        size_t n = 0;
        for (char c : s)
            n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return n;
    };
    for (size_t count = 1; count <= 10; ++count) {
        for (size_t start = 0; start < pool.size(); ++start) {
            std::vector<Value> pieces;
            std::string expected, separated, dashed;
            for (size_t k = 0; k < count; ++k) {
                // Steps of 7 through 52 entries share no common factor, so a run of up to 10
                // pieces has no entry twice. Start 0 takes entries 0, 7, 14 and so on, up to 49, 4
                // and 11, which mixes short texts, long texts and integers.
                pieces.push_back(pool[(start + k * 7) % pool.size()]);
                expected += display(pieces.back());
                // The separator goes before each piece but the first, so a run of one piece has
                // none and all three expected texts are equal.
                separated += (k ? ", " : "") + display(pieces.back());
                dashed += (k ? "-" : "") + display(pieces.back());
            }
            // The same pieces go through three joins in a row, so a join that changed its input
            // would spoil the next comparison.
            std::optional<Value> joined = join_plain_pieces(pieces);
            ASSERT_TRUE(joined && joined->is_text());
            EXPECT_EQ(joined->as_text().view(), expected);
            // The character count is checked apart from the bytes: a join could copy the bytes
            // correctly and still add up the characters wrongly, for example by counting bytes.
            EXPECT_EQ(joined->as_text().char_count(), chars(expected)) << expected;
            joined = join_plain_pieces(pieces, comma.get());
            ASSERT_TRUE(joined && joined->is_text());
            EXPECT_EQ(joined->as_text().view(), separated);
            EXPECT_EQ(joined->as_text().char_count(), chars(separated)) << separated;
            joined = join_plain_pieces(pieces, dash.get());
            ASSERT_TRUE(joined && joined->is_text());
            EXPECT_EQ(joined->as_text().view(), dashed);
            EXPECT_EQ(joined->as_text().char_count(), chars(dashed)) << dashed;
        }
    }
}

// Templates of 0 to 8 embedded plain values, literal texts (one or two
// side by side, some empty, some not ASCII) around them, against the
// literals and displays appended one by one; a value that is not plain
// leaves the values as they were.
TEST(TextJoins, TemplatesAgainstAppendedDisplays) {
    std::vector<Value> values;
    for (const char* text : {"", "a", "ə", "şğ-ü", "uzun mətn, on altı baytdan çox"})
        values.push_back(Value::from_text(Text::make(text)));
    for (int64_t v : {int64_t{0}, int64_t{-7}, int64_t{99}, std::numeric_limits<int64_t>::min()})
        values.push_back(Value::from_int(v));
    // The empty literal stands for a template that begins or ends with a value, or has two values
    // with nothing between them.
    const std::vector<std::string> literals = {"", "<", "item-", ":", "ü", "çox uzun ədəbi parça"};
    auto display = [](const Value& v) {
        return v.is_int() ? std::to_string(v.as_int()) : std::string(v.as_text().view());
    };
    for (uint32_t count = 0; count <= 8; ++count) {
        for (size_t start = 0; start < literals.size() * values.size(); ++start) {
            std::vector<TextRef> layout;
            std::string expected;
            // Eight values are the most used here. Slot 0 is also where the finished text is
            // placed, so the array needs room even for a template with no values.
            Value stack[9];
            // Runs once more than there are values: literal, value, literal and so on, ending in a
            // literal. The break below leaves before a value is added in the last round.
            for (uint32_t k = 0; k <= count; ++k) {
                // Places one literal when `start + k` is even and two side by side when it is odd.
                // With start 1 and k 0 the layout gets "<" and then "item-".
                for (size_t twice = 0; twice <= (start + k) % 2; ++twice) {
                    const std::string& literal =
                        literals[(start + k * 5 + twice) % literals.size()];
                    layout.push_back(Text::make(literal));
                    expected += literal;
                }
                if (k == count) break;
                // An empty reference in the layout marks the place of a value, as opposed to a
                // reference to an empty text, which is a literal.
                layout.emplace_back();
                stack[k] = values[(start + k * 3) % values.size()];
                expected += display(stack[k]);
            }
            const TextTemplate t = make_text_template(layout);
            // Neighbouring literals must have been merged, and a gap without text still gets an
            // entry, so n values always lie between n + 1 literals.
            ASSERT_EQ(t.literals.size(), count + 1);
            // The pieces are taken from copies, so the values in `stack` stay whole for the joins
            // below whatever happens to the copies here.
            Value copies[9];
            std::copy(stack, stack + count, copies);
            std::string pieced;
            for (const Value& piece : text_template_pieces(t, copies, count))
                pieced += display(piece);
            EXPECT_EQ(pieced, expected);
            if (count > 0) {
                // A value that is not plain: nothing is joined or dropped.
                std::copy(stack, stack + count, copies);
                // The bad value is put last, so a join that worked from the front would already
                // have passed the plain values when it met it. Those must come out unchanged,
                // since a caller has to be able to fall back to another way of making the text.
                stack[count - 1] = Value::from_float(0.5);
                EXPECT_FALSE(fill_text_template(t, stack, count));
                EXPECT_TRUE(stack[count - 1].is_float());
                for (uint32_t k = 0; k + 1 < count; ++k)
                    EXPECT_EQ(display(stack[k]), display(copies[k]));
                // Puts the plain value back, so the successful join below can be compared with the
                // same expected text.
                stack[count - 1] = copies[count - 1];
            } else {
                // The array has built a default value in slot 0. Its lifetime is ended here
                // because the join constructs the result there as if the slot were empty;
                // afterwards the array's destructor finds the finished text in it.
                stack[0].~Value();  // the text is made in place
            }
            // On success the result stands in slot 0 and the values that were there have been used
            // up.
            ASSERT_TRUE(fill_text_template(t, stack, count));
            ASSERT_TRUE(stack[0].is_text());
            EXPECT_EQ(stack[0].as_text().view(), expected);
            size_t chars = 0;
            for (char c : expected)
                chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            EXPECT_EQ(stack[0].as_text().char_count(), chars) << expected;
            // The array destroys all nine slots at the end of the round. Slots 1 to count - 1 no
            // longer hold live values, so new ones are built there; otherwise they would be
            // destroyed twice.
            for (uint32_t k = 1; k < count; ++k)
                new (&stack[k]) Value();  // dropped by the join
        }
    }
}

// The inputs are kept as bit patterns, so the exact double is tested and no decimal parsing comes
// between the table and the function.
TEST(NumberTexts, FloatToTextMatchesPythonRepr) {
    for (const auto& c : kFloatTextCases)
        EXPECT_EQ(float_to_text(std::bit_cast<double>(c.bits)), c.text) << c.text;
    EXPECT_EQ(float_to_text(NAN), "nan");
    EXPECT_EQ(float_to_text(INFINITY), "inf");
    EXPECT_EQ(float_to_text(-INFINITY), "-inf");
}

// This is the language's form, not Python's: finite numbers look the same, but NaN and the
// infinities have words of their own. 1e15 is still written out with ".0", while 1e16 switches to
// an exponent, and the sign of -0.0 is kept.
TEST(NumberTexts, FloatDisplay) {
    struct Case {
        double d;
        const char* text;
    } cases[] = {
        {2.5, "2.5"},
        {7.0, "7.0"},
        {1e16, "1e+16"},
        {1e-5, "1e-05"},
        {-0.0, "-0.0"},
        {1e15, "1000000000000000.0"},
        {NAN, "ƏdədDeyil"},
        {INFINITY, "sonsuz"},
        {-INFINITY, "-sonsuz"},
        {-3.0, "-3.0"},
        {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(float_display_text(c.d), c.text);
    EXPECT_EQ(int_to_text(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(bigint_to_text(BigInt("-123456789012345678901234567890")),
              "-123456789012345678901234567890");
}

TEST(Display, DataTags) {
    // All three sets are filled out of order. The display sorts 3, 1, 2 into {1, 2, 3}, but shows
    // 3, -1 and 1000000, 2 as they were added.
    SetRecord sorted, kept, kept2;
    for (int64_t i : {3, 1, 2})
        sorted.add(I(i));
    for (int64_t i : {3, -1})
        kept.add(I(i));
    for (int64_t i : {1000000, 2})
        kept2.add(I(i));
    DictRecord d;
    d.set(T("x"), Value());
    // A text with a quote and a backslash inside a list inside a dictionary: both characters must
    // come out escaped at that depth.
    d.set(I(1), list_value_new({T("a\"b\\c")}));
    // A text on its own is shown raw, while inside a container it is quoted, with quotes and
    // backslashes escaped and a line break left as it is. The byte 0xFF is not valid UTF-8 and
    // becomes the replacement character EF BF BD. A range names its step when it is 2 but not when
    // it is 1 or -1, and "..<" marks an excluded end. A tuple of one keeps its comma.
    struct Case {
        Value v;
        const char* text;
    } cases[] = {
        {Value(), "boş"},
        {Value::empty(), "boş"},  // never shown to scripts, but safe
        {Value::from_bool(true), "doğru"},
        {Value::from_bool(false), "yanlış"},
        {I(-42), "-42"},
        {int_value_from_bigint(BigInt("-100000000000000000000")), "-100000000000000000000"},
        {F(2.5), "2.5"},
        {T("salam\n\"dünya\""), "salam\n\"dünya\""},
        {bytes_value_new(std::string("A\xff", 2)), "b\"A\xEF\xBF\xBD\""},
        {list_value_new(), "[]"},
        {list_value_new({T("a"), I(1)}), "[\"a\", 1]"},
        {list_value_new({T("x\ny")}), "[\"x\ny\"]"},
        {dict_value_new(), "{}"},
        {dict_value_new(d), "{\"x\": boş, 1: [\"a\\\"b\\\\c\"]}"},
        {set_value_new(), "dəst()"},
        {set_value_new(sorted), "{1, 2, 3}"},
        {set_value_new(kept), "{3, -1}"},
        {set_value_new(kept2), "{1000000, 2}"},
        {tuple_value_new(), "()"},
        {tuple_value_new({I(1)}), "(1,)"},
        {tuple_value_new({I(1), T("b")}), "(1, \"b\")"},
        {range_value_new(1, 10, 1, false), "1..10"},
        {range_value_new(1, 10, 2, true), "1..<10 addım 2"},
        {range_value_new(10, 1, -1, false), "10..1"},
        {make_instance("Nöqtə", {{"x", I(1)}, {"y", I(2)}}), "Nöqtə(x: 1, y: 2)"},
        {make_instance("Boş", {}), "Boş()"},
        {make_instance("Ad", {{"s", T("a")}}), "Ad(s: \"a\")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(show(c.v), c.text);
}

// The records are built by hand with little more than the fields their display reads.
TEST(Display, SpecialTags) {
    auto fn = make_rc<UserFunction>();
    fn->name = intern_text("<anonim>");
    auto bound = make_rc<BoundMethodRecord>();
    bound->name = intern_text("böyüt");
    auto cls = make_class("Mağazam", ClassKind::Mağaza);
    auto en = make_rc<EnumDef>();
    en->name = intern_text("Rəng");
    // A member without fields shows its bare variant name; the one below, with fields, adds them
    // in brackets. Those fields are written in the library's form, 'x' and None, not as "x" and
    // boş.
    auto red = make_rc<EnumMember>();
    red->enum_def = en;
    red->variant = intern_text("Qırmızı");
    auto some = make_rc<EnumMember>();
    some->enum_def = en;
    some->variant = intern_text("Bəzi");
    some->fields.set(intern_text("a"), T("x"));
    some->fields.set(intern_text("b"), Value());
    auto ctor = make_rc<VariantCtor>();
    ctor->enum_def = en;
    ctor->variant = intern_text("Bəzi");
    auto gen = make_rc<Generator>();
    auto done = make_rc<Generator>();
    done->finished = true;
    // A new task counts as waiting, so no outcome is set here; the second one is marked Done to
    // get the other text.
    auto task = make_rc<Task>();
    task->name = intern_text("yüklə");
    auto settled = make_rc<Task>();
    settled->name = intern_text("yüklə");
    settled->outcome.kind = TaskOutcome::Done;
    auto node = make_rc<HtmlNodeRecord>();
    node->tag = intern_text("div");
    // Children are written one after another without separators, so 1, 2, 3 become "123" between
    // the tags.
    node->children = list_value_new({I(1), I(2), I(3)});
    auto super = make_rc<SuperRecord>();
    auto cref = make_rc<ConstructorRefRecord>();
    cref->class_def = cls;
    cref->name = intern_text("boş");
    auto type = make_rc<TypeValueRecord>();
    type->name = intern_text("Ad");
    // Without a `describe` function the text is made from the type name, "<soket obyekti>". With
    // one, its answer is the whole display, while the type text still comes from the name.
    auto plain_obj = native_object_new("soket");
    auto described = native_object_new("istənilən");
    described->describe = [] { return std::string("<sorğu GET />"); };

    struct Case {
        Value v;
        const char* text;
        const char* type;
    } cases[] = {
        {Value::from(fn), "<funksiya <anonim>>", "funksiya"},
        {native_function_new("yaz", 0, std::nullopt, nullptr), "<daxili yaz>", "funksiya"},
        {Value::from(bound), "<metod böyüt>", "funksiya"},
        {Value::from(cls), "<mağaza Mağazam>", "sinif[Mağazam]"},
        {Value::from(en), "<sadalama Rəng>", "sadalama[Rəng]"},
        {Value::from(red), "Qırmızı", "Rəng"},
        {Value::from(some), "Bəzi(a='x', b=None)", "Rəng"},
        {Value::from(ctor), "<variant Rəng.Bəzi>", "funksiya"},
        {module_value(module_value_new("riyaziyyat", {})), "<modul riyaziyyat>",
         "modul[riyaziyyat]"},
        {Value::from(gen), "<generator>", "generator"},
        {Value::from(done), "<generator (bitdi)>", "generator"},
        {Value::from(task), "<gələcək yüklə (gözləyir)>", "gələcək"},
        {Value::from(settled), "<gələcək yüklə (bitib)>", "gələcək"},
        {Value::from(node), "<div>123</div>", "element"},
        {Value::from_error_kind(intern_text("TipXətası")), "<xəta TipXətası>", "funksiya"},
        {Value::from(super), "<üst>", "istənilən"},
        {Value::from(cref), "<qurucu Mağazam.boş>", "istənilən"},
        {Value::from(type), "<tip Ad>", "istənilən"},
        {Value::from(make_rc<RegexPatternRecord>()), "<naxış>", "istənilən"},
        {Value::from(make_rc<CancelToken>()), "<ləğvNişanı>", "ləğvNişanı"},
        {Value::from(plain_obj), "<soket obyekti>", "soket"},
        {Value::from(described), "<sorğu GET />", "istənilən"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(c.v), c.text);
        // Several rows share a type text, so the display is added to the message to tell which row
        // failed.
        EXPECT_EQ(value_type_text(c.v), c.type) << c.text;
    }
    // The short name leaves out what the type text puts in brackets: "sinif" against
    // "sinif[Mağazam]", and "siyahı" for a list of integers.
    EXPECT_EQ(value_type_name(Value::from(cls)), "sinif");
    EXPECT_EQ(value_type_name(Value::from(en)), "sadalama");
    EXPECT_EQ(value_type_name(make_instance("Nöqtə", {})), "Nöqtə");
    EXPECT_EQ(value_type_name(list_value_new({I(1)})), "siyahı");
}

TEST(Display, TypeTexts) {
    // Keys and values are typed separately, but one mix is enough to lose both: `mixed` has
    // integer values throughout, yet its text and integer keys give a bare "lüğət".
    DictRecord text_to_int, mixed;
    text_to_int.set(T("a"), I(1));
    text_to_int.set(T("b"), I(2));
    mixed.set(T("a"), I(1));
    mixed.set(I(2), I(2));
    // A list names its element type when all elements have the same type text. Small and big
    // integers are both "tam", so they agree; [[1], []] gives "siyahı[tam]" and "siyahı", which
    // differ, so the result is "istənilən". A tuple lists the type of each position instead, and
    // an empty one keeps its brackets.
    struct Case {
        Value v;
        const char* type;
    } cases[] = {
        {Value(), "heç"},
        {Value::from_bool(true), "məntiq"},
        {int_value_from_bigint(BigInt("100000000000000000000")), "tam"},
        {F(1.0), "onluq"},
        {T("a"), "mətn"},
        {bytes_value_new("a"), "bayt"},
        {list_value_new(), "siyahı"},
        {list_value_new({I(1), I(2)}), "siyahı[tam]"},
        {list_value_new({I(1), int_value_from_bigint(BigInt("100000000000000000000"))}),
         "siyahı[tam]"},
        {list_value_new({I(1), T("a")}), "siyahı[istənilən]"},
        {list_value_new({list_value_new({I(1)}), list_value_new({I(2)})}), "siyahı[siyahı[tam]]"},
        {list_value_new({list_value_new({I(1)}), list_value_new()}), "siyahı[istənilən]"},
        {dict_value_new(), "lüğət"},
        {dict_value_new(text_to_int), "lüğət[mətn, tam]"},
        {dict_value_new(mixed), "lüğət"},
        {set_value_new(), "dəst"},
        {tuple_value_new({I(1), T("a")}), "kortej[tam, mətn]"},
        {tuple_value_new(), "kortej[]"},
        {range_value_new(1, 2, 1, false), "diapazon"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value_type_text(c.v), c.type);
}

TEST(Display, SelfContainingContainersAreCut) {
    Value list = list_value_new({I(1)});
    // The list now holds a reference to itself, so a walk without a check for open containers
    // would not end.
    list.as_list().items.push_back(list);
    EXPECT_EQ(show(list), "[1, [...]]");
    EXPECT_EQ(value_repr(list), "[1, [...]]");
    // The elements are an integer and a list, whose type texts differ, so the element type is
    // "istənilən".
    EXPECT_EQ(value_type_text(list), "siyahı[istənilən]");

    Value dict = dict_value_new();
    dict.as_dict().set(T("k"), dict);
    EXPECT_EQ(show(dict), "{\"k\": {...}}");
    EXPECT_EQ(value_repr(dict), "{'k': {...}}");

    Value obj = make_instance("Düyün", {{"ad", T("a")}});
    // An object met again inside itself keeps its name and has its fields cut: "Düyün(...)".
    obj.as<Instance>().set_field(intern_text("özü"), obj);
    EXPECT_EQ(show(obj), "Düyün(ad: \"a\", özü: Düyün(...))");

    // Both ways round: a list inside a dict inside the list.
    Value outer = list_value_new();
    Value inner = dict_value_new();
    inner.as_dict().set(I(1), outer);
    outer.as_list().items.push_back(inner);
    // The cut comes when the outer list is met again, not at the dictionary between, so containers
    // of different kinds have to be tracked together.
    EXPECT_EQ(show(outer), "[{1: [...]}]");

    // Values are counted references, so a container that holds itself would not be freed. Each
    // cycle is broken by hand before the test ends.
    list.as_list().items.clear();
    dict.as_dict().clear();
    obj.as<Instance>().set_field(intern_text("özü"), Value());
    outer.as_list().items.clear();
}

// A list built by doubling itself holds one list 2^n times: its type text
// takes time in the distinct lists, and cycles still cut the same way.
TEST(Display, TypeTextsOfSharedContainers) {
    Value doubled = list_value_new({I(1)});
    std::string expected = "siyahı[tam]";
    for (int i = 0; i < 64; ++i) {
        // Every level refers to the level below three times, so a walk that followed each
        // reference would take more than 2^64 steps. The list and tuple elements have different
        // types, so the text stays "siyahı[istənilən]" however deep it gets.
        doubled = list_value_new({doubled, tuple_value_new({doubled}), doubled});
        expected = "siyahı[istənilən]";
    }
    Value pair = list_value_new({I(1)});
    std::string pair_type = "siyahı[tam]";
    for (int i = 0; i < 64; ++i) {
        // Both elements are the same list and so have the same type, and each level wraps the text
        // once more. The text grows steadily while the number of paths doubles.
        pair = list_value_new({pair, pair});
        pair_type = "siyahı[" + pair_type + "]";
    }
    EXPECT_EQ(value_type_text(pair), pair_type);
    EXPECT_EQ(value_type_text(doubled), expected);
    Value dicts = dict_value_new();
    dicts.as_dict().set(T("a"), I(1));
    for (int i = 0; i < 64; ++i) {
        Value next = dict_value_new();
        next.as_dict().set(T("a"), dicts);
        next.as_dict().set(T("b"), dicts);
        dicts = std::move(next);
    }
    // Sizes are in bytes. Each of the 64 outer dictionaries adds "lüğət[mətn, ]" around the text
    // of the one below, and the innermost contributes "lüğət[mětn, tam]".
    EXPECT_EQ(value_type_text(dicts).size(),
              64 * std::string("lüğət[mətn, ]").size() + std::string("lüğət[mətn, tam]").size());

    // Deeper than the nesting limit: cut there, and still quick. The walk
    // is as deep as the limit, so it runs on a stack as big as the run
    // thread's would be.
    Value deep = list_value_new({I(1)});
    for (int i = 0; i < kValueDepthLimit + 2000; ++i)
        deep = list_value_new({deep, deep});
    std::string deep_type;
    // The result is written through the captured reference and compared after the call returns.
    on_big_stack([&] { deep_type = value_type_text(deep); });
    std::string rungs;
    for (int i = 0; i < kValueDepthLimit; ++i)
        rungs += "siyahı[";
    // The cut leaves a bare "siyahı" below as many opened levels as the limit allows; the
    // innermost "tam" is too deep to be reached.
    EXPECT_EQ(deep_type, rungs + "siyahı" + std::string(kValueDepthLimit, ']'));

    // r = [a, l] with a = [l] and l = [a]: each of a and l is met both
    // inside and outside the cycle.
    Value a = list_value_new();
    Value l = list_value_new({a});
    a.as_list().items.push_back(l);
    Value r = list_value_new({a, l});
    // Under r, a is [l], l is [a], and that a is cut to "siyahı", which gives
    // "siyahı[siyahı[siyahı]]"; l gives the same from its side. While a is open, l is just
    // "siyahı[siyahı]". If that shorter text were remembered and used for l directly under r, the
    // two elements would differ and the result would be "siyahı[istənilən]".
    EXPECT_EQ(value_type_text(r), "siyahı[siyahı[siyahı[siyahı]]]");
    // Emptying one of the two lists is enough to break the cycle.
    a.as_list().items.clear();
}

// A display longer than its bound fails instead of growing without end.
TEST(Display, TooLongDisplayFails) {
    std::vector<Value> texts(50, T("abc"));
    Value list = list_value_new(texts);
    std::string out;
    ASSERT_TRUE(append_value_text_bounded(no_interpreter(), list, out, 400).is_ok());
    // Two brackets, 50 quoted texts of 5 bytes and 49 separators of 2 make 350 bytes, which fits
    // 400. The same list must fail below with a bound of 300.
    EXPECT_EQ(out.size(), 2 + 50 * 5 + 49 * 2);
    // The text of 99 letters would fit the bound of 100 by itself; its quotes and the list's
    // brackets push it to 103. The other rows go over in a plain text, in bytes and within the
    // first number of a tuple.
    struct Case {
        Value v;
        uint64_t bound;
    } cases[] = {
        {list, 300},
        {T(std::string(101, 'x')), 100},
        {list_value_new({T(std::string(99, 'x'))}), 100},
        {bytes_value_new(std::string(200, 'x')), 100},
        {tuple_value_new({I(123456), I(7)}), 3},
    };
    for (const auto& c : cases) {
        // The function appends to `out`, so each case starts with an empty one.
        out.clear();
        Flow f = append_value_text_bounded(no_interpreter(), c.v, out, c.bound);
        // ASSERT is needed here, since `error()` is read just below.
        ASSERT_TRUE(f.is_error());
        EXPECT_EQ(f.error().kind->view(), "DaşmaXətası");
        EXPECT_EQ(f.error().message, "mətn çox böyükdür");
        EXPECT_EQ(f.error().code, "SRV-R002");
    }
}

TEST(Display, ObjectTextMethodsThroughTheHook) {
    HookScope hooks;
    EXPECT_EQ(show(make_instance("Beş", {})), "5");
    // The hook is asked for objects inside containers too, and its answer 5 appears without
    // quotes, unlike the text next to it.
    EXPECT_EQ(show(list_value_new({make_instance("Beş", {}), T("a")})), "[5, \"a\"]");
    // Asked once: the object it returns is not asked again.
    EXPECT_EQ(show(make_instance("Özü", {})), "Özü(...)");

    // Calls `value_to_text` directly, because `show` treats a failure as a test failure. The error
    // arises inside the list and must come out unchanged instead of leaving a partial text.
    auto failed = value_to_text(no_interpreter(), list_value_new({I(1), make_instance("Pis", {})}));
    ASSERT_FALSE(failed.is_ok());
    Flow f = std::move(failed).propagate();
    EXPECT_EQ(f.error().message, "olmadı");

    // The library display never asks.
    EXPECT_EQ(value_repr(make_instance("Beş", {})), "<Beş nümunəsi>");
}

TEST(LibraryDisplay, ReprAndStr) {
    SetRecord s;
    s.add(I(2));
    s.add(I(1));
    // A node without a tag is shown as a fragment with its number of children.
    auto fragment = make_rc<HtmlNodeRecord>();
    // The two columns differ just for a text on its own, which `value_str` leaves raw and
    // `value_repr` quotes and escapes; inside a list it is quoted by both. The bytes are given
    // with their length, because the zero byte among them would otherwise end the string early.
    struct Case {
        Value v;
        const char* str;
        const char* repr;
    } cases[] = {
        {Value(), "None", "None"},
        {Value::from_bool(true), "True", "True"},
        {Value::from_bool(false), "False", "False"},
        {T("abc"), "abc", "'abc'"},
        {list_value_new({T("abc")}), "['abc']", "['abc']"},
        {set_value_new(), "set()", "set()"},
        {set_value_new(s), "{1, 2}", "{1, 2}"},
        {tuple_value_new({I(1)}), "(1,)", "(1,)"},
        {dict_value_new(), "{}", "{}"},
        {bytes_value_new(std::string("A'\0\xff", 4)), "b'A\\'\\x00\\xff'", "b'A\\'\\x00\\xff'"},
        {F(NAN), "nan", "nan"},
        {F(3.0), "3.0", "3.0"},
        {F(1e16), "1e+16", "1e+16"},
        {Value::from(fragment), "<parça 0 uşaq>", "<parça 0 uşaq>"},
        {T("a\n\x7f"), "a\n\x7f", "'a\\n\\x7f'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(value_str(c.v), c.str);
        EXPECT_EQ(value_repr(c.v), c.repr);
    }
}

TEST(LibraryDisplay, TextReprMatchesPythonForAsciiTexts) {
    // The size is passed along with the pointer, so a zero byte in a text would not cut it short.
    for (const auto& c : kTextReprCases)
        EXPECT_EQ(text_repr(std::string_view(c.text, c.size)), c.repr) << c.repr;
}

TEST(Display, BytesAsLossyUtf8MatchesPython) {
    for (const auto& c : kLossyCases) {
        Value b = bytes_value_new(std::string(c.bytes, c.size));
        // The expected text also carries its own size, as replacing invalid bytes can change the
        // length.
        EXPECT_EQ(show(b), "b\"" + std::string(c.text, c.text_size) + "\"") << c.size;
    }
}
