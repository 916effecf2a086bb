// One front port's Linux-interface wire: a raw packet socket bound to the
// interface. Used by the wire manager only.
#pragma once

#include <linux/if_packet.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/sim_io.h"

class LinuxWire : public std::enable_shared_from_this<LinuxWire> {
 public:
  // Frames per read: one system call, one pass through the chip.
  static constexpr int kReadBatch = 64;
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

  // While one exists on a thread (the first one there, if nested), frames
  // that thread writes to any wire are queued on the wire and sent with one
  // system call per wire when it ends, in the order written. Wires must be
  // owned by a shared_ptr.
  class TxBatch {
   public:
    TxBatch();
    ~TxBatch();
    TxBatch(const TxBatch&) = delete;
    TxBatch& operator=(const TxBatch&) = delete;

   private:
    friend class LinuxWire;
    void flush();
    bool owner_ = false;
    std::vector<std::shared_ptr<LinuxWire>> wires_;  // with queued frames
  };

  // Manager thread: takes a pending socket error (after POLLERR).
  void clear_error();
  // Any thread: writes a frame the chip sent out of the port (the chip has
  // padded it to the minimum length already).
  void write_frame(const uint8_t* frame, size_t len);
  // Any thread: the port lets go of the wire; frames still queued in a
  // transmit batch and any written later are dropped.
  void retire();

  bool present() const { return present_.load(); }
  bool carrier() const { return carrier_.load(); }
  uint64_t rx_frames() const { return rx_frames_.load(); }
  uint64_t tx_frames() const { return tx_frames_.load(); }
  uint64_t rx_drops() const { return rx_drops_.load(); }
  uint64_t tx_drops() const { return tx_drops_.load(); }

 private:
  int open_socket(int ifindex, std::string& why);
  void close_socket();
  void send_pending();

  // Receive buffers and message headers of one read (manager thread).
  struct RxBatch {
    std::unique_ptr<uint8_t[]> buf;  // kReadBatch slots, allocated on first use
    std::array<mmsghdr, kReadBatch> msgs{};
    std::array<iovec, kReadBatch> iov{};
    std::array<sockaddr_ll, kReadBatch> from{};
    std::array<std::array<uint8_t, CMSG_SPACE(sizeof(tpacket_auxdata))>, kReadBatch> control{};
    std::array<SimFrameRef, kReadBatch> refs{};
  };

  const int unit_;
  const int chip_port_;
  const std::string ifname_;
  std::mutex io_mu_;  // fd_ against writers on other threads
  int fd_ = -1;
  int ifindex_ = 0;
  std::string last_error_;
  bool told_missing_ = false;  // kMissing is reported once per absence
  std::unique_ptr<RxBatch> rx_;  // manager thread only
  std::vector<uint8_t> tx_pending_;     // frames of a transmit batch, back to back; under io_mu_
  std::vector<size_t> tx_pending_len_;  // their lengths
  bool retired_ = false;                // under io_mu_
  std::atomic<bool> present_{false};
  std::atomic<bool> carrier_{false};
  std::atomic<uint64_t> rx_frames_{0};
  std::atomic<uint64_t> tx_frames_{0};
  std::atomic<uint64_t> rx_drops_{0};
  std::atomic<uint64_t> tx_drops_{0};
};
