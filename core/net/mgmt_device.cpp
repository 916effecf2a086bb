#include "core/net/mgmt_device.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "core/config/mgmtvlan.h"
#include "core/net/addr_parse.h"
#include "core/ports/board.h"
#include "core/proto/byte_order.h"
#include "platform/board/nvram.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/sal.h"
#include "platform/net/net_device.h"

namespace {

constexpr int kKeyRing = 128;
constexpr uint32_t kTxQueueLimit = 51;
constexpr int kTxQueueSlots = 64;
constexpr size_t kMacLen = 6;
constexpr size_t kTagLen = 4;
constexpr size_t kCrcLen = 4;
constexpr uint16_t kTpid = 0x8100;
constexpr uint16_t kEtherArp = 0x0806;
constexpr uint16_t kEtherIpv4 = 0x0800;
constexpr uint8_t kIpProtoUdp = 17;

// Offsets the hook reads, by whether the frame is tagged.
struct Offsets {
  size_t ethertype, proto, sport, dport;
};
constexpr Offsets kTagged{16, 27, 38, 40};
constexpr Offsets kUntagged{12, 23, 34, 36};

// The frame the stack is copying out (tag "sgpkt").
struct FrameRef {
  uint8_t* data;
  uint32_t len;
};

// A frame of the stack waiting to be sent (the OS layer's packet buffer).
struct TxBuffer {
  uint32_t len;
  uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }  // len bytes follow
};

struct MgmtIfDevice {
  NetDevice* dev = nullptr;
  std::atomic<int32_t> state{-1};
  struct {
    std::array<TxBuffer*, kTxQueueSlots> slots{};
    uint32_t first = 0;
    uint32_t count = 0;
  } txq;
  std::array<unsigned long, kKeyRing> keys{};
  FrameRef* current = nullptr;
  uint32_t key_w = 0;
  uint32_t key_r = 0;
  uint8_t mac[6] = {};
  uint16_t mgmt_vid = 0;
  MgmtIfDevice* next = nullptr;
};

uint32_t default_pvid(uint32_t) { return 1; }

std::atomic<MgmtVlanGetter> g_mgmt_vlan{mgmtvlan_get};
std::atomic<PvidGetter> g_pvid_source{default_pvid};
std::atomic<PvidGetter> g_pvid{default_pvid};

MgmtIfDevice g_device;
MgmtIfDevice* g_device_list = nullptr;
NetDevice g_netdev;

// The cache is written by the receive hook and read by the transmit path,
// which run in different threads here.
std::mutex g_cache_mu;
MacVlanCache g_cache;

// Published for mgmtif_make_l2_entry.
std::mutex g_published_mu;
uint8_t g_published_mac[6] = {};
bool g_started_once = false;

uint16_t mgmt_vlan() {
  uint32_t vid = 1;
  g_mgmt_vlan.load()(&vid);
  return static_cast<uint16_t>(vid);
}

bool read_switch_mac(uint8_t out[6]) {
  const char* text = nvram_get("et1macaddr");
  return mac_from_string(text != nullptr ? text : kMgmtIfDefaultMac, out) == 0;
}

bcmx_lport_t cpu_lport() { return bcmx_lport_local_cpu_get(0); }

void fill_l2_entry(bcmx_l2_addr_t* e, const uint8_t mac[6], uint16_t vid) {
  bcmx_l2_addr_init(e, mac, vid);
  e->lport = cpu_lport();
  e->cos_dst = kMgmtIfL2Priority;
  e->flags = kMgmtIfL2Flags;
}

// ---- transmit ------------------------------------------------------------------------

void tx_complete(int unit, bcm_pkt_t* pkt, void*) {
  if (pkt == nullptr) return;
  if (pkt->pkt_data != nullptr) soc_cm_sfree(unit, pkt->pkt_data[0].data);
  sal_free(pkt);
}

