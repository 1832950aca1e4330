// The static-mount step on a temporary tree: prefixes that match whole
// segments, index files, mounts tried in order, and paths that leave the
// folder through links (files, folders and index files) refused with 403.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gecici_qovluq.h"
#include "modullar/veb/veb_statik.h"

using namespace sirav;
using sirav::test::TempFolder;

namespace {

std::string answer_text(const std::vector<StaticMount>& mounts, std::string_view path) {
    std::optional<StaticAnswer> answer = serve_static_mounts(mounts, path);
    if (!answer) return "-";
    return std::to_string(answer->status) + " " + answer->content_type + " " + answer->body;
}

}  // namespace

TEST(VebStatik, MountsServeFilesInsideTheirFolders) {
    TempFolder tree("veb_statik_test");
    const std::string root = tree.path();
    ASSERT_EQ(std::system(("mkdir -p '" + root + "/pub/d' '" + root + "/pub/e' '" + root +
                           "/pub2' '" + root + "/out'")
                              .c_str()),
              0);
    std::ofstream(root + "/pub/a.css") << "a";
    std::ofstream(root + "/pub/index.html") << "i";
    std::ofstream(root + "/pub/d/index.html") << "d";
    std::ofstream(root + "/pub2/b.txt") << "b";
    std::ofstream(root + "/out/index.html") << "o";
    std::ofstream(root + "/gizli") << "g";
    ASSERT_EQ(symlink("../../out/index.html", (root + "/pub/e/index.html").c_str()), 0);
    ASSERT_EQ(symlink("../gizli", (root + "/pub/g").c_str()), 0);
    ASSERT_EQ(symlink("../out", (root + "/pub/o").c_str()), 0);

    std::vector<StaticMount> mounts = {
        {"/s", root + "/pub", "index.html"},
        {"/s", root + "/pub2", ""},
        {"/t", root + "/pub", ""},
        {"", root + "/pub2", ""},
    };
    const std::pair<std::string_view, std::string> cases[] = {
        {"/s/a.css", "200 text/css; charset=utf-8 a"},
        {"/s", "200 text/html; charset=utf-8 i"},
        {"/s/", "200 text/html; charset=utf-8 i"},
        {"/s/d", "200 text/html; charset=utf-8 d"},
        {"/s/b.txt", "200 text/plain; charset=utf-8 b"},
        {"/b.txt", "200 text/plain; charset=utf-8 b"},
        {"///b.txt", "200 text/plain; charset=utf-8 b"},
        {"/sx/b.txt", "-"},
        {"/t/", "-"},
        {"/t/d", "-"},
        {"/s/yox", "-"},
        {"/s/g", "403 text/plain; charset=utf-8 403 Forbidden"},
        {"/s/o/", "403 text/plain; charset=utf-8 403 Forbidden"},
        {"/s/e/", "403 text/plain; charset=utf-8 403 Forbidden"},
        {"/s/../gizli", "403 text/plain; charset=utf-8 403 Forbidden"},
        {"/t/g", "403 text/plain; charset=utf-8 403 Forbidden"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(answer_text(mounts, path), expected) << path;
}
