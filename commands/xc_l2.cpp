#include "commands/xc_l2.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/xc_session.h"
#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "core/log/printable.h"
#include "core/net/addr_parse.h"
#include "core/ports/board.h"
#include "managers/l2/l2age.h"
#include "managers/l2/l2static.h"
#include "managers/mcast/mcastmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcm_l2.h"
#include "platform/kit/bcm_vlan.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/os/printf.h"

namespace {

// The port word of a logical port ("" when it is no user port).
void port_text(bcmx_lport_t lport, char out[4]) {
  out[0] = '\0';
  uint32_t up = 0;
  if (lport >= 0 && ulpm_to_uport(static_cast<uint32_t>(lport), &up) == 0)
    xcmd_uport_format(static_cast<int32_t>(up), out);
}

int32_t uport_of(bcmx_lport_t lport) {
  uint32_t up = 0;
  if (lport < 0 || ulpm_to_uport(static_cast<uint32_t>(lport), &up) != 0) return 0;
  return static_cast<int32_t>(up);
}

const char* status_text(const l2static_entry& e) { return e.addr.flags == BCM_L2_STATIC ? "Static" : "Dynamic"; }

constexpr int kPageEntries = 22;

// Pages after every 22 rows printed while more rows follow: false when the
// operator quit (or the console's input ended). Counting rows, not entries
// looked at, keeps a filtered listing from prompting between its rows.
template <typename Want, typename Print>
void listing(Want want, Print print) {
  const int32_t n = l2table_snapshot_count(0);
  int printed = 0;
  l2static_entry e;
  for (int32_t i = 0; i < n; ++i) {
    if (l2table_snapshot_get_by_index(i, &e) != 1 || !want(e)) continue;
    print(static_cast<int>(i), e);
    if (++printed % kPageEntries != 0) continue;
    int32_t next = i + 1;
    l2static_entry later;
    while (next < n && l2table_snapshot_get_by_index(next, &later) == 1 && !want(later)) ++next;
    if (next < n && xc_page_wait(kXcPromptMore, false) != XcPage::next) break;
  }
  con_printf("\n");
}

// The number of snapshot entries the filter takes.
template <typename Want>
int count_of(Want want) {
  const int32_t n = l2table_snapshot_count(0);
  int count = 0;
  l2static_entry e;
  for (int32_t i = 0; i < n; ++i) count += l2table_snapshot_get_by_index(i, &e) == 1 && want(e) ? 1 : 0;
  return count;
}

}  // namespace

// ---- address-table listings ---------------------------------------------------------

void l2table_show_all() {
  l2table_snapshot_fill();
  con_printf("count of l2addrs is %d\n", l2table_snapshot_count(0));
  con_printf("Item %3c Source MAC %10c VLAN ID %3c Port %3c Status\n", ' ', ' ', ' ', ' ');
  listing([](const l2static_entry&) { return true; },
          [](int i, const l2static_entry& e) {
            char pt[4];
            port_text(e.addr.lport, pt);
            const uint8_t* m = e.addr.mac;
            con_printf("%3d %4c %02x-%02x-%02x-%02x-%02x-%02x %3c %-2d %8c %-2s %5c %-10s\n", i, ' ', m[0], m[1], m[2],
                       m[3], m[4], m[5], ' ', e.addr.vid, ' ', pt, ' ', status_text(e));
          });
}

void l2table_show_by_vlan(uint32_t vid) {
  if (wss_vlanmgr_exists(vid) == 0) {
    con_printf("VLAN %d does not exist!\n", static_cast<int>(vid));
    return;
  }
  l2table_snapshot_fill();
  const int count = count_of([vid](const l2static_entry& e) { return e.addr.vid == vid; });
  con_printf("count of l2addrs with vlan id %d is %d\n", static_cast<int>(vid), count);
  con_printf("Item %3c Source MAC %10c Port %3c Status\n", ' ', ' ', ' ');
  listing([vid](const l2static_entry& e) { return e.addr.vid == vid; },
          [](int i, const l2static_entry& e) {
            char pt[4];
            port_text(e.addr.lport, pt);
            const uint8_t* m = e.addr.mac;
            con_printf("%3d %4c %02x-%02x-%02x-%02x-%02x-%02x %3c %-2s %5c %-10s\n", i, ' ', m[0], m[1], m[2], m[3],
                       m[4], m[5], ' ', pt, ' ', status_text(e));
          });
}

