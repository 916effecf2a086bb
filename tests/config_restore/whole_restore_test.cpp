// A refused restore puts every item back, proven on the whole system in one
// process: every item registered with its own callback and the engines
// started as the switch starts them (no listener). A configuration drawn
// from a seed moves the items away from their factory values; its backup is
// restored with each line broken in turn, and every item's saved image and
// the NVRAM must be as before.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "auth/dot1X_API.h"
#include "cli/xcli/xcli_config_restore.h"
#include "cli/xcli/xcmd.h"
#include "cli/xcli/xcmd_tree.h"
#include "core/config/config_items.h"
#include "core/config/serialize.h"
#include "core/log/console_sink.h"
#include "core/log/log_core.h"
#include "core/log/event_log.h"
#include "core/net/netif.h"
#include "core/log/log_items.h"
#include "core/ports/board.h"
#include "core/proto/proto_sup.h"
#include "core/system/datetime.h"
#include "igmp/igmp_lock.h"
#include "lacp/laminit.h"
#include "lldp/lldp_api.h"
#include "managers/l2/l2static.h"
#include "managers/port/portmgr.h"
#include "managers/qos/qosmgr.h"
#include "managers/storm/storm.h"
#include "managers/trunk/trunk_item.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/board.h"
#include "platform/clock/clock.h"
#include "platform/board/nvram.h"
#include "platform/os/os.h"
#include "snmp/rmon/rmon_init.h"
#include "stp/mstp_intf.h"
#include "stp/rstp_intf.h"
#include "app/startup.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/mem_console.h"
#include "tests/support/own_process.h"
#include "tests/support/temp_dir.h"
#include "core/ports/upbmp.h"
#include "platform/kit/bcm_port.h"
#include <algorithm>

namespace {

// The switch once per program, as its start brings it up: the board, the
// managers and engines, then the NVRAM's (here the factory's) settings.
void switch_up() {
  static TempDir dir{"switchd-restore"};
  static bool up = false;
  if (up) return;
  up = true;
  // Time runs on the manual clock, moved on by a thread of the test's own:
  // the pauses a load makes (the switch's own) pass at once.
  clk_manual_enable(true);
  std::thread([] {
    for (;;) {
      clk_advance_us(100000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }).detach();
  ASSERT_EQ(os_state_dir_set(dir.path()), 0);
  ASSERT_EQ(nvram_init(), 0);
  plf_board_init();
  time_init();
  logger_init();
  config_init();
  netif_init();
  fresh_chip_and_board();
  netif_configure("eth0", 1, "127.0.0.1", "255.0.0.0", "0.0.0.0");
  wss_portmgr_init();
  wss_vlanmgr_init();
  l2static_init();
  igmp_lock_create();
  trunkmgr_init();
  rmon_init();
  proto_sup_lag_start_set(FE_PalInit);
  FE_ProtoSupInit();
  FE_LamInit();
  FE_LamRestoreConfig();
  FE_LLDP_Init();
  wss_portmgr_pvid_init();
  storm_global_reset();
  qosmgr_init();
  dot1X_Init();
  FE_RstpInit();
  FE_MstpBootInit();
  MemConsole console;
  ConsoleScope scope(console);
  app_boot_config_load();
  xcmd_command_set_install(&xcmd_command_set());
}

std::string backup() {
  std::vector<char> buf(1 << 20);
  auto len = static_cast<uint32_t>(buf.size());
  EXPECT_EQ(xcli_config_build(buf.data(), &len), XCMD_OK);
  return std::string(buf.data(), len);
}

// What the last restore printed.
std::string g_said;

XcliRestoreResult restore(const std::string& text) {
  MemConsole console;
  ConsoleScope scope(console);
  const XcliRestoreResult r = xcli_config_restore_now(text.data(), static_cast<uint32_t>(text.size()));
  g_said = console.output();
  return r;
}

}  // namespace

namespace {

// A configuration drawn from a seed, as the lines an operator types
// ("interface N: ..." for a port's own), turned into a text to restore.
class Generated {
 public:
  Generated(const std::string& mode, uint32_t seed) {
    std::seed_seq from{seed, static_cast<uint32_t>(mode.size())};
    rnd_.seed(from);
    for (int p = 2; p <= 24; ++p) free_.push_back(p);
    std::shuffle(free_.begin(), free_.end(), rnd_);
  }
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rnd_); }
  template <class T>
  T choice(std::initializer_list<T> of) {
    return *(of.begin() + pick(0, static_cast<int>(of.size()) - 1));
  }
  // A port no other setting takes, and any port.
  int port() {
    const int p = free_.back();
    free_.pop_back();
    return p;
  }
  int any_port() { return pick(1, 24); }
  std::string word(int n) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string w;
    for (int i = pick(1, n); i > 0; --i) w += kAlphabet[pick(0, 35)];
    return w;
  }
  std::string host() { return "192.0.2." + std::to_string(pick(2, 250)); }
  void typed(const std::string& line) { lines_.push_back(line); }
  std::string text() const {
    std::string t = "!\n";
    for (const std::string& line : lines_) {
      const size_t colon = line.find(": ");
      if (line.rfind("interface ", 0) == 0 && colon != std::string::npos) {
        t += line.substr(0, colon) + "\n " + line.substr(colon + 2) + "\n!\n";
      } else {
        t += line + "\n!\n";
      }
    }
    return t;
  }

