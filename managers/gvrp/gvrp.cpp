#include "managers/gvrp/gvrp.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/config/config_item.h"
#include "core/kit/bcm_errmsg.h"
#include "core/kit/sal_lock.h"
#include "core/ports/board.h"
#include "core/ports/lacp_ports.h"
#include "core/ports/upbmp.h"
#include "core/proto/pdep_platform.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_stg.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/pkt.h"
#include "platform/os/printf.h"

namespace {

std::atomic<uint32_t> g_admin_enabled{0};

constexpr int kThreadStack = 16384;
constexpr int kThreadPriority = 200;
constexpr uint32_t kTickUsec = 10000;

GarpApplication* g_app = nullptr;

// "garp": the engine's lock. It outlives every application, so a caller
// holding an application pointer from before a disable can take it and
// find that the application is gone.
sal_mutex_t garp_lock() {
  static sal_mutex_t m = sal_mutex_create("garp");
  return m;
}
sal_thread_t g_thread = nullptr;
std::atomic<bool> g_thread_stop{false};
sal_sem_t g_thread_done = nullptr;
bool g_test_no_thread = false;
void (*g_test_sent)(uint32_t, const uint8_t*, uint32_t) = nullptr;

// VLAN changes asked for by registrations. The engine's lock is held when
// they arise, and the VLAN manager calls into GVRP under its own lock, so
// they run after the engine's lock is given back.
struct Request {
  bool join;
  uint32_t port;
  uint16_t vid;
};
std::mutex g_req_lock;
std::vector<Request> g_requests;

int32_t port_count() { return board_info().uport_count; }

void queue_request(bool join, GarpPort* port, uint32_t index) {
  uint16_t vid = 0;
  if (gvd_get_key(port->app->database, static_cast<uint16_t>(index), &vid) == 0 || vid >= kGvdEmpty) return;
  std::lock_guard<std::mutex> lk(g_req_lock);
  g_requests.push_back(Request{join, port->port_id, vid});
}

void gvr_join_indication(GarpApplication*, GarpPort* port, uint32_t index, uint32_t fixed) {
  if (fixed == 0) {
    queue_request(true, port, index);
  } else if (fixed != 1) {
    con_printf("gvr_gein_fix got wrong directly = %d\n", static_cast<int>(fixed));
  }
}

void gvr_leave_indication(GarpApplication*, GarpPort* port, uint32_t index, uint32_t fixed) {
  if (fixed == 0) queue_request(false, port, index);
}

void gvr_tx(GarpApplication* app, GarpPort* port) {
  GvfWriter w;
  gvf_wrmsg_init(&w);
  bool any = false;
  const int32_t last = garp_last_index(app);
  for (int32_t i = 0; i <= last; ++i) {
    const auto index = static_cast<uint32_t>(i);
    uint32_t ev = gid_next_tx(port, index);
    if (ev == garp::kTxLeaveAll) {
      GvrpMsg m{ev, 0};
      any |= gvf_wrmsg(&w, &m) != 0;
      ev = gid_next_tx(port, index);
    }
    if (ev != 0) {
      uint16_t vid = 0;
      gvd_get_key(app->database, static_cast<uint16_t>(index), &vid);
      GvrpMsg m{ev, vid};
      any |= gvf_wrmsg(&w, &m) != 0;
    }
  }
  if (last < 0) {
    // No attribute yet: a LeaveAll that is due still goes out.
    if (port->leaveall_countdown == 0 && (port->flags & kGarpHold) == 0) {
      uint32_t ev = gid_next_tx(port, 0);
      GvrpMsg m{ev, 0};
      if (ev == garp::kTxLeaveAll) any |= gvf_wrmsg(&w, &m) != 0;
    }
  }
  if (!any || gvf_wrmsg_end(&w) == 0) return;
  std::array<uint8_t, 500> pdu{};
  const auto n = static_cast<uint32_t>(w.length);
  if (kGvrpHeaderLen + n > pdu.size()) return;
  std::memcpy(pdu.data(), kGvrpPduHeader, kGvrpHeaderLen);
  std::memcpy(pdu.data() + kGvrpHeaderLen, w.area.data(), n);
  gvr_send_pdu(port->port_id, pdu.data(), kGvrpHeaderLen + n);
}

// An index for the VLAN: its entry, else a new one (recycling the lowest
// index no port uses when the database is full). false when there is none.
bool index_for(GarpApplication* app, uint16_t vid, uint16_t* index, bool create) {
  if (gvd_find_entry(app->database, vid, index) != 0) return true;
  if (!create) return false;
  *index = kGvdNextIndex;
  if (app->database->last_used < static_cast<int32_t>(kGvdEntries) - 1) {
    return gvd_create_entry(app->database, vid, index) != 0;
  }
  uint32_t unused = 0;
  if (gid_find_unused(app, 0, &unused) == 0) return false;
  *index = static_cast<uint16_t>(unused);
  gvd_delete_entry(app->database, *index);
  return gvd_create_entry(app->database, vid, index) != 0;
}

void gvr_removed_port(GarpApplication* app, GarpPort* port) { gid_destroy_port(app, port->port_id); }

// The ports of p's LACP key group: every port with an LACP record and p's
// administrative key. False when LACP does not run on p (no record, or LACP
// not started): the trunk or p alone then decides. True with no port when
// the key cannot be read.
bool lacp_key_group_ports(uint32_t p, UserPortBitmap* out) {
  const auto index = static_cast<int32_t>(p) - 1;
  if (lacp_port_check(index) != 0) return false;
  uint16_t key = 0;
  if (lacp_port_admin_key(index, &key) != 0) return true;
  for (int32_t q = 1; q <= port_count(); ++q) {
    uint16_t other = 0;
    if (lacp_port_check(q - 1) == 0 && lacp_port_admin_key(q - 1, &other) == 0 && other == key) {
      upbmp_add(out, q);
    }
  }
  return true;
}

// The ports that join and leave a VLAN together with p: its LACP key group,
// else the members of its trunk, else p alone.
void port_group(uint32_t p, UserPortBitmap* out) {
  if (lacp_key_group_ports(p, out)) return;
  const int32_t trunk = trunkmgr_trunk_of_port(static_cast<int32_t>(p));
  if (trunk >= 0) {
    UserPortBitmap members;
    if (trunkmgr_members_get(trunk, &members) == 0) {
      for (int32_t q = 1; q <= port_count(); ++q) {
        if (upbmp_test(&members, q) == 1) upbmp_add(out, q);
      }
      upbmp_free(&members);
      if (upbmp_test(out, static_cast<int32_t>(p)) == 1) return;
    }
  }
  upbmp_add(out, static_cast<int32_t>(p));
}

void thread_main(void*) {
  while (!g_thread_stop.load()) {
    {
      SalLock lk(garp_lock());
      garp_thread_pass(g_app);
    }
    gvrp_flush_requests();
    sal_usleep(kTickUsec);
  }
  sal_sem_give(g_thread_done);
}

GarpApplication* gvr_create_gvr() {
  auto* app = new (std::nothrow) GarpApplication;
  if (app == nullptr) return nullptr;
  app->mutex = garp_lock();
  if (app->mutex == nullptr || gvd_create_gvd(kGvdEntries, &app->database) == 0) {
    delete app;
    return nullptr;
  }
  app->database->lock = app->mutex;
  app->ops.join_indication = gvr_join_indication;
  app->ops.leave_indication = gvr_leave_indication;
  app->ops.transmit = gvr_tx;
  app->ops.receive = gvr_rcv;
  app->ops.removed_port = gvr_removed_port;
  return app;
}

void show_port_name(int32_t p, char* out, size_t n) {
  if (p < 25) {
    std::snprintf(out, n, "%d", static_cast<int>(p));
  } else {
    std::snprintf(out, n, "G%d", static_cast<int>(p - 24));
  }
}

}  // namespace

