// The CSV reader: the record machine over the UTF-8 bytes, the header rules
// and the field conversion.
#include <algorithm>
#include <array>

#include "modullar/csv/csv.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// `csv_read` checks the value, strips byte-order marks and settles the delimiter, then lets the
// record machine walk the text and push fields and record ends into a sink. One sink turns them
// directly into language values, the other keeps plain texts for `csv_parse_records`. The machine
// reports its own faults through the return value of `run`, while the row sink holds its fault
// back. `finish` may therefore be called only after a run without a fault.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

Flow csv_error(std::string message) {
    return runtime_error_new("CSVXətası", std::move(message), "SRV-R005");
}

enum class CsvFault { None, Nul, QuoteExpected, EndOfData };

// Call it only with a real fault: `None` would fall into the default branch and be reported as an
// unexpected end of data.
Flow fault_error(CsvFault fault, std::string_view delimiter) {
    switch (fault) {
        case CsvFault::Nul:
            return csv_error("CSV pozulub: line contains NUL");
        case CsvFault::QuoteExpected:
            return csv_error(
                format_message("CSV pozulub: '{}' expected after '{}'", {delimiter, "\""}));
        default:
            return csv_error("CSV pozulub: unexpected end of data");
    }
}

// The record machine. A physical line ends after LF, CR LF or a CR not
// followed by LF; the machine sees its characters, then one end-of-line
// mark. A quoted field goes on across lines, so a record ends only at an
// end-of-line mark that finds the machine at the start of a record.
template <typename Sink>
class RecordMachine {
public:
    // The machine keeps views and a reference, so the document, the delimiter and the sink must
    // outlive it. The delimiter must not be empty, as its first byte is read here.
    RecordMachine(std::string_view document, std::string_view delimiter, Sink& sink)
        : m_text(document), m_delimiter(delimiter), m_sink(sink) {
        // The bytes at which a run inside an unquoted field must stop. The quotation mark is
        // absent, because within such a field it is ordinary text: `a"b` keeps its quote.
        m_plain_stop['\r'] = m_plain_stop['\n'] = m_plain_stop[0] = true;
        m_plain_stop[static_cast<unsigned char>(delimiter[0])] = true;
    }

    CsvFault run() {
        const char* p = m_text.data();
        size_t n = m_text.size();
        size_t i = 0;
        while (i < n) {
            // Runs of ordinary bytes inside a field are copied at once.
            if (m_state == State::InField || m_state == State::InQuoted) {
                size_t j = i;
                if (m_state == State::InField)
                    while (j < n && !m_plain_stop[static_cast<unsigned char>(p[j])])
                        ++j;
                else
                    while (j < n && p[j] != '"' && p[j] != 0)
                        ++j;
                // In a quoted field only a quote or NUL stops the run, so delimiters and line
                // breaks are copied as text.
                m_field.append(p + i, j - i);
                i = j;
                if (i >= n) break;
            }
            unsigned char c = static_cast<unsigned char>(p[i]);
            if (c == 0) return CsvFault::Nul;
            // The first byte only hints at a multi-byte delimiter, since other characters may
            // begin with it too; the full comparison decides.
            bool delimiter = c == static_cast<unsigned char>(m_delimiter[0]) &&
                             m_text.compare(i, m_delimiter.size(), m_delimiter) == 0;
            // Stepping by a whole character or delimiter keeps the machine from testing a byte in
            // the middle of a character.
            size_t length = delimiter ? m_delimiter.size() : utf8::sequence_length(c);
            bool newline = c == '\r' || c == '\n';
            if (!step(std::string_view(p + i, std::min(length, n - i)), newline, c == '"',
                      delimiter))
                return CsvFault::QuoteExpected;
            i += length;
            // In CR LF the CR does not end the line; the LF after it does. For "a\r\n" the CR
            // saves "a", the LF changes nothing and then the record ends once.
            if (newline && (c == '\n' || i >= n || p[i] != '\n')) end_of_line();
        }
        // A last line without a break still needs its end mark, or its record would be lost. An
        // empty document gets none and yields no record.
        if (n > 0 && p[n - 1] != '\n' && p[n - 1] != '\r') end_of_line();
        // Still inside quotes means the closing quote never came. A closing quote as the last
        // character is fine, because the end mark has already saved that field.
        return m_state == State::InQuoted ? CsvFault::EndOfData : CsvFault::None;
    }

private:
    // `StartRecord` and `StartField` differ at a line end: a blank line saves no field, while "a,"
    // saves an empty second one. `QuoteInQuoted` follows a quote inside quotes that may be closing
    // or the first of a pair.
    enum class State { StartRecord, StartField, InField, InQuoted, QuoteInQuoted, EatCrnl };

