// The cryptography module `şifrə` on OpenSSL 3: message digests and HMAC
// by name (`hash_dispatch`, `hmac_dispatch`), the comparison of secrets
// over their whole length (`secrets_equal`), secure random bytes as a
// result (`draw_random_bytes`), and the module's registrar.
// The builtins live by concern in sifre_*.cpp: digests and HMAC, random
// values, scrypt password hashes, sealed values (AES-256-GCM) and JWT.
//
// No key, password or plaintext ever enters an error message, and buffers
// that held a derived key or a plaintext that failed its check are wiped
// before they are released.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/yerli.h"

namespace sirav {

// The digest of `data` under one of the twelve names "md5", "sha1",
// "sha224", "sha256", "sha384", "sha512", "sha3_224", "sha3_256",
// "sha3_384", "sha3_512", "blake2b", "blake2s" (matched exactly); none for
// any other name.
std::optional<std::string> hash_dispatch(std::string_view algorithm, std::string_view data);

// HMAC (RFC 2104) of `message` under `key` with the digest of the same
// twelve names; none for any other name. Keys of any length, the empty
// key included.
std::optional<std::string> hmac_dispatch(std::string_view algorithm, std::string_view key,
                                         std::string_view message);

// Equal lengths and equal bytes, decided by OR-ing the XOR of every pair
// without stopping early: the time depends on the length alone.
bool secrets_equal(std::string_view a, std::string_view b) noexcept;

// `ŞifrələməXətası` (SRV-R005): the system's random source failed.
Flow random_source_error();

// `random_bytes` of `size` as a result: the source's failure as
// `random_source_error`. Web session ids are drawn here too.
Result<std::string> draw_random_bytes(size_t size);

Value register_sifre_module(Interpreter& interp);

}  // namespace sirav
