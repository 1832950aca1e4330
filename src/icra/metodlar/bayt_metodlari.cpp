// The methods of byte strings, and the lenient Base64 reader.
#include "icra/metodlar/bayt_metodlari.h"

#include <array>

#include "deyer/deyerler.h"
#include "emeliyyat/durma.h"
#include "emeliyyat/kodlayici.h"
#include "icra/metodlar/aileler.h"
#include "icra/metodlar/metod_komekci.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// Turns byte strings into lengths, text, lists and Base64, and reads Base64 back leniently. A
// lookup table built at compile time drives the reader, which takes one input byte at a time and
// gathers six-bit values until a whole byte is ready. Both Base64 directions run through
// `walk_stopping`, whose callback answers with the next position to visit.
constexpr uint8_t kSkip = 0xFE;
constexpr uint8_t kBad = 0xFF;

// The 6-bit value of each byte of the standard alphabet; kSkip for the
// bytes that are passed over, kBad for the rest.
constexpr std::array<uint8_t, 256> make_base64_values() {
    std::array<uint8_t, 256> t{};
    // Every entry starts as bad, so a byte is accepted only if one of the two loops below names
    // it. Both marks lie above 63 and cannot be mistaken for a six-bit value.
    for (auto& v : t)
        v = kBad;
    for (size_t i = 0; i < kBase64Standard.size(); ++i)
        t[static_cast<unsigned char>(kBase64Standard[i])] = static_cast<uint8_t>(i);
    for (char c : std::string_view("\t\n\f\r ="))
        t[static_cast<unsigned char>(c)] = kSkip;
    return t;
}
constexpr auto kBase64Values = make_base64_values();

}  // namespace

Result<std::string> base64_decode_text(Interpreter& interp, std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    int count = 0;
    bool bad = false;
    walk_stopping(interp, 0, text.size(), [&](size_t i) {
        uint8_t v = kBase64Values[static_cast<unsigned char>(text[i])];
        if (v == kSkip) return i + 1;
        if (v == kBad) {
            bad = true;
            return kWalkDone;
        }
        bits = ((bits << 6) | v) & 0x3FFF;  // at most 13 bits are ever waiting
        count += 6;
        // "TWE=" gives 19, 22 and 4: after two values twelve bits wait, 1238 >> 4 = 77 is "M" and
        // four bits stay; the third makes ten, which gives "a" and leaves two bits unwritten.
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
        return i + 1;
    });
    // Ending the walk early carries no reason, so the flag does; bytes decoded before the bad one
    // are discarded.
    if (bad)
        return runtime_error_from_str("KodlaşdırmaXətası", "base64 formatı pozulub", "SRV-L001");
    return out;
}

Value base64_text_value(Interpreter& interp, std::string_view bytes) {
    // Whole groups of three bytes, at least a slice of them, between two
    // questions for a stop signal.
    constexpr size_t kGroupsPerStop = (kStopSliceBytes + 2) / 3 * 3;
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    walk_stopping(interp, 0, bytes.size(), [&](size_t i) {
        // The slice length is a multiple of three, so only the last slice can need "=". Padding in
        // the middle would corrupt the joined text.
        std::string_view groups = bytes.substr(i, kGroupsPerStop);
        append_base64(text, groups, kBase64Standard, true);
        return i + groups.size();
    });
    // Base64 is plain ASCII, so the byte count is also the character count.
    size_t chars = text.size();
    return Value::from_text(Text::make(text, chars));
}

Flow call_bytes_method(Interpreter& interp, const Value& receiver, MethodName method) {
    const BytesRecord& bytes = receiver.as_bytes();
    switch (method) {
        case MethodName::uzunluq:
            return Value::from_int(static_cast<int64_t>(bytes.size()));
        case MethodName::mətnƏt: {
            std::string text;
            utf8::append_lossy(text, bytes.view());
            return text_value_from_string(std::move(text));
        }
        case MethodName::siyahıyaÇevir: {
            std::vector<Value> items;
            items.reserve(bytes.size());
            for (size_t i = 0; i < bytes.size(); ++i)
                items.push_back(Value::from_int(bytes.at(i)));
            return list_value_new(std::move(items));
        }
        case MethodName::base64Kodla:
            return base64_text_value(interp, bytes.view());
        default:
            return unknown_member_error(receiver, method_name_text(method));
    }
}

}  // namespace sirav
