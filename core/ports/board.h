// Board parameters and the user-port numbering built on them.
//
// Operators number ports 1..N (the Gigabit ports last, shown "G1", "G2"); the
// kit addresses them as logical ports. The board probe fills BoardInfo once,
// before any service starts; afterwards it is read-only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr int kMaxUports = 52;  // the largest board the probe knows
inline constexpr uint32_t kNoLport = 0xffffffffu;

struct BoardInfo {
  int32_t uport_count = 0;
  // Entry 0 is kNoLport (user port 0 does not exist); entry p is the logical
  // port of user port p.
  std::array<uint32_t, kMaxUports + 1> port_map{};
  uint32_t trunk_count = 0;
  uint32_t trunk_max_ports = 0;
  uint32_t gig_count = 0;
  uint32_t cos_queues = 0;
  const char* name = nullptr;
  // The board's built-in factory defaults; empty when the board has none.
  std::span<const uint8_t> factory_image;
};

const BoardInfo& board_info();

int board_probe();
int board_select_port_map(uint32_t chip_flags);
int board_map_bcm95398();
int board_map_kt4780vx();
int board_map_bcm95348();
int board_map_bcm95397();
int board_map_bcm95347();

// For tests: forget the probed board (user-port count 0 again).
void board_info_reset();

int uport_to_ulpm(int32_t uport, uint32_t* lport);
int ulpm_to_uport(uint32_t lport, uint32_t* uport);
// The logical port of a user port, typed as the kit's calls take it; false
// when the port has none.
bool uport_lport(int32_t uport, int* lport);
