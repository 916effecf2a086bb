#include "cli/shell/shell_show.h"

#include <cstring>

#include "cli/shell/cli_shell.h"
#include "cli/shell/shell_session.h"
#include "core/config/mgmtvlan.h"
#include "core/log/event_log.h"
#include "core/log/printable.h"
#include "core/net/netif.h"
#include "core/ports/board.h"
#include "core/system/build_info.h"
#include "managers/port/port_counters.h"
#include "managers/port/portmgr.h"
#include "platform/board/nvram.h"
#include "platform/clock/clock.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_stat.h"
#include "platform/os/printf.h"

namespace {

constexpr const char* kPortWords =
    "1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|21|22|23|24|g1|g2|l1|l2|l3|l4|l5|l6|l7|l8|all";
constexpr int32_t kGigabitBase = 24;  // user ports above it are shown G1, G2

// A board value as the NVRAM holds it, shown without control characters.
PrintableText<> nvram_or_na(const char* name) {
  const char* v = nvram_get(name);
  return PrintableText<>(v != nullptr ? v : "N/A");
}

bool is_all(const char* word) { return std::strncmp(word, "all", 3) == 0; }

void print_label(int32_t p) {
  if (p <= kGigabitBase) {
    con_printf("%d\t", p);
  } else {
    con_printf("G%d\t", p - kGigabitBase);
  }
}

void report_read_failure(int32_t p, const char* what) {
  if (p <= kGigabitBase) {
    event_logf(LOG_ERROR, LOGMOD_PORT, "%s #%d %s.\n", "Obter Porta", p, what);
  } else {
    event_logf(LOG_ERROR, LOGMOD_PORT, "%s %s %s.\n", "Obter Porta", p == kGigabitBase + 1 ? "g1" : "g2", what);
  }
}

// Stops a listing before every rows-th row until the operator goes on.
class Pager {
 public:
  explicit Pager(int32_t rows) : rows_(rows) {}
  // False when the operator quit (or the session's input ended).
  bool before_row(int32_t row) const {
    if (row % rows_ != 0) return true;
    con_printf("--- Press <space> to continue, <q> to quit ---\n");
    const bool bound = shell_console_bound();
    for (;;) {
      uint8_t key = 0;
      shell_key_read(&key);
      if (key == ' ') return true;
      if (key == 'q' || key == 'Q' || (key == kKeyCtrlD && bound)) {
        con_printf("\n");
        return false;
      }
    }
  }

 private:
  int32_t rows_;
};

void status_heading() { con_printf("%s\n", "\nPort\tLinkStatus\tSpeedDuplex\t\tFlowControl\t\tPVID"); }

void status_row(int32_t p) {
  print_label(p);
  int link = 0;
  int speed = 0;
  int duplex = 0;
  int pause_tx = 0;
  int pause_rx = 0;
  uint32_t lport = 0;
  const bool mapped = uport_to_ulpm(p, &lport) == 0;
  const auto lp = static_cast<bcmx_lport_t>(lport);

  if (!mapped || bcmx_port_link_status_get(lp, &link) != 0) report_read_failure(p, "O Status do Link falhou");
  con_printf("%s", link == 1 ? "Up\t\t" : "Down\t\t");

  if (!mapped || bcmx_port_speed_get(lp, &speed) != 0) report_read_failure(p, "Velocidade Falhou");
  if (!mapped || bcmx_port_duplex_get(lp, &duplex) != 0) report_read_failure(p, "Duplex Falhou.");
  if (link == 1) {
    con_printf(duplex == 1 ? "%dMbps Full\t\t" : "%dMbps Half\t\t", speed);
  } else {
    con_printf("  --\t\t\t");
  }

  if (!mapped || bcmx_port_pause_get(lp, &pause_tx, &pause_rx) != 0) report_read_failure(p, "pausa falhou");
  if (link == 1) {
    con_printf("%s", pause_tx == 1 || pause_rx == 1 ? "Enabled\t\t" : "Disabled\t\t");
  } else {
    con_printf("  --\t\t\t");
  }

  con_printf("%d\n", static_cast<int>(wss_portmgr_pvid_get(static_cast<uint32_t>(p - 1)) & 0xFFFF));
}

void stats_row(int32_t p) {
  uint32_t tx = 0;
  uint32_t rx = 0;
  port_counters_get32(p, snmpEtherStatsTXNoErrors, &tx);
  port_counters_get32(p, snmpEtherStatsRXNoErrors, &rx);
  print_label(p);
  con_printf("%u\t", tx);
  con_printf("%u\n", rx);
}

void stats_table(const char* heading, int32_t page_rows) {
  con_puts(heading);
  const Pager pager(page_rows);
  const int32_t n = board_info().uport_count;
  for (int32_t p = 1; p <= n; ++p) {
    if (!pager.before_row(p)) return;
    stats_row(p);
  }
}

const char* address_state_text(int32_t address_state, int interface_state) {
  switch (address_state) {
    case NETIF_DHCP_FAILED:
      return "DHCP failed";
    case NETIF_IDLE:
      return "off";
    case NETIF_DHCP_REQUESTED:
    case NETIF_DHCP_RUNNING:
      return "DHCP in progress";
    case NETIF_DHCP_BOUND:
      return "DHCP";
    case NETIF_STATIC:
      if (interface_state == NETIF_MODE_DHCP_FALLBACK) return "DHCP failed; fallback to static";
      if (interface_state == NETIF_MODE_DHCP_FALLBACK_RETRY) return "DHCP failed; fallback to static and retry";
      return "static";
    default:
      return "";
  }
}

}  // namespace

