// Encoding side of the LLDPDU codec: every TLV the switch sends, written
// in place at the given position with the values of the local-data getters.
// Each encoder keeps room for the End TLV.
#include <cstring>
#include <iterator>

#include "lldp/lldp_api.h"
#include "core/proto/byte_order.h"
#include "lldp/lldp_engine.h"
#include "lldp/lldp_tlv.h"

namespace {

// Writes the header of an organizationally specific TLV whose information
// after OUI and subtype is n octets; returns the position after it.
uint8_t* org_header(uint8_t* p, const uint8_t* oui, uint8_t subtype, uint32_t n) {
  p[0] = static_cast<uint8_t>(LLDP_TLV_ORG << 1);
  p[1] = static_cast<uint8_t>(n + 4);
  std::memcpy(p + 2, oui, 3);
  p[5] = subtype;
  return p + 6;
}

struct Masks {
  uint8_t basic, ieee8021, ieee8023, med;
};

Masks port_masks(uint16_t port) {
  LldpLock lock;
  const LldpPortConfig& c = g_lldp.port_config[port];
  return {c.basic_mask, c.ieee8021_mask, c.ieee8023_mask, c.med_mask};
}

int32_t text_tlv(uint16_t port, uint8_t* pos, uint32_t left, uint8_t type, const char* text, const char* fn,
                 const char* too_long, const char* empty) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(text));
  if (left < n + 4) {
    FG_LLDP_DebugPrintf(1, too_long, fn, port);
    return -1;
  }
  if (n == 0) {
    if (empty != nullptr) FG_LLDP_DebugPrintf(1, empty, fn, port);
    return 0;
  }
  pos[0] = static_cast<uint8_t>(type << 1);
  pos[1] = static_cast<uint8_t>(n);
  std::memcpy(pos + 2, text, n);
  return static_cast<int32_t>(n + 2);
}

int32_t FL_LLDP_SetPortDescTLV(uint16_t port, uint8_t* pos, uint32_t left) {
  LldpLocalPortData data{};
  if (FE_LLDP_GetLocalSystemPortData(port, &data) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to find Local Port Description for port(%d)\n", __func__, port);
    return 0;
  }
  return text_tlv(port, pos, left, LLDP_TLV_PORT_DESC, data.port_desc, __func__,
                  "%s: Insufficient Length for Port Description TLV for port(%d)\n",
                  "%s: Port Description data not available for port(%d)\n");
}

int32_t FL_LLDP_SetSystemNameTLV(uint16_t port, uint8_t* pos, uint32_t left) {
  LldpLocalSystemData data{};
  if (FE_LLDP_GetLocalSystemData(&data) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to find Local System Name for port (%d)\n", __func__, port);
    return 0;
  }
  return text_tlv(port, pos, left, LLDP_TLV_SYSTEM_NAME, data.system_name, __func__,
                  "%s: Insufficient Length for System Name TLV for port (%d)\n", nullptr);
}

int32_t FL_LLDP_SetSystemDescTLV(uint16_t port, uint8_t* pos, uint32_t left) {
  LldpLocalSystemData data{};
  if (FE_LLDP_GetLocalSystemData(&data) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Filed to find Local System Description for port (%d)\n", __func__, port);
    return 0;
  }
  return text_tlv(port, pos, left, LLDP_TLV_SYSTEM_DESC, data.system_desc, __func__,
                  "%s: Insufficient Length for System Description TLV for port (%d)\n",
                  "%s: System Description data not available for port(%d)\n");
}

int32_t FL_LLDP_SetSystemCapTLV(uint16_t port, uint8_t* pos, uint32_t left) {
  LldpLocalSystemData data{};
  if (FE_LLDP_GetLocalSystemData(&data) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Filed to find Local System Capabilities for port (%d)\n", __func__, port);
    return 0;
  }
  if (left < 8) {
    FG_LLDP_DebugPrintf(1, "%s: Insufficient Length for System Capabilities TLV for port (%d)\n", __func__, port);
    return -1;
  }
  pos[0] = static_cast<uint8_t>(LLDP_TLV_SYSTEM_CAP << 1);
  pos[1] = 4;
  put16(pos + 2, data.cap_supported);
  put16(pos + 4, data.cap_enabled);
  return 6;
}

