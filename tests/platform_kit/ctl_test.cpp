#include <fcntl.h>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/board/board.h"
#include "platform/ctl/ctl.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_trunk.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/sim/sim.h"
#include "platform/wire/wire.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> run(const std::string& line) {
  std::vector<std::string> reply;
  ctl_execute(line, reply);
  return reply;
}

std::string last(const std::vector<std::string>& reply) { return reply.empty() ? "" : reply.back(); }

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

class CtlCommands : public ::testing::Test {
 protected:
  void SetUp() override { sim::chip_reset(0); }
  void TearDown() override {
    for (int p : {1, 25}) sim::port_force_link(0, p, sim::LinkForce{});
    wire_detach_all();
    bcm_trunk_fail_next_create(0);
  }
};

TEST_F(CtlCommands, Replies) {
  struct Case {
    const char* line;
    const char* final_prefix;
  };
  const Case cases[] = {
      {"ping", "ok"},
      {"  ping  ", "ok"},
      {"ping extra", "err"},
      {"", "err empty"},
      {"   ", "err empty"},
      {"bogus", "err unknown"},
      {"PING", "err unknown"},
      {"link", "err"},
      {"link 27 up", "err bad port"},
      {"link 0 up", "err bad port"},
      {"link g3 up", "err bad port"},
      {"link 1 sideways", "err"},
      {"link 1 up speed", "err"},
      {"link 1 up speed 55", "err"},
      {"link 1 up duplex quarter", "err"},
      {"link 1 up colour red", "err"},
      {"link 1 up speed 10 speed 100", "err"},
      {"wire", "err"},
      {"wire attach 3", "err"},
      {"wire attach 3 bad/name", "err bad interface"},
      {"wire attach 3 waytoolonginterfacename", "err bad interface"},
      {"wire attach 99 eth0", "err bad port"},
      {"wire detach x", "err bad port"},
      {"button", "err"},
      {"button hold", "err"},
      {"button hold -1", "err"},
      {"button hold 1x", "err"},
      {"button hold 99999999999", "err"},
      {"button press 3", "err"},
      {"fault", "ok"},
      {"fault trunk-create", "err"},
      {"fault trunk-create x", "err"},
      {"fault trunk-create 1001", "err"},
      {"fault overheat 1", "err unknown fault"},
      {"show", "err"},
      {"show nosuchtable", "err unknown table"},
      {"show vlan extra", "err"},
      {"counters", "err"},
      {"counters 0", "err bad port"},
      {"a b c d e f g h i j k l m n o p q", "err too many"},
      {"help", "ok"},
  };
  for (const Case& c : cases) {
    const auto reply = run(c.line);
    EXPECT_TRUE(starts_with(last(reply), c.final_prefix)) << c.line << " -> " << last(reply);
    for (size_t i = 0; i + 1 < reply.size(); ++i) {
      EXPECT_FALSE(starts_with(reply[i], "ok") || starts_with(reply[i], "err")) << c.line;
    }
  }
  EXPECT_EQ(run("ping"), (std::vector<std::string>{"pong", "ok"}));
}

TEST_F(CtlCommands, LinkForcesTheChipPortBehindTheLabel) {
  ASSERT_EQ(last(run("link g1 up speed 1000 duplex full")), "ok");
  ASSERT_EQ(last(run("link 1 up speed 10 duplex half")), "ok");
  sim::chip_read(0, [](const sim::Chip& c) {
    EXPECT_TRUE(sim::port_link_up(c, 25));
    EXPECT_EQ(sim::port_speed(c, 25), 1000);
    EXPECT_TRUE(sim::port_link_up(c, 1));  // label 1 is chip port 1
    EXPECT_EQ(sim::port_speed(c, 1), 10);
    EXPECT_EQ(sim::port_duplex(c, 1), BCM_PORT_DUPLEX_HALF);
    EXPECT_FALSE(sim::port_link_up(c, 0));
    return 0;
  });
  const auto ports = run("show ports");
  ASSERT_EQ(ports.size(), 28u);  // 26 labels, the CPU port, "ok"
  EXPECT_TRUE(starts_with(ports[0], "1 chip 1:")) << ports[0];
  EXPECT_NE(ports[0].find(" up "), std::string::npos) << ports[0];
  EXPECT_TRUE(starts_with(ports[12], "13 chip 0:")) << ports[12];
  EXPECT_NE(ports[12].find(" down "), std::string::npos) << ports[12];
  EXPECT_TRUE(starts_with(ports[24], "G1 chip 25:")) << ports[24];
  EXPECT_TRUE(starts_with(ports[26], "cpu chip 24:")) << ports[26];
  EXPECT_TRUE(starts_with(last(run("link 1 up speed 1000")), "err"));  // a Fast Ethernet port
  ASSERT_EQ(last(run("link 1 down")), "ok");
  sim::chip_read(0, [](const sim::Chip& c) {
    EXPECT_FALSE(sim::port_link_up(c, 1));
    return 0;
  });
  ASSERT_EQ(last(run("link 1 auto")), "ok");  // back to the wire: none, so down
  sim::chip_read(0, [](const sim::Chip& c) {
    EXPECT_FALSE(sim::port_link_up(c, 1));
    return 0;
  });
}

