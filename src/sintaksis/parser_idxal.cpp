// Imports («gətir riyaziyyat.{kök, Pİ kimi pi}», «gətir "kömək"») and exports
// («ixrac et funksiya f() … son», «ixrac et {a, b}»).
//
// The import itself happens at run time. A text import is also pre-read
// here: when its file mentions macros, the file is parsed at once and its
// macro definitions join this parse's, so they can be called from the next
// statement on. Everything else about the pre-read file, its diagnostics
// included, is dropped; the pre-read never fails an import.
#include "lekser/lekser.h"
#include "menbe/idxal_yolu.h"
#include "sintaksis/parser.h"

namespace sirav {

namespace {

namespace fs = std::filesystem;

// The names of «{a, b kimi c}» after the "{" up to the "}" (not consumed).
std::optional<std::vector<İdxalElementi>> parse_import_items(Parser& p, std::string_view context) {
    std::vector<İdxalElementi> items;
    while (!p.is_punct("}")) {
        p.skip_newlines();
        İdxalElementi item;
        item.ad = p.expect_identifier(context);
        if (!item.ad) return std::nullopt;
        if (p.is_keyword("kimi")) {
            p.advance();
            item.ləqəb = p.expect_identifier("ləqəb");
            if (!item.ləqəb) return std::nullopt;
        }
        items.push_back(std::move(item));
        p.skip_newlines();
        if (!p.eat_punct(",")) break;
        p.skip_newlines();
    }
    return items;
}

// Reads the macros of the script file that the import text names.
void preread_text_import(Parser& p, std::string_view text) {
    // Each file of a chain of pre-reads is parsed inside the one before it.
    if (p.nesting >= MAX_NESTING) return;

    std::optional<fs::path> base =
        import_base_directory(p.source ? p.source->path() : std::nullopt);
    if (!base) {
        std::error_code ec;
        fs::path current = fs::current_path(ec);
        base = ec ? fs::path() : current;
    }
    std::optional<fs::path> file = resolve_import_path(*base, text);
    if (!file) return;
    // A file is marked before it is read: one that turns out unreadable or
    // free of macros is not looked at again, and a cycle ends here.
    if (!p.imported_files.insert(import_file_key(*file)).second) return;

    std::optional<std::string> content = read_import_file(*file);
    if (!content || content->find("makro") == std::string::npos) return;

    SourceRef source =
        source_file_new(lossy_text(file->filename().string()), *content, file->string());
    Diagnostics diagnostics;
    std::vector<Token> tokens = tokenize(source, diagnostics);
    Parser sub(std::move(tokens), source, diagnostics);
    sub.nesting = p.nesting + 1;
    sub.imported_files = std::move(p.imported_files);
    // The files of one import chain are all held at once: their expansions
    // share one allowance of tokens.
    sub.macro_tokens_left = p.macro_tokens_left;
    parse_program(sub);
    p.imported_files = std::move(sub.imported_files);
    p.macro_tokens_left = sub.macro_tokens_left;
    // A macro that this file already defines keeps its definition.
    for (auto& [name, definition] : sub.macros)
        p.macros.try_emplace(name, std::move(definition));
}

bool is_exportable(const Statement& s) {
    switch (s.kind) {
        case StmtKind::DəyişənElanı:
        case StmtKind::Funksiya:
        case StmtKind::Sinif:
        case StmtKind::İnterfeys:
        case StmtKind::Sadalama:
        case StmtKind::Qarışıq:
        case StmtKind::TipAliası:
        case StmtKind::Modul:
            return true;
        default:
            return false;
    }
}

}  // namespace

StmtRef parse_import(Parser& p) {
    auto s = make_stmt<Statement::İdxal>(p.peek().yer);
    p.advance();
    if (p.peek().kind == TokenKind::METN) {
        s->mətn_yolu = Parser::text(p.peek().text);
        p.advance();
    } else {
        if (p.is_name("python") && p.is_punct_at(1, ":")) {
            p.advance();
            p.advance();
            s->python = true;
        }
        TextRef first = p.expect_identifier("modul adı");
        if (!first) return StmtRef();
        s->yol.push_back(std::move(first));
        while (p.is_punct(".") && p.peek_kind_at(1) == TokenKind::AD) {
            p.advance();
            s->yol.push_back(p.name_text(p.advance().text));
        }
    }
    if (p.eat_punct(".")) {
        if (p.eat_punct("*")) {
            s->hamısı = true;
        } else if (p.eat_punct("{")) {
            std::optional<std::vector<İdxalElementi>> items = parse_import_items(p, "ixrac adı");
            if (!items) return StmtRef();
            s->elementlər = std::move(*items);
            if (!p.expect_token("}", "seçmə idxal")) return StmtRef();
        } else {
            p.parser_error("SRV-P001", "`{` və ya `*` gözlənilirdi",
                           "seçmə idxal: `gətir riyaziyyat.{kök, Pİ}`",
                           {"hamısını idxal: `gətir riyaziyyat.*`"});
            return StmtRef();
        }
    }
    if (p.is_keyword("kimi")) {
        p.advance();
        s->ləqəb = p.expect_identifier("ləqəb");
        if (!s->ləqəb) return StmtRef();
    }
    if (!p.expect_statement_end()) return StmtRef();
    if (s->mətn_yolu) preread_text_import(p, s->mətn_yolu->view());
    return s;
}

StmtRef parse_export(Parser& p) {
    Yer yer = p.peek().yer;
    p.advance();
    if (p.eat_punct("{")) {
        // The names are checked for their form only.
        if (!parse_import_items(p, "ad")) return StmtRef();
        if (!p.expect_token("}", "")) return StmtRef();
        if (!p.expect_statement_end()) return StmtRef();
        return make_stmt<Statement::İxracSiyahısı>(yer);
    }
    if (p.is_keyword("standart")) p.advance();
    StmtRef s = parse_statement(p);
    if (!s) return StmtRef();
    if (!is_exportable(*s)) {
        p.parser_error("SRV-P018", "Bu elan ixrac edilə bilməz",
                       "`ixrac et` yalnız elanlardan əvvəl gəlir");
    }
    return s;
}

}  // namespace sirav
