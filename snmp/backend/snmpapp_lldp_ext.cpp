// The LLDP back end's extension groups for the switch itself: LLDP-MED
// configuration and local data (9..11, 13..15), IEEE 802.1 TLV enables and
// local data (18, 19), IEEE 802.3 TLV enables and local data (21, 22).
#include <array>

#include "lldp/lldp_api.h"
#include "snmp/backend/snmpapp_lldp.h"
#include "snmp/backend/snmpapp_lldp_util.h"

using namespace snmpapp_lldp;

void snmpapp_lldp::put_8023(SnmpLldpRequest* req, uint32_t code, const Lldp8023Data& d) {
  switch (code) {
    case 116:
      req->value = truth((d.autoneg & 0x01) != 0);
      break;
    case 117:
      req->value = truth((d.autoneg & 0x02) != 0);
      break;
    case 118: {  // the advertised capability octets as they travel
      const std::array<uint8_t, 2> cap = {static_cast<uint8_t>(d.pmd_advertised >> 8),
                                          static_cast<uint8_t>(d.pmd_advertised)};
      put_bytes(req, cap.data(), cap.size());
      break;
    }
    case 119:
      req->value = d.mau_type;
      break;
    case 120:  // pClassPSE(1) when the bit is set, pClassPD(2)
    case 121:
    case 122:
    case 123:
      req->value = truth((d.mdi_power_support & (1u << (code - 120))) != 0);
      break;
    case 124:
      req->value = d.pse_power_pair;
      break;
    case 125:
      req->value = d.power_class;
      break;
    case 126:
      req->value = snmpapp_lldp_bits_to_mib(d.agg_status);
      break;
    case 127:
      req->value = d.agg_port_id;
      break;
    default:  // 128
      req->value = d.max_frame_size;
      break;
  }
}

namespace {

// A port-index request of the group's per-port objects: false (and the
// result -4) above 65535.
bool need_port(SnmpLldpRequest* req, uint16_t* port) {
  if (port_of(req, port)) return true;
  done(req, kInvalid);
  return false;
}

}  // namespace

// ---- group 9: LLDP-MED configuration ----------------------------------------------------------

int snmpapp_lldp_group9_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  uint16_t port = 0;
  switch (req->code) {
    case 58: {
      uint16_t caps = 0;
      const int rc = FE_LLDP_GetLocalMEDCap(&caps);
      return answer_value(req, rc, snmpapp_lldp_bits_to_mib(static_cast<uint8_t>(caps)));
    }
    case 59: {
      uint32_t v = 0;
      const int rc = FE_LLDP_GetPortMedDeviceClass(&v);
      return answer_value(req, rc, v);
    }
    case 60: {
      if (!need_port(req, &port)) return 0;
      if (is_set(req)) {
        const uint8_t mask = snmpapp_lldp_bits_from_mib(static_cast<uint8_t>(req->value & 0xffu));
        return written(req, FE_LLDP_SetPortEnableMedTxTLVs(port, mask));
      }
      uint8_t mask = 0;
      const int rc = FE_LLDP_GetPortEnableMedTxTLVs(port, &mask);
      return answer_value(req, rc, snmpapp_lldp_bits_to_mib(mask));
    }
    case 61: {
      if (!need_port(req, &port)) return 0;
      if (is_set(req)) return written(req, FE_LLDP_SetPortMedNotifyEnable(port, req->value == 1 ? 1 : 0));
      uint32_t v = 0;
      const int rc = FE_LLDP_GetPortMedNotifyEnable(port, &v);
      return answer_value(req, rc, truth(v == 1));
    }
    case 62: {
      if (is_set(req)) {
        if (req->value > 0xffu) return done(req, kInvalid);
        return written(req, FE_LLDP_SetPortMedFastStartConfig(static_cast<uint8_t>(req->value)));
      }
      uint8_t v = 0;
      const int rc = FE_LLDP_GetPortMedFastStartConfig(&v);
      return answer_value(req, rc, v);
    }
    default:
      return 1;
  }
}

// ---- group 10: local network policies ---------------------------------------------------------

