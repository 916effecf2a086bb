// Frames the relay and the BOOTP auto-configuration build themselves, put on
// the wire of a chosen set of ports.
#include <array>
#include <cstring>
#include <new>

#include "core/config/mgmtvlan.h"
#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "core/proto/byte_order.h"
#include "core/proto/igmp_util.h"
#include "managers/dhcprelay/dhcprelay.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/kit/sal.h"
#include "platform/os/printf.h"

namespace {

constexpr uint32_t kCrcRoom = 4;
constexpr size_t kMaxFrame = kDhcpRelayFrameLen;

// Owns what one send allocates.
struct SendSets {
  UserPortBitmap member;
  UserPortBitmap untagged;
  bcmx_lplist_t member_list;
  bcmx_lplist_t untagged_list;
  bool lists = false;
  ~SendSets() {
    upbmp_free(&member);
    upbmp_free(&untagged);
    if (lists) {
      bcmx_lplist_free(&member_list);
      bcmx_lplist_free(&untagged_list);
    }
  }
};

// The VLAN that tags a copy for the port: the first VLAN of the set that
// holds it.
struct VlanOfPort {
  std::array<uint16_t, kMaxUports + 1> vid{};
  void note(uint16_t v, UserPortBitmap* member) {
    for (int32_t p = 1; p <= board_info().uport_count && p <= kMaxUports; ++p) {
      if (vid[p] == 0 && upbmp_test(member, p) == 1) vid[p] = v;
    }
  }
};

bool vlan_into(uint32_t vid, SendSets& s, VlanOfPort& tags) {
  UserPortBitmap m;
  UserPortBitmap u;
  if (wss_vlanmgr_get(vid, &m, &u) != 0) return false;
  igmp_bmp_or(&s.member, &m);
  igmp_bmp_or(&s.untagged, &u);
  tags.note(static_cast<uint16_t>(vid), &m);
  upbmp_free(&m);
  upbmp_free(&u);
  return true;
}

}  // namespace

void dhcprelay_udp_frame_build(uint8_t* frame, const uint8_t dst_mac[6], const uint8_t src_mac[6],
                               const uint8_t src_ip[4], const uint8_t dst_ip[4], uint16_t ip_id,
                               uint16_t src_port, uint16_t dst_port, uint16_t payload_len) {
  std::memcpy(frame, dst_mac, 6);
  std::memcpy(frame + 6, src_mac, 6);
  put16(frame + 12, 0x0800);
  uint8_t* ip = frame + 14;
  const auto udp_len = static_cast<uint16_t>(8 + payload_len);
  ip[0] = 0x45;
  ip[1] = 0;
  put16(ip + 2, static_cast<uint16_t>(20 + udp_len));
  put16(ip + 4, ip_id);
  put16(ip + 6, 0);
  ip[8] = 64;
  ip[9] = 17;
  put16(ip + 10, 0);
  std::memcpy(ip + 12, src_ip, 4);
  std::memcpy(ip + 16, dst_ip, 4);
  const uint16_t ip_sum = igmp_inet_checksum(ip, 20);
  std::memcpy(ip + 10, &ip_sum, 2);

  uint8_t* udp = frame + 34;
  put16(udp, src_port);
  put16(udp + 2, dst_port);
  put16(udp + 4, udp_len);
  put16(udp + 6, 0);
  // Pseudo-header, UDP header and payload summed in one buffer.
  std::array<uint8_t, 12 + kMaxFrame> sum{};
  std::memcpy(sum.data(), src_ip, 4);
  std::memcpy(sum.data() + 4, dst_ip, 4);
  sum[9] = 17;
  put16(sum.data() + 10, udp_len);
  const size_t n = udp_len <= kMaxFrame ? udp_len : kMaxFrame;
  std::memcpy(sum.data() + 12, udp, n);
  const uint16_t udp_sum = igmp_inet_checksum(sum.data(), static_cast<int32_t>(12 + n));
  std::memcpy(udp + 6, &udp_sum, 2);
}

