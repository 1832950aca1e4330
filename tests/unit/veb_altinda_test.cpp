// Opening paths beneath a folder on a temporary tree, by the kernel's one
// call where it has it and by the walk alone, which must agree: links
// that stay inside followed (relative, absolute, through ".."), every way
// out refused (links to files and folders outside, ".." above the folder,
// absolute targets outside, the end of a maze of links), too many links
// and loops taken for no entry, a FIFO opened without waiting; long paths
// in time about their length; a folder swapped for a link to an outside
// folder while paths through it resolve never opens what lies outside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "gecici_qovluq.h"
#include "modullar/veb/veb_altinda.h"

using namespace sirav;
using sirav::test::TempFolder;

namespace {

using Opener = std::function<BeneathOpen(int, std::string_view)>;

const std::pair<const char*, Opener> kOpeners[] = {
    {"kernel", open_beneath},
    {"walk", open_beneath_by_walk},
};

// What an open found, as text: the kind of what was opened, its name and,
// for a file, its first bytes.
std::string describe(const BeneathOpen& found) {
    switch (found.outcome) {
        case BeneathOpen::Outcome::Outside:
            return "outside";
        case BeneathOpen::Outcome::Missing:
            return "missing";
        case BeneathOpen::Outcome::Failed:
            return "failed " + std::to_string(found.error);
        case BeneathOpen::Outcome::Opened:
            break;
    }
    struct stat status {};
    std::string kind = "?";
    if (fstat(found.fd, &status) == 0) {
        if (S_ISREG(status.st_mode)) {
            char bytes[32];
            ssize_t n = pread(found.fd, bytes, sizeof bytes, 0);
            kind = "file " + std::string(bytes, n > 0 ? static_cast<size_t>(n) : 0);
        } else if (S_ISDIR(status.st_mode)) {
            kind = "folder";
        } else if (S_ISFIFO(status.st_mode)) {
            kind = "fifo";
        }
    }
    close(found.fd);
    return kind + " [" + found.name + "]";
}

std::string repeated(std::string_view part, int times, std::string_view end) {
    std::string path;
    for (int i = 0; i < times; ++i)
        path += part;
    return path + std::string(end);
}

}  // namespace

