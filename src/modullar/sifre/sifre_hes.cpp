// Digests and HMAC by name, and the builtins `heş`, `HMAC` and
// `bərabərdir`.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "modullar/kit/kit.h"
#include "modullar/sifre/sifre.h"
#include "modullar/sifre/sifre_daxili.h"
#include "ortaq/unikod.h"

namespace sirav {

namespace {

// Computes digests and HMACs by algorithm name and compares secrets, for scripts and for other C++
// code. `find_digest` looks the name up in `kDigests` for `hash_dispatch` and `hmac_dispatch`,
// which return raw bytes, or nothing when the name is unknown or OpenSSL fails. The builtins above
// them read the script's arguments and write the result as hexadecimal. `sifre_hes` normalizes
// names and admits only those in `kDigestNames`, while `sifre_hmac` lowers the case and leaves the
// decision to `hmac_dispatch`.
struct DigestName {
    std::string_view name;
    // A function rather than its result, so the table can be built at compile time and OpenSSL is
    // called only when a digest is used.
    const EVP_MD* (*md)();
    // The HMAC context takes its digest by this name, not as an `EVP_MD`.
    const char* openssl_name;
};

// Has to contain each name of `kDigestNames`, because `sifre_hes` dereferences the result for a
// listed name. It holds two more, "sha3_224" and "sha3_384", which only direct callers and HMAC
// can reach.
constexpr DigestName kDigests[] = {
    {"md5", &EVP_md5, "MD5"},
    {"sha1", &EVP_sha1, "SHA1"},
    {"sha224", &EVP_sha224, "SHA224"},
    {"sha256", &EVP_sha256, "SHA256"},
    {"sha384", &EVP_sha384, "SHA384"},
    {"sha512", &EVP_sha512, "SHA512"},
    {"sha3_224", &EVP_sha3_224, "SHA3-224"},
    {"sha3_256", &EVP_sha3_256, "SHA3-256"},
    {"sha3_384", &EVP_sha3_384, "SHA3-384"},
    {"sha3_512", &EVP_sha3_512, "SHA3-512"},
    {"blake2b", &EVP_blake2b512, "BLAKE2B-512"},
    {"blake2s", &EVP_blake2s256, "BLAKE2S-256"},
};

const DigestName* find_digest(std::string_view name) {
    for (const DigestName& digest : kDigests)
        if (digest.name == name) return &digest;
    return nullptr;
}

// The HMAC implementation, fetched once per process.
EVP_MAC* hmac_algorithm() {
    // A failed fetch is kept as null too, and `hmac_dispatch` then returns nothing on later calls
    // as well.
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return mac;
}

struct MacContext {
    EVP_MAC_CTX* ctx;
    ~MacContext() { EVP_MAC_CTX_free(ctx); }
};

// `heş` accepts the names of `alqoritmlər` in any case and with "-"
// anywhere, and "sha3256"/"sha3512" for the SHA-3 pair.
std::string normalize_digest_name(const Value& value) {
    std::string lowered = unicode_lowercase(library_value_text(value));
    std::string name;
    for (char c : lowered)
        if (c != '-') name.push_back(c);
    // "SHA3-256" has become "sha3256" by now and needs its underscore back; "sha3_256" comes
    // through the loop unchanged.
    if (name == "sha3256") return "sha3_256";
    if (name == "sha3512") return "sha3_512";
    return name;
}

bool listed_digest(std::string_view name) {
    for (std::string_view listed : kDigestNames)
        if (listed == name) return true;
    return false;
}

// The order fixes the slot numbers used with `slot_given` and `optional_arg`: here 0 is the data
// and 1 the algorithm.
constexpr std::string_view kHesParameters[] = {"x", "alqoritm"};
constexpr std::string_view kHmacParameters[] = {"mesaj", "açar", "alqoritm"};

}  // namespace

std::optional<std::string> hash_dispatch(std::string_view algorithm, std::string_view data) {
    const DigestName* digest = find_digest(algorithm);
    if (!digest) return std::nullopt;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out, &length, digest->md(), nullptr) != 1)
        return std::nullopt;
    // The length is passed because a digest may contain zero bytes.
    return std::string(reinterpret_cast<char*>(out), length);
}

std::optional<std::string> hmac_dispatch(std::string_view algorithm, std::string_view key,
                                         std::string_view message) {
    const DigestName* digest = find_digest(algorithm);
    if (!digest || !hmac_algorithm()) return std::nullopt;
    MacContext mac{EVP_MAC_CTX_new(hmac_algorithm())};
    if (!mac.ctx) return std::nullopt;
    // Length 0 makes OpenSSL measure the string itself; the end marker closes the array.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST,
                                         const_cast<char*>(digest->openssl_name), 0),
        OSSL_PARAM_construct_end(),
    };
    // A non-null pointer for the empty key: the provider refuses a null one.
    static const unsigned char kNoKey = 0;
    const unsigned char* key_bytes =
        key.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(key.data());
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (EVP_MAC_init(mac.ctx, key_bytes, key.size(), params) != 1 ||
        EVP_MAC_update(mac.ctx, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        EVP_MAC_final(mac.ctx, out, &length, sizeof out) != 1)
        return std::nullopt;
    return std::string(reinterpret_cast<char*>(out), length);
}

bool secrets_equal(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // A differing pair leaves a bit set for good: 0x61 against 0x63 gives 0x02, and later equal
    // pairs cannot clear it.
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

Flow sifre_hes(Interpreter&, const NativeFunction&, std::span<Value> args,
               std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("heş", args, named, kHesParameters));
    const Value* given = slot_given(slots, 1);
    std::string algorithm = given ? normalize_digest_name(*given) : "sha256";
    // Checked before the data is read, so an unknown name is reported first, together with the
    // accepted ones.
    if (!listed_digest(algorithm)) {
        std::string names;
        for (std::string_view listed : kDigestNames) {
            if (!names.empty()) names += ", ";
            names += listed;
        }
        return runtime_error_new(
            "DəyərXətası", format_message("`{}` tanınmır — {}", {algorithm, names}), "SRV-T001");
    }
    std::string data = TRY(arg_text_or_bytes(optional_arg(slots, 0), "heş"));
    return text_value_from_string(hex_encode(*hash_dispatch(algorithm, data)));
}

Flow sifre_hmac(Interpreter&, const NativeFunction&, std::span<Value> args,
                std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("HMAC", args, named, kHmacParameters));
    const Value* given = slot_given(slots, 2);
    // Dashes stay, unlike in `heş`: "SHA256" is accepted, "SHA-256" is not.
    std::string algorithm = given ? unicode_lowercase(library_value_text(*given)) : "sha256";
    std::string key = TRY(arg_text_or_bytes(optional_arg(slots, 1), "HMAC"));
    std::string message = TRY(arg_text_or_bytes(optional_arg(slots, 0), "HMAC"));
    std::optional<std::string> mac = hmac_dispatch(algorithm, key, message);
    // Comes before the test of `mac`, so this copy of the key is overwritten whether or not a MAC
    // was made.
    wipe_secret(key);
    if (!mac)
        return runtime_error_new(
            "DəyərXətası", format_message("unsupported hash type {}", {algorithm}), "SRV-R005");
    return text_value_from_string(hex_encode(*mac));
}

Flow sifre_beraberdir(Interpreter&, const NativeFunction&, std::span<Value> args,
                      std::span<NamedArg>) {
    std::string a = TRY(arg_text_or_bytes(args[0], "bərabərdir"));
    std::string b = TRY(arg_text_or_bytes(args[1], "bərabərdir"));
    return Value::from_bool(secrets_equal(a, b));
}

}  // namespace sirav