 private:
  std::mt19937 rnd_;
  std::vector<int> free_;
  std::vector<std::string> lines_;
};

std::string str(int v) { return std::to_string(v); }

void spanning_tree_rstp(Generated& g) {
  const int forward = g.pick(10, 30);
  int age = 20;
  while (age == 20) age = g.pick(6, std::min(40, 2 * (forward - 1)));
  const int p0 = g.any_port(), p1 = g.any_port(), p2 = g.any_port(), p3 = g.any_port();
  g.typed("spanning-tree forceversion 8021w");
  // The max age first when it is below the factory forward delay's floor.
  if (age <= 20) {
    g.typed("spanning-tree max-age " + str(age));
    g.typed("spanning-tree forward-time " + str(forward));
  } else {
    g.typed("spanning-tree forward-time " + str(forward));
    g.typed("spanning-tree max-age " + str(age));
  }
  g.typed("spanning-tree priority " + str(4096 * g.choice({0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 15})));
  g.typed("interface " + str(p0) + ": spanning-tree cost " + str(g.pick(1, 200000000)));
  g.typed("interface " + str(p1) + ": spanning-tree priority " + str(16 * g.choice({0, 1, 2, 3, 4, 5, 6, 7, 9})));
  g.typed("spanning-tree port edge enable ports " + str(p1));
  g.typed(std::string("spanning-tree port force-p2plink ") + g.choice({"enable", "disable"}) + " ports " + str(p2));
  g.typed("spanning-tree port root-guard enable ports " + str(p3));
  g.typed("interface " + str(p0) + ": spanning-tree participation disable");
}

void spanning_tree_mstp(Generated& g, const std::vector<int>& vids) {
  const int forward = g.pick(16, 30);
  int age = 20;
  while (age == 20) age = g.pick(6, std::min(40, 2 * (forward - 1)));
  const int msti = g.pick(1, 15);
  int hops = 20;
  while (hops == 20) hops = g.pick(6, 40);
  const int p0 = g.any_port(), p1 = g.any_port(), p2 = g.any_port();
  g.typed("spanning-tree forceversion 8021s");
  g.typed("spanning-tree configuration name r" + str(g.pick(0, 9999)));
  g.typed("spanning-tree configuration revision " + str(g.pick(1, 65535)));
  g.typed("spanning-tree max-hops " + str(hops));
  // The forward delay first: the max age it allows is checked against it.
  g.typed("spanning-tree forward-time " + str(forward));
  g.typed("spanning-tree max-age " + str(age));
  g.typed("spanning-tree mst instance add vlan " + str(vids[0]) + "," + str(vids[1]) + " mstpid " + str(msti));
  g.typed("spanning-tree mst bridgepri " + str(msti) + " " + str(4096 * g.pick(0, 15)));
  g.typed("spanning-tree mst bridgepri 0 " + str(4096 * g.choice({0, 1, 2, 3, 4, 5, 6, 7, 9, 10})));
  g.typed("spanning-tree mst cost " + str(msti) + " " + str(g.pick(1, 200000000)) + " ports " + str(p0));
  g.typed("spanning-tree mst priority " + str(msti) + " " + str(16 * g.choice({0, 1, 2, 3, 4, 5, 6, 7, 9})) +
          " ports " + str(p0));
  g.typed("spanning-tree mst cost 0 " + str(g.pick(1, 200000000)) + " ports " + str(p1));
  g.typed("spanning-tree port edge enable ports " + str(p2));
  g.typed("spanning-tree port force-p2plink disable ports " + str(p1));
  g.typed("spanning-tree port migration-check enable ports " + str(p0));
}

