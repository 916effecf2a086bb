#include "platform/kit/diag_tables.h"

#include <string>

#include "platform/sim/sim.h"

int diag_table_lines(DiagTable table, int unit, std::vector<std::string>& lines) {
  const char* name = "ports";
  switch (table) {
    case DiagTable::kPorts: name = "ports"; break;
    case DiagTable::kL2: name = "l2"; break;
    case DiagTable::kVlan: name = "vlan"; break;
    case DiagTable::kStg: name = "stg"; break;
    case DiagTable::kTrunk: name = "trunk"; break;
  }
  return sim::dump(unit, name, "", lines) == 0 ? 0 : -1;
}

int diag_counter_lines(int unit, int port, std::vector<std::string>& lines) {
  return sim::dump(unit, "counters", std::to_string(port), lines) == 0 ? 0 : -1;
}
