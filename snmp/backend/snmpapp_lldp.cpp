// The LLDP back end's dispatcher and its LLDP-MIB groups: configuration
// (1..3), statistics (4, 5), local system data (6) and the reserved group 8.
// The remote data is in snmpapp_lldp_remote.cpp, the 802.1, 802.3 and
// LLDP-MED configuration and local data in snmpapp_lldp_ext.cpp.
#include "snmp/backend/snmpapp_lldp.h"

#include <array>
#include <cstring>

#include "core/ports/board.h"
#include "lldp/lldp_api.h"
#include "snmp/backend/snmpapp_lldp_util.h"

using namespace snmpapp_lldp;

namespace {

using GroupHandler = int (*)(uint32_t, uint32_t, SnmpLldpRequest*);
constexpr uint32_t kGroups = 24;
constexpr std::array<GroupHandler, kGroups> kGroupHandlers = {
    nullptr,
    snmpapp_lldp_group1_request,
    snmpapp_lldp_group2_request,
    snmpapp_lldp_group3_request,
    snmpapp_lldp_group4_request,
    snmpapp_lldp_group5_request,
    snmpapp_lldp_group6_request,
    snmpapp_lldp_group7_request,
    snmpapp_lldp_group8_request,
    snmpapp_lldp_group9_request,
    snmpapp_lldp_group10_request,
    snmpapp_lldp_group11_request,
    nullptr,
    snmpapp_lldp_group13_request,
    snmpapp_lldp_group14_request,
    snmpapp_lldp_group15_request,
    snmpapp_lldp_group16_request,
    nullptr,
    snmpapp_lldp_group18_request,
    snmpapp_lldp_group19_request,
    snmpapp_lldp_group20_request,
    snmpapp_lldp_group21_request,
    snmpapp_lldp_group22_request,
    snmpapp_lldp_group23_request,
};

// A bridge request of dot1dExtBase (module 1) or dot1dGarp (module 2) reads
// as group 1 code 0 or group 2 code 1 with the bridge object code (8..14)
// in the set flag.
bool is_bridge_block(const SnmpLldpRequest* req) {
  const bool shared_shape = (req->group == 1 && req->code == 0) || (req->group == 2 && req->code == 1);
  return shared_shape && req->set != 0 && req->set != 1;
}

// The management-address transmit port list: (user ports + 7) / 8 bytes.
uint32_t board_ports() {
  const int32_t n = board_info().uport_count;
  if (n <= 0) return 0;
  const uint32_t max = kDataSize * 8;
  return static_cast<uint32_t>(n) < max ? static_cast<uint32_t>(n) : max;
}

int man_addr_ports_get(SnmpLldpRequest* req) {
  const uint32_t n = board_ports();
  std::array<uint8_t, kDataSize> list{};
  for (uint32_t p = 0; p < n; ++p) {
    uint32_t on = 0;
    if (const int rc = FE_LLDP_GetPortEnableTxManAddr(static_cast<uint16_t>(p), &on); rc != 0) return done(req, rc);
    if (on == 1) list[p / 8] |= static_cast<uint8_t>(0x80u >> (p % 8));
  }
  put_bytes(req, list.data(), (n + 7) / 8);
  return done(req, 0);
}

// The list is read from the data area, (ports + 7) / 8 bytes; the value word
// is not used (the module checks the length of what the manager sent).
int man_addr_ports_set(SnmpLldpRequest* req) {
  const uint32_t n = board_ports();
  for (uint32_t p = 0; p < n; ++p) {
    const uint32_t on = (req->data[p / 8] & (0x80u >> (p % 8))) != 0 ? 1 : 0;
    if (const int rc = FE_LLDP_SetPortEnableTxManAddr(static_cast<uint16_t>(p), on); rc != 0) return done(req, rc);
  }
  return written(req, 0);
}

// Message transmit interval (3) or hold multiplier (4): both are written
// back together.
int ttl_request(SnmpLldpRequest* req) {
  uint16_t interval = 0;
  uint8_t hold = 0;
  const int rc = FE_LLDP_GetTTL(&interval, &hold);
  if (!is_set(req) || rc != 0) return answer_value(req, rc, req->code == 3 ? interval : hold);
  if (req->code == 3) {
    if (req->value > 0xffffu) return done(req, kInvalid);
    interval = static_cast<uint16_t>(req->value);
  } else {
    if (req->value > 0xffu) return done(req, kInvalid);
    hold = static_cast<uint8_t>(req->value);
  }
  return written(req, FE_LLDP_SetTTL(interval, hold));
}

// The three linked timers together (set only).
int timers_request(SnmpLldpRequest* req) {
  if (!is_set(req)) return done(req, kInvalid);
  SnmpLldpTimers t{};
  std::memcpy(&t, req->data, sizeof t);
  if (t.interval > 0xffffu || t.hold > 0xffu || t.tx_delay > 0xffffu) return done(req, kInvalid);
  return written(req, FE_LLDP_SetTimers(static_cast<uint16_t>(t.interval), static_cast<uint8_t>(t.hold),
                                        static_cast<uint16_t>(t.tx_delay)));
}

}  // namespace

