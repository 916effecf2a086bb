#include "snmp/backend/snmp_bus.h"

#include <array>
#include <atomic>
#include <mutex>

namespace {

struct Entry {
  SnmpBusHandler fn;
  void* arg;
};
constexpr size_t kPerChannel = 8;
struct Channel {
  std::array<Entry, kPerChannel> entries{};
  size_t count = 0;
};
std::array<std::array<Channel, 8>, 2> g_channels;
std::mutex g_lock;  // registration happens at start-up, calls on "snmpd"

// Read on "snmpd", reset by tests from their own thread.
std::atomic<uint32_t> g_port_count, g_aggr_count, g_rad_auth, g_rad_acct;

uint32_t fetch(std::atomic<uint32_t>& cache, uint32_t group, uint32_t item) {
  uint32_t v = cache.load();
  if (v == 0) {
    SnmpSystemRequest req{};
    req.group = group;
    req.item = item;
    snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
    v = req.value;
    cache.store(v);
  }
  return v;
}

uint32_t system_set(uint32_t item, uint32_t value) {
  SnmpSystemRequest req{};
  req.group = 0;
  req.op = SNMP_OP_SET;
  req.item = item;
  req.value = value;
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  return req.value;
}

}  // namespace

int snmp_bus_register(uint32_t major, uint32_t minor, SnmpBusHandler fn, void* arg) {
  if (major >= 2 || minor >= 8 || fn == nullptr) return -1;
  std::lock_guard<std::mutex> g(g_lock);
  Channel& ch = g_channels[major][minor];
  if (ch.count >= kPerChannel) return -1;
  ch.entries[ch.count++] = Entry{fn, arg};
  return 0;
}

int snmp_bus_call(uint32_t major, uint32_t minor, void* block) {
  if (major >= 2 || minor >= 8) return -1;
  if (block == nullptr) return 0;
  std::array<Entry, kPerChannel> entries;
  size_t count;
  {
    std::lock_guard<std::mutex> g(g_lock);
    const Channel& ch = g_channels[major][minor];
    entries = ch.entries;
    count = ch.count;
  }
  for (size_t i = 0; i < count; ++i) entries[i].fn(major, minor, block, entries[i].arg);
  return 0;
}

void snmp_bus_reset() {
  std::lock_guard<std::mutex> g(g_lock);
  for (auto& major : g_channels)
    for (auto& ch : major) ch = Channel{};
}

uint32_t snmp_bus_port_count() { return fetch(g_port_count, 1, 11); }
uint32_t snmp_bus_aggregator_count() { return fetch(g_aggr_count, 6, 99); }
uint32_t snmp_bus_radius_auth_count() { return fetch(g_rad_auth, 10, 123); }
uint32_t snmp_bus_radius_acct_count() { return fetch(g_rad_acct, 10, 127); }
void snmp_bus_reset_caches() {
  for (auto* c : {&g_port_count, &g_aggr_count, &g_rad_auth, &g_rad_acct}) c->store(0);
}

uint32_t snmp_bus_vlan_mode() {
  SnmpSystemRequest req{};
  req.item = 7;
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  return req.value;
}

int snmp_bus_authtrap_get(long* value) {
  SnmpSystemRequest req{};
  req.item = 8;
  snmp_bus_call(SNMP_BUS_APP, SNMP_BUS_SYSTEM, &req);
  if (value != nullptr) *value = static_cast<long>(req.value);
  return 0;
}

int snmp_bus_authtrap_set(long snmp_value) {
  system_set(8, snmp_value == 1 ? 1 : 0);
  return 0;
}

int snmp_bus_ipforwarding_set(long snmp_value) {
  system_set(10, snmp_value == 1 ? 1 : 0);
  return 1;
}

int snmp_bus_ipdefaultttl_set(long ttl) {
  // Only 1..255 reaches the back end: a cast alone would turn 257 into 1.
  if (ttl >= 1 && ttl <= 255) system_set(9, static_cast<uint32_t>(ttl));
  return 1;
}

int snmp_portlist_next_bit(const uint8_t* bits, int first, int limit) {
  if (bits == nullptr || limit <= first) return -1;
  for (int i = first < 0 ? 0 : first; i < limit; ++i)
    if (bits[i / 8] & (0x80 >> (i % 8))) return i;
  return -1;
}
