#include "managers/loopdetect/loopdetect.h"

#include <array>
#include <atomic>
#include <cstring>

#include "core/kit/bcm_errmsg.h"
#include "core/net/addr_parse.h"
#include "core/ports/board.h"
#include "core/proto/pdep_platform.h"
#include "core/proto/sys_events.h"
#include "platform/board/nvram.h"
#include "platform/clock/clock.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_stg.h"
#include "platform/kit/bcm_switch.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/sal.h"
#include "platform/os/printf.h"

namespace {

constexpr int kRxPriority = 192;
constexpr uint32_t kPassUs = 2000000;
constexpr int kThreadStack = 16384;
constexpr uint8_t kProbeSource[6] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x01};
constexpr size_t kMacOffset = 17;
constexpr size_t kTagLen = 4;

struct PortRecord {
  uint32_t looped = 0;
  uint32_t detected = 0;  // uptime, hundredths of a second
};

struct State {
  std::array<PortRecord, kMaxUports + 1> ports{};
  std::atomic<uint32_t> recovery{0};
  std::atomic<uint32_t> running{0};
  sal_mutex_t lock = nullptr;
  sal_thread_t thread = nullptr;
};

State g;

uint32_t uptime() { return clk_ticks(); }

// The switch's MAC address; zero when "et1macaddr" is missing or malformed,
// so that probes of a switch without an address still match each other.
void own_mac(uint8_t out[6]) {
  const char* text = nvram_get("et1macaddr");
  if (text == nullptr || mac_from_string(text, out) != 0) std::memset(out, 0, 6);
}

bool lport_of(uint32_t uport, bcmx_lport_t* out) {
  uint32_t l = 0;
  if (uport_to_ulpm(static_cast<int32_t>(uport), &l) != 0) return false;
  *out = static_cast<bcmx_lport_t>(l);
  return true;
}

// Enables or disables a port and, on a change, tells the event bus, as the
// operator's port commands do. The kit's result.
int port_enable(uint32_t uport, bcmx_lport_t lport, int enable) {
  int was = -1;
  if (bcmx_port_enable_get(lport, &was) != 0) was = -1;
  const int rv = bcmx_port_enable_set(lport, enable);
  if (rv == 0 && was != enable) sys_event_post_port_admin(uport, enable != 0);
  return rv;
}

void two_sec_thread(void*) {
  for (;;) {
    loopdetect_pass();
    sal_usleep(kPassUs);
  }
}

}  // namespace

void loopdetect_probe_build(uint32_t uport, uint8_t out[kLoopProbeLen]) {
  std::memset(out, 0, kLoopProbeLen);
  std::memset(out, 0xff, 6);
  std::memcpy(out + 6, kProbeSource, 6);
  out[12] = 0x00;
  out[13] = 0x0a;
  out[14] = 0xaa;
  out[15] = 0xaa;
  out[16] = 0x03;
  own_mac(out + kMacOffset);
  out[23] = static_cast<uint8_t>(uport & 0xff);
}

void irrigate(uint32_t uport) {
  bcmx_lport_t lport = 0;
  if (!lport_of(uport, &lport)) return;
  std::array<uint8_t, kLoopProbeLen> frame{};
  loopdetect_probe_build(uport, frame.data());
  auto* pkt = static_cast<bcm_pkt_t*>(sal_alloc(sizeof(bcm_pkt_t), "loopdetect_tx"));
  if (pkt == nullptr) {
    con_printf("ERROR: tx_pkt sal_alloc() faild!\n");
    return;
  }
  new (pkt) bcm_pkt_t{};
  bcm_pkt_one_buf_setup(pkt, frame.data(), static_cast<int>(frame.size()));
  pkt->pkt_len = static_cast<int>(frame.size());
  pkt->flags = (pkt->flags & ~static_cast<uint32_t>(BCM_PKT_F_CRC_MASK)) | BCM_PKT_F_CRC_REGEN;
  const int rv = bcmx_tx_uc(pkt, lport, 0);
  if (rv < 0) con_printf("irrigate(): bcm_tx failed: %s\n", bcm_errmsg(rv));
  sal_free(pkt);
}

void loopdetect_pass() {
  const uint32_t now = uptime();
  const auto n = static_cast<uint32_t>(board_info().uport_count);
  for (uint32_t p = 1; p <= n; ++p) {
    bcmx_lport_t lport = 0;
    if (!lport_of(p, &lport)) continue;
    int link = 0;
    int stp = 0;
    if (bcmx_port_link_status_get(lport, &link) == 0 && link != 0 &&
        bcmx_port_stp_get(lport, &stp) == 0 && stp == BCM_STG_STP_FORWARD) {
      irrigate(p);
    }
    bool recover = false;
    if (sal_mutex_take(g.lock, sal_mutex_FOREVER) == 0) {
      PortRecord& r = g.ports[p];
      const uint32_t recovery = g.recovery.load();
      if (r.looped != 0 && recovery != 0 && (now - r.detected) / 100 >= recovery) {
        r = PortRecord{};
        recover = true;
      }
      sal_mutex_give(g.lock);
    }
    // Errors here are left for the next looped probe to show.
    if (recover) port_enable(p, lport, 1);
  }
}