void l2table_show_by_port(const char* port_text_in) {
  const int32_t up = xcmd_uport_parse(port_text_in);
  if (up == 0) {
    con_printf(" Warning: Invalid port id! \n");
    return;
  }
  l2table_snapshot_fill();
  const int count = count_of([up](const l2static_entry& e) { return uport_of(e.addr.lport) == up; });
  con_printf("count of l2addrs with port id %d is %d\n", up, count);
  con_printf("Item %3c Source MAC %10c VLAN ID %3c Status\n", ' ', ' ', ' ');
  listing([up](const l2static_entry& e) { return uport_of(e.addr.lport) == up; },
          [](int i, const l2static_entry& e) {
            const uint8_t* m = e.addr.mac;
            con_printf("%3d %4c %02x-%02x-%02x-%02x-%02x-%02x %3c %-2d %8c %-10s\n", i, ' ', m[0], m[1], m[2], m[3],
                       m[4], m[5], ' ', e.addr.vid, ' ', status_text(e));
          });
}

void l2table_show_by_mac(const uint8_t mac[6]) {
  con_printf("Item %3c VLAN ID %3c Port %3c Status\n", ' ', ' ', ' ');
  std::array<uint8_t, 6> key{};
  std::memcpy(key.data(), mac, 6);
  listing([key](const l2static_entry& e) { return std::memcmp(e.addr.mac, key.data(), 6) == 0; },
          [](int i, const l2static_entry& e) {
            char pt[4];
            port_text(e.addr.lport, pt);
            con_printf("%3d %4c %-2d %8c %-2s %5c %-10s\n", i, ' ', e.addr.vid, ' ', pt, ' ', status_text(e));
          });
}


