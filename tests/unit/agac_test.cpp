// The syntax tree: the copy rules (owned parts copied, shared parts shared),
// the tree printer on the statement and pattern forms that no parser builds
// yet, interned names, and the number texts of the printer and of parser
// messages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ortaq/interner.h"
#include "sintaksis/agac_cap.h"
#include "sintaksis/parser.h"

using namespace sirav;

namespace {

// A span of no registered source: the printer shows it as "0:0+length".
Yer at(uint32_t length) {
    // Just the length varies between the nodes built here, so it is what tells their spans apart
    // in the expected texts: `at(8)` prints as "0:0+8".
    return Yer{4'000'000, 0, length};
}

// Built with `Text::make` rather than `intern_text`, so the tests compare such texts by `view()`
// and keep pointer comparison for nodes and for interned names.
TextRef t(std::string_view s) {
    return Text::make(s);
}

ExprRef name(std::string_view s) {
    // The span length counts characters, not UTF-8 bytes, so a name with letters outside ASCII
    // still gets the length a reader would count.
    auto e = make_expr<Expression::Ad>(at(static_cast<uint32_t>(t(s)->char_count())));
    e->ad = t(s);
    return e;
}

ExprRef integer(long v) {
    // The span is one long whatever the number of digits, so each expected literal line reads
    // "0:0+1".
    return make_expression(LiteralValue::make_int(BigInt(v)), at(1));
}

Block block(std::vector<StmtRef> statements) {
    return make_statement_list(std::move(statements));
}

StmtRef expression_statement(ExprRef e) {
    return make_expression_statement(at(1), std::move(e));
}

TypeAnnotation named_type(std::string_view s) {
    TypeAnnotation type;
    // Characters again, not bytes: "DəyərXətası" takes 15 bytes in UTF-8 but prints as "0:0+11".
    type.yer = at(static_cast<uint32_t>(t(s)->char_count()));
    type.yol.push_back(t(s));
    return type;
}

Bağlama name_binding(std::string_view s) {
    Bağlama b;
    b.yer = at(1);
    b.növ.kind = BindingPattern::Ad;
    b.növ.ad = t(s);
    return b;
}

std::string print(StmtRef s) {
    // The printer takes a whole program, so the statement is wrapped in a list of one. That is why
    // the expected texts passed through here start with "Proqram: [1]" and indent the statement by
    // one level.
    Program program;
    program.push_back(std::move(s));
    return print_ast_program(program);
}

}  // namespace

// ---- copies ----

TEST(TreeCopy, SharedChildrenAreShared) {
    auto loop = make_stmt<Statement::NəQədərKi>(at(9));
    loop->şərt = name("x");
    loop->gövdə = block({expression_statement(integer(1))});
    // Both counts are read before the clone. Read afterwards, they would already include the
    // copy's references and the `+ 1` checks below would fail.
    uint32_t body_refs = loop->gövdə->rc_count();
    uint32_t cond_refs = loop->şərt->rc_count();

    StmtRef copy = clone_statement(*loop);
    const auto& c = copy->as<Statement::NəQədərKi>();
    // The cast brings the concrete node pointer to the base type that `copy.get()` returns, so the
    // two addresses can be compared.
    EXPECT_NE(copy.get(), static_cast<Statement*>(loop.get()));
    EXPECT_EQ(c.gövdə.get(), loop->gövdə.get());
    EXPECT_EQ(c.şərt.get(), loop->şərt.get());
    // Equal pointers show that the body and condition are shared. The counts add that the copy
    // owns exactly one reference to each, so either tree can be dropped without taking the
    // children from the other.
    EXPECT_EQ(loop->gövdə->rc_count(), body_refs + 1);
    EXPECT_EQ(loop->şərt->rc_count(), cond_refs + 1);
    // The label was never set on the original, so the copy must have none either.
    EXPECT_FALSE(c.etiket);
}

