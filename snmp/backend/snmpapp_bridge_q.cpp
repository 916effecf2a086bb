// The Q-bridge modules of the bridge back end (ids 8..11): VLAN counts,
// static unicast and multicast entries, the filtering database, the
// forwarding port sets and the VLAN static table with its row status.
#include <cstring>

#include "managers/gvrp/gvrp.h"
#include "managers/mcast/mcastmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcm_l2.h"
#include "platform/kit/bcm_port.h"
#include "snmp/backend/snmpapp_bridge.h"
#include "snmp/backend/snmpapp_bridge_util.h"

using namespace snmpapp_bridge;

namespace {

bool is_set(const SnmpBridgeRequest* req) { return req->op == SNMP_OP_SET; }

// A user-port bitmap of the board's size, freed with its scope.
struct Bitmap {
  UserPortBitmap b{};
  Bitmap() { upbmp_alloc(&b, ports()); }
  ~Bitmap() { upbmp_free(&b); }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  bool ok() const { return b.bytes != nullptr; }
};

// The member and untagged maps of a VLAN slot, freed with their scope.
struct SlotMaps {
  UserPortBitmap member{};
  UserPortBitmap untagged{};
  uint32_t vid = kVlanFreeVid;
  explicit SlotMaps(uint32_t slot) {
    if (slot < kVlanRows) vid = wss_vlanmgr_get_by_slot(slot, &member, &untagged);
    if (vid == kVlanFreeVid) member = untagged = UserPortBitmap{};
  }
  ~SlotMaps() {
    upbmp_free(&member);
    upbmp_free(&untagged);
  }
  SlotMaps(const SlotMaps&) = delete;
  SlotMaps& operator=(const SlotMaps&) = delete;
  bool used() const { return vid != kVlanFreeVid; }
};

// A static multicast entry with its port map, freed with its scope.
struct McastEntry {
  mcastmgr_addr_entry e{};
  bool found = false;
  explicit McastEntry(uint32_t index) { found = mcastmgr_addr_get_by_index(index, &e) == 0; }
  ~McastEntry() {
    if (found) upbmp_free(&e.ports);
  }
  McastEntry(const McastEntry&) = delete;
  McastEntry& operator=(const McastEntry&) = delete;
};

// A port list of the board's length in the cleared data area.
void put_list(SnmpBridgeRequest* req, UserPortBitmap* bmp) {
  upbmp_to_portlist(bmp, req->data, kDataSize, ports());
  req->value = list_len();
}

// ---- module 9 --------------------------------------------------------------------------

// The static unicast status of a snapshot entry (object 84).
uint32_t unicast_status(const l2static_entry& e) {
  if (!is_static(e)) return 5;
  return l2static_exists(&e) == 1 ? 3 : 4;
}

// Object 84 set: the snapshot entry is deleted, then added back as the
// value says. A change that cannot be made puts the entry back as it was.
int unicast_status_set(SnmpBridgeRequest* req) {
  l2static_entry e;
  if (!snapshot_entry(req, &e)) return fail(req);
  const uint32_t v = req->value;
  if (v < 2 || v > 5) return 0;  // other (1) and unknown values change nothing
  const bool in_table = l2static_exists(&e) == 1;
  l2static_entry old_static = e;
  if (in_table) {
    for (int32_t i = 0; i < l2static_count(); ++i) {
      l2static_entry s;
      if (l2static_get_by_index(i, &s) == 1 && s.addr.vid == e.addr.vid && std::memcmp(s.addr.mac, e.addr.mac, 6) == 0)
        old_static = s;
    }
  }
  const bool deleted = in_table ? l2static_delete(&e) == 1 : bcmx_l2_addr_delete(e.addr.mac, e.addr.vid) == BCM_E_NONE;
  if (!deleted) return fail(req);
  bool ok = true;
  if (v == 3) {
    l2static_entry s = e;
    s.addr.flags = BCM_L2_STATIC;
    ok = l2static_add(&s) == 1;
  } else if (v == 4 || v == 5) {
    bcmx_l2_addr_t a = e.addr;
    a.flags = v == 4 ? BCM_L2_STATIC : e.addr.flags;
    ok = bcmx_l2_addr_add(&a, nullptr) == BCM_E_NONE;
  }
  if (!ok) {
    if (in_table) {
      l2static_add(&old_static);
    } else {
      bcmx_l2_addr_t a = e.addr;
      bcmx_l2_addr_add(&a, nullptr);
    }
    return fail(req);
  }
  save("l2");
  return 0;
}

// Object 87 set: the member ports of a static multicast entry.
int mcast_ports_set(SnmpBridgeRequest* req) {
  McastEntry m(req->index);
  if (!m.found) return fail(req);
  if (portlist_to_upbmp(req->data, &m.e.ports, ports()) != 0) return fail(req);
  if (mcastmgr_addr_modify(static_cast<int32_t>(req->index), &m.e) != 0) return fail(req);
  save("mcast");
  return 0;
}

int mcast_status(SnmpBridgeRequest* req) {
  McastEntry m(req->index);
  if (!is_set(req)) {
    req->value = m.found ? 3 : 2;
    return 0;
  }
  if (!m.found) return fail(req);
  if (req->value == 2 && mcastmgr_addr_delete(m.e.vid, m.e.mac) != 0) return fail(req);
  save("mcast");
  return 0;
}

int mcast_record(SnmpBridgeRequest* req) {
  McastEntry m(req->index);
  if (!m.found) return fail(req);
  Dot1qStaticMcastRecord& r = req->args.mc;
  r = Dot1qStaticMcastRecord{};
  r.vid = m.e.vid;
  std::memcpy(r.mac, m.e.mac, 6);
  upbmp_to_portlist(&m.e.ports, r.ports, sizeof r.ports, ports());
  return 0;
}

// ---- module 11: the VLAN static row -------------------------------------------------

// The name of a row record: at most kVlanNameMax characters; the record's
// field need not hold a NUL.
bool record_name(const Dot1qVlanStaticRecord& r, char (&out)[kVlanNameMax + 1]) {
  const size_t n = strnlen(r.name, sizeof r.name);
  if (n > kVlanNameMax) return false;
  std::memset(out, 0, sizeof out);
  std::memcpy(out, r.name, n);
  return true;
}

// Row status active (1) or createAndGo (4): the VLAN takes the record's
// ports and name; a VLAN that does not exist yet is made as management makes
// one (static, so that it is saved). Nothing changes when a check fails, and
// a VLAN made here goes again when its ports are refused.
int vlan_row_apply(SnmpBridgeRequest* req, uint32_t vid) {
  const Dot1qVlanStaticRecord& r = req->args.vl;
  char name[kVlanNameMax + 1];
  if (!record_name(r, name)) return fail(req);
  Bitmap member;
  Bitmap untagged;
  if (!member.ok() || !untagged.ok()) return fail(req);
  if (portlist_to_upbmp(r.egress, &member.b, ports()) != 0 || portlist_to_upbmp(r.untagged, &untagged.b, ports()) != 0)
    return fail(req);
  for (int32_t p = 1; p <= ports(); ++p) {
    if (upbmp_test(&untagged.b, p) != 0 && upbmp_test(&member.b, p) == 0) return fail(req);
  }
  if (wss_vlanmgr_trunk_check(vid, &member.b, &untagged.b) != 0) return fail(req);
  const bool made = wss_vlanmgr_exists(vid) == 0;
  if (made) {
    if (wss_vlanmgr_create(vid) != 0) return fail(req);
    wss_vlanmgr_static_set(vid, 1);
  }
  int32_t detail = 0;
  if (wss_vlanmgr_members_replace(vid, &member.b, &untagged.b, &detail) != 0) {
    if (made) wss_vlanmgr_destroy(vid);
    return fail(req);
  }
  wss_vlanmgr_name_set(vid, name);
  save("vlan");
  save("portconf");  // ports that left may have moved their PVID
  return 0;
}

// Row status destroy (6): deleted as management deletes a VLAN. VLAN 1, the
// default VLAN and VLANs learned by GVRP stay; an absent VLAN is no error.
int vlan_row_destroy(SnmpBridgeRequest* req, uint32_t vid) {
  if (wss_vlanmgr_exists(vid) == 0) return 0;
  if (vid == 1 || vid == wss_vlanmgr_default_vid_get()) return fail(req);
  if (wss_vlanmgr_delete(vid) != 0) return fail(req);
  save("vlan");
  save("portconf");
  return 0;
}

int vlan_row_status_set(SnmpBridgeRequest* req) {
  uint32_t mode = kVlanMode8021q;
  if (wss_vlanmgr_mode_get(&mode) != 0 || mode != kVlanMode8021q) return fail(req);
  const uint32_t vid = req->args.vl.vid & 0xffffu;
  if (vid < 1 || vid > 4094) return fail(req);
  switch (req->args.vl.row_status) {
    case 1:
    case 4:
      return vlan_row_apply(req, vid);
    case 6:
      return vlan_row_destroy(req, vid);
    default:
      return 0;
  }
}

// Object 144: the row record of the VLAN in the slot of the index field.
int vlan_row_record(SnmpBridgeRequest* req) {
  Dot1qVlanStaticRecord& r = req->args.vl;
  r = Dot1qVlanStaticRecord{};
  SlotMaps s(req->index);
  char name[kVlanNameMax + 1] = {};
  if (!s.used() || wss_vlanmgr_name_get(s.vid, name) != 0) return fail(req);
  r.vid = s.vid;
  std::memcpy(r.name, name, strnlen(name, kVlanNameMax));
  upbmp_to_portlist(&s.member, r.egress, sizeof r.egress, ports());
  upbmp_to_portlist(&s.untagged, r.untagged, sizeof r.untagged, ports());
  r.row_status = 1;
  return 0;
}

int pvid(SnmpBridgeRequest* req) {
  int lp = 0;
  if (!lport_of(req->index, &lp)) return fail(req);
  if (!is_set(req)) {
    bcm_vlan_t vid = 0;
    if (bcmx_port_untagged_vlan_get(lp, &vid) != BCM_E_NONE) return fail(req);
    req->value = vid;
    return 0;
  }
  const uint32_t vid = req->value;
  if (vid < 1 || vid > 4094 || wss_vlanmgr_exists(vid) != 1) return fail(req);
  if (wss_vlanmgr_port_is_member(vid, req->index) != 1) return fail(req);
  Bitmap one;
  if (!one.ok() || upbmp_add(&one.b, static_cast<int32_t>(req->index)) != 0) return fail(req);
  if (wss_vlanmgr_pvid_set(&one.b, vid, nullptr) != 0) return fail(req);
  save("portconf");
  return 0;
}

int acceptable_frame_types(SnmpBridgeRequest* req) {
  int lp = 0;
  if (!lport_of(req->index, &lp)) return fail(req);
  if (!is_set(req)) {
    int mode = 0;
    if (bcmx_port_discard_get(lp, &mode) != BCM_E_NONE) return fail(req);
    req->value = mode == BCM_PORT_DISCARD_UNTAG ? 2 : mode == BCM_PORT_DISCARD_NONE ? 1 : 0;
    return 0;
  }
  if (req->value == 1 || req->value == 2) {
    const int mode = req->value == 2 ? BCM_PORT_DISCARD_UNTAG : BCM_PORT_DISCARD_NONE;
    if (bcmx_port_discard_set(lp, mode) != BCM_E_NONE) return fail(req);
  }
  save("portconf");
  return 0;
}

int ingress_filtering(SnmpBridgeRequest* req) {
  int lp = 0;
  if (!lport_of(req->index, &lp)) return fail(req);
  if (!is_set(req)) {
    int mode = 0;
    if (const int rv = bcmx_port_ifilter_get(lp, &mode); rv == BCM_E_UNAVAIL) {
      // This chip has no per-port filter: the VLAN manager's ingress filter
      // (one for the whole switch) is what applies to the port.
      uint32_t flags = 0;
      if (wss_vlanmgr_ingress_filter_get(lp, &flags) != 0) return fail(req);
      mode = (flags & BCM_PORT_VLAN_MEMBER_INGRESS) != 0 ? 1 : 0;
    } else if (rv != BCM_E_NONE) {
      return fail(req);
    }
    req->value = mode == 1 ? 1 : 2;
    return 0;
  }
  if (bcmx_port_ifilter_set(lp, req->value != 2 ? 1 : 0) != BCM_E_NONE) return fail(req);
  save("portconf");
  return 0;
}

// dot1qNextFreeLocalVlanIndex: the lowest VID 2..4094 not configured, 0 when
// every one is.
uint32_t next_free_vid() {
  for (uint32_t vid = 2; vid <= 4094; ++vid) {
    if (wss_vlanmgr_exists(vid) == 0) return vid;
  }
  return 0;
}

int vlan_get(SnmpBridgeRequest* req) {
  switch (req->code) {
    case 106:
      req->value = wss_vlanmgr_num_deletes_get();
      return 0;
    case 107:
      req->value = next_free_vid();
      return 0;
    case 108:
    case 110:
    case 116:
      req->value = 0;
      return 0;
    case 109:
    case 115:
    case 140:
      req->value = 2;
      return 0;
    case 111:
      req->value = req->index;
      return 0;
    case 112:
      req->value = 1;
      return 0;
    case 113:
    case 114:
    case 119:
      put_empty_list(req);
      return 0;
    case 117: {
      SlotMaps s(req->index);
      char name[kVlanNameMax + 1] = {};
      if (!s.used() || wss_vlanmgr_name_get(s.vid, name) != 0) return fail(req);
      const size_t n = strnlen(name, kVlanNameMax);
      std::memset(req->data, 0, kDataSize);
      std::memcpy(req->data, name, n);
      req->value = static_cast<uint32_t>(n);
      return 0;
    }
    case 118:
    case 120: {
      SlotMaps s(req->index);
      if (!s.used()) return fail(req);
      put_list(req, req->code == 118 ? &s.member : &s.untagged);
      return 0;
    }
    case 121:
      req->value = wss_vlanmgr_vid_get(req->index) != kVlanFreeVid ? 1 : 3;
      return 0;
    case 122:
      return pvid(req);
    case 123:
      return acceptable_frame_types(req);
    case 124:
      return ingress_filtering(req);
    case 125:
      if (!port_ok(req->index)) return fail(req);
      req->value = gvrp_port_enabled(req->index) != 0 ? 1 : 2;
      return 0;
    case 126:
      req->value = 0;
      return 0;
    case 127:
      std::memset(req->data, 0, kDataSize);
      req->value = 6;
      return 0;
    case 141: {
      const uint32_t vid = wss_vlanmgr_vid_get(req->index);
      if (vid == kVlanFreeVid) return fail(req);
      req->value = vid;
      return 0;
    }
    case 142:
      req->value = wss_vlanmgr_count();
      return 0;
    case 143:
      req->value = req->value >= 1 && req->value <= 4094 && wss_vlanmgr_exists(req->value) == 1 ? 1 : 3;
      return 0;
    case 144:
      return vlan_row_record(req);
    default:
      if (req->code >= 128 && req->code <= 139) req->value = 0;
      return 0;
  }
}

}  // namespace

