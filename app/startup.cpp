#include "app/startup.h"

#include <array>
#include <cstring>
#include <ctime>

#include "app/bootp_apply.h"
#include "app/listeners.h"
#include "auth/dot1X_API.h"
#include "cli/shell/cli_shell.h"
#include "cli/shell/login_methods.h"
#include "cli/ssh/sshd.h"
#include "cli/telnet/telnetd.h"
#include "core/config/boot_settings.h"
#include "core/config/serialize.h"
#include "core/config/stat_item.h"
#include "core/log/event_log.h"
#include "core/net/bootp_autoconf.h"
#include "core/net/login_policy.h"
#include "core/net/netif.h"
#include "core/upnp/upnp.h"
#include "core/ports/board.h"
#include "core/proto/pdep_platform.h"
#include "core/proto/proto_sup.h"
#include "core/system/cpu_load.h"
#include "core/system/datetime.h"
#include "core/system/reset_button.h"
#include "core/system/system_reboot.h"
#include "igmp/igmp_lock.h"
#include "lacp/laminit.h"
#include "lldp/lldp_api.h"
#include "managers/l2/l2static.h"
#include "managers/port/port_counters.h"
#include "managers/port/portmgr.h"
#include "managers/qos/qosmgr.h"
#include "managers/storm/storm.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/board.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_stg.h"
#include "platform/kit/bcm_unit.h"
#include "platform/kit/diag_shell.h"
#include "platform/kit/sal.h"
#include "platform/os/os.h"
#include "platform/os/printf.h"
#include "snmp/agent/snmpd.h"
#include "snmp/backend/snmpapp.h"
#include "snmp/rmon/rmon_init.h"
#include "stp/mstp_intf.h"
#include "stp/rstp_intf.h"
#include "web/server/httpd.h"
#include "web/server/httpd_item.h"

namespace {

constexpr int kMainAppPriority = 8;
constexpr size_t kMainAppStack = 65535;
constexpr int kMaxUnits = 8;

std::array<HttpdListener, kHttpdListenerRows> g_httpd_listeners{};

void main_app_entry(void*) { app_main(); }

}  // namespace

void app_listeners_fill(uint32_t https_mode, HttpdListener* table) {
  for (int i = 0; i < kHttpdListenerRows; ++i) table[i] = HttpdListener{};
  if (https_mode == 1) {
    table[0] = HttpdListener{"WEB-PLAIN", 80, 0, ssp_realms_redirect, -1};
    table[1] = HttpdListener{"WEB-SSL", 443, 1, ssp_realms_main, -1};
  } else {
    table[0] = HttpdListener{"WEB", 80, 0, ssp_realms_main, -1};
  }
}

const HttpdListener* app_listeners() { return g_httpd_listeners.data(); }

extern "C" void cyg_user_start(void) {
  OsThread* t = os_thread_create("Main App", kMainAppPriority, kMainAppStack, main_app_entry, nullptr);
  if (t != nullptr) os_thread_resume(t);
}

void app_config_pass(int (*fn)(ConfigGroupMask mask)) {
  fn(kBootGroupMasks[0]);
  fn(kBootGroupMasks[1]);
  fn(kBootGroupMasks[2]);
  con_printf("process is going to load network\n");
  sal_sleep(kConfigPassPauseS);
  fn(kBootGroupMasks[3]);
  fn(kBootGroupMasks[4]);
}

void app_boot_config_load() {
  if (!config_validate_factory()) {
    con_printf("*BUG* - Data for Factory Defaults are invalid!\n");
    event_log(LOG_ERROR, LOGMOD_PERSISTENCIA, "*BUG* - Dados para padrao de fabrica sao invalidos\n");
  }
  if (config_validate_nvram()) {
    app_config_pass(config_load_group);
    return;
  }
  if (config_validate_factory()) {
    con_printf("Some of current saved settings in NVRAM are invalid. Loading factory defaults.....\n");
    app_config_pass(config_restore_factory_group);
  }
  app_config_pass(config_load_group);
  config_save_all();
}

