// The TACACS+ server list: at most two servers, kept sorted by ascending
// priority value (lower is tried first), in the byte layout that the
// "tacplus" configuration item stores.
#pragma once

#include <cstdint>

inline constexpr uint8_t kTacMaxServers = 2;
inline constexpr uint32_t kTacAddressSize = 16;  // dotted text with terminator
inline constexpr uint32_t kTacKeySize = 20;      // key text with terminator
inline constexpr uint32_t kTacRowSize = 42;
inline constexpr uint32_t kTacTableSize = kTacMaxServers * kTacRowSize;

// Results of the list operations.
inline constexpr int kTacListFull = 1;
inline constexpr int kTacDupAddress = 2;
inline constexpr int kTacDupPriority = 3;
inline constexpr int kTacNoSuchServer = 4;
inline constexpr int kTacBadIndex = 5;

// A copy of one row.
struct TacServer {
  char address[kTacAddressSize];
  uint16_t priority;
  char key[kTacKeySize];
  uint16_t port;    // 0 means 49
  uint8_t timeout;  // seconds; 0 means no limit
};

// Always 0. The count is set only by the configuration load; a stored count
// above 2 reads as 2.
int tac_set_server_count(uint8_t count);
int tac_get_server_count(uint8_t* out);
// The two rows (84 bytes) in and out.
int tac_set_server_table(const uint8_t* rows);
int tac_get_server_table(uint8_t* rows);

// 0 added; kTacListFull, kTacDupAddress, kTacDupPriority. An address of more
// than 15 or a key of more than 19 characters is refused with kTacBadIndex.
int tac_add_server(const char* address, uint16_t priority, const char* key, uint16_t port, int8_t timeout);
// 0 removed; kTacNoSuchServer.
int tac_delete_server(const char* address);
// 0 removed; kTacBadIndex for an index outside 0..count-1.
int tac_delete_server_index(int32_t index);
// 0; kTacBadIndex when the table is empty, kTacNoSuchServer for an index
// outside 0..count-1. address holds 16 bytes, key 20.
int tac_get_server(char* address, uint16_t* priority, char* key, uint16_t* port, uint8_t* timeout, int32_t index);
// The row at index as one copy; false when there is none.
bool tac_server_row(int32_t index, TacServer* out);