void gvr_rcv(GarpApplication* app, GarpPort* port, const uint8_t* frame, uint32_t len) {
  if (gvf_frame_valid(frame, len) == 0) return;
  GvfReader r;
  gvf_rdmsg_init(&r, frame, len);
  GvrpMsg m;
  while (gvf_rdmsg(&r, &m) != 0) {
    if (m.event == garp::kRcvLeaveAll || m.event == garp::kRcvLeaveAllRange) {
      gid_rcv_leaveall(port);
      continue;
    }
    if (m.vid < 1 || m.vid > 4094) continue;
    const bool join = m.event == garp::kRcvJoinEmpty || m.event == garp::kRcvJoinIn;
    uint16_t index = 0;
    if (!index_for(app, m.vid, &index, join)) continue;
    gid_rcv_msg(port, index, m.event);
  }
}

GarpApplication* gvrp_application() { return g_app; }

void gvrp_test_mode(bool no_thread, void (*sent)(uint32_t, const uint8_t*, uint32_t)) {
  g_test_no_thread = no_thread;
  g_test_sent = sent;
}

void gvrp_flush_requests() {
  std::vector<Request> todo;
  {
    std::lock_guard<std::mutex> lk(g_req_lock);
    todo.swap(g_requests);
  }
  for (const Request& r : todo) {
    GvrpVlanRequest req{r.port, r.vid, 1, 1};
    if (r.join) {
      gvrp_reg_vlan_port(&req);
    } else {
      gvrp_remove_vlan_port(&req);
    }
  }
}

