// The LLDP engine's records: the decoded contents of a neighbour's LLDPDU,
// the local data the switch advertises, and the statistics.
#pragma once

#include <cstdint>

#include "lldp/lldp_list.h"

inline constexpr uint32_t kLldpIdSize = 255;
inline constexpr uint32_t kLldpMedTextSize = 32;
inline constexpr uint32_t kLldpMedLocationSize = 255;
inline constexpr uint32_t kLldpManAddrSize = 34;
inline constexpr uint32_t kLldpManAddrOut = 31;  // address octets handed out
inline constexpr uint32_t kLldpOidSize = 128;
inline constexpr uint32_t kLldpVlanNameSize = 32;

// TLV types.
enum : uint8_t {
  LLDP_TLV_END = 0,
  LLDP_TLV_CHASSIS_ID = 1,
  LLDP_TLV_PORT_ID = 2,
  LLDP_TLV_TTL = 3,
  LLDP_TLV_PORT_DESC = 4,
  LLDP_TLV_SYSTEM_NAME = 5,
  LLDP_TLV_SYSTEM_DESC = 6,
  LLDP_TLV_SYSTEM_CAP = 7,
  LLDP_TLV_MAN_ADDR = 8,
  LLDP_TLV_ORG = 127,
};

struct LldpOidBlock {
  uint8_t length;
  uint8_t oid[kLldpOidSize];
};

struct LldpManAddrEntry {
  uint8_t addr_string_length;  // 1 + the address length
  uint8_t subtype;
  uint8_t address[kLldpManAddrSize];
  uint32_t if_subtype;
  uint32_t if_number;
  LldpOidBlock* oid;
};

struct LldpUnknownTlv {
  uint8_t type;
  uint16_t length;
  uint8_t* value;
};

struct LldpRemoteBasicSet {
  uint8_t port_desc[kLldpIdSize];
  uint8_t system_name[kLldpIdSize];
  uint8_t system_desc[kLldpIdSize + 1];
  uint16_t cap_supported;
  uint16_t cap_enabled;
  LldpList man_addrs;
};

enum : uint32_t {
  LLDP_8021_PVID = 0x01,
  LLDP_8021_PPVID = 0x02,
  LLDP_8021_VLAN_NAME = 0x04,
  LLDP_8021_PROTOCOL = 0x08,
};

struct LldpPpvidEntry {
  uint8_t flags;
  uint16_t ppvid;
};

struct LldpVlanNameEntry {
  uint16_t vid;
  uint8_t name[kLldpVlanNameSize];
};

struct LldpProtocolEntry {
  uint8_t length;
  uint8_t identity[kLldpIdSize];
};

struct LldpRemote8021Set {
  uint32_t present;
  uint16_t pvid;
  LldpList ppvids;
  LldpList vlan_names;
  LldpList protocols;
};

enum : uint8_t {
  LLDP_8023_MACPHY = 0x01,
  LLDP_8023_POWER = 0x02,
  LLDP_8023_LINK_AGG = 0x04,
  LLDP_8023_MAX_FRAME = 0x08,
};

struct Lldp8023Data {
  uint8_t present;
  uint8_t autoneg;
  uint16_t pmd_advertised;
  uint16_t mau_type;
  uint8_t mdi_power_support;
  uint8_t pse_power_pair;
  uint8_t power_class;
  uint8_t agg_status;
  uint32_t agg_port_id;
  uint16_t max_frame_size;
};
static_assert(sizeof(Lldp8023Data) == 20);

struct LldpMedNetworkPolicy {
  uint32_t unknown;
  uint32_t tagged;
  uint16_t vlan_id;
  uint8_t priority;
  uint8_t dscp;
};
static_assert(sizeof(LldpMedNetworkPolicy) == 12);

struct LldpMedPolicyEntry {
  uint8_t app_type;
  LldpMedNetworkPolicy policy;
};

struct LldpMedInventory {
  char hw_rev[kLldpMedTextSize];
  char fw_rev[kLldpMedTextSize];
  char sw_rev[kLldpMedTextSize];
  char serial[kLldpMedTextSize];
  char manufacturer[kLldpMedTextSize];
  char model[kLldpMedTextSize];
  char asset_id[kLldpMedTextSize];
};

