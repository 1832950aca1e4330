// The bridge between the evaluator and the virtual machine. For now it holds
// the per-thread switch that decides whether the virtual machine runs: the
// run command sets it from "--vm"; left undecided, the first use decides from
// SIRAV_VM and keeps that decision for the rest of the thread.
#pragma once

#include <cstdint>

namespace sirav {

enum class VmSwitch : uint8_t { Undecided = 0, On = 1, Off = 2 };

VmSwitch vm_switch();
void set_vm_switch(VmSwitch state);
// Whether the virtual machine is on for this thread; decides from SIRAV_VM
// ("0", "yox" and "false" switch it off) when the switch is undecided.
bool vm_enabled();

}  // namespace sirav