void gvrp_enable_set(uint8_t enable) {
  if (enable != 0) {
    SalLock lk(garp_lock());
    if (g_app != nullptr) return;
    GarpApplication* app = gvr_create_gvr();
    if (app == nullptr) return;
    g_app = app;
    if (!g_test_no_thread) {
      g_thread_stop = false;
      g_thread_done = sal_sem_create("gvrp_done", sal_sem_BINARY, 0);
      g_thread = sal_thread_create("GVRP", kThreadStack, kThreadPriority, thread_main, nullptr);
      if (g_thread == SAL_THREAD_ERROR) g_thread = nullptr;
    }
    if (pdep_rx_register("gvrpsnooping", gvrp_rx, nullptr) < 0) con_printf("register fail \n");
    return;
  }
  GarpApplication* app = nullptr;
  {
    SalLock lk(garp_lock());
    app = g_app;
  }
  if (app == nullptr) return;
  pdep_rx_unregister("gvrpsnooping", gvrp_rx);
  // The thread ends first: it takes the lock on every pass.
  if (g_thread != nullptr) {
    g_thread_stop = true;
    sal_sem_take(g_thread_done, sal_sem_FOREVER);
    sal_sem_destroy(g_thread_done);
    g_thread_done = nullptr;
    g_thread = nullptr;
  }
  {
    SalLock lk(garp_lock());
    if (g_app != app) return;  // disabled meanwhile by another caller
    while (app->ports != nullptr) gid_destroy_port(app, app->ports->port_id);
    g_app = nullptr;
  }
  gvrp_flush_requests();
  gvd_destroy_gvd(app->database);
  delete app;
}

int gvrp_port_set(uint8_t enable, uint32_t uport) {
  if (uport < 1 || uport > static_cast<uint32_t>(port_count())) return 0;
  if (enable == 0) {
    int done = 0;
    {
      SalLock lk(garp_lock());
      GarpApplication* app = g_app;
      if (app != nullptr && gid_find_port(app->ports, uport, nullptr) != 0) {
        gid_destroy_port(app, uport);
        app->current = nullptr;
        done = 1;
      }
    }
    gvrp_flush_requests();
    return done;
  }
  {
    SalLock lk(garp_lock());
    if (g_app == nullptr || gid_find_port(g_app->ports, uport, nullptr) != 0) return 0;
  }
  // The static VLANs of the port, read before the engine's lock is taken.
  std::vector<uint16_t> statics;
  std::vector<char> text(static_cast<size_t>(port_count()) + 1);
  for (uint32_t row = 0; row < wss_vlanmgr_count(); ++row) {
    const uint32_t vid = wss_vlanmgr_vid_get(row);
    if (vid < 1 || vid > 4094) continue;
    gvrp_vlan_port_string(vid, text.data());
    if (text[uport - 1] != '0') statics.push_back(static_cast<uint16_t>(vid));
  }
  {
    SalLock lk(garp_lock());
    if (gvrp_create_port2(uport, 1, 1) != 0) return 0;
    for (uint16_t vid : statics) gvrp_create_port2(uport, 2, vid);
  }
  gvrp_flush_requests();
  return 1;
}

int gvrp_port_enabled(uint32_t uport) {
  SalLock lk(garp_lock());
  GarpApplication* app = g_app;
  if (app == nullptr) return 0;
  return gid_find_port(app->ports, uport, nullptr);
}

