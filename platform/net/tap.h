// Lab mode: a Linux TAP interface that stands for one interface of the
// stack inside the switch's network namespace. Frames the kernel sends on it
// are handed to a callback from a reader thread; frames written to it are
// received by the kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

class TapInterface {
 public:
  using FrameFn = void (*)(const char* ifname, const uint8_t* frame, size_t len);

  // Lives as long as the process: its reader thread never ends.
  TapInterface() = default;
  TapInterface(const TapInterface&) = delete;
  TapInterface& operator=(const TapInterface&) = delete;

  // Creates the TAP named ifname with that hardware address and starts the
  // reader thread, which calls fn for every frame. Returns 0, or -1 with the
  // reason in why.
  int open(const char* ifname, const uint8_t mac[6], FrameFn fn, std::string& why);
  // Writes one frame; false when it was refused.
  bool write(const uint8_t* frame, size_t len);
  // Changes the interface's hardware address. Returns 0 or -1.
  int set_mac(const uint8_t mac[6]);

 private:
  static void reader_entry(void* arg);
  void reader();

  std::string ifname_;
  FrameFn fn_ = nullptr;
  std::mutex write_mu_;
  int fd_ = -1;
};
