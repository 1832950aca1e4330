// The parser's usage line and help text, built afresh from its state at
// each call. Entry sections are laid out in columns measured in
// characters; the built-in help and version flags close the option list.
#include <string>
#include <utility>
#include <vector>

#include "modullar/konsol/konsol_arqument.h"
#include "ortaq/elifba.h"
#include "ortaq/utf8.h"

namespace sirav::konsol {

namespace {

using Entry = std::pair<std::string, std::string>;  // label, text

// The usage line and the help section share this label, so a parameter looks the same in both: a
// variadic "fayl" gives "<fayl>...".
std::string parameter_label(const ArgParameter& parameter) {
    std::string label = '<' + parameter.name + '>';
    if (parameter.is_variadic) label += "...";
    return label;
}

Entry option_entry(const ArgOption& option) {
    // The four spaces stand in for a two-character short name, a comma and a space, so "--port"
    // lines up with the long name in "-k, --kömək".
    std::string label = option.short_name.empty() ? "    " + option.long_name
                                                  : option.short_name + ", " + option.long_name;
    std::string text = option.description;
    if (!option.is_flag) {
        label += " <" + uppercase_az(option_key(option)) + '>';
        if (option.default_value) text += " [standart: " + *option.default_value + ']';
    }
    return {std::move(label), std::move(text)};
}

// Goes by the long name alone, so a script's own option under one of these names is grouped with
// the built-in ones.
bool is_builtin_option(const ArgOption& option) noexcept {
    return option.long_name == kHelpLongName || option.long_name == kVersionLongName;
}

// "    label  text", labels padded to the section's widest; trailing white
// space dropped.
void append_section(std::string& out, const std::vector<Entry>& entries) {
    // Widths count characters because bytes would misalign the columns: "--kömək" has 7 characters
    // but takes 9 bytes.
    size_t width = 0;
    for (const Entry& entry : entries)
        width = std::max(width, utf8::count(entry.first));
    for (const Entry& entry : entries) {
        std::string line = "    " + entry.first;
        // width is the maximum over these same entries, so the unsigned subtraction cannot wrap
        // around.
        line.append(width - utf8::count(entry.first), ' ');
        line += "  ";
        line += entry.second;
        // The line break comes before each entry, which lets a heading stand without one and
        // leaves none at the end of the text.
        out += '\n';
        out += trim_end_white_space(line);
    }
}

}  // namespace

std::string arg_usage_line(const ArgParserState& state) {
    std::string line = state.program_name;
    // The constructor adds the help flag, so this marker appears even when a script declares no
    // option.
    if (!state.options.empty()) line += " [SEÇİMLƏR]";
    for (const ArgParameter& parameter : state.parameters) {
        line += ' ';
        if (parameter.is_optional)
            line += '[' + parameter_label(parameter) + ']';
        else
            line += parameter_label(parameter);
    }
    return line;
}

std::string arg_help_text(const ArgParserState& state) {
    std::string out = state.program_name;
    if (!state.version.empty()) out += ' ' + state.version;
    if (!state.description.empty()) out += '\n' + state.description;
    out += "\n\nİSTİFADƏ:\n    " + arg_usage_line(state);
    if (!state.parameters.empty()) {
        out += "\n\nARQUMENTLƏR:";
        std::vector<Entry> entries;
        for (const ArgParameter& parameter : state.parameters)
            entries.emplace_back(parameter_label(parameter), parameter.description);
        append_section(out, entries);
    }
    out += "\n\nSEÇİMLƏR:";
    // Two passes move the built-in flags to the end although the help flag is stored first; within
    // each group the declaration order is kept.
    std::vector<Entry> entries;
    for (const ArgOption& option : state.options)
        if (!is_builtin_option(option)) entries.push_back(option_entry(option));
    for (const ArgOption& option : state.options)
        if (is_builtin_option(option)) entries.push_back(option_entry(option));
    append_section(out, entries);
    return out;
}

}  // namespace sirav::konsol