// Converts and sends every queued buffer; stops at the first that cannot go.
void drain_queue(MgmtIfDevice& d) {
  while (d.txq.count > 0) {
    TxBuffer* b = d.txq.slots[d.txq.first];
    d.txq.slots[d.txq.first] = nullptr;
    d.txq.first = (d.txq.first + 1) % kTxQueueSlots;
    --d.txq.count;

    const uint8_t* f = b->data();
    const uint32_t len = b->len;
    const bool tagged = len >= 14 && be16(f + 12) == kTpid;
    const uint32_t out_len = tagged ? len : len + kTagLen;
    // Frames that do not fit the chip's buffer, or hold no header, are lost.
    if (len < 14 || out_len > static_cast<uint32_t>(kMgmtIfDmaSize)) {
      sal_free(b);
      continue;
    }
    uint16_t vid = d.mgmt_vid;
    const bool group = (f[0] & 1) != 0;
    if (!tagged && !group) {
      std::lock_guard<std::mutex> lk(g_cache_mu);
      vid = g_cache.lookup(f);
    }
    if (!tagged && !group && vid == kMacVlanUnknown) {
      // Nobody heard this peer since the last start: no VLAN to send it in.
      sal_free(b);
      break;
    }
    void* pmem = sal_alloc(sizeof(bcm_pkt_t), "bcm pkt");
    auto* dma = static_cast<uint8_t*>(soc_cm_salloc(0, kMgmtIfDmaSize, "packet"));
    if (pmem == nullptr || dma == nullptr) {
      if (pmem != nullptr) sal_free(pmem);
      if (dma != nullptr) soc_cm_sfree(0, dma);
      sal_free(b);
      break;
    }
    std::memset(pmem, 0, sizeof(bcm_pkt_t));
    std::memset(dma, 0, kMgmtIfDmaSize);
    auto* pkt = new (pmem) bcm_pkt_t{};
    std::memcpy(dma, f, 12);
    if (tagged) {
      std::memcpy(dma + 12, f + 12, len - 12);
    } else {
      std::memcpy(dma + 16, f + 12, len - 12);
      dma[12] = 0x81;
      dma[13] = 0x00;
      dma[14] = static_cast<uint8_t>((vid >> 8) & 0x0f);
      dma[15] = static_cast<uint8_t>(vid);
    }
    bcm_pkt_one_buf_setup(pkt, dma, static_cast<int>(out_len));
    pkt->flags = (pkt->flags & ~BCM_PKT_F_CRC_MASK) | kMgmtIfTxFlags;
    pkt->call_back = tx_complete;
    if (!group) pkt->unit = 0;
    sal_free(b);
    if (bcmx_tx(pkt, nullptr) != BCM_E_NONE) {
      tx_complete(0, pkt, nullptr);
      break;
    }
  }
}

void drain_completions(MgmtIfDevice& d) {
  while (d.key_r != d.key_w) {
    const unsigned long key = d.keys[d.key_r];
    d.keys[d.key_r] = 0;
    d.key_r = (d.key_r + 1) % kKeyRing;
    net_stack_tx_done(d.dev, key, 1);
  }
}

// ---- driver operations ----------------------------------------------------------------

MgmtIfDevice& priv_of(NetDevice* dev) { return *static_cast<MgmtIfDevice*>(dev->priv); }

void op_start(NetDevice* dev, const uint8_t*, int) {
  MgmtIfDevice& d = priv_of(dev);
  d.mgmt_vid = mgmt_vlan();
  {
    std::lock_guard<std::mutex> lk(g_published_mu);
    g_started_once = true;
  }
  if (!read_switch_mac(d.mac)) return;
  {
    std::lock_guard<std::mutex> lk(g_published_mu);
    std::memcpy(g_published_mac, d.mac, kMacLen);
  }
  if (bcmx_rx_start() != BCM_E_NONE) return;
  {
    std::lock_guard<std::mutex> lk(g_cache_mu);
    g_cache.clear();
  }
  const int32_t ports = board_info().uport_count;
  PvidGetter pvid = g_pvid.load();
  for (int32_t p = 1; p <= ports; ++p) {
    bcmx_l2_addr_t e;
    fill_l2_entry(&e, d.mac, static_cast<uint16_t>(pvid(static_cast<uint32_t>(p - 1))));
    bcmx_l2_addr_add(&e, nullptr);
  }
  if (d.state == -1 &&
      bcmx_rx_register("ECOSEND", mgmtif_rx_hook, kMgmtIfRxPriority, &d, kMgmtIfRxFlags) != BCM_E_NONE) {
    return;
  }
  d.state = 1;
}

void op_stop(NetDevice* dev) {
  MgmtIfDevice& d = priv_of(dev);
  d.state = 0;
  const int32_t ports = board_info().uport_count;
  PvidGetter pvid = g_pvid.load();
  for (int32_t p = 1; p <= ports; ++p) {
    bcmx_l2_addr_delete(d.mac, static_cast<bcm_vlan_t>(pvid(static_cast<uint32_t>(p - 1))));
  }
}

