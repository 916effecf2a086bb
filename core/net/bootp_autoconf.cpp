#include "core/net/bootp_autoconf.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/config/mgmtvlan.h"
#include "core/log/event_log.h"
#include "core/net/addr_parse.h"
#include "core/net/tftp.h"
#include "core/proto/byte_order.h"
#include "core/system/deferred_job.h"
#include "platform/board/nvram.h"
#include "platform/kit/sal.h"
#include "platform/net/bootp.h"
#include "platform/net/dhcp_client.h"
#include "platform/os/printf.h"

namespace {

constexpr int kRxPriority = 165;
constexpr uint32_t kRxFlags = 0xc0ff;
constexpr int kThreadStack = 20480;
constexpr int kThreadPriority = 166;
constexpr uint32_t kApplyDelaySeconds = 1;
constexpr uint32_t kCrcLen = 4;

// Frame offsets (tagged Ethernet header, IPv4, UDP).
constexpr size_t kTpidAt = 12;
constexpr size_t kTciAt = 14;
constexpr size_t kEthertypeAt = 16;
constexpr size_t kIpAt = 18;
constexpr uint16_t kTpid = 0x8100;
constexpr uint16_t kEtherIpv4 = 0x0800;
constexpr uint8_t kIpProtoUdp = 17;
constexpr size_t kUdpHeader = 8;
// BOOTP message offsets.
constexpr size_t kXidAt = 4;
constexpr size_t kSiaddrAt = 20;
constexpr size_t kChaddrAt = 28;
constexpr size_t kFileAt = 108;
constexpr size_t kCookieAt = 236;
constexpr size_t kOptionsAt = 240;

std::atomic<uint32_t> g_run_flag{1};
std::atomic<BootpApplyFn> g_apply{nullptr};
std::atomic<bool> g_hooked{false};
// Written by the hook only while it holds the run flag at 0, read by the
// download thread and the apply job, which hand the flag back.
BootpTarget g_request;
BootpTarget g_last;
uint8_t g_mac[6] = {};
std::mutex g_start_mu;

void copy_text(char (&out)[kBootpFileSize + 1], const uint8_t* text, size_t len) {
  std::memset(out, 0, sizeof out);
  std::memcpy(out, text, len < kBootpFileSize ? len : kBootpFileSize);
}

}  // namespace

bool bootp_reply_parse(std::span<const uint8_t> frame, const uint8_t mac[6], uint32_t xid, uint16_t vid,
                       BootpTarget* out) {
  const uint8_t* f = frame.data();
  if (out == nullptr || mac == nullptr || frame.size() < kIpAt + 20) return false;
  if (be16(f + kTpidAt) != kTpid || (be16(f + kTciAt) & 0x0fff) != vid) return false;
  if (be16(f + kEthertypeAt) != kEtherIpv4) return false;
  const size_t ihl = static_cast<size_t>(f[kIpAt] & 0x0f) * 4;
  if ((f[kIpAt] >> 4) != 4 || ihl < 20 || f[kIpAt + 9] != kIpProtoUdp) return false;
  // The datagram ends at its own length or at the frame's end, whichever is
  // first: padding and the CRC are not options.
  size_t end = kIpAt + be16(f + kIpAt + 2);
  if (end > frame.size()) end = frame.size();
  const size_t udp = kIpAt + ihl;
  if (udp + kUdpHeader > end || be16(f + udp) != 67) return false;
  const size_t msg = udp + kUdpHeader;
  if (msg + kCookieAt > end) return false;
  const uint8_t* m = f + msg;
  if (std::memcmp(m + kXidAt, &xid, 4) != 0 || std::memcmp(m + kChaddrAt, mac, 6) != 0) return false;

  const uint8_t* server_text = nullptr;
  size_t server_len = 0;
  const uint8_t* file_text = nullptr;
  size_t file_len = 0;
  if (msg + kOptionsAt <= end && std::memcmp(m + kCookieAt, kBootpMagic, 4) == 0) {
    bootp_options_walk(m + kOptionsAt, end - msg - kOptionsAt, [&](uint8_t code, const uint8_t* v, size_t len) {
      if (code == TAG_TFTP_SERVER && server_text == nullptr) {
        server_text = v;
        server_len = len;
      } else if (code == TAG_BOOTFILE && file_text == nullptr) {
        file_text = v;
        file_len = len;
      }
      return true;
    });
  }
  BootpTarget t;
  if (server_text != nullptr) {
    char text[kBootpFileSize + 1];
    copy_text(text, server_text, server_len);
    in_addr a{};
    if (server_len > kBootpFileSize || inet_aton(text, &a) == 0) return false;
    t.server = a.s_addr;
    if (file_text == nullptr || file_len > kBootpFileSize) return false;
    copy_text(t.file, file_text, file_len);
  } else {
    std::memcpy(&t.server, m + kSiaddrAt, 4);
    copy_text(t.file, m + kFileAt, kBootpFileSize);
  }
  if (t.server == 0 || t.file[0] == '\0') return false;
  *out = t;
  return true;
}

