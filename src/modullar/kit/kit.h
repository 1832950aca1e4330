// The kit the library modules (kodlaşdırma, şifrə, sıxma, csv, toml, xml,
// verilənlər, http, şəbəkə, veb) share, so that each reads its arguments
// and its files the same way:
//
// - slots after `bind_named_args`: a slot the binder left absent is not
//   `boş` (`slot_given`, `slot_or`); a given `boş` counts as given;
// - the library text of any argument (`library_value_text`, which the web
//   side calls `key_text`) and of a list of values (`values_to_texts`);
// - whole-file reading and writing whose failures carry the system's own
//   words, "{} (os error {})" (`library_read_file`, `library_write_file`);
// - the strict UTF-8 check (`utf8::valid`, ortaq/utf8.h) and the texts of
//   the library's white space (`remove_white_space`; `trim_white_space`
//   and `is_white_space` come with the module interface);
// - the range of a port number (`port_in_range`).
//
// Nothing here keeps state; every function is safe on any input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/deyerler.h"
#include "api/yerli.h"
#include "ortaq/utf8.h"

namespace sirav {

// --- Bound slots ---------------------------------------------------------------------

// The value of slot `index` when the call gave one (`boş` included); null
// when the slot is absent or past the end.
inline const Value* slot_given(const ArgSlots& slots, size_t index) noexcept {
    if (index >= slots.size() || slots[index].is_empty()) return nullptr;
    return &slots[index];
}

// The given value of slot `index`, or `fallback` when it is absent.
inline Value slot_or(const ArgSlots& slots, size_t index, Value fallback) {
    const Value* given = slot_given(slots, index);
    return given ? *given : std::move(fallback);
}

// --- Texts of values -----------------------------------------------------------------

// `library_value_text` (a text unchanged; a float by `float_repr_text`;
// lists, dictionaries, sets and tuples by `value_repr_nested`; anything
// else by `value_str`) comes with the module interface
// (api/deyer_cevirme.h).

// The text of an argument that names something (a key, a path, a
// pattern, a host, a header) in the web, HTTP and network modules and the
// template filters: `library_value_text`, so `boş` is "None" and the
// booleans "True" and "False". No argument is refused for its type.
inline std::string key_text(const Value& value) {
    return library_value_text(value);
}

// `key_text` of each value, in order.
std::vector<std::string> values_to_texts(std::span<const Value> values);

// The text a value takes inside a document field (a CSV cell, XML text or
// attribute): "" for `boş`, "doğru"/"yanlış" for booleans, else
// `library_value_text`.
std::string library_field_text(const Value& value);

// The text without any character of the Unicode White_Space property,
// inside it as well as at its ends. The text must be well-formed UTF-8.
std::string remove_white_space(std::string_view text);

// --- Ports ---------------------------------------------------------------------------

// `port` as a port number when it lies in 0-65535; otherwise `DəyərXətası`
// "port must be 0-65535." (SRV-R005). The network and web modules read the
// number each in their own way and check its range here.
Result<uint16_t> port_in_range(int64_t port);

// --- Files ---------------------------------------------------------------------------

// "{} (os error {})": the system's description of `error_number` and the
// number, the whole message of a library module's I/O error.
std::string os_error_text(int error_number);
// `GirişÇıxışXətası` (SRV-R009) with `os_error_text`.
Flow library_io_error(int error_number);

// The whole file's bytes. A file that does not exist fails with
// `FaylTapılmadıXətası` (SRV-R009), `not_found` filled with the path (a
// module's own words, such as "\"{}\" faylı tapılmadı"); with an empty
// `not_found` it is an I/O error like every other failure.
Result<std::string> library_read_file(std::string_view path, std::string_view not_found);

// `library_read_file`, then the strict UTF-8 check: bytes that are not
// UTF-8 fail with `KodlaşdırmaXətası` "\"{}\" faylı UTF-8 deyil"
// (SRV-L001) with the path. Line ends are left as they are.
Result<std::string> library_read_text_file(std::string_view path, std::string_view not_found);

// Creates or truncates the file (0666 before the umask) and writes all of
// `bytes`. With `create_parents` the missing folders of the path are made
// first (0777 before the umask), and a failure there is left to the open
// to report. Every failure, a missing folder included, is
// `library_io_error`.
Flow library_write_file(std::string_view path, std::string_view bytes, bool create_parents = false);

}  // namespace sirav