uint8_t snmpapp_lldp_bits_to_mib(uint8_t engine_mask) {
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i) {
    if ((engine_mask & (1u << i)) != 0) out |= static_cast<uint8_t>(0x80u >> i);
  }
  return out;
}

uint8_t snmpapp_lldp_bits_from_mib(uint8_t octet) { return snmpapp_lldp_bits_to_mib(octet); }

// ---- registration and dispatch ---------------------------------------------------------

void snmpapp_lldp_mib_register() {
  snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, snmpapp_lldp_mib_handler, nullptr);
}

int snmpapp_lldp_mib_handler(uint32_t major, uint32_t minor, void* block, void*) {
  if (block == nullptr) return 1;
  auto* req = static_cast<SnmpLldpRequest*>(block);
  if (req->group >= kGroups || kGroupHandlers[req->group] == nullptr) return 1;
  if (is_bridge_block(req)) return 1;
  return kGroupHandlers[req->group](major, minor, req);
}

// ---- group 1: port admin status --------------------------------------------------------

int snmpapp_lldp_group1_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  if (req->code != 0) return 1;
  uint16_t port = 0;
  if (!port_of(req, &port)) return done(req, kInvalid);
  if (is_set(req)) {
    // txOnly(1), rxOnly(2), txAndRx(3), disabled(4).
    if (req->value < 1 || req->value > 4) return done(req, kInvalid);
    return written(req, FE_LLDP_SetPortAdminState(port, req->value));
  }
  uint32_t v = 0;
  const int rc = FE_LLDP_GetPortAdminState(port, &v);
  return answer_value(req, rc, v);
}

// ---- group 2: notifications -------------------------------------------------------------

int snmpapp_lldp_group2_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  if (req->code == 1) {
    if (is_set(req)) {
      if (req->value > 0xffffu) return done(req, kInvalid);
      return written(req, FE_LLDP_SetNotificationInterval(static_cast<uint16_t>(req->value)));
    }
    uint16_t v = 0;
    const int rc = FE_LLDP_GetNotificationInterval(&v);
    return answer_value(req, rc, v);
  }
  if (req->code != 2) return 1;
  uint16_t port = 0;
  if (!port_of(req, &port)) return done(req, kInvalid);
  if (is_set(req)) return written(req, FE_LLDP_SetPortNotifyEnable(port, req->value == 1 ? 1 : 0));
  uint32_t v = 0;
  const int rc = FE_LLDP_GetPortNotifyEnable(port, &v);
  return answer_value(req, rc, truth(v == 1));
}

// ---- group 3: timers, TLV and management-address transmit enables ------------------------

int snmpapp_lldp_group3_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  switch (req->code) {
    case 3:
    case 4:
      return ttl_request(req);
    case 5: {
      if (is_set(req)) {
        if (req->value > 0xffu) return done(req, kInvalid);
        return written(req, FE_LLDP_SetReInitDelay(static_cast<uint8_t>(req->value)));
      }
      uint8_t v = 0;
      const int rc = FE_LLDP_GetReInitDelay(&v);
      return answer_value(req, rc, v);
    }
    case 6: {
      if (is_set(req)) {
        if (req->value > 0xffffu) return done(req, kInvalid);
        return written(req, FE_LLDP_SetTxDelay(static_cast<uint16_t>(req->value)));
      }
      uint16_t v = 0;
      const int rc = FE_LLDP_GetTxDelay(&v);
      return answer_value(req, rc, v);
    }
    case 7: {
      uint16_t port = 0;
      if (!port_of(req, &port)) return done(req, kInvalid);
      if (is_set(req)) {
        const uint8_t mask = snmpapp_lldp_bits_from_mib(static_cast<uint8_t>(req->value & 0xffu));
        return written(req, FE_LLDP_SetPortEnableTxTLVs(port, mask));
      }
      uint8_t mask = 0;
      const int rc = FE_LLDP_GetPortEnableTxTLVs(port, &mask);
      return answer_value(req, rc, snmpapp_lldp_bits_to_mib(mask));
    }
    case 8:
      return is_set(req) ? man_addr_ports_set(req) : man_addr_ports_get(req);
    case kSnmpLldpTimersCode:
      return timers_request(req);
    default:
      return 1;
  }
}

// ---- groups 4 and 5: statistics ------------------------------------------------------------