// The dotted object identifier as the BER contents octets (X.690 8.19) the
// TLV's OID field carries; 0 (an empty field) when it does not parse or fit.
uint32_t oid_ber(const char* text, uint8_t* out, uint32_t cap) {
  uint32_t arcs[32];
  uint32_t n = 0;
  for (const char* p = text; *p != '\0';) {
    if (n == std::size(arcs) || *p < '0' || *p > '9') return 0;
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + static_cast<uint32_t>(*p++ - '0');
      if (v > 0xffffffffu) return 0;
    }
    arcs[n++] = static_cast<uint32_t>(v);
    if (*p == '.') ++p;
  }
  if (n < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] > 39)) return 0;
  uint32_t used = 0;
  for (uint32_t i = 1; i < n; ++i) {
    const uint64_t v = i == 1 ? uint64_t{arcs[0]} * 40 + arcs[1] : arcs[i];
    uint32_t groups = 1;
    while (groups < 10 && (v >> (7 * groups)) != 0) ++groups;
    if (used + groups > cap) return 0;
    for (uint32_t g = groups; g-- > 0;) {
      out[used++] = static_cast<uint8_t>(((v >> (7 * g)) & 0x7f) | (g != 0 ? 0x80 : 0));
    }
  }
  return used;
}

int32_t FL_LLDP_SetManAddrTLV(uint16_t port, uint8_t* pos, uint32_t left) {
  uint16_t count = 0;
  if (FE_LLDP_GetLocalManagementAddressCount(port, &count) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to construct Management Address TLV for port (%d)\n", __func__, port);
    return 0;
  }
  uint32_t written = 0;
  for (uint16_t n = 0; n < count; ++n) {
    LldpLocalManAddr addr{};
    uint8_t subtype = 0;
    uint8_t address[4] = {};
    if (FE_LLDP_GetLocalManagementAddressType(port, n, &subtype, address) != 0 ||
        FE_LLDP_GetLocalManagementAddress(port, subtype, address, &addr) != 0) {
      FG_LLDP_DebugPrintf(1, "%s: Failed to construct Management Address(%d) TLV\n", __func__, n);
      continue;
    }
    const uint32_t a = addr.addr_string_length;
    uint8_t oid[64];
    const uint32_t o = oid_ber(addr.oid, oid, sizeof(oid));
    if (written + a + o + 11 > left) break;
    uint8_t* p = pos + written;
    p[0] = static_cast<uint8_t>(LLDP_TLV_MAN_ADDR << 1);
    p[1] = static_cast<uint8_t>(a + o + 7);
    p[2] = static_cast<uint8_t>(a);
    p[3] = subtype;
    std::memcpy(p + 4, address, a - 1);
    p[3 + a] = static_cast<uint8_t>(addr.if_subtype);
    put32(p + 4 + a, addr.if_number);
    p[8 + a] = static_cast<uint8_t>(o);
    std::memcpy(p + 9 + a, oid, o);
    written += a + o + 9;
  }
  return static_cast<int32_t>(written);
}

}  // namespace

int32_t FG_LLDP_SetChassisIDTLV(uint16_t port, uint8_t* pos, uint32_t left) {
  if (left < 11) {
    FG_LLDP_DebugPrintf(1, "%s: Insufficient Length for Chasis ID TLV for port(%d)\n", __func__, port);
    return -1;
  }
  LldpLocalSystemData data{};
  if (FE_LLDP_GetLocalSystemData(&data) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Unable to insert Chassis ID TLV for port(%d)\n", __func__, port);
    return -1;
  }
  pos[0] = 0x02;
  pos[1] = 7;
  pos[2] = 4;
  std::memcpy(pos + 3, data.chassis_id, 6);
  return 9;
}

int32_t FG_LLDP_SetPortIDTLV(uint16_t port, uint8_t* pos, uint32_t left) {
  if (left < 11) {
    FG_LLDP_DebugPrintf(1, "%s: Insufficient Length for Port ID TLV for port(%d)\n", __func__, port);
    return -1;
  }
  std::memset(pos, 0, left);
  LldpLocalPortData data{};
  if (FE_LLDP_GetLocalSystemPortData(port, &data) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Unable to Insert Port ID TLV for port(%d)\n", __func__, port);
    return -1;
  }
  pos[0] = 0x04;
  pos[1] = 7;
  pos[2] = 3;
  std::memcpy(pos + 3, data.port_id, 6);
  return 9;
}

