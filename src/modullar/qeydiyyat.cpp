/*
 * Ties each standard module's name to the function that builds it and to the moment it is built,
 * at start or on first import. One constant table holds these rows, and the list of names is
 * computed from it at compile time, so the two cannot drift apart in content or order. Both
 * accessors hand out this constant data and build no module themselves.
 */
#include "modullar/qeydiyyat.h"

#include <algorithm>
#include <array>
#include <vector>

#include "modullar/csv/csv.h"
#include "modullar/fayl/fayl.h"
#include "modullar/fayl/qovluq.h"
#include "modullar/fayl/yol.h"
#include "modullar/http/http.h"
#include "modullar/json/json.h"
#include "modullar/kodlasdirma/kodlasdirma.h"
#include "modullar/konsol/konsol_modul.h"
#include "modullar/metn/metn.h"
#include "modullar/naxis/naxis.h"
#include "modullar/riyaziyyat/riyaziyyat.h"
#include "modullar/sap/sap.h"
#include "modullar/sebeke/sebeke.h"
#include "modullar/sifre/sifre.h"
#include "modullar/sistem/jurnal.h"
#include "modullar/sistem/sistem.h"
#include "modullar/sixma/sixma.h"
#include "modullar/tesadufi/tesadufi.h"
#include "modullar/test/test_modul.h"
#include "modullar/toml/toml.h"
#include "modullar/vaxt/vaxt.h"
#include "modullar/veb/veb.h"
#include "modullar/verilenler/verilenler.h"
#include "modullar/xml/xml.h"

namespace sirav {

namespace {

// Row order is the registry order, and `AtStart` rows must stay ahead of the `OnImport` ones. A
// new module needs its header above and one row here; the name list follows by itself.
constexpr ModuleRow kModules[] = {
    {"paralel", ModuleRow::AtStart, &build_paralel_module},
    {"sap", ModuleRow::AtStart, &build_sap_module},
    {"riyaziyyat", ModuleRow::AtStart, &build_riyaziyyat},
    {"mətn", ModuleRow::AtStart, &build_metn},
    {"təsadüfi", ModuleRow::AtStart, &build_tesadufi},
    {"vaxt", ModuleRow::AtStart, &build_vaxt_module},
    {"fayl", ModuleRow::AtStart, &build_fayl_module},
    {"qovluq", ModuleRow::AtStart, &build_qovluq_module},
    {"yol", ModuleRow::AtStart, &build_yol_module},
    {"json", ModuleRow::AtStart, &build_json_module},
    {"naxış", ModuleRow::AtStart, &build_naxis_module},
    {"sistem", ModuleRow::AtStart, &build_sistem_module},
    {"konsol", ModuleRow::AtStart, &register_konsol_module},
    {"jurnal", ModuleRow::AtStart, &build_jurnal_module},
    {"test", ModuleRow::AtStart, &register_test_module},
    {"veb", ModuleRow::AtStart, &register_veb_module},
    {"kodlaşdırma", ModuleRow::OnImport, &register_kodlasdirma_module},
    {"şifrə", ModuleRow::OnImport, &register_sifre_module},
    {"sıxma", ModuleRow::OnImport, &register_sixma_module},
    {"csv", ModuleRow::OnImport, &register_csv_module},
    {"toml", ModuleRow::OnImport, &register_toml_module},
    {"xml", ModuleRow::OnImport, &register_xml_module},
    {"http", ModuleRow::OnImport, &register_http_module},
    {"şəbəkə", ModuleRow::OnImport, &register_sebeke_module},
    {"verilənlər", ModuleRow::OnImport, &register_verilenler_module},
};

// A separate array is needed because a span of names wants them side by side, while in the table
// each sits between the other fields of its row. The array takes its size from the table.
constexpr auto kModuleNames = [] {
    std::array<std::string_view, std::size(kModules)> names{};
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = kModules[i].name;
    return names;
}();

}  // namespace

ModuleTable standard_modules() {
    return kModules;
}

// The span points into static storage, so it stays valid for the whole run.
std::span<const std::string_view> list_module_names() {
    return kModuleNames;
}

}  // namespace sirav