int snmpapp_lldp_group4_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  if (req->code >= 9 && req->code <= 13) {
    LldpRemoteTableStats s{};
    const int rc = FE_LLDP_GetRemoteTableStats(&s);
    const std::array<uint32_t, 5> v = {s.last_change, s.inserts, s.deletes, s.drops, s.ageouts};
    return answer_value(req, rc, v[req->code - 9]);
  }
  if (req->code < 14 || req->code > 19) return 1;
  uint16_t port = 0;
  if (!port_of(req, &port)) return done(req, kInvalid);
  LldpPortRxStats rx{};
  const int rc = FE_LLDP_GetPortStats(port, nullptr, &rx);
  const std::array<uint32_t, 6> v = {rx.frames_discarded, rx.frames_in_error,   rx.frames_in,
                                     rx.tlvs_discarded,   rx.tlvs_unrecognised, rx.ageouts};
  return answer_value(req, rc, v[req->code - 14]);
}

int snmpapp_lldp_group5_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  if (req->code != 20) return 1;
  uint16_t port = 0;
  if (!port_of(req, &port)) return done(req, kInvalid);
  LldpPortTxStats tx{};
  const int rc = FE_LLDP_GetPortStats(port, &tx, nullptr);
  return answer_value(req, rc, tx.frames_out);
}

// ---- group 6: local system data and management addresses ------------------------------------

namespace {

int local_system(SnmpLldpRequest* req) {
  LldpLocalSystemData d{};
  const int rc = FE_LLDP_GetLocalSystemData(&d);
  if (rc != 0) return done(req, rc);
  switch (req->code) {
    case 21:
      req->value = d.chassis_subtype;
      break;
    case 22:
      put_bytes(req, d.chassis_id, 6);
      break;
    case 26:
      put_text(req, d.system_desc, sizeof(d.system_desc));
      break;
    case 27:
      put_text(req, d.system_name, sizeof(d.system_name));
      break;
    case 28:
      req->value = snmpapp_lldp_bits_to_mib(static_cast<uint8_t>(d.cap_supported));
      break;
    default:  // 29
      req->value = snmpapp_lldp_bits_to_mib(static_cast<uint8_t>(d.cap_enabled));
      break;
  }
  return done(req, 0);
}

int local_port(SnmpLldpRequest* req, uint16_t port) {
  LldpLocalPortData d{};
  const int rc = FE_LLDP_GetLocalSystemPortData(port, &d);
  if (rc != 0) return done(req, rc);
  switch (req->code) {
    case 23:
      req->value = d.port_subtype;
      break;
    case 24:
      put_bytes(req, d.port_id, 6);
      break;
    default:  // 25
      put_text(req, d.port_desc, sizeof(d.port_desc));
      break;
  }
  return done(req, 0);
}

// Objects 31..36: the management address of the sub-index.
int local_man_addr(SnmpLldpRequest* req, uint16_t port) {
  uint16_t sub = 0;
  if (!sub_of(req, &sub)) return done(req, kInvalid);
  uint8_t subtype = 0;
  std::array<uint8_t, kLldpManAddrOut> address{};
  int rc = FE_LLDP_GetLocalManagementAddressType(port, sub, &subtype, address.data());
  if (rc != 0) return done(req, rc);
  LldpLocalManAddr rec{};
  rc = FE_LLDP_GetLocalManagementAddress(port, subtype, address.data(), &rec);
  if (rc != 0) return done(req, rc);
  switch (req->code) {
    case 31: {
      // The address string length counts the subtype octet.
      size_t n = rec.addr_string_length > 0 ? rec.addr_string_length - 1u : 0;
      if (n > address.size()) n = address.size();
      put_bytes(req, address.data(), n);
      break;
    }
    case 32:
      req->value = subtype;
      break;
    case 33:
      req->value = rec.addr_string_length;
      break;
    case 34:
      req->value = rec.if_subtype;
      break;
    case 35:
      req->value = rec.if_number;
      break;
    default: {  // 36: the object identifier as the engine's dotted text
      size_t n = rec.oid_length;
      if (n > sizeof(rec.oid)) n = sizeof(rec.oid);
      put_bytes(req, rec.oid, strnlen(rec.oid, n));
      break;
    }
  }
  return done(req, 0);
}

}  // namespace

int snmpapp_lldp_group6_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  if (req->code < 21 || req->code > 36) return 1;
  switch (req->code) {
    case 21:
    case 22:
    case 26:
    case 27:
    case 28:
    case 29:
      return local_system(req);
    default:
      break;
  }
  uint16_t port = 0;
  if (!port_of(req, &port)) return done(req, kInvalid);
  if (req->code >= 23 && req->code <= 25) return local_port(req, port);
  if (req->code == 30) {
    uint16_t count = 0;
    const int rc = FE_LLDP_GetLocalManagementAddressCount(port, &count);
    return answer_value(req, rc, count);
  }
  return local_man_addr(req, port);
}

// ---- group 8: reserved -----------------------------------------------------------------------

// Object 57 has no effect: the block is left as it came.
int snmpapp_lldp_group8_request(uint32_t, uint32_t, SnmpLldpRequest* req) { return req->code == 57 ? 0 : 1; }
