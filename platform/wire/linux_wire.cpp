#include "platform/wire/linux_wire.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/sim/sim_io.h"

namespace {

constexpr size_t kEtherHeader = 14;
constexpr size_t kTagLen = 4;
constexpr size_t kReadBuffer = 65536;
constexpr size_t kRxSlot = kReadBuffer + 16;  // a frame with headroom for a tag, aligned
constexpr size_t kSendBatch = 256;            // frames per sendmmsg

#ifndef PACKET_IGNORE_OUTGOING
#define PACKET_IGNORE_OUTGOING 23
#endif

std::string errno_text(int err) {
  std::array<char, 128> buf{};
  return std::string(strerror_r(err, buf.data(), buf.size()));
}

// Flags of the interface, or -1 when it cannot be read.
int interface_flags(const std::string& ifname) {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
  const int rv = ::ioctl(s, SIOCGIFFLAGS, &ifr);
  ::close(s);
  return rv < 0 ? -1 : (ifr.ifr_flags & 0xffff);
}

}  // namespace

LinuxWire::LinuxWire(int unit, int chip_port, std::string ifname)
    : unit_(unit), chip_port_(chip_port), ifname_(std::move(ifname)) {}

LinuxWire::~LinuxWire() { close_socket(); }

int LinuxWire::open_socket(int ifindex, std::string& why) {
  // Protocol 0 receives nothing until bind names the interface, so no frame
  // of another interface slips in.
  const int s = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) {
    why = "socket: " + errno_text(errno);
    return -1;
  }
  const int on = 1;
  // The kernel takes an 802.1Q tag out of received frames; it comes back in
  // the auxiliary data and is put back before the chip sees the frame.
  if (::setsockopt(s, SOL_PACKET, PACKET_AUXDATA, &on, sizeof on) < 0) {
    why = "PACKET_AUXDATA: " + errno_text(errno);
    ::close(s);
    return -1;
  }
  // Older kernels lack this; outgoing frames are also skipped by type.
  (void)::setsockopt(s, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof on);
  sockaddr_ll sll{};
  sll.sll_family = AF_PACKET;
  sll.sll_protocol = htons(ETH_P_ALL);
  sll.sll_ifindex = ifindex;
  if (::bind(s, reinterpret_cast<sockaddr*>(&sll), sizeof sll) < 0) {
    why = "bind: " + errno_text(errno);
    ::close(s);
    return -1;
  }
  packet_mreq mr{};
  mr.mr_ifindex = ifindex;
  mr.mr_type = PACKET_MR_PROMISC;
  if (::setsockopt(s, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mr, sizeof mr) < 0) {
    why = "promiscuous mode: " + errno_text(errno);
    ::close(s);
    return -1;
  }
  return s;
}

