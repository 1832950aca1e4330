// What the files of the `şifrə` module share among themselves: the
// builtins that sifre_modul.cpp registers, the digest names of
// `alqoritmlər` and the wiping of secrets. Not for other modules: they use sifre.h.
#pragma once

#include <openssl/crypto.h>

#include <span>
#include <string>
#include <string_view>

#include "api/yerli.h"
#include "modullar/sifre/sifre.h"

namespace sirav {

// The ten names `heş` accepts, in the order of `alqoritmlər`.
inline constexpr std::string_view kDigestNames[] = {
    "md5",    "sha1",     "sha224",   "sha256",  "sha384",
    "sha512", "sha3_256", "sha3_512", "blake2b", "blake2s",
};

// Overwrites a buffer that held a secret before it is released.
inline void wipe_secret(std::string& secret) noexcept {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
}

#define SIRAV_SIFRE_BUILTIN(name)                                                     \
    Flow name(Interpreter& interp, const NativeFunction& self, std::span<Value> args, \
              std::span<NamedArg> named)

SIRAV_SIFRE_BUILTIN(sifre_hes);
SIRAV_SIFRE_BUILTIN(sifre_hmac);
SIRAV_SIFRE_BUILTIN(sifre_beraberdir);
SIRAV_SIFRE_BUILTIN(sifre_acar_yarat);
SIRAV_SIFRE_BUILTIN(sifre_tesadufi_bayt);
SIRAV_SIFRE_BUILTIN(sifre_tesadufi_metn);
SIRAV_SIFRE_BUILTIN(sifre_uuid);
SIRAV_SIFRE_BUILTIN(sifre_parol_hes);
SIRAV_SIFRE_BUILTIN(sifre_parol_yoxla);
SIRAV_SIFRE_BUILTIN(sifre_parol_acari);
SIRAV_SIFRE_BUILTIN(sifre_sifrele);
SIRAV_SIFRE_BUILTIN(sifre_sifre_ac);
SIRAV_SIFRE_BUILTIN(sifre_sifre_ac_metn);
SIRAV_SIFRE_BUILTIN(sifre_token_yarat);
SIRAV_SIFRE_BUILTIN(sifre_token_oxu);

#undef SIRAV_SIFRE_BUILTIN

}  // namespace sirav