std::string hex2(int v) {
  char b[4];
  std::snprintf(b, sizeof b, "%02x", v & 0xff);
  return b;
}

// Every item a text carries away from its factory value, the spanning tree
// in mode ("rstp" or "mstp").
// trunk: two ports no line takes, for a static trunk.
std::string generated_text(const std::string& mode, uint32_t seed, std::array<int, 2>* trunk) {
  Generated g(mode, seed);
  std::set<int> vid_set;
  while (vid_set.size() < 3) vid_set.insert(g.pick(2, 3999));
  const std::vector<int> vids(vid_set.begin(), vid_set.end());
  g.typed("snmp group add rw version 2 access rw");
  g.typed("snmp user add rwu group rw version 2");
  g.typed("snmp community add private group rw mgmt-ip 0.0.0.0");
  g.typed("mgmt-accesslist ipaddr 127.0.0.1");
  g.typed("mgmt-accesslist ipaddr " + g.host());
  g.typed("mgmt-accesslist enable");
  g.typed("network sysinfo sysname " + g.word(12));
  g.typed("network sysinfo syslocate " + g.word(8) + " " + g.word(8));
  g.typed("network sysinfo syscontact " + g.word(10));
  g.typed("network admin-timeout " + str(g.pick(1800, 3600)));
  const int lag0 = g.port(), lag1 = g.port(), tag0 = g.port(), tag1 = g.port(), untag = g.port();
  const int mgmt = vids[static_cast<size_t>(g.pick(0, 2))];
  const std::string tagged = str(std::min(tag0, tag1)) + "," + str(std::max(tag0, tag1));
  for (int v : vids) g.typed("vlan add number " + str(v));
  g.typed("vlan port ports port-configure " + str(vids[0]) + " tagged " + tagged);
  g.typed("vlan port ports port-configure " + str(vids[1]) + " untagged " + str(untag));
  g.typed("interface " + str(untag) + ": vlan pvid " + str(vids[1]));
  g.typed("vlan port ports protected enable " + tagged);
  g.typed("interface " + str(tag0) + ": vlan dropnq enable");
  g.typed("vlan ingress drop");
  g.typed("network mgmt-vlan " + str(mgmt));
  g.typed("link-aggregation addport lag 1 port " + str(std::min(lag0, lag1)) + "," + str(std::max(lag0, lag1)));
  g.typed("interface " + str(lag0) + ": lacp priority " + str(g.pick(1, 65535)));
  g.typed("lacp-syspri system-priority " + str(g.pick(1, 65535)));
  g.typed("vlan lag vlan " + str(vids[2]) + " tagged lags lag1");
  if (mode == "rstp") {
    spanning_tree_rstp(g);
  } else {
    spanning_tree_mstp(g, vids);
  }
  const std::string server = "s" + g.word(8);
  const int speed = g.port(), sec = g.port(), dot1x = g.port(), mirror = g.port(), mac = g.port();
  const int rate = g.any_port(), storm = g.any_port(), qos = g.any_port(), igmp = g.any_port(), gvrp = g.any_port();
  const std::string sp = "interface " + str(speed) + ": ";
  g.typed(sp + "speed " + g.choice<std::string>({"10fd", "10hd", "100hd"}));
  g.typed(sp + "flow-control enable");
  g.typed("interface " + str(rate) + ": rate-limit " + g.choice<std::string>({"ingress", "egress"}) + " " +
          str(g.pick(0, 1) != 0 ? 64 * g.pick(1, 28) : 1024 * g.pick(2, 100)));
  g.typed("interface " + str(storm) + ": storm-control " +
          g.choice<std::string>({"broadcast", "all-cast", "broadcast-unknown"}) + " " +
          str(g.choice({64, 256, 1024, 10240, 65536, 102400})));
  g.typed(sp + "admin-mode disable");
  g.typed("interface g2: auto-negotiate disable");
  g.typed("interface " + str(sec) + ": port-security lock-mode dynamic max-entries " + str(g.pick(1, 24)));
  g.typed("interface " + str(mac) + ": port-security lock-mode static");
  g.typed("interface " + str(mac) + ": port-security add 00-10-18-00-" + hex2(g.pick(0, 255)) + "-" +
          hex2(g.pick(0, 255)));
  g.typed("static-address add 00-10-18-01-" + hex2(g.pick(0, 255)) + "-" + hex2(g.pick(0, 255)) + " vid 1 port " +
          str(speed));
  int aging = 300;
  while (aging == 300) aging = 10 + 7 * g.pick(0, 14284);
  g.typed("bridge aging-time " + str(aging));
  g.typed("monitor enable");
  // The source any port but the destination (which no other setting takes).
  g.typed("monitor des " + str(mirror) + " probetype " +
          g.choice<std::string>({"bidirection", "ingress", "egress"}) + " src " +
          str(rate != mirror ? rate : rate % 24 + 1));
  // Each map under its mode, then either mode.
  g.typed("qos cos priority " + str(g.pick(0, 7)) + " queue " + str(g.pick(1, 4)));
  g.typed("qos qos-advanced dscp");
  g.typed("qos dscp " + str(g.pick(0, 63)) + " queue " + str(g.pick(1, 4)));
  g.typed("qos qos-advanced ip_precedence");
  g.typed("qos ip-precedence " + str(g.pick(0, 7)) + " queue " + str(g.pick(1, 4)));
  g.typed("qos qos-advanced " + g.choice<std::string>({"dscp", "ip_precedence"}));
  g.typed("qos wrr weight " + str(g.pick(1, 15)) + " queue " + str(g.pick(1, 4)));
  g.typed("interface " + str(qos) + ": qos port-based status enable");
  g.typed("interface " + str(qos) + ": rmon-counter enable");
  g.typed("dot1x enable");
  g.typed("dot1x port-control enable port " + str(dot1x));
  g.typed("radius-server ip " + g.host() + " udpport " + str(g.pick(1, 65535)) + " key " + g.word(10));
  g.typed("set igmp enable");
  g.typed("set igmp last-memberquery " + str(g.pick(2, 200)));
  g.typed("set igmp robustness " + str(g.pick(3, 20)));
  g.typed("set igmp router-port ports " + str(igmp));
  g.typed("set igmp-querier enable");
  g.typed("set static-mcast name " + g.word(8) + " add vid 1 mac 01-00-5e-00-" + hex2(g.pick(0, 127)) + "-" +
          hex2(g.pick(0, 255)) + " member port " + str(igmp));
  g.typed("gvrp enable");
  g.typed("gvrp port_enable " + str(gvrp));
  int zone = 20;
  while (zone == 20) zone = g.pick(1, 59);
  g.typed("sntp timezone " + str(zone));
  g.typed("sntp daylight enable");
  g.typed("sntp server enable");
  g.typed("sntp server ipaddr " + g.host());
  g.typed("tacplus add server " + g.host() + " priority 1 key " + g.word(10) + " port 49 timeout " +
          str(g.pick(1, 30)));
  g.typed("ssh disable");
  g.typed("https enable");
  g.typed("snmp group add " + g.word(8) + " version 2 access " + g.choice<std::string>({"ro", "rw"}));
  g.typed("snmp trapstation add " + g.host() + " community private type both trap-version 2");
  char engine[32];
  std::snprintf(engine, sizeof engine, "800007e5%04x", static_cast<unsigned>(g.pick(0, 0xffff)));
  g.typed(std::string("snmp engine-id hex_string ") + engine);
  g.typed("rmon event index " + str(g.pick(1, 60)) + " event_type " + str(g.pick(1, 4)) + " community " +
          g.word(8) + " owner " + g.word(8) + " desc " + g.word(10));
  g.typed("log log-server name " + server + " add ipaddr " + g.host() + " port " + str(g.pick(1, 65535)) +
          " facility " + str(g.pick(16, 23)));
  g.typed("log logging-target server name " + server + " enable log-level " +
          g.choice<std::string>({"error", "warning", "info"}));
  // Levels other than each target's factory one.
  g.typed("log logging-target memory " +
          g.choice<std::string>({"disable log-level error", "enable log-level debug"}));
  g.typed("log logging-target flash " + g.choice<std::string>({"enable log-level info", "enable log-level debug"}));
  g.typed("network dhcp-relay mode enable");
  g.typed("network dhcp-relay server " + g.host());
  // Any VLAN but the management one.
  int relay = mgmt;
  while (relay == mgmt) relay = vids[static_cast<size_t>(g.pick(0, 2))];
  g.typed("network dhcp-relay vlan " + str(relay) + " add");
  g.typed("network parms 10.0.0." + str(g.pick(27, 250)) + " 255.255.255.0 10.0.0.1");
  g.typed("log logging-target console " +
          g.choice<std::string>({"disable log-level warning", "enable log-level info"}));
  *trunk = {g.port(), g.port()};
  return g.text();
}

}  // namespace

