// The text methods that cut a text into pieces, join values into a text,
// fill placeholders or pad a text to a width. Pieces are found in one pass
// from the left; widths and counts are characters, searches exact matches
// of the UTF-8 bytes. Every result is a new value. Each long walk hears a
// stop signal (metn_metodlari.h).
#include <algorithm>

#include "deyer/deyerler.h"
#include "emeliyyat/eded_metn.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/gosterim.h"
#include "emeliyyat/metn_qurma.h"
#include "icra/icraci/iterasiya.h"
#include "icra/metodlar/metn_metodlari.h"
#include "icra/metodlar/metod_komekci.h"

namespace sirav {

namespace {

using enum MethodName;

// --- Splitting -----------------------------------------------------------------------------

Value piece(std::string_view s) {
    return text_value_from_str(s);
}

// A piece of an ASCII text is ASCII: as many characters as bytes.
Value piece(std::string_view s, bool ascii) {
    return ascii ? Value::from_text(Text::make(s, s.size())) : piece(s);
}

// Cut at each of the first `max_cuts` occurrences (all when none) of a
// non-empty separator; empty pieces are kept.
Value split_by_separator(Interpreter& interp, const Text& text, std::string_view separator,
                         std::optional<int64_t> max_cuts) {
    std::string_view s = text.view();
    bool ascii = text.is_ascii();
    std::vector<Value> pieces;
    size_t start = 0;
    int64_t cuts = 0;
    for_each_occurrence(interp, s, separator, [&](size_t pos) {
        if (max_cuts && cuts == *max_cuts) return false;
        pieces.push_back(piece(s.substr(start, pos - start), ascii));
        start = pos + separator.size();
        ++cuts;
        return true;
    });
    pieces.push_back(piece(s.substr(start), ascii));
    return list_value_new(std::move(pieces));
}

// The start of the next character that is (or is not) white space, from
// byte `pos`; the text's end when there is none.
size_t skip_chars(Interpreter& interp, std::string_view s, size_t pos, bool white) {
    return walk_stopping(interp, pos, s.size(), [&](size_t at) {
        size_t next = at;
        return is_white_space(utf8::decode(s, next)) == white ? next : kWalkDone;
    });
}

// The maximal runs of characters that are not white space. With a maximum
// k, after k runs the rest from its first to its last non-white character
// is one more piece.
Value split_by_white_space(Interpreter& interp, std::string_view s,
                           std::optional<int64_t> max_pieces) {
    std::vector<Value> pieces;
    size_t pos = skip_chars(interp, s, 0, true);
    while (pos < s.size()) {
        if (max_pieces && static_cast<int64_t>(pieces.size()) == *max_pieces) {
            pieces.push_back(
                piece(s.substr(pos, end_without(interp, s, pos, is_white_space) - pos)));
            break;
        }
        size_t end = skip_chars(interp, s, pos, false);
        pieces.push_back(piece(s.substr(pos, end - pos)));
        pos = skip_chars(interp, s, end, true);
    }
    return list_value_new(std::move(pieces));
}

Flow split_text(Interpreter& interp, const Text& text, std::span<const Value> args) {
    const Text* separator = TRY(optional_text_argument(args, 0));
    std::optional<int64_t> max;
    if (args.size() > 1) max = value_as_integer_option(args[1]);
    if (max && *max < 0) max.reset();
    if (!separator) return split_by_white_space(interp, text.view(), max);
    if (separator->empty()) return runtime_error_from_str("DəyərXətası", "boş ayırıcı", "SRV-R005");
    return split_by_separator(interp, text, separator->view(), max);
}

// --- Joining and formatting ------------------------------------------------------------------

Flow join_values(Interpreter& interp, const Text& separator, std::span<const Value> args) {
    if (args.empty()) return missing_method_argument();
    // Plain pieces show without running script code, so a list or tuple of
    // them is joined in place, in one allocation.
    if (args[0].is(Value::List) || args[0].is(Value::Tuple)) {
        const std::vector<Value>& items =
            args[0].is(Value::List) ? args[0].as_list().items : args[0].as_tuple().items;
        if (std::all_of(items.begin(), items.end(), is_plain_piece)) {
            std::optional<Value> joined = join_plain_pieces(items, &separator, &interp);
            if (!joined) return text_too_large();
            return std::move(*joined);
        }
    }
    std::vector<Value> items = TRY(collect_iterable(interp, args[0], std::nullopt));
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        stop_if_signalled(interp);
        if (i) out.append(separator.view());
        TRY(append_value_text(interp, items[i], out));
    }
    return text_value_from_string(std::move(out));
}

// `text` with every non-overlapping `from` (not empty), left to right,
// replaced by `to`.
Result<std::string> replace_all(Interpreter& interp, std::string text, std::string_view from,
                                std::string_view to) {
    std::string out;
    if (!TRY(replace_occurrences(interp, text, from, to, false, out))) return text;
    return out;
}

// --- Padding -----------------------------------------------------------------------------------

// The fill repeated `count` times.
Result<std::string> repeated(Interpreter& interp, std::string_view fill, size_t count) {
    if (!fill.empty() && count > kMaxTextBytes / fill.size()) return text_too_large();
    std::string out;
    out.reserve(fill.size() * count);
    // By bytes: a long fill is a slice of its own, an empty one no walk.
    walk_stopping(interp, 0, fill.size() * count, [&](size_t i) {
        out.append(fill);
        return i + fill.size();
    });
    return out;
}

Flow pad_text(Interpreter& interp, const Value& receiver, MethodName method,
              std::span<const Value> args) {
    int64_t width = TRY(required_integer_argument(args, 0, method_name_text(method)));
    const Text* fill_text = TRY(optional_text_argument(args, 1));
    std::string_view fill = fill_text ? fill_text->view() : std::string_view(" ");
    const Text& text = receiver.as_text();
    int64_t n = static_cast<int64_t>(text.char_count());
    if (width <= n) return text_value_with_count(text.view(), text.char_count());
    size_t missing = static_cast<size_t>(width - n);
    size_t left = 0, right = missing;
    if (method == solDoldur) {
        std::swap(left, right);
    } else if (method == mərkəz) {
        left = missing / 2 + (width % 2 != 0 && n % 2 == 0 ? 1 : 0);
        right = missing - left;
    }
    std::string out = TRY(repeated(interp, fill, left));
    std::string tail = TRY(repeated(interp, fill, right));
    if (out.size() + tail.size() > kMaxTextBytes - text.size()) return text_too_large();
    out.append(text.view()).append(tail);
    return text_value_from_string(std::move(out));
}

}  // namespace

