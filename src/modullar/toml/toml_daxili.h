// The lexical layer of the TOML reader, shared by its two files: blanks,
// comments, keys, the four kinds of strings, numbers, booleans, special
// floats, dates and times. Positions are byte offsets into the prepared
// text; the first failure is kept in `fault` as a message and a position,
// and every reader then reports failure so the caller unwinds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/yerli.h"

namespace sirav {

struct TomlFault {
    std::string message;
    size_t position;
};

// What a reader that may not apply found at a position.
enum class TomlMatch { None, Found, Failed };

class TomlLexer {
public:
    explicit TomlLexer(std::string_view source) : src(source) {}

    std::string_view src;
    std::optional<TomlFault> fault;

    // Records the first failure; always false, for `return fail(…)`.
    bool fail(std::string message, size_t position);
    // `TOMLXətası` for the recorded failure, placed by line and column.
    Flow error() const;

    bool at_end(size_t pos) const noexcept { return pos >= src.size(); }
    bool at(size_t pos, char c) const noexcept { return pos < src.size() && src[pos] == c; }
    // Position after the character that starts at `pos`.
    size_t next_char(size_t pos) const noexcept;

    size_t skip_blanks(size_t pos) const noexcept;
    size_t skip_blanks_and_newlines(size_t pos) const noexcept;
    // At "#": the position of the next LF or the end; otherwise `pos`.
    bool skip_comment(size_t pos, size_t& out);
    // Blanks, newlines and comments.
    bool skip_gaps(size_t pos, size_t& out);

    bool parse_key(size_t pos, size_t& out, std::vector<std::string>& parts);
    bool parse_key_segment(size_t pos, size_t& out, std::string& part);

    // `pos` is after the opening delimiter.
    bool parse_basic_string(size_t pos, bool multiline, size_t& out, std::string& text);
    // `pos` is at the opening apostrophe.
    bool parse_literal_string(size_t pos, size_t& out, std::string& text);
    // `pos` is at the first of the three opening delimiters.
    bool parse_multiline_string(size_t pos, bool literal, size_t& out, std::string& text);

    // Booleans, dates and times, numbers and special floats at `pos`.
    TomlMatch match_scalar(size_t pos, size_t& out, Value& value);

private:
    // The forbidden classes: every ASCII control but tab, and for
    // multi-line strings every one but tab and LF.
    static bool forbidden(unsigned char c, bool multiline) noexcept {
        return (c < 0x20 && c != '\t' && !(multiline && c == '\n')) || c == 0x7F;
    }
    bool scan_until(size_t pos, std::string_view delimiter, bool multiline, bool fail_at_end,
                    size_t& stop);
    bool parse_escape(size_t pos, bool multiline, size_t& out, std::string& text);

    TomlMatch match_datetime(size_t pos, size_t& out, Value& value);
    bool match_number(size_t pos, size_t& out, Value& value) const;
    bool match_special_float(size_t pos, size_t& out, Value& value) const;
};

}  // namespace sirav
