// The CSV format of the `csv` module: the strict reader (`csv_read` over the
// record machine `csv_parse_records`), the delimiter guess behind "avto"
// (`sniff_csv_delimiter`), the field conversion (`convert_csv_field`) and
// the writer (`csv_write`, `write_csv_row`).
//
// The reader walks the UTF-8 bytes of the text once; the quotation mark,
// CR and LF are ASCII, so a multi-byte delimiter is matched as its byte
// sequence and never splits a character. The guess reads at most the first
// 20 lines. Nothing here keeps state between calls; every failure is a
// language error and drops what was read so far.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/yerli.h"

namespace sirav {

// One record: its field texts in order.
using CsvRecord = std::vector<std::string>;

// The options of `csv_read`, resolved from the builtin's arguments.
struct CsvReadOptions {
    std::string_view delimiter = ",";  // one character, or "avto"
    bool header = true;
    bool convert = false;
};

// The rows of a CSV text: dictionaries keyed by the header, or lists
// without one. Errors: `TipXətası` for a value that is not a text,
// `DəyərXətası` for a bad delimiter, `CSVXətası` (SRV-R005) for bad CSV, a
// repeated header name or a record longer than the header.
Flow csv_read(const Value& text, const CsvReadOptions& options);

// The records of a document (no leading U+FEFF), empty ones included.
// `delimiter` is the UTF-8 bytes of one character.
Result<std::vector<CsvRecord>> csv_parse_records(std::string_view document,
                                                 std::string_view delimiter);

// The value of a field under conversion: an integer (big when it must be),
// a float, `boş` for the empty text, a boolean for "true", "doğru",
// "false" and "yanlış", otherwise the text itself.
Value convert_csv_field(std::string_view field);

// The character "avto" stands for, as UTF-8 bytes; "," when nothing hints.
std::string sniff_csv_delimiter(std::string_view document);

// The lines of a text without their breaks (LF, VT, FF, CR, CR LF, U+001C
// to U+001E, U+0085, U+2028, U+2029); at most `limit` of them.
std::vector<std::u32string> split_text_lines(std::string_view text, size_t limit);

// The options of `csv_write`, resolved except the columns and the rows.
struct CsvWriteOptions {
    Value rows;       // the `sətirlər` argument
    Value delimiter;  // absent (`Value::Empty`) or the `ayırıcı` argument
    Value columns;    // absent or `sütunlar`
    Value header;     // absent or `başlıq`
    Value mark;       // absent or `bom`
};

// The CSV text of the rows: column mode for dictionaries or given columns,
// sequence mode for lists and tuples.
Result<std::string> csv_write(Interpreter& interp, const CsvWriteOptions& options);

// Appends one row, quoting a cell only when it must be, and one LF; fails
// with `DaşmaXətası` "mətn çox böyükdür" (SRV-R002) where the text would
// pass the text limit.
Flow write_csv_row(std::string& out, const std::vector<std::string>& cells,
                   std::string_view delimiter);

Value register_csv_module(Interpreter& interp);

}  // namespace sirav
