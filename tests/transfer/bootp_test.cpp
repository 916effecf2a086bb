// Which BOOTP/DHCP replies name a configuration file for this switch.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/net/bootp_autoconf.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kMac[6] = {0x02, 0x10, 0x18, 0xaa, 0xbb, 0xcc};
constexpr uint32_t kXid = 0x11223344;

struct Reply {
  uint16_t vid = 1;
  uint16_t sport = 67;
  uint32_t xid = kXid;
  Bytes chaddr = Bytes(kMac, kMac + 6);
  uint32_t siaddr = 0;
  std::string file_field;
  Bytes options;               // after the cookie
  size_t ip_total_extra = 0;   // bytes of the frame past the IP datagram
  size_t cut = 0;              // bytes cut from the frame's end
};

Bytes option(uint8_t code, const std::string& value) {
  Bytes b(2 + value.size());
  b[0] = code;
  b[1] = static_cast<uint8_t>(value.size());
  std::copy(value.begin(), value.end(), b.begin() + 2);
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A tagged Ethernet frame holding IPv4, UDP and the BOOTP message.
Bytes frame(const Reply& r) {
  Bytes msg(240, 0);
  msg[0] = 2;
  std::memcpy(msg.data() + 4, &r.xid, 4);
  const uint32_t si = htonl(r.siaddr);
  std::memcpy(msg.data() + 20, &si, 4);
  std::memcpy(msg.data() + 28, r.chaddr.data(), r.chaddr.size());
  std::memcpy(msg.data() + 108, r.file_field.data(), std::min<size_t>(r.file_field.size(), 128));
  const uint8_t cookie[4] = {99, 130, 83, 99};
  std::memcpy(msg.data() + 236, cookie, 4);
  msg.insert(msg.end(), r.options.begin(), r.options.end());
  msg.push_back(255);
  const size_t udp_len = 8 + msg.size();
  const size_t ip_len = 20 + udp_len;
  Bytes f = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 1, 2, 3, 4, 5, 0x81, 0x00,
             static_cast<uint8_t>(r.vid >> 8), static_cast<uint8_t>(r.vid & 0xff), 0x08, 0x00};
  Bytes ip(20, 0);
  ip[0] = 0x45;
  ip[2] = static_cast<uint8_t>(ip_len >> 8);
  ip[3] = static_cast<uint8_t>(ip_len & 0xff);
  ip[8] = 64;
  ip[9] = 17;
  Bytes udp = {static_cast<uint8_t>(r.sport >> 8), static_cast<uint8_t>(r.sport & 0xff), 0, 68,
               static_cast<uint8_t>(udp_len >> 8), static_cast<uint8_t>(udp_len & 0xff), 0, 0};
  f = cat({f, ip, udp, msg, Bytes(r.ip_total_extra, 0x42)});
  f.resize(f.size() - r.cut);
  return f;
}

TEST(BootpReply, ServerAndFileFromOptionsOrFields) {
  const Bytes opts = cat({option(66, "192.0.2.1"), option(67, "switch.cfg")});
  struct Case {
    const char* what;
    Reply r;
    bool ok;
    const char* server;
    const char* file;
  };
  auto with = [](auto change) {
    Reply r;
    r.options = cat({option(66, "192.0.2.1"), option(67, "switch.cfg")});
    change(r);
    return r;
  };
  const std::string long_name(128, 'f');
  const std::vector<Case> cases = {
      {"options 66 and 67", with([](Reply&) {}), true, "192.0.2.1", "switch.cfg"},
      {"padding after the datagram", with([](Reply& r) { r.ip_total_extra = 30; }), true, "192.0.2.1", "switch.cfg"},
      {"siaddr and boot file field", with([](Reply& r) {
         r.options.clear();
         r.siaddr = 0xc6336401;
         r.file_field = "boot/sw.cfg";
       }),
       true, "198.51.100.1", "boot/sw.cfg"},
      {"a full 128-byte boot file field", with([&](Reply& r) {
         r.options.clear();
         r.siaddr = 0xc6336401;
         r.file_field = long_name;
       }),
       true, "198.51.100.1", long_name.c_str()},
      {"no siaddr", with([](Reply& r) {
         r.options.clear();
         r.file_field = "sw.cfg";
       }),
       false, nullptr, nullptr},
      {"no file", with([](Reply& r) { r.options = option(66, "192.0.2.1"); }), false, nullptr, nullptr},
      {"server not an address", with([](Reply& r) { r.options = cat({option(66, "tftp.example"), option(67, "a")}); }),
       false, nullptr, nullptr},
      {"another transaction", with([](Reply& r) { r.xid = 7; }), false, nullptr, nullptr},
      {"another client", with([](Reply& r) { r.chaddr[5] = 0; }), false, nullptr, nullptr},
      {"another VLAN", with([](Reply& r) { r.vid = 2; }), false, nullptr, nullptr},
      {"from the client port", with([](Reply& r) { r.sport = 68; }), false, nullptr, nullptr},
      {"frame cut inside the fixed message", with([](Reply& r) { r.cut = 100; }), false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes f = frame(c.r);
    BootpTarget t;
    ASSERT_EQ(bootp_reply_parse(f, kMac, kXid, 1, &t), c.ok);
    if (!c.ok) continue;
    in_addr a{};
    a.s_addr = t.server;
    EXPECT_STREQ(inet_ntoa(a), c.server);
    EXPECT_STREQ(t.file, c.file);
  }
}

TEST(BootpReply, OptionRunningPastTheDatagramIsNotRead) {
  // Option 67 claims 200 bytes; the datagram (and the frame) end first. The
  // walk stops there, so the reply names no file.
  Reply r;
  r.options = cat({option(66, "192.0.2.1"), Bytes{67, 200, 'a', 'b'}});
  Bytes f = frame(r);
  f.pop_back();  // the END option
  BootpTarget t;
  EXPECT_FALSE(bootp_reply_parse(f, kMac, kXid, 1, &t));
  // The same option inside a frame with bytes after the datagram: those
  // bytes are not the option's.
  r.ip_total_extra = 300;
  f = frame(r);
  EXPECT_FALSE(bootp_reply_parse(f, kMac, kXid, 1, &t));
}

}  // namespace