    void save() {
        m_sink.field(m_field);
        m_field.clear();
    }

    // One character; false when a closing quote is followed by something
    // that may not follow it.
    bool step(std::string_view text, bool newline, bool quote, bool delimiter) {
        switch (m_state) {
            case State::StartRecord:
            case State::EatCrnl:
                // Only the rest of a line's terminator follows EAT_CRNL.
                if (newline) {
                    m_state = State::EatCrnl;
                    return true;
                }
                // Any other first character of a record is treated as the first character of a
                // field.
                [[fallthrough]];
            case State::StartField:
                if (newline) {
                    save();
                    m_state = State::EatCrnl;
                } else if (quote) {
                    m_state = State::InQuoted;
                } else if (delimiter) {
                    save();
                    m_state = State::StartField;
                } else {
                    m_field += text;
                    m_state = State::InField;
                }
                return true;
            case State::InField:
                if (newline) {
                    save();
                    m_state = State::EatCrnl;
                } else if (delimiter) {
                    save();
                    m_state = State::StartField;
                } else {
                    m_field += text;
                }
                return true;
            case State::InQuoted:
                if (quote)
                    m_state = State::QuoteInQuoted;
                else
                    m_field += text;
                return true;
            case State::QuoteInQuoted:
                if (quote) {
                    // A doubled quote stands for one, so `"a""b"` gives a"b.
                    m_field += '"';
                    m_state = State::InQuoted;
                } else if (delimiter) {
                    save();
                    m_state = State::StartField;
                } else if (newline) {
                    save();
                    m_state = State::EatCrnl;
                } else {
                    // After a closing quote only a delimiter or a line break may follow, so `"a"b`
                    // is refused.
                    return false;
                }
                return true;
        }
        return true;
    }

    void end_of_line() {
        switch (m_state) {
            case State::StartField:
            case State::InField:
            case State::QuoteInQuoted:
                save();
                m_state = State::StartRecord;
                break;
            case State::EatCrnl:
                m_state = State::StartRecord;
                break;
            case State::StartRecord:
            // The break was already added to the open field by `step`, and the record goes on with
            // the next line.
            case State::InQuoted:
                break;
        }
        if (m_state == State::StartRecord) m_sink.end_record();
    }

    std::string_view m_text;
    std::string_view m_delimiter;
    Sink& m_sink;
    std::array<bool, 256> m_plain_stop{};
    State m_state = State::StartRecord;
    std::string m_field;
};

// Gathers the records as texts.
struct RecordListSink {
    std::vector<CsvRecord> records;
    CsvRecord current;
    void field(std::string_view text) { current.emplace_back(text); }
    // The exchange leaves `current` empty for the next record.
    void end_record() { records.push_back(std::exchange(current, {})); }
};

// Builds the result of `csv_read` while the machine runs. Records without
// fields are dropped as they come; a header fault is kept and reported
// only when the whole text parses, since a parse fault comes first.
class RowSink {
public:
    explicit RowSink(const CsvReadOptions& options) : m_options(options) {}

