// A history of entered lines for a line editor: the last 10, shared by every
// session of that editor (each editor keeps its own). A session browses it
// with Up and Down from the newest line, wrapping at either end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

class LineHistory {
 public:
  static constexpr int kLines = 10;
  static constexpr size_t kLineSize = 256;  // 255 characters and the NUL
  using Line = std::array<char, kLineSize>;

  // Keeps the first len characters of text (cut to what a line holds) as the
  // newest line, over the oldest when all are used.
  void store(const char* text, size_t len);
  // Where a browse starts: the newest line (-1 with none).
  int newest();
  // One browsing step from *browse: Up gives the line there and steps back,
  // Down steps forward and gives that line. false when the history is empty.
  bool step(int* browse, bool down, Line* out);
  // The line `back` steps before the newest (0 = newest) into out; false
  // when there is none.
  bool get(uint32_t back, char* out, uint32_t size);
  void clear();

 private:
  std::mutex lock_;
  std::array<Line, kLines> lines_{};
  int newest_ = -1;
  int highest_ = -1;  // the highest slot used so far
};
