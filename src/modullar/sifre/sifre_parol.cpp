// scrypt password hashes and password keys: `parolHeş`, `parolYoxla`,
// `parolAçarı`. The text "$scrypt$ln=15,r=8,p=1$salt$hash" carries its own
// parameters; reading one never allows more than 256 MiB of work memory,
// checked before anything is decoded or derived.
#include <openssl/evp.h>

#include <charconv>
#include <map>

#include "modullar/kit/kit.h"
#include "modullar/kodlasdirma/kodlasdirma.h"
#include "modullar/sifre/sifre.h"
#include "modullar/sifre/sifre_daxili.h"

namespace sirav {

namespace {

// The cost is 2^15 = 32768, which with r = 8 and p = 1 needs 128 * 8 * (32768 + 1 + 2) = 33557504
// bytes. Stored hashes carry their own parameters and survive a change of these three, but
// `parolAçarı` would derive different keys from the same password and salt.
constexpr int64_t kLogN = 15;
constexpr int64_t kBlockSize = 8;
constexpr int64_t kParallelism = 1;
// Length of the stored hash and of the derived key alike; the `şifrələ` key check demands the same
// 32 bytes.
constexpr size_t kKeyLength = 32;
constexpr size_t kSaltLength = 16;
constexpr uint64_t kMaxMemory = uint64_t{256} << 20;

// scrypt(password, salt, 2^ln, r, p) of `length` bytes; none when the
// parameters are not valid for scrypt.
std::optional<std::string> scrypt_derive(std::string_view password, std::string_view salt,
                                         int64_t ln, int64_t r, int64_t p, size_t length) {
    // scrypt requires 2^ln to be below 2^(16 * r) and r * p to be below 2^30. With r = 1, for
    // example, ln may be at most 15. Keeping ln within 63 also keeps the shifts below defined.
    if (length < 1 || length > 64 || ln < 1 || ln > 63 || r < 1 || p < 1 || ln >= 16 * r ||
        static_cast<unsigned __int128>(r) * static_cast<unsigned __int128>(p) >= (1u << 30))
        return std::nullopt;
    // Computed in 128 bits because the product can exceed 64: r may be close to 2^30 and 2^ln as
    // large as 2^63. The result is the number of bytes scrypt works with.
    unsigned __int128 memory =
        static_cast<unsigned __int128>(128) * static_cast<uint64_t>(r) *
        ((static_cast<unsigned __int128>(1) << ln) + static_cast<uint64_t>(p) + 2);
    if (memory > kMaxMemory) return std::nullopt;
    std::string out(length, '\0');
    // An empty view may hold a null pointer; a valid address goes in with length 0 instead.
    static const char kEmpty = 0;
    const char* password_bytes = password.empty() ? &kEmpty : password.data();
    const unsigned char* salt_bytes =
        reinterpret_cast<const unsigned char*>(salt.empty() ? &kEmpty : salt.data());
    if (EVP_PBE_scrypt(password_bytes, password.size(), salt_bytes, salt.size(), uint64_t{1} << ln,
                       static_cast<uint64_t>(r), static_cast<uint64_t>(p), kMaxMemory,
                       reinterpret_cast<unsigned char*>(out.data()), length) != 1) {
        // A failed derivation may have left partial output behind.
        wipe_secret(out);
        return std::nullopt;
    }
    return out;
}

// Empty pieces are kept and the result has at least one element: "$a$b" gives "", "a" and "b". The
// pieces are views into `text` and must not outlive it.
std::vector<std::string_view> split_at(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The value of `key` as a signed 64-bit integer: white space around it,
// an optional "+" or "-", then one or more decimal digits; none otherwise.
std::optional<int64_t> scrypt_param_int(const std::map<std::string_view, std::string_view>& params,
                                        std::string_view key) {
    auto found = params.find(key);
    if (found == params.end()) return std::nullopt;
    std::string_view text = trim_white_space(found->second);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // Parsed without the sign, so that the magnitude of INT64_MIN, 2^63, can be held as well.
    uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Only digits are left at this point, so the one possible error is a number beyond 64 bits.
    if (error != std::errc()) return std::nullopt;
    if (negative) {
        if (magnitude > uint64_t{1} << 63) return std::nullopt;
        // Negated as unsigned, where wrapping is defined: "-3" becomes 2^64 - 3, and the cast
        // turns that into -3.
        return static_cast<int64_t>(0 - magnitude);
    }
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(magnitude);
}

// Checks a password by deriving again with the salt and parameters found in the text. Malformed
// text gives false, not an error, and cheap checks come first so that scrypt runs only for
// parameters within the limits.
bool verify_scrypt_phc_string(std::string_view password, std::string_view text) {
    std::vector<std::string_view> pieces = split_at(text, '$');
    // The leading "$" produces an empty first piece, hence five pieces for four fields.
    if (pieces.size() != 5 || pieces[1] != "scrypt") return false;
    std::map<std::string_view, std::string_view> params;
    for (std::string_view item : split_at(pieces[2], ',')) {
        std::vector<std::string_view> parts = split_at(item, '=');
        if (parts.size() != 2) return false;
        // A repeated name overwrites the earlier one: "r=8,r=4" leaves 4. Unknown names are stored
        // and never looked up.
        params[parts[0]] = parts[1];
    }
    std::optional<int64_t> ln = scrypt_param_int(params, "ln");
    std::optional<int64_t> r = scrypt_param_int(params, "r");
    std::optional<int64_t> p = scrypt_param_int(params, "p");
    if (!ln || !r || !p) return false;
    // These bounds also keep the 64-bit product below from overflowing: its largest value is 128 *
    // 32 * (2^22 + 18), about 2^34.
    if (*ln < 1 || *ln > 22 || *r < 1 || *r > 32 || *p < 1 || *p > 16) return false;
    // With r = 8 and p = 1, ln = 17 needs about 128 MiB and passes; ln = 18 reaches 256 MiB before
    // p + 2 is added and is refused.
    if (uint64_t{128} * static_cast<uint64_t>(*r) *
            ((uint64_t{1} << *ln) + static_cast<uint64_t>(*p) + 2) >
        kMaxMemory)
        return false;
    std::optional<std::string> salt = base64_decode(base64_pad_text(pieces[3]), false);
    std::optional<std::string> stored = base64_decode(base64_pad_text(pieces[4]), false);
    // The length of the stored hash decides how many bytes are derived, and scrypt_derive accepts
    // 1 to 64.
    if (!salt || !stored || stored->empty() || stored->size() > 64) return false;
    std::optional<std::string> derived =
        scrypt_derive(password, *salt, *ln, *r, *p, stored->size());
    if (!derived) return false;
    // The result is kept in a variable so that the derived bytes can be wiped before returning.
    bool equal = secrets_equal(*derived, *stored);
    wipe_secret(*derived);
    return equal;
}

}  // namespace

// The fresh salt makes two hashes of one password differ, so hashes cannot be compared as texts;
// `parolYoxla` has to derive again.
Flow sifre_parol_hes(Interpreter&, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    std::string password = TRY(arg_text_or_bytes(args[0], "parolHeş"));
    std::string salt = TRY(draw_random_bytes(kSaltLength));
    std::optional<std::string> hash =
        scrypt_derive(password, salt, kLogN, kBlockSize, kParallelism, kKeyLength);
    // Wiped before the result is examined, so the error path leaves no copy here either.
    wipe_secret(password);
    if (!hash) return runtime_error_from_str("ŞifrələməXətası", "scrypt alınmadı", "SRV-R005");
    std::string text = format_message(
        "$scrypt$ln={},r={},p={}$",
        {std::to_string(kLogN), std::to_string(kBlockSize), std::to_string(kParallelism)});
    append_base64(text, salt, kBase64Standard, false);
    text.push_back('$');
    append_base64(text, *hash, kBase64Standard, false);
    return text_value_from_string(std::move(text));
}

Flow sifre_parol_yoxla(Interpreter&, const NativeFunction&, std::span<Value> args,
                       std::span<NamedArg>) {
    std::string password = TRY(arg_text_or_bytes(args[0], "parolYoxla"));
    // The temporary text lives until the end of this statement, which covers the views that the
    // check takes into it.
    bool equal = verify_scrypt_phc_string(password, library_value_text(args[1]));
    wipe_secret(password);
    return Value::from_bool(equal);
}

// Unlike `parolHeş`, the salt comes from the caller: the same password and salt give the same key
// again, so the caller has to keep the salt. The 32 bytes returned fit the key argument of
// `şifrələ`.
Flow sifre_parol_acari(Interpreter&, const NativeFunction&, std::span<Value> args,
                       std::span<NamedArg>) {
    std::string password = TRY(arg_text_or_bytes(args[0], "parolAçarı"));
    std::string salt = TRY(arg_text_or_bytes(args[1], "parolAçarı"));
    std::optional<std::string> key =
        scrypt_derive(password, salt, kLogN, kBlockSize, kParallelism, kKeyLength);
    wipe_secret(password);
    if (!key) return runtime_error_from_str("ŞifrələməXətası", "scrypt alınmadı", "SRV-R005");
    return bytes_value_new(std::move(*key));
}

}  // namespace sirav