TEST(VebAltinda, LinksInsideAreFollowedAndEveryWayOutRefused) {
    TempFolder tree("veb_altinda_test");
    const std::string root = tree.path();
    ASSERT_EQ(std::system(("mkdir -p '" + root + "/pub/sub/deeper' '" + root + "/out'").c_str()),
              0);
    std::ofstream(root + "/gizli.txt") << "g";
    std::ofstream(root + "/out/s.txt") << "o";
    std::ofstream(root + "/pub/a.css") << "a";
    std::ofstream(root + "/pub/sub/in.txt") << "i";
    ASSERT_EQ(mkfifo((root + "/pub/fifo").c_str(), 0600), 0);
    const std::pair<std::string, std::string> links[] = {
        {"self", "."},
        {"up", ".."},
        {"x", "../gizli.txt"},
        {"o", "../out"},
        {"in", "sub/in.txt"},
        {"back", "sub/../a.css"},
        {"sub/esc", "../../gizli.txt"},
        {"sub/ok", "../a.css"},
        {"abs", root + "/pub/a.css"},
        {"absdir", root + "/pub/sub"},
        {"absout", root + "/gizli.txt"},
        {"absroot", root + "/pub"},
        {"absdotdot", root + "/pub/../gizli.txt"},
        {"dangling", "nowhere"},
        {"loop1", "loop2"},
        {"loop2", "loop1"},
        {"tofifo", "fifo"},
    };
    for (const auto& [name, target] : links)
        ASSERT_EQ(symlink(target.c_str(), (root + "/pub/" + name).c_str()), 0) << name;

    const std::pair<std::string, std::string> cases[] = {
        {"a.css", "file a [a.css]"},
        {"//a.css", "file a [a.css]"},
        {"sub/in.txt", "file i [in.txt]"},
        {"sub/../a.css", "file a [a.css]"},
        {"in", "file i [in.txt]"},
        {"back", "file a [a.css]"},
        {"sub/ok", "file a [a.css]"},
        {"abs", "file a [a.css]"},
        {"absdir/in.txt", "file i [in.txt]"},
        {"absroot/a.css", "file a [a.css]"},
        {"self/self/sub/ok", "file a [a.css]"},
        {"", "folder []"},
        {"sub/deeper/..", "folder []"},
        {"self", "folder []"},
        {"sub/", "folder [sub]"},
        {"fifo", "fifo [fifo]"},
        {"tofifo", "fifo [fifo]"},
        {"x", "outside"},
        {"o/s.txt", "outside"},
        {"up/gizli.txt", "outside"},
        {"../gizli.txt", "outside"},
        {"sub/../../gizli.txt", "outside"},
        {"sub/esc", "outside"},
        {"absout", "outside"},
        {"absdotdot", "outside"},
        {"nosuch", "missing"},
        {"a.css/x", "missing"},
        {"dangling", "missing"},
        {"loop1", "missing"},
        {std::string("a.css\0x", 7), "missing"},
        {repeated("self/", 40, "a.css"), "file a [a.css]"},
        {repeated("self/", 41, "a.css"), "missing"},
        {repeated("self/", 39, "x"), "outside"},
        {repeated("self/", 40, "x"), "missing"},
        {repeated("self/", 60, "o/s.txt"), "missing"},
    };
    int folder = open((root + "/pub").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (const auto& [how, open] : kOpeners)
        for (const auto& [path, expected] : cases)
            EXPECT_EQ(describe(open(folder, path)), expected) << how << " " << path.substr(0, 40);

    // A long path costs about its reading: missing from its first name on,
    // and running through a link to its own folder until the links are too
    // many to follow.
    for (const auto& [how, open] : kOpeners) {
        for (std::string_view part : {"a/", "self/"}) {
            std::string path = repeated(part, 100000, "a.css");
            auto start = std::chrono::steady_clock::now();
            std::string found = describe(open(folder, path));
            double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_EQ(found, "missing") << how << " " << part;
            EXPECT_LT(seconds, 0.5) << how << " " << part;
        }
    }
    close(folder);
}

// A folder of the tree and a link to a folder outside it trade places as
// fast as renames go while paths through the folder's name resolve: each
// finds the file inside, or is refused, or finds nothing, and never opens
// the file outside.
TEST(VebAltinda, FolderSwappedForALinkNeverLeadsOutside) {
    TempFolder tree("veb_altinda_swap_test");
    const std::string root = tree.path();
    ASSERT_EQ(std::system(("mkdir -p '" + root + "/pub/sw' '" + root + "/out'").c_str()), 0);
    std::ofstream(root + "/pub/sw/f.txt") << "inside";
    std::ofstream(root + "/out/f.txt") << "outside";
    ASSERT_EQ(symlink("../out", (root + "/pub/swl").c_str()), 0);
    int folder = open((root + "/pub").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (const auto& [how, open] : kOpeners) {
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            while (!stop)
                renameat2(folder, "sw", folder, "swl", RENAME_EXCHANGE);
        });
        int inside = 0;
        int outside = 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
            std::string found = describe(open(folder, "sw/f.txt"));
            if (found == "file inside [f.txt]") ++inside;
            if (found.find("outside [") != std::string::npos) ++outside;
        }
        stop = true;
        swapper.join();
        EXPECT_EQ(outside, 0) << how;
        EXPECT_GT(inside, 0) << how;
    }
    close(folder);
}

TEST(VebAltinda, ContainmentComparesWholeComponents) {
    EXPECT_TRUE(path_within("/srv/pub", "/srv/pub"));
    EXPECT_TRUE(path_within("/srv/pub", "/srv/pub/a/b.css"));
    EXPECT_FALSE(path_within("/srv/pub", "/srv/pub2"));
    EXPECT_FALSE(path_within("/srv/pub", "/srv/pu"));
    EXPECT_FALSE(path_within("/srv/pub", "/srv"));
    EXPECT_TRUE(path_within("/", "/etc/passwd"));
}
