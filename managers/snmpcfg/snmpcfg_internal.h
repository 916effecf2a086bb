// What the store shares with its item, the agent side and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The write view of groups with write access: everything but the agent's own
// USM (1.3.6.1.6.3.15) and VACM (1.3.6.1.6.3.16) tables.
#define kSnmpcfgWriteView "default_write"

inline constexpr size_t kSnmpcfgMaxPorts = 64;
// Size of the "snmp" record before the per-port link-trap bytes.
inline constexpr size_t kSnmpcfgRecordFixed = 3056;

// Little helper over the raw record (host byte order, as the rows).
struct SnmpcfgRecordView {
  uint8_t* p;
  void u8(size_t off, uint8_t v) const { p[off] = v; }
  void u32(size_t off, uint32_t v) const { std::memcpy(p + off, &v, 4); }
  uint8_t get_u8(size_t off) const { return p[off]; }
  uint32_t get_u32(size_t off) const {
    uint32_t v;
    std::memcpy(&v, p + off, 4);
    return v;
  }
};

// The record of the "snmp" item: kSnmpcfgRecordFixed + ports bytes.
void snmpcfg_record_write(uint8_t* rec, size_t ports);
// Replaces the store's tables and switches from a record (texts terminated,
// counts clamped, indexes renumbered). Nothing goes to the agent.
void snmpcfg_record_read(const uint8_t* rec, size_t ports);
// Hands the stored engine ID to the agent; the agent's result or -1.
int snmpcfg_engineid_push();
// The agent's authentication-trap word.
bool snmpcfg_agent_auth_traps();
// Empty tables, switches on, no engine ID, no link-trap flags.
void snmpcfg_reset_for_test();
