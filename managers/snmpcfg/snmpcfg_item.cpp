#include "managers/snmpcfg/snmpcfg_item.h"

#include <vector>

#include "core/config/record_item.h"
#include "core/ports/board.h"
#include "managers/snmpcfg/snmpcfg.h"
#include "managers/snmpcfg/snmpcfg_internal.h"

namespace {

constexpr uint32_t kSnmpVersion = 3;
constexpr uint32_t kEngineIdVersion = 1;

size_t ports() {
  int32_t n = board_info().uport_count;
  if (n < 0) return 0;
  return static_cast<size_t>(n) < kSnmpcfgMaxPorts ? static_cast<size_t>(n) : kSnmpcfgMaxPorts;
}

uint32_t record_size() { return static_cast<uint32_t>(kSnmpcfgRecordFixed + ports()); }

void save(std::span<uint8_t> rec) {
  if (rec.size() < record_size()) return;
  snmpcfg_record_write(rec.data(), ports());
}

void load(std::span<const uint8_t> rec) {
  if (rec.size() < record_size()) return;
  // The agent is rebuilt from scratch: what it holds now goes, the record's
  // tables come in whole.
  snmpcfg_agent_clear();
  snmpcfg_set_defaults();
  snmpcfg_record_read(rec.data(), ports());
  if (snmpcfg_enabled()) {
    snmpcfg_engineid_push();
    snmpcfg_apply_all();
  }
}

void engineid_save(std::span<uint8_t> rec) {
  if (!rec.empty()) rec[0] = 0;
}
void engineid_load(std::span<const uint8_t>) {}

}  // namespace

int32_t snmp_item_cb(uint32_t op, const ConfigAccessors* io) {
  return config_record_item(op, io, kSnmpVersion, record_size(), save, load);
}

int32_t snmp_engineid_item_cb(uint32_t op, const ConfigAccessors* io) {
  if (op == SERIALIZE_OP_LOAD_DEFAULTS) {
    // Back to the factory's agent: everything withdrawn, the defaults (engine
    // ID from "et1macaddr", or the prefix and zeros without it), applied.
    snmpcfg_agent_clear();
    snmpcfg_set_defaults();
    snmpcfg_linktrap_all_enable();
    snmpcfg_engineid_push();
    snmpcfg_apply_all();
    return 0;
  }
  return config_record_item(op, io, kEngineIdVersion, 1, engineid_save, engineid_load);
}
