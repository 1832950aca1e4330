// The names of the built-in methods: one enumerator per distinct name, and
// the rows that say which names each value type has, in the order that
// member suggestions list them.
//
// A name's enumerator is its identity everywhere after the lookup: the
// dispatcher switches on the value's tag and then on this number, so no
// family ever compares method names as texts. The list below is the one
// place a name is spelled; adding a method means adding it here (once) and
// to its type's row.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace sirav {

// Every distinct built-in method name, in the order of first appearance in
// the rows below.
// clang-format off
#define SIRAV_METHOD_NAMES(X) \
    X(mətnƏt)                 \
    X(tamƏt)                  \
    X(mütləq)                 \
    X(işarə)                  \
    X(cütdür)                 \
    X(təkdir)                 \
    X(kvadrat)                \
    X(onluğaÇevir)            \
    X(ikilik)                 \
    X(onaltılıq)              \
    X(sıraSayı)               \
    X(yazıyla)                \
    X(yuvarlaqlaşdır)         \
    X(aşağıYuvarlaq)          \
    X(yuxarıYuvarlaq)         \
    X(kəs)                    \
    X(tamdır)                 \
    X(sonludur)               \
    X(ədəddir)                \
    X(uzunluq)                \
    X(baytUzunluğu)           \
    X(böyüyə)                 \
    X(kiçiyə)                 \
    X(başBöyük)               \
    X(hərSözBöyük)            \
    X(başKəs)                 \
    X(sonKəs)                 \
    X(əvəz)                   \
    X(əvəzİlk)                \
    X(böl)                    \
    X(sətirlər)               \
    X(simvollar)              \
    X(sözlər)                 \
    X(baytlar)                \
    X(birləşdir)              \
    X(ehtiva)                 \
    X(başlayır)               \
    X(bitir)                  \
    X(tap)                    \
    X(sonTap)                 \
    X(hamısınıTap)            \
    X(say)                    \
    X(dilim)                  \
    X(təkrar)                 \
    X(tərs)                   \
    X(doldur)                 \
    X(solDoldur)              \
    X(sağDoldur)              \
    X(mərkəz)                 \
    X(boşdur)                 \
    X(yalnızBoşluq)           \
    X(rəqəmdir)               \
    X(hərfdir)                \
    X(müqayisə)               \
    X(müqayisəHərfsiz)        \
    X(normalizasiya)          \
    X(latınla)                \
    X(URLKodla)               \
    X(URLAç)                  \
    X(base64Kodla)            \
    X(base64Aç)               \
    X(HTMLQaç)                \
    X(formatla)               \
    X(klonla)                 \
    X(saitdir)                \
    X(samitdir)               \
    X(qalınSait)              \
    X(incəSait)               \
    X(siyahıyaÇevir)          \
    X(əlavə)                  \
    X(əlavəHamısı)            \
    X(daxilEt)                \
    X(sil)                    \
    X(silDəyər)               \
    X(silHamısı)              \
    X(sonunuSil)              \
    X(təmizlə)                \
    X(sırala)                 \
    X(sıralaAçar)             \
    X(qarışdır)               \
    X(tərsinəÇevir)           \
    X(sıralanmış)             \
    X(çevir)                  \
    X(filtr)                  \
    X(yığ)                    \
    X(yığSağdan)              \
    X(düzlə)                  \
    X(düzləÇevir)             \
    X(təkrarsız)              \
    X(qrupla)                 \
    X(hissələrə)              \
    X(pəncərə)                \
    X(zip)                    \
    X(nömrələ)                \
    X(tapİndeks)              \
    X(indeks)                 \
    X(sonİndeks)              \
    X(sayŞərt)                \
    X(hamısı)                 \
    X(hərHansı)               \
    X(heçBiri)                \
    X(ilk)                    \
    X(son)                    \
    X(minimum)                \
    X(maksimum)               \
    X(cəm)                    \
    X(orta)                   \
    X(hərBiri)                \
    X(al)                     \
    X(qoy)                    \
    X(ehtivaDəyər)            \
    X(açarlar)                \
    X(dəyərlər)               \
    X(cütlər)                 \
    X(alVəYaQoy)              \
    X(yenilə)                 \
    X(tərsÇevir)              \
    X(birləşmə)               \
    X(kəsişmə)                \
    X(fərq)                   \
    X(simmetrikFərq)          \
    X(altDəstdir)             \
    X(üstDəstdir)             \
    X(kəsişmir)               \
    X(növbəti)                \
    X(bitdi)                  \
    X(bağla)                  \
    X(atla)                   \
    X(başlat)                 \
    X(uğurludur)              \
    X(HTML)                   \
    X(mətn)                   \
    X(atribut)                \
    X(uşaqSayı)               \
    X(ləğvEt)                 \
    X(ləğvolunub)             \
    X(gözlə)                  \
    X(yoxla)
