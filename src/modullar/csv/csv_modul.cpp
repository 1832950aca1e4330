// The `csv` module: CSV from a text or a file, and rows as CSV text or into
// a file. Options come by name only, through the named-argument binder.
#include "modullar/csv/csv.h"
#include "modullar/kit/kit.h"
#include "modullar/kit/metn_heddi.h"
#include "modullar/kit/modul_qurma.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

constexpr std::string_view kReadParameters[] = {"mətn", "ayırıcı", "başlıq", "çevir"};
constexpr std::string_view kFileReadParameters[] = {"y", "ayırıcı", "başlıq", "çevir"};
constexpr std::string_view kWriteParameters[] = {"sətirlər", "ayırıcı", "sütunlar", "başlıq",
                                                 "bom"};

constexpr std::string_view kFileNotFound = "\"{}\" faylı tapılmadı";

// The characters of windows-1254 bytes 0x80 to 0xFF, as the WHATWG
// Encoding Standard gives them: the bytes it leaves undefined (0x81, 0x8D
// to 0x90, 0x9D, 0x9E) keep their own number.
constexpr char16_t kWindows1254High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0x008D, 0x008E, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
    0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x011E, 0x00D1, 0x00D2, 0x00D3,
    0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0130, 0x015E, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x011F, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0131, 0x015F, 0x00FF,
};

std::string decode_windows_1254(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (char byte : bytes) {
        unsigned char b = static_cast<unsigned char>(byte);
        if (b < 0x80)
            out += byte;
        else
            utf8::append(out, kWindows1254High[b - 0x80]);
    }
    return out;
}

// The text of a CSV file: without a UTF-8 byte-order mark, and decoded as
// windows-1254 when it is not UTF-8; such a file is never refused.
Result<std::string> read_csv_file_text(std::string_view path) {
    std::string bytes = TRY(library_read_file(path, kFileNotFound));
    std::string_view body = bytes;
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    if (utf8::valid(body)) return std::string(body);
    return decode_windows_1254(body);
}

Flow csv_read_options(const Value& text, const ArgSlots& slots) {
    std::string delimiter = slot_given(slots, 1) ? library_value_text(slots[1]) : ",";
    CsvReadOptions options;
    options.delimiter = delimiter;
    options.header = !slot_given(slots, 2) || arg_is_truthy(slots[2]);
    options.convert = slot_given(slots, 3) && arg_is_truthy(slots[3]);
    return csv_read(text, options);
}

CsvWriteOptions write_options(ArgSlots& slots) {
    auto take = [&](size_t index) { return slot_or(slots, index, Value::empty()); };
    return {take(0), take(1), take(2), take(3), take(4)};
}

Flow csv_oxu(Interpreter&, const NativeFunction&, std::span<Value> args,
             std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("oxu", args, named, kReadParameters));
    return csv_read_options(slots[0], slots);
}

Flow csv_fayl_oxu(Interpreter&, const NativeFunction&, std::span<Value> args,
                  std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("faylOxu", args, named, kFileReadParameters));
    std::string text = TRY(read_csv_file_text(library_value_text(slots[0])));
    return csv_read_options(TRY(text_result(std::move(text))), slots);
}

Flow csv_yaz(Interpreter& interp, const NativeFunction&, std::span<Value> args,
             std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("yaz", args, named, kWriteParameters));
    return text_value_from_string(TRY(csv_write(interp, write_options(slots))));
}

// The text is made before the path is looked at, so a failure of the
// writer leaves every file untouched.
Flow csv_fayl_yaz(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                  std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("faylYaz", args.subspan(1), named, kWriteParameters));
    std::string text = TRY(csv_write(interp, write_options(slots)));
    TRY(library_write_file(library_value_text(args[0]), text));
    return Value();
}

constexpr NativeEntry kCsv[] = {
    {"oxu", 1, 1, &csv_oxu},
    {"yaz", 1, 1, &csv_yaz},
    {"faylOxu", 1, 1, &csv_fayl_oxu},
    {"faylYaz", 2, 2, &csv_fayl_yaz},
};

}  // namespace

Value register_csv_module(Interpreter&) {
    return module_from_table("csv", kCsv);
}

}  // namespace sirav