int op_control(NetDevice*, unsigned long, void*, int) { return 0; }
int op_can_send(NetDevice*) { return 1; }
void op_nothing(NetDevice*) {}
int op_int_vector(NetDevice*) { return 0; }

void op_send(NetDevice* dev, NetSg* sg, int sg_len, int total_len, unsigned long key) {
  MgmtIfDevice& d = priv_of(dev);
  if (d.txq.count >= kTxQueueLimit) {
    drain_completions(d);
    net_stack_tx_done(dev, key, 1);
    return;
  }
  d.keys[d.key_w] = key;
  TxBuffer* b = nullptr;
  if (total_len > 0) {
    b = static_cast<TxBuffer*>(sal_alloc(static_cast<unsigned>(sizeof(TxBuffer) + total_len), "osl pkt"));
  }
  if (b == nullptr) {
    // The frame is lost; its key is still reported done so the stack frees it.
    d.key_w = (d.key_w + 1) % kKeyRing;
    drain_completions(d);
    return;
  }
  uint32_t filled = 0;
  for (int i = 0; i < sg_len && filled < static_cast<uint32_t>(total_len); ++i) {
    if (sg[i].buf == nullptr || sg[i].len <= 0) continue;
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(sg[i].len), static_cast<uint32_t>(total_len) - filled);
    std::memcpy(b->data() + filled, sg[i].buf, n);
    filled += n;
  }
  b->len = filled;
  d.key_w = (d.key_w + 1) % kKeyRing;
  d.txq.slots[(d.txq.first + d.txq.count) % kTxQueueSlots] = b;
  ++d.txq.count;
  drain_queue(d);
  drain_completions(d);
}

void op_recv(NetDevice* dev, NetSg* sg, int sg_len) {
  MgmtIfDevice& d = priv_of(dev);
  FrameRef* f = d.current;
  if (f == nullptr) return;
  uint32_t done = 0;
  for (int i = 0; i < sg_len && done < f->len; ++i) {
    if (sg[i].buf == nullptr) break;
    if (sg[i].len <= 0) continue;
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(sg[i].len), f->len - done);
    std::memcpy(sg[i].buf, f->data + done, n);
    done += n;
  }
  d.current = nullptr;
  sal_free(f);
}

bool dev_init(NetDevice* dev) {
  uint8_t mac[6];
  if (!read_switch_mac(mac)) return false;
  g_device.state = -1;
  g_device.txq = {};
  g_device.keys = {};
  g_device.current = nullptr;
  g_device.key_w = 0;
  g_device.key_r = 0;
  g_device.dev = dev;
  g_device.next = g_device_list;
  g_device_list = &g_device;
  dev->priv = &g_device;
  net_stack_attach(dev, mac);
  return true;
}

// Hands the frame to the stack; the tag and the CRC are taken off first.
void deliver(MgmtIfDevice& d, FrameRef* f) {
  if (f->len >= 16 && be16(f->data + 12) == kTpid) {
    {
      std::lock_guard<std::mutex> lk(g_cache_mu);
      g_cache.learn(f->data + 6, static_cast<uint16_t>(be16(f->data + 14) & 0x0fff));
    }
    std::memmove(f->data + 12, f->data + 16, f->len - 16);
    f->len -= kTagLen;
  }
  f->len -= kCrcLen;
  d.current = f;
  net_stack_recv(d.dev, static_cast<int>(f->len));
  // A stack that did not copy the frame out leaves it to us.
  if (d.current == f) {
    d.current = nullptr;
    sal_free(f);
  }
}

}  // namespace

// ---- MAC-to-VLAN cache ------------------------------------------------------------------

void MacVlanCache::learn(const uint8_t mac[6], uint16_t vid) {
  for (auto& e : entries_) {
    if (!e.valid) {
      std::memcpy(e.mac, mac, kMacLen);
      e.vid = vid;
      e.valid = 1;
      return;
    }
    if (std::memcmp(e.mac, mac, kMacLen) == 0) {
      e.vid = vid;
      return;
    }
  }
  MacVlanEntry& e = entries_[cursor_];
  std::memcpy(e.mac, mac, kMacLen);
  e.vid = vid;
  cursor_ = (cursor_ + 1) % kMacVlanEntries;
}

uint16_t MacVlanCache::lookup(const uint8_t mac[6]) const {
  for (const auto& e : entries_) {
    if (!e.valid) return kMacVlanUnknown;
    if (std::memcmp(e.mac, mac, kMacLen) == 0) return e.vid;
  }
  return kMacVlanUnknown;
}

