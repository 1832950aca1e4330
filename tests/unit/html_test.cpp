// Markup values rendered as HTML: elements, void elements, attributes
// (mapped names, booleans, dropped handlers and unsafe names), children
// flattened and escaped, fragments, inner text, and failures of a display.
#include <gtest/gtest.h>

#include "deyer/deyerler.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/html_gosterim.h"
#include "emeliyyat/kancalar.h"
#include "operator_komekci.h"

using namespace sirav;
using sirav::test::no_interpreter;

namespace {

Value T(std::string_view s) {
    return text_value_from_str(s);
}

Value node(std::string_view tag, std::vector<std::pair<Value, Value>> attributes,
           std::vector<Value> children) {
    auto n = make_rc<HtmlNodeRecord>();
    n->tag = intern_text(tag);
    DictRecord attrs;
    for (auto& [k, v] : attributes)
        attrs.set(std::move(k), std::move(v));
    n->attributes = dict_value_new(std::move(attrs));
    n->children = list_value_new(std::move(children));
    return Value::from(n);
}

std::string html(const Value& v) {
    auto r = value_to_html(no_interpreter(), v.as<HtmlNodeRecord>());
    EXPECT_TRUE(r.is_ok());
    return r.is_ok() ? r.value() : "<xəta>";
}

std::string inner(const Value& v) {
    auto r = html_node_inner_text(no_interpreter(), v.as<HtmlNodeRecord>());
    EXPECT_TRUE(r.is_ok());
    return r.is_ok() ? r.value() : "<xəta>";
}

// "Pis" objects fail their `mətnƏt`; others have none.
std::optional<Flow> failing_display(Interpreter&, const Value& obj, const TextRef&,
                                    std::span<Value>, std::optional<Yer>) {
    if (obj.as<Instance>().class_def->name->view() == "Pis")
        return runtime_error_from_str("DəyərXətası", "olmadı", "SRV-R005");
    return std::nullopt;
}

}  // namespace

TEST(Html, ElementsAndAttributes) {
    Value b = Value::from_bool(true);
    Value f = Value::from_bool(false);
    EXPECT_EQ(html(node("div", {{T("sinif"), T("a")}}, {T("x<y")})),
              "<div class=\"a\">x&lt;y</div>");
    EXPECT_EQ(html(node("input", {{T("növ"), T("text")}, {T("söndürülüb"), b}}, {T("uşaq")})),
              "<input type=\"text\" disabled>");
    EXPECT_EQ(html(node("input", {{T("söndürülüb"), f}, {T("dəyər"), Value()}}, {})), "<input>");
    // Handlers and callables never render; neither does a null value.
    Value handler = native_function_new(
        "f", 0, std::nullopt,
        [](Interpreter&, std::span<Value>, std::span<NamedArg>) { return Flow(); });
    EXPECT_EQ(html(node("a",
                        {{T("klik"), T("x")},
                         {T("data-f"), handler},
                         {T("xəta"), Value::from_error_kind(intern_text("Xəta"))},
                         {T("ünvan"), T("/a?b=1&c='2'\"")}},
                        {})),
              "<a href=\"/a?b=1&amp;c=&#39;2&#39;&quot;\"></a>");
    // Capitals are not void elements; names written in HTML pass through.
    EXPECT_EQ(html(node("BR", {{T("data-x"), Value::from_int(2)}}, {})), "<BR data-x=\"2\"></BR>");
    EXPECT_EQ(html(node("p", {{T("en"), Value::from_float(2.5)}}, {})), "<p width=\"2.5\"></p>");
}

