#include "commands/xc_clear.h"

#include <optional>

#include "cli/xcli/xcli_keys.h"
#include "core/config/config_writer.h"
#include "core/config/serialize.h"
#include "core/log/logger.h"
#include "core/net/addr_parse.h"
#include "core/ports/board.h"
#include "managers/l2/l2static.h"
#include "managers/port/portmgr.h"
#include "managers/rmon/rmon_probe.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/sal.h"
#include "platform/os/printf.h"
#include "web/server/httpd_item.h"

namespace {

enum : uint32_t {
  kArlDynamic = 53,
  kArlStatic = 1,
  kConfig = 31,
  kCounters = 47,
  kIgmp = 13,
  kStaticMcast = 6,
  kPass = 8,
  kLacp = 54,
  kLogs = 5,
  kVlan = 52,
};

// Group mask of every item but the management address and boot items.
constexpr ConfigGroupMask kKeepManagementMask = 0x3fffffff;

using xc_util::param;

// Waits for y, Y, n or N (other keys are ignored): 'y', 'n', or 0 when the
// console's input ended.
char yes_no(uint8_t* typed) {
  for (;;) {
    uint8_t key = 0;
    if (xcli_key_wait(&key) == 0) return 0;
    if (key == 'y' || key == 'Y' || key == 'n' || key == 'N') {
      if (typed != nullptr) *typed = key;
      return key == 'y' || key == 'Y' ? 'y' : 'n';
    }
  }
}

uint32_t clear_arl_static(xcmd_ctx* ctx) {
  char* text = nullptr;
  uint32_t vid = 0;
  uint32_t rv = 0;
  if (!param(ctx, 0, &text, &rv) || !param(ctx, 1, &vid, &rv)) return rv;
  uint8_t mac[6];
  if (vid == 0 || mac_from_string(text, mac) != 0) {
    con_puts("Warning  : Invalid Parameter.");
    return XCMD_OK;
  }
  l2static_entry key;
  bcmx_l2_addr_init(&key.addr, mac, static_cast<bcm_vlan_t>(vid));
  if (l2static_delete(&key) != 1) con_printf("Warning : MAC address %s does not exists!\n", text);
  return XCMD_OK;
}

uint32_t clear_config() {
  const uint32_t https = https_get_mode();
  if (https != 0) {
    con_puts("Warning: The change of https status,\nwill reboot the system. Continue? (y/n)");
    const char answer = yes_no(nullptr);
    if (answer == 0) return XCMD_LOGOUT;
    if (answer == 'n') {
      con_puts("Command canceled");
      return XCMD_OK;
    }
    con_puts("OK, changing the settings and rebooting.");
  }
  con_puts("Keep current IP address? Y/N");
  uint8_t typed = 0;
  const char keep = yes_no(&typed);
  if (keep == 0) return XCMD_LOGOUT;
  con_printf("%c\n", typed);
  ConfigWriterPass pass;
  if (!xcmd_writer_admitted(pass)) return XCMD_OK;
  const int result = keep == 'y' ? config_restore_factory_group(kKeepManagementMask) : config_restore_factory_all();
  if (result != 1) {
    con_puts("result=FAIL");
    return XCMD_OK;
  }
  con_puts("result=OK");
  if (https != 0) {
    if (config_save_all() != 1) con_printf("%% Error: Save failed: the configuration is not stored in NVRAM.\n");
    sal_reboot();
  }
  return XCMD_OK;
}

void clear_counters() {
  for (int32_t p = 1; p <= board_info().uport_count; ++p) {
    // A valid statistics row restarts its counters when it is set under
    // creation and valid again; ports without one are left alone.
    const auto port = static_cast<uint32_t>(p);
    if (rmon_port_stats_valid(port) == 1) (void)rmonlite_entry_status_set(1, 1, port, 5);
  }
}

void restore(const char* item, const char* warning) {
  if (config_restore_factory_item(item) == 0) con_puts(warning);
}

void clear_logs() {
  for (LogSink* sink : {logger_ram(), logger_flash()}) {
    if (sink != nullptr && sink->ops.clear != nullptr) sink->ops.clear(sink);
  }
}

void clear_vlan() {
  for (int32_t p = 1; p <= board_info().uport_count; ++p) {
    uint32_t lport = 0;
    if (uport_to_ulpm(p, &lport) == 0) bcmx_port_untagged_vlan_set(static_cast<bcmx_lport_t>(lport), 1);
    wss_portmgr_pvid_set(static_cast<uint32_t>(p - 1), 1);
  }
  restore("vlan", "Warning :  restore vlan failed!");
}

// ---- rows ----------------------------------------------------------------------------------

constexpr XcmdToken kClear = xkw("clear", "Command to clear switch configuration or statistics");
constexpr XcmdToken kArl = xkw("arl", "Clear ARL table entries");

const XcmdRow kGlobalRows[] = {
    {kArlDynamic, {kClear, kArl, xkw("dynamic", "Clear dynamic ARL table entries")}, xchandler_global_clear},
    {kArlStatic,
     {kClear, kArl, xkw("static", "Clear static ARL table entries"),
      xkw("mac", "Clear a mac address from static ARL table"), xword(0, nullptr, "mac address", 17, 18),
      xkw("vid", "Clear static ARL table from vlan"), xint(1, nullptr, "Vlan id", 1, 4094)},
     xchandler_global_clear},
    {kConfig, {kClear, xkw("config", "Restore switch factory default configuration")}, xchandler_global_clear},
    {kCounters, {kClear, xkw("counters", "Clear RMON statistics for entire switch")}, xchandler_global_clear},
    {kIgmp,
     {kClear, xkw("igmpsnooping", "Restore igmpsnooping configuration to factory default")},
     xchandler_global_clear},
    {kStaticMcast, {kClear, xkw("static-mcast", "Clear static multicast groups")}, xchandler_global_clear},
    {kPass, {kClear, xkw("pass", "Restore administrator's password to factory default")}, xchandler_global_clear},
    {kLacp, {kClear, xkw("lacp", "Restore LAG and LACP configuration to factory default")}, xchandler_global_clear},
    {kLogs, {kClear, xkw("logs", "Clear memory/flash logs")}, xchandler_global_clear},
    {kVlan, {kClear, xkw("vlan", "Delete all VLAN groups")}, xchandler_global_clear},
};

}  // namespace

