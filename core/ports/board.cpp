#include "core/ports/board.h"

#include "core/config/factory_image.h"
#include "core/kit/kit_unit.h"
#include "platform/os/printf.h"

namespace {

BoardInfo g_board;

struct BoardChoice {
  int bit;
  int (*fill)();
};

// Tested in this order; the first chip-flag bit that is set wins.
constexpr std::array<BoardChoice, 5> kBoardChoices{{
    {25, board_map_bcm95398},
    {21, board_map_kt4780vx},
    {26, board_map_bcm95348},
    {28, board_map_bcm95397},
    {29, board_map_bcm95347},
}};

void board_begin(const char* name, int32_t n, uint32_t trunks, uint32_t per_trunk, uint32_t gig) {
  g_board = BoardInfo{};
  g_board.name = name;
  g_board.uport_count = n;
  g_board.trunk_count = trunks;
  g_board.trunk_max_ports = per_trunk;
  g_board.gig_count = gig;
  g_board.cos_queues = 4;
  g_board.port_map.fill(kNoLport);
}

}  // namespace

const BoardInfo& board_info() { return g_board; }

void board_info_reset() { g_board = BoardInfo{}; }

int board_map_bcm95398() {
  board_begin("BCM95398", 8, 4, 4, 0);
  for (int p = 1; p <= 8; ++p) g_board.port_map[p] = static_cast<uint32_t>(8 - p);
  return 0;
}

int board_map_kt4780vx() {
  board_begin("Quelvarin KT4780VX", 26, 3, 4, 2);
  // The front panel alternates the chip's odd and even ports: the upper row
  // (1-12) is wired to the odd ports, the lower row (13-24) to the even ones.
  for (int p = 1; p <= 12; ++p) g_board.port_map[p] = static_cast<uint32_t>(2 * p - 1);
  for (int p = 13; p <= 24; ++p) g_board.port_map[p] = static_cast<uint32_t>(2 * (p - 13));
  g_board.port_map[25] = 25;
  g_board.port_map[26] = 26;
  g_board.factory_image = config_factory_image();
  return 0;
}

int board_map_bcm95348() {
  board_begin("BCM95348", 52, 6, 8, 0);
  for (int p = 1; p <= 48; ++p) g_board.port_map[p] = static_cast<uint32_t>(p - 1);
  for (int p = 49; p <= 52; ++p) g_board.port_map[p] = static_cast<uint32_t>(p);
  return 0;
}

int board_map_bcm95397() {
  board_begin("BCM95397", 5, 4, 4, 0);
  for (int p = 1; p <= 5; ++p) g_board.port_map[p] = static_cast<uint32_t>(5 - p);
  return 0;
}

int board_map_bcm95347() {
  board_begin("BCM95347", 28, 6, 8, 0);
  for (int p = 1; p <= 24; ++p) g_board.port_map[p] = static_cast<uint32_t>(p - 1);
  for (int p = 25; p <= 28; ++p) g_board.port_map[p] = static_cast<uint32_t>(p);
  return 0;
}

int board_select_port_map(uint32_t chip_flags) {
  for (const auto& c : kBoardChoices) {
    if (chip_flags & (1u << c.bit)) return c.fill();
  }
  return -7;
}

int board_probe() {
  uint32_t flags = 0;
  if (kit_attached_unit_count() == 1 && kit_unit_chip_flags(0, &flags) == 0 &&
      (flags & 0xffe00000u) != 0) {
    return board_select_port_map(flags);
  }
  con_printf("Board Probe ERROR: Unknown board\n");
  return -7;
}

int uport_to_ulpm(int32_t uport, uint32_t* lport) {
  if (uport < 1 || uport > g_board.uport_count || lport == nullptr) return -18;
  *lport = g_board.port_map[static_cast<size_t>(uport)];
  return 0;
}

bool uport_lport(int32_t uport, int* lport) {
  uint32_t lp = 0;
  if (uport_to_ulpm(uport, &lp) != 0 || lp == kNoLport || lport == nullptr) return false;
  *lport = static_cast<int>(lp);
  return true;
}

int ulpm_to_uport(uint32_t lport, uint32_t* uport) {
  for (int32_t p = 1; p <= g_board.uport_count; ++p) {
    if (g_board.port_map[static_cast<size_t>(p)] == lport) {
      if (uport != nullptr) *uport = static_cast<uint32_t>(p);
      return 0;
    }
  }
  return -18;
}
