#include "commands/xc_session.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "cli/telnet/telnet_client.h"
#include "cli/xcli/xcli_show_running.h"
#include "core/config/config_writer.h"
#include "core/config/serialize.h"
#include "core/log/printable.h"
#include "core/net/ping.h"
#include "core/system/build_info.h"
#include "core/system/cpu_load.h"
#include "core/system/system_name.h"
#include "core/system/system_oid.h"
#include "core/system/system_reboot.h"
#include "platform/board/nvram.h"
#include "platform/kit/sal.h"
#include "platform/os/cpuload.h"
#include "platform/os/printf.h"

namespace {

// Command ids.
enum : uint32_t {
  kGlobalReload = 3,
  kGlobalPing = 16,
  kGlobalExit = 19,
  kGlobalShowRunning = 24,
  kGlobalSave = 28,
  kGlobalHelp = 30,
  kGlobalLogout = 32,
  kGlobalTelnet = 59,
  kGlobalShowSysinfo = 75,
  kGlobalConfiguration = 80,
  kConfigureExit = 75,
  kConfigureInterface = 154,
  kInterfaceExit = 6,
  kInterfaceInterface = 7,
};

// The word under the leave key: how the "interface" mode last ended.
constexpr uint32_t kLeaveRunning = 0;
constexpr uint32_t kLeaveExit = 1;
constexpr uint32_t kLeaveReenter = 2;

uintptr_t key_port() { return xcmd_pcmem_key(&xchandler_interface_interface); }
uintptr_t key_leave() { return xcmd_pcmem_key(&xchandler_interface_exit); }
uintptr_t key_save_port() { return xcmd_pcmem_key(&xchandler_configure_interface); }

// ---- show ------------------------------------------------------------------------

// Ids of "global" that name other commands than "show".
constexpr std::array<uint32_t, 21> kNotShow = {1,  3,  5,  6,  8,  13, 16, 19, 21, 28, 30,
                                               31, 32, 34, 43, 47, 52, 53, 54, 59, 80};
constexpr uint32_t kFirstNonGlobalId = 82;

uint32_t show_running_config_branch(uint32_t, xcmd_ctx*) { return show_running_config_start(); }

void print_nvram(const char* format, const char* name) {
  const char* v = nvram_get(name);
  con_printf(format, PrintableText(v != nullptr ? v : "N/A").c_str());
}

void show_sysinfo_worker(void*) {
  print_nvram("Device          Name:          %s\n", "DEVICE_NAME");
  con_printf("Firmware     Version:          %s\n", build_info.firmware_version);
  print_nvram("Boot         Version:          %s\n", "CFE_VERSION");
  char text[256];
  std::memset(text, 0, sizeof text);
  sysname_get_name(text);
  // Texts a manager or an older NVRAM gave: shown without their controls.
  con_printf("System          name:          %s\n", PrintableText(text).c_str());
  std::memset(text, 0, sizeof text);
  sysname_get_location(text);
  con_printf("System        locate:          %s\n", PrintableText(text).c_str());
  std::memset(text, 0, sizeof text);
  sysname_get_contact(text);
  con_printf("System       contact:          %s\n", PrintableText(text).c_str());
  SnmpObjectId oid = snmp_system_object_id();
  char oid_text[160] = "";
  size_t used = 0;
  for (uint32_t i = 0; oid.arcs != nullptr && i < oid.count && used < sizeof oid_text; ++i) {
    int n = std::snprintf(oid_text + used, sizeof oid_text - used, i == 0 ? "%ld" : ".%ld", oid.arcs[i]);
    if (n < 0) break;
    used += static_cast<size_t>(n);
  }
  con_printf("System           OID:          %s\n", oid_text);
  print_nvram("MAC          Address:          %s\n", "et1macaddr");
  uint32_t load = 0;
  uint32_t load_1s = 0;
  uint32_t load_10s = 0;
  if (const OsCpuLoad* l = system_cpuload()) os_cpuload_get(l, &load, &load_1s, &load_10s);
  con_printf("CPU      utilization:          %d%%\n", static_cast<int>(load));
  // The display counts a 16 MB heap. The platform's heap may be larger, so
  // the use is measured from what is allocated rather than from what is free.
  constexpr uint64_t kHeap = 16777216;
  uint64_t in_use = std::min<uint64_t>(sal_alloc_total().bytes, kHeap);
  uint64_t free_bytes = kHeap - in_use;
  con_printf("Memory   utilization:          %d%%,(Total %dMB , Used %dKB ,Free %dKB )\n",
             static_cast<int>(in_use * 100 / kHeap), 16, static_cast<int>(in_use / 1024),
             static_cast<int>(free_bytes / 1024));
}

uint32_t show_sysinfo_branch(uint32_t, xcmd_ctx*) {
  return xcli_worker_run("show_igmp_dynamic_route_port", 16384, show_sysinfo_worker, nullptr);
}

constexpr XcmdShowBranch kShowBranches[] = {
    {kGlobalShowRunning, show_running_config_branch},
    {kGlobalShowSysinfo, show_sysinfo_branch},
};

// ---- rows ---------------------------------------------------------------------------

const XcmdRow kGlobalRows[] = {
    {kGlobalConfiguration,
     {xkw("configuration", "Enter into global configuration mode")},
     xchandler_global_configuration,
     nullptr,
     XcmdModeId::configure},
    {kGlobalExit, {xkw("exit", "Exit current shell")}, xchandler_global_exit},
    {kGlobalHelp, {xkw("help", "Displays Help information")}, xchandler_global_help},
    {kGlobalLogout, {xkw("logout", "Exit current shell")}, xchandler_global_logout},
    {kGlobalPing,
     {xkw("ping", "Proceed ping destination host"),
      xtyped(0, "<A.B.C.D>", "Enter IP address of destination host", &xc_type_ipstr)},
     xchandler_global_ping},
    {kGlobalReload, {xkw("reload", "Reboot System")}, xchandler_global_reload},
    {kGlobalSave, {xkw("save", "Save configuration")}, xchandler_global_save},
    {kGlobalShowRunning,
     {xkw("show", "Show configured data"), xkw("running-config", "Display swtich running config")},
     xchandler_global_show},
    {kGlobalShowSysinfo,
     {xkw("show", "Show configured data"), xkw("sysinfo", "Display system information including system up time")},
     xchandler_global_show},
    {kGlobalTelnet,
     {xkw("telnet", "Telnet the other host"), xtyped(0, "A.B.C.D", "Enter destination IP address", &xc_type_ipstr)},
     xchandler_global_telnet},
};

const XcmdRow kConfigureRows[] = {
    {kConfigureExit, {xkw("exit", "Exit current shell")}, xchandler_configure_exit, xcsave_configure_exit},
    {kConfigureInterface,
     {xkw("interface", "Enter into configure interface mode"),
      xword(0, nullptr, "Enter a port ID for configuration (1,2,3...,g1-g2)", 1, 2)},
     xchandler_configure_interface,
     xcsave_configure_interface,
     XcmdModeId::interface},
};

const XcmdRow kInterfaceRows[] = {
    {kInterfaceExit, {xkw("exit", "Exit current shell")}, xchandler_interface_exit, xcsave_interface_exit},
    {kInterfaceInterface,
     {xkw("interface", "Change to another interface"),
      xword(0, "1-24,g1-g2", "Enter another port ID to configure", 1, 2)},
     xchandler_interface_interface,
     xcsave_interface_interface},
};

}  // namespace

