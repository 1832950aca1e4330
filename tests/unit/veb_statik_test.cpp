// The static-mount step on a temporary tree: prefixes that match whole
// segments, index files, mounts tried in order, and paths that leave the
// folder through links (files, folders and index files) refused with 403,
// a file that exists but finds no file descriptor to open answered 503, and
// a FIFO in place of a file refused without waiting for a writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "alt_proses.h"
#include "gecici_qovluq.h"
#include "modullar/veb/veb_statik.h"

using namespace sirav;
using sirav::test::in_child;
using sirav::test::TempFolder;

namespace {

std::string answer_text(const std::vector<StaticMount>& mounts, std::string_view path) {
    std::optional<StaticAnswer> answer = serve_static_mounts(mounts, path);
    if (!answer) return "-";
    // A file's bytes stay in the file until they are read.
    if (answer->body.load() != 0) return "unreadable";
    return std::to_string(answer->status) + " " + answer->content_type + " " +
           std::string(answer->body.view());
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

// In a child whose descriptors are all taken: the file is there, so the
// answer is 503 (try again), not the routes' 404; a missing file still
// goes on to the routes.
TEST(VebStatik, FileWithoutADescriptorIsUnavailable) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer checks a body record's type through a pipe, which
    // cannot be opened once the descriptors are spent.
    GTEST_SKIP() << "the sanitizer needs descriptors of its own";
#endif
    TempFolder tree("veb_statik_fd_test");
    const std::string root = tree.path();
    std::ofstream(root + "/a.css") << "a";
    std::vector<StaticMount> mounts = {{"/s", root, ""}};
    in_child([&] {
        rlimit cap{64, 64};
        if (setrlimit(RLIMIT_NOFILE, &cap) != 0) return 2;
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
        if (answer_text(mounts, "/s/a.css") !=
            "503 text/plain; charset=utf-8 503 Service Unavailable")
            return 3;
        return answer_text(mounts, "/s/yox.css") == "-" ? 0 : 4;
    });
}

// A FIFO put where a file was since its stat: the open does not wait for a
// writer, and what was opened is refused as no regular file; a FIFO that
// the stat sees is no file to the static step, which leaves the request to
// the routes. In a child, which an open that waited would leave to its
// alarm.
TEST(VebStatik, FifoInPlaceOfAFileIsRefusedWithoutWaiting) {
    TempFolder tree("veb_statik_fifo_test");
    const std::string root = tree.path();
    std::ofstream(root + "/a.css") << "a";
    struct stat regular {};
    ASSERT_EQ(stat((root + "/a.css").c_str(), &regular), 0);
    ASSERT_EQ(mkfifo((root + "/b.css").c_str(), 0600), 0);
    std::vector<StaticMount> mounts = {{"/s", root, ""}};
    in_child([&] {
        alarm(5);
        HttpBody body;
        if (HttpBody::open_file((root + "/b.css").c_str(), regular, body) !=
            HttpBody::kNotARegularFile)
            return 2;
        if (answer_text(mounts, "/s/b.css") != "-") return 3;
        return answer_text(mounts, "/s/a.css") == "200 text/css; charset=utf-8 a" ? 0 : 4;
    });
}
