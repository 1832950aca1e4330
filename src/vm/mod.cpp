#include "vm/mod.h"

#include <cstdlib>
#include <string_view>

#include "ortaq/utf8.h"

namespace sirav {

namespace {
thread_local VmSwitch t_vm_switch = VmSwitch::Undecided;
}  // namespace

VmSwitch vm_switch() {
    return t_vm_switch;
}

void set_vm_switch(VmSwitch state) {
    t_vm_switch = state;
}

bool vm_enabled() {
    if (t_vm_switch == VmSwitch::Undecided) {
        const char* env = std::getenv("SIRAV_VM");
        bool off = false;
        if (env && utf8::valid(env)) {
            std::string_view value = env;
            off = value == "0" || value == "yox" || value == "false";
        }
        t_vm_switch = off ? VmSwitch::Off : VmSwitch::On;
    }
    return t_vm_switch == VmSwitch::On;
}

}  // namespace sirav
