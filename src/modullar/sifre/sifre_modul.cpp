// The `şifrə` module: its fifteen builtins in table order, then the list
// `alqoritmlər` of the digest names `heş` accepts.
#include "modullar/kit/modul_qurma.h"
#include "modullar/sifre/sifre.h"
#include "modullar/sifre/sifre_daxili.h"

namespace sirav {

namespace {

// The two numbers are the least and the greatest argument count. Functions such as
// sifre_parol_yoxla index args[0] and args[1] without looking at the size, so their minimum here
// must not drop below what they index.
constexpr NativeEntry kSifre[] = {
    {"heş", 1, 2, &sifre_hes},
    {"HMAC", 2, 3, &sifre_hmac},
    {"parolHeş", 1, 1, &sifre_parol_hes},
    {"parolYoxla", 2, 2, &sifre_parol_yoxla},
    {"parolAçarı", 2, 2, &sifre_parol_acari},
    {"açarYarat", 0, 0, &sifre_acar_yarat},
    {"şifrələ", 2, 3, &sifre_sifrele},
    {"şifrəAç", 2, 3, &sifre_sifre_ac},
    {"şifrəAçMətn", 2, 3, &sifre_sifre_ac_metn},
    {"təsadüfiBayt", 0, 1, &sifre_tesadufi_bayt},
    {"təsadüfiMətn", 0, 1, &sifre_tesadufi_metn},
    {"UUID", 0, 0, &sifre_uuid},
    {"bərabərdir", 2, 2, &sifre_beraberdir},
    {"tokenYarat", 2, 2, &sifre_token_yarat},
    {"tokenOxu", 2, 2, &sifre_token_oxu},
};

}  // namespace

Value register_sifre_module(Interpreter&) {
    // Built from kDigestNames at registration, so the list scripts see follows that array with no
    // second copy to keep in step.
    std::vector<Value> names;
    for (std::string_view name : kDigestNames)
        names.push_back(text_value_from_str(name));
    return module_from_table("şifrə", kSifre, {{"alqoritmlər", list_value_new(std::move(names))}});
}

}  // namespace sirav
