// The gzip and zlib codecs of the compression module against Python's gzip
// and zlib at every level, both ways; damaged data (every truncation, byte
// flips) that must end in a message and never a crash; the output cap.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "modullar/kodlasdirma/kodlasdirma.h"
#include "modullar/sixma/sixma.h"
#include "modullar/sixma/sixma_daxili.h"

using namespace sirav;

namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_all(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Text-like bytes with runs, so that the levels give different streams.
std::string sample_data(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data;
    static constexpr std::string_view kWords[] = {"salam ", "dünya ", "sıxma ", "\x00\xff", "\n"};
    while (data.size() < size) {
        if (random() % 4 == 0)
            data.push_back(static_cast<char>(random()));
        else
            data += kWords[random() % std::size(kWords)];
    }
    data.resize(size);
    return data;
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "sirav-sixma-XXXXXX").string();
        m_path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace

TEST(Sixma, GzipAndZlibAgainstPython) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string data = sample_data(100000, 7);
    write_all(folder.path() / "data", data);
    for (int level = 0; level <= 9; ++level) {
        write_all(folder.path() / ("ours" + std::to_string(level) + ".gz"),
                  gzip_compress(data, level));
        write_all(folder.path() / ("ours" + std::to_string(level) + ".z"),
                  deflate_zlib(data, deflate_level_of(level)));
    }
    // Python reads ours and writes its own at each level.
    write_all(folder.path() / "check.py", R"(
import gzip, os, sys, zlib
os.chdir(sys.argv[1])
data = open("data", "rb").read()
for level in range(10):
    assert gzip.decompress(open(f"ours{level}.gz", "rb").read()) == data, level
    assert zlib.decompress(open(f"ours{level}.z", "rb").read()) == data, level
    open(f"py{level}.gz", "wb").write(gzip.compress(data, level, mtime=0))
    open(f"py{level}.z", "wb").write(zlib.compress(data, level))
print("ok")
)");
    std::string command = "python3 " + (folder.path() / "check.py").string() + " " +
                          folder.path().string() + " > " + (folder.path() / "out").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_all(folder.path() / "out"), "ok\n");
    for (int level = 0; level <= 9; ++level) {
        SCOPED_TRACE(level);
        std::string python_gzip = read_all(folder.path() / ("py" + std::to_string(level) + ".gz"));
        std::string ours = gzip_compress(data, level);
        // The same zlib at the same level: the framing is the only difference
        // (stored blocks at level 0 follow the caller's buffer sizes).
        if (level > 0) {
            EXPECT_TRUE(python_gzip.substr(10) == ours.substr(10));
            EXPECT_EQ(python_gzip[8], ours[8]);
        }
        GzipOutcome outcome = gzip_decompress(python_gzip);
        EXPECT_EQ(outcome.error, "");
        EXPECT_TRUE(outcome.bytes == data);
        Result<std::string> inflated =
            zlib_decompress(read_all(folder.path() / ("py" + std::to_string(level) + ".z")));
        ASSERT_TRUE(inflated.is_ok());
        EXPECT_TRUE(inflated.value() == data);
    }
}

TEST(Sixma, InflateReportsConsumedBytes) {
    std::string stream = deflate_raw("salam", 6);
    Inflated inflated = inflate_data(stream + "artıq");
    EXPECT_EQ(inflated.error, "");
    EXPECT_EQ(inflated.bytes, "salam");
    EXPECT_EQ(inflated.consumed, stream.size());
    EXPECT_EQ(inflate_data("").error,
              "Compressed file ended before the end-of-stream marker was reached");
}

TEST(Sixma, DamagedGzipAndZlibGiveMessages) {
    const std::string data = sample_data(5000, 3);
    const std::string gzip = gzip_compress(data, 6);
    const std::string zlib = deflate_zlib(data, 6);
    // Every truncation fails with a message.
    for (size_t cut = 1; cut < gzip.size(); ++cut) {
        GzipOutcome outcome = gzip_decompress(std::string_view(gzip).substr(0, cut));
        EXPECT_NE(outcome.error, "") << cut;
    }
    for (size_t cut = 0; cut + 4 < zlib.size(); ++cut)
        EXPECT_FALSE(zlib_decompress(std::string_view(zlib).substr(0, cut)).is_ok()) << cut;
    // Flipped bytes: any outcome but a crash; a flip in the deflate data or
    // the trailer of gzip is always caught by the CRC or the length.
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = gzip;
        size_t at = 10 + random() % (damaged.size() - 10);
        damaged[at] = static_cast<char>(damaged[at] ^ (1 + random() % 255));
        EXPECT_NE(gzip_decompress(damaged).error, "") << at;
        std::string damaged_zlib = zlib;
        at = random() % damaged_zlib.size();
        damaged_zlib[at] = static_cast<char>(damaged_zlib[at] ^ (1 + random() % 255));
        (void)zlib_decompress(damaged_zlib);
    }
}