int snmpapp_lldp_group10_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  if (req->code < 65 || req->code > 71) return 1;
  uint16_t port = 0;
  if (!need_port(req, &port)) return 0;
  if (req->code == 65) {
    uint16_t count = 0;
    const int rc = FE_LLDP_GetLocalMedNetPolicyCount(port, &count);
    return answer_value(req, rc, count);
  }
  uint16_t sub = 0;
  if (!sub_of(req, &sub)) return done(req, kInvalid);
  uint8_t app = 0;
  int rc = FE_LLDP_GetLocalMEDNetPolicyApplicationType(port, sub, &app);
  if (rc != 0 || req->code == 66) return answer_value(req, rc, app);
  LldpMedNetworkPolicy p{};
  rc = FE_LLDP_GetLocalMEDPolicy(port, app, &p);
  const std::array<uint32_t, 5> v = {p.vlan_id, p.priority, p.dscp, truth(p.unknown != 0), truth(p.tagged != 0)};
  return answer_value(req, rc, v[req->code - 67]);
}

// ---- group 11: local inventory ------------------------------------------------------------------

int snmpapp_lldp_group11_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  if (req->code < 72 || req->code > 78) return 1;
  LldpMedInventory inv{};
  const int rc = FE_LLDP_GetLocalMEDInventory(&inv);
  if (rc != 0) return done(req, rc);
  const std::array<const char*, 7> texts = {inv.hw_rev,       inv.fw_rev, inv.sw_rev,  inv.serial,
                                            inv.manufacturer, inv.model,  inv.asset_id};
  put_text(req, texts[req->code - 72], kLldpMedTextSize);
  return done(req, 0);
}

// ---- group 13: local location -----------------------------------------------------------------

int snmpapp_lldp_group13_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  if (req->code != 79 && req->code != 80) return 1;
  uint16_t port = 0;
  if (!need_port(req, &port)) return 0;
  uint32_t format = 0;
  int rc = FE_LLDP_GetLocalMEDLocationSubType(port, &format);
  if (rc != 0 || req->code == 79) return answer_value(req, rc, format);
  // The location is read only: a write of object 80 reads it like a get.
  std::array<uint8_t, kLldpMedLocationSize + 2> loc{};
  rc = FE_LLDP_GetLocalMEDLocation(port, format, loc.data());
  if (rc != 0) return done(req, rc);
  put_bytes(req, loc.data(), location_length(format, loc.data(), kLldpMedLocationSize));
  return done(req, 0);
}

// ---- groups 14 and 15: local extended power via MDI ------------------------------------------

int snmpapp_lldp_group14_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  uint32_t v = 0;
  switch (req->code) {
    case 81: {
      const int rc = FE_LLDP_GetLocalMEDPoEDeviceType(&v);
      return answer_value(req, rc, v);
    }
    case 82:
    case 83: {
      uint16_t port = 0;
      if (!need_port(req, &port)) return 0;
      uint16_t power = 0;
      const int rc = FE_LLDP_GetLocalMEDPoEPSE(port, &power, &v);
      return answer_value(req, rc, req->code == 82 ? power : v);
    }
    case 84: {
      const int rc = FE_LLDP_GetLocalMEDPoEPSEPowerSource(&v);
      return answer_value(req, rc, v);
    }
    default:
      return 1;
  }
}

int snmpapp_lldp_group15_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  if (req->code < 85 || req->code > 87) return 1;
  uint16_t power = 0;
  uint32_t source = 0, priority = 0;
  const int rc = FE_LLDP_GetLocalMEDPoEPD(&power, &source, &priority);
  const std::array<uint32_t, 3> v = {power, source, priority};
  return answer_value(req, rc, v[req->code - 85]);
}

// ---- group 18: IEEE 802.1 TLV transmit enables ------------------------------------------------

int snmpapp_lldp_group18_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  if (req->code < 142 || req->code > 145) return 1;
  uint16_t port = 0;
  if (!need_port(req, &port)) return 0;
  const auto bit = static_cast<uint8_t>(1u << (req->code - 142));
  uint8_t mask = 0;
  const int rc = FE_LLDP_GetPortEnable8021TxTLVs(port, &mask);
  if (!is_set(req) || rc != 0) return answer_value(req, rc, truth((mask & bit) != 0));
  mask = req->value == 1 ? static_cast<uint8_t>(mask | bit) : static_cast<uint8_t>(mask & ~bit);
  return written(req, FE_LLDP_SetPortEnable8021TxTLVs(port, mask));
}

