#include "snmp/agent/snmpd.h"

#include <deque>
#include <mutex>

// Placeholder until the agent thread exists: work is kept, never run.
namespace {
std::mutex g_lock;
std::deque<std::function<void()>> g_queue;
}  // namespace

void cyg_net_snmp_init() {}

int snmpd_post(std::function<void()> fn) {
  std::lock_guard<std::mutex> g(g_lock);
  g_queue.push_back(std::move(fn));
  return 0;
}

int snmpd_call(std::function<void()>) { return -1; }

bool snmpd_in_agent_thread() { return false; }