TEST(Html, NamesFromDataCannotChangeTheMarkup) {
    for (std::string_view bad : {"onmouseover=alert(1) x", "", "a b", "a\tb", "a\"", "a'", "a>",
                                 "a/", "\x01x", "a\u00a0b", "x\u2028"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(html_attribute_name_valid(bad));
        EXPECT_EQ(html(node("div", {{T(bad), T("1")}, {T("id"), T("k")}}, {})),
                  "<div id=\"k\"></div>");
    }
    for (std::string_view good : {"data-x", "aria-label", "xml:lang", "ünvan2", "@click"})
        EXPECT_TRUE(html_attribute_name_valid(good)) << good;
}

TEST(Html, ChildrenFragmentsAndInnerText) {
    Value children =
        list_value_new({Value::from_int(1), list_value_new({Value::from_int(2), T("<")}), Value(),
                        Value::from_bool(false), Value::from_bool(true)});
    EXPECT_EQ(html(node("p", {}, {children})), "<p>12&lt;doğru</p>");
    auto r = html_children_to_html(no_interpreter(), children);
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value(), "12&lt;doğru");
    EXPECT_EQ(html(node("p", {}, {tuple_value_new({Value::from_float(3.0), T("'")})})),
              "<p>3.0&#39;</p>");

    Value fragment = node("", {{T("sinif"), T("ignored")}}, {T("a"), node("b", {}, {})});
    EXPECT_EQ(html(fragment), "a<b></b>");
    // Display shows a node as its HTML, inside containers too.
    auto shown = value_to_text(no_interpreter(), list_value_new({fragment}));
    ASSERT_TRUE(shown.is_ok());
    EXPECT_EQ(shown.value(), "[a<b></b>]");

    EXPECT_EQ(inner(node("div", {}, {T("a"), node("i", {}, {T("b")}), Value()})), "abboş");
    EXPECT_EQ(inner(node("div", {}, {T("<"), Value::from_bool(false), list_value_new({})})),
              "<yanlış[]");
    auto bare = make_rc<HtmlNodeRecord>();
    bare->tag = intern_text("hr");
    EXPECT_EQ(html(Value::from(bare)), "<hr>");
    EXPECT_EQ(inner(Value::from(bare)), "");
}

TEST(Html, SelfContainingNodesStop) {
    Value kids = list_value_new({T("x")});
    Value n = node("div", {}, {kids});
    kids.as_list().items.push_back(n);
    kids.as_list().items.push_back(kids);
    EXPECT_EQ(html(n), "<div>x......</div>");
    Value m = node("div", {}, {T("y")});
    m.as<HtmlNodeRecord>().children.as_list().items.push_back(m);
    EXPECT_EQ(inner(m), "y...");
    // Break the cycles so the values are freed.
    kids.as_list().items.clear();
    m.as<HtmlNodeRecord>().children = Value();
}

TEST(Html, AFailingDisplayEndsTheRendering) {
    runtime_hooks().call_instance_method = &failing_display;
    Value bad = test::instance_of("Pis");
    for (const Value& n : {node("p", {}, {T("a"), bad}), node("p", {{T("id"), bad}}, {}),
                           node("p", {{bad, T("1")}}, {})}) {
        auto r = value_to_html(no_interpreter(), n.as<HtmlNodeRecord>());
        ASSERT_FALSE(r.is_ok());
        Flow f = std::move(r).propagate();
        EXPECT_EQ(f.error().message, "olmadı");
    }
    // An object without `mətnƏt` shows by its fields, escaped.
    EXPECT_EQ(html(node("p", {}, {test::instance_of("<Ad>")})), "<p>&lt;Ad&gt;()</p>");
    runtime_hooks().call_instance_method = nullptr;
}

TEST(Html, EscapeAndNames) {
    EXPECT_EQ(html_escape("a&b<c>d\"e'f ə"), "a&amp;b&lt;c&gt;d&quot;e&#39;f ə");
    EXPECT_EQ(html_escape(""), "");
    EXPECT_EQ(html_attribute_name("sinif"), "class");
    EXPECT_EQ(html_attribute_name("yerTutucu"), "placeholder");
    EXPECT_EQ(html_attribute_name("Sinif"), "Sinif");
    EXPECT_EQ(html_attribute_name("class"), "class");
}