Flow format_text_method(Interpreter& interp, const Text& text, std::span<const Value> args) {
    std::string current(text.view());
    for (size_t i = 0; i < args.size(); ++i) {
        std::string s = TRY(value_to_text(interp, args[i]));
        size_t first = find_bytes_stopping(interp, current, "{}");
        if (first != std::string::npos) {
            if (current.size() - 2 + s.size() > kMaxTextBytes) return text_too_large();
            current.replace(first, 2, s);
        }
        std::string numbered = "{" + std::to_string(i) + "}";
        current = TRY(replace_all(interp, std::move(current), numbered, s));
    }
    return text_value_from_string(std::move(current));
}

Flow call_text_layout_method(Interpreter& interp, const Value& receiver, MethodName method,
                             std::span<const Value> args) {
    const Text& text = receiver.as_text();
    switch (method) {
        case böl:
            return split_text(interp, text, args);
        case sözlər:
            return split_by_white_space(interp, text.view(), std::nullopt);
        case sətirlər:
            return split_by_separator(interp, text, "\n", std::nullopt);
        case birləşdir:
            return join_values(interp, text, args);
        case formatla:
            return format_text_method(interp, text, args);
        case doldur:
        case sağDoldur:
        case solDoldur:
        case mərkəz:
            return pad_text(interp, receiver, method, args);
        default:
            return unknown_member_error(receiver, method_name_text(method));
    }
}

}  // namespace sirav
