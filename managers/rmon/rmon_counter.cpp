// The counter thread "rmon_counter": the 17 etherStats counters of every
// valid etherStats row, as 64-bit differences from a baseline taken when the
// row was activated; and the one source of a port's counters that the
// statistics and the history both read.
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "managers/rmon/rmon_alarm.h"
#include "managers/rmon/rmon_probe.h"
#include "platform/kit/bcm_stat.h"
#include "platform/kit/sal.h"

namespace {

// The kit counters of etherStats columns 3..19 (0-based 2..18), in order.
// Every etherStats counter counts what the port received (RFC 2819); the
// chip's own octet, packet, broadcast, multicast and size counters count
// what it sends too, so their receive-side twins are read.
constexpr std::array<bcm_stat_val_t, kRmonPortCounters> kCounters = {
    snmpEtherStatsDropEvents,            snmpEtherStatsRxOctets,
    snmpEtherStatsRxPkts,                snmpEtherStatsRxBroadcastPkts,
    snmpEtherStatsRxMulticastPkts,       snmpEtherStatsCRCAlignErrors,
    snmpEtherStatsUndersizePkts,         snmpEtherStatsOversizePkts,
    snmpEtherStatsFragments,             snmpEtherStatsJabbers,
    snmpEtherStatsCollisions,            snmpEtherStatsRxPkts64Octets,
    snmpEtherStatsRxPkts65to127Octets,   snmpEtherStatsRxPkts128to255Octets,
    snmpEtherStatsRxPkts256to511Octets,  snmpEtherStatsRxPkts512to1023Octets,
    snmpEtherStatsRxPkts1024to1518Octets,
};
constexpr uint32_t kFirstCounterColumn = 2;

struct PortState {
  rmon_entry* row = nullptr;
  std::array<uint64_t, kCounters.size()> base{};
  bool read_failed = false;  // the last pass could not read a counter
};

// One element per user port, sized at start-up; cells and baselines are
// touched under the cell lock.
std::vector<PortState> g_ports;
std::atomic<rmon_counter_read_fn> g_read_hook{nullptr};

int read_counter(uint32_t lport, bcm_stat_val_t type, uint64_t* value) {
  rmon_counter_read_fn hook = g_read_hook.load();
  if (hook != nullptr) return hook(lport, static_cast<int>(type), value);
  return bcmx_stat_get(static_cast<bcmx_lport_t>(lport), type, value);
}

// One pass over one port's row.
void sample_port(uint32_t uport, PortState& ps) {
  rmon_entry* row = ps.row;
  bool baseline = false;
  {
    RmonCellLock lock;
    row->flags &= ~kRmonFlagSampling;
    if (row->status != kRmonValid) return;
    row->flags |= kRmonFlagSampling;
    baseline = (row->flags & kRmonFlagBaseline) != 0;
  }
  uint32_t lport = 0;
  bool failed = uport_to_ulpm(static_cast<int32_t>(uport), &lport) != 0;
  for (size_t i = 0; i < kCounters.size() && !failed; ++i) {
    sal_usleep(1);
    uint64_t value = 0;
    if (read_counter(lport, kCounters[i], &value) != 0) {
      failed = true;
      break;
    }
    RmonCellLock lock;
    // Activated again while this pass ran: the next pass takes the baseline.
    if (!baseline && (row->flags & kRmonFlagBaseline) != 0) break;
    if (row->status != kRmonValid) break;
    if (baseline) ps.base[i] = value;
    rmon_var* c = rmon_cell(row, kFirstCounterColumn + static_cast<uint32_t>(i));
    if (c != nullptr && c->size >= 8) {
      const uint64_t diff = value - ps.base[i];
      std::memcpy(c->value, &diff, 8);
      c->length = 8;
    }
  }
  if (failed != ps.read_failed) {
    // Logged when it starts and when it ends, not on every pass.
    event_logf(LOG_WARNING, kRmonLogModule, "%s %u%s\n", "Falha na leitura de contadores da porta", uport,
               failed ? "" : ": recuperada");
    ps.read_failed = failed;
  }
  RmonCellLock lock;
  row->flags &= ~kRmonFlagSampling;
  // A pass that could not read every counter keeps bit 0: the baseline is
  // taken again, whole, at the next pass.
  if (baseline && !failed) row->flags &= ~kRmonFlagBaseline;
}

}  // namespace

void rmon_counter_read_hook_set(rmon_counter_read_fn fn) { g_read_hook.store(fn); }

int rmon_port_counters_read(uint32_t uport, uint64_t* values, uint32_t count) {
  uint32_t lport = 0;
  if (values == nullptr || count > kCounters.size() || uport_to_ulpm(static_cast<int32_t>(uport), &lport) != 0)
    return -1;
  for (uint32_t i = 0; i < count; ++i) {
    const int rc = read_counter(lport, kCounters[i], &values[i]);
    if (rc != 0) return rc < 0 ? rc : -1;
  }
  return 0;
}

int rmon_port_entries_alloc() {
  const uint32_t n = rmon_port_count();
  g_ports.assign(n, PortState{});
  return 0;
}

int rmon_counter_base_alloc() {
  for (PortState& ps : g_ports) ps.base.fill(0);
  return 0;
}

void rmon_port_entry_register(uint32_t port_index, rmon_entry* row) {
  if (port_index >= g_ports.size()) return;
  RmonCellLock lock;
  g_ports[port_index].row = row;
}

void rmon_counter_state_free() {
  std::vector<PortState>().swap(g_ports);
}

// Bit 1 of a row's flags is set while this thread samples it.
void rmon_counter_thread(void*) {
  for (;;) {
    uint32_t period = rmon_counter_period_get();
    while (period == 0) {
      sal_sleep(1);
      period = rmon_counter_period_get();
    }
    sal_usleep(period);
    for (uint32_t p = 0; p < g_ports.size(); ++p) {
      if (g_ports[p].row == nullptr) continue;
      sample_port(p + 1, g_ports[p]);
    }
  }
}
