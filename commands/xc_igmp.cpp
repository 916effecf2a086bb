#include "commands/xc_igmp.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "commands/xc_session.h"
#include "core/ports/board.h"
#include "igmp/igmp.h"
#include "managers/mcast/mcastmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/os/printf.h"

namespace {

enum : uint32_t {
  kEnable = 115,
  kDisable = 82,
  kLmqInterval = 57,
  kLmqCount = 131,
  kQueryInterval = 120,
  kResponse = 12,
  kRobustness = 18,
  kRouterPorts = 125,
  kQuerierOn = 26,
  kQuerierOff = 11,
  kProxyOn = 107,
  kProxyOff = 71,
  kLeaveOn = 121,
  kLeaveOff = 30,
  kMcastAdd = 129,
  kMcastDelete = 9,
  kIfRouter = 21,
  kShowInfo = 68,
  kShowDynamic = 46,
  kShowGroups = 49,
};

constexpr uint32_t kPortsParam = 5;

using xc_util::param;

bool snooping_on() { return igmp_param_get(IGMP_P_ENABLE) != 0; }

void for_each_vlan(void (*fn)(uint32_t vid)) {
  const uint32_t n = wss_vlanmgr_count();
  for (uint32_t row = 0; row < n; ++row) fn(wss_vlanmgr_vid_get(row));
}

IgmpPorts ports_from(UserPortBitmap* b) {
  IgmpPorts s{};
  for (int32_t p = 1; p <= kXcUserPorts; ++p) {
    if (upbmp_test(b, p) == 1) igmp_ports_add(s, static_cast<uint32_t>(p));
  }
  return s;
}

// "1 ,3 ,g1": the port words joined as the listings print them.
void port_words(const IgmpPorts& s, char* out, size_t size) {
  size_t used = 0;
  out[0] = '\0';
  for (int32_t p = 1; p <= kXcUserPorts; ++p) {
    if (!igmp_ports_test(s, static_cast<uint32_t>(p))) continue;
    char word[4] = {};
    if (xcmd_uport_format(p, word) != 1) continue;
    const int n = std::snprintf(out + used, size - used, used == 0 ? "%s" : " ,%s", word);
    if (n < 0 || static_cast<size_t>(n) >= size - used) break;
    used += static_cast<size_t>(n);
  }
}

// With snooping off the switch still keeps its router ports and switches
// (they apply when it is switched on again): a configuration text read back
// restores them; only an operator is told to switch snooping on first.
bool refused_while_off(const xcmd_ctx* ctx) { return !snooping_on() && xcmd_interactive(ctx); }

uint32_t set_flag(const xcmd_ctx* ctx, uint32_t code, bool on) {
  if (refused_while_off(ctx)) {
    if (on) xc_warn("Warning : Please enable IGMP Snooping first!");
    return XCMD_OK;
  }
  igmp_param_set(code, on ? 1 : 0);
  return XCMD_OK;
}

uint32_t disable_all() {
  con_puts("Disabling IGMP Snooping...");
  igmp_snooping_enable_set(0);
  igmp_snoop_lock();
  for_each_vlan([](uint32_t vid) {
    igmp_vlan_flush(vid);
    igmp_vlan_remove(vid);
  });
  igmp_snoop_unlock();
  if (igmp_param_get(IGMP_P_PROXY) == 1) {
    con_puts("Disabling IGMP Proxy...");
    igmp_param_set(IGMP_P_PROXY, 0);
  }
  if (igmp_param_get(IGMP_P_QUERIER) == 1) {
    con_puts("Disabling IGMP Querier...");
    igmp_param_set(IGMP_P_QUERIER, 0);
  }
  if (igmp_param_get(IGMP_P_IMMEDIATE_LEAVE) == 1) {
    con_puts("Disabling IGMP ImmediateLeave...");
    igmp_param_set(IGMP_P_IMMEDIATE_LEAVE, 0);
  }
  return XCMD_OK;
}

uint32_t mcast_add(xcmd_ctx* ctx) {
  char* name = nullptr;
  uint32_t vid = 0;
  uint8_t mac[6] = {};
  UserPortBitmap* list = nullptr;
  uint32_t rv = 0;
  if (!param(ctx, 6, &name, &rv) || !param(ctx, 7, &vid, &rv) || !param(ctx, 8, mac, &rv) ||
      !param(ctx, kPortsParam, &list, &rv)) {
    return rv;
  }
  mcastmgr_addr_entry e;
  std::memcpy(e.name, name, strnlen(name, sizeof e.name));  // fixed field, zero-filled
  if (wss_vlanmgr_exists(vid) == 0) {
    xc_warnf("Warning : VLAN %d does not exist.\n", static_cast<int>(vid));
    return XCMD_OK;
  }
  if (mac[0] != 0x01) {
    xc_warn("Warning : Invalid MAC address! ");
    return XCMD_OK;
  }
  const uint32_t count = mcastmgr_addr_count();
  for (uint32_t i = 0; i < count; ++i) {
    mcastmgr_addr_entry other;
    if (mcastmgr_addr_get_by_index(i, &other) != 0) continue;
    const bool same = std::strncmp(other.name, e.name, sizeof e.name) == 0;
    upbmp_free(&other.ports);
    if (same) {
      xc_warn("Error: This multicast group name already exists!");
      return XCMD_OK;
    }
  }
  if (upbmp_alloc(&e.ports, board_info().uport_count) != 0) return XCMD_OK;
  uint32_t mode = 0;
  wss_vlanmgr_mode_get(&mode);
  for (int32_t p = 1; p <= kXcUserPorts; ++p) {
    if (upbmp_test(list, p) != 1) continue;
    if (mode == kVlanMode8021q && wss_vlanmgr_port_is_member(vid, static_cast<uint32_t>(p)) == 0) {
      if (p > kXcFastPorts) {
        xc_warnf("Warning : Port g%d is not member of VLAN %d.\n", static_cast<int>(p - kXcFastPorts),
                   static_cast<int>(vid));
      } else {
        xc_warnf("Warning : Port %d is not member of VLAN %d.\n", static_cast<int>(p), static_cast<int>(vid));
      }
      upbmp_free(&e.ports);
      return XCMD_OK;
    }
    upbmp_add(&e.ports, p);
  }
  e.vid = vid;
  std::memcpy(e.mac, mac, 6);
  const int r = mcastmgr_addr_add(&e);
  upbmp_free(&e.ports);
  if (r == -6) {
    xc_warn("Warning : Table Full.");
  } else if (r != 0) {
    xc_warn("Error : Add Failed.");
  }
  return XCMD_OK;
}

uint32_t mcast_delete(xcmd_ctx* ctx) {
  char* name = nullptr;
  uint32_t rv = 0;
  if (!param(ctx, 6, &name, &rv)) return rv;
  char key[8] = {};
  std::memcpy(key, name, strnlen(name, sizeof key));  // fixed field, zero-filled
  const uint32_t count = mcastmgr_addr_count();
  for (uint32_t i = 0; i < count; ++i) {
    mcastmgr_addr_entry e;
    if (mcastmgr_addr_get_by_index(i, &e) != 0) continue;
    upbmp_free(&e.ports);
    if (std::strncmp(e.name, key, sizeof key) != 0) continue;
    if (mcastmgr_addr_delete(e.vid, e.mac) != 0) con_puts("mcastmgr_addr  deleted  fail");
    return XCMD_OK;
  }
  con_printf("%s", "Don't  find the mcast  name");
  return XCMD_OK;
}

// ---- show ---------------------------------------------------------------------------------

// Paging before a row: false when the operator quit (or left).
bool page(int& rows, uint32_t* rv) {
  if (++rows < 21) return true;
  const XcPage next = xc_page_wait(kXcPromptMore, true);
  if (next == XcPage::ended) *rv = XCMD_LOGOUT;
  if (next != XcPage::next) return false;
  rows = 0;
  return true;
}

const char* on_off(uint32_t v) { return v == 1 ? "Enabled" : "Disabled"; }

uint32_t show_info(uint32_t, xcmd_ctx*) {
  if (!snooping_on()) {
    con_puts("Warning : IGMP Snooping hasn't been enabled! \r");
    return XCMD_OK;
  }
  con_puts("IGMP Snooping:\t\t\tEnabled");
  con_printf("IGMP Proxy:\t\t\t%s\n", on_off(igmp_param_get(IGMP_P_PROXY)));
  con_printf("IGMP Querier:\t\t\t%s\n\n", on_off(igmp_param_get(IGMP_P_QUERIER)));
  con_printf("IGMP Immediate Leave:\t\t%s\n\n", on_off(igmp_param_get(IGMP_P_IMMEDIATE_LEAVE)));
  con_printf("Robustness:\t\t\t%d\n", static_cast<int>(igmp_param_get(IGMP_P_ROBUSTNESS)));
  con_printf("Query Interval:\t\t\t%ds\n", static_cast<int>(igmp_param_get(IGMP_P_QUERY_INTERVAL)));
  con_printf("Query Response Interval:\t%ds\n", static_cast<int>(igmp_param_get(IGMP_P_RESPONSE_INTERVAL)));
  con_printf("Last Member Query Interval:\t%ds\n", static_cast<int>(igmp_param_get(IGMP_P_LMQ_INTERVAL)));
  con_printf("Last Member Query Count:\t%d\n", static_cast<int>(igmp_param_get(IGMP_P_LMQ_COUNT)));
  con_printf("Router Port Interval:\t\t%ds\n", static_cast<int>(kIgmpRouterInterval));
  return XCMD_OK;
}

uint32_t show_groups(uint32_t, xcmd_ctx*) {
  if (!snooping_on()) {
    con_puts("Warning : Please enable IGMP Snooping first!\r");
    return XCMD_OK;
  }
  con_puts("\nNO\tGroup Address\tVID\tMember Port(s)");
  con_puts("------------------------------------------------------------");
  int rows = 0;
  uint32_t rv = XCMD_OK;
  for (uint32_t n = 0;; ++n) {
    uint32_t group = 0;
    uint32_t vid = 0;
    IgmpPorts ports{};
    igmp_snoop_lock();
    const int got = n < igmpDB_group_count() ? igmpDB_group_get_by_index(n, &group, &vid, &ports) : 0;
    igmp_snoop_unlock();
    if (got != 1) break;
    if (wss_vlanmgr_exists(vid) == 0) continue;
    if (!page(rows, &rv)) break;
    char addr[16];
    std::snprintf(addr, sizeof addr, "%u.%u.%u.%u", group >> 24, (group >> 16) & 0xff, (group >> 8) & 0xff,
                  group & 0xff);
    char words[160];
    port_words(ports, words, sizeof words);
    con_printf("%d\t%13s\t%3d\t%s\n", static_cast<int>(n + 1), addr, static_cast<int>(vid), words);
  }
  return rv;
}

uint32_t show_dynamic(uint32_t, xcmd_ctx*) {
  if (!snooping_on()) {
    con_puts("Warning : Please enable IGMP Snooping first!\r");
    return XCMD_OK;
  }
  con_puts("\nNO\tVID\tDynamic Port(s)");
  con_puts("------------------------------------------------------------  ");
  int rows = 0;
  uint32_t rv = XCMD_OK;
  const uint32_t n = wss_vlanmgr_count();
  for (uint32_t row = 0; row < n; ++row) {
    const uint32_t vid = wss_vlanmgr_vid_get(row);
    IgmpPorts ports{};
    igmp_snoop_lock();
    const int got = igmp_vlan_router_ports_get(vid, &ports);
    igmp_snoop_unlock();
    if (got == 0) break;
    if (!page(rows, &rv)) break;
    char words[160];
    port_words(ports, words, sizeof words);
    con_printf("%d\t%d\t%s\n", static_cast<int>(row + 1), static_cast<int>(vid), words);
  }
  return rv;
}

constexpr XcmdShowBranch kShowBranches[] = {
    {kShowInfo, show_info}, {kShowDynamic, show_dynamic}, {kShowGroups, show_groups}};

// ---- rows ----------------------------------------------------------------------------------

constexpr XcmdToken kShow = xkw("show", "Show configured data");
constexpr XcmdToken kShowIgmp = xkw("igmpsnooping", "Display IGMP Snooping information");

const XcmdRow kGlobalRows[] = {
    {kShowInfo, {kShow, kShowIgmp, xkw("info", "Display IGMP Snooping configuration information")},
     xchandler_global_show},
    {kShowDynamic, {kShow, kShowIgmp, xkw("dynamic_router_port", "Display dynamic router ports information")},
     xchandler_global_show},
    {kShowGroups, {kShow, kShowIgmp, xkw("groups", "Display igmp groups information")}, xchandler_global_show},
};

constexpr XcmdToken kSet = xkw("set", "Configure IGMP and static multicast");
constexpr XcmdToken kIgmp = xkw("igmp", "Configure IGMP snooping");
constexpr XcmdToken kPorts = xtyped(kPortsParam, nullptr, "Enter port list eg.(1,3-5,7,9-11)", &xc_type_uportlist);
constexpr XcmdToken kQuerier = xkw("igmp-querier", "Configure IGMP querier");
constexpr XcmdToken kProxy = xkw("igmp-proxy", "Configure IGMP Proxy");
constexpr XcmdToken kLeave = xkw("igmp-immedleave", "Configure IGMP Immediate Leave");
constexpr XcmdToken kMcast = xkw("static-mcast", "Configure static mutlicast");
constexpr XcmdToken kName = xkw("name", "Specify a group name");
constexpr XcmdToken kNameValue = xword(6, nullptr, "Enter a group name, up to 8 characters", 1, 8);

#define XC_IGMP_ROW(id, ...) {id, {__VA_ARGS__}, xchandler_configure_set, xcsave_configure_set}

const XcmdRow kConfigureRows[] = {
    XC_IGMP_ROW(kEnable, kSet, kIgmp, xkw("enable", "Enable IGMP snooping")),
    XC_IGMP_ROW(kDisable, kSet, kIgmp, xkw("disable", "Disable IGMP snooping")),
    XC_IGMP_ROW(kLmqInterval, kSet, kIgmp, xkw("last-memberquery", "Specify last member query interval"),
                xint(0, nullptr, "Enter last member query interval in seconds", 1, 200)),
    XC_IGMP_ROW(kLmqCount, kSet, kIgmp, xkw("last-membercount", "Specify last member count"),
                xint(1, nullptr, "Enter last member count", 1, 20)),
    XC_IGMP_ROW(kQueryInterval, kSet, kIgmp, xkw("query-interval", "Specify IGMP query interval(secs)"),
                xint(2, nullptr, "Enter IGMP query interval(secs)", 10, 600)),
    XC_IGMP_ROW(kResponse, kSet, kIgmp, xkw("query-resinterval", "Specify IGMP query response interval(secs)"),
                xint(3, nullptr, "Enter IGMP query response interval(secs)", 0, 200)),
    XC_IGMP_ROW(kRobustness, kSet, kIgmp, xkw("robustness", "Specify robustness variable"),
                xint(4, nullptr, "Enter robustness variable", 1, 20)),
    XC_IGMP_ROW(kRouterPorts, kSet, kIgmp, xkw("router-port", "Specify IGMP router port"),
                xkw("ports", "Specify a range of ports"), kPorts),
    XC_IGMP_ROW(kQuerierOn, kSet, kQuerier, xkw("enable", "Enable IGMP Querier")),
    XC_IGMP_ROW(kQuerierOff, kSet, kQuerier, xkw("disable", "Disable IGMP Querier")),
    XC_IGMP_ROW(kProxyOn, kSet, kProxy, xkw("enable", "Enable IGMP Proxy")),
    XC_IGMP_ROW(kProxyOff, kSet, kProxy, xkw("disable", "Disable IGMP Proxy")),
    XC_IGMP_ROW(kLeaveOn, kSet, kLeave, xkw("enable", "Enable IGMP Immediate Leave")),
    XC_IGMP_ROW(kLeaveOff, kSet, kLeave, xkw("disable", "Disable IGMP Immediate Leave")),
    XC_IGMP_ROW(kMcastAdd, kSet, kMcast, kName, kNameValue, xkw("add", "Create a multicast group"),
                xkw("vid", "Specify VLAN ID"), xint(7, nullptr, "Enter VLAN ID", 1, 4094),
                xkw("mac", "Specify MAC address"),
                xtyped(8, nullptr, "Enter MAC address 01-xx-xx-xx-xx-xx", &xc_type_macaddr),
                xkw("member", "Specify port member"), xkw("port", "Specify a range of ports"), kPorts),
    XC_IGMP_ROW(kMcastDelete, kSet, kMcast, kName, kNameValue, xkw("delete", "Delete a static multicast group")),
};

constexpr xcmd_enum_choice kRouterChoices[] = {
    {"enable", "Enable IGMP router port", 0},
    {"disable", "Disable IGMP router port", 1},
};

const XcmdRow kInterfaceRows[] = {
    {kIfRouter,
     {xkw("set", "Configure an IGMP router port"), xkw("igmp-router-port", "Specify IGMP router port"),
      xchoice(0, kRouterChoices)},
     xchandler_interface_set,
     xcsave_interface_set},
};

int router_port_probe(int32_t up) {
  if (up < 1 || up > kXcUserPorts) return 0;
  igmp_snoop_lock();
  const bool on = igmp_ports_test(igmp_router_ports(), static_cast<uint32_t>(up));
  igmp_snoop_unlock();
  return on ? 1 : 0;
}

thread_local std::array<char, 9> t_name{};
thread_local std::array<uint8_t, 6> t_mac{};
thread_local UserPortBitmap t_ports;

// The port-list parameter of a line being written.
uint32_t set_ports(xcmd_ctx* ctx, const IgmpPorts& s) {
  if (t_ports.bytes == nullptr && upbmp_alloc(&t_ports, board_info().uport_count) != 0) return XCMD_SAVE_END;
  upbmp_clear(&t_ports);
  for (int32_t p = 1; p <= kXcUserPorts; ++p) {
    if (igmp_ports_test(s, static_cast<uint32_t>(p))) upbmp_add(&t_ports, p);
  }
  return xcmd_param_set(ctx, kPortsParam, reinterpret_cast<xcmd_value>(&t_ports));
}

uint32_t save_value(xcmd_ctx* ctx, uint32_t param_id, uint32_t code, uint32_t dflt) {
  const uint32_t v = igmp_param_get(code);
  if (v == dflt) return XCMD_SAVE_END;
  if (uint32_t rv = xcmd_param_set(ctx, param_id, v); rv != 0) return rv;
  return XCMD_SAVE_LAST;
}

}  // namespace