void MacVlanCache::clear() {
  for (auto& e : entries_) e.valid = 0;
}

// ---- public -------------------------------------------------------------------------------

int mgmtif_device_add() {
  g_netdev.dev_name = kMgmtIfDevName;
  g_netdev.if_name = kMgmtIfName;
  g_netdev.init = dev_init;
  g_netdev.ops.start = op_start;
  g_netdev.ops.stop = op_stop;
  g_netdev.ops.control = op_control;
  g_netdev.ops.can_send = op_can_send;
  g_netdev.ops.send = op_send;
  g_netdev.ops.recv = op_recv;
  g_netdev.ops.deliver = op_nothing;
  g_netdev.ops.poll = op_nothing;
  g_netdev.ops.int_vector = op_int_vector;
  return net_device_add(&g_netdev) == 0 ? 1 : 0;
}

int mgmtif_make_l2_entry(uint32_t vid, bcmx_l2_addr_t* out) {
  if (out == nullptr) return 0;
  uint8_t mac[6];
  {
    std::lock_guard<std::mutex> lk(g_published_mu);
    if (!g_started_once) return 0;
    std::memcpy(mac, g_published_mac, kMacLen);
  }
  fill_l2_entry(out, mac, static_cast<uint16_t>(vid & 0xffff));
  return 1;
}

int mgmtif_rx_hook(int, bcm_pkt_t* pkt, void* cookie) {
  auto* d = static_cast<MgmtIfDevice*>(cookie);
  if (d == nullptr || pkt == nullptr || d->state != 1) return BCM_RX_NOT_HANDLED;
  bcm_pkt_blk_t* blk = pkt->pkt_data != nullptr ? pkt->pkt_data : &pkt->builtin_blk;
  if (pkt->blk_count < 1 || blk->data == nullptr || blk->len <= 0 || pkt->pkt_len <= 0) return BCM_RX_NOT_HANDLED;
  // Never read past what the kit holds.
  const uint32_t len = static_cast<uint32_t>(std::min(pkt->pkt_len, blk->len));
  const uint8_t* f = blk->data;
  // Shorter than a tag control field plus the CRC, or than a tagged header:
  // nothing the stack could use.
  if (len < 18 + kCrcLen) return BCM_RX_HANDLED;
  const bool tagged = be16(f + 12) == kTpid;
  const Offsets& o = tagged ? kTagged : kUntagged;
  const uint16_t vid = static_cast<uint16_t>((f[14] & 0x0f) << 8 | f[15]);
  const uint16_t ethertype = be16(f + o.ethertype);
  if (vid != mgmt_vlan()) {
    if (ethertype == kEtherArp) return BCM_RX_HANDLED;
    if (ethertype == kEtherIpv4) {
      // Only DHCP between client and server ports may come from another VLAN.
      if (len < o.dport + 2 || f[o.proto] != kIpProtoUdp) return BCM_RX_HANDLED;
      const uint16_t sport = be16(f + o.sport);
      const uint16_t dport = be16(f + o.dport);
      if ((sport != 67 && sport != 68) || (dport != 67 && dport != 68)) return BCM_RX_HANDLED;
    }
  }
  auto* ref = static_cast<FrameRef*>(sal_alloc(sizeof(FrameRef), "sgpkt"));
  if (ref == nullptr) return BCM_RX_NOT_HANDLED;
  ref->data = blk->data;
  ref->len = len;
  deliver(*d, ref);
  return BCM_RX_HANDLED;
}

void mgmtif_pvid_source_register(PvidGetter pvid) {
  if (pvid == nullptr) pvid = default_pvid;
  // A getter that a test installed stays until the test restores the source.
  PvidGetter before = g_pvid_source.exchange(pvid);
  g_pvid.compare_exchange_strong(before, pvid);
}

void mgmtif_vlan_sources_set(MgmtVlanGetter mgmt_vlan_fn, PvidGetter pvid) {
  g_mgmt_vlan.store(mgmt_vlan_fn != nullptr ? mgmt_vlan_fn : mgmtvlan_get);
  g_pvid.store(pvid != nullptr ? pvid : g_pvid_source.load());
}

void* mgmtif_record() { return &g_device; }

int mgmtif_state() { return g_device.state; }

uint16_t mgmtif_cache_lookup(const uint8_t mac[6]) {
  std::lock_guard<std::mutex> lk(g_cache_mu);
  return g_cache.lookup(mac);
}
