#include "platform/net/dhcp_msg.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kBaseParams[] = {TAG_DHCP_SERVER_ID,    TAG_DHCP_LEASE_TIME, TAG_DHCP_RENEWAL_TIME,
                                   TAG_DHCP_REBIND_TIME,  TAG_SUBNET_MASK,     TAG_GATEWAY,
                                   TAG_DOMAIN_SERVER,     TAG_DOMAIN_NAME,     TAG_IP_BROADCAST};
constexpr uint16_t kBroadcastFlag = 0x8000;

uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

class Writer {
 public:
  Writer(uint8_t* p, size_t cap) : p_(p), cap_(cap) {}
  bool put(uint8_t b) {
    if (pos_ >= cap_) return false;
    p_[pos_++] = b;
    return true;
  }
  bool option(uint8_t tag, const void* data, size_t len) {
    if (len > 255 || pos_ + 2 + len > cap_) return false;
    p_[pos_++] = tag;
    p_[pos_++] = static_cast<uint8_t>(len);
    std::memcpy(p_ + pos_, data, len);
    pos_ += len;
    return true;
  }
  size_t pos() const { return pos_; }

 private:
  uint8_t* p_;
  size_t cap_;
  size_t pos_ = 0;
};

}  // namespace

size_t dhcp_param_list(bool bootp_options, uint8_t* out, size_t cap) {
  const size_t n = sizeof kBaseParams + (bootp_options ? 2 : 0);
  if (out == nullptr || cap < n) return 0;
  std::memcpy(out, kBaseParams, sizeof kBaseParams);
  if (bootp_options) {
    out[sizeof kBaseParams] = TAG_TFTP_SERVER;
    out[sizeof kBaseParams + 1] = TAG_BOOTFILE;
  }
  return n;
}

size_t dhcp_build(const DhcpClientMsg& m, uint8_t* out, size_t cap) {
  if (out == nullptr || cap < kDhcpClientMsgLen) return 0;
  std::memset(out, 0, kDhcpClientMsgLen);
  out[0] = BOOTREQUEST;
  out[1] = 1;  // Ethernet
  out[2] = 6;
  std::memcpy(out + 4, &m.xid, 4);
  const uint16_t secs = htons(m.secs);
  const uint16_t flags = htons(kBroadcastFlag);  // no address yet: answer by broadcast
  std::memcpy(out + 8, &secs, 2);
  std::memcpy(out + 10, &flags, 2);
  std::memcpy(out + 28, m.mac, 6);
  Writer w(out + kBootpHeaderLen, kDhcpClientMsgLen - kBootpHeaderLen);
  for (uint8_t b : kBootpMagic) w.put(b);
  w.option(TAG_DHCP_MESS_TYPE, &m.type, 1);
  const uint16_t max_size = htons(kDhcpMaxMsgSize);
  w.option(TAG_DHCP_MAX_MSGSZ, &max_size, 2);
  if (m.requested_ip != 0) w.option(TAG_DHCP_REQ_IP, &m.requested_ip, 4);
  if (m.server_id != 0) w.option(TAG_DHCP_SERVER_ID, &m.server_id, 4);
  uint8_t params[16];
  const size_t n = dhcp_param_list(m.bootp_options, params, sizeof params);
  w.option(TAG_DHCP_PARM_REQ_LIST, params, n);
  w.put(TAG_END);
  return kDhcpClientMsgLen;
}

bool dhcp_parse_reply(const uint8_t* data, size_t len, uint32_t xid, const uint8_t mac[6], DhcpReply* out) {
  if (data == nullptr || out == nullptr || mac == nullptr) return false;
  if (len < kBootpHeaderLen + sizeof kBootpMagic) return false;
  if (data[0] != BOOTREPLY || data[1] != 1 || data[2] != 6) return false;
  if (std::memcmp(data + 4, &xid, 4) != 0 || std::memcmp(data + 28, mac, 6) != 0) return false;
  if (std::memcmp(data + kBootpHeaderLen, kBootpMagic, sizeof kBootpMagic) != 0) return false;
  DhcpReply r;
  std::memcpy(&r.msg, data, std::min(len, sizeof(bootp)));
  // Walk the options as received (they may run past the record's size); a
  // server may pad to the end without an END option.
  const size_t start = kBootpHeaderLen + sizeof kBootpMagic;
  bool bad_type = false;
  const bool whole = bootp_options_walk(data + start, len - start, [&](uint8_t code, const uint8_t* v, size_t olen) {
    switch (code) {
      case TAG_DHCP_MESS_TYPE:
        if (olen != 1) {
          bad_type = true;
          return false;
        }
        r.type = v[0];
        break;
      case TAG_DHCP_SERVER_ID:
        if (olen == 4) std::memcpy(&r.server_id, v, 4);
        break;
      case TAG_DHCP_LEASE_TIME:
        if (olen == 4) {
          r.has_lease = true;
          r.lease_time = be32(v);
        }
        break;
      case TAG_DHCP_RENEWAL_TIME:
        if (olen == 4) r.renewal_time = be32(v);
        break;
      case TAG_DHCP_REBIND_TIME:
        if (olen == 4) r.rebind_time = be32(v);
        break;
      default:
        break;
    }
    return true;
  });
  if (!whole || bad_type) return false;
  *out = r;
  return true;
}

void dhcp_lease_record(const DhcpReply& ack, bootp* out) {
  if (out == nullptr) return;
  *out = ack.msg;
  std::memset(out->bp_vend, 0, sizeof out->bp_vend);
  Writer w(out->bp_vend, sizeof out->bp_vend - 1);  // the last byte is kept for END
  for (uint8_t b : kBootpMagic) w.put(b);
  const uint8_t request = DHCPREQUEST;
  w.option(TAG_DHCP_MESS_TYPE, &request, 1);
  if (ack.has_lease) {
    const uint32_t lease = htonl(ack.lease_time);
    w.option(TAG_DHCP_LEASE_TIME, &lease, 4);
  }
  // The two options led above are not copied again.
  bootp_options_walk(ack.msg.bp_vend + sizeof kBootpMagic, kBootpVendLen - sizeof kBootpMagic,
                     [&](uint8_t code, const uint8_t* v, size_t olen) {
                       return code == TAG_DHCP_MESS_TYPE || code == TAG_DHCP_LEASE_TIME || w.option(code, v, olen);
                     });
  out->bp_vend[w.pos()] = TAG_END;
}
