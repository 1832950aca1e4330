// Diagnostics: the findings of the lexer, the macro expander, the parser,
// parse-time imports and the command line, collected per parse; and their
// rendering with source excerpts and colour.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ortaq/yer.h"

namespace sirav {

enum class Severity : uint8_t { Xəta = 0, Xəbərdarlıq = 1 };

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
    struct Checkpoint {
        std::unordered_set<std::string> seen;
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
    bool has_errors() const;
    // Stored errors plus dropped duplicate errors; the lexer and the parser
    // stop once this reaches 100.
    uint64_t error_total() const;
    bool empty() const { return m_items.empty(); }

private:
    std::vector<Diagnostic> m_items;
    std::unordered_set<std::string> m_suppressed;
    std::unordered_set<std::string> m_seen;
    uint64_t m_duplicate_errors = 0;
};

// Colour modes of the renderers.
enum class ColorMode : uint8_t { Off = 0, On = 1, Auto = 2 };

std::string render_diagnostic(const Diagnostic& d, ColorMode mode);
std::string render_diagnostic_list(const std::vector<const Diagnostic*>& list, ColorMode mode);
std::string render_sorted_diagnostics(const Diagnostics& diags, ColorMode mode);
std::string render_diagnostics_summary(const Diagnostics& diags, bool color);
bool diagnostics_color_enabled();

}  // namespace sirav
