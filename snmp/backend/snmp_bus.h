// The request bus between the agent's MIB modules and the back ends that
// answer them. A module fills a request block and calls a channel; every
// handler registered on that channel runs, in registration order, on the
// caller's thread (always "snmpd") and answers inside the block only.
#pragma once

#include <cstdint>

// Channels (major, minor).
constexpr uint32_t SNMP_BUS_APP = 1;
constexpr uint32_t SNMP_BUS_LIB = 0;
constexpr uint32_t SNMP_BUS_SYSTEM = 6;       // (1,6): SnmpSystemRequest
constexpr uint32_t SNMP_BUS_BRIDGE_LLDP = 7;  // (1,7): SnmpBridgeRequest / SnmpLldpRequest
constexpr uint32_t SNMP_BUS_RMON_GET = 5;     // (0,5): RMON get
constexpr uint32_t SNMP_BUS_RMON_SET = 6;     // (0,6): RMON set

constexpr uint32_t SNMP_OP_GET = 0;
constexpr uint32_t SNMP_OP_SET = 1;
// A set's checks without the change (group 5's ifMauDefaultType, for the
// MIB's RESERVE1); the other handlers answer it as a get.
constexpr uint32_t SNMP_OP_CHECK = 2;

struct SnmpSystemRequest {
  uint32_t group;  // 0..11
  uint32_t op;     // 1 set, anything else get
  uint32_t item;
  uint32_t index;  // port 1..N, row or server number
  uint32_t value;  // integer, or byte length of text/octets/oid answers
  char text[256];  // NUL-terminated text, or raw bytes (MAC, IPv4)
  uint32_t oid[20];
  uint32_t error;  // set by the dot3ad group when it could not answer
};

// Group 1 item 20 (ifLastChange): the platform clock (clk_now_us) in
// hundredths of a second when the port's operational state (link up and
// port enabled) last changed, as a uint64_t in the first 8 octets of the
// text field (value word 8); no octets (value word 0) when it has not
// changed since the back end started. 64 bits, so that the reader can
// wrap the TimeTicks as sysUpTime wraps.
using SnmpIfChanged = uint64_t;

struct Dot1dStaticEntryRecord {
  uint32_t port;
  uint8_t mac[6];
  uint16_t vid;
  uint32_t status;
};
struct Dot1qStaticMcastRecord {
  uint32_t vid;
  uint8_t mac[6];
  uint8_t ports[16];
};
struct Dot1qVlanStaticRecord {
  uint32_t vid;
  char name[32];
  uint8_t egress[16];
  uint8_t untagged[16];
  uint32_t row_status;
};
union SnmpBridgeArgs {
  uint32_t u32;
  Dot1dStaticEntryRecord st;
  Dot1qStaticMcastRecord mc;
  Dot1qVlanStaticRecord vl;
};

struct SnmpBridgeRequest {
  uint32_t module;  // 0..11
  uint32_t op;      // 0 get, 1 set
  uint32_t code;
  SnmpBridgeArgs args;
  uint32_t index;
  uint8_t status;  // 0 answered, non-zero failed
  uint32_t value;
  uint8_t data[128];
};

struct SnmpLldpRequest {
  uint32_t group;  // 1..23
  uint32_t code;
  uint32_t set;  // 1 set, anything else get
  uint32_t time_mark;
  uint32_t port;  // local port index (port number - 1)
  uint32_t remote;
  uint32_t sub;
  int32_t result;  // the LLDP engine's result, 0 answered
  uint32_t value;
  uint8_t data[1084];
};

// Group 3, code 56, set: msgTxInterval, its hold multiplier and txDelay
// written together (their relations checked on these values), in data.
inline constexpr uint32_t kSnmpLldpTimersCode = 56;
struct SnmpLldpTimers {
  uint32_t interval;
  uint32_t hold;
  uint32_t tx_delay;
};

// The RMON probe's requests (channels (0,5) and (0,6)). The probe's value
// record travels as an opaque pointer here; managers/rmon/rmon_probe.h
// defines it. Object identifiers in these blocks are 32-bit sub-identifiers.
struct oid_val;
struct variable;

// Read form, (0,5): the column comes from the variable record's name (group
// at sub-identifier 7, table at 8, column at 10); instance and its length
// are rewritten with the found row on a get-next.
struct RmonSnmpRequest {
  const struct variable* var;
  uint32_t* instance;
  uint16_t* instance_len;
  uint32_t exact;  // 1 get, 0 get-next
  oid_val** value;  // in: type and capacity; out: type, length and value
  int32_t* status;
  int32_t* result;
};

// Write form, (0,6): action 0 check, 1 second check, 3 commit, 6 EntryStatus
// change; the instance names group (7), table (8), column (10) and index (11).
struct RmonSnmpSetRequest {
  uint32_t action;
  const uint32_t* instance;
  uint32_t instance_len;
  oid_val* value;
  int32_t* status;
  int32_t* result;
};

using SnmpBusHandler = int (*)(uint32_t major, uint32_t minor, void* block, void* arg);

// Appends a handler to a channel. 0, or -1 for a channel outside 2 x 8 or a
// full channel.
int snmp_bus_register(uint32_t major, uint32_t minor, SnmpBusHandler fn, void* arg);
// Runs every handler of the channel with the block; a null block is ignored.
// 0, or -1 for a channel outside 2 x 8.
int snmp_bus_call(uint32_t major, uint32_t minor, void* block);
// Forgets every handler (tests).
void snmp_bus_reset();

// Fetch-once caches: each asks the back end only while its cache is 0.
uint32_t snmp_bus_port_count();
uint32_t snmp_bus_aggregator_count();
uint32_t snmp_bus_radius_auth_count();
uint32_t snmp_bus_radius_acct_count();
// Forgets the caches (tests).
void snmp_bus_reset_caches();

// 2 when the VLAN manager runs IEEE 802.1Q VLANs, 1 for port-based groups.
uint32_t snmp_bus_vlan_mode();
// Authentication traps: 1 enabled, 2 disabled.
int snmp_bus_authtrap_get(long* value);
int snmp_bus_authtrap_set(long snmp_value);
// ipForwarding(1) or notForwarding(2); ipDefaultTTL 1..255 (another TTL
// sends nothing). Both return 1.
int snmp_bus_ipforwarding_set(long snmp_value);
int snmp_bus_ipdefaultttl_set(long ttl);

// Index of the first set bit of an SNMP port list at or above first and
// below limit, most significant bit first in each byte; -1 when none or
// when limit <= first.
int snmp_portlist_next_bit(const uint8_t* bits, int first, int limit);
