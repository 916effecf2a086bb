// The bridge back end's dispatcher, the port-list conversions and the
// modules of the bridge and spanning-tree groups (ids 0..7). The Q-bridge
// modules (8..11) are in snmpapp_bridge_q.cpp.
#include "snmp/backend/snmpapp_bridge.h"

#include <array>
#include <atomic>
#include <cstring>

#include "core/net/addr_parse.h"
#include "core/net/netif.h"
#include "managers/l2/l2age.h"
#include "platform/board/nvram.h"
#include "platform/kit/bcm_cosq.h"
#include "platform/kit/bcm_l2.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_stat.h"
#include "snmp/backend/snmpapp_bridge_util.h"
#include "stp/rstp_intf.h"

using namespace snmpapp_bridge;

namespace {

// Set by the kit's address-change callback (any thread), consumed by
// object 25 when it refills the snapshot.
std::atomic<bool> g_l2_changed{true};

void l2_changed(int, bcm_l2_addr_t*, int, void*) { g_l2_changed.store(true); }

using ModuleHandler = int (*)(uint32_t, uint32_t, SnmpBridgeRequest*);
constexpr std::array<ModuleHandler, kBridgeModules> kModules = {
    snmpapp_dot1dBase_request,    snmpapp_dot1dExtBase_request, snmpapp_dot1dGarp_request,
    snmpapp_dot1dGmrp_request,    snmpapp_dot1dPriority_request, snmpapp_dot1dStatic_request,
    snmpapp_dot1dStp_request,     snmpapp_dot1dTp_request,      snmpapp_dot1qBase_request,
    snmpapp_dot1qStatic_request,  snmpapp_dot1qTp_request,      snmpapp_dot1qVlan_request,
};

bool is_set(const SnmpBridgeRequest* req) { return req->op == SNMP_OP_SET; }

// A 32-bit kit counter of the port in the index field.
int port_counter(SnmpBridgeRequest* req, bcm_stat_val_t which) {
  int lp = 0;
  uint32_t v = 0;
  if (!lport_of(req->index, &lp) || bcmx_stat_get32(lp, which, &v) != BCM_E_NONE) return fail(req);
  req->value = v;
  return 0;
}

// ---- address-table entries (module 5) --------------------------------------

// The record of a static-table or switch entry: MAC and VID of the request,
// the logical port of its user port (when it has one).
bool entry_from_record(const Dot1dStaticEntryRecord& r, l2static_entry* e, bool need_port) {
  const uint16_t vid = r.vid;
  if (vid < 1 || vid > 4094) return false;
  bcmx_l2_addr_init(&e->addr, r.mac, vid);
  e->used = 1;
  int lp = 0;
  if (lport_of(r.port, &lp)) {
    e->addr.lport = lp;
  } else if (need_port) {
    return false;
  }
  return true;
}

// Deletes the address from the static table when it is there, else from
// the switch. True when it is gone.
bool delete_address(const l2static_entry& e) {
  if (l2static_exists(&e) == 1) return l2static_delete(&e) == 1;
  return bcmx_l2_addr_delete(e.addr.mac, e.addr.vid) == BCM_E_NONE;
}

// Makes the address a static-table entry on its port. An entry already in
// the table moves to the new port; when that fails the old entry is put back.
bool add_static(const l2static_entry& e) {
  l2static_entry want = e;
  want.addr.flags = BCM_L2_STATIC;
  for (int32_t i = 0; i < l2static_count(); ++i) {
    l2static_entry old;
    if (l2static_get_by_index(i, &old) != 1) continue;
    if (old.addr.vid != want.addr.vid || std::memcmp(old.addr.mac, want.addr.mac, 6) != 0) continue;
    if (old.addr.lport == want.addr.lport && old.addr.flags == want.addr.flags) return true;
    if (l2static_delete(&old) != 1) return false;
    if (l2static_add(&want) == 1) return true;
    l2static_add(&old);
    return false;
  }
  return l2static_add(&want) == 1;
}

// Object 32: the address of the record takes the status of the value word.
int static_entry_set(SnmpBridgeRequest* req) {
  const Dot1dStaticEntryRecord r = req->args.st;
  l2static_entry e;
  switch (req->value) {
    case 2:  // invalid: delete
      if (!entry_from_record(r, &e, false)) return fail(req);
      if (!delete_address(e)) return fail(req);
      break;
    case 3:  // permanent: the static table
      if (!entry_from_record(r, &e, true) || !add_static(e)) return fail(req);
      break;
    case 4:
    case 5: {  // deleteOnReset, deleteOnTimeout: an ordinary switch entry
      if (!entry_from_record(r, &e, true)) return fail(req);
      if (l2static_exists(&e) == 1 && l2static_delete(&e) != 1) return fail(req);
      bcmx_l2_addr_t a = e.addr;
      a.flags = 0;
      if (bcmx_l2_addr_add(&a, nullptr) != BCM_E_NONE) return fail(req);
      break;
    }
    default:
      return 0;
  }
  save("l2");
  return 0;
}

// The static-table entry of an address (MAC and VID of key); false when
// the table has none.
bool table_entry(const l2static_entry& key, l2static_entry* out) {
  for (int32_t i = 0; i < l2static_count(); ++i) {
    l2static_entry s;
    if (l2static_get_by_index(i, &s) != 1 || s.addr.vid != key.addr.vid ||
        std::memcmp(s.addr.mac, key.addr.mac, 6) != 0)
      continue;
    *out = s;
    return true;
  }
  return false;
}

// Object 160: the image of the address of args.st. The chip's own entry
// (unit 0) keeps what the logical-port record cannot: the port a trunk's
// address was seen on.
int address_image_get(SnmpBridgeRequest* req) {
  const Dot1dStaticEntryRecord r = req->args.st;
  if (r.vid < 1 || r.vid > 4094) return fail(req);
  SnmpAddressImage img;
  std::memcpy(img.chip.mac, r.mac, sizeof img.chip.mac);
  img.chip.vid = r.vid;
  if (bcm_l2_addr_get(0, r.mac, r.vid, &img.chip) == BCM_E_NONE) img.present = 1;
  l2static_entry key;
  bcmx_l2_addr_init(&key.addr, r.mac, r.vid);
  l2static_entry s;
  if (table_entry(key, &s)) {
    img.table = s.addr;
    img.present = 1;
    img.in_table = 1;
  }
  std::memset(req->data, 0, kDataSize);
  std::memcpy(req->data, &img, sizeof img);
  req->value = sizeof img;
  return 0;
}

// Object 161: the address as the image in the data area describes it.
int address_image_put_back(SnmpBridgeRequest* req) {
  SnmpAddressImage img;
  std::memcpy(&img, req->data, sizeof img);
  if (img.present > 1 || img.in_table > 1) return fail(req);
  const uint8_t* mac = img.in_table == 1 ? img.table.mac : img.chip.mac;
  const bcm_vlan_t vid = img.in_table == 1 ? img.table.vid : img.chip.vid;
  if (vid < 1 || vid > 4094) return fail(req);
  l2static_entry key;
  bcmx_l2_addr_init(&key.addr, mac, vid);
  key.used = 1;
  l2static_entry now;
  const bool in_table = table_entry(key, &now);
  // A table entry that is as it was keeps its place in the table.
  if (in_table && img.in_table == 1 && std::memcmp(&now.addr, &img.table, sizeof img.table) == 0) return 0;
  bool table_changed = false;
  if (in_table) {
    if (l2static_delete(&key) != 1) return fail(req);
    table_changed = true;
  } else {
    bcmx_l2_addr_delete(mac, vid);  // none is as good
  }
  bool ok = true;
  if (img.present == 1 && img.in_table == 1) {
    l2static_entry e;
    e.addr = img.table;
    e.used = 1;
    ok = l2static_add(&e) == 1;
    table_changed = true;
  } else if (img.present == 1) {
    ok = bcm_l2_addr_add(0, &img.chip) == BCM_E_NONE;
  }
  if (table_changed) save("l2");
  return ok ? 0 : fail(req);
}

// ---- the RSTP engine (module 6) ----------------------------------------------

// The engine's times are seconds; the MIB's hundredths.
constexpr uint32_t kCenti = 100;

int engine_result(SnmpBridgeRequest* req, uint32_t rc, bool set) {
  if (rc != 0) return fail(req);
  if (set) save("rstpconf");
  return 0;
}

// Bridge timers (0: as they are): only while RSTP runs and the three times
// they make stay in the relations 2 x (hello + 1) <= max age <=
// 2 x (forward delay - 1); set together.
int bridge_times_set(SnmpBridgeRequest* req, const SnmpBridgeTimes& t) {
  RstpBridgeInfo info{};
  if (FE_Rstp_GetBridgeInfo(0, &info) != 0) return fail(req);
  const uint64_t max_age = t.max_age != 0 ? t.max_age : info.maxAge;
  const uint64_t hello = t.hello != 0 ? t.hello : info.helloTime;
  const uint64_t fwd = t.forward_delay != 0 ? t.forward_delay : info.forwardDelay;
  if (fwd < 1 || 2 * (hello + 1) > max_age || max_age > 2 * (fwd - 1)) return fail(req);
  RstpBridgeParamSet p{kRstpUnchanged32, kRstpUnchanged32, kRstpUnchanged32, kRstpUnchanged32, kRstpUnchanged8};
  if (t.max_age != 0) p.maxAge = t.max_age;
  if (t.hello != 0) p.helloTime = t.hello;
  if (t.forward_delay != 0) p.forwardDelay = t.forward_delay;
  return engine_result(req, FE_Rstp_SetBridgeParam(0, &p), true);
}

// One bridge timer (47 max age, 48 hello, 49 forward delay).
int bridge_time_set(SnmpBridgeRequest* req, uint32_t code) {
  if (req->value == 0) return fail(req);
  SnmpBridgeTimes t;
  if (code == 47) t.max_age = req->value;
  if (code == 48) t.hello = req->value;
  if (code == 49) t.forward_delay = req->value;
  return bridge_times_set(req, t);
}

int stp_bridge(SnmpBridgeRequest* req) {
  const uint32_t code = req->code;
  if (is_set(req)) {
    switch (code) {
      case 43:
        if (req->value != 0 && req->value != 2) return fail(req);
        return engine_result(req, FE_Rstp_SetForceVersion(req->value), true);
      case 44:
        return fail(req);
      case 46:
        if (req->value > 0xffff) return fail(req);
        return engine_result(req, FE_Rstp_SetBridgePriority(req->value), true);
      case 47:
      case 48:
      case 49:
        return bridge_time_set(req, code);
      default:
        return 0;  // 33, 45 and the read-only objects: no change
    }
  }
  if (code == 33) {
    req->value = 3;
    return 0;
  }
  if (code == 45) {
    req->value = 1;
    return 0;
  }
  RstpBridgeInfo info{};
  if (FE_Rstp_GetBridgeInfo(0, &info) != 0) return fail(req);
  switch (code) {
    case 34:
      req->value = info.timeSinceTc * kCenti;
      break;
    case 35:
      req->value = info.tcCount;
      break;
    case 36:
      req->value = info.rootPathCost;
      break;
    case 37:
      req->value = info.rootPortId & 0x0fffu;
      break;
    case 38:  // the times in use: the root's
      req->value = info.rootMaxAge * kCenti;
      break;
    case 39:
      req->value = info.rootHelloTime * kCenti;
      break;
    case 40:
      req->value = info.rootForwardDelay * kCenti;
      break;
    case 41:
      std::memcpy(req->data, info.rootId, 8);
      req->value = 8;
      break;
    case 42:
    case 44:
      return fail(req);
    case 43:
      req->value = info.forceVersion;
      break;
    case 46:
      req->value = info.priority & 0xffffu;
      break;
    case 47:
      req->value = info.maxAge * kCenti;
      break;
    case 48:
      req->value = info.helloTime * kCenti;
      break;
    case 49:
      req->value = info.forwardDelay * kCenti;
      break;
    default:
      break;
  }
  return 0;
}

// A number field of FE_Rstp_GetPortInfo.
bool port_info(uint16_t port, uint32_t field, uint32_t* out) {
  *out = 0;
  return FE_Rstp_GetPortInfo(port, out, field, sizeof *out) == 0;
}

int stp_port_set(SnmpBridgeRequest* req, uint16_t port) {
  const uint32_t v = req->value;
  switch (req->code) {
    case 51:
      if (v > 240 || v % 16 != 0) return fail(req);
      return engine_result(req, FE_Rstp_SetPortPriority(port, v) == 0 ? 0 : 1, true);
    case 53:
      if (v != 1 && v != 2) return fail(req);
      return engine_result(req, FE_Rstp_SetPortMember(static_cast<uint8_t>(port), v == 1 ? 1 : 0) == 0 ? 0 : 1,
                           true);
    case 54:
    case 65:
      return engine_result(req, FE_Rstp_SetPortPathCost(port, v), true);
    case 62:
      if (v != 1) return 0;
      return engine_result(req, FE_Rstp_PortMcheck(0, port), true);
    case 63:
      return engine_result(req, FE_Rstp_SetPortAdminEdge(port, v == 2 ? 0 : 1), true);
    case 64:
      if (v > 2) return fail(req);
      return engine_result(req, FE_Rstp_SetPortAdminP2P(port, v), true);
    default:
      return 0;
  }
}

int stp_port(SnmpBridgeRequest* req) {
  if (!port_ok(req->index)) return fail(req);
  const auto port = static_cast<uint16_t>(req->index);
  if (is_set(req)) return stp_port_set(req, port);
  if (req->code == 50) {
    req->value = req->index;
    return 0;
  }
  if (req->code == 53) {
    uint32_t member = 0;
    if (FE_Rstp_GetPortMember(static_cast<uint8_t>(port), &member) != 0) return fail(req);
    req->value = member == 1 ? 1 : 2;
    return 0;
  }
  uint32_t field = 0;
  switch (req->code) {
    case 62:  // absent, as the port's other objects, while the engine does not answer for it
      if (!port_info(port, 9, &field)) return fail(req);
      req->value = 2;
      return 0;
    case 63:
      if (!port_info(port, 9, &field)) return fail(req);
      req->value = field != 0 ? 1 : 2;
      return 0;
    case 64:
      if (!port_info(port, 8, &field)) return fail(req);
      req->value = field;
      return 0;
    case 65:
      if (!port_info(port, 7, &field)) return fail(req);
      req->value = field;
      return 0;
    default:
      break;
  }
  RstpPortEntry e{};
  const bool readable = FE_Rstp_GetPortEntry(0, port, &e) == 0;
  if (!readable) e = RstpPortEntry{};
  switch (req->code) {
    case 52: {
      static constexpr std::array<uint32_t, 5> kState = {1, 1, 4, 5, 2};
      req->value = readable && e.state < kState.size() ? kState[e.state] : 1;
      return 0;
    }
    case 56:
      std::memcpy(req->data, e.designatedRoot, 8);
      req->value = 8;
      return 0;
    case 58:
      std::memcpy(req->data, e.designatedBridge, 8);
      req->value = 8;
      return 0;
    case 59:
      std::memcpy(req->data, e.designatedPort, 2);
      req->value = 2;
      return 0;
    default:
      break;
  }
  if (!readable) return fail(req);
  switch (req->code) {
    case 51:
      if (!port_info(port, 6, &field)) return fail(req);
      req->value = field;
      break;
    case 54:  // the cost in use (the configured one may be 0, automatic)
      req->value = e.operPathCost;
      break;
    case 55:
      req->value = 0;
      break;
    case 57:
      req->value = e.designatedCost;
      break;
    case 60:
      req->value = e.operEdge == 1 ? 1 : 2;
      break;
    case 61:
      req->value = e.operP2P == 1 ? 1 : 2;
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

// ---- registration and dispatch ---------------------------------------------------

void snmpapp_bridge_mib_register() {
  snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_BRIDGE_LLDP, snmpapp_bridge_mib_handler, nullptr);
  bcm_l2_addr_register(0, l2_changed, nullptr);
  g_l2_changed.store(true);
}

int snmpapp_bridge_mib_handler(uint32_t major, uint32_t minor, void* block, void*) {
  if (block == nullptr) return 1;
  auto* req = static_cast<SnmpBridgeRequest*>(block);
  if (req->op != SNMP_OP_GET && req->op != SNMP_OP_SET) return 0;
  req->status = 0;
  if (req->module >= kBridgeModules) {
    req->status = 1;
    return 0;
  }
  const int rc = kModules[req->module](major, minor, req);
  req->status = rc != 0 ? 1 : 0;
  if (rc != 0) {
    req->value = 0;
    req->data[0] = 0;
  }
  return 0;
}

bool snmpapp_bridge_l2_changed() { return g_l2_changed.load(); }

// ---- port lists ----------------------------------------------------------------------

void portlist_set_bit(uint8_t* list, int32_t index) {
  if (list == nullptr || index < 0) return;
  list[index / 8] |= static_cast<uint8_t>(0x80u >> (index % 8));
}

int portlist_to_upbmp(const uint8_t* list, UserPortBitmap* out, int32_t port_count) {
  if (list == nullptr || out == nullptr) return -4;
  upbmp_clear(out);
  for (int32_t i = 0; i < port_count; ++i) {
    if ((list[i / 8] & (0x80u >> (i % 8))) == 0) continue;
    if (const int rv = upbmp_add(out, i + 1); rv != 0) return rv;
  }
  return 0;
}

void upbmp_to_portlist(UserPortBitmap* bmp, uint8_t* list, uint32_t len, int32_t port_count) {
  if (list == nullptr) return;
  std::memset(list, 0, len);
  const int32_t last = port_count < static_cast<int32_t>(len * 8) ? port_count : static_cast<int32_t>(len * 8);
  for (int32_t p = 1; p <= last; ++p) {
    if (upbmp_test(bmp, p) != 0) portlist_set_bit(list, p - 1);
  }
}

// ---- module 0: dot1dBase ------------------------------------------------------------

int snmpapp_dot1dBase_request(uint32_t, uint32_t, SnmpBridgeRequest* req) {
  if (is_set(req)) return 0;
  switch (req->code) {
    case 0: {
      NetIfConfig cfg;
      netif_get_config("eth1", &cfg, 0);
      const char* text = nvram_get(cfg.state >= 2 ? "et1macaddr" : "et0macaddr");
      uint8_t mac[6];
      if (text == nullptr || mac_from_string(text, mac) != 0) return fail(req);
      put_mac(req, mac);
      return 0;
    }
    case 1:
      req->value = static_cast<uint32_t>(ports());
      return 0;
    case 2:
      req->value = 2;
      return 0;
    case 3:
    case 4:
      if (!port_ok(req->index)) return fail(req);
      req->value = req->index;
      return 0;
    case 5:
      req->value = 0;
      return 0;
    case 6:
      return port_counter(req, snmpDot1dBasePortDelayExceededDiscards);
    case 7:
      return port_counter(req, snmpDot1dBasePortMtuExceededDiscards);
    default:
      return 0;
  }
}

// ---- modules 1 to 3: fixed answers -----------------------------------------------------

int snmpapp_dot1dExtBase_request(uint32_t, uint32_t, SnmpBridgeRequest* req) {
  switch (req->code) {
    case 8:
      req->value = 0x52;
      return 0;
    case 9:
      if (!is_set(req)) req->value = 1;
      return 0;
    case 10:
      if (!is_set(req)) req->value = 2;
      return 0;
    case 11:
      if (!is_set(req)) req->value = 7;
      return 0;
    default:
      return 0;
  }
}

int snmpapp_dot1dGarp_request(uint32_t, uint32_t, SnmpBridgeRequest* req) {
  if (is_set(req)) return 0;
  switch (req->code) {
    case 12:
      req->value = 20;
      return 0;
    case 13:
      req->value = 60;
      return 0;
    case 14:
      req->value = 1000;
      return 0;
    default:
      return 0;
  }
}

int snmpapp_dot1dGmrp_request(uint32_t, uint32_t, SnmpBridgeRequest* req) {
  if (is_set(req)) return 0;
  switch (req->code) {
    case 15:
      req->value = 2;
      return 0;
    case 16:
      req->value = 0;
      return 0;
    case 17:
      std::memset(req->data, 0, 6);
      req->value = 6;
      return 0;
    default:
      return 0;
  }
}

// ---- module 4: dot1dPriority -----------------------------------------------------------

int snmpapp_dot1dPriority_request(uint32_t, uint32_t, SnmpBridgeRequest* req) {
  const bool set = is_set(req);
  switch (req->code) {
    case 18: {
      int lp = 0;
      if (!lport_of(req->index, &lp)) return fail(req);
      if (set) {
        if (req->value > 7) return fail(req);
        if (bcmx_port_untagged_priority_set(lp, static_cast<int>(req->value)) != BCM_E_NONE) return fail(req);
        save("portconf");  // the port's record keeps its default priority
        return 0;
      }
      int prio = 0;
      if (bcmx_port_untagged_priority_get(lp, &prio) != BCM_E_NONE) return fail(req);
      req->value = static_cast<uint32_t>(prio);
      return 0;
    }
    case 19: {
      if (set) {
        const uint32_t v = req->value;
        if (v != 1 && v != 2 && v != 4 && v != 8) return fail(req);
        if (bcmx_cosq_config_set(static_cast<int>(v)) != BCM_E_NONE) return fail(req);
        save("qos");  // the queues and the priorities' map are the QoS record's
        return 0;
      }
      int numq = 0;
      if (bcmx_cosq_config_get(&numq) != BCM_E_NONE) return fail(req);
      req->value = static_cast<uint32_t>(numq);
      return 0;
    }
    case 22:
      if (set) return 0;
      if (req->index > 7) return fail(req);
      req->value = req->index;
      return 0;
    case 23: {
      if (req->index > 7) return fail(req);
      const int prio = static_cast<int>(req->index);
      if (set) {
        int numq = 0;
        if (bcmx_cosq_config_get(&numq) != BCM_E_NONE || req->value >= static_cast<uint32_t>(numq)) return fail(req);
        if (bcmx_cosq_mapping_set(prio, static_cast<int>(req->value)) != BCM_E_NONE) return fail(req);
        save("qos");
        return 0;
      }
      int q = 0;
      if (bcmx_cosq_mapping_get(prio, &q) != BCM_E_NONE) return fail(req);
      req->value = static_cast<uint32_t>(q);
      return 0;
    }
    default:
      return 0;  // 20, 21, 24 and other codes change nothing
  }
}

// ---- module 5: dot1dStatic (the address-table snapshot) ------------------------------

int snmpapp_dot1dStatic_request(uint32_t, uint32_t, SnmpBridgeRequest* req) {
  const uint32_t code = req->code;
  if (code == 32) return is_set(req) ? static_entry_set(req) : 0;
  if (code == kBridgeAddressImage) return is_set(req) ? 0 : address_image_get(req);
  if (code == kBridgeAddressPutBack) return is_set(req) ? address_image_put_back(req) : 0;
  if (is_set(req) && code != 25) return 0;
  l2static_entry e;
  switch (code) {
    case 25:
      if (g_l2_changed.exchange(false)) l2table_snapshot_fill();
      req->value = static_cast<uint32_t>(l2table_snapshot_count(0));
      return 0;
    case 26:
      if (!snapshot_entry(req, &e)) return fail(req);
      put_mac(req, e.addr.mac);
      return 0;
    case 27:
      if (!snapshot_entry(req, &e)) return fail(req);
      req->value = uport_of(e);
      return 0;
    case 28:
      std::memset(req->data, 0, kDataSize);
      for (int32_t p = 1; p <= ports(); ++p) portlist_set_bit(req->data, p - 1);
      req->value = list_len();
      return 0;
    case 29:
      req->value = !snapshot_entry(req, &e) ? 2 : is_static(e) ? 3 : 5;
      return 0;
    case 30:
      req->value = static_cast<uint32_t>(l2table_snapshot_count(0));
      return 0;
    case 31:
      if (!snapshot_entry(req, &e)) return fail(req);
      req->args.st = Dot1dStaticEntryRecord{};
      req->args.st.port = uport_of(e);
      std::memcpy(req->args.st.mac, e.addr.mac, 6);
      req->args.st.vid = e.addr.vid;
      req->args.st.status = is_static(e) ? 3 : 5;
      return 0;
    default:
      return 0;
  }
}

// ---- module 6: dot1dStp ---------------------------------------------------------------

int snmpapp_dot1dStp_request(uint32_t, uint32_t, SnmpBridgeRequest* req) {
  if (req->code == kBridgeTimesSet) {
    if (!is_set(req)) return 0;
    SnmpBridgeTimes t;
    std::memcpy(&t, req->data, sizeof t);
    return bridge_times_set(req, t);
  }
  if (req->code >= 33 && req->code <= 49) return stp_bridge(req);
  if (req->code >= 50 && req->code <= 65) return stp_port(req);
  return 0;
}

// ---- module 7: dot1dTp ----------------------------------------------------------------

int snmpapp_dot1dTp_request(uint32_t, uint32_t, SnmpBridgeRequest* req) {
  const bool set = is_set(req);
  if (req->code == 67) {
    if (set) {
      if (req->value > static_cast<uint32_t>(BCM_L2_AGE_MAX)) return fail(req);
      if (l2_age_set(static_cast<int>(req->value)) != BCM_E_NONE) return fail(req);
      save("aging");
      return 0;
    }
    int secs = 0;
    if (l2_age_get(&secs) != BCM_E_NONE) return fail(req);
    req->value = static_cast<uint32_t>(secs);
    return 0;
  }
  if (set) return 0;  // nothing else is writable
  l2static_entry e;
  switch (req->code) {
    case 66:
      req->value = 0;
      return 0;
    case 68:
      if (req->index >= static_cast<uint32_t>(kL2StaticMax) ||
          l2static_get_by_index(static_cast<int32_t>(req->index), &e) != 1) {
        return fail(req);
      }
      put_mac_vid(req, e.addr.mac, e.addr.vid);
      return 0;
    case 69:
      if (!snapshot_entry(req, &e)) return fail(req);
      req->value = uport_of(e);
      return 0;
    case 70:
      // An absent entry fails (its value word then reads 0).
      if (!snapshot_entry(req, &e)) return fail(req);
      req->value = is_static(e) ? 5 : 3;
      return 0;
    case 71:
      if (!port_ok(req->index)) return fail(req);
      req->value = req->index;
      return 0;
    case 72: {
      int lp = 0;
      int size = 0;
      if (!lport_of(req->index, &lp) || bcmx_port_frame_max_get(lp, &size) != BCM_E_NONE) return fail(req);
      req->value = static_cast<uint32_t>(size);
      return 0;
    }
    case 73:
      return port_counter(req, snmpDot1dTpPortInFrames);
    case 74:
      return port_counter(req, snmpDot1dTpPortOutFrames);
    case 75:
      return port_counter(req, snmpDot1dPortInDiscards);
    default:
      return 0;
  }
}
