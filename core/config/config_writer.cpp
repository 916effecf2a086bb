#include "core/config/config_writer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/config/serialize.h"

namespace {

struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  int writers = 0;    // passes held, the restore's own thread not counted
  int announced = 0;  // restores accepted, not yet ended
  bool running = false;
  std::thread::id owner;
  ConfigGroupMask held_groups = 0;
  std::vector<std::string> held_items;
};
Gate g_gate;

// Passes the calling thread holds: a nested one never waits.
thread_local int t_passes = 0;

bool is_owner() { return g_gate.running && g_gate.owner == std::this_thread::get_id(); }

}  // namespace

ConfigWriterPass::ConfigWriterPass(uint32_t wait_ms) {
  std::unique_lock<std::mutex> hold(g_gate.lock);
  if (t_passes == 0 && !is_owner()) {
    auto free = [] { return g_gate.announced == 0 && !g_gate.running; };
    if (!g_gate.changed.wait_for(hold, std::chrono::milliseconds(wait_ms), free)) return;
    ++g_gate.writers;
    counted_ = true;
  }
  ++t_passes;
  admitted_ = true;
}

ConfigWriterPass::~ConfigWriterPass() {
  if (!admitted_) return;
  std::lock_guard<std::mutex> hold(g_gate.lock);
  --t_passes;
  if (counted_) {
    --g_gate.writers;
    g_gate.changed.notify_all();
  }
}

bool config_restore_pending() {
  std::lock_guard<std::mutex> hold(g_gate.lock);
  return g_gate.announced > 0 || g_gate.running;
}

void config_restore_announce() {
  std::lock_guard<std::mutex> hold(g_gate.lock);
  ++g_gate.announced;
}

void config_restore_withdraw() {
  std::lock_guard<std::mutex> hold(g_gate.lock);
  if (g_gate.announced > 0) --g_gate.announced;
  g_gate.changed.notify_all();
}

ConfigRestoreOwner::ConfigRestoreOwner(bool announced, uint32_t wait_ms) : announced_(announced) {
  std::unique_lock<std::mutex> hold(g_gate.lock);
  if (!announced_) ++g_gate.announced;
  announced_ = true;
  // A writer inside that waits for this restore would never leave.
  if (t_passes > 0) return;
  auto free = [] { return !g_gate.running && g_gate.writers == 0; };
  if (!g_gate.changed.wait_for(hold, std::chrono::milliseconds(wait_ms), free)) return;
  g_gate.running = true;
  g_gate.owner = std::this_thread::get_id();
  owned_ = true;
}

ConfigRestoreOwner::~ConfigRestoreOwner() {
  ConfigGroupMask groups = 0;
  std::vector<std::string> items;
  {
    std::lock_guard<std::mutex> hold(g_gate.lock);
    if (owned_) {
      g_gate.running = false;
      g_gate.owner = std::thread::id{};
      groups = std::exchange(g_gate.held_groups, 0);
      items = std::exchange(g_gate.held_items, {});
    }
    if (announced_ && g_gate.announced > 0) --g_gate.announced;
    g_gate.changed.notify_all();
  }
  // What others asked to save meanwhile, as the items now hold it.
  if (groups != 0) config_save_group(groups);
  for (const std::string& name : items) config_save_item(name.c_str());
}

bool config_restore_hold_save(const char* item, uint32_t group_mask) {
  std::lock_guard<std::mutex> hold(g_gate.lock);
  if (!g_gate.running || g_gate.owner == std::this_thread::get_id()) return false;
  g_gate.held_groups |= group_mask;
  if (item == nullptr) return true;
  for (const std::string& n : g_gate.held_items) {
    if (n == item) return true;
  }
  g_gate.held_items.emplace_back(item);
  return true;
}
