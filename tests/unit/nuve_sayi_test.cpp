// The CPU quota that caps the processor count of `nüvəSayı`, read from a
// made-up cgroup tree: both hierarchies, limits up the path, rounding, and
// what counts as no limit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "modullar/sap/sap.h"

using namespace sirav;
namespace fs = std::filesystem;

namespace {

class CgroupTree : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("sirav_cgroup_" + std::to_string(getpid()));
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const std::string& relative, const std::string& text) {
        fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    std::optional<int64_t> quota(const std::string& table) {
        return cgroup_processor_quota(table, root.string());
    }

    fs::path root;
};

TEST_F(CgroupTree, UnifiedHierarchy) {
    EXPECT_EQ(quota("0::/a/b\n"), std::nullopt);
    write("cpu.max", "max 100000\n");
    write("a/b/cpu.max", "max 100000\n");
    EXPECT_EQ(quota("0::/a/b\n"), std::nullopt);
    write("a/b/cpu.max", "250000 100000\n");
    EXPECT_EQ(quota("0::/a/b\n"), 3);
    // A tighter limit further up wins; a path not mounted here is walked up.
    write("a/cpu.max", "100000 100000\n");
    EXPECT_EQ(quota("0::/a/b\n"), 1);
    EXPECT_EQ(quota("0::/a/yox/c\n"), 1);
    write("a/cpu.max", "1 100000\n");
    EXPECT_EQ(quota("0::/a\n"), 1);
    write("a/cpu.max", "9223372036854775807 1\n");
    EXPECT_EQ(quota("0::/a\n"), 9223372036854775807);
    write("a/cpu.max", "bad\n");
    EXPECT_EQ(quota("0::/a\n"), std::nullopt);
}

TEST_F(CgroupTree, OlderHierarchyWithTheCpuController) {
    write("cpu,cpuacct/x/cpu.cfs_quota_us", "-1\n");
    write("cpu,cpuacct/x/cpu.cfs_period_us", "100000\n");
    std::string table = "4:memory:/x\n2:cpu,cpuacct:/x\n1:name=systemd:/\n";
    EXPECT_EQ(quota(table), std::nullopt);
    write("cpu,cpuacct/x/cpu.cfs_quota_us", "400000\n");
    EXPECT_EQ(quota(table), 4);
    EXPECT_EQ(quota("2:cpuacct:/x\n"), std::nullopt);
    EXPECT_EQ(quota(""), std::nullopt);
    EXPECT_EQ(quota("garbage"), std::nullopt);
}

}  // namespace
