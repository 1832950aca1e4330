// Diagnostics: the findings of the lexer, the macro expander, the parser,
// parse-time imports and the command line, collected per parse; and their
// rendering with source excerpts and colour. The collection drops switched-off
// codes and duplicates, counts errors for the stop at 100, and lets the parser
// undo what a tentative parse reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ortaq/yer.h"

namespace sirav {

enum class Severity : uint8_t { Xəta = 0, Xəbərdarlıq = 1 };

// "Xəta" or "Xəbərdarlıq".
std::string_view severity_debug_name(Severity s);

struct Diagnostic {
    std::string code;  // "SRV-P001"; may be empty
    std::string message;
    std::string note;
    std::vector<std::string> helps;
    std::optional<Yer> location;
    Severity severity = Severity::Xəta;
};

class Diagnostics {
public:
    // Where a tentative parse started. The stored keys are always exactly
    // those of the stored items, so the item count is enough to undo.
    struct Checkpoint {
        size_t items = 0;
        uint64_t duplicate_errors = 0;
    };

    void push_error(std::string code, std::string message, std::optional<Yer> location,
                    std::string note = {}, std::vector<std::string> helps = {});
    void push_warning(std::string code, std::string message, std::optional<Yer> location,
                      std::string note = {}, std::vector<std::string> helps = {});
    // Drops suppressed codes and duplicates (same code, message, note,
    // severity, source and start).
    void insert(Diagnostic d);
    void suppress_code(std::string code);

    Checkpoint checkpoint() const;
    void rollback(const Checkpoint& cp);

    const std::vector<Diagnostic>& items() const { return m_items; }
    std::vector<const Diagnostic*> select_errors() const;
    std::vector<const Diagnostic*> select_warnings() const;
    bool has_errors() const { return m_error_items > 0; }
    // Stored errors plus dropped duplicate errors; the lexer and the parser
    // stop once this reaches 100.
    uint64_t error_total() const { return m_error_items + m_duplicate_errors; }
    bool empty() const { return m_items.empty(); }

private:
    std::vector<Diagnostic> m_items;
    std::vector<std::string> m_keys;  // identity key of each item
    std::unordered_set<std::string> m_suppressed;
    std::unordered_set<std::string> m_seen;
    uint64_t m_duplicate_errors = 0;
    uint64_t m_error_items = 0;
};

// Colour modes of the renderers.
enum class ColorMode : uint8_t { Off = 0, On = 1, Auto = 2 };

// One finding: header, source excerpt, help lines and documentation line,
// joined with line feeds (no line feed at the end).
std::string render_diagnostic(const Diagnostic& d, ColorMode mode);
// One rendered block per finding.
std::vector<std::string> render_diagnostic_list(const std::vector<const Diagnostic*>& list,
                                                ColorMode mode);
// Errors, then warnings, each ordered by start offset; blocks separated by an
// empty line.
std::string render_sorted_diagnostics(const Diagnostics& diags, ColorMode mode);
// All findings and the count line ("2 xəta, 1 xəbərdarlıq" or "✓ Xəta yoxdur").
std::string render_diagnostics_summary(const Diagnostics& diags, bool color);
// SIRAV_RENG, then NO_COLOR, then whether standard error is a terminal.
bool diagnostics_color_enabled();
// Findings of one severity ordered by the start of their location (those
// without one first); equal keys keep their order.
std::vector<const Diagnostic*> sorted_by_start(std::vector<const Diagnostic*> list);

}  // namespace sirav