TEST(TreeCopy, OwnedPartsAreCopied) {
    auto decl = make_stmt<Statement::DəyişənElanı>(at(7));
    decl->növ = t("dəyişən");
    Bağlama b = name_binding("a");
    b.tip = named_type("tam");
    decl->bağlamalar.push_back(b);
    decl->dəyərlər.push_back(integer(1));

    StmtRef copy = clone_statement(*decl);
    // Taken by mutable reference, because the next lines edit the copy to see whether any change
    // shows through in `decl`.
    auto& c = copy->as<Statement::DəyişənElanı>();
    // Three depths are changed: the name in a binding, a path element inside its type annotation,
    // and the length of the binding list. Each has its own check on the original below, which must
    // still hold one binding, "a" of type "tam".
    c.bağlamalar[0].növ.ad = t("b");
    c.bağlamalar[0].tip->yol[0] = t("mətn");
    c.bağlamalar.push_back(name_binding("z"));
    EXPECT_EQ(decl->bağlamalar.size(), 1u);
    EXPECT_EQ(decl->bağlamalar[0].növ.ad->view(), "a");
    EXPECT_EQ(decl->bağlamalar[0].tip->yol[0]->view(), "tam");
    // The boundary of the rule: bindings belong to the statement and are duplicated, while the
    // value expressions beside them stay shared.
    EXPECT_EQ(c.dəyərlər[0].get(), decl->dəyərlər[0].get());

    // Patterns copy their type annotations, boxes and nested patterns.
    Pattern pattern;
    pattern.kind = Pattern::Tip;
    TypeAnnotation fn;
    fn.kind = TypeAnnotation::Funksiya;
    fn.qaytarma = Box<TypeAnnotation>(named_type("tam"));
    pattern.tip = fn;
    // This goes through the pattern's own copy constructor, not `clone_statement`.
    Pattern other = pattern;
    // The write passes through the optional type and then the box of the return type. If copying
    // the pattern shared the box, the original would now read "mətn" instead of "tam".
    other.tip->qaytarma->yol[0] = t("mətn");
    EXPECT_EQ(pattern.tip->qaytarma->yol[0]->view(), "tam");
}

TEST(TreeCopy, OwnedMemberListsAreCopiedStatementByStatement) {
    auto iface = make_stmt<Statement::İnterfeys>(at(9));
    iface->ad = t("Göstərilən");
    iface->üzvlər.push_back(expression_statement(integer(1)));
    StmtRef copy = clone_statement(*iface);
    const auto& c = copy->as<Statement::İnterfeys>();
    ASSERT_EQ(c.üzvlər.size(), 1u);
    // Unlike the loop body above, which is one shared block, an interface's members are cloned one
    // at a time, so the copy holds different statement objects.
    EXPECT_NE(c.üzvlər[0].get(), iface->üzvlər[0].get());
    // The statement's own expression is still shared.
    EXPECT_EQ(c.üzvlər[0]->as<Statement::İfadə>().ifadə.get(),
              iface->üzvlər[0]->as<Statement::İfadə>().ifadə.get());

    auto record = make_rc<SinifE>();
    record->üzvlər.push_back(expression_statement(integer(2)));
    // The class record has its own clone function, called directly here without a statement around
    // it, and its member list must follow the same rule.
    Rc<SinifE> record_copy = clone_class_record(*record);
    EXPECT_NE(record_copy->üzvlər[0].get(), record->üzvlər[0].get());
}

// ---- printer ----

