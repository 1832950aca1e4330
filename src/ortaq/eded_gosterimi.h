// The texts of numbers: integers in decimal, big integers, and floats in the
// shortest form that reads back as the same double (`float_to_text`, the
// library form) or in the language's own display (`float_display_text`).
// Pure functions; none fails.
#pragma once

#include <cstdint>
#include <string>

#include "ortaq/boyuk_eded.h"

namespace sirav {

std::string int_to_text(int64_t value);
void append_int_text(std::string& out, int64_t value);
// The number of bytes of `value`'s decimal text, and that text written at
// `out` (which has room for them); returns the end.
size_t int_text_size(int64_t value) noexcept;
char* write_int_text(char* out, int64_t value) noexcept;
// The same text when its size (`int_text_size`) is known: written from the
// end back, two digits at a time.
char* write_int_text(char* out, int64_t value, size_t size) noexcept;
// The same text written from the end back so that it ends just before `end`
// (with room for `kIntTextRoom` bytes before it); returns its first byte.
inline constexpr size_t kIntTextRoom = 20;
char* write_int_text_backward(char* end, int64_t value) noexcept;
std::string bigint_to_text(const BigInt& value);

// "nan", "inf", "-inf", "0.0", "-0.0"; otherwise the shortest round-trip
// digits, in exponent form ("1e+16", "1.5e-05") below 1e-4 and from 1e16 on,
// in plain decimal with at least one fractional digit in between.
std::string float_to_text(double value);
void append_float_text(std::string& out, double value);

// "ƏdədDeyil", "sonsuz", "-sonsuz"; a whole value below 1e16 in magnitude
// with one decimal ("7.0", "-0.0"); everything else as `float_to_text`.
std::string float_display_text(double value);
void append_float_display_text(std::string& out, double value);

}  // namespace sirav
