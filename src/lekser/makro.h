// Token-level macros: the stored definition of a macro and the expander that
// turns one call into its replacement tokens. The expander checks the
// argument count, substitutes parameters and the block parameter, renames
// the names the body declares (hygiene) and shapes the result: parentheses
// around an expression macro, trimmed line ends or a `keç` for a statement
// macro.
//
// The expander never touches a Parser: reading definitions and calls,
// counting expansions and splicing the result belong to parser_makro.cpp. It
// reports a failure as a `MacroError` that the caller adds to its
// diagnostics.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lekser/token.h"
#include "ortaq/rc.h"
#include "ortaq/yer.h"

namespace sirav {

// A stored macro. Definitions are shared between the macro table and the
// calls being expanded and are never changed once stored: a redefinition
// replaces the table's entry with a new record.
struct MacroDefinition : RcBase {
    std::string name;
    // In declaration order, without the block parameter.
    std::vector<std::string> parameters;
    // The body's tokens with their own spans.
    std::vector<Token> body;
    std::optional<std::string> block_parameter;
    // The names the body declares, in byte order.
    std::set<std::string> bound_names;
    Yer name_span;
    // Defined with "=": expands to one parenthesised expression.
    bool expression = false;
};
using MacroRef = Rc<const MacroDefinition>;
using MacroTable = std::unordered_map<std::string, MacroRef>;

// Why an expansion failed; reported as an error at `span`.
struct MacroError {
    std::string code;
    std::string message;
    std::string note;
    std::vector<std::string> helps;
    Yer span;
};

// The replacement tokens of one expansion, or the reason it failed.
struct MacroExpansion {
    std::vector<Token> tokens;
    std::optional<MacroError> error;
};

using MacroArguments = std::vector<std::vector<Token>>;

// How many tokens the expansions of one parse may make in all.
inline constexpr uint64_t kMaxMacroTokens = 1000000;
using MacroRenames = std::unordered_map<std::string, std::string>;

// Expands one call. `block` is the block's tokens when the call passed one;
// `number` is the expansion's number, unique within one parse. With a
// `token_budget`, the tokens made (those inside interpolations included)
// are taken from it; an expansion that would need more fails with SRV-P036
// before it is built, so a macro that doubles its argument at every level
// stops instead of exhausting memory.
MacroExpansion expand_macro(const MacroDefinition& definition, const MacroArguments& arguments,
                            const std::vector<Token>* block, Yer call_span, uint64_t number,
                            uint64_t* token_budget = nullptr);

// The fresh name of every bound name that is not a parameter: "t" becomes
// "t$m7" in expansion 7.
MacroRenames rename_macro_locals(const MacroDefinition& definition, uint64_t number);

// The names the body declares: after "dəyişən", "sabit", "dəyişməz", "hər",
// "funksiya" and "tut", destructuring forms included.
std::set<std::string> scan_macro_body(const std::vector<Token>& body);

// A new "(" or ")" token at `yer`.
Token make_paren_token(std::string_view paren, Yer yer);

}  // namespace sirav
