// Shared helpers of the chip model tests: frame builders and a fixture that
// starts every test from a power-on chip with hosts on some front ports.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/kit/bcmx.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_endpoint.h"
#include "platform/wire/pair.h"

namespace simtest {

using Bytes = std::vector<uint8_t>;
using sim::Mac;

inline constexpr Mac kBcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
inline Mac host(uint8_t n) { return {0x02, 0x00, 0x00, 0x00, 0x00, n}; }

struct Tag {
  uint16_t vid;
  uint8_t pcp = 0;
};

// An Ethernet frame: da, sa, optional 802.1Q tag, ethertype, payload bytes
// (filled with a counter so that frames can be told apart).
inline Bytes frame(const Mac& da, const Mac& sa, uint16_t ethertype, std::optional<Tag> tag = std::nullopt,
                   size_t payload = 46, uint8_t fill = 0) {
  Bytes f(da.begin(), da.end());
  f.insert(f.end(), sa.begin(), sa.end());
  if (tag) {
    const uint16_t tci = static_cast<uint16_t>(tag->pcp << 13 | tag->vid);
    f.insert(f.end(), {0x81, 0x00, static_cast<uint8_t>(tci >> 8), static_cast<uint8_t>(tci)});
  }
  f.push_back(static_cast<uint8_t>(ethertype >> 8));
  f.push_back(static_cast<uint8_t>(ethertype));
  for (size_t i = 0; i < payload; ++i) f.push_back(static_cast<uint8_t>(fill + i));
  return f;
}

// IPv4 packet with the given protocol; for UDP the ports follow the header.
inline Bytes ipv4_frame(const Mac& da, const Mac& sa, uint8_t proto, uint16_t sport = 0, uint16_t dport = 0,
                        std::optional<Tag> tag = std::nullopt) {
  Bytes f = frame(da, sa, 0x0800, tag, 0);
  Bytes ip = {0x45, 0, 0, 48, 0, 0, 0, 0, 1, proto, 0, 0, 192, 0, 2, 1, 224, 0, 0, 1};
  f.insert(f.end(), ip.begin(), ip.end());
  Bytes l4(28, 0);
  l4[0] = static_cast<uint8_t>(sport >> 8);
  l4[1] = static_cast<uint8_t>(sport);
  l4[2] = static_cast<uint8_t>(dport >> 8);
  l4[3] = static_cast<uint8_t>(dport);
  f.insert(f.end(), l4.begin(), l4.end());
  return f;
}

inline bool is_tagged(const Bytes& f) { return f.size() >= 18 && f[12] == 0x81 && f[13] == 0x00; }
inline uint16_t tag_vid(const Bytes& f) { return static_cast<uint16_t>(((f[14] << 8) | f[15]) & 0x0fff); }
inline uint8_t tag_pcp(const Bytes& f) { return static_cast<uint8_t>(f[14] >> 5); }
inline Mac src_of(const Bytes& f) { return {f[6], f[7], f[8], f[9], f[10], f[11]}; }

// The frame without any tag and without padding beyond the original length.
inline Bytes untag(const Bytes& f, size_t original_untagged_len) {
  const size_t body = is_tagged(f) ? 16 : 12;
  if (f.size() < body) return Bytes(original_untagged_len);
  // Sized once and copied into: GCC 12 reports growing a 12-byte vector by
  // insert() as out of bounds in optimised builds.
  Bytes out(12 + (f.size() - body));
  std::copy_n(f.begin(), 12, out.begin());
  std::copy(f.begin() + static_cast<long>(body), f.end(), out.begin() + 12);
  out.resize(original_untagged_len);
  return out;
}

inline bcm_pbmp_t pbmp(std::initializer_list<int> ports) {
  bcm_pbmp_t p;
  for (int i : ports) BCM_PBMP_PORT_ADD(p, i);
  return p;
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int u = 0; u < sim::kUnits; ++u) {
      for (int p = 0; p < sim::kPorts; ++p) {
        if (sim::is_front_port(p)) {
          wire::none_attach(u, p);
          sim::port_force_link(u, p, sim::LinkForce{});
        }
      }
      sim::chip_reset(u);
    }
    cpu_ = std::make_unique<sim::CpuCapture>();
  }

  void TearDown() override {
    hosts_.clear();
    cpu_.reset();
    for (int u = 0; u < sim::kUnits; ++u) {
      for (int p = 0; p < sim::kPorts; ++p) {
        if (sim::is_front_port(p)) wire::none_attach(u, p);
      }
      sim::chip_reset(u);
    }
  }

  // A host on a front port of unit 0 (created on first use).
  sim::Endpoint& at(int port, int unit = 0) {
    auto& e = hosts_[{unit, port}];
    if (!e) e = std::make_unique<sim::Endpoint>(unit, port);
    return *e;
  }

  void attach(std::initializer_list<int> ports) {
    for (int p : ports) at(p);
  }

  // Frames received by every attached host, per port.
  std::map<int, std::vector<Bytes>> take_all() {
    std::map<int, std::vector<Bytes>> out;
    for (auto& [key, e] : hosts_) {
      auto frames = e->take();
      if (!frames.empty()) out[key.second] = std::move(frames);
    }
    return out;
  }

  uint64_t stat(int port, bcm_stat_val_t type) {
    uint64_t v = 0;
    EXPECT_EQ(bcmx_stat_get(port, type, &v), BCM_E_NONE);
    return v;
  }

  std::map<std::pair<int, int>, std::unique_ptr<sim::Endpoint>> hosts_;
  std::unique_ptr<sim::CpuCapture> cpu_;
};

}  // namespace simtest