TEST(TreePrinter, FunctionWithParameterAndReturn) {
    auto f = make_rc<Funksiya>();
    f->yer = at(8);
    f->ad = t("toplam");
    Parametr a;
    a.yer = at(1);
    a.ad = t("a");
    f->parametrlər = make_rc<ParameterList>(std::vector<Parametr>{a});
    auto ret = make_stmt<Statement::Qaytar>(at(6));
    ret->dəyərlər.push_back(name("a"));
    f->gövdə = block({ret});
    // A decorator without arguments appears in the expected text just by name, in the
    // `annotasiyalar` list. The one with arguments also gets an "@x" block, which comes before the
    // parameters and the body.
    Annotasiya plain;
    plain.ad = t("yaddaşla");
    Annotasiya with_args;
    with_args.ad = t("x");
    // The null name marks a positional argument and prints as "-"; the next one is named and
    // prints as "b".
    with_args.arqumentlər.push_back(Arqument{integer(1), nullptr, false, false});
    with_args.arqumentlər.push_back(Arqument{integer(2), t("b"), false, false});
    f->annotasiyalar = {t("yaddaşla"), t("x")};
    f->bəzəyicilər = {plain, with_args};
    auto s = make_stmt<Statement::Funksiya>(f->yer);
    s->funksiya = f;
    EXPECT_EQ(print(s),
              "Proqram: [1]\n"
              "  Funksiya 0:0+8 ad=\"toplam\" asinxron=false generator=false statik=false "
              "mücərrəd=false annotasiyalar=[\"yaddaşla\", \"x\"]\n"
              "    @x: [2]\n"
              "      Arqument ad=- yayma=false adlı_yayma=false\n"
              "        dəyər: Literal 0:0+1 tam 1\n"
              "      Arqument ad=\"b\" yayma=false adlı_yayma=false\n"
              "        dəyər: Literal 0:0+1 tam 2\n"
              "    parametrlər: [1]\n"
              "      Parametr 0:0+1 ad=\"a\" variadic=false adlı_variadic=false "
              "yalnız_adlı=false xassə_görünüşü=-\n"
              "    gövdə: [1]\n"
              "      Qaytar 0:0+6\n"
              "        dəyərlər: [1]\n"
              "          Ad 0:0+1 \"a\"\n");
}

TEST(TreePrinter, SelectWithPatterns) {
    auto s = make_stmt<Statement::Seç>(at(3));
    s->ifadə = name("x");
    Hal arm;
    // Left as constructed: the default kind is the wildcard, printed as "Naxış atma".
    Pattern wildcard;
    Pattern range;
    range.kind = Pattern::Diapazon;
    range.dəyər = integer(1);
    range.son = integer(5);
    range.xaric = true;
    Pattern list;
    list.kind = Pattern::Siyahı;
    Pattern first;
    first.kind = Pattern::Ad;
    first.ad = t("ilk");
    list.alt.push_back(first);
    // On a list pattern the name is the one for the remaining elements, so it prints as `qalan` on
    // the pattern's own line, while the fixed elements go under `alt`.
    list.ad = t("qalan");
    Pattern object;
    object.kind = Pattern::Obyekt;
    object.tip = named_type("Nöqtə");
    // The first field has no nested pattern and prints as a single line; the second boxes a
    // literal and prints it beneath its name.
    PatternField fx;
    fx.ad = t("x");
    PatternField fy;
    fy.ad = t("y");
    Pattern zero;
    zero.kind = Pattern::Literal;
    zero.dəyər = integer(0);
    fy.naxış = Box<Pattern>(zero);
    object.sahələr = {fx, fy};
    arm.naxışlar = {wildcard, range, list, object};
    arm.gövdə = block({});
    arm.keç = true;
    s->hallar.push_back(arm);
    // An empty block is still a present block, so it prints as "digər: [0]".
    s->digər = block({});
    EXPECT_EQ(print(s),
              "Proqram: [1]\n"
              "  Seç 0:0+3\n"
              "    ifadə: Ad 0:0+1 \"x\"\n"
              "    hallar: [1]\n"
              "      Hal keç=true\n"
              "        naxışlar: [4]\n"
              "          Naxış atma\n"
              "          Naxış diapazon xaric=true\n"
              "            başlanğıc: Literal 0:0+1 tam 1\n"
              "            son: Literal 0:0+1 tam 5\n"
              "          Naxış siyahı qalan=\"qalan\"\n"
              "            alt: [1]\n"
              "              Naxış ad \"ilk\"\n"
              "          Naxış obyekt\n"
              "            tip: TipAd 0:0+5 yol=\"Nöqtə\" ixtiyari=false\n"
              "              arqumentlər: [0]\n"
              "            alt: [0]\n"
              "            sahələr: [2]\n"
              "              Sahə ad=\"x\"\n"
              "              Sahə ad=\"y\"\n"
              "                naxış: Naxış literal\n"
              "                  dəyər: Literal 0:0+1 tam 0\n"
              "        gövdə: [0]\n"
              "    digər: [0]\n");
}

