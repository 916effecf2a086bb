// One front port's Linux-interface wire: a raw packet socket bound to the
// interface. Used by the wire manager only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class LinuxWire {
 public:
  LinuxWire(int unit, int chip_port, std::string ifname);
  ~LinuxWire();
  LinuxWire(const LinuxWire&) = delete;
  LinuxWire& operator=(const LinuxWire&) = delete;

  const std::string& ifname() const { return ifname_; }
  int chip_port() const { return chip_port_; }

  // What refresh found.
  enum class Event { kNone, kOpened, kVanished, kMissing, kOpenFailed };
  // Manager thread: opens the socket once the interface exists, closes it
  // when the interface is gone or was replaced, and reads the carrier.
  // why receives a text for kOpenFailed.
  Event refresh(std::string& why);
  // Manager thread: the socket to poll, or -1.
  int fd() const { return fd_; }
  // Manager thread: reads what is waiting (at most a batch) into the chip.
  void read_frames();
  // Manager thread: takes a pending socket error (after POLLERR).
  void clear_error();
  // Any thread: writes a frame the chip sent out of the port (the chip has
  // padded it to the minimum length already).
  void write_frame(const uint8_t* frame, size_t len);

  bool present() const { return present_.load(); }
  bool carrier() const { return carrier_.load(); }
  uint64_t rx_frames() const { return rx_frames_.load(); }
  uint64_t tx_frames() const { return tx_frames_.load(); }
  uint64_t rx_drops() const { return rx_drops_.load(); }
  uint64_t tx_drops() const { return tx_drops_.load(); }

 private:
  int open_socket(int ifindex, std::string& why);
  void close_socket();

  const int unit_;
  const int chip_port_;
  const std::string ifname_;
  std::mutex io_mu_;  // fd_ against writers on other threads
  int fd_ = -1;
  int ifindex_ = 0;
  std::string last_error_;
  bool told_missing_ = false;  // kMissing is reported once per absence
  std::vector<uint8_t> rx_buf_;  // manager thread only
  std::atomic<bool> present_{false};
  std::atomic<bool> carrier_{false};
  std::atomic<uint64_t> rx_frames_{0};
  std::atomic<uint64_t> tx_frames_{0};
  std::atomic<uint64_t> rx_drops_{0};
  std::atomic<uint64_t> tx_drops_{0};
};
