// The template engine of the web module: template texts with output tags
// "{{ … }}", control tags "{% … %}" and comments "{# … #}".
//
// - Compiling (sablon_tehlil.cpp) is purely textual: it turns a text into a
//   shared, immutable `CompiledTemplate` (a node tree, the parent named by
//   `genişlət` and the named blocks) or stops at the first `TemplateError`.
//   Expressions stay texts.
// - Loading (sablon_yukle.cpp) finds a file by name, compiles it and keeps
//   it in a per-thread cache keyed by the canonical path and the
//   modification time, so an unchanged file is compiled once.
// - Filters (sablon_filtr.cpp): the twelve named transforms of an output tag.
// - Rendering (sablon_gosterim.cpp) evaluates the expressions with the
//   language's own lexer, parser and evaluator, parsing each distinct text
//   once per render, and escapes what it prints for HTML.
// - `veb.şablon` (sablon_cavab.cpp) loads a file from the template folder,
//   renders it with the handler's data and answers with an HTML page.
//
// Every step on the way reports one of three outcomes: success, a
// `TemplateError` (shown as "{} ({}:{})"), or a flow of the language (an
// exit, an error of an object's own display) passed up unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "api/icra.h"
#include "ortaq/rc.h"

namespace sirav {

// The one error record of compiling, loading and rendering.
struct TemplateError {
    std::string message;
    std::string source_name;  // may be empty
    uint32_t line = 0;
};

// "{} ({}:{})" with the message, the source name and the line; the message
// alone when the source name is empty.
std::string template_error_display(const TemplateError& error);

// One filter call of an output tag: the name and the argument texts, quotes
// stripped. Checked only when rendered.
struct TemplateFilter {
    std::string name;
    std::vector<std::string> args;
};

struct TemplateBlock;

struct TemplateNode {
    enum Kind : uint8_t { Text, Output, Block, Include };

    Kind kind = Text;
    // The literal text, the expression of an output tag, or the name of an
    // included template.
    std::string text;
    std::vector<TemplateFilter> filters;  // Output
    std::string source_name;              // Output, Include
    uint32_t line = 0;                    // Output, Include
    bool raw = false;                     // Output: "xam"
    Rc<TemplateBlock> block;              // Block: shared by copies of the node
};
using TemplateNodes = std::vector<TemplateNode>;

// "əgər", "hər" or "blok" with its argument (condition, loop header or
// block name) and its bodies. Written only while compiling.
struct TemplateBlock : RcBase {
    std::string tag;
    std::string argument;
    TemplateNodes body;
    std::string source_name;
    std::optional<TemplateNodes> else_body;
    uint32_t line = 0;
};

using TemplateBlocks = std::unordered_map<std::string, TemplateNodes>;

struct CompiledTemplate : RcBase {
    TemplateNodes nodes;
    std::string source_name;
    std::optional<std::string> extends;
    // Where included and parent templates are looked for.
    std::optional<std::string> folder;
    // The body of the last "blok" of each name.
    TemplateBlocks blocks;
};
using TemplateRef = Rc<CompiledTemplate>;

// A compiled or loaded template, or why there is none.
using TemplateLoad = std::variant<TemplateRef, TemplateError>;

// --- Compiling -----------------------------------------------------------------------

TemplateLoad compile_template_source(std::string_view text, std::string_view source_name,
                                     std::optional<std::string> folder);
// Trimmed; then one pair of matching apostrophes or double quotes around
// the whole text removed.
std::string strip_template_quotes(std::string_view text);

// --- Loading -------------------------------------------------------------------------

// The name as given when it exists, else inside `folder`; then the cache,
// else the file read, checked as UTF-8 and compiled.
TemplateLoad load_template_file(std::string_view name, const std::optional<std::string>& folder);

// How many templates this thread has compiled from files (tests).
uint64_t template_file_compile_count() noexcept;

// --- Filters -------------------------------------------------------------------------

// The filter applied to `value`; a failure carries `line` and `source_name`,
// a text past the text limit is `DaşmaXətası` (SRV-R002) as a flow.
std::variant<Value, TemplateError, Flow> apply_template_filter(const TemplateFilter& filter,
                                                               const Value& value, uint32_t line,
                                                               std::string_view source_name);
// A filter argument as a 64-bit integer, or the message why not.
std::variant<int64_t, std::string> template_filter_int(std::string_view text);
// A value as a float for the number filters, or the message why not.
std::variant<double, std::string> template_filter_float(const Value& value);

// --- Rendering -----------------------------------------------------------------------

// What stopped a render: a template error, or (when `error` is absent) a
// flow of the language to hand on unchanged.
struct RenderFailure {
    std::optional<TemplateError> error;
    Flow flow;
};
using RenderStatus = std::optional<RenderFailure>;

using TemplateData = std::vector<std::pair<std::string, Value>>;

// Renders the template (or, with `genişlət`, its parent with the template's
// blocks in place of the parent's) in a new scope under the globals that
// holds the data, appending the text to `out`. One level of inheritance.
RenderStatus render_template_file(Interpreter& interp, const TemplateRef& tmpl,
                                  const TemplateData& data, std::string& out);

}  // namespace sirav