void gvrp_port_show(int32_t uport) {
  SalLock lk(garp_lock());
  GarpApplication* app = g_app;
  if (app == nullptr) {
    con_printf("GVRP is DISABLED.\n");
    return;
  }
  char name[16];
  show_port_name(uport, name, sizeof name);
  GarpPort* port = nullptr;
  if (uport < 1 || gid_find_port(app->ports, static_cast<uint32_t>(uport), &port) == 0) {
    con_printf("GVRP is DISABLED on port %s.\n", name);
    return;
  }
  const int32_t last = garp_last_index(app);
  for (int32_t i = 0; i <= last; ++i) {
    const uint32_t r = garp::registrar_of(port->machines[static_cast<size_t>(i)]);
    if (r > garp::MTR) continue;
    if (r == garp::MT) continue;
    uint16_t vid = 0;
    gvd_get_key(app->database, static_cast<uint16_t>(i), &vid);
    if (vid >= kGvdEmpty) continue;
    if (r >= garp::INR) {
      con_printf("Port %s belongs to VLAN %d(static)\n", name, vid);
    } else {
      con_printf("Port %s belongs to VLAN %d(dynamic)\n", name, vid);
    }
  }
}

int gvrp_create_port2(uint32_t uport, uint16_t mode, uint16_t vid) {
  SalLock lk(garp_lock());
  GarpApplication* app = g_app;
  if (app == nullptr || uport == 0) {
    con_printf("in gvrp_create_port2 dev is NULL\n");
    return -1;
  }
  const int rv = gid_create_port(app, uport, 1, vid);
  if (rv < 0) return -1;
  if (rv == 0) gip_connect_port(app, uport);
  if (mode != 2) return rv;
  GarpPort* port = nullptr;
  if (gid_find_port(app->ports, uport, &port) == 0) {
    con_printf("Cann't find the port to begin propagating\n");
    return -1;
  }
  uint16_t index = 0;
  if (!index_for(app, vid, &index, true)) return -1;
  if (gidtt_event(port, index, garp::kFixRegistration) == garp::kJoinIndication) {
    gid_join_request(port, index);
    gid_do_actions(port);
  }
  return rv;
}

int gvrp_static_vlan_port_added(GarpApplication* app, uint32_t uport, uint32_t vid) {
  SalLock lk(garp_lock());
  if (app == nullptr || app != g_app) return 0;
  GarpPort* port = nullptr;
  if (gid_find_port(app->ports, uport, &port) == 0) return 1;
  uint16_t index = 0;
  if (gvd_find_entry(app->database, static_cast<uint16_t>(vid), &index) != 0) {
    const uint32_t r = garp::registrar_of(port->machines[index]);
    if (r <= garp::L1) return 0;  // registered here dynamically
  }
  gvrp_create_port2(uport, 2, static_cast<uint16_t>(vid));
  return 1;
}

int gvrp_static_vlan_port_removed(GarpApplication* app, uint32_t uport, uint32_t vid) {
  SalLock lk(garp_lock());
  if (app == nullptr || app != g_app) {
    con_printf("gvrp is not enable");
    return 0;
  }
  GarpPort* port = nullptr;
  if (gid_find_port(app->ports, uport, &port) == 0) return 1;
  uint16_t index = 0;
  if (gvd_find_entry(app->database, static_cast<uint16_t>(vid), &index) != 0 && gid_fixed_here(port, index) != 0) {
    if (gidtt_event(port, index, garp::kNormalRegistration) == garp::kLeaveIndication) {
      gid_leave_request(port, index);
      gid_do_actions(port);
    }
  }
  return 0;
}

int gvrp_vlan_port_string(uint32_t vid, char* out) {
  const int32_t n = port_count();
  for (int32_t p = 0; p < n; ++p) out[p] = '0';
  out[n] = '\0';
  UserPortBitmap member, untagged;
  if (wss_vlanmgr_get(vid, &member, &untagged) != 0) return 1;
  for (int32_t p = 1; p <= n; ++p) {
    if (upbmp_test(&member, p) == 1) out[p - 1] = upbmp_test(&untagged, p) == 1 ? '1' : '2';
  }
  upbmp_free(&member);
  upbmp_free(&untagged);
  return 1;
}

