#include "cli/console/line_history.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

void LineHistory::store(const char* text, size_t len) {
  std::lock_guard<std::mutex> g(lock_);
  newest_ = newest_ + 1 >= kLines ? 0 : newest_ + 1;
  highest_ = std::max(highest_, newest_);
  const size_t n = std::min(len, kLineSize - 1);
  Line& line = lines_[static_cast<size_t>(newest_)];
  std::memcpy(line.data(), text, n);
  line[n] = '\0';
}

int LineHistory::newest() {
  std::lock_guard<std::mutex> g(lock_);
  return newest_;
}

bool LineHistory::step(int* browse, bool down, Line* out) {
  std::lock_guard<std::mutex> g(lock_);
  if (newest_ < 0) return false;
  // A browse begun on an empty history, or on one cleared since, starts anew.
  if (*browse < 0 || *browse > highest_) *browse = newest_;
  if (down) *browse = *browse + 1 > highest_ ? 0 : *browse + 1;
  *out = lines_[static_cast<size_t>(*browse)];
  if (!down) *browse = *browse - 1 < 0 ? highest_ : *browse - 1;
  return true;
}

bool LineHistory::get(uint32_t back, char* out, uint32_t size) {
  std::lock_guard<std::mutex> g(lock_);
  if (newest_ < 0 || out == nullptr || size == 0 || back > static_cast<uint32_t>(highest_)) return false;
  int at = newest_ - static_cast<int>(back);
  if (at < 0) at += highest_ + 1;
  std::snprintf(out, size, "%s", lines_[static_cast<size_t>(at)].data());
  return true;
}

void LineHistory::clear() {
  std::lock_guard<std::mutex> g(lock_);
  newest_ = -1;
  highest_ = -1;
}
