// The LLDP back end's remote data: the remote systems of the LLDP-MIB (7),
// their LLDP-MED data (16), IEEE 802.1 data (20) and IEEE 802.3 data (23).
//
// A remote entry is named by time mark, port index and remote index. Time
// mark 0 takes every entry; another time mark only the entries stored after
// it, the same rule for the port list (object 37) as for every other object,
// so that a row the list leaves out cannot be read either.
//
// The entries of an entry's lists (management addresses, unknown TLVs,
// protocol VLANs, VLAN names, network policies) are numbered by sub-index in
// the ascending order of the instances the modules build from them, so that
// a walk that takes the first greater instance meets every row.
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "lldp/lldp_api.h"
#include "snmp/backend/snmpapp_lldp.h"
#include "snmp/backend/snmpapp_lldp_util.h"

using namespace snmpapp_lldp;

namespace {

constexpr uint32_t kPortBitmapSize = 16;  // the engine's port bitmaps: 128 ports
constexpr uint32_t kUnknownTlvSize = 1024;

bool engine_bit(const std::array<uint8_t, kPortBitmapSize>& bits, uint32_t p) {
  return p < kPortBitmapSize * 8 && (bits[p / 8] & (1u << (p % 8))) != 0;
}

// The remote entry of the block.
struct Remote {
  uint32_t time_mark;
  uint16_t port;
  int32_t index;
};

// 0 with the entry's names when the block names an entry that passes the
// time mark, else the result to answer.
int remote_of(const SnmpLldpRequest* req, Remote* r) {
  if (!port_of(req, &r->port) || req->remote > 0x7fffffffu) return kInvalid;
  r->time_mark = req->time_mark;
  r->index = static_cast<int32_t>(req->remote);
  if (r->time_mark == 0) return 0;
  std::array<uint8_t, kPortBitmapSize> bits{};
  if (const int rc = FE_LLDP_GetMSAPEntries(r->time_mark, r->port, bits.data()); rc != 0) return rc;
  return engine_bit(bits, r->port) ? 0 : kNotFound;
}

// The sub-identifiers an entry adds to its instance.
using Key = std::vector<uint32_t>;

// The engine's number of the entry that comes sub-th in the ascending order
// of the instances (ties in the engine's order). key_of(n, &key) answers the
// engine's result for entry n.
template <typename KeyOf>
int nth_in_order(uint16_t count, uint32_t sub, KeyOf key_of, uint32_t* n) {
  if (sub >= count) return kNotFound;
  std::vector<std::pair<Key, uint32_t>> keys;
  keys.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    Key k;
    if (const int rc = key_of(i, &k); rc != 0) return rc;
    keys.emplace_back(std::move(k), i);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  *n = keys[sub].second;
  return 0;
}

// A management address: its subtype, then one sub-identifier per octet.
int man_addr_nth(const Remote& r, uint32_t sub, uint32_t* n) {
  uint16_t count = 0;
  if (const int rc = FE_LLDP_GetMSAPManagementAddressCount(r.time_mark, r.port, r.index, &count); rc != 0) return rc;
  return nth_in_order(
      count, sub,
      [&r](uint32_t i, Key* k) {
        uint8_t subtype = 0;
        std::array<uint8_t, kLldpManAddrOut> address{};
        LldpRemoteManAddr rec{};
        const int rc =
            FE_LLDP_GetMSAPManagementAddress(r.time_mark, r.port, r.index, i, &subtype, address.data(), &rec);
        size_t len = rec.addr_string_length > 0 ? rec.addr_string_length - 1u : 0;
        if (len > address.size()) len = address.size();
        k->push_back(subtype);
        k->insert(k->end(), address.begin(), address.begin() + static_cast<long>(len));
        return rc;
      },
      n);
}

// An unknown TLV: its type.
int unknown_tlv_nth(const Remote& r, uint32_t sub, uint32_t* n) {
  uint16_t count = 0;
  if (const int rc = FE_LLDP_GetMSAPUnknownTLVCount(r.time_mark, r.port, r.index, &count); rc != 0) return rc;
  return nth_in_order(
      count, sub,
      [&r](uint32_t i, Key* k) {
        uint8_t type = 0;
        std::array<uint8_t, kUnknownTlvSize> info{};
        uint16_t length = kUnknownTlvSize;
        const int rc = FE_LLDP_GetMSAPUnknownTLV(r.time_mark, r.port, r.index, i, &type, info.data(), &length);
        k->push_back(type);
        return rc;
      },
      n);
}

// A protocol VLAN: its id.
int ppvid_nth(const Remote& r, uint32_t sub, uint32_t* n) {
  uint16_t count = 0;
  if (const int rc = FE_LLDP_GetMSAP8021PPVID(r.time_mark, r.port, r.index, &count); rc != 0) return rc;
  return nth_in_order(
      count, sub,
      [&r](uint32_t i, Key* k) {
        uint16_t ppvid = 0;
        uint32_t supported = 0, enabled = 0;
        const int rc = FE_LLDP_GetMSAP8021PPVIDData(r.time_mark, r.port, r.index, static_cast<uint16_t>(i), &ppvid,
                                                    &supported, &enabled);
        k->push_back(ppvid);
        return rc;
      },
      n);
}

// A VLAN name: its VLAN id.
int vlan_nth(const Remote& r, uint32_t sub, uint32_t* n) {
  uint16_t count = 0;
  if (const int rc = FE_LLDP_GetMSAP8021Vlans(r.time_mark, r.port, r.index, &count); rc != 0) return rc;
  return nth_in_order(
      count, sub,
      [&r](uint32_t i, Key* k) {
        uint16_t vid = 0;
        std::array<char, kLldpVlanNameSize + 1> name{};
        const int rc =
            FE_LLDP_GetMSAP8021VlanData(r.time_mark, r.port, r.index, static_cast<uint16_t>(i), &vid, name.data());
        k->push_back(vid);
        return rc;
      },
      n);
}

// A network policy: its application type.
int policy_nth(const Remote& r, uint32_t sub, uint32_t* n) {
  uint16_t count = 0;
  if (const int rc = FE_LLDP_GetRemoteMEDPolicyCount(r.time_mark, r.port, r.index, &count); rc != 0) return rc;
  return nth_in_order(
      count, sub,
      [&r](uint32_t i, Key* k) {
        uint32_t app = 0;
        LldpMedNetworkPolicy p{};
        const int rc = FE_LLDP_GetRemoteMEDPolicy(r.time_mark, r.port, r.index, static_cast<uint16_t>(i), &app, &p);
        k->push_back(app);
        return rc;
      },
      n);
}

// A chassis or port identifier: a MAC address as 6 octets; a network
// address as its address-family octet and the address (4 octets for IPv4,
// 16 for IPv6); other subtypes as text; subtype 0 and subtypes above 7 as
// nothing.
void put_id(SnmpLldpRequest* req, uint8_t subtype, const uint8_t* id, uint8_t mac_subtype, uint8_t net_subtype) {
  if (subtype == 0 || subtype > 7) {
    put_nothing(req);
  } else if (subtype == mac_subtype) {
    put_bytes(req, id, 6);
  } else if (subtype == net_subtype) {
    put_bytes(req, id, id[0] == 2 ? 17 : 5);
  } else {
    put_text(req, id, kLldpIdSize);
  }
}

// The port list (object 37): a 16-bit count, then one (port index, remote
// index 0) octet pair per port with remote information, in port order; the
// value word 0 (the time mark for the next walk).
int port_list(SnmpLldpRequest* req) {
  std::array<uint8_t, kPortBitmapSize> bits{};
  const int rc = FE_LLDP_GetMSAPPorts(req->time_mark, bits.data());
  if (rc != 0) return done(req, rc);
  std::array<uint8_t, 2 + 2 * kPortBitmapSize * 8> list{};
  int16_t count = 0;
  for (uint32_t p = 0; p < kPortBitmapSize * 8; ++p) {
    if (!engine_bit(bits, p)) continue;
    list[2 + 2 * count] = static_cast<uint8_t>(p);
    list[3 + 2 * count] = 0;
    ++count;
  }
  std::memcpy(list.data(), &count, sizeof count);
  put_bytes(req, list.data(), 2 + 2 * static_cast<size_t>(count));
  req->value = 0;
  return done(req, 0);
}

int remote_system(SnmpLldpRequest* req, const Remote& r) {
  LldpRemoteSystemData d{};
  const int rc = FE_LLDP_GetMSAPSystemData(r.time_mark, r.port, r.index, &d);
  if (rc != 0) return done(req, rc);
  switch (req->code) {
    case 38:
      req->value = d.chassis_subtype;
      break;
    case 39:
      put_id(req, d.chassis_subtype, d.chassis_id, 4, 5);
      break;
    case 40:
      req->value = d.port_subtype;
      break;
    case 41:
      put_id(req, d.port_subtype, d.port_id, 3, 4);
      break;
    case 42:
      put_text(req, d.port_desc, sizeof(d.port_desc));
      break;
    case 43:
      put_text(req, d.system_desc, sizeof(d.system_desc));
      break;
    case 44:
      put_text(req, d.system_name, sizeof(d.system_name));
      break;
    case 45:
      req->value = snmpapp_lldp_bits_to_mib(static_cast<uint8_t>(d.cap_supported));
      break;
    default:  // 46
      req->value = snmpapp_lldp_bits_to_mib(static_cast<uint8_t>(d.cap_enabled));
      break;
  }
  return done(req, 0);
}

int remote_man_addr(SnmpLldpRequest* req, const Remote& r) {
  uint32_t n = 0;
  if (const int rc = man_addr_nth(r, req->sub, &n); rc != 0) return done(req, rc);
  uint8_t subtype = 0;
  std::array<uint8_t, kLldpManAddrOut> address{};
  LldpRemoteManAddr rec{};
  const int rc = FE_LLDP_GetMSAPManagementAddress(r.time_mark, r.port, r.index, n, &subtype, address.data(), &rec);
  if (rc != 0) return done(req, rc);
  switch (req->code) {
    case 48:
      req->value = subtype;
      break;
    case 49: {
      // The address string length counts the subtype octet.
      size_t n = rec.addr_string_length > 0 ? rec.addr_string_length - 1u : 0;
      if (n > address.size()) n = address.size();
      put_bytes(req, address.data(), n);
      break;
    }
    case 50:
      req->value = rec.if_subtype;
      break;
    case 51:
      req->value = rec.if_number;
      break;
    default: {  // 52: the object identifier octets of the TLV
      size_t n = rec.oid_length;
      if (n > sizeof(rec.oid)) n = sizeof(rec.oid);
      put_bytes(req, rec.oid, n);
      break;
    }
  }
  return done(req, 0);
}

int remote_unknown_tlv(SnmpLldpRequest* req, const Remote& r) {
  uint32_t n = 0;
  if (const int rc = unknown_tlv_nth(r, req->sub, &n); rc != 0) return done(req, rc);
  uint8_t type = 0;
  std::array<uint8_t, kUnknownTlvSize> info{};
  uint16_t length = kUnknownTlvSize;
  const int rc = FE_LLDP_GetMSAPUnknownTLV(r.time_mark, r.port, r.index, n, &type, info.data(), &length);
  if (rc != 0) return done(req, rc);
  if (req->code == 54) {
    req->value = type;
  } else {
    put_bytes(req, info.data(), length < kUnknownTlvSize ? length : kUnknownTlvSize);
  }
  return done(req, 0);
}

}  // namespace

