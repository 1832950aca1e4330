/*
 * Joins texts and integers by measuring first and writing second: sizes and character counts are
 * summed, checked against `kMaxTextBytes`, and then `Text::build` gets a callback that must write
 * just that many bytes. For interpolated texts, `make_text_template` prepares the literals once,
 * `fill_text_template` tries the quick join in the caller's value slots, and
 * `text_template_pieces` lists the pieces for values it declined.
 */
#include "emeliyyat/metn_qurma.h"

#include <cstring>
#include <new>
#include <string>

#include "emeliyyat/durma.h"
#include "emeliyyat/emeliyyat.h"
#include "ortaq/bayt_kopyasi.h"
#include "ortaq/eded_gosterimi.h"

namespace sirav {

uint64_t plain_piece_size(const Value& v) noexcept {
    if (v.is_text()) return v.as_text().size();
    if (v.is_int()) return int_text_size(v.as_int());
    return 0;
}

namespace {

// Up to this many pieces with no separator are joined in one pass over them.
constexpr size_t kFewPieces = 8;

// Borrowed bytes: they last only as long as the value or digit buffer they point into.
struct Bytes {
    const char* data;
    size_t size;
};

// The bytes of a plain piece (an integer's digits written at the end of
// `room`), its characters added to `chars`; false for any other value.
inline bool plain_piece_bytes(const Value& v, char (&room)[kIntTextRoom], Bytes& b,
                              uint64_t& chars) noexcept {
    if (v.is_text()) {
        b = {v.as_text().data(), v.as_text().size()};
        chars += v.as_text().char_count();
        return true;
    }
    if (v.is_int()) {
        // Digits are written from the end of the buffer towards its start, so the returned pointer
        // marks the first one: 42 fills the last two bytes.
        char* end = room + kIntTextRoom;
        b.data = write_int_text_backward(end, v.as_int());
        b.size = static_cast<size_t>(end - b.data);
        chars += b.size;
        return true;
    }
    return false;
}

// The join of a few pieces: each piece's bytes found once (an integer's
// digits written into a buffer here), then copied. A piece that is not
// plain is passed over.
std::optional<Value> join_few_pieces(std::span<const Value> pieces) {
    Bytes bytes_of[kFewPieces];
    // One buffer per piece, since `bytes_of` points into them until the copy is done.
    char digits[kFewPieces][kIntTextRoom];
    uint64_t bytes = 0, chars = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        Bytes& b = bytes_of[i];
        if (!plain_piece_bytes(pieces[i], digits[i], b, chars)) b = {nullptr, 0};
        bytes += b.size;
    }
    if (bytes > kMaxTextBytes) return std::nullopt;
    return Value::from_text(Text::build(bytes, chars, [&](char* out) {
        for (size_t i = 0; i < pieces.size(); ++i) {
            copy_bytes(out, bytes_of[i].data, bytes_of[i].size);
            out += bytes_of[i].size;
        }
    }));
}

}  // namespace

std::optional<Value> join_plain_pieces(std::span<const Value> pieces, const Text* separator,
                                       Interpreter* stop_for) {
    // A separator has no effect on a single piece, so the text is returned without a join.
    if (pieces.size() == 1 && pieces[0].is_text()) return pieces[0];
    if (!separator && pieces.size() <= kFewPieces) return join_few_pieces(pieces);
    // An integer's text is ASCII: as many characters as bytes.
    uint64_t bytes = 0, chars = 0;
    walk_stopping(stop_for, 0, pieces.size(), [&](size_t i) {
        const Value& v = pieces[i];
        // This pass and the writing below must treat each value alike: a piece that adds nothing
        // here must write nothing there.
        if (v.is_text()) {
            bytes += v.as_text().size();
            chars += v.as_text().char_count();
        } else if (v.is_int()) {
            uint64_t n = int_text_size(v.as_int());
            bytes += n;
            chars += n;
        }
        return i + 1;
    });
    // Passed-over pieces still get their separators, here and in the writing. "a", 7 and "b" with
    // ", " take 3 + 2 * 2 = 7 bytes.
    if (separator && pieces.size() > 1) {
        bytes += separator->size() * (pieces.size() - 1);
        chars += separator->char_count() * (pieces.size() - 1);
    }
    if (bytes > kMaxTextBytes) return std::nullopt;
    const char* between = separator ? separator->data() : nullptr;
    const size_t between_size = separator ? separator->size() : 0;
    return Value::from_text(Text::build(bytes, chars, [&](char* out) {
        auto put = [&](const Value& v) {
            if (v.is_text()) {
                copy_bytes(out, v.as_text().data(), v.as_text().size());
                out += v.as_text().size();
            } else if (v.is_int()) {
                out = write_int_text(out, v.as_int(), int_text_size(v.as_int()));
            }
        };
        // Also keeps `pieces.size() - 1` below from wrapping round.
        if (pieces.empty()) return;
        put(pieces[0]);
        walk_stopping(stop_for, 0, pieces.size() - 1, [&](size_t i) {
            // Most separators are one byte.
            if (between_size == 1) {
                *out++ = between[0];
            } else {
                copy_bytes(out, between, between_size);
                out += between_size;
            }
            put(pieces[i + 1]);
            return i + 1;
        });
    }));
}

