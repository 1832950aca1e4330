// Rendering a compiled template: literal text, output tags through their
// filters and HTML escaping, conditions, loops with their loop variables,
// named blocks against a child's blocks, and included templates.
//
// Each render context parses every distinct expression text once and keeps
// the tree for the rest of its render; nothing parsed survives the render.
// Includes nest at most 64 deep, so a template that includes itself ends in
// an error instead of exhausting the stack. The page stops at the text limit.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "modullar/kit/metn_heddi.h"
#include "modullar/veb/sablon.h"

namespace sirav {

namespace {

constexpr uint32_t kMaxIncludeDepth = 64;

// What every context of one render shares.
struct RenderShared {
    uint32_t include_depth = 0;
    // The block names whose replacement is being rendered: a block of the
    // same name inside its own replacement shows its own body, so a child
    // block that nests a namesake cannot recurse without end.
    std::vector<std::string_view> overriding;
};

// Looks a text up without copying it into a `std::string` first.
struct TextHash {
    using is_transparent = void;
    // Keys and looked-up views must hash alike; a `std::string` key reaches this overload as a
    // view of itself.
    size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

// One context serves one template file: an include gets a new one with its own parsed expressions,
// while `shared` and `overrides` are carried on.
struct RenderContext {
    Interpreter& interp;
    // Holds a reference for the whole walk, so the nodes being rendered stay alive whatever the
    // template cache does.
    TemplateRef tmpl;
    // The child template whose blocks replace the parent's, or null.
    TemplateRef overrides;
    RenderShared& shared;
    // Keyed by the trimmed text, so `{{x}}` and `{{ x }}` share one tree.
    std::unordered_map<std::string, ParsedExpression, TextHash, std::equal_to<>> expressions;
};

// The flow is a placeholder here, since `error` is set and is looked at first.
RenderFailure template_failure(std::string message, std::string_view source_name, uint32_t line) {
    return RenderFailure{TemplateError{std::move(message), std::string(source_name), line},
                         Flow::ok()};
}

RenderFailure passed_flow(Flow flow) {
    return RenderFailure{std::nullopt, std::move(flow)};
}

// A node's own source name, when set, comes first: a child's block is rendered in the parent's
// context, and its errors then name the child.
std::string_view node_source(const RenderContext& ctx, const std::string& source_name) {
    return source_name.empty() ? std::string_view(ctx.tmpl->source_name)
                               : std::string_view(source_name);
}

// The language's truth, except that bytes, even empty ones, are true.
bool template_truth(const Value& value) {
    return value.is(Value::Bytes) || value_is_truthy(value);
}

RenderStatus render_template_nodes(RenderContext& ctx, const TemplateNodes& nodes,
                                   const ScopeHandle& scope, std::string& out);

// Trims the text, parses it or reuses its tree, then evaluates. `result` is written on success
// alone; a failure carries the line and source of the tag being rendered.
RenderStatus eval_template_expression(RenderContext& ctx, std::string_view text,
                                      const ScopeHandle& scope, uint32_t line,
                                      std::string_view given_source, Value& result) {
    std::string_view expression = trim_white_space(text);
    if (expression.empty()) {
        // An empty expression counts as empty text and is not handed to the parser, so an empty
        // output tag without filters prints nothing.
        result = text_value_from_str("");
        return std::nullopt;
    }
    std::string_view source_name =
        given_source.empty() ? std::string_view(ctx.tmpl->source_name) : given_source;
    ParsedExpression parsed;
    if (auto found = ctx.expressions.find(expression); found != ctx.expressions.end()) {
        parsed = found->second;
    } else {
        // Later uses of the same text reuse this parse, so the registered name carries the line of
        // the first use that was rendered.
        std::string registered_name = std::string(source_name) + ":" + std::to_string(line);
        ExpressionParse attempt = parse_expression_text(registered_name, expression);
        if (!attempt.expression) {
            std::string message =
                "`{{ " + std::string(expression) + " }}` ayrılmadı: " + attempt.message;
            if (!attempt.note.empty()) message += " — " + attempt.note;
            return template_failure(std::move(message), source_name, line);
        }
        // The copy has to come before the next line, which moves the tree into the map.
        parsed = attempt.expression;
        ctx.expressions.emplace(std::string(expression), std::move(attempt.expression));
    }
    Flow flow = eval_parsed_expression(ctx.interp, parsed, scope);
    if (flow.is_ok()) {
        result = std::move(flow).release_value();
        return std::nullopt;
    }
    // An error of the language becomes a template error with the tag's place; anything else, such
    // as an exit, must reach the caller unchanged.
    if (flow.is_error()) {
        return template_failure(
            "`{{ " + std::string(expression) + " }}` qiymətləndirilmədi: " + flow.error().message,
            source_name, line);
    }
    return passed_flow(std::move(flow));
}

// Appends what an output tag prints, escaped for HTML unless `raw`, within
// the text limit.
RenderStatus append_output(std::string& out, std::string_view text, bool raw) {
    // Checks the unescaped length first. Escaping can lengthen the text, so that branch also grows
    // through `append_bounded`; raw text adds exactly the length checked.
    Flow added = text_room(out, text.size());
    if (added.is_ok()) {
        if (raw)
            out += text;
        else
            added = append_bounded(out, text, [](std::string_view piece, std::string& into) {
                append_html_escaped(into, piece);
            });
    }
    if (!added.is_ok()) return passed_flow(std::move(added));
    return std::nullopt;
}

RenderStatus render_output(RenderContext& ctx, const TemplateNode& node, const ScopeHandle& scope,
                           std::string& out) {
    std::string_view source_name = node_source(ctx, node.source_name);
    Value value;
    if (auto failure =
            eval_template_expression(ctx, node.text, scope, node.line, source_name, value))
        return failure;
    // Filters run from left to right, each on the result of the one before; the first failure ends
    // the tag.
    for (const TemplateFilter& filter : node.filters) {
        auto filtered = apply_template_filter(filter, value, node.line, source_name);
        if (auto* error = std::get_if<TemplateError>(&filtered))
            return RenderFailure{std::move(*error), Flow::ok()};
        if (auto* flow = std::get_if<Flow>(&filtered)) return passed_flow(std::move(*flow));
        value = std::move(std::get<Value>(filtered));
    }
    // An HTML node prints as its own markup without a further escape, which would turn its tags
    // into visible text. After a filter the value is text, so it no longer takes this branch.
    if (value.is(Value::HtmlNode)) {
        Result<std::string> html = value_to_html(ctx.interp, value.as<HtmlNodeRecord>());
        if (!html.is_ok()) return passed_flow(std::move(html).propagate());
        return append_output(out, html.value(), true);
    }
    // Tested after the filters, so `standart` can still put a default in place of null.
    if (value.is_null()) return std::nullopt;
    if (value.is_text()) return append_output(out, value.text_view(), node.raw);
    Result<std::string> shown = value_to_text(ctx.interp, value);
    if (!shown.is_ok()) return passed_flow(std::move(shown).propagate());
    return append_output(out, shown.value(), node.raw);
}

RenderStatus render_condition(RenderContext& ctx, const TemplateBlock& block,
                              const ScopeHandle& scope, std::string& out) {
    Value condition;
    if (auto failure = eval_template_expression(ctx, block.argument, scope, block.line,
                                                block.source_name, condition))
        return failure;
    if (template_truth(condition)) return render_template_nodes(ctx, block.body, scope, out);
    if (block.else_body) return render_template_nodes(ctx, *block.else_body, scope, out);
    return std::nullopt;
}

// The loop names, the iterable expression, or the message of a bad header.
struct LoopHeader {
    // Names and iterable are views into the block's argument, so the header must not outlive the
    // block. A non-empty `problem` means the other fields are not to be used.
    std::vector<std::string_view> names;
    std::string_view iterable;
    std::string_view problem;
};

LoopHeader read_loop_header(std::string_view header) {
    LoopHeader loop;
    std::string_view separator = " üçün ";
    // The first " üçün " divides the header; the ASCII spelling is tried when there is none. "ad,
    // say üçün siyahı içində" gives the names "ad" and "say" and the iterable "siyahı".
    size_t cut = header.find(separator);
    if (cut == std::string_view::npos) {
        separator = " ucun ";
        cut = header.find(separator);
    }
    if (cut == std::string_view::npos) {
        loop.problem = "`hər` başlığı belə olmalıdır: `{% hər x üçün siyahı içində %}`";
        return loop;
    }
    std::string_view after = header.substr(cut + separator.size());
    constexpr std::string_view kEnding = " içində";
    constexpr std::string_view kAsciiEnding = " icinde";
    // Sizes are in bytes: `ç` and `ə` take two each, so this ending has 9 bytes and the ASCII one
    // 7.
    if (after.size() > 8 && after.ends_with(kEnding)) {
        after.remove_suffix(kEnding.size());
    } else if (after.size() >= 7 && after.ends_with(kAsciiEnding)) {
        after.remove_suffix(kAsciiEnding.size());
    } else {
        loop.problem = "`hər` başlığının sonunda `içində` olmalıdır";
        return loop;
    }
    std::string_view names = header.substr(0, cut);
    size_t start = 0;
    for (;;) {
        size_t comma = names.find(',', start);
        // With no comma left, `comma` is `npos` and the oversized length makes `substr` take the
        // rest.
        std::string_view name = trim_white_space(names.substr(start, comma - start));
        // Empty pieces are dropped, so "a, , b" still gives two names.
        if (!name.empty()) loop.names.push_back(name);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (loop.names.empty()) {
        loop.problem = "`hər` üçün dəyişən adı yoxdur";
        return loop;
    }
    loop.iterable = trim_white_space(after);
    return loop;
}

RenderStatus render_for_loop(RenderContext& ctx, const TemplateBlock& block,
                             const ScopeHandle& scope, std::string& out) {
    std::string_view source_name = node_source(ctx, block.source_name);
    LoopHeader header = read_loop_header(block.argument);
    if (!header.problem.empty())
        return template_failure(std::string(header.problem), source_name, block.line);
    Value iterable;
    if (auto failure = eval_template_expression(ctx, header.iterable, scope, block.line,
                                                source_name, iterable))
        return failure;
    // The items are gathered before the first pass, so `_sayı` and `_sondur` are known from the
    // start and a body that changes the collection does not change the number of passes.
    Result<std::vector<Value>> collected = collect_iterable(ctx.interp, iterable, std::nullopt);
    if (!collected.is_ok()) {
        Flow flow = std::move(collected).propagate();
        if (!flow.is_error()) return passed_flow(std::move(flow));
        return template_failure("`hər` üzərində dövr qurulmur: " + flow.error().message,
                                source_name, block.line);
    }
    const std::vector<Value>& items = collected.value();
    // With no items the else body runs in the outer scope, without this loop's variables; when
    // there is no else body the loop prints nothing.
    if (items.empty() && block.else_body)
        return render_template_nodes(ctx, *block.else_body, scope, out);
    int64_t count = static_cast<int64_t>(items.size());
    for (int64_t i = 0; i < count; ++i) {
        // A new scope for each pass keeps names defined in one pass out of the next.
        ScopeHandle iteration = scope.child();
        const Value& item = items[i];
        // One name receives the item, which for a dictionary is the key. Two names receive key and
        // value for a dictionary, otherwise the position from 0 and the item.
        if (header.names.size() == 1) {
            iteration.define(header.names[0], item);
        } else if (iterable.is(Value::Dict)) {
            const Value* entry = iterable.as_dict().find(item);
            iteration.define(header.names[0], item);
            // The key comes from the list gathered earlier; if the dictionary has since lost it,
            // the value is null.
            iteration.define(header.names[1], entry ? *entry : Value());
        } else {
            iteration.define(header.names[0], Value::from_int(i));
            iteration.define(header.names[1], item);
        }
        // For three items `_indeks` runs 0, 1, 2 and `_sayı` stays 3; `_sondur` is true at 2.
        iteration.define("_indeks", Value::from_int(i));
        iteration.define("_sayı", Value::from_int(count));
        iteration.define("_ilkdir", Value::from_bool(i == 0));
        iteration.define("_sondur", Value::from_bool(i == count - 1));
        if (auto failure = render_template_nodes(ctx, block.body, iteration, out)) return failure;
    }
    return std::nullopt;
}

RenderStatus render_named_block(RenderContext& ctx, const TemplateBlock& block,
                                const ScopeHandle& scope, std::string& out) {
    std::string_view name = trim_white_space(block.argument);
    if (ctx.overrides) {
        auto& overriding = ctx.shared.overriding;
        auto found = ctx.overrides->blocks.find(std::string(name));
        bool active = std::find(overriding.begin(), overriding.end(), name) != overriding.end();
        if (found != ctx.overrides->blocks.end() && !active) {
            // Push and pop must pair: a name left behind would make later blocks of that name show
            // their own body instead of the replacement.
            overriding.push_back(name);
            RenderStatus status = render_template_nodes(ctx, found->second, scope, out);
            overriding.pop_back();
            return status;
        }
    }
    return render_template_nodes(ctx, block.body, scope, out);
}

RenderStatus render_include(RenderContext& ctx, const TemplateNode& node, const ScopeHandle& scope,
                            std::string& out) {
    // The check precedes the increment, so 64 nested includes pass and the 65th is refused before
    // its file is loaded.
    if (ctx.shared.include_depth >= kMaxIncludeDepth)
        return template_failure("`{% daxilEt " + node.text + " %}` 64 səviyyədən dərindir",
                                node_source(ctx, node.source_name), node.line);
    TemplateLoad loaded = load_template_file(node.text, ctx.tmpl->folder);
    if (auto* error = std::get_if<TemplateError>(&loaded))
        return RenderFailure{std::move(*error), Flow::ok()};
    // The child's blocks go along, so a named block inside an included file is replaced as well.
    RenderContext included{
        ctx.interp, std::get<TemplateRef>(loaded), ctx.overrides, ctx.shared, {}};
    ++ctx.shared.include_depth;
    // The included nodes use the scope of the tag, so they see the loop variables around it. The
    // status is kept rather than returned at once, so that the depth goes down on failure too.
    RenderStatus status = render_template_nodes(included, included.tmpl->nodes, scope, out);
    --ctx.shared.include_depth;
    return status;
}

RenderStatus render_template_nodes(RenderContext& ctx, const TemplateNodes& nodes,
                                   const ScopeHandle& scope, std::string& out) {
    for (const TemplateNode& node : nodes) {
        RenderStatus status;
        switch (node.kind) {
            case TemplateNode::Text:
                // A loop repeats its literal text: the page stops at the
                // text limit.
                if (!text_fits(out.size(), node.text.size())) return passed_flow(text_too_large());
                out += node.text;
                break;
            case TemplateNode::Output:
                status = render_output(ctx, node, scope, out);
                break;
            case TemplateNode::Block: {
                const TemplateBlock& block = *node.block;
                if (block.tag == "əgər")
                    status = render_condition(ctx, block, scope, out);
                else if (block.tag == "hər")
                    status = render_for_loop(ctx, block, scope, out);
                else
                    status = render_named_block(ctx, block, scope, out);
                break;
            }
            case TemplateNode::Include:
                status = render_include(ctx, node, scope, out);
                break;
        }
        // Stops at the first failure; `out` keeps what was already written, so the caller has to
        // discard it.
        if (status) return status;
    }
    return std::nullopt;
}

}  // namespace

RenderStatus render_template_file(Interpreter& interp, const TemplateRef& tmpl,
                                  const TemplateData& data, std::string& out) {
    ScopeHandle scope = ScopeHandle::under_globals(interp);
    for (const auto& [name, value] : data)
        scope.define(name, value);
    RenderShared shared;
    if (!tmpl->extends) {
        RenderContext ctx{interp, tmpl, nullptr, shared, {}};
        return render_template_nodes(ctx, tmpl->nodes, scope, out);
    }
    // With a parent, the walk follows the parent's nodes; the child contributes through its
    // blocks, so its text outside them is not printed.
    TemplateLoad parent = load_template_file(*tmpl->extends, tmpl->folder);
    if (auto* error = std::get_if<TemplateError>(&parent))
        return RenderFailure{std::move(*error), Flow::ok()};
    RenderContext ctx{interp, std::get<TemplateRef>(parent), tmpl, shared, {}};
    return render_template_nodes(ctx, ctx.tmpl->nodes, scope, out);
}

}  // namespace sirav
