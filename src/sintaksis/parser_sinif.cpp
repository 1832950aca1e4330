// Class-like declarations: "sinif", "obyekt", "mağaza", "struktur",
// "komponent" and "aktyor", all `Statement::Sinif` with the declaring word
// kept; the class body shared with mixins, extensions and enums; and the
// members of this family: properties with accessors, constructors (with the
// short form for property parameters), destructors, and the component parts
// "vəziyyət", "hadisə", "hesablanan", "əməl" and "göstər".
#include "menbe/menbe.h"
#include "sintaksis/parser_elan.h"

namespace sirav {

namespace {

// The words that end a constructor body that has no "son" of its own: the
// next member begins.
const std::initializer_list<std::string_view> MEMBER_WORDS = {
    "metod", "xassə", "qurucu",  "silinsin", "statik",   "mücərrəd",  "tənbəl",   "əvəz et",
    "açıq",  "gizli", "qorunan", "sinif",    "struktur", "interfeys", "sadalama", "funksiya"};

// Reads one or more types separated by commas. Each comma must be followed by a type, so «A, B,»
// fails where parse_type_items in the type parser would accept it. On failure out keeps the types
// read so far, and the caller drops the whole record.
bool parse_type_list(Parser& p, std::vector<TypeAnnotation>& out) {
    do {
        std::optional<TypeAnnotation> t = parse_union_type(p);
        if (!t) return false;
        out.push_back(std::move(*t));
    } while (p.eat_punct(","));
    return true;
}

// The position is the one of the declaring word, handed in by the caller, not the one of the name.
Rc<Xassə> new_property(Yer yer, TextRef name) {
    auto x = make_rc<Xassə>();
    x->yer = yer;
    x->ad = std::move(name);
    return x;
}

// A property's name and optional «: type»; null after a failure.
Rc<Xassə> parse_property_head(Parser& p, Yer yer, std::string_view what) {
    TextRef name = p.expect_identifier(what);
    if (!name) return {};
    Rc<Xassə> x = new_property(yer, std::move(name));
    // Once the colon is read a type must follow. Without a colon tip stays unset, which is how an
    // untyped property is told apart.
    if (p.eat_punct(":")) {
        x->tip = parse_union_type(p);
        if (!x->tip) return {};
    }
    return x;
}

// The position is copied out of x before x itself is moved into the statement; the two lines can't
// change places.
StmtRef property_statement(Rc<Xassə> x) {
    auto s = make_stmt<Statement::Xassə>(x->yer);
    s->xassə = std::move(x);
    return s;
}

// "əməl" and "göstər" from the parameters on: an optional dropped return
// type, the body and its block end.
StmtRef finish_component_action(Parser& p, Yer yer, TextRef name, Params parameters) {
    // The return type is parsed only to get past it. A malformed one still fails the action, but a
    // good one leaves no trace in the tree.
    if (p.eat_punct("->") && !parse_union_type(p)) return StmtRef();
    Block body = make_statement_list(parse_block(p));
    if (!p.expect_block_end()) return StmtRef();
    // An action ends up as an ordinary function declaration with default modifiers, so later
    // stages need no separate statement kind for it.
    return parse_function_decl(yer, std::move(name), std::move(parameters), std::move(body),
                               DeclarationModifiers{}, false);
}

// A component part, whose word is the current name; null after a failure.
StmtRef parse_component_part(Parser& p) {
    // Position and word are taken by value before the parser moves on, because kind is still
    // compared after the token has been passed.
    const Token& word = p.peek();
    Yer yer = word.yer;
    std::string kind = word.text;
    p.advance();
    if (kind == "vəziyyət") {
        Rc<Xassə> x = parse_property_head(p, yer, "vəziyyət adı");
        if (!x) return StmtRef();
        if (p.eat_punct("=")) {
            x->standart = parse_expression(p, 0);
            if (!x->standart) return StmtRef();
        }
        if (!p.expect_statement_end()) return StmtRef();
        // The annotation is the mark that sets a state property apart, since a plain property
        // gives the same Statement::Xassə with the same fields. "hadisə" is marked in the same way
        // below.
        x->annotasiyalar.push_back(p.name_text("vəziyyət"));
        return property_statement(std::move(x));
    }
    // An event is a bare name: a type or a value after it fails at expect_statement_end.
    if (kind == "hadisə") {
        TextRef name = p.expect_identifier("hadisə adı");
        if (!name || !p.expect_statement_end()) return StmtRef();
        Rc<Xassə> x = new_property(yer, std::move(name));
        x->annotasiyalar.push_back(p.name_text("hadisə"));
        return property_statement(std::move(x));
    }
    if (kind == "hesablanan") {
        Rc<Xassə> x = parse_property_head(p, yer, "hesablanan xassə adı");
        if (!x) return StmtRef();
        // The body goes into oxu, the field that also holds a written getter. A computed property
        // is therefore a property with a getter, no setter and no default value, and it gets no
        // annotation.
        x->oxu = make_statement_list(parse_block(p));
        if (!p.expect_block_end()) return StmtRef();
        return property_statement(std::move(x));
    }
    if (kind == "əməl") {
        TextRef name = p.expect_identifier("əməl adı");
        if (!name) return StmtRef();
        // Unlike "göstər", an action has to go through parse_parameters, and its failure ends the
        // action.
        std::optional<std::vector<Parametr>> params = parse_parameters(p);
        if (!params) return StmtRef();
        return finish_component_action(p, yer, std::move(name),
                                       make_rc<ParameterList>(std::move(*params)));
    }
    // "göstər", with or without an empty pair of parentheses.
    if (p.eat_punct("(") && !p.expect_token(")", "")) return StmtRef();
    // The word itself serves as the name of the function, and the parameter list is empty rather
    // than null.
    return finish_component_action(p, yer, p.name_text("göstər"), make_rc<ParameterList>());
}

// The words count only as name tokens. parse_component_part takes whatever it doesn't recognise
// for "göstər", so a word added here needs its own branch there as well.
bool is_component_part(const Token& t) {
    if (t.kind != TokenKind::AD) return false;
    return t.text == "vəziyyət" || t.text == "hadisə" || t.text == "hesablanan" ||
           t.text == "əməl" || t.text == "göstər";
}

// The first token after the run of line ends (and ";" when `semicolons`),
// without consuming anything.
const Token& token_after_line_ends(const Parser& p, bool semicolons) {
    // k counts tokens ahead of the current one. With two line ends before "oxu" the loop returns
    // the token at k = 2, and p.pos is unchanged.
    size_t k = 0;
    for (;;) {
        const Token& t = p.peek(k);
        if (t.kind != TokenKind::SETIR_SONU && !(semicolons && t.is_op(";"))) return t;
        // Stops the search at the end of the token list, so the loop ends even if a peek beyond
        // the last token gives a line end again.
        if (p.pos + k >= p.tokens.size()) return t;
        ++k;
    }
}

}  // namespace

// Expects the declaring word as the current token. After the name come the generic parameters,
// then "miras", "tətbiq" and "ilə", each optional but only in this order, then the body and its
// end. A null result means that one of these steps failed, and the half-built record is dropped
// with it.
StmtRef parse_struct_like(Parser& p, bool abstract, bool final, std::string_view keyword_text) {
    // The keyword is copied: the token it came from may move while the body
    // is parsed.
    const std::string keyword(keyword_text);
    Yer yer = p.advance().yer;
    TextRef name = p.expect_identifier(keyword + " adı");
    // Only the success of the generic parameters is tested here; the list itself isn't kept in the
    // record.
    if (!name || !parse_generic_params(p)) return StmtRef();

    auto record = make_rc<SinifE>();
    record->yer = yer;
    record->ad = std::move(name);
    record->mücərrəd = abstract;
    record->son = final;
    record->quruluş = p.name_text(keyword);
    if (p.is_keyword("miras")) {
        p.advance();
        record->baza = parse_union_type(p);
        if (!record->baza) return StmtRef();
        // Inheritance in a "struktur" is reported but doesn't stop the parser: baza stays set and
        // the body is still read, so errors further down come out in the same run.
        if (keyword == "struktur") {
            p.diagnostics.push_error("SRV-T060", "`struktur` miras ala bilməz", yer,
                                     "strukturlar dəyər tipidir",
                                     {"miras üçün `sinif` istifadə edin"});
        }
    }
    if (p.is_keyword("tətbiq")) {
        p.advance();
        if (!parse_type_list(p, record->interfeyslər)) return StmtRef();
    }
    if (p.is_keyword("ilə")) {
        p.advance();
        if (!parse_type_list(p, record->qarışıqlar)) return StmtRef();
    }
    // The member list carries no sign of failure. It is the check for the block end below that
    // decides whether the declaration stands.
    record->üzvlər = parse_class_body(p);
    // An actor closes with «son sinif»: "aktyor" is no keyword.
    if (!p.expect_block_end(keyword == "aktyor" ? "sinif" : keyword)) return StmtRef();
    auto s = make_stmt<Statement::Sinif>(yer);
    s->sinif = std::move(record);
    return s;
}

// Reads the modifiers and passes on the abstract and final ones. The token after them is skipped
// by parse_struct_like without a test, so the caller must already know that it is "aktyor".
StmtRef parse_actor(Parser& p) {
    DeclarationModifiers m = parse_modifiers(p);
    return parse_struct_like(p, m.is_abstract, m.is_final, "aktyor");
}

// Hands parse_members a function that reads one member and gives null when it fails. The flag
// functions_may_negate is only passed through to parse_declaration.
std::vector<StmtRef> parse_class_body(Parser& p, bool functions_may_negate) {
    std::vector<StmtRef> members;
    // Class bodies can nest, so each level takes a guard. When the guard refuses, the list comes
    // back empty and no token of the body has been read.
    NestingGuard guard(p);
    if (!guard.ok()) return members;
    parse_members(p, members, [&]() -> StmtRef {
        if (p.is_punct("@")) {
            std::optional<std::vector<Annotasiya>> annotations = parse_annotation_run(p);
            if (!annotations) return StmtRef();
            // After annotations the member goes straight to parse_declaration, without the test
            // for component parts below.
            StmtRef member = parse_declaration(p, functions_may_negate);
            if (!member) return StmtRef();
            return attach_annotations(std::move(member), std::move(*annotations));
        }
        // Declarations are tested before component parts, so a token that could begin either is
        // read as a declaration.
        if (is_declaration_start(p)) return parse_declaration(p, functions_may_negate);
        if (is_component_part(p.peek())) return parse_component_part(p);
        p.parser_error("SRV-P022", "Sinif üzvü gözlənilirdi",
                       "`" + token_text(p.peek()) + "` burada ola bilməz",
                       {"icazəli üzvlər: xassə, metod, qurucu, silinsin, statik üzvlər"});
        return StmtRef();
    });
    return members;
}

// Three forms share one head: accessors in a block, a lazy property computed by a block, and a
// single line. They are tried in that order, and a default value may come before the accessors.
StmtRef parse_property(Parser& p, const DeclarationModifiers& modifiers) {
    Yer yer = p.advance().yer;
    Rc<Xassə> x = parse_property_head(p, yer, "xassə adı");
    if (!x) return StmtRef();
    x->statik = modifiers.is_static;
    x->tənbəl = modifiers.is_lazy;
    if (p.eat_punct("=")) {
        x->standart = parse_expression(p, 0);
        if (!x->standart) return StmtRef();
    }
    // The lookahead consumes nothing. If no accessor follows, the line end is still there for
    // expect_statement_end or for the block of a lazy property.
    if (p.peek_kind_at(0) == TokenKind::SETIR_SONU) {
        const Token& next = token_after_line_ends(p, false);
        if (next.is(TokenKind::AD, "oxu") || next.is(TokenKind::AD, "yaz")) {
            // Accessor form: «oxu … son» and «yaz(v) … son», then «son».
            p.skip_newlines();
            // Either accessor may come first, and one alone is enough. The first other word ends
            // the loop and has to be the block end.
            while (p.is_name("oxu") || p.is_name("yaz")) {
                // Remembered before the word is skipped, because the choice of the field to fill
                // comes only after the body is read.
                bool getter = p.is_name("oxu");
                p.advance();
                // The setter's parameter is optional: "yaz" without parentheses leaves
                // yaz_parametri null.
                if (!getter && p.eat_punct("(")) {
                    x->yaz_parametri = p.expect_identifier("parametr");
                    if (!x->yaz_parametri || !p.expect_token(")", "")) return StmtRef();
                }
                Block body = make_statement_list(parse_block(p));
                if (!p.expect_block_end()) return StmtRef();
                (getter ? x->oxu : x->yaz) = std::move(body);
                p.skip_newlines();
            }
            if (!p.expect_block_end("xassə")) return StmtRef();
            return property_statement(std::move(x));
        }
    }
    // «tənbəl xassə x = 5» has its value and takes the one-line path below, while «tənbəl xassə x»
    // must go on with a block.
    if (modifiers.is_lazy && !x->standart) {
        // A lazy property without a value computes it in its block.
        x->oxu = make_statement_list(parse_block(p));
        if (!p.expect_block_end("xassə")) return StmtRef();
        x->tənbəl = true;
        return property_statement(std::move(x));
    }
    if (!p.expect_statement_end()) return StmtRef();
    return property_statement(std::move(x));
}

// Reads an optional name, the parameters and a body whose presence depends on those parameters.
// Without property parameters parse_block always looks for a body; with them the indentation of
// the next line can rule it out.
StmtRef parse_constructor(Parser& p) {
    Yer yer = p.advance().yer;
    // Kept as the yardstick for the short form, where the next line is compared with the column of
    // the constructor word.
    uint64_t column = span_column(yer);
    auto record = make_rc<Qurucu>();
    record->yer = yer;
    // A name token directly after the word makes a named constructor; otherwise ad stays null.
    if (p.peek_kind_at(0) == TokenKind::AD) record->ad = p.name_text(p.advance().text);
    std::optional<std::vector<Parametr>> params = parse_parameters(p);
    if (!params) return StmtRef();
    bool property_parameters = false;
    // Has to run before the list is moved into the record. A parameter whose xassə_görünüşü is
    // null or empty is an ordinary one, and a single property parameter is enough to allow the
    // short form.
    for (const Parametr& m : *params) {
        if (m.xassə_görünüşü && !m.xassə_görünüşü->view().empty()) property_parameters = true;
    }
    record->parametrlər = make_rc<ParameterList>(std::move(*params));

    bool has_body = true;
    if (property_parameters && p.peek_kind_at(0) == TokenKind::SETIR_SONU) {
        // Short form: the parameters declare the properties, and a body
        // follows only when the next line is indented past the constructor.
        const Token& next = token_after_line_ends(p, true);
        // With the constructor at column 5, a next token at column 5 or less means no body, and
        // one at column 9 starts a body.
        if (next.kind == TokenKind::FAYL_SONU || span_column(next.yer) <= column) {
            has_body = false;
            // A "son" in the constructor's own column closes the constructor and is consumed. One
            // further left belongs to the enclosing declaration and must be left for it.
            if (next.is_keyword("son") && span_column(next.yer) == column) {
                p.skip_newlines();
                if (!p.expect_block_end("qurucu")) return StmtRef();
            }
        }
    }
    if (has_body) {
        std::vector<StmtRef> body = parse_block(p, MEMBER_WORDS);
        if (!body.empty()) {
            // parse_block also stops at the member words, so a body with statements may have ended
            // at the next member. It needs its own "son", unlike an empty body.
            if (!p.is_keyword("son")) {
                p.parser_error("SRV-P002", "`son` gözlənilirdi", "qurucunun gövdəsi bağlanmayıb",
                               {"gövdəsi olan qurucu `son` ilə bitməlidir"});
                return StmtRef();
            }
            if (!p.expect_block_end("qurucu")) return StmtRef();
        } else if (!property_parameters && p.is_keyword("son")) {
            // An empty body may be closed by "son" or simply end at the next member. With property
            // parameters this branch isn't taken, and the "son" stays for the enclosing block.
            if (!p.expect_block_end("qurucu")) return StmtRef();
        }
        record->gövdə = make_statement_list(std::move(body));
    } else {
        // An empty list and not a null block, so gövdə is set whether or not a body was written.
        record->gövdə = make_statement_list({});
    }
    auto s = make_stmt<Statement::Qurucu>(yer);
    s->qurucu = std::move(record);
    return s;
}

// The empty parentheses are required, and the body always closes with its own block end.
StmtRef parse_destructor(Parser& p) {
    Yer yer = p.advance().yer;
    if (!p.expect_token("(", "") || !p.expect_token(")", "")) return StmtRef();
    auto s = make_stmt<Statement::Dağıdıcı>(yer);
    s->gövdə = make_statement_list(parse_block(p));
    if (!p.expect_block_end()) return StmtRef();
    return s;
}

}  // namespace sirav
