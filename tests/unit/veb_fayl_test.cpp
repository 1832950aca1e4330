// The web module's file side without an application: the content-type
// lookup against Python's mimetypes (cedvel/veb_fayl_cedveli.inc), the
// charset of static files and download names.
#include <gtest/gtest.h>

#include <string>

#include "modullar/kit/fayl_io.h"
#include "modullar/veb/veb_fayl.h"

using namespace sirav;

namespace {

#include "cedvel/veb_fayl_cedveli.inc"

}  // namespace

// Each test walks a table and compares one name-based lookup per row, streaming the input so that
// a failure shows which row broke. The lookups that may find nothing return an optional, and an
// empty expected string stands for that missing result.
TEST(VebFayl, ContentTypesAgainstPython) {
    for (const MimeCase& c : kMimeCases) {
        std::optional<std::string_view> type = mime_type_for_extension(c.name);
        EXPECT_EQ(type.value_or(""), c.type) << c.name;
    }
}

// JSON and JavaScript count as text here, while SVG gets no charset. For "data.json.gz" the ".gz"
// is passed over and ".json" decides the type.
TEST(VebFayl, StaticFilesCarryACharsetOnTextTypesOnly) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a/index.html", "text/html; charset=utf-8"},
        {"d.json", "application/json; charset=utf-8"},
        {"app.js", "text/javascript; charset=utf-8"},
        {"logo.svg", "image/svg+xml"},
        {"README", "application/octet-stream"},
        {"x.bin", "application/octet-stream"},
        {"data.json.gz", "application/json; charset=utf-8"},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(static_content_type(name), type) << name;
}

// Trailing slashes and "." are skipped, so "a/b/." gives "b", but a final ".." yields no name
// instead of falling back to "a".
TEST(VebFayl, DownloadNamesAreOrdinaryLastComponents) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"docs/rapor.pdf", "rapor.pdf"},
        {"rapor.pdf", "rapor.pdf"},
        {"a/b/", "b"},
        {"a/b/.", "b"},
        {"./x", "x"},
        {"/", ""},
        {".", ""},
        {"", ""},
        {"a/..", ""},
        {"..", ""},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(ordinary_file_name(path).value_or(""), name) << path;
}
