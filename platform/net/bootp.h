// The BOOTP/DHCP message record of the network support: the message that
// configured an interface, either received from a server or built from
// static texts, and the helpers that read and print it.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t BOOTREQUEST = 1;
inline constexpr uint8_t BOOTREPLY = 2;
inline constexpr size_t kBootpVendLen = 312;
inline constexpr uint8_t kBootpMagic[4] = {99, 130, 83, 99};

// Option codes used by the system and its DHCP client.
enum : uint8_t {
  TAG_PAD = 0,
  TAG_SUBNET_MASK = 1,
  TAG_GATEWAY = 3,
  TAG_DOMAIN_SERVER = 6,
  TAG_DOMAIN_NAME = 15,
  TAG_IP_BROADCAST = 28,
  TAG_DHCP_REQ_IP = 50,
  TAG_DHCP_LEASE_TIME = 51,
  TAG_DHCP_MESS_TYPE = 53,
  TAG_DHCP_SERVER_ID = 54,
  TAG_DHCP_PARM_REQ_LIST = 55,
  TAG_DHCP_MAX_MSGSZ = 57,
  TAG_DHCP_RENEWAL_TIME = 58,
  TAG_DHCP_REBIND_TIME = 59,
  TAG_TFTP_SERVER = 66,
  TAG_BOOTFILE = 67,
  TAG_END = 255,
};

// DHCP message types (option 53).
enum : uint8_t {
  DHCPDISCOVER = 1,
  DHCPOFFER = 2,
  DHCPREQUEST = 3,
  DHCPDECLINE = 4,
  DHCPACK = 5,
  DHCPNAK = 6,
  DHCPRELEASE = 7,
};

// RFC 951 / RFC 2131 layout. Addresses and the transaction id are kept in
// network byte order, exactly as on the wire.
struct bootp {
  uint8_t bp_op = 0;
  uint8_t bp_htype = 0;
  uint8_t bp_hlen = 0;
  uint8_t bp_hops = 0;
  uint32_t bp_xid = 0;
  uint16_t bp_secs = 0;
  uint16_t bp_flags = 0;
  uint32_t bp_ciaddr = 0;
  uint32_t bp_yiaddr = 0;
  uint32_t bp_siaddr = 0;
  uint32_t bp_giaddr = 0;
  uint8_t bp_chaddr[16] = {};
  char bp_sname[64] = {};
  char bp_file[128] = {};
  uint8_t bp_vend[kBootpVendLen] = {};  // magic cookie, then options
};
static_assert(sizeof(bootp) == 236 + kBootpVendLen);

inline constexpr size_t kBootpHeaderLen = 236;

// Walks the options in [opts, opts + len) (what follows the magic cookie):
// calls fn(code, value, value_len) for each option until END, the end of the
// area, or fn returning false. PAD bytes are skipped. Returns false when an
// option runs past the area.
template <typename Fn>
bool bootp_options_walk(const uint8_t* opts, size_t len, Fn fn) {
  size_t i = 0;
  while (i < len) {
    const uint8_t code = opts[i];
    if (code == TAG_END) return true;
    if (code == TAG_PAD) {
      ++i;
      continue;
    }
    if (i + 1 >= len) return false;
    const size_t olen = opts[i + 1];
    if (i + 2 + olen > len) return false;
    if (!fn(code, opts + i + 2, olen)) return true;
    i += 2 + olen;
  }
  return true;
}

// Finds an option in the record's options area. Returns a pointer to its
// value and its length, or null (no cookie, option absent, or the area is
// malformed before it).
const uint8_t* bootp_option_find(const bootp* bp, uint8_t tag, size_t* len);

// Fills bp as a reply that configures ifname with the given texts (any null
// or unparsable text leaves its field out). Returns true when the address
// parsed.
bool build_bootp_record(bootp* bp, const char* ifname, const char* addr, const char* mask,
                        const char* broadcast, const char* gateway, const char* server);

// Prints the record on the calling thread's console.
void show_bootp(const char* ifname, const bootp* bp);