namespace {

bool sets_alloc(SendSets& s) {
  int count = 0;
  for (bcmx_lport_t l = bcmx_lport_first(); l != BCMX_LPORT_INVALID; l = bcmx_lport_next(l)) ++count;
  const int32_t n = board_info().uport_count;
  if (upbmp_alloc(&s.member, n) != 0 || upbmp_alloc(&s.untagged, n) != 0) return false;
  if (bcmx_lplist_init(&s.member_list, count, 0) != 0) return false;
  if (bcmx_lplist_init(&s.untagged_list, count, 0) != 0) {
    bcmx_lplist_free(&s.member_list);
    return false;
  }
  s.lists = true;
  return true;
}

// Puts the frame on the forwarding ports of the sets: tagged members with the
// VLAN that brought them in, untagged members as it is.
void transmit(SendSets& s, const VlanOfPort& tags, uint32_t mgmt, const uint8_t* frame, uint32_t length) {
  if (igmp_bmp_is_empty(&s.member) == 1) return;
  igmp_bmp_drop_nonforwarding(&s.member);
  igmp_bmp_and(&s.untagged, &s.member);
  igmp_bmp_trunk_reduce(kIgmpNoIngressPort, &s.member, &s.untagged);
  upbmp_to_lplist(&s.member, &s.member_list);
  upbmp_to_lplist(&s.untagged, &s.untagged_list);

  auto* pkt = static_cast<bcm_pkt_t*>(sal_alloc(sizeof(bcm_pkt_t), "arp_tx"));
  if (pkt == nullptr) return;
  new (pkt) bcm_pkt_t{};
  // The kit regenerates the CRC in the 4 bytes after the frame.
  std::array<uint8_t, kMaxFrame + kCrcRoom> data{};
  std::memcpy(data.data(), frame, length);
  bcm_pkt_one_buf_setup(pkt, data.data(), static_cast<int>(length + kCrcRoom));
  pkt->pkt_len = static_cast<int>(length + kCrcRoom);
  pkt->flags = (pkt->flags & ~static_cast<uint32_t>(BCM_PKT_F_CRC_MASK)) | BCM_PKT_F_CRC_REGEN;

  bcmx_pkt_untagged_set(pkt, 0);
  for (int i = 0; i <= s.member_list.lp_last; ++i) {
    const bcmx_lport_t l = s.member_list.lp_ports[i];
    if (igmp_lplist_has_port(&s.untagged_list, static_cast<uint32_t>(l)) == 1) continue;
    uint32_t up = 0;
    ulpm_to_uport(static_cast<uint32_t>(l), &up);
    pkt->vlan = (up <= kMaxUports && tags.vid[up] != 0) ? tags.vid[up] : static_cast<bcm_vlan_t>(mgmt);
    bcmx_tx_uc(pkt, l, 0);
  }
  bcmx_pkt_untagged_set(pkt, 1);
  for (int i = 0; i <= s.untagged_list.lp_last; ++i) {
    if (bcmx_tx_uc(pkt, s.untagged_list.lp_ports[i], 0) < 0) con_printf("bcmx_tx  failed\n");
  }
  sal_free(pkt);
}

}  // namespace

void dhcprelay_frame_send(uint32_t mode, const uint8_t* frame, uint32_t length) {
  if (frame == nullptr || length == 0 || length > kMaxFrame) return;
  const int32_t n = board_info().uport_count;
  SendSets s;
  if (!sets_alloc(s)) return;

  VlanOfPort tags;
  uint32_t mgmt = 0;
  mgmtvlan_get(&mgmt);
  switch (mode) {
    case DHCPRELAY_TO_MGMT_VLAN:
      vlan_into(mgmt, s, tags);
      break;
    case DHCPRELAY_TO_RELAY_VLANS: {
      uint16_t vlans[kDhcpRelayVlans] = {};
      dhcprelay_get_vlans(vlans);
      bool any = false;
      for (uint16_t v : vlans) {
        if (v == 0 || v == mgmt || wss_vlanmgr_exists(v) != 1) continue;
        if (!vlan_into(v, s, tags)) return;
        any = true;
      }
      if (!any) return;
      break;
    }
    case DHCPRELAY_TO_ALL_PORTS:
      for (int32_t p = 1; p <= n; ++p) {
        upbmp_add(&s.member, p);
        upbmp_add(&s.untagged, p);
      }
      break;
    default:
      return;
  }
  transmit(s, tags, mgmt, frame, length);
}

void dhcprelay_frame_send_to_client(const uint8_t* frame, uint32_t length, uint16_t vid, uint32_t uport) {
  if (frame == nullptr || length == 0 || length > kMaxFrame) return;
  if (uport < 1 || uport > static_cast<uint32_t>(board_info().uport_count)) return;
  uint32_t mgmt = 0;
  mgmtvlan_get(&mgmt);
  if (vid == 0 || vid == mgmt || wss_vlanmgr_exists(vid) != 1) return;
  SendSets s;
  if (!sets_alloc(s)) return;
  VlanOfPort tags;
  if (!vlan_into(vid, s, tags)) return;
  UserPortBitmap only;
  if (upbmp_alloc(&only, board_info().uport_count) != 0) return;
  upbmp_add(&only, static_cast<int32_t>(uport));
  igmp_bmp_and(&s.member, &only);
  upbmp_free(&only);
  transmit(s, tags, mgmt, frame, length);
}

int dhcprelay_bootp_request_send() {
  char ip_text[16] = {};
  dhcprelay_local_addr_get(ip_text);
  uint8_t own_mac[6] = {};
  // dhcprelay_local_addr_get chose the MAC; read it back the same way.
  dhcprelay_own_mac_get(own_mac);
  std::array<uint8_t, kDhcpRelayFrameLen> frame{};
  uint8_t* m = frame.data() + 42;
  m[0] = 1;
  m[1] = 1;
  m[2] = 6;
  std::memcpy(m + 4, "1234", 4);
  m[10] = 0x80;
  std::memcpy(m + 28, own_mac, 6);
  static constexpr uint8_t kCookieAndOptions[] = {
      0x63, 0x82, 0x53, 0x63,                                  // magic cookie
      53,   1,    1,                                           // DISCOVER
      55,   11,   54, 51, 58, 59, 66, 67, 1, 3, 6, 15, 28,     // parameter request list
      57,   2,    0x02, 0x40,                                  // maximum message size 576
      255};
  std::memcpy(m + 236, kCookieAndOptions, sizeof(kCookieAndOptions));
  static constexpr uint8_t kBroadcastMac[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  static constexpr uint8_t kZero[4] = {};
  static constexpr uint8_t kAllOnes[4] = {0xff, 0xff, 0xff, 0xff};
  dhcprelay_udp_frame_build(frame.data(), kBroadcastMac, own_mac, kZero, kAllOnes, 2, 68, 67, 300);
  dhcprelay_frame_send(DHCPRELAY_TO_ALL_PORTS, frame.data(), static_cast<uint32_t>(frame.size()));
  return 0;
}
