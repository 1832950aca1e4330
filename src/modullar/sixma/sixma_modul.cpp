// The `sıxma` module: the registrar, gzip and zlib in memory, one file to
// ".gz" and back, and the module's file helpers. The archive builtins live
// in sixma_zip.cpp and sixma_tar.cpp.
#include <sys/stat.h>

#include <array>

#include "modullar/fayl/fayl.h"
#include "modullar/kit/kit.h"
#include "modullar/kit/modul_qurma.h"
#include "modullar/sixma/sixma.h"
#include "modullar/sixma/sixma_daxili.h"

namespace sirav {

// --- File helpers ----------------------------------------------------------------------

Result<std::string> read_input_file(std::string_view path) {
    return library_read_file(path, "");
}

Result<std::string> read_archive_file(std::string_view path) {
    return library_read_file(path, "\"{}\" tapılmadı");
}

Flow write_file_creating_parents(std::string_view path, std::string_view bytes) {
    return library_write_file(path, bytes, true);
}

Flow not_found_error(std::string_view path) {
    return runtime_error_new("FaylTapılmadıXətası", format_message("\"{}\" tapılmadı", {path}),
                             "SRV-R009");
}

Flow sixma_error(std::string message) {
    return runtime_error_new("SıxmaXətası", std::move(message), "SRV-R005");
}

std::string normalize_slash_path(std::string_view text) {
    std::string out;
    if (text.starts_with('/')) out.push_back('/');
    bool first = true;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(start, end - start);
        if (!piece.empty() && piece != ".") {
            if (!first) out.push_back('/');
            out += piece;
            first = false;
        }
        start = end + 1;
    }
    return out;
}

int64_t file_mtime_seconds(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || info.st_mtime < 0) return 0;
    return info.st_mtime;
}

namespace {

// --- In memory -------------------------------------------------------------------------

constexpr std::string_view kLevelParameters[] = {"x", "s"};

struct LevelArgs {
    std::string bytes;
    int64_t level;
};

// The level first (absent: 9; a given `boş` fails), then the data.
Result<LevelArgs> bind_level_args(std::string_view name, std::span<Value> args,
                                  std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args(name, args, named, kLevelParameters));
    int64_t level = 9;
    if (const Value* given = slot_given(slots, 1)) level = TRY(arg_to_int(*given, name));
    std::string bytes = TRY(arg_text_or_bytes(slots[0], name));
    return LevelArgs{std::move(bytes), level};
}

Flow sixma_gzip_six(Interpreter&, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg> named) {
    LevelArgs given = TRY(bind_level_args("gzipSıx", args, named));
    return bytes_value_new(gzip_compress(given.bytes, given.level));
}

Flow sixma_gzip_ac(Interpreter&, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    std::string bytes = TRY(arg_text_or_bytes(args[0], "gzipAç"));
    return bytes_value_new(TRY(gzip_decompress_value(bytes)));
}

Flow sixma_gzip_ac_metn(Interpreter&, const NativeFunction&, std::span<Value> args,
                        std::span<NamedArg>) {
    std::string bytes = TRY(arg_text_or_bytes(args[0], "gzipAç"));
    return gzip_decompress_text(bytes);
}

Flow sixma_zlib_six(Interpreter&, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg> named) {
    LevelArgs given = TRY(bind_level_args("zlibSıx", args, named));
    return bytes_value_new(deflate_zlib(given.bytes, deflate_level_of(given.level)));
}

Flow sixma_zlib_ac(Interpreter&, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    std::string bytes = TRY(arg_text_or_bytes(args[0], "zlibAç"));
    return bytes_value_new(TRY(zlib_decompress(bytes)));
}

// --- Files -----------------------------------------------------------------------------

Flow sixma_fayl_six(Interpreter&, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg>) {
    std::string path = library_value_text(args[0]);
    std::optional<std::string> c_path = os_path(path);
    struct stat info;
    if (!c_path || stat(c_path->c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return not_found_error(path);
    std::string output = normalize_slash_path(path) + ".gz";
    std::string bytes = TRY(read_input_file(path));
    TRY(write_file_creating_parents(output, gzip_compress(bytes, 9)));
    return text_value_from_string(std::move(output));
}

Flow sixma_fayl_ac(Interpreter&, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    std::string path = library_value_text(args[0]);
    std::string normal = normalize_slash_path(path);
    size_t slash = normal.find_last_of('/');
    std::string_view file =
        std::string_view(normal).substr(slash == std::string::npos ? 0 : slash + 1);
    size_t dot = file.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0 || file.substr(dot + 1) != "gz")
        return sixma_error(format_message("\"{}\" `.gz` faylı deyil", {path}));
    std::string bytes = TRY(read_archive_file(path));
    GzipOutcome outcome = gzip_decompress(bytes);
    if (!outcome.error.empty())
        return sixma_error(format_message("gzip faylı pozulub: {}", {outcome.error}));
    normal.resize(normal.size() - 3);
    TRY(write_file_creating_parents(normal, outcome.bytes));
    return text_value_from_string(std::move(normal));
}

constexpr NativeEntry kSixma[] = {
    {"gzipSıx", 1, 2, &sixma_gzip_six},
    {"gzipAç", 1, 1, &sixma_gzip_ac},
    {"gzipAçMətn", 1, 1, &sixma_gzip_ac_metn},
    {"zlibSıx", 1, 2, &sixma_zlib_six},
    {"zlibAç", 1, 1, &sixma_zlib_ac},
    {"faylSıx", 1, 1, &sixma_fayl_six},
    {"faylAç", 1, 1, &sixma_fayl_ac},
    {"zipYarat", 2, 2, &sixma_zip_yarat},
    {"zipAç", 1, 2, &sixma_zip_ac},
    {"zipSiyahı", 1, 1, &sixma_zip_siyahi},
    {"zipOxu", 2, 2, &sixma_zip_oxu},
    {"tarYarat", 2, 2, &sixma_tar_yarat},
    {"tarAç", 1, 2, &sixma_tar_ac},
    {"tarSiyahı", 1, 1, &sixma_tar_siyahi},
};

}  // namespace

Value register_sixma_module(Interpreter&) {
    return module_from_table("sıxma", kSixma);
}

}  // namespace sirav