const XcmdGroup xc_session_global = {"session", XcmdModeId::global, kGlobalRows, kShowBranches};
const XcmdGroup xc_session_configure = {"session", XcmdModeId::configure, kConfigureRows};
const XcmdGroup xc_session_interface = {"session", XcmdModeId::interface, kInterfaceRows};

// ---- global ---------------------------------------------------------------------------

uint32_t xchandler_global_configuration(uint32_t id, xcmd_ctx* ctx) {
  if (id != kGlobalConfiguration) return XCMD_E_WRONG_COMMAND;
  return xcmd_mode_enter("Switch(Config)# ", ctx);
}

uint32_t xchandler_global_exit(uint32_t id, xcmd_ctx*) {
  return id == kGlobalExit ? XCMD_EXIT_MODE : XCMD_E_WRONG_COMMAND;
}

uint32_t xchandler_global_logout(uint32_t id, xcmd_ctx*) {
  return id == kGlobalLogout ? XCMD_LOGOUT : XCMD_E_WRONG_COMMAND;
}

// Lists the first words of the mode the line was parsed in.
uint32_t xchandler_global_help(uint32_t id, xcmd_ctx*) {
  if (id != kGlobalHelp) return XCMD_E_WRONG_COMMAND;
  const xcmd_node_alt* root = xcmd_help_last_alt();
  for (uint32_t i = 0; root != nullptr && root->alternatives != nullptr && i < root->count; ++i) {
    const xcmd_link& l = root->alternatives[i];
    if (xcmd_link_kind(&l) != XCMD_KEYWORD) continue;
    const auto* k = static_cast<const xcmd_node_keyword*>(l.node);
    con_printf("  %-20s", k->name);
    if (k->help != nullptr) con_printf("%s", k->help);
    con_write("\n", 1);
  }
  con_write("\n", 1);
  return XCMD_OK;
}

