// Opening paths beneath a folder on a temporary tree, by the kernel's one
// call where it has it and by the walk alone, which must agree: links
// that stay inside followed (relative, absolute, through ".."), every way
// out refused (links to files and folders outside, ".." above the folder,
// absolute targets outside, the end of a maze of links), too many links
// and loops taken for no entry; a name before "/" that is no folder, in
// the path or at the end of a link's target, missing as the kernel has
// it; a FIFO or a device never opened for reading; long paths in time
// about their length; a path 1,100 folders deep within a few descriptors
// where a filter refuses the kernel's call; a folder swapped for a link to
// an outside folder while paths through it resolve never opens what lies
// outside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "alt_proses.h"
#include "gecici_qovluq.h"
#include "modullar/veb/veb_altinda.h"

using namespace sirav;
using sirav::test::in_child;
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
        } else {
            kind = "other";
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

// What the kernel itself makes of `path` from the folder, links followed
// without bound: the kind of what it names ("file", "folder", "missing"
// for anything else or nothing). The oracle for paths that stay inside.
std::string kernel_says(int folder, const std::string& path) {
    int fd = openat(folder, path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return "missing";
    struct stat status {};
    std::string kind = "missing";
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) kind = "file";
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) kind = "folder";
    close(fd);
    return kind;
}