namespace {

// The seed of this run: RESTORE_SEED, else drawn and put there, so that the
// process each mode runs in draws the same.
uint32_t run_seed() {
  if (const char* s = std::getenv("RESTORE_SEED"); s != nullptr && *s != '\0') {
    return static_cast<uint32_t>(std::strtoul(s, nullptr, 10));
  }
  const uint32_t seed = std::random_device{}();
  setenv("RESTORE_SEED", std::to_string(seed).c_str(), 1);
  return seed;
}

std::vector<size_t> command_lines(const std::vector<std::string>& lines) {
  std::vector<size_t> at;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t first = lines[i].find_first_not_of(' ');
    if (first != std::string::npos && lines[i][first] != '!') at.push_back(i);
  }
  return at;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of a text but its comments.
std::vector<std::string> commands_of(const std::string& text) {
  std::vector<std::string> lines = split(text);
  std::erase_if(lines, [](const std::string& line) { return line.empty() || line[0] == '!'; });
  return lines;
}

std::string broken(std::vector<std::string> lines, size_t i) {
  const size_t indent = lines[i].find_first_not_of(' ');
  lines[i].insert(indent, "xyzzy ");
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Settings no line carries, made as the web and SNMP make them: a static
// trunk, a port's default priority, a port taking tagged frames only, and
// RSTP's hello time.
void beyond_the_text(const std::string& mode, uint32_t seed, const std::array<int, 2>& ports) {
  std::mt19937 rnd(seed + 7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rnd); };
  UserPortBitmap trunk{};
  ASSERT_EQ(upbmp_alloc(&trunk, 26), 0);
  for (int p : ports) upbmp_add(&trunk, p);
  EXPECT_EQ(trunk_static_set(1, &trunk, pick(1, 3)), 0);
  upbmp_free(&trunk);
  int lp = 0;
  ASSERT_TRUE(uport_lport(pick(1, 24), &lp));
  EXPECT_EQ(bcmx_port_untagged_priority_set(lp, pick(1, 7)), 0);
  ASSERT_TRUE(uport_lport(pick(1, 24), &lp));
  EXPECT_EQ(bcmx_port_discard_set(lp, BCM_PORT_DISCARD_UNTAG), 0);
  if (mode == "rstp") FE_Rstp_SetHelloTime(static_cast<uint32_t>(100 * pick(1, 2)));
}

// A port-based switch: the groups the web makes, drawn from seed.
void port_based_groups(uint32_t seed) {
  std::mt19937 rnd(seed);
  std::vector<int> left;
  for (int p = 1; p <= 26; ++p) left.push_back(p);
  std::shuffle(left.begin(), left.end(), rnd);
  wss_vlanmgr_mode_set(1, 0);
  const int groups = std::uniform_int_distribution<int>(2, 5)(rnd);
  for (int k = 0; k < groups && !left.empty(); ++k) {
    UserPortBitmap m{};
    ASSERT_EQ(upbmp_alloc(&m, 26), 0);
    const size_t n = std::min(left.size(), static_cast<size_t>(std::uniform_int_distribution<int>(1, 6)(rnd)));
    for (size_t i = 0; i < n; ++i) upbmp_add(&m, left[i]);
    left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n));
    const char name[] = {'g', static_cast<char>('0' + k), '\0'};
    EXPECT_EQ(wss_vlanmgr_group_add(static_cast<uint32_t>(k + 1), name, &m), 0);
    upbmp_free(&m);
  }
}