int loopdetect_rx(int unit, bcm_pkt_t* pkt, void*) {
  if (pkt == nullptr) return BCM_RX_NOT_HANDLED;
  const bcm_pkt_blk_t* blk = pkt->pkt_data != nullptr ? pkt->pkt_data : &pkt->builtin_blk;
  if (pkt->blk_count < 1 || blk->data == nullptr) return BCM_RX_NOT_HANDLED;
  const uint8_t* f = blk->data;
  const auto len = static_cast<size_t>(blk->len < 0 ? 0 : blk->len);
  static constexpr uint8_t kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  if (len < 12 || std::memcmp(f, kBroadcast, 6) != 0 || std::memcmp(f + 6, kProbeSource, 6) != 0) {
    return BCM_RX_NOT_HANDLED;
  }
  const bcmx_lport_t lport = bcmx_unit_port_to_lport(unit, pkt->rx_port);
  uint32_t uport = 0;
  if (lport < 0 || ulpm_to_uport(static_cast<uint32_t>(lport), &uport) != 0 || uport == 0) {
    return BCM_RX_NOT_HANDLED;
  }
  const bool tagged = len >= 14 && f[12] == 0x81 && f[13] == 0x00;
  const size_t mac_at = kMacOffset + (tagged ? kTagLen : 0);
  if (len < mac_at + 7) return BCM_RX_HANDLED;  // too short to be a probe: drop it
  uint8_t mac[6];
  own_mac(mac);
  if (std::memcmp(f + mac_at, mac, 6) != 0) return BCM_RX_HANDLED;
  if (f[mac_at + 6] != static_cast<uint8_t>(uport & 0xff)) return BCM_RX_HANDLED;

  const auto n = static_cast<uint32_t>(board_info().uport_count);
  if (uport > n - 2) {
    con_printf("Warning: Port G%d occur self loop!\n", static_cast<int>(uport - n + 2));
  } else {
    con_printf("Warning: Port %d occur self loop!\n", static_cast<int>(uport));
  }
  if (sal_mutex_take(g.lock, sal_mutex_FOREVER) == 0) {
    g.ports[uport] = PortRecord{1, uptime()};
    sal_mutex_give(g.lock);
  }
  port_enable(uport, lport, 0);
  return BCM_RX_HANDLED;
}

int loopdetect_start() {
  bcmx_switch_control_set(BCM_SWITCH_LOOP_DETECT, 1);
  if (g.lock == nullptr) g.lock = sal_mutex_create("self_loop_detect");
  if (g.lock == nullptr) return -1;
  g.thread = sal_thread_create("loop_detect_two_sec", kThreadStack, 0, two_sec_thread, nullptr);
  if (g.thread == SAL_THREAD_ERROR || g.thread == nullptr) {
    g.thread = nullptr;
    return -1;
  }
  bcmx_rx_start();
  if (bcmx_rx_register("loop_detect", loopdetect_rx, kRxPriority, nullptr, kPdepRxFlags) != 0) {
    sal_thread_destroy(g.thread);
    g.thread = nullptr;
    return -1;
  }
  g.running = 1;
  return 0;
}

int loopdetect_stop() {
  bcmx_switch_control_set(BCM_SWITCH_LOOP_DETECT, 0);
  bcmx_rx_unregister(loopdetect_rx, kRxPriority);
  if (g.thread != nullptr) {
    sal_thread_destroy(g.thread);
    g.thread = nullptr;
  }
  if (g.lock != nullptr && sal_mutex_take(g.lock, sal_mutex_FOREVER) == 0) {
    const auto n = static_cast<uint32_t>(board_info().uport_count);
    for (uint32_t p = 1; p <= n && p < g.ports.size(); ++p) {
      if (g.ports[p].looped == 0) continue;
      g.ports[p] = PortRecord{};
      bcmx_lport_t lport = 0;
      if (!lport_of(p, &lport) || port_enable(p, lport, 1) != 0) {
        con_printf("get bcmx_port_enable_set fromPort %d failed \n", static_cast<int>(p));
      }
    }
    sal_mutex_give(g.lock);
    sal_mutex_destroy(g.lock);
    g.lock = nullptr;
  }
  g.running = 0;
  return 0;
}

uint32_t loopdetect_running() { return g.running.load(); }

void loopdetect_recovery_time_set(uint32_t seconds) { g.recovery = seconds; }

void loopdetect_recovery_time_get(uint32_t* out) {
  if (out != nullptr) *out = g.recovery.load();
}

uint32_t loopdetect_port_looped(uint32_t uport) {
  if (uport >= g.ports.size() || g.lock == nullptr) return 0;
  uint32_t looped = 0;
  if (sal_mutex_take(g.lock, sal_mutex_FOREVER) == 0) {
    looped = g.ports[uport].looped;
    sal_mutex_give(g.lock);
  }
  return looped;
}

int32_t loop_detect_item_cb(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 1u);
    case SERIALIZE_OP_LOAD: {
      uint8_t enable = 0;
      uint16_t recovery = 0;
      if (io->load_bytes(&enable, 1) != 1 || io->load_u16(&recovery) != 2) return -1;
      if (enable != 0) {
        if (loopdetect_running() == 0) loopdetect_start();
      } else if (loopdetect_running() != 0) {
        loopdetect_stop();
      }
      loopdetect_recovery_time_set(recovery);
      return 3;
    }
    case SERIALIZE_OP_SAVE: {
      const auto enable = static_cast<uint8_t>(loopdetect_running());
      uint32_t recovery = 0;
      loopdetect_recovery_time_get(&recovery);
      if (io->save_bytes(&enable, 1) != 1 || io->save_u16(static_cast<uint16_t>(recovery)) != 2) return -1;
      return 3;
    }
    default:
      return 3;
  }
}