int32_t FG_LLDP_SetTtlTLV(uint16_t port, uint8_t* pos, uint32_t left, uint32_t shutdown) {
  if (left < 6) {
    FG_LLDP_DebugPrintf(1, "%s: Insufficient Length for TTL TLV for port(%d)\n", __func__, port);
    return -1;
  }
  uint32_t ttl = 0;
  if (shutdown == 0) {
    LldpLock lock;
    ttl = static_cast<uint32_t>(g_lldp.msg_tx_interval) * g_lldp.msg_tx_hold;
    if (ttl > 65535) ttl = 65535;
  }
  pos[0] = 0x06;
  pos[1] = 2;
  put16(pos + 2, ttl);
  return 4;
}

int32_t FG_LLDP_SetEndTLV(uint16_t port, uint8_t* pos, uint32_t left) {
  if (left < 2) {
    FG_LLDP_DebugPrintf(1, "%s: Invalid END TLV for port (%d)\n", __func__, port);
    return -1;
  }
  pos[0] = 0;
  pos[1] = 0;
  return 2;
}

int32_t FG_LLDP_SetBasicTLV(uint16_t port, uint8_t* pos, uint32_t left) {
  struct Optional {
    uint8_t bit;
    int32_t (*encode)(uint16_t, uint8_t*, uint32_t);
    const char* failure;
  };
  static constexpr Optional kOptional[] = {
      {0x01, FL_LLDP_SetPortDescTLV, "%s: Could not insert Port Description TLV for port (%d)\n"},
      {0x02, FL_LLDP_SetSystemNameTLV, "%s: Could not insert System Name TLV for port (%d)\n"},
      {0x04, FL_LLDP_SetSystemDescTLV, "%s: Could not insert System Description TLV for port (%d)\n"},
      {0x08, FL_LLDP_SetSystemCapTLV, "%s: Could not insert System Capabilities TLV for port (%d)\n"},
  };
  const uint8_t mask = port_masks(port).basic;
  uint32_t written = 0;
  for (const Optional& o : kOptional) {
    if ((mask & o.bit) == 0) continue;
    const int32_t n = o.encode(port, pos + written, left - written);
    if (n < 0) {
      FG_LLDP_DebugPrintf(1, o.failure, __func__, port);
      continue;
    }
    written += static_cast<uint32_t>(n);
  }
  uint32_t man_addr = 0;
  if (FE_LLDP_GetPortEnableTxManAddr(port, &man_addr) == 0 && man_addr == 1) {
    const int32_t n = FL_LLDP_SetManAddrTLV(port, pos + written, left - written);
    if (n < 0) {
      FG_LLDP_DebugPrintf(1, "%s: Could not insert Management Address TLV for port (%d)\n", __func__, port);
    } else {
      written += static_cast<uint32_t>(n);
    }
  }
  return static_cast<int32_t>(written);
}

int32_t FG_LLDP_Set8021TLV(uint16_t port, uint8_t* pos, uint32_t left) {
  const char* fn = __func__;
  const uint8_t mask = port_masks(port).ieee8021;
  uint32_t written = 0;
  auto room = [&](uint32_t need) { return left >= written + need; };
  if ((mask & 0x01) != 0) {
    uint16_t pvid = 0;
    if (!room(9) || FE_LLDP_GetLocal8021PVID(port, &pvid) != 0) {
      FG_LLDP_DebugPrintf(1, "%s: Cannot Insert 802.1 PVID TLV\n", fn);
    } else {
      put16(org_header(pos + written, kLldpOui8021, 1, 2), pvid);
      written += 8;
    }
  }
  if ((mask & 0x04) != 0) {
    uint16_t count = 0;
    if (FE_LLDP_GetLocal8021PPVIDCount(port, &count) != 0) count = 0;
    for (uint16_t n = 0; n < count; ++n) {
      uint16_t ppvid = 0;
      uint32_t supported = 0;
      uint32_t enabled = 0;
      if (!room(11) || FE_LLDP_GetLocal8021PPVID(port, n, &ppvid) != 0 ||
          FE_LLDP_GetLocal8021PPVIDData(port, ppvid, &supported, &enabled) != 0) {
        FG_LLDP_DebugPrintf(1, "%s: Cannot Insert 802.1 PPVID TLV\n", fn);
        continue;
      }
      uint8_t* p = org_header(pos + written, kLldpOui8021, 2, 3);
      p[0] = static_cast<uint8_t>((supported << 1) | (enabled << 2));
      put16(p + 1, ppvid);
      written += 9;
    }
  }
  if ((mask & 0x02) != 0) {
    uint16_t count = 0;
    if (FE_LLDP_GetLocal8021VlansCount(port, &count) != 0) {
      FG_LLDP_DebugPrintf(1, "%s: Cannot Insert 802.1 VLAN ID TLV\n", fn);
      count = 0;
    }
    for (uint16_t n = 0; n < count; ++n) {
      uint16_t vid = 0;
      char name[kLldpVlanNameSize + 1] = {};
      if (FE_LLDP_GetLocal8021Vlans(port, n, &vid) != 0 || vid == 0 ||
          FE_LLDP_GetLocal8021VlanData(port, vid, name) != 0) {
        FG_LLDP_DebugPrintf(1, "%s: Cannot Insert 802.1 VLAN name TLV\n", fn);
        continue;
      }
      const uint32_t l = static_cast<uint32_t>(strnlen(name, kLldpVlanNameSize));
      if (!room(l + 11)) {
        FG_LLDP_DebugPrintf(1, "%s: Cannot Insert 802.1 VLAN name TLV\n", fn);
        continue;
      }
      uint8_t* p = org_header(pos + written, kLldpOui8021, 3, l + 3);
      put16(p, vid);
      p[2] = static_cast<uint8_t>(l);
      std::memcpy(p + 3, name, l);
      written += l + 9;
    }
  }
  if ((mask & 0x08) != 0) {
    uint16_t count = 0;
    if (FE_LLDP_GetLocal8021NumOfProtocols(port, &count) != 0) count = 0;
    for (uint16_t n = 0; n < count; ++n) {
      uint8_t identity[256] = {};
      if (FE_LLDP_GetLocal8021ProtocolID(port, n, identity) != 0 || !room(identity[0] + 9u)) {
        FG_LLDP_DebugPrintf(1, "%s: Cannot Insert 802.1 ProtocolID TLV\n", fn);
        continue;
      }
      uint8_t* p = org_header(pos + written, kLldpOui8021, 4, identity[0] + 1u);
      std::memcpy(p, identity, identity[0] + 1u);
      written += identity[0] + 7u;
    }
  }
  return static_cast<int32_t>(written);
}

int32_t FG_LLDP_Set8023TLV(uint16_t port, uint8_t* pos, uint32_t left) {
  const char* fn = __func__;
  const uint8_t mask = port_masks(port).ieee8023;
  if (mask == 0) return 0;
  Lldp8023Data d{};
  if (FE_LLDP_GetLocal8023Data(port, &d) != 0) {
    FG_LLDP_DebugPrintf(1, "%s: Failed to construct 802.3 TLV for port (%d)\n", fn, port);
    return 0;
  }
  uint32_t written = 0;
  auto room = [&](uint32_t need) { return left >= written + need; };
  if ((mask & 0x01) != 0) {
    if (!room(13)) {
      FG_LLDP_DebugPrintf(1, "%s: Cannot Insert 802.3 MAC/PHY TLV for port (%d)\n", fn, port);
    } else {
      uint8_t* p = org_header(pos + written, kLldpOui8023, 1, 5);
      p[0] = d.autoneg;
      put16(p + 1, d.pmd_advertised);
      put16(p + 3, d.mau_type);
      written += 11;
    }
  }
  if ((mask & 0x02) != 0) {
    if (!room(11)) {
      FG_LLDP_DebugPrintf(1, "%s: Cannot Insert 802.3 Power via MDI TLV for port (%d)\n", fn, port);
    } else {
      uint8_t* p = org_header(pos + written, kLldpOui8023, 2, 3);
      p[0] = d.mdi_power_support;
      p[1] = d.pse_power_pair;
      p[2] = d.power_class;
      written += 9;
    }
  }
  if ((mask & 0x04) != 0) {
    if (!room(13)) {
      FG_LLDP_DebugPrintf(1, "%s: Cannot Insert 802.3 Link Aggregation TLV for port (%d)\n", fn, port);
    } else {
      uint8_t* p = org_header(pos + written, kLldpOui8023, 3, 5);
      p[0] = d.agg_status;
      put32(p + 1, d.agg_port_id);
      written += 11;
    }
  }
  if ((mask & 0x08) != 0) {
    if (!room(10)) {
      FG_LLDP_DebugPrintf(1, "%s: Cannot Insert 802.3 Max Frame Size TLV for port (%d)\n", fn, port);
    } else {
      put16(org_header(pos + written, kLldpOui8023, 4, 2), d.max_frame_size);
      written += 8;
    }
  }
  return static_cast<int32_t>(written);
}

int32_t FG_LLDP_SetMEDTLV(uint16_t port, uint8_t* pos, uint32_t left) {
  const char* fn = __func__;
  const uint8_t mask = port_masks(port).med;
  uint32_t written = 0;
  auto room = [&](uint32_t need) { return left >= written + need; };
  // The capabilities TLV names the LLDP-MED TLVs this LLDPDU carries
  // (TIA-1057 10.2.2.3): its bits are filled in once they are written.
  uint8_t* caps_at = nullptr;
  uint16_t caps = 0;
  uint16_t sent = 0;
  if ((mask & 0x01) != 0) {
    uint32_t device_class = 0;
    if (!room(11) || FE_LLDP_GetPortMedDeviceClass(&device_class) != 0 || FE_LLDP_GetLocalMEDCap(&caps) != 0) {
      FG_LLDP_DebugPrintf(1, "%s: Cannot Insert MED Capabilities TLV\n", fn);
    } else {
      caps_at = org_header(pos + written, kLldpOuiMed, 1, 3);
      caps_at[2] = static_cast<uint8_t>(device_class);
      sent |= 0x01;
      written += 9;
    }
  }
  if ((mask & 0x02) != 0) {
    uint16_t count = 0;
    if (FE_LLDP_GetLocalMedNetPolicyCount(port, &count) != 0) {
      FG_LLDP_DebugPrintf(1, "%s: MED Network Policy Count not available\n", fn);
      count = 0;
    }
    for (uint16_t n = 0; n < count; ++n) {
      if (!room(12)) {
        FG_LLDP_DebugPrintf(1, "%s: Cannot Insert MED Network Policy TLV\n", fn);
        continue;
      }
      uint8_t app = 0;
      LldpMedNetworkPolicy policy{};
      if (FE_LLDP_GetLocalMEDNetPolicyApplicationType(port, n, &app) != 0 ||
          FE_LLDP_GetLocalMEDPolicy(port, app, &policy) != 0) {
        FG_LLDP_DebugPrintf(1, "%s: MED Network Policy data not available\n", fn);
        continue;
      }
      uint8_t* p = org_header(pos + written, kLldpOuiMed, 2, 4);
      p[0] = app;
      p[1] = static_cast<uint8_t>((policy.unknown << 7) | (policy.tagged << 6) | (policy.vlan_id >> 7));
      p[2] = static_cast<uint8_t>(((policy.vlan_id & 0x7f) << 1) | (policy.priority >> 2));
      p[3] = static_cast<uint8_t>(((policy.priority & 3) << 6) | (policy.dscp & 0x3f));
      sent |= 0x02;
      written += 10;
    }
  }
  if ((mask & 0x04) != 0) {
    uint32_t format = 0;
    uint8_t location[16] = {};
    const bool ok = FE_LLDP_GetLocalMEDLocationSubType(port, &format) == 0 &&
                    FE_LLDP_GetLocalMEDLocation(port, format, location) == 0;
    uint32_t l = 0;
    if (format == 1) {
      l = 16;
    } else if (format == 2) {
      l = 6u + location[5];
    } else if (format == 3) {
      l = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(location), sizeof(location)));
    }
    if (l > sizeof(location)) l = sizeof(location);
    if (!ok || !room(l + 9)) {
      FG_LLDP_DebugPrintf(1, "%s: Cannot Insert MED Location ID TLV\n", fn);
    } else {
      uint8_t* p = org_header(pos + written, kLldpOuiMed, 3, l + 1);
      p[0] = static_cast<uint8_t>(format);
      std::memcpy(p + 1, location, l);
      sent |= 0x04;
      written += l + 7;
    }
  }
  if ((mask & 0x08) != 0) {
    uint32_t type = 0;
    if (!room(11)) {
      FG_LLDP_DebugPrintf(1, "%s: Cannot Insert MED Power TLV\n", fn);
    } else if (FE_LLDP_GetLocalMEDPoEDeviceType(&type) != 0) {
      FG_LLDP_DebugPrintf(1, "%s: MED PoE Device Type data not available\n", fn);
    } else if (type == 2 || type == 3) {
      // Only a power sourcing (2) or powered (3) device has extended power
      // to tell; the power type field is 0 for a PSE, 1 for a PD.
      uint8_t* p = org_header(pos + written, kLldpOuiMed, 4, 3);
      p[0] = static_cast<uint8_t>((type - 2) << 6);
      uint16_t power = 0;
      uint32_t source = 0;
      uint32_t priority = 0;
      if (type == 2) {
        if (FE_LLDP_GetLocalMEDPoEPSEPowerSource(&source) != 0) {
          FG_LLDP_DebugPrintf(1, "%s: MED PoE Power Souce data not available\n", fn);
          source = 0;
        }
        if (FE_LLDP_GetLocalMEDPoEPSE(port, &power, &priority) != 0) {
          FG_LLDP_DebugPrintf(1, "%s: MED PoE PSE data not available\n", fn);
          power = 0;
          priority = 0;
        }
      } else if (type == 3 && FE_LLDP_GetLocalMEDPoEPD(&power, &source, &priority) != 0) {
        FG_LLDP_DebugPrintf(1, "%s: MED PoE PSE data not available\n", fn);
        power = 0;
        source = 0;
        priority = 0;
      }
      p[0] = static_cast<uint8_t>(p[0] | ((source & 3) << 4) | (priority & 0x0f));
      put16(p + 1, power);
      sent |= type == 2 ? 0x08 : 0x10;
      written += 9;
    }
  }
  if ((mask & 0x10) != 0) {
    LldpMedInventory inventory{};
    if (FE_LLDP_GetLocalMEDInventory(&inventory) != 0) {
      FG_LLDP_DebugPrintf(1, "%s: Cannot Insert MED Inventory TLV\n", fn);
    } else {
      struct Text {
        const char* value;
        const char* failure;
      };
      const Text texts[] = {
          {inventory.hw_rev, "%s: Cannot Insert MED HW Inventory TLV\n"},
          {inventory.fw_rev, "%s: Cannot Insert MED FW Inventory TLV\n"},
          {inventory.sw_rev, "%s: Cannot Insert MED SW Inventory TLV\n"},
          {inventory.serial, "%s: Cannot Insert MED Serial Number Inventory TLV\n"},
          {inventory.manufacturer, "%s: Cannot Insert MED Manufacture Name Inventory TLV\n"},
          {inventory.model, "%s: Cannot Insert MED Model Name Inventory TLV\n"},
          {inventory.asset_id, "%s: Cannot Insert MED Asset ID Inventory TLV\n"},
      };
      uint8_t subtype = 5;
      for (const Text& t : texts) {
        const uint32_t l = static_cast<uint32_t>(strnlen(t.value, kLldpMedTextSize));
        if (!room(l + 8)) {
          FG_LLDP_DebugPrintf(1, t.failure, fn);
        } else if (l > 0) {
          std::memcpy(org_header(pos + written, kLldpOuiMed, subtype, l), t.value, l);
          sent |= 0x20;
          written += l + 6;
        }
        ++subtype;
      }
    }
  }
  if (caps_at != nullptr) put16(caps_at, static_cast<uint16_t>(caps & sent));
  return static_cast<int32_t>(written);
}
