#include "managers/port/portmgr.h"

#include <array>
#include <atomic>
#include <cstring>

#include "core/net/mgmt_device.h"
#include "core/ports/board.h"
#include "core/proto/sys_events.h"
#include "platform/kit/bcm_l2.h"
#include "platform/kit/linkscan.h"
#include "platform/kit/sal.h"

namespace {

// Written by the link-scan thread only, read one word at a time.
std::atomic<uint32_t>* g_link = nullptr;
int32_t g_link_ports = 0;

std::array<std::atomic<uint32_t>, kMaxUports> g_pvid{};

int32_t port_count() { return board_info().uport_count; }

}  // namespace

int wss_portmgr_init() {
  mgmtif_pvid_source_register(wss_portmgr_pvid_get);
  if (g_link == nullptr) {
    const int32_t n = port_count();
    void* mem = sal_alloc(static_cast<unsigned>((n + 1) * sizeof(std::atomic<uint32_t>)), "PORT MGR");
    if (mem == nullptr) return -11;
    auto* words = static_cast<std::atomic<uint32_t>*>(mem);
    for (int32_t p = 0; p <= n; ++p) new (&words[p]) std::atomic<uint32_t>(0);
    g_link_ports = n;
    g_link = words;
  }
  const int rc = bcmx_linkscan_register(wss_portmgr_link_changed);
  return rc == BCM_E_NONE || rc == BCM_E_EXISTS ? 0 : -11;
}

void wss_portmgr_link_changed(bcmx_lport_t lport, bcm_port_info_t* info) {
  if (info == nullptr || g_link == nullptr) return;
  uint32_t uport = 0;
  if (ulpm_to_uport(static_cast<uint32_t>(lport), &uport) != 0 || uport < 1 ||
      uport > static_cast<uint32_t>(g_link_ports))
    return;
  const uint32_t was = g_link[uport].exchange(static_cast<uint32_t>(info->linkstatus));
  if (info->linkstatus == 0) bcmx_l2_addr_delete_by_port(lport, 0);
  // A speed or duplex change while up is no link event.
  if ((was != 0) != (info->linkstatus != 0)) sys_event_post_link(uport, info->linkstatus != 0);
}

int wss_portmgr_link_get(int32_t uport, uint32_t* out) {
  if (g_link == nullptr || out == nullptr || uport < 1 || uport > g_link_ports) return -11;
  *out = g_link[uport].load();
  return 0;
}

int wss_portmgr_pvid_init() {
  for (auto& v : g_pvid) {
    uint32_t zero = 0;
    v.compare_exchange_strong(zero, 1);
  }
  return 1;
}

int wss_portmgr_pvid_set(uint32_t port_index, uint32_t vid) {
  const auto n = static_cast<uint32_t>(port_count());
  if (port_index >= n) return 0;
  const uint32_t current = g_pvid[port_index].load();
  bool old_unshared = true;
  bool new_unshared = true;
  for (uint32_t j = 0; j < n; ++j) {
    if (j == port_index) continue;
    const uint32_t other = g_pvid[j].load();
    if (other == current) old_unshared = false;
    if (other == vid) new_unshared = false;
  }
  bcmx_l2_addr_t entry;
  const bool started = mgmtif_make_l2_entry(vid, &entry) == 1;
  if (started && old_unshared) {
    uint8_t mac[6];
    std::memcpy(mac, entry.mac, sizeof mac);
    // An entry that is already gone (the interface started after that PVID
    // was set) is no reason to refuse the change.
    const int rc = bcmx_l2_addr_delete(mac, static_cast<bcm_vlan_t>(current & 0xffff));
    if (rc != 0 && rc != BCM_E_NOT_FOUND) return 0;
  }
  if (started && new_unshared) {
    if (bcmx_l2_addr_add(&entry, nullptr) < 0) return 0;
  }
  g_pvid[port_index].store(vid);
  return 1;
}

uint32_t wss_portmgr_pvid_get(uint32_t port_index) {
  if (port_index >= static_cast<uint32_t>(port_count()) || port_index >= g_pvid.size()) return 1;
  const uint32_t v = g_pvid[port_index].load();
  return v != 0 ? v : 1;
}
