// The compression module's codecs on 64 MiB of text (gzip at levels 6 and
// 9, and back) and its archive writers on a tree of 1,000 small files,
// to set beside `gzip -6`/`-9`/`-dc`, `zip -r` and `tar czf` on the same
// input (both inputs are left in $TMPDIR/sirav-sixma-bench for the tools).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "modullar/sixma/sixma.h"
#include "modullar/sixma/sixma_daxili.h"

using namespace sirav;

namespace {

// Words and numbers in lines, the same on every run.
const std::string& text_64mib() {
    static const std::string text = [] {
        static constexpr std::string_view kWords[] = {
            "salam",       "dünya", "sıxma", "arxiv", "fayl", "qovluq",    "məlumat", "the",
            "compression", "of",    "text",  "is",    "a",    "benchmark", "zlib",    "deflate"};
        std::mt19937 random(42);
        std::string out;
        out.reserve(64 << 20);
        while (out.size() < (64 << 20)) {
            out += kWords[random() % std::size(kWords)];
            out.push_back(random() % 12 == 0 ? '\n' : ' ');
            if (random() % 20 == 0) out += std::to_string(random() % 100000);
        }
        out.resize(64 << 20);
        std::filesystem::path root = std::filesystem::temp_directory_path() / "sirav-sixma-bench";
        std::filesystem::create_directories(root);
        std::ofstream(root / "metn.txt", std::ios::binary) << out;
        return out;
    }();
    return text;
}

void gzip_level(benchmark::State& state) {
    const std::string& text = text_64mib();
    for (auto _ : state)
        benchmark::DoNotOptimize(gzip_compress(text, state.range(0)));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(gzip_level)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

void gzip_back(benchmark::State& state) {
    const std::string& text = text_64mib();
    std::string packed = gzip_compress(text, 6);
    for (auto _ : state)
        benchmark::DoNotOptimize(gzip_decompress(packed));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(gzip_back)->Unit(benchmark::kMillisecond);

// 1,000 files of 1–8 KiB text in 10 folders, made once below the
// temporary folder.
std::vector<ArchiveInput> tree_inputs() {
    static std::vector<ArchiveInput> inputs = [] {
        std::filesystem::path root = std::filesystem::temp_directory_path() / "sirav-sixma-bench";
        const std::string& text = text_64mib();
        std::vector<ArchiveInput> out;
        for (int i = 0; i < 1000; ++i) {
            std::string name =
                "agac/q" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".txt";
            std::filesystem::create_directories((root / name).parent_path());
            std::ofstream file(root / name, std::ios::binary);
            file << text.substr(static_cast<size_t>(i) * 8192, 1024 + (i * 7919) % 7168);
            out.push_back({(root / name).string(), name});
        }
        return out;
    }();
    return inputs;
}

void zip_tree(benchmark::State& state) {
    std::vector<ArchiveInput> inputs = tree_inputs();
    for (auto _ : state)
        benchmark::DoNotOptimize(write_zip_archive(inputs).value());
}
BENCHMARK(zip_tree)->Unit(benchmark::kMillisecond);

void tar_gz_tree(benchmark::State& state) {
    std::vector<ArchiveInput> inputs = tree_inputs();
    for (auto _ : state)
        benchmark::DoNotOptimize(gzip_compress(write_tar_archive(inputs).value(), 9));
}
BENCHMARK(tar_gz_tree)->Unit(benchmark::kMillisecond);

}  // namespace