// ---- module 8: dot1qBase ---------------------------------------------------------------

int snmpapp_dot1qBase_request(uint32_t, uint32_t, SnmpBridgeRequest* req) {
  if (is_set(req)) return 0;
  switch (req->code) {
    case 76:
      req->value = 1;
      return 0;
    case 77:
      req->value = 4094;
      return 0;
    case 78:
      req->value = 4095;
      return 0;
    case 79:
      req->value = wss_vlanmgr_count();
      return 0;
    case 80:
      req->value = gvrp_application() != nullptr ? 1 : 2;
      return 0;
    default:
      return 0;
  }
}

// ---- module 9: dot1qStatic ---------------------------------------------------------------

int snmpapp_dot1qStatic_request(uint32_t, uint32_t, SnmpBridgeRequest* req) {
  const bool set = is_set(req);
  l2static_entry e;
  switch (req->code) {
    case 84:
      if (set) return unicast_status_set(req);
      req->value = snapshot_entry(req, &e) ? unicast_status(e) : 2;
      return 0;
    case 87:
      return set ? mcast_ports_set(req) : fail(req);
    case 89:
      return mcast_status(req);
    default:
      break;
  }
  if (set) return 0;  // 85, 86, 88 and the read-only objects
  switch (req->code) {
    case 81:
      if (!snapshot_entry(req, &e)) return fail(req);
      put_mac_vid(req, e.addr.mac, e.addr.vid);
      return 0;
    case 82:
      if (!snapshot_entry(req, &e)) return fail(req);
      req->value = uport_of(e);
      return 0;
    case 83:
      std::memset(req->data, 0, kDataSize);
      for (int32_t p = 1; p <= ports(); ++p) portlist_set_bit(req->data, p - 1);
      req->value = list_len();
      return 0;
    case 90:
      req->value = mcastmgr_addr_count();
      return 0;
    case 91:
      return mcast_record(req);
    default:
      return 0;
  }
}