    void field(std::string_view text) {
        // After a header or row fault the fields are ignored, but the machine keeps running so
        // that a later parse fault can still be found.
        if (m_failed) return;
        // The number is zero until the first record with fields ends, so header names stay text
        // even under conversion: a column "1" is not keyed by an integer.
        bool as_text = !m_options.convert || (m_options.header && m_record_number == 0);
        m_fields.push_back(as_text ? text_value_from_str(text) : convert_csv_field(text));
    }

    void end_record() {
        // Blank lines are not counted, so the number in an error is not a physical line number.
        // With a header, a blank line and an overlong row, the row is number 2.
        if (m_failed || m_fields.empty()) return;
        ++m_record_number;
        if (!m_options.header)
            m_rows.push_back(list_value_new(std::exchange(m_fields, {})));
        else if (m_record_number == 1)
            take_header();
        else
            add_dict_row();
        // Drops what the branches leave behind, such as moved-from values or the fields of a
        // refused record.
        m_fields.clear();
    }

    // Moves the rows or the error out, so it can be called only once.
    Flow finish() {
        if (m_failed) return std::move(m_error);
        return list_value_new(std::move(m_rows));
    }

private:
    void take_header() {
        std::vector<std::string_view> names;
        for (Value& field : m_fields) {
            std::string_view name = trim_white_space(field.text_view());
            if (name.size() != field.text_view().size()) field = text_value_from_str(name);
            // Taken after the replacement above, because the view points into the text the field
            // now holds. `m_fields` must then stay unchanged until the names have been compared.
            names.push_back(field.text_view());
        }
        // Sorting puts equal names side by side and moves only the views; the columns keep their
        // order. Names a, b, a, a sort to a, a, a, b, and the check against `repeated.back()`
        // reports "a" once. Since trimming came first, "a" and " a" count as the same name.
        std::sort(names.begin(), names.end());
        std::vector<std::string_view> repeated;
        for (size_t i = 1; i < names.size(); ++i)
            if (names[i] == names[i - 1] && (repeated.empty() || repeated.back() != names[i]))
                repeated.push_back(names[i]);
        if (!repeated.empty()) {
            std::string joined;
            for (std::string_view name : repeated) {
                if (!joined.empty()) joined += ", ";
                joined += name;
            }
            fail(csv_error(format_message("başlıqda təkrarlanan sütun: {}", {joined})));
            return;
        }
        m_header = std::exchange(m_fields, {});
    }

    void add_dict_row() {
        // Only a longer record is an error; a shorter one is filled up below.
        if (m_fields.size() > m_header.size()) {
            fail(csv_error(
                format_message("{}-ci sətirdə {} sahə var, başlıqda {}",
                               {std::to_string(m_record_number), std::to_string(m_fields.size()),
                                std::to_string(m_header.size())})));
            return;
        }
        DictRecord row;
        row.reserve(m_header.size());
        for (size_t k = 0; k < m_header.size(); ++k) {
            // A missing field gets what an empty one would: `Value()` under conversion, otherwise
            // the empty text. With the header a, b, c and the record 1,2 this applies to "c".
            Value value = k < m_fields.size() ? std::move(m_fields[k])
                          : m_options.convert ? Value()
                                              : text_value_from_str("");
            row.set(m_header[k], std::move(value));
        }
        m_rows.push_back(dict_value_new(std::move(row)));
    }

    // The rows built so far are released at once. The first fault is the one kept, since `field`
    // and `end_record` return early from then on.
    void fail(Flow error) {
        m_failed = true;
        m_error = std::move(error);
        m_rows.clear();
    }

    const CsvReadOptions& m_options;
    size_t m_record_number = 0;  // records with fields so far
    std::vector<Value> m_fields;
    std::vector<Value> m_header;
    std::vector<Value> m_rows;
    bool m_failed = false;
    Flow m_error;
};

