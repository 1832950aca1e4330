// Sealed values: AES-256-GCM under a 32-byte key, laid out as the version
// byte 0x01, a fresh 12-byte nonce, the ciphertext and the 16-byte tag.
// Opening releases the plaintext only after the tag has checked out.
#include <openssl/evp.h>

#include <algorithm>

#include "modullar/kit/kit.h"
#include "modullar/kodlasdirma/kodlasdirma.h"
#include "modullar/sifre/sifre_daxili.h"

namespace sirav {

namespace {

// The first byte of sealed data. open_sealed_value refuses any other value, so changing it makes
// data sealed earlier unreadable.
constexpr unsigned char kVersion = 0x01;
// EVP_EncryptInit_ex takes the key as a bare pointer without a length, so check_key_bytes has to
// enforce this size beforehand.
constexpr size_t kKeyLength = 32;
// 12 bytes is OpenSSL's default nonce length for GCM, and the code never sets another; a different
// value here would also need a call that sets it on the context.
constexpr size_t kNonceLength = 12;
constexpr size_t kTagLength = 16;
// 1 + 12 + 16 = 29 bytes, the size of a sealed empty plaintext.
constexpr size_t kMinSealed = 1 + kNonceLength + kTagLength;

constexpr std::string_view kSealParameters[] = {"verilən", "açar", "əlavə"};
// Only the names differ from kSealParameters; the order must stay data, key, associated data,
// because bind_and_open reads the slots by number.
constexpr std::string_view kOpenTextParameters[] = {"v", "a", "e"};

Flow sealing_error(std::string_view message) {
    return runtime_error_from_str("ŞifrələməXətası", message, "SRV-R005");
}

// One message for both causes, since a failed GCM tag cannot tell altered data from a wrong key.
Flow tamper_error() {
    return sealing_error("şifrəli məlumat dəyişdirilib və ya açar yanlışdır");
}

// Owns the context, so every early return frees it. Allocation may fail: users test `ctx` before
// the first call, and EVP_CIPHER_CTX_free accepts null. Copying the struct would free the context
// twice.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Bytes of exactly 32: the key. A text is refused whatever it holds.
Result<std::string> check_key_bytes(const Value& key) {
    if (key.is_text())
        return sealing_error(
            "açar mətn ola bilməz — `şifrə.açarYarat()` və ya paroldan: "
            "`şifrə.parolAçarı(parol, duz)`");
    if (!key.is(Value::Bytes))
        return runtime_error_new(
            "TipXətası", format_message("açar bayt olmalıdır, `{}` gəlib", {value_type_text(key)}),
            "SRV-T001");
    std::string_view bytes = key.as_bytes().view();
    if (bytes.size() != kKeyLength)
        return runtime_error_new(
            "ŞifrələməXətası",
            format_message("açar 32 bayt olmalıdır ({} bayt verilib) — `şifrə.açarYarat()` işlədin",
                           {std::to_string(bytes.size())}),
            "SRV-R005");
    return std::string(bytes);
}

// Feeds `input` in pieces that OpenSSL's int lengths can carry; GCM gives
// back as many bytes as it takes, so `output` moves on by the same
// amount. A null `output` feeds associated data.
bool cipher_update(EVP_CIPHER_CTX* ctx, bool encrypt, unsigned char* output,
                   std::string_view input) {
    // 2^30 is below the int limit of 2^31 - 1; a 3 GiB input takes three rounds.
    constexpr size_t kPiece = size_t{1} << 30;
    // An empty input makes no OpenSSL call at all, so empty associated data and an empty plaintext
    // are simply skipped.
    while (!input.empty()) {
        size_t piece = std::min(input.size(), kPiece);
        int length = 0;
        int ok =
            encrypt
                ? EVP_EncryptUpdate(ctx, output, &length, bytes_of(input), static_cast<int>(piece))
                : EVP_DecryptUpdate(ctx, output, &length, bytes_of(input), static_cast<int>(piece));
        if (ok != 1) return false;
        if (output) output += length;
        input.remove_prefix(piece);
    }
    return true;
}

// The ciphertext followed by the tag; none only when the library fails.
std::optional<std::string> aes256gcm_seal(std::string_view key, std::string_view nonce,
                                          std::string_view plaintext, std::string_view extra) {
    CipherContext cipher;
    // Sized for ciphertext and tag at once; the tag is written at offset plaintext.size().
    std::string out(plaintext.size() + kTagLength, '\0');
    unsigned char* data = reinterpret_cast<unsigned char*>(out.data());
    int length = 0;
    // The order is fixed by GCM: key and nonce, associated data, text, final step, and only then
    // the tag. The final step produces no bytes in this mode, so its output pointer may already
    // aim at the place of the tag. The chain stops at the first failure.
    if (!cipher.ctx ||
        EVP_EncryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, bytes_of(key),
                           bytes_of(nonce)) != 1 ||
        !cipher_update(cipher.ctx, true, nullptr, extra) ||
        !cipher_update(cipher.ctx, true, data, plaintext) ||
        EVP_EncryptFinal_ex(cipher.ctx, data + plaintext.size(), &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_GET_TAG, kTagLength,
                            data + plaintext.size()) != 1)
        return std::nullopt;
    return out;
}

// The plaintext of ciphertext-with-tag, or none when the tag does not
// verify; what was decrypted is wiped then, never handed out.
std::optional<std::string> aes256gcm_open(std::string_view key, std::string_view nonce,
                                          std::string_view sealed, std::string_view extra) {
    // Needs at least kTagLength bytes, or the subtraction wraps around. The kMinSealed check in
    // open_sealed_value guarantees that.
    std::string_view ciphertext = sealed.substr(0, sealed.size() - kTagLength);
    // A copy, because EVP_CIPHER_CTX_ctrl takes a pointer to non-const memory.
    std::string tag(sealed.substr(ciphertext.size()));
    CipherContext cipher;
    std::string plain(ciphertext.size(), '\0');
    unsigned char* data = reinterpret_cast<unsigned char*>(plain.data());
    int length = 0;
    // The tag has to be set before the final step, which is where it is verified. By then the
    // updates have already written decrypted bytes into `plain`, so a failure there leaves
    // unverified plaintext behind.
    bool ok = cipher.ctx &&
              EVP_DecryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, bytes_of(key),
                                 bytes_of(nonce)) == 1 &&
              cipher_update(cipher.ctx, false, nullptr, extra) &&
              cipher_update(cipher.ctx, false, data, ciphertext) &&
              EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_TAG, kTagLength, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(cipher.ctx, data + ciphertext.size(), &length) == 1;
    if (!ok) {
        wipe_secret(plain);
        return std::nullopt;
    }
    return plain;
}