// ---- group 7: remote systems ------------------------------------------------------------------

int snmpapp_lldp_group7_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  if (req->code < 37 || req->code > 56) return 1;
  if (req->code == 37) return port_list(req);
  if (req->code == 56) {
    put_nothing(req);
    return done(req, 0);
  }
  Remote r{};
  if (const int rc = remote_of(req, &r); rc != 0) return done(req, rc);
  uint16_t count = 0;
  switch (req->code) {
    case 47: {
      const int rc = FE_LLDP_GetMSAPManagementAddressCount(r.time_mark, r.port, r.index, &count);
      return answer_value(req, rc, count);
    }
    case 53: {
      const int rc = FE_LLDP_GetMSAPUnknownTLVCount(r.time_mark, r.port, r.index, &count);
      return answer_value(req, rc, count);
    }
    case 54:
    case 55:
      return remote_unknown_tlv(req, r);
    default:
      break;
  }
  if (req->code <= 46) return remote_system(req, r);
  return remote_man_addr(req, r);
}

// ---- group 16: remote LLDP-MED data -------------------------------------------------------------

namespace {

int remote_med_inventory(SnmpLldpRequest* req, const Remote& r) {
  LldpMedInventory inv{};
  const int rc = FE_LLDP_GetMSAPMEDInventory(r.time_mark, r.port, r.index, &inv);
  if (rc != 0) return done(req, rc);
  const std::array<const char*, 7> texts = {inv.hw_rev,       inv.fw_rev, inv.sw_rev,  inv.serial,
                                            inv.manufacturer, inv.model,  inv.asset_id};
  put_text(req, texts[req->code - 98], kLldpMedTextSize);
  return done(req, 0);
}

int remote_med_location(SnmpLldpRequest* req, const Remote& r) {
  uint32_t format = 0;
  std::array<uint8_t, kLldpMedLocationSize + 2> loc{};
  const int rc = FE_LLDP_GetMSAPMEDLocation(r.time_mark, r.port, r.index, &format, loc.data());
  if (rc != 0 || req->code == 105) return answer_value(req, rc, format);
  put_bytes(req, loc.data(), location_length(format, loc.data(), kLldpMedLocationSize));
  return done(req, 0);
}

}  // namespace