// clang-format on

enum class MethodName : uint16_t {
    // Zero stands for no name, so a value-initialised `MethodName` is `None` and the listed names
    // start at 1: mətnƏt is 1, tamƏt is 2, mütləq is 3. The text table opens with an empty string
    // to stay in step.
    None = 0,
#define SIRAV_METHOD_ENUMERATOR(name) name,
    // Each listed name becomes an enumerator numbered by its place in the list, which leaves
    // `Count` one past the last name. A name inserted in the middle renumbers all those after it;
    // a name listed twice does not compile.
    SIRAV_METHOD_NAMES(SIRAV_METHOD_ENUMERATOR)
#undef SIRAV_METHOD_ENUMERATOR
        Count
};

// `None` is included, so this is one more than the number of names: the size that an array indexed
// directly by `MethodName` needs.
inline constexpr size_t kMethodNameCount = static_cast<size_t>(MethodName::Count);

// The spelling of each name, indexed by its enumerator (empty for `None`).
inline constexpr std::array<std::string_view, kMethodNameCount> kMethodNameTexts = {
    std::string_view(),
#define SIRAV_METHOD_TEXT(name) std::string_view(#name),
    SIRAV_METHOD_NAMES(SIRAV_METHOD_TEXT)
#undef SIRAV_METHOD_TEXT
};

constexpr std::string_view method_name_text(MethodName name) noexcept {
    // The index is not range-checked. `None` gives an empty text, but `Count` is one past the end
    // of the table and must not be passed.
    return kMethodNameTexts[static_cast<size_t>(name)];
}