// Accepts the bytes that `şifrələ` returns, or a text holding them in Base64. The shape of the
// data is checked before the key, so foreign data is reported as such even when the key is wrong
// too.
Result<std::string> open_sealed_value(const Value& data, const Value& key, const Value& extra) {
    std::string sealed;
    if (data.is_text()) {
        std::optional<std::string> decoded =
            base64_decode(base64_pad_text(data.text_view()), false);
        if (!decoded) return sealing_error("şifrəli mətn base64 deyil");
        sealed = std::move(*decoded);
    } else {
        sealed = TRY(arg_text_or_bytes(data, "şifrəAç"));
    }
    // The length test comes first so that sealed[0] exists. The cast makes the comparison
    // independent of whether char is signed.
    if (sealed.size() < kMinSealed || static_cast<unsigned char>(sealed[0]) != kVersion)
        return sealing_error("bu, `şifrə.şifrələ` ilə şifrələnmiş məlumat deyil");
    std::string key_bytes = TRY(check_key_bytes(key));
    std::string extra_bytes = TRY(arg_text_or_bytes(extra, "şifrəAç"));
    std::string_view view(sealed);
    // The nonce sits at offsets 1 to 12, and ciphertext with tag starts at 13. A 5-byte plaintext
    // is thus sealed as 1 + 12 + 5 + 16 = 34 bytes.
    std::optional<std::string> plain = aes256gcm_open(key_bytes, view.substr(1, kNonceLength),
                                                      view.substr(1 + kNonceLength), extra_bytes);
    if (!plain) return tamper_error();
    return std::move(*plain);
}

// Common path of the two opening builtins; they differ in parameter names, in the function name
// passed on for binding, and in what they do with the plaintext.
Result<std::string> bind_and_open(std::span<Value> args, std::span<NamedArg> named,
                                  std::string_view function,
                                  std::span<const std::string_view> parameters) {
    ArgSlots slots = TRY(bind_named_args(function, args, named, parameters));
    // Absent associated data means empty bytes, the same default as in sifre_sifrele; if the two
    // differed, data sealed without it would fail to open.
    Value extra = slot_or(slots, 2, bytes_value_new(""));
    return open_sealed_value(optional_arg(slots, 0), optional_arg(slots, 1), extra);
}

}  // namespace

// Draws a new nonce on every call and stores it in the output, since opening needs it. Reusing a
// nonce under the same key breaks GCM, so it must never be cached or derived from the input.
Flow sifre_sifrele(Interpreter&, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("şifrələ", args, named, kSealParameters));
    std::string nonce = TRY(draw_random_bytes(kNonceLength));
    std::string key = TRY(check_key_bytes(optional_arg(slots, 1)));
    std::string plaintext = TRY(arg_text_or_bytes(optional_arg(slots, 0), "şifrələ"));
    std::string extra = TRY(arg_text_or_bytes(slot_or(slots, 2, bytes_value_new("")), "şifrələ"));
    std::optional<std::string> sealed = aes256gcm_seal(key, nonce, plaintext, extra);
    if (!sealed) return sealing_error("məlumat şifrələnmədi");
    std::string out;
    // The exact final size: `sealed` already includes the tag.
    out.reserve(1 + kNonceLength + sealed->size());
    out.push_back(static_cast<char>(kVersion));
    out += nonce;
    out += *sealed;
    return bytes_value_new(std::move(out));
}

Flow sifre_sifre_ac(Interpreter&, const NativeFunction&, std::span<Value> args,
                    std::span<NamedArg> named) {
    return bytes_value_new(TRY(bind_and_open(args, named, "şifrəAç", kSealParameters)));
}

Flow sifre_sifre_ac_metn(Interpreter&, const NativeFunction&, std::span<Value> args,
                         std::span<NamedArg> named) {
    std::string plain = TRY(bind_and_open(args, named, "şifrəAçMətn", kOpenTextParameters));
    // The tag has verified by now, so this is intact data that was never text; the message points
    // to `şifrəAç`, which returns bytes.
    if (!utf8::valid(plain)) {
        wipe_secret(plain);
        return sealing_error("açılan məlumat UTF-8 mətn deyil — `şifrəAç` işlədin");
    }
    return text_value_from_string(std::move(plain));
}

}  // namespace sirav