void shell_show_usage() {
  con_puts("usage:\tshow port [<port#>|all ]  ................. Display port status");
  con_puts("\tshow network  ............................. Display switch IP configuration");
  con_puts("\tshow system  .............................. Display system information.");
  con_puts("\tshow port statistics [<port#>|all]......... Display port statistics");
}

void shell_save_usage(const char* command_name) {
  con_printf("Usage: %s name|group|all|factory [<name>|<group>]\n", command_name);
}

void shell_show_system() {
  con_printf("Boot version \t\t%s\n", nvram_or_na("CFE_VERSION").c_str());
  con_printf("Device Name \t\t%s\n", nvram_or_na("DEVICE_NAME").c_str());
  con_printf("Hardware version \t%s\n", nvram_or_na("HW_VERSION").c_str());
  con_printf("Firmware Version \t%s\n", build_info.firmware_version);
  con_printf("Build Date \t\t%s\n", build_info.build_time);
  // Hundredths of a second in 32 bits, as the system counts its uptime.
  const uint32_t s = clk_ticks() / 100;
  con_printf("System Up Time \t\t%ld days, %d hours, %d minutes, %d seconds\n", static_cast<long>(s / 86400),
             static_cast<int>((s % 86400) / 3600), static_cast<int>((s % 3600) / 60), static_cast<int>(s % 60));
}

void shell_show_port_all() {
  status_heading();
  const Pager pager(22);
  const int32_t n = board_info().uport_count;
  for (int32_t p = 1; p <= n; ++p) {
    if (!pager.before_row(p)) return;
    status_row(p);
  }
}

void shell_show_port(const char* port_word) {
  if (is_all(port_word)) {
    shell_show_port_all();
    return;
  }
  status_heading();
  status_row(shell_port_from_word(port_word));
}

void shell_show_port_stats_all() { stats_table("\nPort\tTX\tRX", 22); }

void shell_port_stats(const char* port_word) {
  if (is_all(port_word)) {
    stats_table("Port\tTx\tRx", 21);
    return;
  }
  con_puts("\nPort\tTX\tRX");
  stats_row(shell_port_from_word(port_word));
}

bool shell_is_port_word(const char* word) { return word != nullptr && std::strstr(kPortWords, word) != nullptr; }

int32_t shell_port_from_word(const char* word) {
  if (std::strncmp(word, "g2", 2) == 0) return 26;
  if (std::strncmp(word, "g1", 2) == 0) return 25;
  for (int32_t p = 24; p >= 10; --p) {
    const char two[2] = {static_cast<char>('0' + p / 10), static_cast<char>('0' + p % 10)};
    if (std::strncmp(word, two, 2) == 0) return p;
  }
  for (int32_t p = 9; p >= 2; --p) {
    if (word[0] == '0' + p) return p;
  }
  return 1;
}

void shell_print_netif_address(int32_t interface_state, const NetIfConfig* config) {
  con_printf("\t%s\n", address_state_text(config->state, interface_state));
  if (config->state >= NETIF_DHCP_BOUND) {
    con_printf("\tIP: %.15s\n", config->address);
    con_printf("\tNetmask: %.15s\n", config->netmask);
    con_printf("\tGateway: %.15s\n", config->gateway);
  }
}

void shell_show_network() {
  con_printf("\tMAC Address: %s\n", nvram_or_na("et1macaddr").c_str());
  const int state = netif_get_state("eth1");
  NetIfConfig config;
  netif_get_config("eth1", &config, 0);
  shell_print_netif_address(state, &config);
  uint32_t mgmt_vid = 0;
  mgmtvlan_get(&mgmt_vid);
  con_printf("\tManagement VLAN: %d\n", static_cast<int>(mgmt_vid));
}