void gvrp_reg_vlan_port(const GvrpVlanRequest* req) {
  if (req == nullptr || req->vid < 1 || req->vid > 4094) return;
  const uint32_t vid = req->vid;
  UserPortBitmap member, untagged;
  if (wss_vlanmgr_exists(vid) != 0) {
    const int rv = wss_vlanmgr_get(vid, &member, &untagged);
    if (rv != 0) {
      con_printf("[%s]wss_vlanmgr_get failed: %s\n", "gvrp_reg_vlan_port", bcm_errmsg(rv));
      return;
    }
  } else {
    const int rv = wss_vlanmgr_create(vid);
    if (rv != 0) {
      con_printf("[%s]wss_vlanmgr_create failed: %s\n", "gvrp_reg_vlan_port", bcm_errmsg(rv));
      return;
    }
    wss_vlanmgr_static_set(vid, 0);
    upbmp_alloc(&member, port_count());
    upbmp_alloc(&untagged, port_count());
  }
  UserPortBitmap group;
  upbmp_alloc(&group, port_count());
  port_group(req->port, &group);
  for (int32_t q = 1; q <= port_count(); ++q) {
    if (upbmp_test(&group, q) != 1) continue;
    upbmp_add(&member, q);
    upbmp_remove(&untagged, q);
  }
  const int rv = wss_vlanmgr_set(vid, &member, &untagged);
  if (rv != 0) con_printf("[%s]wss_vlanmgr_set failed: %s\n", "gvrp_reg_vlan_port", bcm_errmsg(rv));
  upbmp_free(&group);
  upbmp_free(&member);
  upbmp_free(&untagged);
}

void gvrp_remove_vlan_port(const GvrpVlanRequest* req) {
  if (req == nullptr || wss_vlanmgr_exists(req->vid) == 0) return;
  const uint32_t vid = req->vid;
  UserPortBitmap member, untagged;
  const int got = wss_vlanmgr_get(vid, &member, &untagged);
  if (got != 0) {
    con_printf("[%s]wss_vlanmgr_get failed: %s\n", "gvrp_remove_vlan_port", bcm_errmsg(got));
    return;
  }
  UserPortBitmap group;
  upbmp_alloc(&group, port_count());
  port_group(req->port, &group);
  bool any = false;
  for (int32_t q = 1; q <= port_count(); ++q) {
    if (upbmp_test(&group, q) == 1) {
      upbmp_remove(&member, q);
      upbmp_remove(&untagged, q);
    }
    if (upbmp_test(&member, q) == 1) any = true;
  }
  // The leaving ports' PVIDs move off the VLAN first (every port's when it
  // goes): a port that returns to VLAN 1 below gets PVID 1, and the VLAN
  // manager lets a port leave only once vid is no longer its PVID.
  wss_vlanmgr_pvids_leave(vid, any ? &group : nullptr);
  int rv = 0;
  if (!any) {
    rv = wss_vlanmgr_destroy(vid);
  } else {
    rv = wss_vlanmgr_set(vid, &member, &untagged);
    if (rv != 0) con_printf("[%s]wss_vlanmgr_set failed: %s\n", "gvrp_remove_vlan_port", bcm_errmsg(rv));
  }
  if (rv == 0) {
    for (int32_t q = 1; q <= port_count(); ++q) {
      if (upbmp_test(&group, q) != 1 || wss_vlanmgr_port_in_any_vlan(static_cast<uint32_t>(q)) != 0) continue;
      UserPortBitmap m1, u1;
      if (wss_vlanmgr_get(1, &m1, &u1) != 0) continue;
      upbmp_add(&m1, q);
      upbmp_add(&u1, q);
      wss_vlanmgr_set(1, &m1, &u1);
      upbmp_free(&m1);
      upbmp_free(&u1);
    }
  }
  upbmp_free(&group);
  upbmp_free(&member);
  upbmp_free(&untagged);
}

int gvrp_rx_frame(const uint8_t* frame, uint32_t len, uint32_t uport) {
  SalLock lk(garp_lock());
  GarpApplication* app = g_app;
  if (app == nullptr || frame == nullptr) return BCM_RX_NOT_HANDLED;
  if (len < 6 || std::memcmp(frame, kGvrpGroupMac, 6) != 0) return BCM_RX_NOT_HANDLED;
  if (len < 18 || (frame[16] == 0 && frame[17] == 0)) return BCM_RX_HANDLED;
  uint8_t mac[6];
  FE_PdepGetSwitchMac(0, mac);
  if (std::memcmp(frame + 6, mac, 6) == 0) return BCM_RX_HANDLED;
  gid_rcv_pdu(app, frame, len, uport);
  lk.release();
  gvrp_flush_requests();
  return BCM_RX_HANDLED;
}

