// The "snmpd" thread's work queue against the real library: work queued
// before the start runs after it, in order, on the agent thread; a call from
// another thread waits for its work; the agent answers on its port.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/netmode.h"
#include "platform/os/os.h"
#include "snmp/agent/snmpd.h"

namespace {

bool udp_free(uint16_t port) {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

TEST(SnmpdQueue, WorkBeforeTheStartRunsAfterItInOrderOnTheAgentThread) {
  EXPECT_FALSE(snmpd_in_agent_thread());
  EXPECT_EQ(snmpd_call([] {}), -1) << "no agent yet: nothing to wait for";

  std::mutex lock;
  std::vector<int> order;
  std::atomic<int> on_agent{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(snmpd_post([&, i] {
                std::lock_guard<std::mutex> g(lock);
                order.push_back(i);
                if (snmpd_in_agent_thread()) ++on_agent;
              }),
              0);
  }

  char dir[] = "/tmp/snmpd-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ASSERT_EQ(os_state_dir_set(dir), 0);
  NetMode mode;
  mode.port_offset = 0;
  for (int i = 0; i < 200 && mode.port_offset == 0; ++i) {
    const uint16_t off = static_cast<uint16_t>(30000 + (std::rand() % 20000));
    if (udp_free(static_cast<uint16_t>(off + 161))) mode.port_offset = off;
  }
  ASSERT_NE(mode.port_offset, 0);
  net_mode_set(mode);
  cyg_net_snmp_init();

  // A call waits for everything queued before it.
  bool ran_inside = false;
  ASSERT_EQ(snmpd_call([&] {
              ran_inside = snmpd_in_agent_thread();
              // A call from the agent thread runs at once.
              int nested = 0;
              EXPECT_EQ(snmpd_call([&] { nested = 1; }), 0);
              EXPECT_EQ(nested, 1);
            }),
            0);
  EXPECT_TRUE(ran_inside);
  {
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  }
  EXPECT_EQ(on_agent.load(), 3);

  // Several threads calling at once all get their work done.
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) EXPECT_EQ(snmpd_call([&] { ++done; }), 0);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(done.load(), 200);

  // The agent holds its port.
  EXPECT_FALSE(udp_free(static_cast<uint16_t>(mode.port_offset + 161)));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
