#include "modullar/qeydiyyat.h"

#include <array>

namespace sirav {

namespace {
constexpr std::array<std::string_view, 25> kModuleNames = {
    // always present
    "paralel", "sap", "riyaziyyat", "mətn", "təsadüfi", "vaxt", "fayl", "qovluq", "yol", "json",
    "naxış", "sistem", "konsol", "jurnal", "test", "veb",
    // built on first import
    "kodlaşdırma", "şifrə", "sıxma", "csv", "toml", "xml", "http", "şəbəkə", "verilənlər"};
}  // namespace

std::span<const std::string_view> list_module_names() { return kModuleNames; }

}  // namespace sirav