// Makes the kernel refuse `openat2` to this process with `error`, as an
// older kernel (ENOSYS) or a sandbox's filter (EPERM) does; for a child.
bool refuse_openat2(int error) {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(error)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Tells whether the watched entries were opened for anything but a place
// (inotify reports every other open). `usable` is false on a kernel that
// also reports the opens of a place, where it cannot tell.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& probe) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watch(probe);
        int place = open(probe.c_str(), O_PATH | O_CLOEXEC);
        if (place >= 0) close(place);
        usable = m_fd >= 0 && place >= 0 && opens() == 0;
    }
    ~OpenWatch() {
        if (m_fd >= 0) close(m_fd);
    }
    void watch(const std::string& path) { inotify_add_watch(m_fd, path.c_str(), IN_OPEN); }
    // The opens reported since the last call.
    int opens() {
        alignas(inotify_event) char events[4096];
        int count = 0;
        ssize_t length = 0;
        while ((length = read(m_fd, events, sizeof events)) > 0) {
            for (ssize_t at = 0; at < length;) {
                auto* event = reinterpret_cast<inotify_event*>(events + at);
                count += (event->mask & IN_OPEN) != 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }
    bool usable = false;

private:
    int m_fd;
};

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
        {"fifo", "missing"},
        {"tofifo", "missing"},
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

// Both roads answer as the kernel resolves a path that stays inside (the
// kernel's own open, links followed, is the oracle): a name before "/" is
// a folder or nothing, whether the "/" is in the path or ends a link's
// target; a FIFO or a device (the null device's numbers, where this
// process may make one) names nothing served, and neither is opened for
// reading on either road, as inotify tells on kernels that do not report
// the opens of a place.
TEST(VebAltinda, BothRoadsAnswerAsTheKernelResolves) {
    TempFolder tree("veb_altinda_slash_test");
    const std::string root = tree.path();
    const std::string pub = root + "/pub";
    ASSERT_EQ(std::system(("mkdir -p '" + pub + "/sub'").c_str()), 0);
    std::ofstream(pub + "/a.css") << "a";
    std::ofstream(pub + "/sub/in.txt") << "i";
    std::ofstream(root + "/probe") << "p";
    ASSERT_EQ(mkfifo((pub + "/fifo").c_str(), 0600), 0);
    bool device = mknod((pub + "/zerodev").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    if (!device) fprintf(stderr, "no device could be made here: the FIFO stands for one\n");
    const std::pair<std::string, std::string> links[] = {
        {"in", "sub/in.txt"},         {"dd", "sub"},
        {"slashfile", "sub/in.txt/"}, {"slashdir", "sub/"},
        {"chain", "slashdir/in.txt"}, {"chainslash", "in/"},
        {"absfile", pub + "/a.css"},  {"absslash", pub + "/a.css/"},
        {"tofifo", "fifo"},           {"todev", "zerodev"},
        {"devslash", "zerodev/"},
    };
    for (const auto& [name, target] : links)
        ASSERT_EQ(symlink(target.c_str(), (pub + "/" + name).c_str()), 0) << name;

    std::vector<std::pair<std::string, std::string>> cases = {
        {"sub/in.txt", "file i [in.txt]"},
        {"sub/in.txt/", "missing"},
        {"sub/in.txt//", "missing"},
        {"sub/in.txt/.", "missing"},
        {"sub/in.txt/..", "missing"},
        {"a.css/", "missing"},
        {"sub/", "folder [sub]"},
        {"sub/.", "folder [sub]"},
        {"in", "file i [in.txt]"},
        {"in/", "missing"},
        {"dd/", "folder [sub]"},
        {"slashfile", "missing"},
        {"slashdir", "folder [sub]"},
        {"slashdir/in.txt", "file i [in.txt]"},
        {"chain", "file i [in.txt]"},
        {"chainslash", "missing"},
        {"absfile", "file a [a.css]"},
        {"absfile/", "missing"},
        {"absslash", "missing"},
        {"fifo", "missing"},
        {"fifo/", "missing"},
        {"tofifo", "missing"},
    };
    if (device)
        cases.insert(cases.end(), {{"zerodev", "missing"},
                                   {"zerodev/", "missing"},
                                   {"todev", "missing"},
                                   {"devslash", "missing"}});
    int folder = open(pub.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    OpenWatch watch(root + "/probe");
    watch.watch(pub + "/fifo");
    if (device) watch.watch(pub + "/zerodev");
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(expected.substr(0, expected.find(' ')), kernel_says(folder, path)) << path;
        for (const auto& [how, open] : kOpeners)
            EXPECT_EQ(describe(open(folder, path)), expected) << how << " " << path;
    }
    if (watch.usable)
        EXPECT_EQ(watch.opens(), 0) << "a FIFO or a device was opened";
    else
        fprintf(stderr, "this kernel reports the opens of a place: opens not checked\n");
    close(folder);
}

// Where the kernel refuses `openat2` (missing, or a filter's EPERM), a path
// through a link to a folder deeper than the child has descriptors, or
// naming it directly, is walked with three descriptors free: the folder it
// stands in, the next, and the file's; what the kernel would answer still
// holds; and nothing is left open after. (Not deeper: on a disk mounted
// with discard, each folder removed costs milliseconds.)
TEST(VebAltinda, DeepPathIsWalkedWithinAFewDescriptors) {
    constexpr int kDepth = 100;
    TempFolder tree("veb_altinda_deep_test");
    const std::string pub = tree.path() + "/pub";
    std::string deep = "a";
    for (int i = 1; i < kDepth; ++i)
        deep += "/a";
    ASSERT_EQ(std::system(("mkdir -p '" + pub + "/" + deep + "'").c_str()), 0);
    std::ofstream(pub + "/" + deep + "/f.txt") << "deep";
    ASSERT_EQ(symlink(deep.c_str(), (pub + "/deep").c_str()), 0);
    for (int error : {ENOSYS, EPERM}) {
        in_child([&] {
            if (!refuse_openat2(error)) return 2;
            int folder = open(pub.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            rlimit cap{kDepth / 2, kDepth / 2};
            if (folder < 0 || setrlimit(RLIMIT_NOFILE, &cap) != 0) return 3;
            std::vector<int> taken;
            for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                taken.push_back(fd);
            for (int i = 0; i < 3; ++i) {
                close(taken.back());
                taken.pop_back();
            }
            const std::pair<std::string, std::string> cases[] = {
                {"deep/f.txt", "file deep [f.txt]"},
                {deep + "/f.txt", "file deep [f.txt]"},
                {"deep/f.txt/", "missing"},
                {"deep/../a/f.txt", "file deep [f.txt]"},
                {"deep/../deep/f.txt", "missing"},
                {"deep/" + repeated("../", kDepth, "deep/f.txt"), "file deep [f.txt]"},
                {"deep/" + repeated("../", kDepth + 1, "deep/f.txt"), "outside"},
            };
            for (const auto& [how, open] : kOpeners)
                for (const auto& [path, expected] : cases)
                    if (describe(open(folder, path)) != expected) {
                        fprintf(stderr, "%s %s: %s\n", how, path.substr(0, 40).c_str(),
                                describe(open(folder, path)).c_str());
                        return 4;
                    }
            // All three are free again.
            for (int i = 0; i < 3; ++i)
                if (open("/dev/null", O_RDONLY | O_CLOEXEC) < 0) return 5;
            return 0;
        });
    }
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
