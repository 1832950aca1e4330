// Rendering of diagnostics: the block of one finding, the sorted list and the
// summary with its count line; the colour decision.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "menbe/menbe.h"
#include "menbe/xeta.h"
#include "ortaq/unikod.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// A finding is built as a vector of lines and joined at the end without a trailing break, so
// callers choose what stands between blocks. The headline and the documentation line are written
// for every finding, while the source excerpt with its carets needs a location whose source the
// registry knows. Errors and warnings are sorted as separate groups and rendered errors first. The
// colour choice is settled before the blocks are made and handed down to them.
constexpr const char* kRed = "31";
constexpr const char* kYellow = "33";
constexpr const char* kBold = "1";
constexpr const char* kGrey = "90";
constexpr const char* kGreen = "32";

// The closing sequence resets every attribute, so painted texts must be set side by side and not
// nested: an inner reset would also end the outer colour. With code "31" the text "x" becomes
// ESC[31m, x, ESC[0m.
std::string paint(std::string_view text, const char* code, bool color) {
    if (!color) return std::string(text);
    std::string out = "\x1b[";
    out += code;
    out += 'm';
    out += text;
    out += "\x1b[0m";
    return out;
}

const char* severity_color(Severity s) {
    return s == Severity::Xəta ? kRed : kYellow;
}

// Only Auto asks the environment and the terminal; On and Off are final.
bool resolve(ColorMode mode) {
    if (mode == ColorMode::Auto) return diagnostics_color_enabled();
    return mode == ColorMode::On;
}

// Tabs in the excerpt become blanks up to the next multiple of four; the
// column moves with every tab before it.
void expand_tabs(std::string& line, uint64_t& column) {
    if (line.find('\t') == std::string::npos) return;
    std::u32string chars = utf8::decode_all(line);
    std::u32string expanded;
    uint64_t p = 0;
    // The tab test needs the column in the unexpanded line, and `column` itself grows inside the
    // loop.
    uint64_t original_column = column;
    for (size_t k = 0; k < chars.size(); ++k) {
        if (chars[k] == U'\t') {
            // `p` is the zero-based place in the expanded line, so a tab is 1 to 4 blanks wide.
            // The tab already counted as one column, hence the growth by width minus one. For
            // "a<TAB>b" with column 3, p is 1, the width is 3 and the column becomes 5, where "b"
            // now stands.
            uint64_t width = 4 - (p % 4);
            if (k + 1 < original_column) column += 3 - (p % 4);
            expanded.append(width, U' ');
            p += width;
        } else {
            expanded.push_back(chars[k]);
            ++p;
        }
    }
    line = utf8::encode(expanded);
}

}  // namespace

std::string render_diagnostic(const Diagnostic& d, ColorMode mode) {
    bool color = resolve(mode);
    const char* sev = severity_color(d.severity);
    std::string glyph = d.severity == Severity::Xəta ? "✖" : "⚠";

    std::vector<std::string> lines;
    lines.push_back(paint(glyph + " " + d.code, sev, color) + "  " +
                    paint(d.message, kBold, color));

    const SourceFile* file = d.location ? source_registry_get(d.location->mənbə) : nullptr;
    if (file) {
        const Yer& yer = *d.location;
        // A start past the end of the text is pulled back to the end, so the line search below
        // stays in range.
        uint64_t c = std::min<uint64_t>(yer.başlanğıc, file->characters().size());
        const auto& starts = file->line_starts();
        // The first line start greater than `c` follows the line that holds `c`, hence the minus
        // one. With starts 0, 5, 9 and c = 7 the iterator is at index 2, so i = 1 and the column
        // is 7 - 5 + 1 = 3. This needs ascending starts whose first is not above `c`; otherwise
        // `i` would wrap.
        auto it = std::upper_bound(starts.begin(), starts.end(), c);
        size_t i = static_cast<size_t>(it - starts.begin()) - 1;
        uint64_t column = c - starts[i] + 1;
        std::string line = source_line_text(*file, i + 1);
        // Must run before the character count and the marker line, which both use the expanded
        // text and the moved column.
        expand_tabs(line, column);

        std::string number = std::to_string(i + 1);
        // Blanks as wide as the line number keep the bars of the block under each other.
        std::string fill(number.size(), ' ');
        std::string bar = paint("│", kGrey, color);
        uint64_t line_chars = utf8::count(line);

        lines.push_back("  " + fill + paint("┌─", kGrey, color) + " " +
                        paint(span_location_text(yer), kBold, color));
        lines.push_back("  " + fill + bar);
        lines.push_back("  " + paint(number, kGrey, color) + bar + " " + line);
        uint64_t wanted = std::max<uint64_t>(yer.uzunluq, 1);
        // The test avoids unsigned wrap when the column lies beyond the line. Carets stop at the
        // line's end even if the span goes on: with 10 characters, column 8 and length 20, room is
        // 3 and three carets appear. An empty span, or one at the line's end, still gets one
        // caret.
        uint64_t room = line_chars + 1 > column ? line_chars + 1 - column : 0;
        uint64_t markers = std::min(wanted, std::max<uint64_t>(room, 1));
        std::string marker_line = "  " + fill + bar + " " + std::string(column - 1, ' ');
        std::string carets;
        for (uint64_t k = 0; k < markers; ++k)
            carets += '^';
        marker_line += paint(carets, sev, color);
        if (!d.note.empty()) marker_line += " " + paint(d.note, sev, color);
        lines.push_back(std::move(marker_line));
        lines.push_back("  " + fill + bar);
    }

    for (const auto& help : d.helps)
        lines.push_back("  " + paint("= kömək:", kGrey, color) + " " + help);
    lines.push_back("  " + paint("= sənəd:", kGrey, color) + " " + SIRAV_DOC_BASE + d.code);

    std::string out;
    for (size_t k = 0; k < lines.size(); ++k) {
        if (k) out += '\n';
        out += lines[k];
    }
    return out;
}