enum : uint8_t {
  LLDP_MED_CAP = 0x01,
  LLDP_MED_POLICY = 0x02,
  LLDP_MED_LOCATION = 0x04,
  LLDP_MED_POWER = 0x08,
  LLDP_MED_HW_REV = 0x10,
  LLDP_MED_FW_REV = 0x20,
  LLDP_MED_SW_REV = 0x40,
  LLDP_MED_SERIAL = 0x80,
};

struct LldpRemoteMedSet {
  uint8_t present;
  uint16_t capabilities;
  uint8_t device_class;
  uint8_t location_format;
  uint8_t location[kLldpMedLocationSize];
  uint8_t power_type;
  uint8_t power_source;
  uint8_t power_priority;
  uint16_t power_value;
  LldpMedInventory inventory;
  LldpList policies;
};

// One neighbour's decoded LLDPDU. The first 512 bytes (chassis and port
// id with their subtypes) identify the neighbour (its MSAP).
struct LldpRemoteData {
  uint8_t chassis_subtype;
  uint8_t chassis_id[kLldpIdSize];
  uint8_t port_subtype;
  uint8_t port_id[kLldpIdSize];
  uint32_t ttl;
  LldpRemoteBasicSet* basic;
  LldpRemote8021Set* ieee8021;
  Lldp8023Data* ieee8023;
  LldpRemoteMedSet* med;
  LldpList unknown;
};
inline constexpr uint32_t kLldpMsapSize = 512;
static_assert(__builtin_offsetof(LldpRemoteData, ttl) == kLldpMsapSize);

// ---- local data -------------------------------------------------------------

struct LldpLocalSystemData {
  uint8_t chassis_subtype;
  uint8_t chassis_id[kLldpIdSize];
  char system_name[kLldpIdSize + 1];
  char system_desc[kLldpIdSize + 1];
  uint16_t cap_supported;
  uint16_t cap_enabled;
};

struct LldpLocalPortData {
  uint8_t port_subtype;
  uint8_t port_id[kLldpIdSize];
  char port_desc[kLldpIdSize + 1];
};

struct LldpLocalManAddr {
  uint8_t addr_string_length;
  uint32_t if_number;
  uint32_t if_subtype;
  uint8_t oid_length;
  char oid[35];
};

// ---- statistics ---------------------------------------------------------------

struct LldpRemoteTableStats {
  uint32_t last_change;  // never written: reads 0
  uint32_t inserts;
  uint32_t deletes;
  uint32_t drops;
  uint16_t ageouts;
};

struct LldpPortTxStats {
  uint32_t frames_out;
};

struct LldpPortRxStats {
  uint32_t frames_discarded;
  uint32_t frames_in_error;
  uint32_t frames_in;
  uint32_t tlvs_discarded;
  uint32_t tlvs_unrecognised;
  uint32_t ageouts;
};

// ---- remote data as the getters hand it out ---------------------------------

struct LldpRemoteSystemData {
  uint8_t chassis_subtype;
  uint8_t chassis_id[kLldpIdSize];
  uint8_t port_subtype;
  uint8_t port_id[kLldpIdSize];
  uint32_t ttl;
  uint8_t port_desc[kLldpIdSize];
  uint8_t system_name[kLldpIdSize];
  uint8_t system_desc[kLldpIdSize + 1];
  uint16_t cap_supported;
  uint16_t cap_enabled;
};

struct LldpRemoteManAddr {
  uint8_t addr_string_length;
  uint32_t if_number;
  uint32_t if_subtype;
  uint8_t oid_length;
  uint8_t oid[kLldpOidSize];
};

using LldpRemChangeCallback = int (*)(uint32_t inserts, uint32_t deletes, uint32_t drops, uint16_t ageouts);
using LldpTopoChangeCallback = int (*)(uint8_t chassis_subtype, const uint8_t* chassis_id, uint8_t device_class);
