// Switch units: probing, attaching and initialising them, and the unit record
// that the board probe and the start-up read.
#pragma once

#include <cstdint>

#include "platform/kit/bcm_types.h"

// Chip flag of the unit record that marks this board's switch chip.
inline constexpr uint32_t BCM_CHIP_F_KT4780 = 0x00200000;

// Port-type word of a chip port.
enum : uint32_t {
  BCM_PORT_TYPE_FE = 0x20,
  BCM_PORT_TYPE_GE = 0x40,
};
// Port flags of a chip port that mark a stacking port (none on this board).
inline constexpr uint32_t BCM_PORT_FLAGS_STACK = 0x60;

// The unit record.
struct bcm_unit_info_t {
  uint32_t chip_flags = 0;
  int port_count = 0;                       // chip ports 0..port_count-1
  bcm_port_t cpu_port = -1;
  bcm_pbmp_t port_pbmp;                     // every port of the unit
  bcm_pbmp_t cpu_pbmp;                      // the second port set: the CPU port
  bcm_pbmp_t fe_pbmp;
  bcm_pbmp_t ge_pbmp;
  uint32_t port_type[BCM_UNIT_PORTS] = {};  // BCM_PORT_TYPE_*
  uint32_t port_flags[BCM_UNIT_PORTS] = {}; // BCM_PORT_FLAGS_STACK bits
};

// Prepares the device layer. Always BCM_E_NONE.
int sysconf_init();
// Looks for switch units; returns how many were found (1 on this board).
int sysconf_probe();
// Attaches a found unit: BCM_E_NONE, BCM_E_UNIT.
int sysconf_attach(int unit);
// Per-unit initialisation: the chip leaves reset (until then it switches no
// frame) with its power-on settings (every table emptied, VLAN 1 with every
// port, every port enabled), every port's spanning-tree state disabled: the
// caller gives each port its state.
int system_init(int unit);
// Attaches the unit's ports to the logical-port layer: BCM_E_NONE, BCM_E_UNIT.
int bcmx_device_attach(int unit);

// Number of attached units; whether a unit is attached.
int bcm_attached_count();
bool bcm_unit_attached(int unit);
// The unit record: BCM_E_NONE, BCM_E_UNIT, BCM_E_PARAM.
int bcm_unit_info_get(int unit, bcm_unit_info_t* info);

// Module id of a unit for stacking: this chip has none (BCM_E_UNAVAIL).
int bcm_stk_my_modid_set(int unit, int modid);
int bcm_stk_my_modid_get(int unit, int* modid);

// Receive protection thresholds of the CPU port (frames queued towards the
// CPU): stored. BCM_E_PARAM unless 0 <= low <= mid <= high.
int et_soc_rx_threshold_set(int unit, int low, int mid, int high);
int et_soc_rx_threshold_get(int unit, int* low, int* mid, int* high);
