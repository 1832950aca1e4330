// The static-mount step on a temporary tree: prefixes that match whole
// segments, index files, mounts tried in order, links that stay inside
// served (with the type of the name they lead to), paths that leave the
// folder through links (files, folders, index files, absolute targets,
// the end of a maze of links) refused with 403, too many links taken for
// no file, a file that exists but finds no file descriptor to open
// answered 503, and a FIFO in place of a file refused without waiting for
// a writer.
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
    ASSERT_EQ(symlink(".", (root + "/pub/self").c_str()), 0);
    ASSERT_EQ(symlink("a.css", (root + "/pub/alias.txt").c_str()), 0);
    ASSERT_EQ(symlink("d", (root + "/pub/dd").c_str()), 0);
    ASSERT_EQ(symlink((root + "/pub/a.css").c_str(), (root + "/pub/abs.css").c_str()), 0);
    ASSERT_EQ(symlink((root + "/gizli").c_str(), (root + "/pub/absout").c_str()), 0);
    ASSERT_EQ(symlink("loop2", (root + "/pub/loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", (root + "/pub/loop2").c_str()), 0);
    auto maze = [](int hops, std::string_view end) {
        std::string path = "/s";
        for (int i = 0; i < hops; ++i)
            path += "/self";
        return path + "/" + std::string(end);
    };

    std::vector<StaticMount> mounts = {
        {"/s", root + "/pub", "index.html"},
        {"/s", root + "/pub2", ""},
        {"/t", root + "/pub", ""},
        {"", root + "/pub2", ""},
    };
    const std::pair<std::string, std::string> cases[] = {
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
        // A file then "/" names nothing, as the kernel has it.
        {"/s/a.css/", "-"},
        {"/s/alias.txt/", "-"},
        {"/s/g", "403 text/plain; charset=utf-8 403 Forbidden"},
        {"/s/o/", "403 text/plain; charset=utf-8 403 Forbidden"},
        {"/s/e/", "403 text/plain; charset=utf-8 403 Forbidden"},
        {"/s/../gizli", "403 text/plain; charset=utf-8 403 Forbidden"},
        {"/t/g", "403 text/plain; charset=utf-8 403 Forbidden"},
        // Links that stay inside; the type is the name's they lead to.
        {"/s/alias.txt", "200 text/css; charset=utf-8 a"},
        {"/s/dd", "200 text/html; charset=utf-8 d"},
        {"/s/self/self/dd/", "200 text/html; charset=utf-8 d"},
        {"/s/abs.css", "200 text/css; charset=utf-8 a"},
        {"/s/absout", "403 text/plain; charset=utf-8 403 Forbidden"},
        {"/t/self/d", "-"},
        // Forty links are followed, as the kernel does; past them the path
        // names nothing, and never what lies at its end.
        {maze(39, "g"), "403 text/plain; charset=utf-8 403 Forbidden"},
        {maze(40, "a.css"), "200 text/css; charset=utf-8 a"},
        {maze(40, "g"), "-"},
        {maze(41, "a.css"), "-"},
        {maze(45, "o/index.html"), "-"},
        {maze(60, "e/"), "-"},
        {"/s/loop1", "-"},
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

// A FIFO where a file is asked for, by its name or through a link: the
// static step takes its type before opening anything for reading, so it
// never waits for a writer, and leaves the request to the routes; a body
// opened by path does not wait either, and refuses it as no regular file.
// In a child, which an open that waited would leave to its alarm.
TEST(VebStatik, FifoInPlaceOfAFileIsRefusedWithoutWaiting) {
    TempFolder tree("veb_statik_fifo_test");
    const std::string root = tree.path();
    std::ofstream(root + "/a.css") << "a";
    ASSERT_EQ(mkfifo((root + "/b.css").c_str(), 0600), 0);
    ASSERT_EQ(symlink("b.css", (root + "/c.css").c_str()), 0);
    std::vector<StaticMount> mounts = {{"/s", root, ""}};
    in_child([&] {
        alarm(5);
        HttpBody body;
        if (HttpBody::open_file((root + "/b.css").c_str(), body) != HttpBody::kNotARegularFile)
            return 2;
        if (answer_text(mounts, "/s/b.css") != "-" || answer_text(mounts, "/s/c.css") != "-")
            return 3;
        return answer_text(mounts, "/s/a.css") == "200 text/css; charset=utf-8 a" ? 0 : 4;
    });
}