// ---- group 19: local IEEE 802.1 data ------------------------------------------------------------

int snmpapp_lldp_group19_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  if (req->code < 146 || req->code > 155) return 1;
  uint16_t port = 0;
  if (!need_port(req, &port)) return 0;
  uint16_t count = 0;
  switch (req->code) {
    case 146: {
      uint16_t pvid = 0;
      const int rc = FE_LLDP_GetLocal8021PVID(port, &pvid);
      return answer_value(req, rc, pvid);
    }
    case 147: {
      const int rc = FE_LLDP_GetLocal8021PPVIDCount(port, &count);
      return answer_value(req, rc, count);
    }
    case 151: {
      const int rc = FE_LLDP_GetLocal8021VlansCount(port, &count);
      return answer_value(req, rc, count);
    }
    case 154: {
      const int rc = FE_LLDP_GetLocal8021NumOfProtocols(port, &count);
      return answer_value(req, rc, count);
    }
    default:
      break;
  }
  uint16_t sub = 0;
  if (!sub_of(req, &sub)) return done(req, kInvalid);
  switch (req->code) {
    case 148:
    case 149:
    case 150: {
      uint16_t ppvid = 0;
      int rc = FE_LLDP_GetLocal8021PPVID(port, sub, &ppvid);
      if (rc != 0 || req->code == 148) return answer_value(req, rc, ppvid);
      uint32_t supported = 0, enabled = 0;
      rc = FE_LLDP_GetLocal8021PPVIDData(port, ppvid, &supported, &enabled);
      return answer_value(req, rc, truth((req->code == 149 ? supported : enabled) != 0));
    }
    case 152:
    case 153: {
      uint16_t vid = 0;
      int rc = FE_LLDP_GetLocal8021Vlans(port, sub, &vid);
      if (rc == 0 && vid == 0) rc = kNotFound;  // past the port's VLANs
      if (rc != 0 || req->code == 152) return answer_value(req, rc, vid);
      std::array<char, kLldpVlanNameSize + 1> name{};
      rc = FE_LLDP_GetLocal8021VlanData(port, vid, name.data());
      if (rc != 0) return done(req, rc);
      put_text(req, name.data(), kLldpVlanNameSize);
      return done(req, 0);
    }
    default: {  // 155: length octet, then the identity
      std::array<uint8_t, 256> id{};
      const int rc = FE_LLDP_GetLocal8021ProtocolID(port, sub, id.data());
      if (rc != 0) return done(req, rc);
      put_bytes(req, id.data() + 1, id[0]);
      return done(req, 0);
    }
  }
}

// ---- group 21: IEEE 802.3 TLV transmit enables ------------------------------------------------

int snmpapp_lldp_group21_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  if (req->code != 115) return 1;
  uint16_t port = 0;
  if (!need_port(req, &port)) return 0;
  if (is_set(req)) {
    const uint8_t mask = snmpapp_lldp_bits_from_mib(static_cast<uint8_t>(req->value & 0xffu));
    return written(req, FE_LLDP_SetPortEnable8023TxTLVs(port, mask));
  }
  uint8_t mask = 0;
  const int rc = FE_LLDP_GetPortEnable8023TxTLVs(port, &mask);
  return answer_value(req, rc, snmpapp_lldp_bits_to_mib(mask));
}

// ---- group 22: local IEEE 802.3 data ------------------------------------------------------------

int snmpapp_lldp_group22_request(uint32_t, uint32_t, SnmpLldpRequest* req) {
  if (req->code < 116 || req->code > 128) return 1;
  uint16_t port = 0;
  if (!need_port(req, &port)) return 0;
  Lldp8023Data d{};
  const int rc = FE_LLDP_GetLocal8023Data(port, &d);
  if (rc != 0) return done(req, rc);
  put_8023(req, req->code, d);
  return done(req, 0);
}
