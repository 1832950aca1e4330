/*
 * Takes a path apart at "/", decides which components stay, and joins them into a new text.
 * `components` and `join_components` are the two halves; `normalize_path` and `yol_birlesdir`
 * filter between them, while `yol_nisbi` compares two split lists. The split parts are views, so
 * the text they were cut from must outlive the join. The single-path builtins share one template
 * body that hands the checked text to a plain function.
 */
#include "modullar/fayl/yol.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "modullar/kit/metn_heddi.h"
#include "modullar/kit/modul_qurma.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// The non-empty components of a path, "." included.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // After a final slash `start` equals the size and finds an empty part, which is skipped;
    // "/a//b/" gives just "a" and "b".
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

std::string join_components(const std::vector<std::string_view>& parts, bool absolute) {
    std::string out;
    if (absolute) out += '/';
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    // With no parts left, a relative path becomes "." while an absolute one is already "/".
    if (out.empty()) out = ".";
    return out;
}

std::string_view trim_trailing_slashes(std::string_view path) {
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// A path made absolute against the current directory, without asking the
// file system about it.
std::string lexical_absolute(std::string_view path) {
    if (!path.empty() && path.front() == '/') return normalize_path(path);
    std::string joined = current_directory_text();
    joined += '/';
    joined += path;
    return normalize_path(joined);
}

std::string path_parent(std::string_view path) {
    path = trim_trailing_slashes(path);
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string path_stem(std::string_view path) {
    std::string_view name = path_file_name(path);
    // Just the last extension goes: "a.tar.gz" becomes "a.tar", and ".rc", which has no extension,
    // stays whole.
    return std::string(name.substr(0, name.size() - path_extension(path).size()));
}

// Symbolic links are followed when the path resolves; when `realpath` fails, the lexical form is
// given instead, where ".." simply removes the component before it.
std::string absolute_path(std::string_view path) {
    // A path holding NUL names nothing the system could resolve.
    if (path.find('\0') == std::string_view::npos) {
        std::string terminated(path);
        // Given a null buffer, `realpath` allocates its result with malloc, hence the `free`
        // deleter.
        std::unique_ptr<char, decltype(&free)> resolved(realpath(terminated.c_str(), nullptr),
                                                        &free);
        if (resolved) {
            std::string out;
            utf8::append_lossy(out, resolved.get());
            return out;
        }
    }
    return lexical_absolute(path);
}

std::string file_name_text(std::string_view path) {
    return std::string(path_file_name(path));
}

std::string extension_text(std::string_view path) {
    return std::string(path_extension(path));
}

// The one body of the six single-path builtins; the message names the
// builtin by its own name.
template <std::string (*Operation)(std::string_view)>
Flow path_builtin(Interpreter&, const NativeFunction& self, std::span<Value> args,
                  std::span<NamedArg>) {
    TextRef path = TRY(expect_text_arg(args[0], self.name->view()));
    return text_result(Operation(path->view()));
}

// An absolute part discards what came before it: "a", "/b", "c" gives "/b/c". Unlike in
// `normalize_path`, ".." is kept, so "a", "..", "b" gives "a/../b".
Flow yol_birlesdir(Interpreter&, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    std::string buffer;
    for (const Value& arg : args) {
        TextRef part = TRY(expect_text_arg(arg, "birləşdir"));
        std::string_view text = part->view();
        if (!text.empty() && text.front() == '/') {
            buffer.assign(text);
            continue;
        }
        // Room is checked before the buffer grows, counting one byte for the separator that may be
        // added.
        TRY(text_room(buffer, text.size() + 1));
        if (!buffer.empty() && buffer.back() != '/') buffer += '/';
        buffer += text;
    }
    std::vector<std::string_view> kept;
    for (std::string_view part : components(buffer))
        if (part != ".") kept.push_back(part);
    return text_result(join_components(kept, !buffer.empty() && buffer.front() == '/'));
}

Flow yol_nisbi(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    TextRef from_text = TRY(expect_text_arg(args[0], "nisbi"));
    TextRef to_text = TRY(expect_text_arg(args[1], "nisbi"));
    // Both texts are made absolute first, so that they start at the same root and can be compared
    // component by component.
    std::string from = lexical_absolute(from_text->view());
    std::string to = lexical_absolute(to_text->view());
    std::vector<std::string_view> from_parts = components(from);
    std::vector<std::string_view> to_parts = components(to);
    size_t common = 0;
    while (common < from_parts.size() && common < to_parts.size() &&
           from_parts[common] == to_parts[common])
        ++common;
    // From "/a/b/c" to "/a/d" one component is shared, so two ".." leave "c" and "b" and then "d"
    // follows: "../../d". Equal paths leave no parts, which joins to ".".
    std::vector<std::string_view> result(from_parts.size() - common, "..");
    result.insert(result.end(), to_parts.begin() + static_cast<ptrdiff_t>(common), to_parts.end());
    return text_result(join_components(result, false));
}

// The two numbers bound the argument count; the functions index `args` without a check of their
// own and rely on them.
constexpr NativeEntry kYol[] = {
    {"birləşdir", 1, NativeFunction::kNoMax, &yol_birlesdir},
    {"mütləq", 1, 1, &path_builtin<&absolute_path>},
    {"qovluq", 1, 1, &path_builtin<&path_parent>},
    {"fayl", 1, 1, &path_builtin<&file_name_text>},
    {"ad", 1, 1, &path_builtin<&path_stem>},
    {"uzantı", 1, 1, &path_builtin<&extension_text>},
    {"normalizə", 1, 1, &path_builtin<&normalize_path>},
    {"nisbi", 2, 2, &yol_nisbi},
};

}  // namespace

std::string_view path_file_name(std::string_view path) {
    path = trim_trailing_slashes(path);
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view path_extension(std::string_view path) {
    std::string_view name = path_file_name(path);
    size_t dot = name.rfind('.');
    // "a.tar.gz" gives ".gz", while ".rc", "a." and ".." give nothing.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot);
}

std::string normalize_path(std::string_view path) {
    if (path.empty()) return ".";
    bool absolute = path.front() == '/';
    std::vector<std::string_view> kept;
    for (std::string_view part : components(path)) {
        if (part == ".") continue;
        if (part == "..") {
            // In "a/../../b" the first ".." removes "a" and the second finds nothing to remove, so
            // it is kept: "../b". A kept ".." must not be cancelled by the next one, or "../.."
            // would shrink to ".".
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else if (!absolute)
                kept.push_back(part);
            continue;
        }
        kept.push_back(part);
    }
    return join_components(kept, absolute);
}

std::string current_directory_text() {
    std::string buffer(PATH_MAX, '\0');
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means the buffer was too small, so it is doubled and tried again; another error
        // gives an empty text.
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    std::string out;
    // `c_str()` ends the text at the NUL that `getcwd` wrote, leaving out the buffer's padding.
    utf8::append_lossy(out, buffer.c_str());
    return out;
}

Value build_yol_module(Interpreter&) {
    return module_from_table("yol", kYol, {{"ayırıcı", text_value_from_str("/")}});
}

}  // namespace sirav