uint32_t xchandler_global_reload(uint32_t id, xcmd_ctx*) {
  if (id != kGlobalReload) return XCMD_E_WRONG_COMMAND;
  system_reboot();
}

uint32_t xchandler_global_save(uint32_t id, xcmd_ctx*) {
  if (id != kGlobalSave) return XCMD_E_WRONG_COMMAND;
  // Never in the middle of a restore: that would store a half-loaded text.
  ConfigWriterPass pass;
  if (!xcmd_writer_admitted(pass)) return XCMD_OK;
  // A save the NVRAM did not take is said, never passed over in silence.
  if (config_save_all() != 1) con_printf("%% Error: Save failed: the configuration is not stored in NVRAM.\n");
  return XCMD_OK;
}

uint32_t xchandler_global_ping(uint32_t id, xcmd_ctx* ctx) {
  if (id != kGlobalPing) return XCMD_E_WRONG_COMMAND;
  char address[16];
  uint32_t r = xcmd_param_get(ctx, 0, address);
  if (r != XCMD_OK) return r;
  ping_host(ntohl(inet_addr(address)), 4, kPingFlagPrint);
  return XCMD_OK;
}

uint32_t xchandler_global_telnet(uint32_t id, xcmd_ctx* ctx) {
  if (id != kGlobalTelnet) return XCMD_E_WRONG_COMMAND;
  char address[16];
  uint32_t r = xcmd_param_get(ctx, 0, address);
  if (r != XCMD_OK) return r;
  con_printf("telnetc ip is %s \n", address);
  telnet_client_run(address);
  return XCMD_OK;
}

uint32_t xchandler_global_show(uint32_t id, xcmd_ctx* ctx) {
  if (id >= kFirstNonGlobalId || std::find(kNotShow.begin(), kNotShow.end(), id) != kNotShow.end())
    return XCMD_E_WRONG_COMMAND;
  const XcmdCommandSet* set = xcmd_command_set_current();
  if (set == nullptr) return XCMD_E_WRONG_COMMAND;
  for (const auto& g : set->groups) {
    if (g.mode != XcmdModeId::global) continue;
    for (const auto& b : g.show_branches)
      if (b.command_id == id && b.branch != nullptr) return b.branch(id, ctx);
  }
  return XCMD_E_WRONG_COMMAND;
}

// ---- configure and interface ----------------------------------------------------------

uint32_t xchandler_configure_exit(uint32_t id, xcmd_ctx*) {
  return id == kConfigureExit ? XCMD_EXIT_MODE : XCMD_E_WRONG_COMMAND;
}

uint32_t xcsave_configure_exit(uint32_t id, uint32_t, xcmd_ctx*) {
  return id == kConfigureExit ? XCMD_SAVE_END : XCMD_E_WRONG_COMMAND;
}

// Runs the "interface" mode for the port until its "exit"; the mode's own
// "interface" command changes the port and comes back here to enter the mode
// again with the new prompt.
uint32_t xchandler_configure_interface(uint32_t id, xcmd_ctx* ctx) {
  if (id != kConfigureInterface) return XCMD_E_WRONG_COMMAND;
  const char* word = nullptr;
  uint32_t r = xcmd_param_get(ctx, 0, &word);
  if (r != XCMD_OK) return r;
  int32_t port = xcmd_uport_parse(word);
  if (port == 0) {
    xc_warn_invalid_port();
    return XCMD_OK;
  }
  auto* current = static_cast<uint32_t*>(xcmd_pcmem_alloc(ctx, key_port(), sizeof(uint32_t)));
  auto* leave = static_cast<uint32_t*>(xcmd_pcmem_alloc(ctx, key_leave(), sizeof(uint32_t)));
  if (current == nullptr || leave == nullptr) return XCMD_E_NOMEM;
  *current = static_cast<uint32_t>(port);
  for (;;) {
    current = static_cast<uint32_t*>(xcmd_pcmem_find(ctx, key_port()));
    leave = static_cast<uint32_t*>(xcmd_pcmem_find(ctx, key_leave()));
    if (current == nullptr || leave == nullptr) return XCMD_E_NOMEM;
    char port_word[4];
    if (xcmd_uport_format(static_cast<int32_t>(*current), port_word) != 1) break;
    char prompt[32];
    std::snprintf(prompt, sizeof prompt, "Switch(Interface %s)# ", port_word);
    *leave = kLeaveRunning;
    r = xcmd_mode_enter(prompt, ctx);
    if (r != XCMD_OK) return r;
    // Only the mode's own "interface" command asks to enter it again; a
    // mode that ended any other way (its "exit", or the end of the input
    // inside the block) is over.
    leave = static_cast<uint32_t*>(xcmd_pcmem_find(ctx, key_leave()));
    if (leave == nullptr || *leave != kLeaveReenter) break;
  }
  xcmd_pcmem_free(ctx, key_port());
  xcmd_pcmem_free(ctx, key_leave());
  return XCMD_OK;
}