TEST(TreePrinter, TryImportEnumAndConditionBindings) {
    auto attempt = make_stmt<Statement::Cəhd>(at(7));
    attempt->gövdə = block({});
    Tutma catch_clause;
    catch_clause.ad = t("x");
    catch_clause.tiplər.push_back(named_type("DəyərXətası"));
    catch_clause.gövdə = block({});
    attempt->tutmalar.push_back(catch_clause);

    auto import = make_stmt<Statement::İdxal>(at(5));
    import->yol = {t("a"), t("b")};
    import->elementlər.push_back(İdxalElementi{t("c"), nullptr});

    auto enumeration = make_stmt<Statement::Sadalama>(at(8));
    enumeration->ad = t("Rəng");
    SadalamaVariantı red;
    red.yer = at(7);
    red.ad = t("Qırmızı");
    enumeration->variantlar.push_back(red);

    auto maybe = make_stmt<Statement::Varsa>(at(5));
    Bağlama tuple;
    tuple.yer = at(1);
    tuple.növ.kind = BindingPattern::Kortej;
    tuple.növ.alt = {name_binding("a")};
    Bağlama rest;
    rest.yer = at(3);
    rest.növ.kind = BindingPattern::Qalan;
    rest.növ.ad = t("q");
    // The rest binding is added as the last alternative of the tuple, after "a", and the printer
    // keeps that order.
    tuple.növ.alt.push_back(rest);
    maybe->bağlamalar.push_back(ŞərtBağlaması{tuple, name("x")});
    // A condition without a binding: its pair prints the expression alone, with no `bağlama` line.
    maybe->bağlamalar.push_back(ŞərtBağlaması{std::nullopt, name("y")});
    maybe->gövdə = block({});

    auto stop = make_stmt<Statement::Dayan>(at(5));
    // The label holds a real tab and a real quote, to check that the printer escapes both. The
    // expected text doubles the backslashes because it is itself a C++ literal.
    stop->etiket = t("xarici\t\"");

    // Five statements go to the printer in one program, so the `print` helper, which takes one, is
    // bypassed.
    Program program = {attempt, import, enumeration, maybe, stop};
    EXPECT_EQ(print_ast_program(program),
              "Proqram: [5]\n"
              "  Cəhd 0:0+7\n"
              "    gövdə: [0]\n"
              "    tutmalar: [1]\n"
              "      Tutma ad=\"x\"\n"
              "        tiplər: [1]\n"
              "          TipAd 0:0+11 yol=\"DəyərXətası\" ixtiyari=false\n"
              "            arqumentlər: [0]\n"
              "        gövdə: [0]\n"
              "  İdxal 0:0+5 yol=[\"a\", \"b\"] mətn_yolu=- ləqəb=- hamısı=false python=false\n"
              "    elementlər: [1]\n"
              "      Element ad=\"c\" ləqəb=-\n"
              "  Sadalama 0:0+8 ad=\"Rəng\"\n"
              "    variantlar: [1]\n"
              "      Variant 0:0+7 ad=\"Qırmızı\"\n"
              "        arqumentlər: [0]\n"
              "        parametrlər: [0]\n"
              "    üzvlər: [0]\n"
              "  Varsa 0:0+5\n"
              "    bağlamalar: [2]\n"
              "      Cüt\n"
              "        bağlama: Bağlama 0:0+1 növ=kortej\n"
              "          alt: [2]\n"
              "            Bağlama 0:0+1 növ=ad ad=\"a\"\n"
              "            Bağlama 0:0+3 növ=qalan ad=\"q\"\n"
              "        ifadə: Ad 0:0+1 \"x\"\n"
              "      Cüt\n"
              "        ifadə: Ad 0:0+1 \"y\"\n"
              "    gövdə: [0]\n"
              "  Dayan 0:0+5 etiket=\"xarici\\t\\\"\"\n");
}

// ---- number texts ----

// Names come out of the parser interned, so the runtime's names for them are
// the same objects, across files as well.
TEST(TreeNames, ParsedNamesAreInterned) {
    // Null during the first pass, so the comparison across files starts with the second. The
    // program it came from is destroyed at the end of each pass, so this pointer is compared but
    // not read through.
    const Text* first = nullptr;
    for (const char* name : {"a.srv", "b.srv"}) {
        Diagnostics diagnostics;
        Program program = parse(source_file_new(name, "funksiya salam()\nson\n"), diagnostics);
        // An assertion that stops the test, since the next line indexes the first statement.
        ASSERT_EQ(program.size(), 1u);
        const TextRef& ad = program[0]->as<Statement::Funksiya>().funksiya->ad;
        EXPECT_TRUE(ad->interned());
        EXPECT_EQ(ad.get(), intern_text("salam").get());
        if (first) {
            EXPECT_EQ(ad.get(), first);
        }
        first = ad.get();
    }
}

