// A user-port bitmap for the board's port count that frees itself, made
// from a list of ports. Header-only for several test programs.
#pragma once

#include <initializer_list>
#include <vector>

#include "core/ports/board.h"
#include "core/ports/upbmp.h"

struct Bmp {
  UserPortBitmap b;
  explicit Bmp(std::initializer_list<int> ports = {}) {
    upbmp_alloc(&b, board_info().uport_count);
    for (int p : ports) upbmp_add(&b, p);
  }
  ~Bmp() { upbmp_free(&b); }
  Bmp(const Bmp&) = delete;
  Bmp& operator=(const Bmp&) = delete;
  std::vector<int> ports() {
    std::vector<int> v;
    for (int p = 1; p <= board_info().uport_count; ++p) {
      if (upbmp_test(&b, p) != 0) v.push_back(p);
    }
    return v;
  }
};