int snmpapp_lldp_group16_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  if (req->code < 88 || req->code > 113) return 1;
  Remote r{};
  if (const int rc = remote_of(req, &r); rc != 0) return done(req, rc);
  if (req->code <= 90) {
    uint32_t device_class = 0;
    uint16_t supported = 0, current = 0;
    const int rc = FE_LLDP_GetMSAPMEDData(r.time_mark, r.port, r.index, &device_class, &supported, &current);
    const std::array<uint32_t, 3> v = {snmpapp_lldp_bits_to_mib(static_cast<uint8_t>(supported)),
                                       snmpapp_lldp_bits_to_mib(static_cast<uint8_t>(current)), device_class};
    return answer_value(req, rc, v[req->code - 88]);
  }
  if (req->code == 91) {
    uint16_t count = 0;
    const int rc = FE_LLDP_GetRemoteMEDPolicyCount(r.time_mark, r.port, r.index, &count);
    return answer_value(req, rc, count);
  }
  if (req->code <= 97) {
    uint16_t sub = 0;
    if (!sub_of(req, &sub)) return done(req, kInvalid);
    uint32_t n = 0;
    if (const int rc = policy_nth(r, sub, &n); rc != 0) return done(req, rc);
    uint32_t app = 0;
    LldpMedNetworkPolicy p{};
    const int rc = FE_LLDP_GetRemoteMEDPolicy(r.time_mark, r.port, r.index, static_cast<uint16_t>(n), &app, &p);
    const std::array<uint32_t, 6> v = {app, p.vlan_id, p.priority, p.dscp, truth(p.unknown != 0), truth(p.tagged != 0)};
    return answer_value(req, rc, v[req->code - 92]);
  }
  if (req->code <= 104) return remote_med_inventory(req, r);
  if (req->code <= 106) return remote_med_location(req, r);
  uint32_t v = 0;
  if (req->code == 107) {
    const int rc = FE_LLDP_GetMSAPMEDPoEDeviceType(r.time_mark, r.port, r.index, &v);
    return answer_value(req, rc, v);
  }
  uint16_t power = 0;
  uint32_t source = 0, priority = 0;
  const bool pse = req->code <= 110;
  const int rc = pse ? FE_LLDP_GetRemoteMEDPoEPSE(r.time_mark, r.port, r.index, &power, &source, &priority)
                     : FE_LLDP_GetRemoteMEDPoEPD(r.time_mark, r.port, r.index, &power, &source, &priority);
  const std::array<uint32_t, 3> values = {power, source, priority};
  return answer_value(req, rc, values[(req->code - 108) % 3]);
}

