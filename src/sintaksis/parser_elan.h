// What the declaration parsers share: the modifiers read before a
// declaration, the one builder of method records, annotations, and the
// readers of class-like bodies and their members. The dispatch lives in
// parser_elan.cpp, the class-like declarations in parser_sinif.cpp, enums,
// interfaces and the smaller declarations in parser_sadalama.cpp.
//
// Only the parsers of declarations include this header; the rest of the
// parser reaches declarations through `is_declaration_start`,
// `parse_declaration` and `parse_actor` (parser.h).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "sintaksis/parser.h"

namespace sirav {

// The modifier words before a declaration. Visibility and override reach no
// node; each declaration takes the flags it uses and ignores the others.
struct DeclarationModifiers {
    TextRef visibility;  // "açıq", "gizli" or "qorunan", the last one read
    bool is_static = false;
    bool is_abstract = false;
    bool is_final = false;
    bool is_lazy = false;
    bool is_override = false;
    bool is_async = false;
    bool is_generator = false;
    bool is_constant_property = false;
};

// Reads a run of modifiers; never fails and reports nothing.
DeclarationModifiers parse_modifiers(Parser& p);

// `Statement::Metod` around a new method record; every method is built here.
StmtRef parse_function_decl(Yer yer, TextRef name, Params parameters, Block body,
                            const DeclarationModifiers& modifiers, bool abstract);
// "metod" is current.
StmtRef parse_method(Parser& p, const DeclarationModifiers& modifiers);
// What every function and method begins with: its keyword, the name,
// generic parameters, the parameters and a return type (read and dropped).
// The keyword is current; `what` names the name in the message when it is
// missing; `may_be_negation` accepts the keyword `əks` as the name; nothing
// after a failure.
struct MethodHead {
    Yer yer;
    TextRef name;
    Params parameters;
};
std::optional<MethodHead> parse_method_head(Parser& p, std::string_view what = "metod adı",
                                            bool may_be_negation = true);
// The body of a function or method: contracts may open it, and `zəmanət`
// is refused in a generator's body. The caller closes the block.
Block parse_function_body(Parser& p, bool generator);

// "@" is current.
std::optional<Annotasiya> parse_annotation(Parser& p);
// Reads annotations while "@" is current, skipping line ends after each.
std::optional<std::vector<Annotasiya>> parse_annotation_run(Parser& p);
// Gives a function, method, property or class-like declaration its
// annotations; any other statement keeps none.
StmtRef attach_annotations(StmtRef statement, std::vector<Annotasiya> annotations);

// Class-like declarations and their members (parser_sinif.cpp).
StmtRef parse_struct_like(Parser& p, bool abstract, bool final, std::string_view keyword);
// `functions_may_negate`: a `funksiya` member may be named `əks` (class,
// enum and mixin bodies).
std::vector<StmtRef> parse_class_body(Parser& p, bool functions_may_negate = true);
StmtRef parse_property(Parser& p, const DeclarationModifiers& modifiers);
StmtRef parse_constructor(Parser& p);
StmtRef parse_destructor(Parser& p);

// Enums, interfaces and the smaller declarations (parser_sadalama.cpp).
StmtRef parse_enum(Parser& p);
StmtRef parse_interface(Parser& p);
StmtRef parse_module(Parser& p);
StmtRef parse_mixin(Parser& p);
StmtRef parse_extension(Parser& p);
StmtRef parse_type_alias(Parser& p);

// A loop over the members of a body stops after this many errors, as the
// program loop does.
inline bool error_budget_spent(const Parser& p) {
    return p.diagnostics.error_total() > 99;
}

// Recovery after a failed member. A failure whose report was switched off
// counts no error; one token is then skipped so that the loop moves on.
void recover_member(Parser& p, size_t start, uint64_t errors_before);

// Reads the members of a body up to its "son" (left for the caller), each
// by `parse_one`, which returns null after a failure; the loop then
// recovers and goes on until the error budget is spent.
template <typename ParseOne>
void parse_members(Parser& p, std::vector<StmtRef>& members, ParseOne parse_one) {
    for (;;) {
        p.skip_newlines();
        if (p.at_end() || p.is_keyword("son") || error_budget_spent(p)) break;
        size_t start = p.pos;
        uint64_t errors_before = p.diagnostics.error_total();
        if (StmtRef member = parse_one())
            members.push_back(std::move(member));
        else
            recover_member(p, start, errors_before);
    }
}

}  // namespace sirav