uint32_t xcsave_configure_interface(uint32_t id, uint32_t instance, xcmd_ctx* ctx) {
  if (id != kConfigureInterface) return XCMD_E_WRONG_COMMAND;
  if (instance >= static_cast<uint32_t>(kXcUserPorts)) return XCMD_SAVE_END;
  auto port = static_cast<int32_t>(instance + 1);
  char word[4];
  xcmd_uport_format(port, word);
  auto* saved = static_cast<uint32_t*>(xcmd_pcmem_alloc(ctx, key_save_port(), sizeof(uint32_t)));
  if (saved == nullptr) return XCMD_E_NOMEM;
  *saved = static_cast<uint32_t>(port);
  const bool last = port == kXcUserPorts;
  if (uport_has_interface_config(port) == 1) {
    uint32_t r = xcmd_param_set(ctx, 0, reinterpret_cast<xcmd_value>(word));
    if (r != XCMD_OK) return r;
    return last ? XCMD_SAVE_LAST : XCMD_SAVE_NEXT;
  }
  if (!last) return XCMD_SAVE_SKIP;
  xcmd_pcmem_free(ctx, key_save_port());
  return XCMD_SAVE_END;
}

uint32_t xchandler_interface_exit(uint32_t id, xcmd_ctx* ctx) {
  if (id != kInterfaceExit) return XCMD_E_WRONG_COMMAND;
  if (auto* leave = static_cast<uint32_t*>(xcmd_pcmem_find(ctx, key_leave()))) *leave = kLeaveExit;
  return XCMD_EXIT_MODE;
}

uint32_t xcsave_interface_exit(uint32_t id, uint32_t, xcmd_ctx*) {
  return id == kInterfaceExit ? XCMD_SAVE_END : XCMD_E_WRONG_COMMAND;
}

uint32_t xchandler_interface_interface(uint32_t id, xcmd_ctx* ctx) {
  if (id != kInterfaceInterface) return XCMD_E_WRONG_COMMAND;
  const char* word = nullptr;
  uint32_t r = xcmd_param_get(ctx, 0, &word);
  if (r != XCMD_OK) return r;
  int32_t port = xcmd_uport_parse(word);
  auto* current = static_cast<uint32_t*>(xcmd_pcmem_find(ctx, key_port()));
  if (port == 0)
    xc_warn_invalid_port();
  else if (current != nullptr)
    *current = static_cast<uint32_t>(port);
  if (auto* leave = static_cast<uint32_t*>(xcmd_pcmem_find(ctx, key_leave()))) *leave = kLeaveReenter;
  return XCMD_EXIT_MODE;
}

uint32_t xcsave_interface_interface(uint32_t id, uint32_t, xcmd_ctx*) {
  return id == kInterfaceInterface ? XCMD_SAVE_END : XCMD_E_WRONG_COMMAND;
}

int32_t xc_interface_port(xcmd_ctx* ctx) {
  const auto* p = static_cast<const uint32_t*>(xcmd_pcmem_find(ctx, key_port()));
  return p != nullptr ? static_cast<int32_t>(*p) : 0;
}

int32_t xc_interface_save_port(xcmd_ctx* ctx) {
  const auto* p = static_cast<const uint32_t*>(xcmd_pcmem_find(ctx, key_save_port()));
  return p != nullptr ? static_cast<int32_t>(*p) : 0;
}

int uport_has_interface_config(int32_t uport) {
  const XcmdCommandSet* set = xcmd_command_set_current();
  if (set == nullptr) return 0;
  for (const auto& g : set->groups)
    if (g.interface_probe != nullptr && g.interface_probe(uport) == 1) return 1;
  return 0;
}
