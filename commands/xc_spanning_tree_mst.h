// The MSTP side of the spanning-tree commands: the MST region, instance and
// per-instance port commands, the MSTP branches of the commands shared with
// RSTP, and their running-configuration lines.
#pragma once

#include <cstdint>

#include <vector>

#include "commands/xc_frame.h"
#include "core/ports/upbmp.h"

// Helpers both halves of the spanning-tree commands use.
namespace stp_cmd {

int32_t user_ports();
// The listed ports, ascending: 1 up to 8 x bytes - 1.
template <typename Fn>
void for_listed(UserPortBitmap* list, Fn fn) {
  if (list == nullptr) return;
  const int32_t last = static_cast<int32_t>(8 * list->count) - 1;
  for (int32_t p = 1; p <= last; ++p) {
    if (upbmp_test(list, p) == 1) fn(p);
  }
}
// Sets the port-list parameter (#8) of the line being written.
uint32_t set_port_list(xcmd_ctx* ctx, const std::vector<int32_t>& ports);
// A line of n dashes.
void dashes(int n);

}  // namespace stp_cmd

// Command ids of the MSTP-only commands ("configure" and "interface").
enum : uint32_t {
  kMstConfigName = 21,
  kMstConfigRevision = 137,
  kMstMaxHops = 4,
  kMstPortMigration = 100,
  kMstInstanceAdd = 13,
  kMstInstanceDelete = 55,
  kMstVlan = 78,
  kMstBridgePri = 126,
  kMstCost = 1,
  kMstPriority = 28,
  kMstIfMigration = 25,
  kMstIfCost = 27,
  kMstIfPriority = 17,
  kMstShowSummary = 39,
  kMstShowDetailed = 50,
  kMstShowAll = 27,
  kMstShowPort = 76,
};

// Choice values of the MSTP-only choices.
enum : uint32_t {
  kMstMigrationEnable = 12,
  kMstMigrationDisable = 13,
  kMstVlanAdd = 14,
  kMstVlanDelete = 15,
  kMstIfMigrationEnable = 5,
  kMstIfMigrationDisable = 6,
};

bool mst_on();
// "spanning-tree forceversion 8021s" and the MSTP part of "none".
void mst_force_version_8021s();
void mst_force_version_none();
// The MSTP branches of forward-time (61), max-age (65), port edge (134) and
// port force-p2plink (40); value is the time, or the choice (edge: 1 on /
// 0 off; p2p: MSTP coding) with the port list.
void mst_forward_time(uint32_t value);
void mst_max_age(uint32_t value);
void mst_port_setting(bool edge, uint32_t value, UserPortBitmap* list);
// Handlers of the MSTP-only commands.
uint32_t mst_configure(uint32_t id, xcmd_ctx* ctx);
uint32_t mst_configure_save(uint32_t id, uint32_t instance, xcmd_ctx* ctx);
uint32_t mst_interface(uint32_t id, int32_t port, xcmd_ctx* ctx);
// The CIST bridge times, for the running-configuration lines of the shared
// commands in MSTP mode.
void mst_bridge_times(uint16_t* delay, uint16_t* max_age);
uint16_t mst_hello_time();
// "show spanning-tree status" while MSTP runs, and the "mst" shows.
void mst_show_status();
uint32_t mst_show(uint32_t id, xcmd_ctx* ctx);