int gvrp_rx(int, bcm_pkt_t* pkt, void*) {
  if (pkt == nullptr) return BCM_RX_NOT_HANDLED;
  const bcm_pkt_blk_t* blk = pkt->pkt_data != nullptr ? &pkt->pkt_data[0] : &pkt->builtin_blk;
  if (blk->data == nullptr || blk->len < 6) return BCM_RX_NOT_HANDLED;
  if (std::memcmp(blk->data, kGvrpGroupMac, 6) != 0) return BCM_RX_NOT_HANDLED;
  uint32_t len = static_cast<uint32_t>(blk->len);
  if (pkt->pkt_len > 0 && static_cast<uint32_t>(pkt->pkt_len) < len) len = static_cast<uint32_t>(pkt->pkt_len);
  const bcmx_lport_t lport = bcmx_unit_port_to_lport(pkt->rx_unit, pkt->rx_port);
  uint32_t uport = 0;
  if (lport == static_cast<bcmx_lport_t>(-1) || ulpm_to_uport(static_cast<uint32_t>(lport), &uport) != 0) {
    return BCM_RX_HANDLED;
  }
  gvrp_rx_frame(blk->data, len, uport);
  return BCM_RX_HANDLED;
}

void gvrp_tx(uint32_t uport, const uint8_t* frame, uint32_t len) {
  if (g_test_sent != nullptr) {
    g_test_sent(uport, frame, len);
    return;
  }
  uint32_t lport = 0;
  int state = 0;
  if (uport_to_ulpm(static_cast<int32_t>(uport), &lport) != 0 ||
      bcmx_port_stp_get(static_cast<bcmx_lport_t>(lport), &state) != 0) {
    con_printf("bcmx_port_stp_get failed\n");
    return;
  }
  if (state != BCM_STG_STP_FORWARD) return;
  bcm_pkt_t* pkt = nullptr;
  if (bcm_pkt_alloc(0, static_cast<int>(len + 4), BCM_PKT_F_CRC_REGEN, &pkt) != BCM_E_NONE || pkt == nullptr) return;
  std::memcpy(pkt->pkt_data[0].data, frame, len);
  pkt->pkt_len = static_cast<int>(len + 4);
  bcmx_pkt_untagged_set(pkt, 1);
  if (bcmx_tx_uc(pkt, static_cast<bcmx_lport_t>(lport), 0) != BCM_E_NONE) con_printf("bcmx_tx  failed\n");
  bcm_pkt_free(0, pkt);
}

// ---- the "gvrp" configuration item ----------------------------------------------

int32_t gvrp_serialize(uint32_t op, const ConfigAccessors* io) {
  const uint32_t n = static_cast<uint32_t>(port_count());
  std::vector<uint8_t> rec(n + 1, 0);
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 3u);
    case SERIALIZE_OP_COUNT:
      return static_cast<int32_t>(n + 1);
    case SERIALIZE_OP_LOAD: {
      if (io->load_bytes(rec.data(), n + 1) != static_cast<int32_t>(n + 1)) return -1;
      if (rec[0] == 1) {
        gvrp_enable_set(1);
        gvrp_admin_enabled_set(1);
        for (uint32_t p = 1; p <= n; ++p) gvrp_port_set(rec[p] == 1 ? 1 : 0, p);
      } else {
        gvrp_admin_enabled_set(0);
        gvrp_enable_set(0);
      }
      return static_cast<int32_t>(n + 1);
    }
    case SERIALIZE_OP_SAVE: {
      if (g_app != nullptr) {
        rec[0] = 1;
        for (uint32_t p = 1; p <= n; ++p) rec[p] = static_cast<uint8_t>(gvrp_port_enabled(p));
      }
      if (io->save_bytes(rec.data(), n + 1) != static_cast<int32_t>(n + 1)) return -1;
      return static_cast<int32_t>(n + 1);
    }
    default:
      return static_cast<int32_t>(n + 1);
  }
}

uint32_t gvrp_admin_enabled_get() { return g_admin_enabled.load(); }

void gvrp_admin_enabled_set(uint32_t on) { g_admin_enabled.store(on != 0 ? 1 : 0); }