const XcmdGroup xc_igmp_global = {"igmp", XcmdModeId::global, kGlobalRows, kShowBranches};
const XcmdGroup xc_igmp_configure = {"igmp", XcmdModeId::configure, kConfigureRows};
const XcmdGroup xc_igmp_interface = {"igmp", XcmdModeId::interface, kInterfaceRows, {}, router_port_probe};

uint32_t xchandler_configure_set(uint32_t id, xcmd_ctx* ctx) {
  uint32_t rv = 0;
  uint32_t v = 0;
  switch (id) {
    case kEnable:
      igmp_snoop_lock();
      for_each_vlan([](uint32_t vid) { igmp_vlan_add(vid); });
      igmp_snoop_unlock();
      igmp_snooping_enable_set(1);
      return XCMD_OK;
    case kDisable:
      return disable_all();
    case kLmqInterval:
    case kLmqCount:
    case kQueryInterval:
    case kResponse:
    case kRobustness: {
      static constexpr std::array<std::pair<uint32_t, uint32_t>, 5> kMap = {
          {{kLmqInterval, IGMP_P_LMQ_INTERVAL},
           {kLmqCount, IGMP_P_LMQ_COUNT},
           {kQueryInterval, IGMP_P_QUERY_INTERVAL},
           {kResponse, IGMP_P_RESPONSE_INTERVAL},
           {kRobustness, IGMP_P_ROBUSTNESS}}};
      for (uint32_t i = 0; i < kMap.size(); ++i) {
        if (kMap[i].first != id) continue;
        if (!param(ctx, i, &v, &rv)) return rv;
        igmp_param_set(kMap[i].second, v);
      }
      return XCMD_OK;
    }
    case kRouterPorts: {
      UserPortBitmap* list = nullptr;
      if (!param(ctx, kPortsParam, &list, &rv)) return rv;
      if (refused_while_off(ctx)) {
        xc_warn("Please enable IGMP first!");
        return XCMD_OK;
      }
      igmp_router_ports_set(ports_from(list));
      return XCMD_OK;
    }
    case kQuerierOn:
    case kQuerierOff:
      return set_flag(ctx, IGMP_P_QUERIER, id == kQuerierOn);
    case kProxyOn:
    case kProxyOff:
      return set_flag(ctx, IGMP_P_PROXY, id == kProxyOn);
    case kLeaveOn:
    case kLeaveOff:
      return set_flag(ctx, IGMP_P_IMMEDIATE_LEAVE, id == kLeaveOn);
    case kMcastAdd:
      return mcast_add(ctx);
    case kMcastDelete:
      return mcast_delete(ctx);
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xcsave_configure_set(uint32_t id, uint32_t instance, xcmd_ctx* ctx) {
  switch (id) {
    case kEnable:
      return snooping_on() ? XCMD_SAVE_LAST : XCMD_SAVE_END;
    case kLmqInterval:
      return save_value(ctx, 0, IGMP_P_LMQ_INTERVAL, 1);
    case kLmqCount:
      return save_value(ctx, 1, IGMP_P_LMQ_COUNT, 2);
    case kQueryInterval:
      return save_value(ctx, 2, IGMP_P_QUERY_INTERVAL, 125);
    case kResponse:
      return save_value(ctx, 3, IGMP_P_RESPONSE_INTERVAL, 10);
    case kRobustness:
      return save_value(ctx, 4, IGMP_P_ROBUSTNESS, 2);
    case kRouterPorts: {
      igmp_snoop_lock();
      IgmpPorts s{};
      for (uint32_t p = 1; p <= static_cast<uint32_t>(kXcUserPorts); ++p) {
        if (igmp_ports_test(igmp_router_ports(), p)) igmp_ports_add(s, p);
      }
      igmp_snoop_unlock();
      if (igmp_ports_empty(s)) return XCMD_SAVE_END;
      const uint32_t rv = set_ports(ctx, s);
      return rv != 0 ? rv : XCMD_SAVE_LAST;
    }
    case kQuerierOn:
      return igmp_param_get(IGMP_P_QUERIER) != 0 ? XCMD_SAVE_LAST : XCMD_SAVE_END;
    case kProxyOn:
      return igmp_param_get(IGMP_P_PROXY) != 0 ? XCMD_SAVE_LAST : XCMD_SAVE_END;
    case kLeaveOn:
      return igmp_param_get(IGMP_P_IMMEDIATE_LEAVE) != 0 ? XCMD_SAVE_LAST : XCMD_SAVE_END;
    case kMcastAdd: {
      if (instance >= mcastmgr_addr_count()) return XCMD_SAVE_END;
      mcastmgr_addr_entry e;
      if (mcastmgr_addr_get_by_index(instance, &e) != 0) return XCMD_SAVE_END;
      t_name.fill(0);
      std::memcpy(t_name.data(), e.name, sizeof e.name);
      std::memcpy(t_mac.data(), e.mac, 6);
      const IgmpPorts s = ports_from(&e.ports);
      upbmp_free(&e.ports);
      uint32_t rv = xcmd_param_set(ctx, 6, reinterpret_cast<xcmd_value>(t_name.data()));
      if (rv == 0) rv = xcmd_param_set(ctx, 7, e.vid);
      if (rv == 0) rv = xcmd_param_set(ctx, 8, reinterpret_cast<xcmd_value>(t_mac.data()));
      if (rv == 0) rv = set_ports(ctx, s);
      if (rv != 0) return rv;
      return instance + 1 >= mcastmgr_addr_count() ? XCMD_SAVE_LAST : XCMD_SAVE_NEXT;
    }
    case kDisable:
    case kQuerierOff:
    case kProxyOff:
    case kLeaveOff:
    case kMcastDelete:
      return XCMD_SAVE_END;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xchandler_interface_set(uint32_t id, xcmd_ctx* ctx) {
  if (id != kIfRouter) return XCMD_E_WRONG_COMMAND;
  uint32_t choice = 0;
  uint32_t rv = 0;
  if (!param(ctx, 0, &choice, &rv)) return rv;
  if (choice > 1) return 23;
  const int32_t up = xc_interface_port(ctx);
  if (refused_while_off(ctx)) {
    if (choice == 0) xc_warn("Warning : Please enable IGMP first!");
    return XCMD_OK;
  }
  // Read, change and set under the (recursive) lock, so that two sessions
  // changing different ports at once both keep their change.
  igmp_snoop_lock();
  IgmpPorts routers = igmp_router_ports();
  if (choice == 0) {
    igmp_ports_add(routers, static_cast<uint32_t>(up));
  } else {
    igmp_ports_remove(routers, static_cast<uint32_t>(up));
  }
  igmp_router_ports_set(routers);
  igmp_snoop_unlock();
  return XCMD_OK;
}

uint32_t xcsave_interface_set(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  if (id != kIfRouter) return XCMD_E_WRONG_COMMAND;
  const int32_t p = xc_interface_save_port(ctx);
  if (p < 1 || router_port_probe(p) == 0) return XCMD_SAVE_END;
  if (uint32_t rv = xcmd_param_set(ctx, 0, 0); rv != 0) return rv;
  return XCMD_SAVE_LAST;
}