// Every table the help names is shown, and the help names every table.
TEST_F(CtlCommands, ShowsTablesAndCounters) {
  std::string listed;
  for (const std::string& line : run("help")) {
    if (starts_with(line, "show ")) listed = line.substr(5);
  }
  std::vector<std::string> tables;
  for (size_t at = 0; at <= listed.size();) {
    const size_t bar = std::min(listed.find('|', at), listed.size());
    tables.push_back(listed.substr(at, bar - at));
    at = bar + 1;
  }
  EXPECT_EQ(tables, (std::vector<std::string>{"ports", "vlan", "l2", "stg", "trunk", "mcast", "mirror", "auth", "cpu",
                                               "accesses"}));
  for (const std::string& t : tables) {
    const auto reply = run("show " + t);
    EXPECT_EQ(last(reply), "ok") << t;
  }
  const auto accesses = run("show accesses");
  ASSERT_EQ(accesses.size(), 2u);
  EXPECT_TRUE(starts_with(accesses[0], "accesses ")) << accesses[0];
  const auto vlan = run("show vlan");
  EXPECT_GT(vlan.size(), 1u);  // VLAN 1 exists after reset
  EXPECT_EQ(last(run("counters g2")), "ok");
}

TEST_F(CtlCommands, WireAttachListDetach) {
  ASSERT_EQ(last(run("wire attach 3 kitio-none0")), "ok");
  auto list = run("wire list");
  ASSERT_EQ(list.size(), 27u);
  EXPECT_TRUE(starts_with(list[2], "3 if kitio-none0 absent link down")) << list[2];
  EXPECT_EQ(list[0], "1 none");
  EXPECT_EQ(list[25], "G2 none");
  ASSERT_EQ(last(run("wire detach 3")), "ok");
  list = run("wire list");
  EXPECT_EQ(list[2], "3 none");
}

TEST_F(CtlCommands, AnyLineGetsExactlyOneFinalReply) {
  const char* words[] = {"link", "wire", "show", "counters", "button", "hold", "attach", "detach",
                         "list", "up",   "down", "auto",     "speed",  "duplex", "full", "half",
                         "10",   "1000", "g1",   "26",       "0",      "-5",    "ports", "vlan",
                         "\t",   "x\x01", "\xff\xfe", "99999999999999999999", "ping", "help"};
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 3000; ++i) {
    std::string line;
    const int n = static_cast<int>(next() % 7);
    for (int w = 0; w < n; ++w) {
      if (w > 0) line += ' ';
      line += words[next() % (sizeof words / sizeof words[0])];
    }
    std::vector<std::string> reply;
    ctl_execute(line, reply);
    ASSERT_FALSE(reply.empty()) << line;
    const std::string& f = reply.back();
    ASSERT_TRUE(f == "ok" || starts_with(f, "err ")) << line << " -> " << f;
  }
  for (int p = 0; p < 27; ++p) sim::port_force_link(0, p, sim::LinkForce{});
  board_button_hold(0);
}

// ---- the socket ----------------------------------------------------------


class Client {
 public:
  explicit Client(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return ok_; }
  void send(const std::string& data) {
    ASSERT_EQ(::send(fd_, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size()));
  }
  // Reads lines until one is "ok" or starts with "err".
  std::vector<std::string> reply() {
    std::vector<std::string> lines;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      size_t nl;
      while ((nl = buf_.find('\n')) != std::string::npos) {
        lines.push_back(buf_.substr(0, nl));
        buf_.erase(0, nl + 1);
        if (lines.back() == "ok" || lines.back().rfind("err", 0) == 0) return lines;
      }
      if (std::chrono::steady_clock::now() > end) return lines;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char tmp[4096];
      const ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n <= 0) return lines;
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::string buf_;
};

