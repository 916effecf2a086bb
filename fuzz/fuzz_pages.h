// What the page-form fuzz targets share: a state directory in memory, and
// the check that a refused form changed nothing.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <utility>

// The directory for the target's state: memory (/dev/shm) where there is
// one, since an accepted form saves its item and a save syncs the NVRAM file
// to the disk, which costs more than the form itself.
inline const char* fuzz_state_root() {
  struct stat st{};
  const bool shm = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0;
  return shm ? "/dev/shm" : "/tmp";
}

// The settings a refused form must leave as they were. Reading them costs
// more than most inputs, so they are read before an input only when the
// input before it may have changed them: a refused input was checked to
// leave them as they were, so they are still known.
template <class State>
class RefusalCheck {
 public:
  explicit RefusalCheck(std::function<State()> read) : read_(std::move(read)) {}

  // Before an input.
  void before() {
    if (!known_) state_ = read_();
    known_ = true;
  }
  // After it. refused: the input must have changed nothing. False when it
  // did.
  bool after(bool refused) {
    known_ = refused;
    return !refused || read_() == state_;
  }

 private:
  std::function<State()> read_;
  State state_{};
  bool known_ = false;
};
