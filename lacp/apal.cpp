// Port adaptation: the port records, the link-change and receive handlers
// given to the port platform layer, and key management.
#include <cstdio>
#include <new>

#include "core/proto/wp_timer.h"
#include "core/proto/xbcmx.h"
#include "lacp/lam_types.h"
#include "lacp/lasl_intf.h"
#include "lacp/pal.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/sal.h"
#include "core/ports/board.h"
#include "core/proto/pdep_platform.h"

namespace {

PalHandler* g_state_handle = nullptr;
PalHandler* g_recv_handle = nullptr;

uint16_t key_from_speed(uint32_t) { return 1000; }

// Link, speed and duplex of a port record; a half-duplex link counts as down.
void refresh_link(LamPortRecord* r, uint32_t up) {
  r->B_PortEnabled = up ? 1 : 0;
  uint32_t speed = 0, duplex = 0;
  if (FE_PalGetPortSpeedDuplex(r->port, &speed, &duplex) == 0) {
    r->speed = speed;
    r->duplex = duplex;
  }
  if (!up)
    r->duplex = 1;
  else if (r->duplex == 0)
    r->B_PortEnabled = 0;
}

bool port_class_gig(uint32_t port) {
  uint32_t lport = 0;
  if (uport_to_ulpm(static_cast<int32_t>(port) + 1, &lport) != 0) return false;
  uint32_t f = bcmx_lport_flags(static_cast<bcmx_lport_t>(lport));
  return (f & BCMX_PORT_F_VALID) && (f & BCMX_PORT_F_GE);
}

}  // namespace

void lam_port_name(uint32_t port, char* out, size_t size) {
  uint32_t n = VG_LamPortCount;
  if (n >= 2 && port + 2 >= n)
    std::snprintf(out, size, "G%u", port + 3 - n);
  else
    std::snprintf(out, size, "%u", port + 1);
}

int FG_LamInitPal(uint32_t* count_out) {
  uint32_t count = 0, first = 0;
  if (FE_PalGetNumPorts(&count, &first) != 0) return 351;
  if (count > kLamMaxPorts) count = kLamMaxPorts;
  VG_LamPortList = new (std::nothrow) LamPortRecord*[count]();
  if (!VG_LamPortList) return 707;
  VG_LamPortCount = count;
  for (uint32_t p = first; p < count; ++p) {
    auto* r = new (std::nothrow) LamPortRecord;
    if (!r) {
      FL_LamFreePorts();
      return 707;
    }
    r->port = p;
    uint32_t up = 0;
    FE_PalGetPortLinkStatus(p, &up);
    refresh_link(r, up);
    uint16_t key = key_from_speed(r->speed);
    r->B_PortActorAdminKey = r->B_PortPartnerAdminKey = r->B_PortActorOperKey = r->B_PortPartnerOperKey = key;
    r->port_priority = static_cast<uint16_t>(p + 1001);
    r->timeout = 0;
    FE_PdepGetPortMac(0, 0, r->B_MacAddress);
    VG_LamPortList[p] = r;
  }
  g_state_handle = FE_PalRegPortStateHandler(FL_LamPortStateHandler, nullptr);
  g_recv_handle = g_state_handle ? FE_PalRegRcvHandler(FL_LamRecvHandler, nullptr, 0x0d) : nullptr;
  if (!g_state_handle || !g_recv_handle) {
    if (g_state_handle) FE_PalUnRegPortStateHandler(g_state_handle);
    g_state_handle = nullptr;
    FL_LamFreePorts();
    return 353;
  }
  *count_out = count;
  return 0;
}

void FG_LamUninitPal() {
  PalHandler* s = nullptr;
  PalHandler* r = nullptr;
  {
    LAM_LOCK();
    s = g_state_handle;
    r = g_recv_handle;
    g_state_handle = g_recv_handle = nullptr;
  }
  if (s) FE_PalUnRegPortStateHandler(s);
  if (r) FE_PalUnRegRcvHandler(r);
}

void FL_LamFreePorts() {
  if (!VG_LamPortList) return;
  for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
    if (LamPortRecord* r = VG_LamPortList[p]) {
      FG_LamFreeLacpRecord(r);
      delete r;
    }
  }
  delete[] VG_LamPortList;
  VG_LamPortList = nullptr;
  VG_LamPortCount = 0;
}

void FG_LamFreeLacpRecord(LamPortRecord* r) {
  if (!r || !r->lacp) return;
  FG_TmmSetDistributing(r, !r->restarting);  // without LACP the port is an ordinary one
  if (r->lacp->B_WaitWhileTimer) wpTimerDelete(r->lacp->B_WaitWhileTimer);
  if (r->lacp->B_TxDelayTimer) wpTimerDelete(r->lacp->B_TxDelayTimer);
  delete r->lacp;
  r->lacp = nullptr;
}

