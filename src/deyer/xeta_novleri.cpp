/*
 * Decides whether one error kind falls under another by walking parent names upward through a flat
 * array. The walk alternates two steps: compare the current name with the wanted ancestor, then
 * search the table for its row to get the next parent. Rows are linked only by text, so their
 * order does not affect the answer.
 */
#include "deyer/xeta_novleri.h"

namespace sirav {

// Every non-empty parent must match the name of some row exactly, because a name that is not found
// ends the walk as if it were the root.
const std::array<ErrorKindRow, 50> kErrorKinds = {{
    {"Atılan", ""},
    {"Xəta", "Atılan"},
    {"ArqumentXətası", "Xəta"},
    {"TipXətası", "ArqumentXətası"},
    {"DəyərXətası", "ArqumentXətası"},
    {"DiapazonXətası", "ArqumentXətası"},
    {"ÇevrilməXətası", "Xəta"},
    {"RiyaziXəta", "Xəta"},
    {"BölməXətası", "RiyaziXəta"},
    {"DaşmaXətası", "RiyaziXəta"},
    {"KolleksiyaXətası", "Xəta"},
    {"İndeksXətası", "KolleksiyaXətası"},
    {"AçarXətası", "KolleksiyaXətası"},
    {"BoşKolleksiyaXətası", "KolleksiyaXətası"},
    {"GirişÇıxışXətası", "Xəta"},
    {"FaylTapılmadıXətası", "GirişÇıxışXətası"},
    {"İcazəXətası", "GirişÇıxışXətası"},
    {"ŞəbəkəXətası", "Xəta"},
    {"BağlantıXətası", "ŞəbəkəXətası"},
    {"VaxtBitdiXətası", "ŞəbəkəXətası"},
    {"HTTPXətası", "ŞəbəkəXətası"},
    {"FormatXətası", "Xəta"},
    {"JSONXətası", "FormatXətası"},
    {"CSVXətası", "FormatXətası"},
    {"TOMLXətası", "FormatXətası"},
    {"YAMLXətası", "FormatXətası"},
    {"XMLXətası", "FormatXətası"},
    {"SıxmaXətası", "FormatXətası"},
    {"KodlaşdırmaXətası", "FormatXətası"},
    {"KonfiqXətası", "Xəta"},
    {"ŞifrələməXətası", "Xəta"},
    {"JWTXətası", "ŞifrələməXətası"},
    {"VerilənlərXətası", "Xəta"},
    {"MəhdudiyyətXətası", "VerilənlərXətası"},
    {"BoşDəyərXətası", "Xəta"},
    {"VaxtXətası", "Xəta"},
    {"ParalellikXətası", "Xəta"},
    {"KanalXətası", "ParalellikXətası"},
    {"DalanXətası", "ParalellikXətası"},
    {"VahidXətası", "TipXətası"},
    {"MüqaviləXətası", "Xəta"},
    {"ÖnŞərtXətası", "MüqaviləXətası"},
    {"SonŞərtXətası", "MüqaviləXətası"},
    {"GözləntiXətası", "Xəta"},
    {"NəticəXətası", "Xəta"},
    {"KritikXəta", "Atılan"},
    {"YaddaşBitdiXətası", "KritikXəta"},
    {"StekDaşmaXətası", "KritikXəta"},
    {"İddiaXətası", "KritikXəta"},
    {"DaxiliXəta", "KritikXəta"},
}};

const ErrorKindRow* error_kind_row(std::string_view name) noexcept {
    for (const ErrorKindRow& row : kErrorKinds)
        if (row.name == name) return &row;
    return nullptr;
}

bool error_kind_is_a(std::string_view kind, std::string_view ancestor) noexcept {
    // The table is a tree of depth at most five; the bound only guards
    // against a broken table.
    for (size_t steps = 0; steps <= kErrorKinds.size(); ++steps) {
        // Comparing before the lookup is what lets a name without a row match itself.
        if (kind == ancestor) return true;
        const ErrorKindRow* row = error_kind_row(kind);
        if (!row || row->parent.empty()) return false;
        // For "VahidXətası" against "Xəta" the names tried are VahidXətası, TipXətası,
        // ArqumentXətası, Xəta: true. "YaddaşBitdiXətası" against "Xəta" goes through KritikXəta
        // to Atılan, whose empty parent gives false.
        kind = row->parent;
    }
    return false;
}

}  // namespace sirav