// ---- group 20: remote IEEE 802.1 data -----------------------------------------------------------

int snmpapp_lldp_group20_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  if (req->code < 156 || req->code > 165) return 1;
  Remote r{};
  if (const int rc = remote_of(req, &r); rc != 0) return done(req, rc);
  uint16_t count = 0;
  switch (req->code) {
    case 156: {
      uint16_t pvid = 0;
      const int rc = FE_LLDP_GetMSAP8021PVID(r.time_mark, r.port, r.index, &pvid);
      return answer_value(req, rc, pvid);
    }
    case 157: {
      const int rc = FE_LLDP_GetMSAP8021PPVID(r.time_mark, r.port, r.index, &count);
      return answer_value(req, rc, count);
    }
    case 161: {
      const int rc = FE_LLDP_GetMSAP8021Vlans(r.time_mark, r.port, r.index, &count);
      return answer_value(req, rc, count);
    }
    case 164: {
      const int rc = FE_LLDP_GetMSAP8021NumOfProtocols(r.time_mark, r.port, r.index, &count);
      return answer_value(req, rc, count);
    }
    default:
      break;
  }
  uint16_t sub = 0;
  if (!sub_of(req, &sub)) return done(req, kInvalid);
  switch (req->code) {
    case 158:
    case 159:
    case 160: {
      uint32_t n = 0;
      if (const int rc = ppvid_nth(r, sub, &n); rc != 0) return done(req, rc);
      uint16_t ppvid = 0;
      uint32_t supported = 0, enabled = 0;
      const int rc = FE_LLDP_GetMSAP8021PPVIDData(r.time_mark, r.port, r.index, static_cast<uint16_t>(n), &ppvid,
                                                  &supported, &enabled);
      const std::array<uint32_t, 3> v = {ppvid, truth(supported != 0), truth(enabled != 0)};
      return answer_value(req, rc, v[req->code - 158]);
    }
    case 162:
    case 163: {
      uint32_t n = 0;
      if (const int rc = vlan_nth(r, sub, &n); rc != 0) return done(req, rc);
      uint16_t vid = 0;
      std::array<char, kLldpVlanNameSize + 1> name{};
      const int rc =
          FE_LLDP_GetMSAP8021VlanData(r.time_mark, r.port, r.index, static_cast<uint16_t>(n), &vid, name.data());
      if (rc != 0 || req->code == 162) return answer_value(req, rc, vid);
      put_text(req, name.data(), kLldpVlanNameSize);
      return done(req, 0);
    }
    default: {  // 165
      LldpProtocolEntry e{};
      const int rc = FE_LLDP_GetMSAP8021Protocols(r.time_mark, r.port, r.index, sub, &e);
      if (rc != 0) return done(req, rc);
      put_bytes(req, e.identity, e.length < sizeof(e.identity) ? e.length : sizeof(e.identity));
      return done(req, 0);
    }
  }
}

// ---- group 23: remote IEEE 802.3 data -----------------------------------------------------------

int snmpapp_lldp_group23_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  if (req->code < 129 || req->code > 141) return 1;
  Remote r{};
  if (const int rc = remote_of(req, &r); rc != 0) return done(req, rc);
  Lldp8023Data d{};
  const int rc = FE_LLDP_GetMSAP8023Data(r.time_mark, r.port, r.index, &d);
  if (rc != 0) return done(req, rc);
  // The object's TLV must have come: a column of a TLV the neighbour did
  // not send has no value.
  const uint32_t code = req->code - 13;
  uint8_t tlv = LLDP_8023_MAX_FRAME;
  if (code <= 119) {
    tlv = LLDP_8023_MACPHY;
  } else if (code <= 125) {
    tlv = LLDP_8023_POWER;
  } else if (code <= 127) {
    tlv = LLDP_8023_LINK_AGG;
  }
  if ((d.present & tlv) == 0) return done(req, kNotFound);
  put_8023(req, code, d);
  return done(req, 0);
}