namespace method_rows {
using enum MethodName;

// Row sizes are written by hand. Too many names for the size do not compile, but too few do, and
// the rest of the array is filled with zeros, which read as `None`. Change the number together
// with the names.
inline constexpr std::array<MethodName, 2> kBool = {mətnƏt, tamƏt};
// Only mətnƏt and mütləq are shared with other rows; the other nine names belong to integers
// alone. tamƏt is absent here although the rows for booleans, floats and texts have it.
inline constexpr std::array<MethodName, 11> kInteger = {mətnƏt,    mütləq,   işarə,       cütdür,
                                                        təkdir,    kvadrat,  onluğaÇevir, ikilik,
                                                        onaltılıq, sıraSayı, yazıyla};
// A row keeps its own order, not that of the enumerators: this one runs 1, 3, 13, 14, 15, 16, 2,
// 17, 18, 19. A search through a row therefore cannot count on sorted numbers.
inline constexpr std::array<MethodName, 10> kFloat = {
    mətnƏt, mütləq, yuvarlaqlaşdır, aşağıYuvarlaq, yuxarıYuvarlaq,
    kəs,    tamƏt,  tamdır,         sonludur,      ədəddir};
// kəs is also in the float row and tamƏt in the float and boolean rows, each under a single
// number. The number alone does not say which type's method is meant, so the value's tag has to be
// known too.
inline constexpr std::array<MethodName, 52> kText = {
    uzunluq,   baytUzunluğu,    böyüyə,        kiçiyə,  başBöyük,     hərSözBöyük, kəs,
    başKəs,    sonKəs,          əvəz,          əvəzİlk, böl,          sətirlər,    simvollar,
    sözlər,    baytlar,         birləşdir,     ehtiva,  başlayır,     bitir,       tap,
    sonTap,    hamısınıTap,     say,           dilim,   təkrar,       tərs,        doldur,
    solDoldur, sağDoldur,       mərkəz,        boşdur,  yalnızBoşluq, rəqəmdir,    hərfdir,
    müqayisə,  müqayisəHərfsiz, normalizasiya, latınla, URLKodla,     URLAç,       base64Kodla,
    base64Aç,  HTMLQaç,         formatla,      mətnƏt,  klonla,       tamƏt,       saitdir,
    samitdir,  qalınSait,       incəSait};
// base64Kodla is shared with the text row, while base64Aç is listed for texts only.
inline constexpr std::array<MethodName, 4> kBytes = {uzunluq, mətnƏt, siyahıyaÇevir, base64Kodla};
// tap, tapİndeks, indeks and sonİndeks are four separate enumerators, as are tərs and
// tərsinəÇevir. Swapping one for another still compiles as long as both are in the name list, so
// check the spelling.
inline constexpr std::array<MethodName, 51> kList = {
    əlavə,     əlavəHamısı, daxilEt,      sil,          silDəyər,   silHamısı, sonunuSil, təmizlə,
    sırala,    sıralaAçar,  qarışdır,     tərsinəÇevir, sıralanmış, tərs,      dilim,     çevir,
    filtr,     yığ,         yığSağdan,    düzlə,        düzləÇevir, təkrarsız, birləşdir, qrupla,
    hissələrə, pəncərə,     zip,          nömrələ,      uzunluq,    boşdur,    ehtiva,    tap,
    tapİndeks, indeks,      sonİndeks,    say,          sayŞərt,    hamısı,    hərHansı,  heçBiri,
    ilk,       son,         minimum,      maksimum,     cəm,        orta,      hərBiri,   klonla,
    al,        mətnƏt,      siyahıyaÇevir};
// tərsÇevir here and tərsinəÇevir in the list row are different names with different numbers.
// Eight of the twenty names, such as qoy and yenilə, occur in no other row.
inline constexpr std::array<MethodName, 20> kDict = {
    al,     qoy,       sil,   təmizlə, ehtiva,  ehtivaDəyər, uzunluq, boşdur,    açarlar, dəyərlər,
    cütlər, birləşdir, çevir, filtr,   hərBiri, alVəYaQoy,   yenilə,  tərsÇevir, klonla,  mətnƏt};
// birləşmə is not the birləşdir of texts, lists and dictionaries. The seven names from birləşmə to
// kəsişmir are found only in this row; the ones around them are shared.
inline constexpr std::array<MethodName, 18> kSet = {
    əlavə,    sil,           ehtiva, uzunluq,       boşdur,     təmizlə,
    birləşmə, kəsişmə,       fərq,   simmetrikFərq, altDəstdir, üstDəstdir,
    kəsişmir, siyahıyaÇevir, çevir,  filtr,         klonla,     mətnƏt};
// These four names are also in the list, set and range rows, so this row adds nothing to the name
// list.
inline constexpr std::array<MethodName, 4> kTuple = {uzunluq, siyahıyaÇevir, mətnƏt, ehtiva};
// All seven names are in the list row as well. boşdur is not among them, although lists, sets and
// dictionaries have it.
inline constexpr std::array<MethodName, 7> kRange = {siyahıyaÇevir, uzunluq, ehtiva, mətnƏt,
                                                     çevir,         filtr,   cəm};
// This row and the cancel token's are the only two without mətnƏt, so code must not assume that
// every type lists it.
inline constexpr std::array<MethodName, 12> kGenerator = {
    növbəti, bitdi, bağla, siyahıyaÇevir, ilk, çevir, filtr, atla, tap, hərBiri, cəm, uzunluq};
// al is shared with lists and dictionaries, and bitdi with generators; başlat and uğurludur are
// listed only here.
inline constexpr std::array<MethodName, 5> kTask = {al, başlat, bitdi, uğurludur, mətnƏt};
// mətn and mətnƏt are two separate names, and this is the only row that has both.
inline constexpr std::array<MethodName, 8> kHtmlNode = {HTML,    mətn,    mətnƏt,   tap,
                                                        atribut, uzunluq, uşaqSayı, boşdur};
// None of these names is in another row. They close the name list, so yoxla has the highest
// number, one below `Count`.
inline constexpr std::array<MethodName, 4> kCancelToken = {ləğvEt, ləğvolunub, gözlə, yoxla};
}  // namespace method_rows

}  // namespace sirav