void FL_LamPortStateHandler(uint32_t port, uint32_t up, void*) {
  uint8_t changed[16] = {};
  bool runs = false;
  bool key_changed = false;
  {
    LAM_LOCK();
    if (!g_state_handle) return;
    LamPortRecord* r = lam_port(port);
    if (!r) return;
    // A cut member leaves distribution before anything else is done for it,
    // and a returning one stays out until its partner is heard or it
    // defaults: the event's dispatch opens the gate again then.
    if (lam_runs(r) && (up != 0) != (r->B_PortEnabled != 0)) r->lacp->partner_unknown = true;
    if (!up && lam_runs(r)) FG_TmmSetDistributing(r, false);
    refresh_link(r, up);
    runs = lam_runs(r);
    if (r->agg) {
      FE_TmmPortStatusChange(port, r->agg, up);
      lam_set(changed, lam_agg_index(r->agg));
    }
    uint16_t old = r->B_PortActorOperKey;
    FG_LamComputeOperKey(port);
    key_changed = old != r->B_PortActorOperKey;
  }
  if (runs)
    FG_LamEventPoster(port, !up ? EN_LAM_EV_PORT_DISABLED : key_changed ? EN_LAM_EV_BEGIN : EN_LAM_EV_PORT_ENABLED, 0);
  FG_LamRunScheduler();
  FG_LaslUpdateAggState(changed);
}

void FL_LamRecvHandler(uint32_t port, PalFrameInfo* info, void*) {
  if (!g_recv_handle || !info || !info->frame) return;
  if (info->type != 0x04) return FG_LaslRcvFrame(port, info);
  if (info->length < 15) return;
  uint8_t subtype = info->frame[14];
  if (subtype == kSlowSubtypeLacp) {
    {
      LAM_LOCK();
      if (!lam_runs(lam_port(port))) return;
    }
    lam_post_lacpdu(port, info->frame, info->length);
    FG_LamRunScheduler();
  } else if (subtype == kSlowSubtypeMarker) {
    FG_LacpRcvMarker(port, info->frame, info->length);
  } else {
    LAM_LOCK();
    LamPortRecord* r = lam_port(port);
    if (lam_runs(r)) ++r->lacp->B_IllegalRx;
  }
}

// ---- keys ------------------------------------------------------------------------

// One module lock for the whole walk, so two computations never take port
// locks in opposite orders.
int FG_LamComputeOperKey(uint32_t port) {
  LAM_LOCK();
  LamPortRecord* r = lam_port(port);
  if (!r) return 104;
  if (!r->B_PortEnabled || !r->B_LacpEnabled) {
    r->B_PortActorOperKey = r->B_PortActorAdminKey;
    return 0;
  }
  for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
    LamPortRecord* o = lam_port(p);
    if (p == port || !o || !o->B_PortEnabled || !o->B_LacpEnabled) continue;
    if (FG_LamPortsCompatible(r, o)) {
      r->B_PortActorOperKey = o->B_PortActorOperKey;
      return 0;
    }
  }
  r->B_PortActorOperKey = FG_LamGenerateKey();
  return 0;
}

uint16_t FG_LamGenerateKey() {
  LAM_LOCK();
  uint32_t cand = static_cast<uint32_t>(sal_rand()) % 65535u;
  for (uint32_t tries = 0; tries < 65536; ++tries) {
    bool used = false;
    for (uint32_t p = 0; p < VG_LamPortCount && !used; ++p) {
      LamPortRecord* o = lam_port(p);
      used = o && (o->B_PortActorOperKey == cand || o->B_PortActorAdminKey == cand);
    }
    if (!used) break;
    cand = (cand + 1) & 0xffff;
  }
  return static_cast<uint16_t>(cand);
}

int FG_LamPortsCompatible(const LamPortRecord* a, const LamPortRecord* b) {
  if (!a || !b) return 0;
  LAM_LOCK();
  if (a->B_PortActorAdminKey != b->B_PortActorAdminKey || a->speed != b->speed) return 0;
  bcm_port_info_t ia{}, ib{};
  ia.action_mask = ib.action_mask = BCM_PORT_ATTR_UNTAG_PRI_MASK | BCM_PORT_ATTR_UNTAG_VLAN_MASK;
  if (xbcmx_port_selective_get(a->port, &ia) != 0 || xbcmx_port_selective_get(b->port, &ib) != 0) return 0;
  if (ia.untagged_priority != ib.untagged_priority || ia.untagged_vlan != ib.untagged_vlan) return 0;
  static uint8_t ma[512], ua[512], mb[512], ub[512];  // under the module lock
  if (FE_PalGetPortVlans(a->port, ma, ua) == 0 && FE_PalGetPortVlans(b->port, mb, ub) == 0) {
    if (std::memcmp(ma, mb, 512) != 0 || std::memcmp(ua, ub, 512) != 0) return 0;
  }
  return port_class_gig(a->port) == port_class_gig(b->port) ? 1 : 0;
}
