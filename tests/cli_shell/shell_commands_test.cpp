// The shell's commands: the port, statistics, network and system displays
// with their paging, "mii", "save", "enable" and "logout".
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "cli/console/console_channel.h"
#include "cli/shell/cli_shell.h"
#include "cli/shell/shell_show.h"
#include "cli/xcli/xcmd_tree.h"
#include "core/config/mgmtvlan.h"
#include "core/config/serialize.h"
#include "core/net/netif.h"
#include "core/ports/board.h"
#include "core/system/build_info.h"
#include "managers/port/portmgr.h"
#include "platform/board/nvram.h"
#include "platform/clock/clock.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_rate.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/sim/sim.h"
#include "tests/cli_shell/shell_fixture.h"

namespace {

using CommandTest = ShellTest;

const std::string kShowUsage =
    "usage:\tshow port [<port#>|all ]  ................. Display port status\n"
    "\tshow network  ............................. Display switch IP configuration\n"
    "\tshow system  .............................. Display system information.\n"
    "\tshow port statistics [<port#>|all]......... Display port statistics\n";
const std::string kStatusHeading = "\nPort\tLinkStatus\tSpeedDuplex\t\tFlowControl\t\tPVID\n";
const std::string kPagePrompt = "--- Press <space> to continue, <q> to quit ---\n";

class Cmd : public CommandTest {
 protected:
  std::string run(const std::string& line, const std::string& more_keys = "") {
    std::string out = run_shell(line + "\r" + more_keys);
    const std::string head = "COMMAND> " + line + "\n";
    EXPECT_EQ(out.compare(0, head.size(), head), 0) << out;
    out.erase(0, head.size());
    const std::string tail = "COMMAND> \n";
    if (out.size() >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0)
      out.erase(out.size() - tail.size());
    return out;
  }
};

std::string down_row(const std::string& label, int pvid = 1) {
  return label + "\tDown\t\t  --\t\t\t  --\t\t\t" + std::to_string(pvid) + "\n";
}

TEST_F(Cmd, ShowGrammar) {
  link(5, 1, 100, 1);
  link(26, 1, 1000, 0);
  struct Case {
    const char* line;
    std::string out;
  };
  const Case cases[] = {
      {"show", kShowUsage},
      {"show foo", kShowUsage},
      {"show port 25", kShowUsage},
      {"show port statistics 3 x", kShowUsage},
      {"show port 5", kStatusHeading + "5\tUp\t\t100Mbps Full\t\tDisabled\t\t1\n"},
      {"show x 5", kStatusHeading + "5\tUp\t\t100Mbps Full\t\tDisabled\t\t1\n"},
      {"show portable g2", kStatusHeading + "G2\tUp\t\t1000Mbps Half\t\tDisabled\t\t1\n"},
      {"show port l3", kStatusHeading + down_row("1")},
      {"show port 0", kStatusHeading + down_row("1")},
      {"show port 4|5", kStatusHeading + down_row("4")},
      {"show port 19 junk", kStatusHeading + down_row("19")},
      {"show port statistics 3", "\nPort\tTX\tRX\n3\t0\t0\n"},
      {"show port statistics g1", "\nPort\tTX\tRX\nG1\t0\t0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run(c.line), c.out);
  }
}

TEST_F(Cmd, PortStatusShowsPauseAndPvidFromTheChip) {
  link(7, 1, 10, 0);
  uint32_t lport = 0;
  ASSERT_EQ(uport_to_ulpm(7, &lport), 0);
  ASSERT_EQ(bcmx_port_pause_set(static_cast<bcmx_lport_t>(lport), 0, 1), 0);
  // The PVID shown is the port manager's, whatever the chip's register holds.
  ASSERT_EQ(bcmx_port_untagged_vlan_set(static_cast<bcmx_lport_t>(lport), 300), 0);
  ASSERT_EQ(wss_portmgr_pvid_set(6, 200), 1);
  EXPECT_EQ(run("show port 7"), kStatusHeading + "7\tUp\t\t10Mbps Half\t\tEnabled\t\t200\n");
  ASSERT_EQ(wss_portmgr_pvid_set(6, 1), 1);
}

TEST_F(Cmd, StatusOfAllPortsPagesBeforeRow22) {
  std::string rows;
  for (int p = 1; p <= 21; ++p) rows += down_row(std::to_string(p));
  std::string rest;
  for (int p = 22; p <= 24; ++p) rest += down_row(std::to_string(p));
  rest += down_row("G1") + down_row("G2");
  // Other keys are ignored at the page prompt; space goes on.
  EXPECT_EQ(run("show ports", "x "), kStatusHeading + rows + kPagePrompt + rest);
  EXPECT_EQ(run("show port all", "q"), kStatusHeading + rows + kPagePrompt + "\n");
  // A session whose input ends at the prompt ends the listing as "q" does.
  EXPECT_EQ(run_shell("show port\r"), "COMMAND> show port\n" + kStatusHeading + rows + kPagePrompt + "\nCOMMAND> \n");
}

TEST_F(Cmd, StatisticsTablesAndTheirPages) {
  {
    std::lock_guard<std::mutex> lk(sim::chip_mutex(0));
    uint32_t lport = 0;
    ASSERT_EQ(uport_to_ulpm(2, &lport), 0);
    int unit = 0;
    bcm_port_t port = 0;
    ASSERT_EQ(bcmx_lport_to_unit_port(static_cast<bcmx_lport_t>(lport), &unit, &port), 0);
    sim::chip_ref(0).ports[static_cast<size_t>(port)].mib[snmpEtherStatsTXNoErrors] = 7;
    sim::chip_ref(0).ports[static_cast<size_t>(port)].mib[snmpEtherStatsRXNoErrors] = 4000000000u;
  }
  auto row = [](const std::string& label) { return label + (label == "2" ? "\t7\t4000000000\n" : "\t0\t0\n"); };
  std::string first21;
  for (int p = 1; p <= 21; ++p) first21 += row(std::to_string(p));
  std::string last5 = row("22") + row("23") + row("24") + row("G1") + row("G2");
  EXPECT_EQ(run("show port statistics", " "), "\nPort\tTX\tRX\n" + first21 + kPagePrompt + last5);
  std::string first20;
  for (int p = 1; p <= 20; ++p) first20 += row(std::to_string(p));
  EXPECT_EQ(run("show port statistics all", "Q"), "Port\tTx\tRx\n" + first20 + kPagePrompt + "\n");
  EXPECT_EQ(run("show port statistics 2"), "\nPort\tTX\tRX\n" + row("2"));
}

TEST_F(Cmd, FailedPortReadsAreLoggedAndTheRowStillPrinted) {
  serial();
  // Without a port map no port has a logical port: every read fails.
  board_info_reset();
  EXPECT_EQ(run("show port 3"), kStatusHeading + down_row("3"));
  EXPECT_EQ(run("show port g1"), kStatusHeading + down_row("G1"));
  const std::string events = serial();
  for (const char* what : {"O Status do Link falhou", "Velocidade Falhou", "Duplex Falhou..", "pausa falhou"}) {
    EXPECT_NE(events.find(std::string("PORT: Obter Porta #3 ") + what), std::string::npos) << what << "\n" << events;
    EXPECT_NE(events.find(std::string("PORT: Obter Porta g1 ") + what), std::string::npos) << what << "\n" << events;
  }
}

TEST_F(Cmd, NetworkAddressLines) {
  struct Case {
    int32_t address_state;
    int interface_state;
    std::string out;
  };
  const std::string addr = "\tIP: 192.0.2.5\n\tNetmask: 255.255.255.0\n\tGateway: 192.0.2.1\n";
  const Case cases[] = {
      {-2, 2, "\tDHCP failed\n"},
      {-1, 0, "\toff\n"},
      {0, 2, "\tDHCP in progress\n"},
      {1, 2, "\tDHCP in progress\n"},
      {2, 2, "\tDHCP\n" + addr},
      {3, 1, "\tstatic\n" + addr},
      {3, 3, "\tDHCP failed; fallback to static\n" + addr},
      {3, 4, "\tDHCP failed; fallback to static and retry\n" + addr},
      {7, 1, "\t\n" + addr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address_state * 10 + c.interface_state);
    NetIfConfig cfg;
    cfg.state = c.address_state;
    std::snprintf(cfg.address, sizeof cfg.address, "192.0.2.5");
    std::snprintf(cfg.netmask, sizeof cfg.netmask, "255.255.255.0");
    std::snprintf(cfg.gateway, sizeof cfg.gateway, "192.0.2.1");
    MemConsole con;
    {
      ConsoleScope scope(con);
      shell_print_netif_address(c.interface_state, &cfg);
    }
    EXPECT_EQ(render(con.output(), Render::plain), c.out);
  }
}

TEST_F(Cmd, NetworkBlock) {
  mgmtvlan_set(1);  // what the boot's load of "mgmtvlan" leaves
  nvram_set("et1macaddr", "00:10:18:58:36:01");
  EXPECT_EQ(run("show network"), "\tMAC Address: 00:10:18:58:36:01\n\toff\n\tManagement VLAN: 1\n");
  nvram_unset("et1macaddr");
  EXPECT_EQ(run("show net"), kShowUsage);
  EXPECT_EQ(run("show networks"), "\tMAC Address: N/A\n\toff\n\tManagement VLAN: 1\n");
}

TEST_F(Cmd, SystemBlock) {
  nvram_set("CFE_VERSION", "cfe-2.1");
  nvram_unset("DEVICE_NAME");
  nvram_set("HW_VERSION", "00.03.00");
  clk_manual_enable(true);
  const uint32_t start = clk_ticks() / 100;
  clk_advance_us(static_cast<uint64_t>(86400 + 2 * 3600 + 3 * 60 + 4) * 1000000 -
                 static_cast<uint64_t>(clk_now_us() % 1000000));
  const uint32_t s = clk_ticks() / 100;
  const std::string out = run("show system");
  clk_manual_enable(false);
  char up[128];
  std::snprintf(up, sizeof up, "System Up Time \t\t%u days, %u hours, %u minutes, %u seconds\n", s / 86400,
                (s % 86400) / 3600, (s % 3600) / 60, s % 60);
  EXPECT_EQ(out, std::string("Boot version \t\tcfe-2.1\nDevice Name \t\tN/A\nHardware version \t00.03.00\n") +
                     "Firmware Version \t1.0.3\nBuild Date \t\t" + build_info.build_time + "\n" + up);
  EXPECT_GE(s - start, 86400u + 2 * 3600 + 3 * 60 + 3);
}

const std::string kMiiUsage =
    "usage: mii storm set <storm_control_value> ...... Configure MII Storm Control Rate, 0 means No Limit \n"
    "       mii storm get ............................ Dispaly MII Storm Control Rate, 0 means No Limit \n";

TEST_F(Cmd, MiiSetsTheCpuPortsStormRates) {
  EXPECT_EQ(run("mii"), kMiiUsage);
  EXPECT_EQ(run("mii storm"), "Unfinished command! \n" + kMiiUsage);
  EXPECT_EQ(run("mii storm set"), "Unfinished command! \n" + kMiiUsage);
  EXPECT_EQ(run("mii set"), "Unfinished command! \n" + kMiiUsage);
  EXPECT_EQ(run("mii storm foo"), "");
  EXPECT_EQ(run("mii storm set 1000"), "");
  EXPECT_EQ(run("mii storm get"), "MII Storm Control Rate = 1000 kbps\n");
  EXPECT_EQ(run("mii set 1200 extra"), "");
  EXPECT_EQ(run("mii get"), "MII Storm Control Rate = 1200 kbps\n");
  const bcmx_lport_t cpu = bcmx_lport_local_cpu_get(0);
  int rate = 0;
  int flags = 0;
  ASSERT_EQ(bcmx_rate_mcast_get(&rate, &flags, cpu), 0);
  EXPECT_EQ(rate, 1200);
  ASSERT_EQ(bcmx_rate_dlfbc_get(&rate, &flags, cpu), 0);
  EXPECT_EQ(rate, 1200);
  // No range check: a refused value changes nothing and prints nothing.
  EXPECT_EQ(run("mii storm set -5"), "");
  EXPECT_EQ(run("mii storm get"), "MII Storm Control Rate = 1200 kbps\n");
}

TEST_F(Cmd, SaveForms) {
  start_store();
  const std::string usage = "Usage: save name|group|all|factory [<name>|<group>]\n";
  for (const char* line : {"save", "save name", "save group 1 2", "save name a b", "save groups 1", "save group 0x1z",
                           "save group -1", "save group 0x100000000"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(run(line), usage);
  }
  EXPECT_EQ(nvram_get("sysname"), nullptr);
  EXPECT_EQ(run("save name sysname"), "result=OK\n");
  EXPECT_NE(nvram_get("sysname"), nullptr);
  EXPECT_EQ(nvram_get("time"), nullptr);
  EXPECT_EQ(run("save group 0x0f000000"), "result=OK\n");
  EXPECT_NE(nvram_get("time"), nullptr);
  EXPECT_EQ(nvram_get("username"), nullptr);
  EXPECT_EQ(run("save all extra words"), "result=OK\n");
  EXPECT_NE(nvram_get("username"), nullptr);
  const std::string factory = run("save factory");
  const std::string head = "Please copy the following array as factory defaults.\n\n/* Total data size: 0x";
  EXPECT_EQ(factory.compare(0, head.size(), head), 0) << factory;
  const uint32_t total = static_cast<uint32_t>(config_size_group(0xFFFFFFFFu)) + 4;
  char line2[128];
  std::snprintf(line2, sizeof line2, "%X (%u) bytes */\n0x%02X, 0x%02X, 0x%02X, 0x%02X,", total, total, total & 0xFF,
                (total >> 8) & 0xFF, (total >> 16) & 0xFF, total >> 24);
  EXPECT_EQ(factory.compare(head.size(), std::strlen(line2), line2), 0) << factory.substr(0, 200);
  EXPECT_EQ(factory.substr(factory.size() - 10), "result=OK\n");
}

TEST_F(Cmd, EnableLogsInAgainBeforeTheConfigurationLanguage) {
  EXPECT_EQ(run_shell("enable\radmin\r\rexit\r"),
            "COMMAND> enable\nUsername: admin\nPassword: \nSwitch# exit\nCOMMAND> \n");
  // Logout inside the language comes back to the shell's prompt too.
  EXPECT_EQ(run_shell("en\radmin\r\rlogout\rping\r"),
            "COMMAND> en\nUsername: admin\nPassword: \nSwitch# logout\nCOMMAND> ping\nusage: ping <host>\nCOMMAND> \n");
  // A login that ends with the input (Ctrl-D) goes back to the shell, which
  // runs the rest of the line and ends at its own prompt.
  EXPECT_EQ(run_shell("enable;ping\r"), "COMMAND> enable;ping\nUsername: \n\nusage: ping <host>\nCOMMAND> \n");
}

// A configuration language session ended by a command's error code: the
// session reports the code, and "enable" names it again back in the shell.
uint32_t fail_with_24(uint32_t, xcmd_ctx*) { return XCMD_E_ARGUMENT; }

TEST_F(Cmd, EnableReportsTheCodeThatEndedTheSession) {
  static const XcmdRow rows[] = {{1, {xkw("fail", "Ends the session with code 24")}, fail_with_24}};
  static const XcmdGroup groups[] = {{"fail", XcmdModeId::global, rows}};
  static const XcmdCommandSet set = {groups};
  ASSERT_EQ(xcmd_command_set_install(&set), XCMD_OK);
  const std::string out = run_shell("enable\radmin\r\rfail\rping\r");
  ASSERT_EQ(xcmd_command_set_install(&xcmd_command_set()), XCMD_OK);
  EXPECT_EQ(out,
            "COMMAND> enable\nUsername: admin\nPassword: \nSwitch# fail\n% Error: code 24\nreturn: ERROR 24!\n"
            "COMMAND> ping\nusage: ping <host>\nCOMMAND> \n");
}

// On a connection "logout" ends the session after the rest of its line and
// "bcm" ends it at once.
TEST_F(Cmd, LogoutAndBcmOnAConnection) {
  struct Case {
    const char* keys;
    const char* out;
  };
  const Case cases[] = {
      {"ping;logout;ping -h\rping\r", "COMMAND> ping;logout;ping -h\nusage: ping <host>\nusage: ping <host>\n"},
      {"bcm;ping\rping\r", "COMMAND> bcm;ping\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ASSERT_EQ(write(fds[1], c.keys, std::strlen(c.keys)), static_cast<ssize_t>(std::strlen(c.keys)));
    console_socket_bind(fds[0]);
    cli_shell_run(1);
    console_socket_unbind();
    close(fds[0]);
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[1], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    close(fds[1]);
    EXPECT_EQ(render(got, Render::plain), c.out);
  }
}

}  // namespace