bool is_ascii_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Whether the text (sign removed) is a mantissa of digits with at most one
// point and at least one digit, then optionally "e"/"E", a sign and digits.
bool is_float_text(std::string_view t) {
    // Without an exponent `e` is npos and the mantissa is the whole text.
    size_t e = t.find_first_of("eE");
    std::string_view mantissa = t.substr(0, e);
    size_t digits = 0, points = 0;
    for (char c : mantissa) {
        if (is_ascii_digit(c))
            ++digits;
        else if (c == '.')
            ++points;
        else
            return false;
    }
    // One digit on either side of the point is enough: ".5" and "5." pass, while "." and "e5" do
    // not.
    if (digits == 0 || points > 1) return false;
    if (e == std::string_view::npos) return true;
    std::string_view exponent = t.substr(e + 1);
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.remove_prefix(1);
    // An exponent needs a digit, so "1e" and "1e-" are refused and "1.5e-3" passes.
    return !exponent.empty() && std::all_of(exponent.begin(), exponent.end(), is_ascii_digit);
}

}  // namespace

Result<std::vector<CsvRecord>> csv_parse_records(std::string_view document,
                                                 std::string_view delimiter) {
    RecordListSink sink;
    RecordMachine<RecordListSink> machine(document, delimiter, sink);
    CsvFault fault = machine.run();
    if (fault != CsvFault::None) return fault_error(fault, delimiter);
    return std::move(sink.records);
}

Value convert_csv_field(std::string_view t) {
    std::string_view unsigned_part = t;
    // Only a minus is taken as a sign; "+5" matches neither number form and stays text.
    bool negative = !t.empty() && t[0] == '-';
    if (negative) unsigned_part.remove_prefix(1);
    if (!unsigned_part.empty() &&
        std::all_of(unsigned_part.begin(), unsigned_part.end(), is_ascii_digit)) {
        // Eighteen digits always fit into 64 signed bits, while nineteen may not:
        // 9999999999999999999 is above the limit of about 9.22e18. Leading zeros are lost, so
        // "007" becomes 7.
        if (unsigned_part.size() <= 18) {
            int64_t n = 0;
            for (char c : unsigned_part)
                n = n * 10 + (c - '0');
            return Value::from_int(negative ? -n : n);
        }
        // Dereferenced directly, relying on the check above that the text is digits only and not
        // empty.
        BigInt big = *bigint_parse_digits(unsigned_part, 10);
        if (negative) big = -big;
        return int_value_from_bigint(std::move(big));
    }
    // Must follow the integer test, as plain digits also pass for a float text. The original text
    // is parsed here, with its minus.
    if (is_float_text(unsigned_part)) return Value::from_float(*parse_float_text(t));
    if (t.empty()) return Value();
    // The words must match exactly, so "True" stays text.
    if (t == "true" || t == "doğru") return Value::from_bool(true);
    if (t == "false" || t == "yanlış") return Value::from_bool(false);
    return text_value_from_str(t);
}

Flow csv_read(const Value& text, const CsvReadOptions& options) {
    if (!text.is_text())
        return runtime_error_new(
            "TipXətası",
            format_message("`csv.oxu` mətn gözləyir, `{}` gəlib", {value_type_text(text)}),
            "SRV-T001");
    std::string_view document = text.text_view();
    // A loop, so that several marks in a row are removed; one left over would become part of the
    // first field.
    while (document.starts_with(kByteOrderMark))
        document.remove_prefix(kByteOrderMark.size());

    // A local string, because the machine keeps a view of it through the whole run.
    std::string delimiter;
    if (options.delimiter == "avto")
        delimiter = sniff_csv_delimiter(document);
    else if (utf8::count(options.delimiter) == 1)
        delimiter = options.delimiter;
    else
        return runtime_error_new("DəyərXətası", "`ayırıcı` bir simvol olmalıdır (və ya \"avto\")",
                                 "SRV-T001");

    RowSink sink(options);
    RecordMachine<RowSink> machine(document, delimiter, sink);
    CsvFault fault = machine.run();
    // A parse fault is returned before the sink is asked, so it wins over a repeated header name
    // found earlier.
    if (fault != CsvFault::None) return fault_error(fault, delimiter);
    return sink.finish();
}

}  // namespace sirav
