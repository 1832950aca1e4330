/*
 * Settles the thread's two machine switches from the environment and answers which annotation
 * names are attributes. The inline readers in the header call a decider here only while their
 * thread-local switch is Undecided; the decider stores On or Off there, so later calls on that
 * thread stop at the inline test. The defaults are opposite: the machine runs unless it is told
 * not to, and the report stays off unless it is asked for.
 */
#include "muhit/masin_acari.h"

#include <array>
#include <cstdlib>

#include "ortaq/utf8.h"

namespace sirav {

namespace {

// The size is written out: a name too many fails to compile, while one too few would leave an
// empty view at the end, which an empty name would match.
constexpr std::array<std::string_view, 28> kBuiltinAttributes = {"sınaq",
                                                                 "sınaqQrupu",
                                                                 "sınaqVerilənlər",
                                                                 "sınaqdan_keçməyib",
                                                                 "əvvəl",
                                                                 "sonra",
                                                                 "atla",
                                                                 "yaddaşla",
                                                                 "saf",
                                                                 "daxili",
                                                                 "xaric",
                                                                 "quyruqRekursiya",
                                                                 "köhnəlmiş",
                                                                 "xarici",
                                                                 "tənbəl",
                                                                 "statik",
                                                                 "yalnızHədəf",
                                                                 "əgərHədəf",
                                                                 "əgərKompilyasiya",
                                                                 "cədvəl",
                                                                 "sütun",
                                                                 "açar",
                                                                 "əlaqə",
                                                                 "keçici",
                                                                 "API",
                                                                 "json",
                                                                 "jsonAtla",
                                                                 "jsonStandart"};

}  // namespace

bool detail::read_env_switch(EnvSwitch& sw, const char* variable) {
    if (!sw.read) {
        const char* env = std::getenv(variable);
        // The null test comes first because a string_view cannot be made from a null pointer. The
        // match is exact, so "true" or "01" leaves the switch off.
        sw.on = env && utf8::valid(env) && std::string_view(env) == "1";
        sw.read = true;
    }
    return sw.on;
}

bool detail::vm_decide_switch() {
    const char* env = std::getenv("SIRAV_VM");
    bool off = false;
    // An unset variable or invalid UTF-8 leaves the machine on, and so does "False", since the
    // comparison is by exact bytes.
    if (env && utf8::valid(env)) {
        std::string_view value = env;
        off = value == "0" || value == "yox" || value == "false";
    }
    t_vm_switch = off ? VmSwitch::Off : VmSwitch::On;
    return t_vm_switch == VmSwitch::On;
}

bool detail::vm_decide_report_switch() {
    // A fresh record makes the call read the environment; what lasts is the thread's switch.
    EnvSwitch report;
    t_report_switch = read_env_switch(report, "SIRAV_VM_HESABAT") ? VmSwitch::On : VmSwitch::Off;
    return t_report_switch == VmSwitch::On;
}

bool is_builtin_attribute_name(std::string_view name) noexcept {
    for (std::string_view a : kBuiltinAttributes)
        if (a == name) return true;
    return false;
}

}  // namespace sirav