TEST(Sixma, OutputCapStopsABomb) {
    std::string bomb = gzip_compress(std::string(10 << 20, 'a'), 9);
    EXPECT_LT(bomb.size(), 20000u);
    GzipOutcome outcome = gzip_decompress(bomb, 1 << 20);
    EXPECT_EQ(outcome.error, "decompressed data exceeds 1048576 bytes");
    EXPECT_TRUE(outcome.bytes.empty());
    // The cap holds across members: two halves of the limit each.
    std::string half = gzip_compress(std::string(600 << 10, 'b'), 9);
    EXPECT_EQ(gzip_decompress(half, 1 << 20).error, "");
    EXPECT_EQ(gzip_decompress(half + half, 1 << 20).error,
              "decompressed data exceeds 1048576 bytes");
    // Exactly the limit passes.
    EXPECT_EQ(inflate_data(deflate_raw(std::string(4096, 'c'), 9), 4096).bytes.size(), 4096u);
    EXPECT_EQ(inflate_data(deflate_raw(std::string(4097, 'c'), 9), 4096).error,
              "decompressed data exceeds 4096 bytes");
}

TEST(Sixma, DamagedArchivesGiveFailures) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    std::vector<ArchiveInput> inputs;
    for (int i = 0; i < 3; ++i) {
        std::string path = (folder.path() / ("f" + std::to_string(i))).string();
        write_all(path, sample_data(700 * (i + 1), i));
        inputs.push_back({path, i == 2 ? std::string(120, 'n') + "ə" : "f" + std::to_string(i)});
    }
    Result<std::string> zip = write_zip_archive(inputs);
    Result<std::string> tar = write_tar_archive(inputs);
    ASSERT_TRUE(zip.is_ok() && tar.is_ok());
    auto zip_reads = [](std::string_view bytes) {
        auto entries = parse_zip_central_directory(bytes);
        if (!entries) return false;
        for (const ZipEntryInfo& entry : *entries)
            if (!read_zip_entry_data(bytes, entry)) return false;
        return entries->size() == 3;
    };
    auto tar_names = [](std::string_view bytes) {
        std::string names;
        if (auto entries = parse_tar_entries(bytes))
            for (const TarEntryInfo& entry : *entries)
                names += entry.name + "|";
        return names;
    };
    const std::string whole_names = tar_names(tar.value());
    EXPECT_EQ(whole_names, "f0|f1|" + std::string(120, 'n') + "ə|");
    EXPECT_TRUE(zip_reads(zip.value()));
    // Cut anywhere before the end: the zip loses its end record or a
    // member, the tar its last member or its whole listing.
    for (size_t cut = 0; cut < zip.value().size(); ++cut)
        EXPECT_FALSE(zip_reads(std::string_view(zip.value()).substr(0, cut))) << cut;
    for (size_t cut = 0; cut < 5 * 512; ++cut)
        EXPECT_NE(tar_names(std::string_view(tar.value()).substr(0, cut)), whole_names) << cut;
    // Flipped bytes: the CRC-32 or the structure catches every flip in a
    // zip's member data; anything may come out of other flips, but no crash.
    std::mt19937 random(5);
    for (int round = 0; round < 1500; ++round) {
        std::string damaged = zip.value();
        size_t at = random() % damaged.size();
        damaged[at] = static_cast<char>(damaged[at] ^ (1 + random() % 255));
        bool reads = zip_reads(damaged);
        (void)reads;
        damaged = tar.value();
        at = random() % (5 * 512);
        damaged[at] = static_cast<char>(damaged[at] ^ (1 + random() % 255));
        (void)tar_names(damaged);
        damaged[random() % 512] = '\xff';
        (void)tar_names(gzip_decompress(gzip_compress(damaged, 1)).bytes);
    }
    // Hostile numbers: a central directory that claims 65535 entries, a tar
    // size in base-256 near 2^64.
    std::string lying = zip.value();
    lying[lying.size() - 12] = '\xff';
    lying[lying.size() - 11] = '\xff';
    EXPECT_FALSE(parse_zip_central_directory(lying).has_value());
    std::string huge = tar.value();
    huge.replace(124, 12, std::string(12, '\xff'));
    unsigned sum = 0;
    for (size_t i = 0; i < 512; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(huge[i]);
    char field[8];
    std::snprintf(field, sizeof field, "%06o", sum);
    huge.replace(148, 6, field);
    EXPECT_FALSE(parse_tar_entries(huge).has_value());
}