uint32_t bootp_run_flag() { return g_run_flag.load(); }

void bootp_autoconf_apply_set(BootpApplyFn apply) { g_apply.store(apply); }

void bootp_run_finish() {
  g_last = g_request;
  g_run_flag.store(1);
}

void bootp_autoconf_start() {
  std::lock_guard<std::mutex> lk(g_start_mu);
  const char* text = nvram_get("et1macaddr");
  if (text == nullptr || mac_from_string(text, g_mac) != 0) std::memset(g_mac, 0, sizeof g_mac);
  if (g_run_flag.load() == 1) {
    g_request = BootpTarget{};
    g_last = BootpTarget{};
  }
  if (!g_hooked.load() && bcmx_rx_register("bootp_thread", bootp_rx_hook, kRxPriority, nullptr, kRxFlags) == 0)
    g_hooked.store(true);
}

void bootp_autoconf_stop() {
  std::lock_guard<std::mutex> lk(g_start_mu);
  if (g_hooked.exchange(false)) bcmx_rx_unregister(bootp_rx_hook, kRxPriority);
}

int bootp_rx_hook(int, bcm_pkt_t* pkt, void*) {
  if (pkt == nullptr || pkt->pkt_data == nullptr || pkt->blk_count < 1 || g_run_flag.load() != 1)
    return BCM_RX_NOT_HANDLED;
  const bcm_pkt_blk_t* blk = pkt->pkt_data;
  int len = pkt->pkt_len < blk->len ? pkt->pkt_len : blk->len;
  if (blk->data == nullptr || len <= static_cast<int>(kCrcLen)) return BCM_RX_NOT_HANDLED;
  uint32_t vid = 1;
  mgmtvlan_get(&vid);
  BootpTarget t;
  if (!bootp_reply_parse(std::span<const uint8_t>(blk->data, static_cast<size_t>(len) - kCrcLen), g_mac,
                         dhcp_last_xid(), static_cast<uint16_t>(vid), &t))
    return BCM_RX_NOT_HANDLED;
  if (g_last.server != 0 && g_last.server == t.server && std::memcmp(g_last.file, t.file, sizeof t.file) == 0)
    return BCM_RX_NOT_HANDLED;
  uint32_t expected = 1;
  if (!g_run_flag.compare_exchange_strong(expected, 0)) return BCM_RX_NOT_HANDLED;
  g_request = t;
  sal_thread_t th = sal_thread_create("bootp_tftp", kThreadStack, kThreadPriority, bootp_tftp_thread, nullptr);
  if (th == SAL_THREAD_ERROR || th == nullptr) g_run_flag.store(1);
  return BCM_RX_NOT_HANDLED;
}

void bootp_tftp_thread(void*) {
  sal_sleep(1);
  auto* buffer = static_cast<uint8_t*>(sal_alloc(kBootpDownloadSize, "bootp_tftp"));
  if (buffer == nullptr) {
    g_run_flag.store(1);
    return;
  }
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(69);
  server.sin_addr.s_addr = g_request.server;
  uint32_t error = 0;
  // One byte stays free for the terminator.
  const int32_t n = tftp_get(g_request.file, &server, buffer, kBootpDownloadSize - 1, 1, &error);
  if (error != 0 || n < 0) {
    sal_free(buffer);
    g_run_flag.store(1);
    return;
  }
  con_puts("Download Remote configuration file succeed!");
  // A configuration is text: a NUL would cut it short and the cut text
  // would be applied and saved as if whole.
  if (std::memchr(buffer, 0, static_cast<size_t>(n)) != nullptr) {
    event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "%s", "Restauracao do padrao de fabrica: ocorreu  um erro!");
    sal_free(buffer);
    g_last = g_request;
    g_run_flag.store(1);
    return;
  }
  buffer[n] = 0;
  const BootpApplyFn apply = g_apply.load();
  if (apply == nullptr || deferred_job_add("bootp_apply", kApplyDelaySeconds, apply, buffer) != 0) {
    sal_free(buffer);
    g_run_flag.store(1);
  }
}