TEST(CtlSocket, ServesClientsAndSurvivesBadLines) {
  TempDir tmp("switchd-ctl");
  const std::string path = tmp.path() + "/ctl.sock";
  ASSERT_EQ(ctl_start(path.c_str()), 0);
  struct stat st{};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ctl_start(path.c_str()), -1);  // already open

  Client a(path);
  Client b(path);
  ASSERT_TRUE(a.connected());
  ASSERT_TRUE(b.connected());
  a.send("ping\n");
  b.send("ping\r\n");
  EXPECT_EQ(a.reply(), (std::vector<std::string>{"pong", "ok"}));
  EXPECT_EQ(b.reply(), (std::vector<std::string>{"pong", "ok"}));

  // An overlong line, sent in pieces, is refused once and skipped.
  a.send(std::string(3000, 'x'));
  a.send(std::string(3000, 'y') + "\nping\n");
  EXPECT_EQ(a.reply(), (std::vector<std::string>{"err line too long"}));
  EXPECT_EQ(a.reply(), (std::vector<std::string>{"pong", "ok"}));
  // Exactly the limit is still a line (and an unknown command).
  a.send(std::string(kCtlMaxLine, 'z') + "\n");
  EXPECT_EQ(a.reply(), (std::vector<std::string>{"err unknown command (try help)"}));

  // Control bytes and NULs in a line.
  a.send(std::string("pi\0ng\n", 6));
  EXPECT_EQ(last(a.reply()), "err control characters in line");
  // Two commands in one write, answered in order.
  b.send("ping\nbogus\n");
  EXPECT_EQ(b.reply(), (std::vector<std::string>{"pong", "ok"}));
  EXPECT_TRUE(starts_with(last(b.reply()), "err"));
  {
    Client gone(path);  // connects and leaves at once
  }
  a.send("ping\n");
  EXPECT_EQ(a.reply(), (std::vector<std::string>{"pong", "ok"}));

  ctl_stop();
  EXPECT_FALSE(fs::exists(path));
  Client late(path);
  EXPECT_FALSE(late.connected());
}

TEST(CtlSocket, PathRules) {
  TempDir tmp("switchd-ctl");
  // A regular file is never replaced.
  const std::string file = tmp.path() + "/file";
  std::ofstream(file) << "keep";
  EXPECT_EQ(ctl_start(file.c_str()), -1);
  EXPECT_EQ(fs::file_size(file), 4u);
  EXPECT_EQ(ctl_start(""), -1);
  EXPECT_EQ(ctl_start(nullptr), -1);
  EXPECT_EQ(ctl_start((tmp.path() + "/" + std::string(200, 'a')).c_str()), -1);
  EXPECT_EQ(ctl_start((tmp.path() + "/missing/dir/sock").c_str()), -1);

  // A stale socket left by a process that died is replaced.
  const std::string path = tmp.path() + "/stale.sock";
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ::close(fd);
  }
  ASSERT_EQ(ctl_start(path.c_str()), 0);
  Client c(path);
  ASSERT_TRUE(c.connected());
  c.send("ping\n");
  EXPECT_EQ(c.reply(), (std::vector<std::string>{"pong", "ok"}));
  ctl_stop();
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace

// A trunk creation the control socket made fail creates nothing, in the
// number asked; the chip's reset keeps what is still pending.
TEST_F(CtlCommands, TrunkCreationFaults) {
  ASSERT_EQ(run("fault trunk-create 2"), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(run("fault"), (std::vector<std::string>{"trunk-create 2", "port-priority 0", "ok"}));
  EXPECT_EQ(bcmx_trunk_create_id(1), BCM_E_RESOURCE);
  sim::chip_reset(0);
  int tid = -1;
  EXPECT_EQ(bcmx_trunk_create(&tid), BCM_E_RESOURCE);
  sim::chip_read(0, [](const sim::Chip& c) {
    for (const sim::Trunk& t : c.trunks) EXPECT_FALSE(t.valid);
    return 0;
  });
  EXPECT_EQ(bcmx_trunk_create_id(1), BCM_E_NONE);
  EXPECT_EQ(run("fault"), (std::vector<std::string>{"trunk-create 0", "port-priority 0", "ok"}));
  EXPECT_EQ(bcmx_trunk_destroy(1), BCM_E_NONE);
  ASSERT_EQ(last(run("fault trunk-create 5")), "ok");
  ASSERT_EQ(last(run("fault trunk-create 0")), "ok");
  EXPECT_EQ(bcmx_trunk_create_id(1), BCM_E_NONE);
  EXPECT_EQ(bcmx_trunk_destroy(1), BCM_E_NONE);
}

// A port priority set the control socket made fail changes nothing, in the
// number asked.
TEST_F(CtlCommands, PortPrioritySetFaults) {
  const bcmx_lport_t lp = bcmx_lport_first();
  ASSERT_EQ(bcmx_port_untagged_priority_set(lp, 0), BCM_E_NONE);
  ASSERT_EQ(run("fault port-priority 1"), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(bcmx_port_untagged_priority_set(lp, 5), BCM_E_FAIL);
  int prio = -1;
  EXPECT_EQ(bcmx_port_untagged_priority_get(lp, &prio), BCM_E_NONE);
  EXPECT_EQ(prio, 0);
  EXPECT_EQ(bcmx_port_untagged_priority_set(lp, 5), BCM_E_NONE);
  EXPECT_EQ(run("fault"), (std::vector<std::string>{"trunk-create 0", "port-priority 0", "ok"}));
  EXPECT_EQ(bcmx_port_untagged_priority_set(lp, 0), BCM_E_NONE);
}
