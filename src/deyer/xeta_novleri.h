// The fixed table of the 50 error kinds and the ancestry test that decides
// which errors a `tut` clause catches.
//
// The root `Atılan` has two branches, `Xəta` and `KritikXəta`; the kinds
// under `KritikXəta` are not caught by a clause naming `Xəta`. A kind name
// that is not in the table (a thrown script class) matches only itself.
#pragma once

#include <array>
#include <string_view>

namespace sirav {

struct ErrorKindRow {
    std::string_view name;
    std::string_view parent;  // empty for the root
};

extern const std::array<ErrorKindRow, 50> kErrorKinds;

// The row of `name`, or nullptr.
const ErrorKindRow* error_kind_row(std::string_view name) noexcept;

// Whether `kind` is `ancestor` or descends from it in the table.
bool error_kind_is_a(std::string_view kind, std::string_view ancestor) noexcept;

}  // namespace sirav