namespace {

enum : uint32_t {
  kBridgeAging = 79,
  kStaticAdd = 45,
  kStaticDelete = 155,
  kShowMac = 2,
  kShowAll = 7,
  kShowVlan = 10,
  kShowPort = 23,
  kShowAge = 18,
  kShowMcast = 26,
};

constexpr uint32_t kDefaultAge = 300;
constexpr char kAdd[] = "Adicionar Endereco Estatico L2";
constexpr char kDelete[] = "Exclusao de endereco estatico L2";

using xc_util::param;

void add_refused(const char* printed, const char* reason) {
  xc_warn(printed);
  event_logf(LOG_WARNING, LOGMOD_L2, "%s : %s!", kAdd, reason);
}

// The VLAN exists when the kit can read its member lists.
bool vlan_exists(uint32_t vid, bool* lists_ok) {
  bcmx_lplist_t members{};
  bcmx_lplist_t untagged{};
  *lists_ok = true;
  if (bcmx_lplist_init(&members, 0, 64) != BCM_E_NONE) {
    event_logf(LOG_WARNING, LOGMOD_L2, "%s\n", "Lista de portas com tag nao pode ser iniciada\n");
    *lists_ok = false;
    return false;
  }
  if (bcmx_lplist_init(&untagged, 0, 64) != BCM_E_NONE) {
    bcmx_lplist_free(&members);
    event_logf(LOG_WARNING, LOGMOD_L2, "%s\n", "Lista de portas sem tag nao pode ser iniciada\n");
    *lists_ok = false;
    return false;
  }
  const bool ok = bcmx_vlan_port_get(static_cast<bcm_vlan_t>(vid), &members, &untagged) >= 0;
  bcmx_lplist_free(&members);
  bcmx_lplist_free(&untagged);
  return ok;
}

uint32_t static_add(xcmd_ctx* ctx) {
  char* mac_text = nullptr;
  uint32_t vid = 0;
  char* port_text = nullptr;
  uint32_t rv = 0;
  if (!param(ctx, 0, &mac_text, &rv) || !param(ctx, 1, &vid, &rv) || !param(ctx, 2, &port_text, &rv)) return rv;
  if (l2static_count() >= kL2StaticMax) {
    add_refused("Warning :L2 static MAC address full!", "Tabela de Enderecos MAC L2 Estaticos cheia!");
    return XCMD_OK;
  }
  bool lists_ok = true;
  if (!vlan_exists(vid, &lists_ok)) {
    if (!lists_ok) {
      xc_warn("Warning :ADD L2 Static Address bcmx_lplist_init failed!");
      event_logf(LOG_WARNING, LOGMOD_L2, "%s : bcmx_lplist_init %s!", kAdd, "falhou");
    } else {
      add_refused("Warning :VLAN ID is not existent!", "VLAN ID nao existe");
    }
    return XCMD_OK;
  }
  uint8_t mac[6];
  if (mac_from_string(mac_text, mac) != 0) {
    add_refused("Warning :Invalid MAC address or VLAN ID!", "Endereco MAC ou VLAN ID invalidos!");
    return XCMD_OK;
  }
  if ((mac[0] & 1) != 0) {
    add_refused("Warning :Multicast MAC address can't be added!", "Endereco MAC Multicast!");
    return XCMD_OK;
  }
  l2static_entry e;
  bcmx_l2_addr_init(&e.addr, mac, static_cast<bcm_vlan_t>(vid));
  e.addr.flags = BCM_L2_STATIC;
  const int32_t up = xcmd_uport_parse(port_text);
  if (up == 0) {
    xc_warn("Warning : Invalid port number!");
    return XCMD_OK;
  }
  uint32_t lport = 0;
  if (uport_to_ulpm(up, &lport) != 0) {
    xc_warn("Warning :Transfer user port number to logical port number failed");
    event_log(LOG_WARNING, LOGMOD_L2,
              "ADD L2 Static Address : Transfer user port number to logical port number failed!");
    return XCMD_OK;
  }
  e.addr.lport = static_cast<bcmx_lport_t>(lport);
  if (l2static_exists(&e) != 0) {
    add_refused("Warning :L2 static MAC address already exists!", "Endereco MAC Estatico ja existe!");
    return XCMD_OK;
  }
  if (l2static_add(&e) != 1) {
    add_refused("Warning :Add L2 static MAC address failed", "Falha ao adicionar endereco MAC estatico L2!");
    return XCMD_OK;
  }
  if (config_save_item("l2") != 1) {
    xc_warn("Warning :Can't save to nvram!");
    event_logf(LOG_ERROR, LOGMOD_L2, "%s : %s!", kAdd, "nao e possivel salvar para a nvram!");
    return XCMD_OK;
  }
  event_logf(LOG_INFO, LOGMOD_L2, "%s : MAC = %02x-%02x-%02x-%02x-%02x-%02x, vid = %d", kAdd, mac[0], mac[1], mac[2],
             mac[3], mac[4], mac[5], static_cast<int>(vid));
  return XCMD_OK;
}

uint32_t static_delete(xcmd_ctx* ctx) {
  char* mac_text = nullptr;
  uint32_t vid = 0;
  uint32_t rv = 0;
  if (!param(ctx, 3, &mac_text, &rv) || !param(ctx, 1, &vid, &rv)) return rv;
  uint8_t mac[6];
  if (mac_from_string(mac_text, mac) != 0 || vid == 0) {
    xc_warnf("Warning : input parameter invalid!\n ");
    return XCMD_OK;
  }
  l2static_entry key;
  bcmx_l2_addr_init(&key.addr, mac, static_cast<bcm_vlan_t>(vid));
  if (l2static_exists(&key) == 0) {
    xc_warn("Warning : This MAC address does not exist!");
    return XCMD_OK;
  }
  if (l2static_delete(&key) != 1) {
    xc_warn("Warning :Delete L2 static MAC address failed");
    event_logf(LOG_WARNING, LOGMOD_L2, "%s", "Exclusao de endereco estatico L2 falhou");
    return XCMD_OK;
  }
  event_logf(LOG_INFO, LOGMOD_L2, "%s : MAC = %02x-%02x-%02x-%02x-%02x-%02x,%d", kDelete, mac[0], mac[1], mac[2],
             mac[3], mac[4], mac[5], static_cast<int>(vid));
  return XCMD_OK;
}

// ---- show -------------------------------------------------------------------------------

uint32_t show_mac(uint32_t, xcmd_ctx* ctx) {
  uint8_t mac[6];
  uint32_t rv = 0;
  if (!param(ctx, 7, mac, &rv)) return rv;
  l2table_snapshot_fill();
  l2table_show_by_mac(mac);
  return XCMD_OK;
}

uint32_t show_all(uint32_t, xcmd_ctx*) {
  l2table_show_all();
  return XCMD_OK;
}

uint32_t show_vlan(uint32_t, xcmd_ctx* ctx) {
  uint32_t vid = 0;
  uint32_t rv = 0;
  if (!param(ctx, 6, &vid, &rv)) return rv;
  l2table_show_by_vlan(vid);
  return XCMD_OK;
}

uint32_t show_port(uint32_t, xcmd_ctx* ctx) {
  char* text = nullptr;
  uint32_t rv = 0;
  if (!param(ctx, 0, &text, &rv)) return rv;
  l2table_show_by_port(text);
  return XCMD_OK;
}

uint32_t show_age(uint32_t, xcmd_ctx*) {
  int seconds = 0;
  if (l2_age_get(&seconds) < 0) {
    event_log(LOG_WARNING, LOGMOD_AGING, "Failed to get l2 age timer");
    seconds = 0;
  }
  con_printf("switch aging-time is %d seconds\n", seconds);
  return XCMD_OK;
}

uint32_t show_mcast(uint32_t, xcmd_ctx*) {
  con_printf("Group Name %3c Vlan Group %3c Multicast Address %3c Port Membership\n", ' ', ' ', ' ');
  for (uint32_t i = 0; i < mcastmgr_addr_count(); ++i) {
    mcastmgr_addr_entry e;
    const bool read = mcastmgr_addr_get_by_index(i, &e) == 0;
    char name[9] = {};
    if (read) std::memcpy(name, e.name, 8);
    con_printf("%-10s %4c", PrintableText(name).c_str(), ' ');
    con_printf("%-10d %4c", read ? static_cast<int>(e.vid) : 0, ' ');
    const uint8_t* m = e.mac;
    con_printf("%02X:%02X:%02X:%02X:%02X:%02X %4c", m[0], m[1], m[2], m[3], m[4], m[5], ' ');
    std::string ports;
    if (read) {
      const auto limit = static_cast<int32_t>(e.ports.count * 8);
      for (int32_t p = 1; p < limit; ++p) {
        if (upbmp_test(&e.ports, p) != 1) continue;
        char word[8];
        if (p < 25)
          std::snprintf(word, sizeof word, ports.empty() ? "%d" : ",%d", p);
        else
          std::snprintf(word, sizeof word, ports.empty() ? "g%d" : ",g%d", p - 24);
        ports += word;
      }
      upbmp_free(&e.ports);
    }
    con_puts(ports.c_str());
  }
  return XCMD_OK;
}

constexpr XcmdShowBranch kShowBranches[] = {
    {kShowMac, show_mac},   {kShowAll, show_all}, {kShowVlan, show_vlan},
    {kShowPort, show_port}, {kShowAge, show_age}, {kShowMcast, show_mcast},
};

// ---- rows ----------------------------------------------------------------------------------

constexpr XcmdToken kShow = xkw("show", "Show configured data");
constexpr XcmdToken kSwitch = xkw("switch", "Display switch information");
constexpr XcmdToken kMacTable = xkw("mac-table", "Display address Resolution Protocol cache");

const XcmdRow kGlobalRows[] = {
    {kShowMac,
     {kShow, kSwitch, xkw("mac", "Display VLAN and Port info by the specific MAC address"),
      xtyped(7, "xx-xx-xx-xx-xx-xx", "Enter MAC address xx-xx-xx-xx-xx-xx", &xc_type_macaddr)},
     xchandler_global_show},
    {kShowAll, {kShow, kSwitch, kMacTable, xkw("all", "Display all element of the MAC table")}, xchandler_global_show},
    {kShowVlan,
     {kShow, kSwitch, kMacTable, xkw("vlan", "Display all MAC in a specific VLAN"),
      xint(6, nullptr, "Input a vlan id", 1, 4094)},
     xchandler_global_show},
    {kShowPort,
     {kShow, kSwitch, kMacTable, xkw("port", "Display all MAC in a specific Port"),
      xword(0, "1-48,g1-g4", "Input a port id", 1, 2)},
     xchandler_global_show},
    {kShowAge, {kShow, kSwitch, xkw("age-time", "Display the age time of L2 table")}, xchandler_global_show},
    {kShowMcast, {kShow, kSwitch, xkw("mcast-table", "Display multicast address table")}, xchandler_global_show},
};

constexpr XcmdToken kStatic = xkw("static-address", "Static address");
constexpr XcmdToken kVid = xkw("vid", "Specify VLAN ID");
constexpr XcmdToken kVidValue = xint(1, nullptr, "Enter VLAN ID", 1, 4094);

const XcmdRow kConfigureRows[] = {
    {kBridgeAging,
     {xkw("bridge", "Configure switch aging time"), xkw("aging-time", "Specify aging time"),
      xint(0, nullptr, "Enter aging time in seconds, default is 300", 0, 1048575)},
     xchandler_configure_bridge,
     xcsave_configure_bridge},
    {kStaticAdd,
     {kStatic, xkw("add", "Add static address"), xword(0, nullptr, "Enter mac address xx-xx-xx-xx-xx-xx", 1, 17), kVid,
      kVidValue, xkw("port", "Specify a source interface"),
      xword(2, "1-24,g1-g2", "Enter source interface number", 1, 2)},
     xchandler_configure_staticaddress,
     xcsave_configure_staticaddress},
    {kStaticDelete,
     {kStatic, xkw("delete", "Delete static address"),
      xword(3, nullptr, "Delete static mac address xx-xx-xx-xx-xx-xx", 1, 17), kVid, kVidValue},
     xchandler_configure_staticaddress,
     xcsave_configure_staticaddress},
};

// The texts of the line being written (the engine reads them once the save
// handler returns).
thread_local std::array<char, 18> t_mac_text{};
thread_local std::array<char, 4> t_port_text{};

}  // namespace