// The names of the variables that differ between two images.
std::string differing(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string out;
  std::set<std::string> names;
  for (const auto& [name, value] : a) names.insert(name);
  for (const auto& [name, value] : b) names.insert(name);
  for (const std::string& name : names) {
    const auto x = a.find(name);
    const auto y = b.find(name);
    if (x == a.end() || y == b.end() || x->second != y->second) out += " " + name;
  }
  return out;
}

// The switch made to run mode's generated configuration, saved; then its
// backup restored with each line broken in turn. What was found wrong, a
// line each.
// The items a text carries that mode's configuration leaves at their factory
// values: each spanning tree mode keeps the other's items at their defaults
// (leaving a mode resets them), and port-based groups exclude 802.1Q VLANs.
const std::map<std::string, std::set<std::string>> kUnmoved = {
    {"rstp", {"pvlan", "mstp", "mstp_extend"}}, {"mstp", {"pvlan", "rstpconf"}}};

// The line being broken, and when the last restore ended (real time): a
// restore that does not end within a minute fails the test at once, naming
// its line, rather than leaving it to the test's time-out.
std::atomic<size_t> g_line{0};
std::atomic<int64_t> g_ended_ms{0};

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void watch_restores() {
  g_ended_ms = now_ms();
  std::thread([] {
    while (now_ms() - g_ended_ms.load() < 60000) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::fprintf(stderr, "the restore with line %zu broken did not end\n", g_line.load());
    std::_Exit(1);
  }).detach();
}