// ---- module 10: dot1qTp ----------------------------------------------------------------

int snmpapp_dot1qTp_request(uint32_t, uint32_t, SnmpBridgeRequest* req) {
  if (is_set(req)) return 0;
  l2static_entry e;
  switch (req->code) {
    case 92:
      req->value = 1;
      return 0;
    case 93: {
      const int n = l2table_snapshot_count(2);
      req->value = n > 0 ? static_cast<uint32_t>(n) : 0;
      return 0;
    }
    case 94:
      if (!snapshot_entry(req, &e)) return fail(req);
      put_mac(req, e.addr.mac);
      return 0;
    case 95:
      if (!snapshot_entry(req, &e)) return fail(req);
      req->value = uport_of(e);
      return 0;
    case 96:
      if (!snapshot_entry(req, &e)) return fail(req);
      req->value = is_static(e) ? 5 : 3;
      return 0;
    case 97:
    case 98:
    case 99:
      return fail(req);  // not served
    case 100:
    case 103: {
      SlotMaps s(req->index);
      if (!s.used()) return fail(req);
      put_list(req, &s.member);
      return 0;
    }
    case 101:
    case 102:
    case 104:
    case 105:
      put_empty_list(req);
      return 0;
    default:
      return 0;
  }
}

// ---- module 11: dot1qVlan -----------------------------------------------------------------

int snmpapp_dot1qVlan_request(uint32_t, uint32_t, SnmpBridgeRequest* req) {
  if (!is_set(req)) return vlan_get(req);
  switch (req->code) {
    case 121:
      return vlan_row_status_set(req);
    case 122:
      return pvid(req);
    case 123:
      return acceptable_frame_types(req);
    case 124:
      return ingress_filtering(req);
    default:
      return 0;  // 125 and the read-only objects change nothing
  }
}
