// The chip driver's services below the chip API: registers by id or name,
// fields of registers, per-port properties, the port-based VLAN member maps
// and the VLAN properties.
//
// Register values are arrays of 32-bit words (word 0 holds bits 0-31); a
// register's length is in bytes (drv_reg_length_get).
#pragma once

#include <cstdint>

#include "platform/kit/bcm_types.h"

// Registers and their fields.
enum : uint32_t {
  // Ports that must not send to each other.
  DRV_REG_PROTECTED_PORT = 0x21a,
  DRV_FLD_PROTECTED_MAP = 0x569,
  // Ports whose own priority overrides the frame's.
  DRV_REG_PORT_PRI_OVERRIDE = 0x21f,
  DRV_FLD_PORT_PRI_MAP = 0x562,
  // Management control (8 bits).
  DRV_REG_MNG_CONTROL = 671,
  DRV_FLD_MNG_RX_BPDU_EN = 1219,  // bit 0
  DRV_FLD_MNG_TRAP_EN = 1220,     // bit 4 (drv_trap_set)
  // Multicast lookup-failure forwarding.
  DRV_REG_MLF_DROP_MAP = 0x2a0,
  DRV_FLD_MLF_FWD_MAP = 0x600,
  DRV_REG_NEW_CONTROL = 0x2a1,
  DRV_FLD_MLF_FM_EN = 0x601,
};

// Port properties (drv_port_set / drv_port_get).
enum : uint32_t {
  DRV_PORT_PROP_DROP_NON1Q = 14,     // drop untagged and priority-tagged frames
  DRV_PORT_PROP_SEC_MAC_MODE_NONE = 0x20,
  DRV_PORT_PROP_SEC_MAC_MODE_STATIC_ACCEPT = 0x21,
  DRV_PORT_PROP_SEC_MAC_MODE_STATIC_REJECT = 0x22,
  DRV_PORT_PROP_SEC_MAC_MODE_DYNAMIC_SA_NUM = 0x23,  // value: learning limit
  DRV_PORT_PROP_SEC_MAC_MODE_DYNAMIC_SA_MATCH = 0x24,
};
// drv_port_get of a security property answers 1 when it is the port's mode,
// else 0; for DRV_PORT_PROP_SEC_MAC_MODE_DYNAMIC_SA_NUM the learning limit
// when it is the mode.

// VLAN properties (drv_vlan_prop_set / _get).
enum : uint32_t {
  DRV_VLAN_PROP_PORT_BASED = 2,  // port-based VLAN mode
};

// Register id by name ("MLF_DROP_MAP"), or BCM_E_NOT_FOUND.
int drv_reg_by_name(const char* name);
// Field id by name within a register, or BCM_E_NOT_FOUND.
int drv_field_by_name(uint32_t reg, const char* name);
// Name of a register or field id, or null.
const char* drv_reg_name(uint32_t reg);
const char* drv_field_name(uint32_t reg, uint32_t field);

// Address of a register (the registers of this chip are global: port and
// index are ignored). Unknown register: 0.
uint32_t drv_reg_addr(int unit, uint32_t reg, int port, int index);
// Length of a register in bytes, or BCM_E_NOT_FOUND.
int drv_reg_length_get(int unit, uint32_t reg);
// Read / write len bytes (the register's length) of the register at addr.
int drv_reg_read(int unit, uint32_t addr, uint32_t* data, int len);
int drv_reg_write(int unit, uint32_t addr, const uint32_t* data, int len);
// Field value (words) into / out of a register value held in regbuf.
int drv_reg_field_set(int unit, uint32_t reg, uint32_t* regbuf, uint32_t field, const uint32_t* fldbuf);
int drv_reg_field_get(int unit, uint32_t reg, const uint32_t* regbuf, uint32_t field, uint32_t* fldbuf);
// Read-modify-write of one field by names (fields up to 64 bits).
int drv_reg_field_write_by_name(int unit, const char* reg, const char* field, uint64_t value);
int drv_reg_field_read_by_name(int unit, const char* reg, const char* field, uint64_t* value);

// Sets a property on every port of pbmp: BCM_E_PARAM for an unknown property
// or value, BCM_E_PORT.
int drv_port_set(int unit, bcm_pbmp_t pbmp, uint32_t prop, uint32_t value);
int drv_port_get(int unit, bcm_port_t port, uint32_t prop, uint32_t* value);
// Port-based VLAN member map: the ports a port may send to.
int drv_port_vlan_set(int unit, bcm_port_t port, bcm_pbmp_t pbmp);
int drv_port_vlan_get(int unit, bcm_port_t port, bcm_pbmp_t* pbmp);
int drv_vlan_prop_set(int unit, uint32_t prop, uint32_t value);
int drv_vlan_prop_get(int unit, uint32_t prop, uint32_t* value);
// The management trap bit (bit 4 of the management control register).
int drv_trap_set(int unit, int enable);