int kit_units_bringup() {
  sysconf_init();
  int found = sysconf_probe();
  if (found < 0) {
    con_printf("ERROR: PCI SOC device probe failed\n");
    found = 0;
  }
  for (int unit = 0; unit < found; ++unit) {
    con_printf("Attaching SOC unit %d... ", unit);
    if (sysconf_attach(unit) < 0) con_printf("ERROR: SOC unit %d attach failed\n", unit);
  }
  int attached = 0;
  for (int unit = 0; unit < kMaxUnits; ++unit)
    if (bcm_unit_attached(unit)) ++attached;
  if (attached == 0) {
    con_printf("No attached units.\n");
    return 0;
  }
  for (int unit = 0; unit < kMaxUnits; ++unit) {
    if (!bcm_unit_attached(unit)) continue;
    system_init(unit);
    bcm_unit_info_t info;
    if (bcm_unit_info_get(unit, &info) == BCM_E_NONE) {
      // The CPU-side port forwards. Front-panel ports discard (protocol
      // frames still reach the CPU) until the saved settings are in force
      // (FE_PdepPortStatesRelease); ports the board does not use stay
      // disabled until something asks for them.
      for (int port = 0; port < 64; ++port) {
        if (!BCM_PBMP_MEMBER(info.port_pbmp, port)) continue;
        int state = BCM_STG_STP_DISABLE;
        if (port < BCM_UNIT_PORTS && BCM_PBMP_MEMBER(info.cpu_pbmp, port)) {
          state = BCM_STG_STP_FORWARD;
        } else if (port < BCM_UNIT_PORTS && (info.port_type[port] & (BCM_PORT_TYPE_FE | BCM_PORT_TYPE_GE)) != 0) {
          state = BCM_STG_STP_BLOCK;
        }
        bcm_port_stp_set(unit, port, state);
      }
    }
    bcm_stk_my_modid_set(unit, unit);
    if (bcmx_device_attach(unit) < 0) con_printf("ERROR: BCMX unit %d attach failed\n", unit);
    unit_attach_hook(unit);
  }
  return 0;
}

void unit_attach_hook(int) {}

int services_start() {
  bootp_autoconf_apply_set(bootp_config_apply);
  // The factory defaults restart the displayed port counters, never the
  // chip's.
  stat_item_defaults_hook_set(port_counters_clear_all);
  login_methods_install();
  // Operators' addresses logged in before a restart are known again; they
  // logged in with the account, and go when it goes back to its factory
  // default (every factory restore, whichever way it is asked).
  login_known_sources_load();
  config_defaults_hook_set("password", login_known_sources_forget);
  wss_portmgr_init();
  wss_vlanmgr_init();
  l2static_init();
  igmp_lock_create();
  trunkmgr_init();

  config_load_item("httpd");
  app_listeners_fill(https_get_mode(), g_httpd_listeners.data());
  if (httpd_enabled_get() != 0) httpd_init(g_httpd_listeners.data());

  con_printf("\n snmp agent init!\n");
  cyg_net_snmp_init();
  snmpapp_system_init();
  snmpapp_bridge_mib_register();
  snmpapp_lldp_mib_register();
  snmpapp_start();
  rmon_init();

  proto_sup_lag_start_set(FE_PalInit);
  FE_ProtoSupInit();
  FE_LamInit();
  FE_LamRestoreConfig();
  FE_LLDP_Init();
  telnetd_start();
  wss_portmgr_pvid_init();
  storm_global_reset();
  qosmgr_init();
  FE_UPNP_Init();
  dot1X_Init();
  FE_RstpInit();
  FE_MstpBootInit();
  FE_PdepForwardAllPorts();
  reset_button_start();
  ssh_server_start();
  return 0;
}

void app_main() {
  plf_board_init();
  time_init();
  std::tm start{};
  start.tm_mday = 1;
  start.tm_mon = 0;
  start.tm_year = 107;
  time_set_datetime(&start);
  logger_init();
  config_init();
  sal_core_init();
  sal_appl_init();
  netif_init();
  // No front port carries a frame until the saved settings are in force:
  // the states the services set meanwhile wait for the end of the load.
  FE_PdepPortStatesHold();
  kit_units_bringup();
  board_probe();
  netif_configure("eth0", 1, "127.0.0.1", "255.0.0.0", "0.0.0.0");
  // The login services start with the others, but take their first
  // connection once the saved account and access settings are in.
  boot_settings_hold();
  services_start();
  sal_usleep(kServicesSettleUs);
  {
    // The load's threads never wait for the services it holds.
    const BootSettingsLoad load;
    app_boot_config_load();
  }
  FE_PdepPortStatesRelease();
  boot_settings_loaded();
  sal_usleep(kConfigLoadSettleUs);
  et_soc_rx_threshold_set(0, 256, 512, 640);
  con_printf("Network interface status: \n");
  shell_show_network();
  con_printf("\n");
  event_log(LOG_INFO, LOGMOD_SISTEMA, "Inicializacao do sistema completada\n");
  cpuload_start();
  app_console_loop();
}

void app_console_loop() {
  sal_thread_main_set(sal_thread_self());
  diag_init();
  sh_var_set_integer("units", bcm_attached_count());
  for (;;) {
    sh_process(-1, "BCM", 1);
    system_reboot();
  }
}

int sh_product_cli_hook() { return cli_shell_run(0); }

void sal_config_board_defaults() {
  sal_config_set("os", "ecos");
  sal_config_set("phy_automedium_ge0", "1");
  sal_config_set("phy_automedium_ge1", "1");
  sal_config_set("phy_fiber_pref_ge0", "1");
  sal_config_set("phy_fiber_pref_ge1", "1");
}