const XcmdGroup xc_l2_global = {"l2", XcmdModeId::global, kGlobalRows, kShowBranches};
const XcmdGroup xc_l2_configure = {"l2", XcmdModeId::configure, kConfigureRows};

uint32_t xchandler_configure_bridge(uint32_t id, xcmd_ctx* ctx) {
  if (id != kBridgeAging) return XCMD_E_WRONG_COMMAND;
  uint32_t seconds = 0;
  uint32_t rv = 0;
  if (!param(ctx, 0, &seconds, &rv)) return rv;
  l2_age_set(static_cast<int>(seconds));
  return XCMD_OK;
}

uint32_t xcsave_configure_bridge(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  if (id != kBridgeAging) return XCMD_E_WRONG_COMMAND;
  int seconds = 0;
  if (l2_age_get(&seconds) != BCM_E_NONE || static_cast<uint32_t>(seconds) == kDefaultAge)
    return XCMD_SAVE_END;
  xcmd_param_set(ctx, 0, static_cast<xcmd_value>(seconds));
  return XCMD_SAVE_LAST;
}

uint32_t xchandler_configure_staticaddress(uint32_t id, xcmd_ctx* ctx) {
  if (id == kStaticAdd) return static_add(ctx);
  if (id == kStaticDelete) return static_delete(ctx);
  return XCMD_E_WRONG_COMMAND;
}