// Keeps the order of the list and dereferences its pointers, so none may be null.
std::vector<std::string> render_diagnostic_list(const std::vector<const Diagnostic*>& list,
                                                ColorMode mode) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const Diagnostic* d : list)
        out.push_back(render_diagnostic(*d, mode));
    return out;
}

std::string render_sorted_diagnostics(const Diagnostics& diags, ColorMode mode) {
    // Auto is resolved once here; passing it on would repeat the environment and terminal lookup
    // for each block.
    ColorMode fixed = resolve(mode) ? ColorMode::On : ColorMode::Off;
    std::vector<std::string> blocks =
        render_diagnostic_list(sorted_by_start(diags.select_errors()), fixed);
    // Warnings follow the errors whatever their positions, because sorting happens within each
    // group.
    for (auto& block : render_diagnostic_list(sorted_by_start(diags.select_warnings()), fixed))
        blocks.push_back(std::move(block));
    std::string out;
    for (size_t k = 0; k < blocks.size(); ++k) {
        if (k) out += "\n\n";
        out += blocks[k];
    }
    return out;
}

std::string render_diagnostics_summary(const Diagnostics& diags, bool color) {
    std::string out = render_sorted_diagnostics(diags, color ? ColorMode::On : ColorMode::Off);
    if (!out.empty()) out += "\n\n";
    if (diags.empty()) {
        out += paint("✓ Xəta yoxdur", kGreen, color);
        out += '\n';
        return out;
    }
    size_t errors = diags.select_errors().size();
    // Whatever is not an error counts as a warning.
    size_t warnings = diags.items().size() - errors;
    std::string counts;
    // A count of zero is left out with its comma, so two errors alone read "2 xəta".
    if (errors) counts += paint(std::to_string(errors) + " xəta", kRed, color);
    if (warnings) {
        if (!counts.empty()) counts += ", ";
        counts += paint(std::to_string(warnings) + " xəbərdarlıq", kYellow, color);
    }
    out += counts;
    out += '\n';
    return out;
}

// The order is a recognised word in `SIRAV_RENG`, then `NO_COLOR`, then the terminal test. An
// unrecognised word decides nothing and falls through.
bool diagnostics_color_enabled() {
    const char* reng = std::getenv("SIRAV_RENG");
    std::string value;
    // Text that is not valid UTF-8 leaves `value` empty, as if the variable were unset.
    if (reng && utf8::valid(reng)) value = unicode_lowercase(reng);
    if (value == "0" || value == "never" || value == "hecvaxt" || value == "heçvaxt") return false;
    if (value == "1" || value == "always" || value == "hemise" || value == "həmişə") return true;
    // Presence alone counts here, even with an empty value.
    if (std::getenv("NO_COLOR") != nullptr) return false;
    return isatty(STDERR_FILENO) == 1;
}

}  // namespace sirav