// An empty reference marks a value and ends the current literal: "a", "b", none, "c" become the
// literals "ab" and "c".
TextTemplate make_text_template(std::span<const TextRef> parts) {
    TextTemplate t;
    std::string literal;
    auto close_literal = [&] {
        TextRef text = Text::make(literal);
        t.literal_bytes += text->size();
        t.literal_chars += text->char_count();
        t.literals.push_back(std::move(text));
        literal.clear();
    };
    for (const TextRef& part : parts) {
        if (part)
            literal += part->view();
        else
            close_literal();
    }
    // Done even when the literal is empty, so there is one literal more than there are values;
    // filling relies on `literals[i + 1]`.
    close_literal();
    return t;
}

bool fill_text_template(const TextTemplate& t, Value* values, uint32_t count) noexcept {
    const TextRef* literal = t.literals.data();
    if (count == 0) {
        // With no values the slot is raw storage, so the result is constructed there rather than
        // assigned.
        new (values) Value(Value::from_text(literal[0]));
        return true;
    }
    if (count > kFewPieces) return false;
    // A lone text with nothing around it is the text itself.
    if (count == 1 && t.literal_bytes == 0 && values[0].is_text()) return true;
    Bytes bytes_of[kFewPieces];
    char digits[kFewPieces][kIntTextRoom];
    uint64_t bytes = t.literal_bytes, chars = t.literal_chars;
    // Only locals change up to the build, so a refusal at any point leaves the caller's values as
    // they were.
    for (uint32_t i = 0; i < count; ++i) {
        if (!plain_piece_bytes(values[i], digits[i], bytes_of[i], chars)) return false;
        bytes += bytes_of[i].size;
    }
    if (bytes > kMaxTextBytes) return false;
    TextRef text;
    // The function is `noexcept`: an escaping `bad_alloc` would end the process.
    try {
        text = Text::build(bytes, chars, [&](char* out) {
            copy_bytes(out, literal[0]->data(), literal[0]->size());
            out += literal[0]->size();
            for (uint32_t i = 0; i < count; ++i) {
                copy_bytes(out, bytes_of[i].data, bytes_of[i].size);
                out += bytes_of[i].size;
                copy_bytes(out, literal[i + 1]->data(), literal[i + 1]->size());
                out += literal[i + 1]->size();
            }
        });
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Must follow the build, which reads bytes borrowed from these values. Slots from 1 on are raw
    // storage afterwards, and the caller must not destroy them again.
    for (uint32_t i = 1; i < count; ++i)
        values[i].~Value();
    values[0] = Value::from_text(std::move(text));
    return true;
}

// Unlike a successful fill, this leaves the moved-from values constructed, so their slots still
// have to be destroyed by the caller.
std::vector<Value> text_template_pieces(const TextTemplate& t, Value* values, uint32_t count) {
    std::vector<Value> pieces;
    pieces.reserve(2 * size_t{count} + 1);
    for (uint32_t i = 0; i <= count; ++i) {
        // Value i - 1 stands between literals i - 1 and i, so it goes in before literal i.
        if (i > 0) pieces.push_back(std::move(values[i - 1]));
        if (!t.literals[i]->empty()) pieces.push_back(Value::from_text(t.literals[i]));
    }
    return pieces;
}

}  // namespace sirav