std::string every_line_broken(const std::string& mode, uint32_t seed) {
  switch_up();
  watch_restores();
  std::ostringstream wrong;
  ConfigImage factory;
  if (config_image_take(&factory) != 1) return "no factory image\n";
  if (mode == "port-based") {
    Generated g(mode, seed);
    g.typed("snmp group add rw version 2 access rw");
    g.typed("network sysinfo sysname g" + str(g.pick(0, 9999)));
    g.typed("ssh disable");
    g.typed("bridge aging-time " + str(10 + 7 * g.pick(1, 1000)));
    const XcliRestoreResult r = restore(g.text());
    if (r.status != XcliRestoreStatus::taken) wrong << "the configuration was not taken\n";
    port_based_groups(seed);
  } else {
    std::array<int, 2> trunk{};
    const std::string text = generated_text(mode, seed, &trunk);
    const XcliRestoreResult r = restore(text);
    if (r.status != XcliRestoreStatus::taken) {
      wrong << "the configuration was not taken: line " << r.first_number << " (" << r.first_text << ")\n"
            << g_said << "\n" << text;
      return wrong.str();
    }
    beyond_the_text(mode, seed, trunk);
  }
  if (config_save_all() != 1) return "not saved\n";
  ConfigImage before;
  std::map<std::string, std::string> nvram_before;
  if (config_image_take(&before) != 1 || config_nvram_image_take(&nvram_before) != 1) return "no image\n";
  std::set<std::string> unmoved;
  for (const ConfigItemRow& row : config_item_rows()) {
    if (row.text == ConfigTextPart::carried && factory.vars[row.name] == before.vars[row.name]) unmoved.insert(row.name);
  }
  if (const auto it = kUnmoved.find(mode); it != kUnmoved.end() ? unmoved != it->second : unmoved.count("pvlan") != 0) {
    wrong << "items the text carries left at factory:";
    for (const std::string& name : unmoved) wrong << " " << name;
    wrong << "\n";
  }
  const std::string text = backup();
  const std::vector<std::string> lines = split(text);
  for (size_t i : command_lines(lines)) {
    g_line = i + 1;
    const XcliRestoreResult r = restore(broken(lines, i));
    g_ended_ms = now_ms();
    ConfigImage after;
    std::map<std::string, std::string> nvram_after;
    config_image_take(&after);
    config_nvram_image_take(&nvram_after);
    const std::string items = differing(before.vars, after.vars);
    const std::string nvram = differing(nvram_before, nvram_after);
    if (r.status != XcliRestoreStatus::refused || r.first_number != i + 1 || !r.put_back || !items.empty() ||
        !nvram.empty()) {
      wrong << "line " << i + 1 << " (" << lines[i] << "): first refused line " << r.first_number << " ("
            << r.first_text << "), put back " << r.put_back << ", items that differ:" << items
            << ", NVRAM variables that differ:" << nvram << "\n";
    }
  }
  // Unbroken, it is taken; the switch then writes the same lines but for
  // what no line carries (its "! left out" lines, which the port-based
  // groups are).
  if (const XcliRestoreResult r = restore(text); r.status != XcliRestoreStatus::taken) {
    wrong << "the unbroken backup was refused: line " << r.first_number << " (" << r.first_text << ")\n";
  } else if (commands_of(backup()) != commands_of(text)) {
    wrong << "the unbroken backup restored writes another text:\n" << backup() << "\n";
  }
  if (!wrong.str().empty()) wrong << "the backup:\n" << text;
  return wrong.str();
}

