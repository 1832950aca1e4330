// Quoting of texts for the listings: the syntax-tree printout and the
// diagnostics listing (`quote_text`, `format_bracket_list`) and the token
// listing (`quote_token_text`, which writes NUL as \0 and escapes every
// non-printable character).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sirav {

// In double quotes; \t \n \r \" \\ escaped, other characters below U+0020 and
// U+007F as \u{hex}; everything else copied.
std::string quote_text(std::string_view text);
// ["a", "b"]: each text through `quote_text`, joined with ", ".
std::string format_bracket_list(const std::vector<std::string>& texts);
// In double quotes; \t \r \n \\ \" \0 escaped, other control and
// non-printable characters as \u{hex}.
std::string quote_token_text(std::string_view text);

}  // namespace sirav