uint32_t xcsave_configure_staticaddress(uint32_t id, uint32_t instance, xcmd_ctx* ctx) {
  if (id == kStaticDelete) return XCMD_SAVE_END;
  if (id != kStaticAdd) return XCMD_E_WRONG_COMMAND;
  l2static_entry e;
  if (static_cast<int>(instance) >= l2static_count() || l2static_get_by_index(static_cast<int32_t>(instance), &e) != 1)
    return XCMD_SAVE_END;
  const uint8_t* m = e.addr.mac;
  std::snprintf(t_mac_text.data(), t_mac_text.size(), "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4],
                m[5]);
  uint32_t up = 0;
  t_port_text[0] = '\0';
  // An entry of the CPU port has no port word to write.
  if (e.addr.lport < 0 || ulpm_to_uport(static_cast<uint32_t>(e.addr.lport), &up) != 0 ||
      xcmd_uport_format(static_cast<int32_t>(up), t_port_text.data()) != 1)
    return XCMD_SAVE_SKIP;
  xcmd_param_set(ctx, 0, reinterpret_cast<xcmd_value>(t_mac_text.data()));
  xcmd_param_set(ctx, 1, e.addr.vid);
  xcmd_param_set(ctx, 2, reinterpret_cast<xcmd_value>(t_port_text.data()));
  return XCMD_SAVE_NEXT;
}
