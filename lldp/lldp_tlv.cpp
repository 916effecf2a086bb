// Decoding side of the LLDPDU codec and the remote record's lifecycle.
#include "lldp/lldp_tlv.h"

#include <cstring>

#include "core/proto/byte_order.h"
#include "lldp/lldp_engine.h"

namespace {

void* list_alloc(uint32_t size) { return FG_LLDP_Malloc(size); }
void list_release(void* p) { FG_LLDP_Free(p); }
void free_entry(void* p) { FG_LLDP_Free(p); }

int cmp_u(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int init_list(LldpList* list, LldpDestroyFn destroy, LldpCompareFn compare) {
  return FG_LLDP_ListInit(list, destroy, nullptr, nullptr, list_alloc, list_release, compare,
                          LLDP_LIST_ORDER_DESCENDING);
}

// ---- unknown TLVs ----
int unknown_key_cmp(const void* a, const void* b) {
  return cmp_u(static_cast<const LldpUnknownTlv*>(a)->type, static_cast<const LldpUnknownTlv*>(b)->type);
}
int unknown_value_cmp(const void* a, const void* b) {
  const auto* x = static_cast<const LldpUnknownTlv*>(a);
  const auto* y = static_cast<const LldpUnknownTlv*>(b);
  if (x->type != y->type || x->length != y->length) return 1;
  return std::memcmp(x->value, y->value, x->length) == 0 ? 0 : 1;
}
void unknown_destroy(void* p) {
  auto* t = static_cast<LldpUnknownTlv*>(p);
  if (t == nullptr) return;
  FG_LLDP_Free(t->value);
  FG_LLDP_Free(t);
}

// ---- management addresses ----
int manaddr_key_cmp(const void* a, const void* b) {
  const auto* x = static_cast<const LldpManAddrEntry*>(a);
  const auto* y = static_cast<const LldpManAddrEntry*>(b);
  if (int c = cmp_u(x->addr_string_length, y->addr_string_length); c != 0) return c;
  if (int c = cmp_u(x->subtype, y->subtype); c != 0) return c;
  const uint32_t n = x->addr_string_length > 0 ? x->addr_string_length - 1u : 0u;
  return FG_LLDP_MemCmp(x->address, y->address, n < kLldpManAddrSize ? n : kLldpManAddrSize);
}
int manaddr_value_cmp(const void* a, const void* b) {
  const auto* x = static_cast<const LldpManAddrEntry*>(a);
  const auto* y = static_cast<const LldpManAddrEntry*>(b);
  if (x->addr_string_length != y->addr_string_length || x->subtype != y->subtype ||
      std::memcmp(x->address, y->address, kLldpManAddrSize) != 0 || x->if_subtype != y->if_subtype ||
      x->if_number != y->if_number) {
    return 1;
  }
  if (x->oid == nullptr || y->oid == nullptr) return x->oid == y->oid ? 0 : 1;
  return x->oid->length == y->oid->length && std::memcmp(x->oid->oid, y->oid->oid, kLldpOidSize) == 0 ? 0 : 1;
}
void manaddr_destroy(void* p) {
  auto* e = static_cast<LldpManAddrEntry*>(p);
  if (e == nullptr) return;
  if (e->oid != nullptr) FG_LLDP_Free(e->oid);
  FG_LLDP_Free(e);
}

// ---- IEEE 802.1 lists ----
int ppvid_key_cmp(const void* a, const void* b) {
  return cmp_u(static_cast<const LldpPpvidEntry*>(a)->ppvid, static_cast<const LldpPpvidEntry*>(b)->ppvid);
}
int ppvid_value_cmp(const void* a, const void* b) {
  const auto* x = static_cast<const LldpPpvidEntry*>(a);
  const auto* y = static_cast<const LldpPpvidEntry*>(b);
  return x->flags == y->flags && x->ppvid == y->ppvid ? 0 : 1;
}
int vlan_key_cmp(const void* a, const void* b) {
  return cmp_u(static_cast<const LldpVlanNameEntry*>(a)->vid, static_cast<const LldpVlanNameEntry*>(b)->vid);
}
int vlan_value_cmp(const void* a, const void* b) {
  const auto* x = static_cast<const LldpVlanNameEntry*>(a);
  const auto* y = static_cast<const LldpVlanNameEntry*>(b);
  return x->vid == y->vid && std::memcmp(x->name, y->name, sizeof(x->name)) == 0 ? 0 : 1;
}
int protocol_key_cmp(const void* a, const void* b) {
  const auto* x = static_cast<const LldpProtocolEntry*>(a);
  const auto* y = static_cast<const LldpProtocolEntry*>(b);
  if (int c = cmp_u(x->length, y->length); c != 0) return c;
  return FG_LLDP_MemCmp(x->identity, y->identity, x->length);
}
int protocol_value_cmp(const void* a, const void* b) {
  const auto* x = static_cast<const LldpProtocolEntry*>(a);
  const auto* y = static_cast<const LldpProtocolEntry*>(b);
  return x->length == y->length && std::memcmp(x->identity, y->identity, sizeof(x->identity)) == 0 ? 0 : 1;
}

// ---- LLDP-MED policies ----
int policy_key_cmp(const void* a, const void* b) {
  return cmp_u(static_cast<const LldpMedPolicyEntry*>(a)->app_type,
               static_cast<const LldpMedPolicyEntry*>(b)->app_type);
}
int policy_value_cmp(const void* a, const void* b) {
  const auto* x = static_cast<const LldpMedPolicyEntry*>(a);
  const auto* y = static_cast<const LldpMedPolicyEntry*>(b);
  const LldpMedNetworkPolicy& p = x->policy;
  const LldpMedNetworkPolicy& q = y->policy;
  return x->app_type == y->app_type && p.unknown == q.unknown && p.tagged == q.tagged && p.vlan_id == q.vlan_id &&
                 p.priority == q.priority && p.dscp == q.dscp
             ? 0
             : 1;
}

// Replaces the entry with the same key and inserts the new one. 1 stored,
// 0 refused (the entry has been destroyed).
int list_replace(LldpList* list, void* entry, LldpDestroyFn destroy, const char* fn, const char* failure) {
  FG_LLDP_ListDelete(list, entry);
  if (FG_LLDP_ListInsert(list, entry, entry) != 0) {
    destroy(entry);
    FG_LLDP_DebugPrintf(1, failure, fn);
    return 0;
  }
  return 1;
}

LldpRemoteBasicSet* FL_LLDP_AllocateBasicSet() {
  auto* set = lldp_new<LldpRemoteBasicSet>();
  if (set == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Memory Allocation Failed\n", __func__);
    return nullptr;
  }
  if (init_list(&set->man_addrs, manaddr_destroy, manaddr_key_cmp) != 0) {
    FG_LLDP_Free(set);
    FG_LLDP_DebugPrintf(1, "%s: Management Address List Initialization failed\n", __func__);
    return nullptr;
  }
  return set;
}

// The record's basic set, made on first use; null (with the out-of-memory
// flag set) when it cannot be made.
LldpRemoteBasicSet* basic_set(LldpRemoteData* record, uint32_t* oom) {
  if (record->basic == nullptr) {
    record->basic = FL_LLDP_AllocateBasicSet();
    if (record->basic == nullptr) *oom = 1;
  }
  return record->basic;
}

int text_tlv(LldpRemoteData* record, const uint8_t* info, uint16_t length, uint32_t* oom, size_t offset,
             const char* fn, const char* invalid) {
  *oom = 0;
  if (length > kLldpIdSize) {
    FG_LLDP_DebugPrintf(1, invalid, fn);
    return 0;
  }
  LldpRemoteBasicSet* set = basic_set(record, oom);
  if (set == nullptr) return 1;
  uint8_t* field = reinterpret_cast<uint8_t*>(set) + offset;
  std::memset(field, 0, kLldpIdSize);
  if (length > 0) std::memcpy(field, info, length);
  return 1;
}

bool org_subtype_known(const uint8_t* oui, uint8_t subtype) {
  if (std::memcmp(oui, kLldpOui8021, 3) == 0) return subtype >= 1 && subtype <= 4;
  if (std::memcmp(oui, kLldpOui8023, 3) == 0) return subtype >= 1 && subtype <= 4;
  if (std::memcmp(oui, kLldpOuiMed, 3) == 0) return subtype >= 1 && subtype <= 11;
  return false;
}

}  // namespace

int FG_LLDP_GetTLV(const uint8_t* position, int32_t left, uint8_t* type, uint16_t* length, const uint8_t** info) {
  if (left < 2) {
    FG_LLDP_DebugPrintf(1, "%s: TLV Length is very smaller than the expected\n", __func__);
    return 0;
  }
  *type = static_cast<uint8_t>(position[0] >> 1);
  *length = static_cast<uint16_t>(((position[0] & 1) << 8) | position[1]);
  *info = position + 2;
  if (static_cast<int32_t>(*length) + 2 > left) {
    FG_LLDP_DebugPrintf(1, "%s: Invalid TLV Info\n", __func__);
    return 0;
  }
  return 1;
}

int FG_LLDP_GetChassisIDTLV(LldpRemoteData* record, const uint8_t* info, uint16_t length) {
  if (length < 2 || length > kLldpIdSize + 1) {
    FG_LLDP_DebugPrintf(1, "%s: Invalid Chasis ID TLV\n ", __func__);
    return 0;
  }
  record->chassis_subtype = info[0];
  std::memcpy(record->chassis_id, info + 1, length - 1u);
  return 1;
}

int FG_LLDP_GetPortIDTLV(LldpRemoteData* record, const uint8_t* info, uint16_t length) {
  if (length < 2 || length > kLldpIdSize + 1) {
    FG_LLDP_DebugPrintf(1, "%s: Invalid Port ID TLV\n", __func__);
    return 0;
  }
  record->port_subtype = info[0];
  std::memcpy(record->port_id, info + 1, length - 1u);
  return 1;
}

int FG_LLDP_GetTtlTLV(LldpRemoteData* record, const uint8_t* info, uint16_t length) {
  if (length < 2) {
    FG_LLDP_DebugPrintf(1, "%s: Invalid TTL TLV\n", __func__);
    return 0;
  }
  record->ttl = be16(info);
  return 1;
}

int FG_LLDP_GetPortDescTLV(LldpRemoteData* record, const uint8_t* info, uint16_t length, uint32_t* oom) {
  return text_tlv(record, info, length, oom, offsetof(LldpRemoteBasicSet, port_desc), __func__,
                  "%s: Invalid Port Description TLV\n");
}

int FG_LLDP_GetSystemNameTLV(LldpRemoteData* record, const uint8_t* info, uint16_t length, uint32_t* oom) {
  return text_tlv(record, info, length, oom, offsetof(LldpRemoteBasicSet, system_name), __func__,
                  "%s: Invalid System Name TLV\n");
}

int FG_LLDP_GetSystemDescTLV(LldpRemoteData* record, const uint8_t* info, uint16_t length, uint32_t* oom) {
  return text_tlv(record, info, length, oom, offsetof(LldpRemoteBasicSet, system_desc), __func__,
                  "%s: Invalid System Description TLV\n");
}

int FG_LLDP_GetSystemCapTLV(LldpRemoteData* record, const uint8_t* info, uint16_t length, uint32_t* oom) {
  *oom = 0;
  if (length != 4) {
    FG_LLDP_DebugPrintf(1, "%s: Invalid System Capabilities TLV\n", __func__);
    return 0;
  }
  LldpRemoteBasicSet* set = basic_set(record, oom);
  if (set == nullptr) return 1;
  set->cap_supported = be16(info);
  set->cap_enabled = be16(info + 2);
  return 1;
}

int FG_LLDP_GetManAddrTLV(LldpRemoteData* record, const uint8_t* info, uint16_t length, uint32_t* oom) {
  *oom = 0;
  // The address string (subtype and 1 to 31 address octets) and the OID
  // string must lie inside the TLV.
  const uint32_t a = length >= 1 ? info[0] : 0;
  const bool inner_ok = length >= 9 && a >= 2 && a <= kLldpManAddrOut + 1 && a + 7u <= length &&
                        info[a + 6] <= kLldpOidSize && a + 7u + info[a + 6] <= length;
  if (length < 9 || length > 167 || !inner_ok) {
    FG_LLDP_DebugPrintf(1, "%s: Invalid Management Address TLV\n", __func__);
    return 0;
  }
  LldpRemoteBasicSet* set = basic_set(record, oom);
  if (set == nullptr) return 1;
  auto* entry = lldp_new<LldpManAddrEntry>();
  if (entry == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Memory Allocation Failed\n", __func__);
    *oom = 1;
    return 1;
  }
  entry->addr_string_length = static_cast<uint8_t>(a);
  entry->subtype = info[1];
  std::memcpy(entry->address, info + 2, a - 1);
  entry->if_subtype = info[a + 1];
  entry->if_number = be32(info + a + 2);
  const uint8_t oid_length = info[a + 6];
  if (oid_length != 0) {
    entry->oid = lldp_new<LldpOidBlock>();
    if (entry->oid == nullptr) {
      FG_LLDP_Free(entry);
      FG_LLDP_DebugPrintf(1, "%s: Memory Allocation Failed\n", __func__);
      *oom = 1;
      return 1;
    }
    entry->oid->length = oid_length;
    std::memcpy(entry->oid->oid, info + a + 7, oid_length);
  }
  if (list_replace(&set->man_addrs, entry, manaddr_destroy, __func__, "%s: Failed to Insert Node\n") == 0) *oom = 1;
  return 1;
}

int FG_LLDP_AddUnknownTLV(LldpRemoteData* record, uint8_t type, uint16_t length, const uint8_t* info) {
  auto* tlv = lldp_new<LldpUnknownTlv>();
  auto* value = static_cast<uint8_t*>(FG_LLDP_Malloc(length == 0 ? 1u : length));
  if (tlv == nullptr || value == nullptr) {
    if (tlv != nullptr) FG_LLDP_Free(tlv);
    if (value != nullptr) FG_LLDP_Free(value);
    FG_LLDP_DebugPrintf(1, "%s: Memory Allocation Failed\n", __func__);
    return 0;
  }
  tlv->type = type;
  tlv->length = length;
  tlv->value = value;
  if (length > 0) std::memcpy(value, info, length);
  list_replace(&record->unknown, tlv, unknown_destroy, __func__, "%s: Failed to Insert Node\n");
  return 1;
}

int FG_LLDP_Get8021TLV(LldpRemoteData* record, const uint8_t* info, uint16_t length, uint32_t* oom) {
  *oom = 0;
  if (length < 1) {
    FG_LLDP_DebugPrintf(1, "%s: Invalid TLV\n", __func__);
    return 0;
  }
  const uint8_t subtype = info[0];
  // Validate before anything is allocated.
  switch (subtype) {
    case 1:
      if (length < 3) {
        FG_LLDP_DebugPrintf(1, "%s: Invalid 802.1 PVID TLV\n", __func__);
        return 0;
      }
      break;
    case 2:
      if (length < 4) {
        FG_LLDP_DebugPrintf(1, "%s: Invalid Port and Protocol VLAN ID TLV\n", __func__);
        return 0;
      }
      break;
    case 3:
      if (length < 5 || length > 36 || 4u + info[3] > length) {
        FG_LLDP_DebugPrintf(1, "%s: Invalid VLAN Name TLV\n", __func__);
        return 0;
      }
      break;
    case 4:
      if (length < 2 || length > 257 || 2u + info[1] > length) {
        FG_LLDP_DebugPrintf(1, "%s: Invalid Protocol Identity TLV\n", __func__);
        return 0;
      }
      break;
    default:
      FG_LLDP_DebugPrintf(1, "%s: Invalid TLV\n", __func__);
      return 0;
  }
  if (record->ieee8021 == nullptr) {
    auto* set = lldp_new<LldpRemote8021Set>();
    if (set == nullptr || init_list(&set->ppvids, free_entry, ppvid_key_cmp) != 0 ||
        init_list(&set->vlan_names, free_entry, vlan_key_cmp) != 0 ||
        init_list(&set->protocols, free_entry, protocol_key_cmp) != 0) {
      if (set != nullptr) {
        FG_LLDP_ListDestroy(&set->ppvids);
        FG_LLDP_ListDestroy(&set->vlan_names);
        FG_LLDP_Free(set);
      }
      FG_LLDP_DebugPrintf(1, "%s: Memory Allocation Failed\n", __func__);
      *oom = 1;
      return 1;
    }
    record->ieee8021 = set;
  }
  LldpRemote8021Set* set = record->ieee8021;
  const char* kInsertFailed = "%s: Failed to Insert a Node\n";
  switch (subtype) {
    case 1:
      set->pvid = be16(info + 1);
      set->present |= LLDP_8021_PVID;
      return 1;
    case 2: {
      auto* e = lldp_new<LldpPpvidEntry>();
      if (e == nullptr) break;
      e->flags = info[1];
      e->ppvid = be16(info + 2);
      if (list_replace(&set->ppvids, e, free_entry, __func__, kInsertFailed) == 0) *oom = 1;
      set->present |= LLDP_8021_PPVID;
      return 1;
    }
    case 3: {
      auto* e = lldp_new<LldpVlanNameEntry>();
      if (e == nullptr) break;
      e->vid = be16(info + 1);
      std::memcpy(e->name, info + 4, info[3]);
      if (list_replace(&set->vlan_names, e, free_entry, __func__, kInsertFailed) == 0) *oom = 1;
      set->present |= LLDP_8021_VLAN_NAME;
      return 1;
    }
    default: {
      auto* e = lldp_new<LldpProtocolEntry>();
      if (e == nullptr) break;
      e->length = info[1];
      std::memcpy(e->identity, info + 2, info[1]);
      if (list_replace(&set->protocols, e, free_entry, __func__, kInsertFailed) == 0) *oom = 1;
      set->present |= LLDP_8021_PROTOCOL;
      return 1;
    }
  }
  FG_LLDP_DebugPrintf(1, "%s: Memory Allocation Failed\n", __func__);
  *oom = 1;
  return 1;
}

int FG_LLDP_Get8023TLV(LldpRemoteData* record, const uint8_t* info, uint16_t length, uint32_t* oom) {
  *oom = 0;
  struct Rule {
    uint16_t length;
    const char* invalid;
  };
  static constexpr Rule kRules[] = {
      {6, "%s: Invalid 802.3 MAC/PHY TLV\n"},
      {4, "%s: Invalid 802.3 MDI TLV\n"},
      {6, "%s: Invalid 802.3 Aggregator TLV\n"},
      {3, "%s: Invalid 802.3 Frame Size TLV\n"},
  };
  const uint8_t subtype = length >= 1 ? info[0] : 0;
  if (subtype < 1 || subtype > 4) {
    FG_LLDP_DebugPrintf(1, "%s: Invalid 802.3 TLV\n", __func__);
    return 0;
  }
  // Power via MDI grew in IEEE 802.3at (12-octet TLV) and 802.3bt (29): the
  // first three fields are the same, so a longer one is read and its extra
  // octets left alone; the other TLVs keep their one size.
  const uint16_t need = kRules[subtype - 1].length;
  if (subtype == 2 ? length < need : length != need) {
    FG_LLDP_DebugPrintf(1, kRules[subtype - 1].invalid, __func__);
    return 0;
  }
  if (record->ieee8023 == nullptr) {
    record->ieee8023 = lldp_new<Lldp8023Data>();
    if (record->ieee8023 == nullptr) {
      FG_LLDP_DebugPrintf(1, "%s: Memory Allocation Failed\n", __func__);
      *oom = 1;
      return 1;
    }
  }
  Lldp8023Data* d = record->ieee8023;
  switch (subtype) {
    case 1:
      d->autoneg = info[1];
      d->pmd_advertised = be16(info + 2);
      d->mau_type = be16(info + 4);
      d->present |= LLDP_8023_MACPHY;
      break;
    case 2:
      d->mdi_power_support = info[1];
      d->pse_power_pair = info[2];
      d->power_class = info[3];
      d->present |= LLDP_8023_POWER;
      break;
    case 3:
      d->agg_status = info[1];
      d->agg_port_id = be32(info + 2);
      d->present |= LLDP_8023_LINK_AGG;
      break;
    default:
      d->max_frame_size = be16(info + 1);
      d->present |= LLDP_8023_MAX_FRAME;
      break;
  }
  return 1;
}

int FG_LLDP_GetMEDTLV(LldpRemoteData* record, const uint8_t* info, uint16_t length, uint32_t* oom) {
  *oom = 0;
  static constexpr const char* kInventoryInvalid[] = {
      "%s: Invalid LLDP-MED Inventory - Hardware Revision TLV\n",
      "%s: Invalid LLDP-MED Inventory - Firmware Revision TLV\n",
      "%s: Invalid LLDP-MED Inventory - Software Revision TLV\n",
      "%s: Invalid LLDP-MED Inventory - Serial Number TLV\n",
      "%s: Invalid LLDP-MED Inventory - Manufacture Name TLV\n",
      "%s: Invalid LLDP-MED Inventory - Model Name TLV\n",
      "%s: Invalid LLDP-MED Inventory - Asset ID TLV\n",
  };
  const uint8_t subtype = length >= 1 ? info[0] : 0;
  uint32_t location_length = 0;
  switch (subtype) {
    case 1:
      if (length != 4) {
        FG_LLDP_DebugPrintf(1, "%s: Invalid LLDP-MED Capabilities TLV\n", __func__);
        return 0;
      }
      break;
    case 2:
      if (length != 5) {
        FG_LLDP_DebugPrintf(1, "%s: Invalid LLDP-MED Network Policy TLV\n", __func__);
        return 0;
      }
      break;
    case 3: {
      // Coordinate LCI: 16 octets. Civic address LCI: its first octet
      // counts the octets that follow (any number of elements). ELIN: any
      // length that fits the field.
      bool ok = false;
      if (length >= 3) {
        location_length = length - 2u;
        switch (info[1]) {
          case 1:
            ok = location_length == 16;
            break;
          case 2:
            ok = location_length >= 4 && location_length == 1u + info[2];
            break;
          case 3:
            ok = true;
            break;
          default:
            ok = false;
            break;
        }
        ok = ok && location_length <= kLldpMedLocationSize;
      }
      if (!ok) {
        FG_LLDP_DebugPrintf(1, "%s: Invalid LLDP-MED location identification TLV\n", __func__);
        return 0;
      }
      break;
    }
    case 4:
      if (length != 4) {
        FG_LLDP_DebugPrintf(1, "%s: Invalid LLDP-MED Power via MDI TLV\n", __func__);
        return 0;
      }
      break;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
      if (length < 1 || length > kLldpMedTextSize + 1) {
        FG_LLDP_DebugPrintf(1, kInventoryInvalid[subtype - 5], __func__);
        return 0;
      }
      break;
    default:
      FG_LLDP_DebugPrintf(1, "%s: Invalid LLDP-MED TLV\n", __func__);
      return 0;
  }
  if (record->med == nullptr) {
    auto* set = lldp_new<LldpRemoteMedSet>();
    if (set == nullptr || init_list(&set->policies, free_entry, policy_key_cmp) != 0) {
      if (set != nullptr) FG_LLDP_Free(set);
      FG_LLDP_DebugPrintf(1, "%s: Memory Allocation Failed\n", __func__);
      *oom = 1;
      return 1;
    }
    record->med = set;
  }
  LldpRemoteMedSet* med = record->med;
  switch (subtype) {
    case 1:
      med->capabilities = be16(info + 1);
      med->device_class = info[3];
      med->present |= LLDP_MED_CAP;
      return 1;
    case 2: {
      auto* e = lldp_new<LldpMedPolicyEntry>();
      if (e == nullptr) {
        FG_LLDP_DebugPrintf(1, "%s: Memory Allocation Failed\n", __func__);
        *oom = 1;
        return 1;
      }
      e->app_type = info[1];
      e->policy.unknown = info[2] & 0x80;
      e->policy.tagged = info[2] & 0x40;
      e->policy.vlan_id = static_cast<uint16_t>(((info[2] & 0x1f) << 7) | (info[3] >> 1));
      e->policy.priority = static_cast<uint8_t>(((info[3] & 1) << 2) | (info[4] >> 6));
      e->policy.dscp = info[4] & 0x3f;
      if (list_replace(&med->policies, e, free_entry, __func__, "%s: Failed to insert a node\n") == 0) *oom = 1;
      med->present |= LLDP_MED_POLICY;
      return 1;
    }
    case 3:
      med->location_format = info[1];
      std::memset(med->location, 0, sizeof(med->location));
      std::memcpy(med->location, info + 2, location_length);
      med->present |= LLDP_MED_LOCATION;
      return 1;
    case 4:
      med->power_type = static_cast<uint8_t>(info[1] >> 6);
      med->power_source = static_cast<uint8_t>((info[1] >> 4) & 3);
      med->power_priority = info[1] & 0x0f;
      med->power_value = be16(info + 2);
      med->present |= LLDP_MED_POWER;
      return 1;
    default: {
      if (length == 1) return 1;
      char* fields[] = {med->inventory.hw_rev,       med->inventory.fw_rev, med->inventory.sw_rev,
                        med->inventory.serial,       med->inventory.manufacturer,
                        med->inventory.model,        med->inventory.asset_id};
      char* field = fields[subtype - 5];
      std::memset(field, 0, kLldpMedTextSize);
      std::memcpy(field, info + 1, length - 1u);
      if (subtype <= 8) med->present |= static_cast<uint8_t>(LLDP_MED_HW_REV << (subtype - 5));
      return 1;
    }
  }
}

int FL_LLDP_ValidateTLV(uint16_t port, const uint8_t* lldpdu, int32_t length, LldpRemoteData* record,
                        uint32_t* dropped, uint32_t* unrecognised, uint32_t* error) {
  (void)port;
  const char* fn = __func__;
  *dropped = 0;
  *unrecognised = 0;
  *error = 0;
  const uint8_t* pos = lldpdu;
  int32_t left = length;
  uint8_t type = 0;
  uint16_t len = 0;
  const uint8_t* info = nullptr;

  struct Mandatory {
    uint8_t type;
    int (*decode)(LldpRemoteData*, const uint8_t*, uint16_t);
    const char* unreadable;
    const char* wrong_type;
    const char* refused;
  };
  static constexpr Mandatory kMandatory[] = {
      {LLDP_TLV_CHASSIS_ID, FG_LLDP_GetChassisIDTLV, "%s: Invalid Chassis ID TLV\n", "%s: Not a Chassis ID TLV\n",
       "%s: Failure while retrieving chassis ID TLV\n"},
      {LLDP_TLV_PORT_ID, FG_LLDP_GetPortIDTLV, "%s: Invalid Port ID TLV\n", "%s: Not a Port ID TLV\n",
       "%s: Failure while retrieving Port ID TLV\n"},
      {LLDP_TLV_TTL, FG_LLDP_GetTtlTLV, "%s: Invalid TTL TLV\n", "%s: Not a TTL TLV\n",
       "%s: Failure while retrieving TTL TLV\n"},
  };
  for (const Mandatory& m : kMandatory) {
    const char* failure = nullptr;
    if (FG_LLDP_GetTLV(pos, left, &type, &len, &info) == 0) {
      failure = m.unreadable;
    } else if (type != m.type) {
      failure = m.wrong_type;
    } else if (m.decode(record, info, len) == 0) {
      failure = m.refused;
    }
    if (failure != nullptr) {
      FG_LLDP_DebugPrintf(1, failure, fn);
      *error = 1;
      return 0;
    }
    pos += len + 2;
    left -= len + 2;
  }

  using Decoder = int (*)(LldpRemoteData*, const uint8_t*, uint16_t, uint32_t*);
  static constexpr Decoder kBasic[] = {FG_LLDP_GetPortDescTLV, FG_LLDP_GetSystemNameTLV, FG_LLDP_GetSystemDescTLV,
                                       FG_LLDP_GetSystemCapTLV, FG_LLDP_GetManAddrTLV};
  for (;;) {
    if (FG_LLDP_GetTLV(pos, left, &type, &len, &info) == 0) {
      FG_LLDP_DebugPrintf(1, "%s: End of LLDPDU TLV missing\n", fn);
      *error = 1;
      return 0;
    }
    pos += len + 2;
    left -= len + 2;
    if (type == LLDP_TLV_END) return 1;
    if (type <= LLDP_TLV_TTL) {
      FG_LLDP_DebugPrintf(1, "%s: More than one instance of mandatory TLV found\n", fn);
      *error = 1;
      return 0;
    }
    uint32_t oom = 0;
    int ok = 1;
    if (type <= LLDP_TLV_MAN_ADDR) {
      ok = kBasic[type - LLDP_TLV_PORT_DESC](record, info, len, &oom);
    } else if (type < LLDP_TLV_ORG) {
      FG_LLDP_AddUnknownTLV(record, type, len, info);
      ++*unrecognised;
    } else if (len < 4) {
      // An organizationally specific TLV holds at least its OUI and subtype.
      FG_LLDP_DebugPrintf(1, "%s: Invalid TLV Info\n", fn);
      ok = 0;
    } else if (!org_subtype_known(info, info[3])) {
      FG_LLDP_AddUnknownTLV(record, type, len, info);
      ++*unrecognised;
    } else if (std::memcmp(info, kLldpOui8021, 3) == 0) {
      ok = FG_LLDP_Get8021TLV(record, info + 3, static_cast<uint16_t>(len - 3), &oom);
    } else if (std::memcmp(info, kLldpOui8023, 3) == 0) {
      ok = FG_LLDP_Get8023TLV(record, info + 3, static_cast<uint16_t>(len - 3), &oom);
    } else {
      ok = FG_LLDP_GetMEDTLV(record, info + 3, static_cast<uint16_t>(len - 3), &oom);
    }
    if (ok == 0) {
      *error = 1;
      return 0;
    }
    if (oom != 0) ++*dropped;
  }
}

LldpRemoteData* FG_LLDP_AllocateRemoteSystemData() {
  auto* record = lldp_new<LldpRemoteData>();
  if (record == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Memory allocation failed\n", __func__);
    return nullptr;
  }
  if (init_list(&record->unknown, unknown_destroy, unknown_key_cmp) != 0) {
    FG_LLDP_Free(record);
    FG_LLDP_DebugPrintf(1, "%s: Unknown TLV list initialization failed\n", __func__);
    return nullptr;
  }
  return record;
}

void FG_LLDP_FreeRemoteSystemData(LldpRemoteData* record) {
  if (record == nullptr) return;
  if (record->basic != nullptr) {
    FG_LLDP_ListDestroy(&record->basic->man_addrs);
    FG_LLDP_Free(record->basic);
  }
  if (record->ieee8021 != nullptr) {
    FG_LLDP_ListDestroy(&record->ieee8021->ppvids);
    FG_LLDP_ListDestroy(&record->ieee8021->vlan_names);
    FG_LLDP_ListDestroy(&record->ieee8021->protocols);
    FG_LLDP_Free(record->ieee8021);
  }
  if (record->ieee8023 != nullptr) FG_LLDP_Free(record->ieee8023);
  if (record->med != nullptr) {
    FG_LLDP_ListDestroy(&record->med->policies);
    FG_LLDP_Free(record->med);
  }
  FG_LLDP_ListDestroy(&record->unknown);
  FG_LLDP_Free(record);
}

namespace {

bool lists_equal(const LldpList& a, const LldpList& b, LldpCompareFn key, LldpCompareFn value) {
  return FG_LLDP_ListCompare(const_cast<LldpList*>(&a), const_cast<LldpList*>(&b), key, value) == 0;
}

bool ieee8023_equal(const Lldp8023Data& a, const Lldp8023Data& b) {
  return a.present == b.present && a.autoneg == b.autoneg && a.pmd_advertised == b.pmd_advertised &&
         a.mau_type == b.mau_type && a.mdi_power_support == b.mdi_power_support &&
         a.pse_power_pair == b.pse_power_pair && a.power_class == b.power_class && a.agg_status == b.agg_status &&
         a.agg_port_id == b.agg_port_id && a.max_frame_size == b.max_frame_size;
}

bool med_fixed_equal(const LldpRemoteMedSet& a, const LldpRemoteMedSet& b) {
  return a.present == b.present && a.capabilities == b.capabilities && a.device_class == b.device_class &&
         a.location_format == b.location_format && std::memcmp(a.location, b.location, sizeof(a.location)) == 0 &&
         a.power_type == b.power_type && a.power_source == b.power_source &&
         a.power_priority == b.power_priority && a.power_value == b.power_value &&
         std::memcmp(&a.inventory, &b.inventory, sizeof(a.inventory)) == 0;
}

// 1 both absent, 0 one absent, 2 both present.
int presence(const void* a, const void* b) {
  if (a == nullptr && b == nullptr) return 1;
  if (a == nullptr || b == nullptr) return 0;
  return 2;
}

}  // namespace

int FG_LLDP_MSAPCompare(const LldpRemoteData* a, const LldpRemoteData* b) {
  if (a == nullptr && b == nullptr) return 1;
  if (a == nullptr || b == nullptr) return 0;
  if (a->chassis_subtype != b->chassis_subtype || std::memcmp(a->chassis_id, b->chassis_id, kLldpIdSize) != 0 ||
      a->port_subtype != b->port_subtype || std::memcmp(a->port_id, b->port_id, kLldpIdSize) != 0 ||
      a->ttl != b->ttl) {
    return 0;
  }
  if (!lists_equal(a->unknown, b->unknown, unknown_key_cmp, unknown_value_cmp)) return 0;
  switch (presence(a->basic, b->basic)) {
    case 0:
      return 0;
    case 2:
      if (std::memcmp(a->basic->port_desc, b->basic->port_desc, sizeof(a->basic->port_desc)) != 0 ||
          std::memcmp(a->basic->system_name, b->basic->system_name, sizeof(a->basic->system_name)) != 0 ||
          std::memcmp(a->basic->system_desc, b->basic->system_desc, sizeof(a->basic->system_desc)) != 0 ||
          a->basic->cap_supported != b->basic->cap_supported || a->basic->cap_enabled != b->basic->cap_enabled ||
          !lists_equal(a->basic->man_addrs, b->basic->man_addrs, manaddr_key_cmp, manaddr_value_cmp)) {
        return 0;
      }
      break;
    default:
      break;
  }
  switch (presence(a->ieee8021, b->ieee8021)) {
    case 0:
      return 0;
    case 2:
      if (a->ieee8021->present != b->ieee8021->present || a->ieee8021->pvid != b->ieee8021->pvid ||
          !lists_equal(a->ieee8021->ppvids, b->ieee8021->ppvids, ppvid_key_cmp, ppvid_value_cmp) ||
          !lists_equal(a->ieee8021->vlan_names, b->ieee8021->vlan_names, vlan_key_cmp, vlan_value_cmp) ||
          !lists_equal(a->ieee8021->protocols, b->ieee8021->protocols, protocol_key_cmp, protocol_value_cmp)) {
        return 0;
      }
      break;
    default:
      break;
  }
  switch (presence(a->ieee8023, b->ieee8023)) {
    case 0:
      return 0;
    case 2:
      if (!ieee8023_equal(*a->ieee8023, *b->ieee8023)) return 0;
      break;
    default:
      break;
  }
  switch (presence(a->med, b->med)) {
    case 0:
      return 0;
    case 2:
      return med_fixed_equal(*a->med, *b->med) &&
                     lists_equal(a->med->policies, b->med->policies, policy_key_cmp, policy_value_cmp)
                 ? 1
                 : 0;
    default:
      return 1;
  }
}