const XcmdGroup xc_clear_global = {"clear", XcmdModeId::global, kGlobalRows};

uint32_t xchandler_global_clear(uint32_t id, xcmd_ctx* ctx) {
  // "clear config" asks first: its pass comes after the answer.
  std::optional<ConfigWriterPass> pass;
  if (id != kConfig && id != kCounters && id != kLogs) {
    pass.emplace();
    if (!xcmd_writer_admitted(*pass)) return XCMD_OK;
  }
  switch (id) {
    case kArlDynamic:
      l2table_clear_dynamic();
      return XCMD_OK;
    case kArlStatic:
      return clear_arl_static(ctx);
    case kConfig:
      return clear_config();
    case kCounters:
      clear_counters();
      return XCMD_OK;
    case kIgmp:
      restore("igmpsnoopconf", "Warning :  restore igmpsnooping failed!");
      return XCMD_OK;
    case kStaticMcast:
      restore("mcast", "Warning :  restore static-mcast failed!");
      return XCMD_OK;
    case kPass:
      restore("password", "Warning :  restore password failed!");
      return XCMD_OK;
    case kLacp:
      restore("lacp", "Warning :  restore lacp failed!");
      return XCMD_OK;
    case kLogs:
      clear_logs();
      return XCMD_OK;
    case kVlan:
      clear_vlan();
      return XCMD_OK;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}
