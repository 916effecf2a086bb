// The parameter types that TYPED nodes name: MAC address, IP address as text
// or as bytes, and user-port lists.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/xcli/xcmd_types.h"
#include "core/net/netif.h"
#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "platform/kit/sal.h"

namespace {

char* alloc_copy(const std::string& s, const char* tag) {
  auto* p = static_cast<char*>(sal_alloc(static_cast<unsigned>(s.size() + 1), tag));
  if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

void release_text(char* text, const void*) { sal_free(text); }

// ---- MAC ---------------------------------------------------------------------

uint32_t mac_from(const char* text, uint32_t length, const void* node, void* out) {
  if (text == nullptr || node == nullptr) return XCMD_E_ARGUMENT;
  if (length != 17) return XCMD_E_INVALID;
  char buf[18];
  std::memcpy(buf, text, 17);
  buf[17] = '\0';
  uint8_t mac[6];
  if (mac_from_string(buf, mac) != 0) return XCMD_E_INVALID;
  if (out != nullptr) std::memcpy(out, mac, 6);
  return XCMD_OK;
}

uint32_t mac_to(xcmd_value value, const void* node, char** out) {
  if (node == nullptr) return XCMD_E_ARGUMENT;
  const auto* m = reinterpret_cast<const uint8_t*>(value);
  if (m == nullptr) return XCMD_E_BAD_VALUE;
  if (out == nullptr) return XCMD_OK;
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  *out = alloc_copy(buf, "xc_macaddr_to_string");
  return *out != nullptr ? XCMD_OK : XCMD_E_NOMEM;
}

// ---- IP ------------------------------------------------------------------------

// Copies a 7..15 character address text into buf and checks it strictly.
bool ip_text_ok(const char* text, uint32_t length, char (&buf)[16], uint8_t* bytes) {
  if (length < 7 || length > 15) return false;
  std::memcpy(buf, text, length);
  buf[length] = '\0';
  return ip_from_string_strict(buf, bytes) == 0;
}

uint32_t ipstr_from(const char* text, uint32_t length, const void* node, void* out) {
  if (text == nullptr || node == nullptr) return XCMD_E_ARGUMENT;
  char buf[16];
  if (!ip_text_ok(text, length, buf, nullptr)) return XCMD_E_INVALID;
  if (out != nullptr) std::memcpy(out, buf, length + 1);
  return XCMD_OK;
}

uint32_t ipstr_to(xcmd_value value, const void* node, char** out) {
  if (node == nullptr) return XCMD_E_ARGUMENT;
  const auto* s = reinterpret_cast<const char*>(value);
  if (s == nullptr) return XCMD_E_BAD_VALUE;
  size_t len = strnlen(s, 16);
  char buf[16];
  if (len > 15 || !ip_text_ok(s, static_cast<uint32_t>(len), buf, nullptr)) return XCMD_E_BAD_VALUE;
  if (out == nullptr) return XCMD_OK;
  *out = alloc_copy(buf, "xc_ipstr_to_string");
  return *out != nullptr ? XCMD_OK : XCMD_E_NOMEM;
}

uint32_t ipaddr_from(const char* text, uint32_t length, const void* node, void* out) {
  if (text == nullptr || node == nullptr) return XCMD_E_ARGUMENT;
  char buf[16];
  uint8_t bytes[4];
  if (!ip_text_ok(text, length, buf, bytes)) return XCMD_E_INVALID;
  if (out != nullptr) std::memcpy(out, bytes, 4);
  return XCMD_OK;
}

uint32_t ipaddr_to(xcmd_value value, const void* node, char** out) {
  if (node == nullptr) return XCMD_E_ARGUMENT;
  const auto* b = reinterpret_cast<const uint8_t*>(value);
  if (b == nullptr) return XCMD_E_BAD_VALUE;
  if (out == nullptr) return XCMD_OK;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  *out = alloc_copy(buf, "xc_ipaddr_to_string");
  return *out != nullptr ? XCMD_OK : XCMD_E_NOMEM;
}

// ---- user-port lists -------------------------------------------------------------

using PortSet = std::array<bool, kMaxUports + 1>;

// Parses UserPortListText: items separated by ',', each a port or two ports
// joined by '-'; a port is 1..N-2, or "g1"/"g2" for N-1/N; spaces may stand
// around ports. Digits are read only within the text's length.
uint32_t uportlist_parse(const char* text, uint32_t length, PortSet& set) {
  const int32_t n = board_info().uport_count;
  set.fill(false);
  uint32_t i = 0;
  bool pending_g = false;
  int32_t range_start = 0;
  for (;;) {
    while (i < length && text[i] == ' ') ++i;
    if (i >= length) break;
    if (text[i] == 'g') {
      pending_g = true;
      ++i;
      continue;
    }
    uint32_t digits = 0;
    uint32_t value = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9') {
      if (value <= 1000) value = value * 10 + static_cast<uint32_t>(text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || value == 0 || value > static_cast<uint32_t>(n)) return XCMD_E_INVALID;
    int32_t port;
    if (pending_g) {
      if (value > 2) return XCMD_E_INVALID;
      port = n - 2 + static_cast<int32_t>(value);
      pending_g = false;
    } else {
      if (static_cast<int32_t>(value) > n - 2) return XCMD_E_INVALID;
      port = static_cast<int32_t>(value);
    }
    while (i < length && text[i] == ' ') ++i;
    if (i >= length || text[i] == ',') {
      if (range_start != 0) {
        if (port < range_start) return XCMD_E_INVALID;
        for (int32_t p = range_start; p <= port; ++p) set[static_cast<size_t>(p)] = true;
      } else {
        set[static_cast<size_t>(port)] = true;
      }
      range_start = 0;
      if (i >= length) break;
      ++i;
    } else if (text[i] == '-' && range_start == 0) {
      range_start = port;
      ++i;
    } else {
      return XCMD_E_INVALID;
    }
  }
  // A text ending in '-' or in a lone 'g' names no port it could mean.
  if (range_start != 0 || pending_g) return XCMD_E_INVALID;
  return XCMD_OK;
}

uint32_t uportlist_from(const char* text, uint32_t length, const void* node, void* out) {
  if (text == nullptr || node == nullptr) return XCMD_E_ARGUMENT;
  PortSet set;
  uint32_t r = uportlist_parse(text, length, set);
  if (r != XCMD_OK || out == nullptr) return r;
  auto* bmp = static_cast<UserPortBitmap*>(sal_alloc(sizeof(UserPortBitmap), "xc_uportlist_from_string"));
  if (bmp == nullptr) return XCMD_E_NOMEM;
  *bmp = UserPortBitmap{};
  if (upbmp_alloc(bmp, board_info().uport_count) != 0) {
    sal_free(bmp);
    return XCMD_E_NOMEM;
  }
  for (int32_t p = 1; p <= board_info().uport_count; ++p)
    if (set[static_cast<size_t>(p)]) upbmp_add(bmp, p);
  *static_cast<UserPortBitmap**>(out) = bmp;
  return XCMD_OK;
}

void uportlist_free(xcmd_value value, const void*) {
  auto* bmp = reinterpret_cast<UserPortBitmap*>(value);
  if (bmp == nullptr) return;
  upbmp_free(bmp);
  sal_free(bmp);
}

void append_port(std::string& s, int32_t port, int32_t n) {
  char buf[12];
  if (port == n - 1)
    std::snprintf(buf, sizeof buf, "g1");
  else if (port == n)
    std::snprintf(buf, sizeof buf, "g2");
  else
    std::snprintf(buf, sizeof buf, "%d", port);
  s += buf;
}

std::string uportlist_text(const UserPortBitmap* bmp) {
  const int32_t n = board_info().uport_count;
  std::string s;
  int32_t prev = 0;
  bool run = false;
  for (uint32_t p = 1; p < 8 * bmp->count; ++p) {
    if (static_cast<int32_t>(p) > n || ((bmp->bytes[p / 8] >> (p % 8)) & 1) == 0) continue;
    auto port = static_cast<int32_t>(p);
    if (prev == 0) {
      append_port(s, port, n);
    } else if (port == prev + 1) {
      if (!run) s += '-';
      run = true;
    } else {
      if (run) append_port(s, prev, n);
      run = false;
      s += ',';
      append_port(s, port, n);
    }
    prev = port;
  }
  if (run) append_port(s, prev, n);
  return s;
}

uint32_t uportlist_to(xcmd_value value, const void* node, char** out) {
  if (node == nullptr) return XCMD_E_ARGUMENT;
  const auto* bmp = reinterpret_cast<const UserPortBitmap*>(value);
  if (bmp == nullptr || bmp->bytes == nullptr) return XCMD_E_BAD_VALUE;
  if (out == nullptr) return XCMD_OK;
  *out = alloc_copy(uportlist_text(bmp), "xc_ipstr_to_string");
  return *out != nullptr ? XCMD_OK : XCMD_E_NOMEM;
}

}  // namespace

const xcmd_param_type xc_type_macaddr = {mac_from, mac_to, nullptr, release_text};
const xcmd_param_type xc_type_ipstr = {ipstr_from, ipstr_to, nullptr, release_text};
const xcmd_param_type xc_type_ipaddr = {ipaddr_from, ipaddr_to, nullptr, release_text};
const xcmd_param_type xc_type_uportlist = {uportlist_from, uportlist_to, uportlist_free, release_text};

int xc_uportlist_format(const UserPortBitmap* ports, char* out, uint32_t size) {
  if (ports == nullptr || ports->bytes == nullptr) return -1;
  std::string s = uportlist_text(ports);
  if (out != nullptr && size > 0) std::snprintf(out, size, "%s", s.c_str());
  return static_cast<int>(s.size());
}