void LinuxWire::close_socket() {
  std::lock_guard<std::mutex> lk(io_mu_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ifindex_ = 0;
  present_.store(false);
  carrier_.store(false);
}

LinuxWire::Event LinuxWire::refresh(std::string& why) {
  const int ifindex = static_cast<int>(::if_nametoindex(ifname_.c_str()));
  Event ev = Event::kNone;
  if (fd_ >= 0 && ifindex != ifindex_) {
    // Gone, or deleted and made again under the same name.
    close_socket();
    ev = Event::kVanished;
    told_missing_ = true;
  }
  if (fd_ < 0 && ifindex == 0 && !told_missing_) {
    told_missing_ = true;
    ev = Event::kMissing;
  }
  if (fd_ < 0 && ifindex > 0) {
    std::string err;
    const int s = open_socket(ifindex, err);
    if (s >= 0) {
      std::lock_guard<std::mutex> lk(io_mu_);
      fd_ = s;
      ifindex_ = ifindex;
      present_.store(true);
      last_error_.clear();
      told_missing_ = false;
      ev = Event::kOpened;
    } else if (err != last_error_) {
      // Report a failure once, not on every retry.
      last_error_ = err;
      why = err;
      ev = Event::kOpenFailed;
    }
  }
  bool up = false;
  if (fd_ >= 0) {
    const int flags = interface_flags(ifname_);
    up = flags >= 0 && (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0;
  }
  carrier_.store(up);
  return ev;
}

void LinuxWire::clear_error() {
  if (fd_ < 0) return;
  int err = 0;
  socklen_t len = sizeof err;
  (void)::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
}

void LinuxWire::read_frames() {
  if (fd_ < 0) return;
  if (!rx_) rx_ = std::make_unique<RxBatch>();
  RxBatch& rx = *rx_;
  if (!rx.buf) rx.buf = std::make_unique_for_overwrite<uint8_t[]>(kReadBatch * kRxSlot);
  // One system call takes what is waiting, up to a batch; each slot keeps
  // headroom in front of the frame for a tag put back.
  for (int i = 0; i < kReadBatch; ++i) {
    rx.iov[i] = iovec{rx.buf.get() + i * kRxSlot + kTagLen, kReadBuffer};
    msghdr& msg = rx.msgs[i].msg_hdr;
    msg = msghdr{};
    msg.msg_name = &rx.from[i];
    msg.msg_namelen = sizeof rx.from[i];
    msg.msg_iov = &rx.iov[i];
    msg.msg_iovlen = 1;
    msg.msg_control = rx.control[i].data();
    msg.msg_controllen = rx.control[i].size();
  }
  const int got = ::recvmmsg(fd_, rx.msgs.data(), kReadBatch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
  if (got <= 0) return;  // drained, or an error that refresh handles
  size_t n = 0;
  uint64_t dropped = 0;
  for (int i = 0; i < got; ++i) {
    msghdr& msg = rx.msgs[i].msg_hdr;
    if (rx.from[i].sll_pkttype == PACKET_OUTGOING) continue;
    const size_t len = rx.msgs[i].msg_len;
    if ((msg.msg_flags & MSG_TRUNC) != 0 || len > kReadBuffer || len < kEtherHeader) {
      ++dropped;
      continue;
    }
    uint8_t* const frame = rx.buf.get() + i * kRxSlot + kTagLen;
    SimFrameRef& ref = rx.refs[n++];
    ref = SimFrameRef{frame, len};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_PACKET || c->cmsg_type != PACKET_AUXDATA ||
          c->cmsg_len < CMSG_LEN(sizeof(tpacket_auxdata))) {
        continue;
      }
      tpacket_auxdata aux;
      std::memcpy(&aux, CMSG_DATA(c), sizeof aux);
      if ((aux.tp_status & TP_STATUS_VLAN_VALID) == 0 && aux.tp_vlan_tci == 0) continue;
      const uint16_t tpid =
          (aux.tp_status & TP_STATUS_VLAN_TPID_VALID) != 0 ? aux.tp_vlan_tpid : ETH_P_8021Q;
      uint8_t* const start = frame - kTagLen;
      std::memmove(start, frame, 12);
      start[12] = static_cast<uint8_t>(tpid >> 8);
      start[13] = static_cast<uint8_t>(tpid);
      start[14] = static_cast<uint8_t>(aux.tp_vlan_tci >> 8);
      start[15] = static_cast<uint8_t>(aux.tp_vlan_tci);
      ref = SimFrameRef{start, len + kTagLen};
    }
  }
  if (dropped != 0) rx_drops_.fetch_add(dropped);
  if (n == 0) return;
  rx_frames_.fetch_add(n);
  sim_port_input_batch(unit_, chip_port_, std::span<const SimFrameRef>(rx.refs.data(), n));
}

// ---- transmit --------------------------------------------------------------

namespace {
// The transmit batch open on this thread, or null.
thread_local LinuxWire::TxBatch* tl_tx_batch = nullptr;
}  // namespace

LinuxWire::TxBatch::TxBatch() {
  if (tl_tx_batch == nullptr) {
    tl_tx_batch = this;
    owner_ = true;
  }
}

LinuxWire::TxBatch::~TxBatch() {
  if (!owner_) return;
  flush();
  tl_tx_batch = nullptr;
}

void LinuxWire::TxBatch::flush() {
  // A wire's own queue keeps its frames in order; wires are sent one after
  // the other.
  for (size_t i = 0; i < wires_.size(); ++i) wires_[i]->send_pending();
  wires_.clear();
}

void LinuxWire::write_frame(const uint8_t* frame, size_t len) {
  if (frame == nullptr || len < kEtherHeader || len > kReadBuffer) {
    tx_drops_.fetch_add(1);
    return;
  }
  std::lock_guard<std::mutex> lk(io_mu_);
  if (fd_ < 0 || retired_) {
    tx_drops_.fetch_add(1);
    return;
  }
  if (TxBatch* batch = tl_tx_batch; batch != nullptr) {
    // Queued for one system call at the end of the batch.
    if (tx_pending_len_.empty()) batch->wires_.push_back(shared_from_this());
    tx_pending_.insert(tx_pending_.end(), frame, frame + len);
    tx_pending_len_.push_back(len);
    return;
  }
  // Never block the chip's caller: a full socket queue loses the frame, as
  // a congested link would.
  const ssize_t sent = ::send(fd_, frame, len, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent == static_cast<ssize_t>(len)) {
    tx_frames_.fetch_add(1);
  } else {
    tx_drops_.fetch_add(1);
  }
}

void LinuxWire::retire() {
  std::lock_guard<std::mutex> lk(io_mu_);
  retired_ = true;
}

void LinuxWire::send_pending() {
  std::lock_guard<std::mutex> lk(io_mu_);
  const size_t count = tx_pending_len_.size();
  if (count == 0) return;
  uint64_t sent_frames = 0;
  uint64_t dropped = 0;
  if (fd_ < 0 || retired_) {
    dropped = count;
  } else {
    std::array<iovec, kSendBatch> iov;
    std::array<mmsghdr, kSendBatch> msgs;
    size_t done = 0;
    size_t offset = 0;
    while (done < count) {
      const size_t chunk = std::min(count - done, kSendBatch);
      size_t off = offset;
      for (size_t i = 0; i < chunk; ++i) {
        const size_t len = tx_pending_len_[done + i];
        iov[i] = iovec{tx_pending_.data() + off, len};
        msgs[i] = mmsghdr{};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        off += len;
      }
      // Never block: a full socket queue loses the frame it refuses, as a
      // congested link would, and the rest are tried.
      size_t i = 0;
      while (i < chunk) {
        const int rv = ::sendmmsg(fd_, msgs.data() + i, static_cast<unsigned>(chunk - i),
                                  MSG_DONTWAIT | MSG_NOSIGNAL);
        if (rv <= 0) {
          ++dropped;
          ++i;
          continue;
        }
        for (int k = 0; k < rv; ++k) {
          if (msgs[i + k].msg_len == iov[i + k].iov_len) {
            ++sent_frames;
          } else {
            ++dropped;
          }
        }
        i += static_cast<size_t>(rv);
      }
      done += chunk;
      offset = off;
    }
  }
  tx_pending_.clear();
  tx_pending_len_.clear();
  if (sent_frames != 0) tx_frames_.fetch_add(sent_frames);
  if (dropped != 0) tx_drops_.fetch_add(dropped);
}
