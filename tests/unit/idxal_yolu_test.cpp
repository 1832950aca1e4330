// The import-path resolver and the parse-time pre-read of text imports, on
// files in a fresh temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "menbe/idxal_yolu.h"
#include "sintaksis/agac_cap.h"
#include "sintaksis/parser.h"

using namespace sirav;
namespace fs = std::filesystem;

namespace {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "sirav-idxal-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        m_path = made ? fs::path(made) : fs::path();
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }
    fs::path write(const std::string& name, const std::string& content) const {
        fs::path file = m_path / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    fs::path m_path;
};

// Parses `file` as the command line would and returns its diagnostics.
Diagnostics parse_file(const fs::path& file, Program* program = nullptr) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SourceRef source = source_file_new(file.filename().string(), text, file.string());
    Diagnostics diagnostics;
    Program p = parse(source, diagnostics);
    if (program) *program = std::move(p);
    return diagnostics;
}

}  // namespace

TEST(ImportPath, Candidates) {
    TempFolder dir;
    const fs::path& d = dir.path();
    dir.write("a", "");
    dir.write("a.srv", "");
    dir.write("b.srv", "");
    dir.write("c.sirav", "");
    dir.write("d.srv.srv", "");
    dir.write("e/x", "");
    dir.write("e.srv", "");
    dir.write("alt/f.srv", "");
    fs::create_symlink(d / "b.srv", d / "g.srv");
    fs::create_symlink(d / "yoxdur", d / "h");
    dir.write("h.srv", "");

    struct Case {
        std::string text;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"a", d / "a"},  // the text itself comes first
        {"b", d / "b.srv"},
        {"c", d / "c.sirav"},
        {"d.srv", d / "d.srv.srv"},  // an extension in the text changes nothing
        {"e", d / "e.srv"},          // a folder is no candidate
        {"alt/f", d / "alt/f.srv"},
        {"g", d / "g.srv"},  // a link to a file counts
        {"h", d / "h.srv"},  // a broken link does not
        {"yox", std::nullopt},
        {(d / "b").string(), d / "b.srv"},  // an absolute text ignores the base
        {std::string("a\0.srv", 6), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_import_path(d, c.text), c.expected) << c.text;
    }
    EXPECT_EQ(import_path(d, "kömək"), d / "kömək");
    EXPECT_EQ(import_file_key(d / "g.srv"), fs::canonical(d / "b.srv").string());
    EXPECT_EQ(import_file_key(d / "yox"), (d / "yox").string());
}

TEST(ImportPath, BaseDirectory) {
    TempFolder dir;
    fs::path script = dir.write("alt/əsas.srv", "");
    EXPECT_EQ(import_base_directory(script.string()), fs::canonical(dir.path() / "alt"));
    EXPECT_EQ(import_base_directory(std::nullopt), std::nullopt);
    EXPECT_EQ(import_base_directory(std::string("/yox/yer/a.srv")), fs::path("/yox/yer"));
    EXPECT_EQ(import_base_directory(std::string("a.srv")), fs::path());
    EXPECT_EQ(canonical_parent(script), fs::canonical(dir.path() / "alt"));
    EXPECT_EQ(canonical_parent("/yox/yer/a.srv"), std::nullopt);
}

TEST(ImportPreRead, MacrosOfTextImports) {
    TempFolder dir;
    // a and b import each other; c, broken, still defines a macro and
    // imports d2 from its own folder; d mentions no macro at all.
    fs::path a = dir.write("a.srv",
                           "makro üç() = 3\n"
                           "gətir \"b\"\n"
                           "x = [iki!(), üç!(), dörd!(), beş!()]\n");
    dir.write("b.srv",
              "gətir \"a.srv\"\n"
              "gətir \"alt/c\"\n"
              "makro iki() = 2\n"
              "makro üç() = 33\n");
    dir.write("alt/c.sirav", "makro dörd() = 4\nx = = 1\ngətir \"d2\"\ngətir \"../d\"\n");
    dir.write("alt/d2.sirav", "makro beş() = 5\n");
    dir.write("d", "yaz(1)\n");
    Program program;
    Diagnostics diagnostics = parse_file(a, &program);
    EXPECT_TRUE(diagnostics.empty());
    ASSERT_EQ(program.size(), 3u);
    // The importing file keeps its own `üç`; every call was expanded.
    std::string tree = print_ast_program(program);
    for (const char* literal : {"tam 2\n", "tam 3\n", "tam 4\n", "tam 5\n"}) {
        EXPECT_NE(tree.find(literal), std::string::npos) << literal;
    }
    EXPECT_EQ(tree.find("tam 33"), std::string::npos);
    EXPECT_EQ(tree.find("MəcburiAçma"), std::string::npos);
}

TEST(ImportPreRead, NothingToReadChangesNothing) {
    TempFolder dir;
    dir.write("qovluq/x", "");
    dir.write("yalnis.srv", "\xff\xfe makro q() = 1\n");
    fs::path main = dir.write("esas.srv",
                              "gətir \"qovluq\"\n"
                              "gətir \"yalnis\"\n"
                              "gətir \"yoxdur\"\n"
                              "y = q!()\n");
    Program program;
    Diagnostics diagnostics = parse_file(main, &program);
    EXPECT_TRUE(diagnostics.empty());
    ASSERT_EQ(program.size(), 4u);
    // No macro `q`: the call is `q!` applied to nothing.
    EXPECT_NE(print_ast_program(program).find("MəcburiAçma"), std::string::npos);
}
