// Settings the shell's displays show that other parts of the system own.
#pragma once

#include <cstdint>

// The management VLAN id as the "mgmtvlan" configuration item holds it (1
// when it cannot be read).
uint32_t shell_mgmt_vlan();
// The PVID of a user port as the chip has it (1 when it cannot be read).
uint32_t shell_port_pvid(int32_t uport);
