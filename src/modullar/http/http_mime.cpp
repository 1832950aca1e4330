/*
 * Finds a content type by reducing a path to one extension and looking that up in a constant
 * table. The last path segment is split at its last dot, a short archive extension is rewritten to
 * its compound form, and one compression suffix is taken off before the search. The rewriting must
 * come before the stripping, because the compound form is what exposes the suffix. The split parts
 * are views into a local string, while the returned types are views into the constant table and
 * outlive the call.
 */
#include "modullar/http/http_mime.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "ortaq/unikod.h"

namespace sirav {

namespace {

// One table row. The extension keeps its leading dot and is written in lower case, because the
// final fallback searches with a lower-cased key.
struct MimeRow {
    std::string_view extension;
    std::string_view type;
};

// Sorted by the bytes of the extension: the lookup is a binary search.
constexpr MimeRow kMimeTable[] = {
    {".3g2", "audio/3gpp2"},
    {".3gp", "audio/3gpp"},
    {".3gpp", "audio/3gpp"},
    {".3gpp2", "audio/3gpp2"},
    {".a", "application/octet-stream"},
    {".aac", "audio/aac"},
    {".adts", "audio/aac"},
    {".ai", "application/postscript"},
    {".aif", "audio/x-aiff"},
    {".aifc", "audio/x-aiff"},
    {".aiff", "audio/x-aiff"},
    {".ass", "audio/aac"},
    {".au", "audio/basic"},
    {".avi", "video/x-msvideo"},
    {".avif", "image/avif"},
    {".bat", "text/plain"},
    {".bcpio", "application/x-bcpio"},
    {".bin", "application/octet-stream"},
    {".bmp", "image/bmp"},
    {".c", "text/plain"},
    {".cdf", "application/x-netcdf"},
    {".cpio", "application/x-cpio"},
    {".csh", "application/x-csh"},
    {".css", "text/css"},
    {".csv", "text/csv"},
    {".dll", "application/octet-stream"},
    {".doc", "application/msword"},
    {".dot", "application/msword"},
    {".dvi", "application/x-dvi"},
    {".eml", "message/rfc822"},
    {".eps", "application/postscript"},
    {".etx", "text/x-setext"},
    {".exe", "application/octet-stream"},
    {".gif", "image/gif"},
    {".gtar", "application/x-gtar"},
    {".h", "text/plain"},
    {".h5", "application/x-hdf5"},
    {".hdf", "application/x-hdf"},
    {".heic", "image/heic"},
    {".heif", "image/heif"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".ico", "image/vnd.microsoft.icon"},
    {".ief", "image/ief"},
    {".jpe", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript"},
    {".json", "application/json"},
    {".ksh", "text/plain"},
    {".latex", "application/x-latex"},
    {".loas", "audio/aac"},
    {".m1v", "video/mpeg"},
    {".m3u", "application/vnd.apple.mpegurl"},
    {".m3u8", "application/vnd.apple.mpegurl"},
    {".man", "application/x-troff-man"},
    {".markdown", "text/markdown"},
    {".md", "text/markdown"},
    {".me", "application/x-troff-me"},
    {".mht", "message/rfc822"},
    {".mhtml", "message/rfc822"},
    {".mif", "application/x-mif"},
    {".mjs", "text/javascript"},
    {".mov", "video/quicktime"},
    {".movie", "video/x-sgi-movie"},
    {".mp2", "audio/mpeg"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".mpa", "video/mpeg"},
    {".mpe", "video/mpeg"},
    {".mpeg", "video/mpeg"},
    {".mpg", "video/mpeg"},
    {".ms", "application/x-troff-ms"},
    {".n3", "text/n3"},
    {".nc", "application/x-netcdf"},
    {".nq", "application/n-quads"},
    {".nt", "application/n-triples"},
    {".nws", "message/rfc822"},
    {".o", "application/octet-stream"},
    {".obj", "application/octet-stream"},
    {".oda", "application/oda"},
    {".opus", "audio/opus"},
    {".p12", "application/x-pkcs12"},
    {".p7c", "application/pkcs7-mime"},
    {".pbm", "image/x-portable-bitmap"},
    {".pdf", "application/pdf"},
    {".pfx", "application/x-pkcs12"},
    {".pgm", "image/x-portable-graymap"},
    {".pl", "text/plain"},
    {".png", "image/png"},
    {".pnm", "image/x-portable-anymap"},
    {".pot", "application/vnd.ms-powerpoint"},
    {".ppa", "application/vnd.ms-powerpoint"},
    {".ppm", "image/x-portable-pixmap"},
    {".pps", "application/vnd.ms-powerpoint"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".ps", "application/postscript"},
    {".pwz", "application/vnd.ms-powerpoint"},
    {".py", "text/x-python"},
    {".pyc", "application/x-python-code"},
    {".pyo", "application/x-python-code"},
    {".qt", "video/quicktime"},
    {".ra", "audio/x-pn-realaudio"},
    {".ram", "application/x-pn-realaudio"},
    {".ras", "image/x-cmu-raster"},
    {".rdf", "application/xml"},
    {".rgb", "image/x-rgb"},
    {".roff", "application/x-troff"},
    {".rst", "text/x-rst"},
    {".rtf", "text/rtf"},
    {".rtx", "text/richtext"},
    {".sgm", "text/x-sgml"},
    {".sgml", "text/x-sgml"},
    {".sh", "application/x-sh"},
    {".shar", "application/x-shar"},
    {".snd", "audio/basic"},
    {".so", "application/octet-stream"},
    {".src", "application/x-wais-source"},
    {".srt", "text/plain"},
    {".sv4cpio", "application/x-sv4cpio"},
    {".sv4crc", "application/x-sv4crc"},
    {".svg", "image/svg+xml"},
    {".swf", "application/x-shockwave-flash"},
    {".t", "application/x-troff"},
    {".tar", "application/x-tar"},
    {".tcl", "application/x-tcl"},
    {".tex", "application/x-tex"},
    {".texi", "application/x-texinfo"},
    {".texinfo", "application/x-texinfo"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".tr", "application/x-troff"},
    {".trig", "application/trig"},
    {".tsv", "text/tab-separated-values"},
    {".txt", "text/plain"},
    {".ustar", "application/x-ustar"},
    {".vcf", "text/x-vcard"},
    {".vtt", "text/vtt"},
    {".wasm", "application/wasm"},
    {".wav", "audio/x-wav"},
    {".webm", "video/webm"},
    {".webmanifest", "application/manifest+json"},
    {".webp", "image/webp"},
    {".wiz", "application/msword"},
    {".wsdl", "application/xml"},
    {".xbm", "image/x-xbitmap"},
    {".xlb", "application/vnd.ms-excel"},
    {".xls", "application/vnd.ms-excel"},
    {".xml", "text/xml"},
    {".xpdl", "application/xml"},
    {".xpm", "image/x-xpixmap"},
    {".xsl", "application/xml"},
    {".xwd", "image/x-xwindowdump"},
    {".zip", "application/zip"},
};

// Compares neighbouring rows with a strict less-than, so a duplicate extension is refused as well
// as a misplaced one. A shorter extension comes before a longer one that starts with it, and
// digits come before letters: ".h", ".h5", ".hdf".
constexpr bool mime_table_sorted() {
    for (size_t i = 1; i < std::size(kMimeTable); ++i)
        if (!(kMimeTable[i - 1].extension < kMimeTable[i].extension)) return false;
    return true;
}
// A row in the wrong place would make the binary search miss entries without any error, so the
// build stops instead. Adding or removing a row means changing the count here too.
static_assert(std::size(kMimeTable) == 154 && mime_table_sorted());

// A short extension and the two-part one it stands for. The alias is in lower case, and the
// compound must end in a suffix that is_compression_suffix accepts, or the later stripping would
// not reach the inner extension.
struct ExtensionAlias {
    std::string_view alias;
    std::string_view compound;
};

constexpr ExtensionAlias kExtensionAliases[] = {
    {".svgz", ".svg.gz"}, {".tgz", ".tar.gz"},   {".taz", ".tar.gz"},
    {".tz", ".tar.gz"},   {".tbz2", ".tar.bz2"}, {".txz", ".tar.xz"},
};

// ".Z" counts only as written; the others also in any case.
constexpr std::string_view kCompressionSuffixes[] = {".Z", ".bz2", ".gz", ".xz", ".br"};

// Exact, case-sensitive lookup; callers lower-case the key themselves when they want that. The
// returned view refers to constant text.
std::optional<std::string_view> mime_table_search(std::string_view extension) {
    const MimeRow* end = std::end(kMimeTable);
    const MimeRow* row =
        std::lower_bound(std::begin(kMimeTable), end, extension,
                         [](const MimeRow& r, std::string_view key) { return r.extension < key; });
    // The lower bound is only the first row not less than the key, so equality still has to be
    // tested. For ".foo" it is the ".gif" row, which does not match; for ".zzz" it is the end,
    // which must be ruled out before the row is read.
    if (row == end || row->extension != extension) return std::nullopt;
    return row->type;
}

// The last "." of a file name splits it into root and extension, unless
// no character before that dot is anything but a dot.
struct SplitName {
    std::string_view root;
    std::string_view extension;
};

// The extension keeps its dot, and both parts are views into the given name, so that text must
// outlive the result.
std::optional<SplitName> split_extension(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    // For ".profile" the last dot is at 0 and the first other character at 1, so there is no
    // extension. A name of dots alone finds no other character, and npos is also not below the
    // dot. "..a.txt" has "a" at 2 before the dot at 3 and splits normally.
    if (name.find_first_not_of('.') >= dot) return std::nullopt;
    return SplitName{name.substr(0, dot), name.substr(dot)};
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Plain ASCII is folded here byte by byte; an extension with other characters goes through the
// Unicode mapping, since its letters take more than one byte in UTF-8.
std::string lower_extension(std::string_view extension) {
    if (!is_ascii(extension)) return unicode_lowercase(extension);
    std::string lower(extension);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::optional<std::string_view> alias_compound(std::string_view extension) {
    for (const ExtensionAlias& alias : kExtensionAliases)
        if (alias.alias == extension) return alias.compound;
    return std::nullopt;
}

// The exact pass is the one that accepts ".Z"; the second pass accepts spellings such as ".GZ" or
// ".Br". A lower-case ".z" matches in neither.
bool is_compression_suffix(std::string_view extension) {
    for (std::string_view suffix : kCompressionSuffixes)
        if (suffix == extension) return true;
    std::string lower = lower_extension(extension);
    for (std::string_view suffix : kCompressionSuffixes)
        if (suffix != ".Z" && suffix == lower) return true;
    return false;
}

}  // namespace

std::optional<std::string_view> mime_type_for_extension(std::string_view name) {
    size_t slash = name.rfind('/');
    // An owned copy, because an alias rewrites the name. A path ending in "/" leaves an empty
    // segment, which has no extension and so no type.
    std::string current(slash == std::string_view::npos ? name : name.substr(slash + 1));
    std::optional<SplitName> split = split_extension(current);
    if (!split) return std::nullopt;
    // An alias's compound ends in a compression suffix, never in another
    // alias, so the rewriting ends; the bound is only a guard.
    for (int round = 0; round < 4; ++round) {
        std::optional<std::string_view> compound = alias_compound(split->extension);
        if (!compound) compound = alias_compound(lower_extension(split->extension));
        if (!compound) break;
        // The right side is built in full before the assignment, so reading the root from the old
        // text is fine. Afterwards the old views no longer describe the text, and the split must
        // be made again before it is used.
        current = std::string(split->root) + std::string(*compound);
        split = split_extension(current);
        if (!split) return std::nullopt;
    }
    // For "data/archive.TGZ" the loop has produced "archive.tar.gz"; removing ".gz" leaves
    // "archive.tar", whose ".tar" gives "application/x-tar". Only one suffix is removed, so
    // "a.tar.gz.gz" ends at ".gz", which is not in the table, and "notes.gz" has no inner
    // extension at all. Both give nothing.
    if (is_compression_suffix(split->extension)) {
        split = split_extension(split->root);
        if (!split) return std::nullopt;
    }
    if (std::optional<std::string_view> type = mime_table_search(split->extension)) return type;
    // Reached by spellings such as "photo.JPG", which misses as ".JPG" and is found as ".jpg".
    return mime_table_search(lower_extension(split->extension));
}

}  // namespace sirav
