// The per-thread switches of the virtual machine, read by the evaluator and
// the machine alike: whether code runs on the machine at all (SIRAV_VM) and
// whether every call of compiled code counts itself for the report
// (SIRAV_VM_HESABAT), and the annotation names that are attributes rather
// than decorators (a declaration that carries only those may be compiled).
// The machine itself lies above the runtime and is reached through the
// seam of icra/icraci/masin_tikisi.h.
#pragma once

#include <cstdint>
#include <string_view>

namespace sirav {

enum class VmSwitch : uint8_t { Undecided = 0, On = 1, Off = 2 };

namespace detail {
// Plain data with a constant initialiser: every user call reads it, without
// an initialisation check.
inline thread_local constinit VmSwitch t_vm_switch = VmSwitch::Undecided;
bool vm_decide_switch();
// The report switch likewise: every call of compiled code may count itself.
inline thread_local constinit VmSwitch t_report_switch = VmSwitch::Undecided;
bool vm_decide_report_switch();

// A switch read from the environment once per thread: exactly "1" is on.
struct EnvSwitch {
    bool read = false;
    bool on = false;
};
bool read_env_switch(EnvSwitch& sw, const char* variable);
}  // namespace detail

inline VmSwitch vm_switch() {
    return detail::t_vm_switch;
}
inline void set_vm_switch(VmSwitch state) {
    detail::t_vm_switch = state;
}
// Whether the virtual machine is on for this thread; decides from SIRAV_VM
// ("0", "yox" and "false" switch it off) when the switch is undecided.
inline bool vm_enabled() {
    if (detail::t_vm_switch == VmSwitch::Undecided) [[unlikely]]
        return detail::vm_decide_switch();
    return detail::t_vm_switch == VmSwitch::On;
}
// SIRAV_VM_HESABAT and SIRAV_VM_KOD are "1".
inline bool vm_report_enabled() {
    if (detail::t_report_switch == VmSwitch::Undecided) [[unlikely]]
        return detail::vm_decide_report_switch();
    return detail::t_report_switch == VmSwitch::On;
}

// The 28 annotation names that are attributes, not decorators.
bool is_builtin_attribute_name(std::string_view name) noexcept;

}  // namespace sirav