// The priority of MSTI id as the engine runs it.
int msti_priority(uint32_t id) {
  MstpBridgeInfo b{};
  const int32_t slot = FE_Mstp_SlotOfMsti(id);
  if (slot < 0 || FE_Mstp_GetBridgeParam(static_cast<int16_t>(slot), &b) != 0) return -1;
  return b.bridgeId.priority & 0xF000;
}

}  // namespace

// Every bridge priority an MSTI can hold, the CIST's factory 32768 among
// them (an MSTI starts at 4096), comes back from the switch's own backup.
// In a process of its own: the switch stays up until the process ends.
TEST(MstiPriority, EveryValueComesBackFromTheBackup) {
  expect_in_own_process([] {
    switch_up();
    std::ostringstream wrong;
    for (int round = 0; round < 2; ++round) {
      // MSTIs 1 to 15 at 4096 x (id - round): 0 to 61440 over both rounds.
      std::string text = "spanning-tree forceversion 8021s\n";
      for (int id = 1; id <= 15; ++id) text += "vlan add number " + str(100 + id) + "\n";
      for (int id = 1; id <= 15; ++id) {
        text += "spanning-tree mst instance add vlan " + str(100 + id) + " mstpid " + str(id) + "\n";
        text += "spanning-tree mst bridgepri " + str(id) + " " + str(4096 * (id - round)) + "\n";
      }
      if (restore(text).status != XcliRestoreStatus::taken) return "the text was refused:\n" + g_said;
      const std::string saved = backup();
      if (restore(saved).status != XcliRestoreStatus::taken) return "the backup was refused:\n" + g_said;
      for (int id = 1; id <= 15; ++id) {
        const int got = msti_priority(static_cast<uint32_t>(id));
        if (got != 4096 * (id - round)) wrong << "MSTI " << id << ": " << got << ", set " << 4096 * (id - round) << "\n";
      }
      if (commands_of(backup()) != commands_of(saved)) wrong << "the backup restored writes another text\n";
      if (!wrong.str().empty()) wrong << "the backup:\n" << saved;
    }
    return wrong.str();
  });
}

// Both spanning tree modes and port-based VLAN mode, each in a process of
// its own (a factory switch each).
class WholeRestore : public testing::TestWithParam<const char*> {};

TEST_P(WholeRestore, ABackupWithAnyLineBrokenPutsEveryItemBack) {
  const uint32_t seed = run_seed();
  const std::string mode = GetParam();
  SCOPED_TRACE(mode + " seed " + std::to_string(seed) + " (RESTORE_SEED=" + std::to_string(seed) + " replays it)");
  std::printf("%s seed %u (RESTORE_SEED=%u replays it)\n", mode.c_str(), seed, seed);
  expect_in_own_process([&] { return every_line_broken(mode, seed); });
}

INSTANTIATE_TEST_SUITE_P(Modes, WholeRestore, testing::Values("rstp", "mstp", "port-based"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });
