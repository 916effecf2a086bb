// Read access to the remote systems table: one neighbour per port, found by
// (time mark, port, remote index 0), and the change-callback registrations.
#include <cstring>

#include "lldp/lldp_api.h"
#include "lldp/lldp_engine.h"

namespace {

// The common steps of every per-entry getter: the running, index and
// pointer checks, then, under the engine lock, the port's entry when it is
// present and not older than the time mark. fn gets the entry and answers
// 0 (copied) or -7 (the data it needs is absent).
template <typename Fn>
int with_entry(uint32_t time_mark, uint16_t port, int32_t index, bool pointers_ok, Fn fn) {
  if (g_lldp.running == 0) return -17;
  if (port >= g_lldp.port_count || index != 0) return -4;
  if (!pointers_ok) return -4;
  LldpLock lock;
  const LldpMsapSlot& slot = g_lldp.table[port].slot;
  if (slot.data == nullptr) return -7;
  if (time_mark != 0 && slot.time_mark < time_mark) return -7;
  return fn(*slot.data);
}

uint16_t count_of(LldpList& list) { return static_cast<uint16_t>(FG_LLDP_ListCount(&list)); }

template <typename T>
T* nth(LldpList& list, uint32_t n) {
  void* value = nullptr;
  if (FG_LLDP_ListGetNth(&list, n, nullptr, &value) != 0) return nullptr;
  return static_cast<T*>(value);
}

}  // namespace

int FE_LLDP_GetMSAPSystemData(uint32_t time_mark, uint16_t port, int32_t index, LldpRemoteSystemData* out) {
  return with_entry(time_mark, port, index, out != nullptr, [&](const LldpRemoteData& d) {
    std::memset(out, 0, sizeof(*out));
    out->chassis_subtype = d.chassis_subtype;
    std::memcpy(out->chassis_id, d.chassis_id, kLldpIdSize);
    out->port_subtype = d.port_subtype;
    std::memcpy(out->port_id, d.port_id, kLldpIdSize);
    out->ttl = d.ttl;
    if (d.basic != nullptr) {
      std::memcpy(out->port_desc, d.basic->port_desc, sizeof(out->port_desc));
      std::memcpy(out->system_name, d.basic->system_name, sizeof(out->system_name));
      std::memcpy(out->system_desc, d.basic->system_desc, sizeof(out->system_desc));
      out->cap_supported = d.basic->cap_supported;
      out->cap_enabled = d.basic->cap_enabled;
    }
    return 0;
  });
}

int FE_LLDP_GetMSAPManagementAddressCount(uint32_t time_mark, uint16_t port, int32_t index, uint16_t* count) {
  return with_entry(time_mark, port, index, count != nullptr, [&](const LldpRemoteData& d) {
    if (d.basic == nullptr) return -7;
    *count = count_of(d.basic->man_addrs);
    return 0;
  });
}

int FE_LLDP_GetMSAPManagementAddress(uint32_t time_mark, uint16_t port, int32_t index, uint32_t n, uint8_t* subtype,
                                     uint8_t* address, LldpRemoteManAddr* record) {
  const bool ok = subtype != nullptr && address != nullptr && record != nullptr;
  return with_entry(time_mark, port, index, ok, [&](const LldpRemoteData& d) {
    if (d.basic == nullptr) return -7;
    const auto* e = nth<LldpManAddrEntry>(d.basic->man_addrs, n);
    if (e == nullptr) return -7;
    *subtype = e->subtype;
    std::memcpy(address, e->address, kLldpManAddrOut);
    std::memset(record, 0, sizeof(*record));
    record->addr_string_length = e->addr_string_length;
    record->if_number = e->if_number;
    record->if_subtype = e->if_subtype;
    if (e->oid != nullptr) {
      record->oid_length = e->oid->length;
      std::memcpy(record->oid, e->oid->oid, e->oid->length);
    }
    return 0;
  });
}

int FE_LLDP_GetMSAPUnknownTLVCount(uint32_t time_mark, uint16_t port, int32_t index, uint16_t* count) {
  return with_entry(time_mark, port, index, count != nullptr, [&](const LldpRemoteData& d) {
    *count = count_of(const_cast<LldpList&>(d.unknown));
    return 0;
  });
}

int FE_LLDP_GetMSAPUnknownTLV(uint32_t time_mark, uint16_t port, int32_t index, uint32_t n, uint8_t* type,
                              uint8_t* info, uint16_t* length) {
  const bool ok = type != nullptr && info != nullptr && length != nullptr && *length >= 2;
  return with_entry(time_mark, port, index, ok, [&](const LldpRemoteData& d) {
    const auto* t = nth<LldpUnknownTlv>(const_cast<LldpList&>(d.unknown), n);
    if (t == nullptr) return -7;
    if (t->length >= *length - 2) return -4;
    std::memcpy(info, t->value, t->length);
    *length = t->length;
    *type = t->type;
    return 0;
  });
}

int FE_LLDP_GetMSAP8021PVID(uint32_t time_mark, uint16_t port, int32_t index, uint16_t* pvid) {
  return with_entry(time_mark, port, index, pvid != nullptr, [&](const LldpRemoteData& d) {
    if (d.ieee8021 == nullptr || (d.ieee8021->present & LLDP_8021_PVID) == 0) return -7;
    *pvid = d.ieee8021->pvid;
    return 0;
  });
}

int FE_LLDP_GetMSAP8021PPVID(uint32_t time_mark, uint16_t port, int32_t index, uint16_t* count) {
  return with_entry(time_mark, port, index, count != nullptr, [&](const LldpRemoteData& d) {
    if (d.ieee8021 == nullptr || (d.ieee8021->present & LLDP_8021_PPVID) == 0) return -7;
    *count = count_of(d.ieee8021->ppvids);
    return 0;
  });
}

int FE_LLDP_GetMSAP8021PPVIDData(uint32_t time_mark, uint16_t port, int32_t index, uint16_t n, uint16_t* ppvid,
                                 uint32_t* supported, uint32_t* enabled) {
  const bool ok = ppvid != nullptr && supported != nullptr && enabled != nullptr;
  return with_entry(time_mark, port, index, ok, [&](const LldpRemoteData& d) {
    if (d.ieee8021 == nullptr || (d.ieee8021->present & LLDP_8021_PPVID) == 0) return -7;
    const auto* e = nth<LldpPpvidEntry>(d.ieee8021->ppvids, n);
    if (e == nullptr) return -7;
    *ppvid = e->ppvid;
    *supported = e->flags & 2u;
    *enabled = e->flags & 4u;
    return 0;
  });
}

int FE_LLDP_GetMSAP8021Vlans(uint32_t time_mark, uint16_t port, int32_t index, uint16_t* count) {
  return with_entry(time_mark, port, index, count != nullptr, [&](const LldpRemoteData& d) {
    if (d.ieee8021 == nullptr || (d.ieee8021->present & LLDP_8021_VLAN_NAME) == 0) return -7;
    *count = count_of(d.ieee8021->vlan_names);
    return 0;
  });
}

int FE_LLDP_GetMSAP8021VlanData(uint32_t time_mark, uint16_t port, int32_t index, uint16_t n, uint16_t* vid,
                                char* name) {
  return with_entry(time_mark, port, index, vid != nullptr && name != nullptr, [&](const LldpRemoteData& d) {
    if (d.ieee8021 == nullptr || (d.ieee8021->present & LLDP_8021_VLAN_NAME) == 0) return -7;
    const auto* e = nth<LldpVlanNameEntry>(d.ieee8021->vlan_names, n);
    if (e == nullptr) return -7;
    *vid = e->vid;
    std::memcpy(name, e->name, kLldpVlanNameSize);
    name[kLldpVlanNameSize] = '\0';
    return 0;
  });
}

int FE_LLDP_GetMSAP8021NumOfProtocols(uint32_t time_mark, uint16_t port, int32_t index, uint16_t* count) {
  return with_entry(time_mark, port, index, count != nullptr, [&](const LldpRemoteData& d) {
    if (d.ieee8021 == nullptr || (d.ieee8021->present & LLDP_8021_PROTOCOL) == 0) return -7;
    *count = count_of(d.ieee8021->protocols);
    return 0;
  });
}

int FE_LLDP_GetMSAP8021Protocols(uint32_t time_mark, uint16_t port, int32_t index, uint16_t n,
                                 LldpProtocolEntry* out) {
  return with_entry(time_mark, port, index, out != nullptr, [&](const LldpRemoteData& d) {
    if (d.ieee8021 == nullptr || (d.ieee8021->present & LLDP_8021_PROTOCOL) == 0) return -7;
    const auto* e = nth<LldpProtocolEntry>(d.ieee8021->protocols, n);
    if (e == nullptr) return -7;
    *out = *e;
    return 0;
  });
}

int FE_LLDP_GetMSAP8023Data(uint32_t time_mark, uint16_t port, int32_t index, Lldp8023Data* out) {
  return with_entry(time_mark, port, index, out != nullptr, [&](const LldpRemoteData& d) {
    if (d.ieee8023 == nullptr) return -7;
    *out = *d.ieee8023;
    return 0;
  });
}

int FE_LLDP_GetMSAPMEDData(uint32_t time_mark, uint16_t port, int32_t index, uint32_t* device_class,
                           uint16_t* supported, uint16_t* current) {
  const bool ok = device_class != nullptr && supported != nullptr && current != nullptr;
  return with_entry(time_mark, port, index, ok, [&](const LldpRemoteData& d) {
    const LldpRemoteMedSet* m = d.med;
    if (m == nullptr || (m->present & LLDP_MED_CAP) == 0) return -7;
    *device_class = m->device_class;
    *supported = m->capabilities;
    uint16_t caps = 1;
    if (FG_LLDP_ListCount(const_cast<LldpList*>(&m->policies)) > 0) caps |= 2;
    if ((m->present & LLDP_MED_LOCATION) != 0) caps |= 4;
    if ((m->present & LLDP_MED_POWER) != 0 && m->power_type == 2) caps |= 8;
    if ((m->present & LLDP_MED_POWER) != 0 && m->power_type == 3) caps |= 16;
    if ((m->present & (LLDP_MED_HW_REV | LLDP_MED_FW_REV | LLDP_MED_SW_REV | LLDP_MED_SERIAL)) != 0) caps |= 32;
    *current = caps;
    return 0;
  });
}

int FE_LLDP_GetRemoteMEDPolicyCount(uint32_t time_mark, uint16_t port, int32_t index, uint16_t* count) {
  return with_entry(time_mark, port, index, count != nullptr, [&](const LldpRemoteData& d) {
    if (d.med == nullptr || (d.med->present & LLDP_MED_POLICY) == 0) return -7;
    *count = count_of(d.med->policies);
    return 0;
  });
}

int FE_LLDP_GetRemoteMEDPolicy(uint32_t time_mark, uint16_t port, int32_t index, uint16_t n, uint32_t* app_type,
                               LldpMedNetworkPolicy* out) {
  return with_entry(time_mark, port, index, app_type != nullptr && out != nullptr, [&](const LldpRemoteData& d) {
    if (d.med == nullptr || (d.med->present & LLDP_MED_POLICY) == 0) return -7;
    const auto* e = nth<LldpMedPolicyEntry>(d.med->policies, n);
    if (e == nullptr) return -7;
    *app_type = e->app_type;
    *out = e->policy;
    return 0;
  });
}

int FE_LLDP_GetMSAPMEDInventory(uint32_t time_mark, uint16_t port, int32_t index, LldpMedInventory* out) {
  return with_entry(time_mark, port, index, out != nullptr, [&](const LldpRemoteData& d) {
    constexpr uint8_t kInventory = LLDP_MED_HW_REV | LLDP_MED_FW_REV | LLDP_MED_SW_REV | LLDP_MED_SERIAL;
    if (d.med == nullptr || (d.med->present & kInventory) == 0) return -7;
    *out = d.med->inventory;
    return 0;
  });
}

int FE_LLDP_GetMSAPMEDLocation(uint32_t time_mark, uint16_t port, int32_t index, uint32_t* format,
                               uint8_t* location) {
  return with_entry(time_mark, port, index, format != nullptr && location != nullptr, [&](const LldpRemoteData& d) {
    if (d.med == nullptr || (d.med->present & LLDP_MED_LOCATION) == 0) return -7;
    *format = d.med->location_format;
    // The 255 location octets, then two zeros: nothing beyond the field is read.
    std::memcpy(location, d.med->location, kLldpMedLocationSize);
    location[kLldpMedLocationSize] = 0;
    location[kLldpMedLocationSize + 1] = 0;
    return 0;
  });
}

// The neighbour's LLDP-MED device class, from its capabilities TLV.
int FE_LLDP_GetMSAPMEDPoEDeviceType(uint32_t time_mark, uint16_t port, int32_t index, uint32_t* out) {
  return with_entry(time_mark, port, index, out != nullptr, [&](const LldpRemoteData& d) {
    if (d.med == nullptr || (d.med->present & LLDP_MED_CAP) == 0) return -7;
    *out = d.med->device_class;
    return 0;
  });
}

namespace {

int remote_power(uint32_t time_mark, uint16_t port, int32_t index, uint8_t type, uint16_t* power, uint32_t* source,
                 uint32_t* priority) {
  const bool ok = power != nullptr && source != nullptr && priority != nullptr;
  return with_entry(time_mark, port, index, ok, [&](const LldpRemoteData& d) {
    if (d.med == nullptr || (d.med->present & LLDP_MED_POWER) == 0 || d.med->power_type != type) return -7;
    *power = d.med->power_value;
    *source = d.med->power_source;
    *priority = d.med->power_priority;
    return 0;
  });
}

}  // namespace

int FE_LLDP_GetRemoteMEDPoEPSE(uint32_t time_mark, uint16_t port, int32_t index, uint16_t* power, uint32_t* source,
                               uint32_t* priority) {
  return remote_power(time_mark, port, index, 2, power, source, priority);
}

int FE_LLDP_GetRemoteMEDPoEPD(uint32_t time_mark, uint16_t port, int32_t index, uint16_t* power, uint32_t* source,
                              uint32_t* priority) {
  return remote_power(time_mark, port, index, 3, power, source, priority);
}

int FE_LLDP_GetMSAPPorts(uint32_t time_mark, uint8_t* ports) {
  if (g_lldp.running == 0) return -17;
  if (ports == nullptr) return -4;
  std::memset(ports, 0, 16);
  LldpLock lock;
  for (uint16_t p = 0; p < g_lldp.port_count && p < 128; ++p) {
    const LldpMsapSlot& slot = g_lldp.table[p].slot;
    if (slot.data != nullptr && (time_mark == 0 || slot.time_mark > time_mark)) FG_LLDP_BitSet(ports, p);
  }
  return 0;
}

int FE_LLDP_GetMSAPEntries(uint32_t time_mark, uint16_t port, uint8_t* ports) {
  if (g_lldp.running == 0) return -17;
  if (port >= g_lldp.port_count || port >= 128 || ports == nullptr) return -4;
  LldpLock lock;
  const LldpMsapSlot& slot = g_lldp.table[port].slot;
  if (slot.data != nullptr && (time_mark == 0 || slot.time_mark > time_mark)) FG_LLDP_BitSet(ports, port);
  return 0;
}

int FE_LLDP_RegisterRemChangeCallback(LldpRemChangeCallback fn) {
  if (g_lldp.rem_change_cb != nullptr) return -8;
  g_lldp.rem_change_cb = fn;
  return 0;
}

int FE_LLDP_UnRegisterRemChangeCallback(LldpRemChangeCallback fn) {
  if (fn == nullptr || g_lldp.rem_change_cb != fn) return -7;
  g_lldp.rem_change_cb = nullptr;
  return 0;
}

int FE_LLDP_RegisterTopoChangeCallback(LldpTopoChangeCallback fn) {
  if (g_lldp.topo_change_cb != nullptr) return -8;
  g_lldp.topo_change_cb = fn;
  return 0;
}

int FE_LLDP_UnRegisterTopoChangeCallback(LldpTopoChangeCallback fn) {
  if (fn == nullptr || g_lldp.topo_change_cb != fn) return -7;
  g_lldp.topo_change_cb = nullptr;
  return 0;
}