TEST(TreeNumberTexts, TreeFloatText) {
    // Python's repr with its exponent written without "+" and leading zeros.
    const std::pair<double, const char*> cases[] = {
        {1e20, "1e20"},
        {0.5, "0.5"},
        {2.0, "2.0"},
        {1.5e-7, "1.5e-7"},
        {1e16, "1e16"},
        {9999999999999998.0, "9999999999999998.0"},
        {0.0001, "0.0001"},
        {0.00001, "1e-5"},
        {-0.0, "-0.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456.789, "123456.789"},
        {-2.5e300, "-2.5e300"},
        {5e-324, "5e-324"},
        {HUGE_VAL, "inf"},
        {-HUGE_VAL, "-inf"},
        {std::nan(""), "NaN"},
    };
    // Comparing texts rather than doubles lets the NaN row work and tells -0.0 from 0.0. The rows
    // pin both edges of plain notation: 9999999999999998.0 stays plain where 1e16 does not, and
    // 0.0001 stays plain where 0.00001 becomes "1e-5".
    for (const auto& [value, text] : cases)
        EXPECT_EQ(ast_float_text(value), text) << text;
}

TEST(TreeNumberTexts, MessageFloatText) {
    // Python's repr.
    const std::pair<double, const char*> cases[] = {
        {1e16, "1e+16"},
        {0.5, "0.5"},
        {3.0, "3.0"},
        {2.5, "2.5"},
        {100.0, "100.0"},
        {0.001, "0.001"},
        {0.00001, "1e-05"},
        {1.2345e24, "1.2345e+24"},
        {1e15, "1000000000000000.0"},
        {-0.0, "-0.0"},
        {std::nan(""), "nan"},
        {-HUGE_VAL, "-inf"},
    };
    // The same values differ from the tree's texts in the exponent and in NaN: "1e+16" against
    // "1e16", "1e-05" against "1e-5", "nan" against "NaN".
    for (const auto& [value, text] : cases)
        EXPECT_EQ(number_literal_text(value), text) << text;
}

TEST(TreeNumberTexts, ByteLiteralText) {
    EXPECT_EQ(byte_literal_text({'h', 'i'}), "b'hi'");
    // A single quote among the bytes switches the delimiter to double quotes, which avoids an
    // escape. With both kinds present, as in the next case, the delimiter stays single and the
    // single quote is escaped.
    EXPECT_EQ(byte_literal_text({'\'', 'a'}), "b\"'a\"");
    EXPECT_EQ(byte_literal_text({'\'', '"'}), "b'\\'\"'");
    // Tab, newline, carriage return and backslash have short escapes; the other unprintable or
    // non-ASCII bytes become two hex digits.
    EXPECT_EQ(byte_literal_text({'\t', '\n', '\r', '\\', 0, 0x7f, 0xff}),
              "b'\\t\\n\\r\\\\\\x00\\x7f\\xff'");
}

TEST(TreeNumberTexts, LossyText) {
    // As Python's bytes.decode("utf-8", "replace").
    const std::string R = "\xEF\xBF\xBD";
    // An unfinished but so far valid sequence becomes one mark: E2 82 before "x", or F0 9F 98 at
    // the end. Bytes that can't form a valid sequence get one mark each: three for the surrogate
    // ED A0 80, two for the overlong C0 AF, four for F4 90 80 80, which lies past U+10FFFF. The
    // first literal is split because "b" is a hex digit and would otherwise be read as part of the
    // escape.
    const std::pair<std::string, std::string> cases[] = {
        {"a\xff"
         "b",
         "a" + R + "b"},
        {"\xe2\x82x", R + "x"},
        {"\xed\xa0\x80", R + R + R},
        {"\xf0\x9f\x98", R},
        {"\xc9\x99", "\xc9\x99"},
        {"\xc0\xaf", R + R},
        {"\xf4\x90\x80\x80", R + R + R + R},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(lossy_text(bytes), text);
}
