// The web module's file side without an application: the content-type
// lookup against Python's mimetypes (cedvel/veb_fayl_cedveli.inc), the
// charset of static files, canonical paths on a temporary tree with
// symbolic links, containment by whole components and download names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "gecici_qovluq.h"
#include "modullar/kit/fayl_io.h"
#include "modullar/veb/veb_fayl.h"

using namespace sirav;
using sirav::test::TempFolder;

namespace {

#include "cedvel/veb_fayl_cedveli.inc"

std::string real(const std::string& path) {
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    return resolved ? std::string(resolved.get()) : std::string("<unresolved>");
}

}  // namespace

TEST(VebFayl, ContentTypesAgainstPython) {
    for (const MimeCase& c : kMimeCases) {
        std::optional<std::string_view> type = mime_type_for_extension(c.name);
        EXPECT_EQ(type.value_or(""), c.type) << c.name;
    }
}

TEST(VebFayl, StaticFilesCarryACharsetOnTextTypesOnly) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a/index.html", "text/html; charset=utf-8"},
        {"d.json", "application/json; charset=utf-8"},
        {"app.js", "text/javascript; charset=utf-8"},
        {"logo.svg", "image/svg+xml"},
        {"README", "application/octet-stream"},
        {"x.bin", "application/octet-stream"},
        {"data.json.gz", "application/json; charset=utf-8"},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(static_content_type(name), type) << name;
}

TEST(VebFayl, CanonicalPathsResolveLinksAsFarAsThePathExists) {
    TempFolder tree("veb_fayl_test");
    const std::string root = tree.path();
    ASSERT_EQ(system(("mkdir -p '" + root + "/pub/docs' '" + root + "/other'").c_str()), 0);
    std::ofstream(root + "/pub/a.css") << "a{}";
    std::ofstream(root + "/gizli.txt") << "x";
    ASSERT_EQ(symlink("a.css", (root + "/pub/in").c_str()), 0);
    ASSERT_EQ(symlink("../gizli.txt", (root + "/pub/out").c_str()), 0);
    ASSERT_EQ(symlink("../other", (root + "/pub/linkdir").c_str()), 0);
    ASSERT_EQ(symlink("../nowhere", (root + "/pub/dangling").c_str()), 0);
    const std::string base = real(root);

    const std::pair<std::string, std::string> cases[] = {
        {root + "/pub/a.css", base + "/pub/a.css"},
        {root + "/pub/in", base + "/pub/a.css"},
        {root + "/pub/out", base + "/gizli.txt"},
        {root + "/pub//docs/./", base + "/pub/docs"},
        {root + "/pub/missing/x/../y", base + "/pub/missing/y"},
        {root + "/pub/linkdir/new/file", base + "/other/new/file"},
        {root + "/pub/dangling", base + "/pub/dangling"},
        {root + "/pub/../../" + root.substr(root.rfind('/') + 1) + "/pub/no", base + "/pub/no"},
        {root + std::string("/pub/a\0b", 8), base + std::string("/pub/a\0b", 8)},
        {"/../../", "/"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(canonical_path(path), expected) << path;

    std::string longest = root + "/pub";
    for (int i = 0; i < 1200; ++i)
        longest += "/abcd";
    EXPECT_EQ(canonical_path(longest), base + longest.substr(root.size()));

    // A long path costs about its reading, not its length squared (stripping
    // a name at a time took seconds for this one): missing from its second
    // name on, and running through a link to its own folder until the
    // links are too many to follow.
    ASSERT_EQ(symlink(".", (root + "/pub/self").c_str()), 0);
    for (std::string_view name : {"/a", "/self"}) {
        std::string path = root + "/pub";
        for (int i = 0; i < 100000; ++i)
            path += name;
        path += "/x.css";
        auto start = std::chrono::steady_clock::now();
        std::string canonical = canonical_path(path);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 0.5) << name;
        EXPECT_TRUE(path_within(base + "/pub", canonical)) << name;
        EXPECT_TRUE(canonical.ends_with(std::string(name) + "/x.css")) << name;
    }

    char* cwd = getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    EXPECT_EQ(canonical_path("no/such/./rel/.."), real(cwd) + "/no/such");
    EXPECT_EQ(canonical_path(""), real(cwd));
    free(cwd);
}

TEST(VebFayl, ContainmentComparesWholeComponents) {
    EXPECT_TRUE(path_within("/srv/pub", "/srv/pub"));
    EXPECT_TRUE(path_within("/srv/pub", "/srv/pub/a/b.css"));
    EXPECT_FALSE(path_within("/srv/pub", "/srv/pub2"));
    EXPECT_FALSE(path_within("/srv/pub", "/srv/pu"));
    EXPECT_FALSE(path_within("/srv/pub", "/srv"));
    EXPECT_TRUE(path_within("/", "/etc/passwd"));
}

TEST(VebFayl, DownloadNamesAreOrdinaryLastComponents) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"docs/rapor.pdf", "rapor.pdf"},
        {"rapor.pdf", "rapor.pdf"},
        {"a/b/", "b"},
        {"a/b/.", "b"},
        {"./x", "x"},
        {"/", ""},
        {".", ""},
        {"", ""},
        {"a/..", ""},
        {"..", ""},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(ordinary_file_name(path).value_or(""), name) << path;
}
