#include "platform/net/bootp.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "platform/os/printf.h"

const uint8_t* bootp_option_find(const bootp* bp, uint8_t tag, size_t* len) {
  if (bp == nullptr) return nullptr;
  const uint8_t* v = bp->bp_vend;
  if (std::memcmp(v, kBootpMagic, sizeof kBootpMagic) != 0) return nullptr;
  const uint8_t* found = nullptr;
  bootp_options_walk(v + sizeof kBootpMagic, kBootpVendLen - sizeof kBootpMagic,
                     [&](uint8_t code, const uint8_t* value, size_t olen) {
                       if (code != tag) return true;
                       if (len != nullptr) *len = olen;
                       found = value;
                       return false;
                     });
  return found;
}

namespace {

bool parse_addr(const char* text, uint32_t* out) {
  in_addr a{};
  if (text == nullptr || inet_aton(text, &a) == 0) return false;
  *out = a.s_addr;
  return true;
}

void put_addr_option(uint8_t* v, size_t* pos, uint8_t tag, uint32_t addr) {
  v[(*pos)++] = tag;
  v[(*pos)++] = 4;
  std::memcpy(v + *pos, &addr, 4);
  *pos += 4;
}

void print_addr(const char* label, uint32_t addr) {
  in_addr a{};
  a.s_addr = addr;
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  con_printf("  %s%s\n", label, buf);
}

}  // namespace

bool build_bootp_record(bootp* bp, const char* ifname, const char* addr, const char* mask,
                        const char* broadcast, const char* gateway, const char* server) {
  (void)ifname;
  if (bp == nullptr) return false;
  *bp = bootp{};
  bp->bp_op = BOOTREPLY;
  bp->bp_htype = 1;
  bp->bp_hlen = 6;
  const bool ok = parse_addr(addr, &bp->bp_yiaddr);
  uint32_t v = 0;
  if (parse_addr(server, &v)) bp->bp_siaddr = v;
  size_t pos = 0;
  std::memcpy(bp->bp_vend, kBootpMagic, sizeof kBootpMagic);
  pos += sizeof kBootpMagic;
  if (parse_addr(mask, &v)) put_addr_option(bp->bp_vend, &pos, TAG_SUBNET_MASK, v);
  if (parse_addr(broadcast, &v)) put_addr_option(bp->bp_vend, &pos, TAG_IP_BROADCAST, v);
  if (parse_addr(gateway, &v)) put_addr_option(bp->bp_vend, &pos, TAG_GATEWAY, v);
  bp->bp_vend[pos] = TAG_END;
  return ok;
}

void show_bootp(const char* ifname, const bootp* bp) {
  if (bp == nullptr) return;
  con_printf("BOOTP[%s] op: %s\n", ifname != nullptr ? ifname : "?",
             bp->bp_op == BOOTREPLY ? "REPLY" : bp->bp_op == BOOTREQUEST ? "REQUEST" : "?");
  print_addr("IP: ", bp->bp_yiaddr);
  print_addr("Server: ", bp->bp_siaddr);
  size_t len = 0;
  const uint8_t* p = bootp_option_find(bp, TAG_SUBNET_MASK, &len);
  if (p != nullptr && len == 4) {
    uint32_t a = 0;
    std::memcpy(&a, p, 4);
    print_addr("Subnet mask: ", a);
  }
  p = bootp_option_find(bp, TAG_GATEWAY, &len);
  if (p != nullptr && len >= 4) {
    uint32_t a = 0;
    std::memcpy(&a, p, 4);
    print_addr("Gateway: ", a);
  }
  p = bootp_option_find(bp, TAG_DHCP_LEASE_TIME, &len);
  if (p != nullptr && len == 4) {
    con_printf("  Lease: %u seconds\n",
               static_cast<unsigned>(p[0]) << 24 | static_cast<unsigned>(p[1]) << 16 |
                   static_cast<unsigned>(p[2]) << 8 | p[3]);
  }
}
