#include "core/config/netif_items.h"

#include <cstdio>
#include <cstring>

#include "core/net/addr_parse.h"
#include "core/net/netif.h"
#include "platform/board/nvram.h"

namespace {

constexpr int32_t kIfTextMax = 47;
constexpr int32_t kStartupMax = 144;
// Every word must be an address the interface takes: a text it would refuse
// must not take the interface down first.
bool address_valid(const char* text) { return ip_from_string_strict(text, nullptr) == 0; }

// The interface's text as the item saves it.
void running_text(const char* ifname, char (&text)[kIfTextMax + 1]) {
  int mode = netif_get_state(ifname);
  if (mode == static_cast<int>(NETIF_MODE_OFF)) {
    std::snprintf(text, sizeof text, "off");
  } else if (mode == static_cast<int>(NETIF_MODE_STATIC)) {
    NetIfConfig c;
    netif_get_config(ifname, &c, 0);
    std::snprintf(text, sizeof text, "%s %s %s", c.address, c.netmask, c.gateway);
  } else {
    std::snprintf(text, sizeof text, "auto");
  }
}

int32_t item_text_cb(const char* ifname, uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 1u);
    case SERIALIZE_OP_LOAD:
      netif_item_apply(ifname, io->load_string());
      return kIfTextMax;
    case SERIALIZE_OP_SAVE: {
      char text[kIfTextMax + 1];
      running_text(ifname, text);
      io->save_string(text);
      return kIfTextMax;
    }
    default:
      return kIfTextMax;
  }
}

}  // namespace

bool netif_item_apply(const char* ifname, const char* text) {
  if (text == nullptr || text[0] == '\0') return true;
  if (std::strncmp(text, "off", 3) == 0) {
    netif_configure(ifname, NETIF_MODE_OFF, "", "", "");
    return true;
  }
  if (std::strncmp(text, "auto", 4) == 0) {
    netif_configure(ifname, NETIF_MODE_OFF, "", "", "");
    netif_configure(ifname, NETIF_MODE_DHCP_FALLBACK, kNetIfFallbackAddress, kNetIfFallbackNetmask,
                    kNetIfFallbackGateway);
    return true;
  }
  if (std::strlen(text) > static_cast<size_t>(kIfTextMax)) return false;
  char words[3][kIfTextMax + 1] = {};
  int n = 0;
  for (const char* p = text; *p != '\0' && n < 3;) {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    size_t len = std::strcspn(p, " ");
    std::memcpy(words[n++], p, len);
    p += len;
  }
  if (n == 0 || !address_valid(words[0])) return false;
  const char* mask = n >= 2 ? words[1] : kNetIfFallbackNetmask;
  const char* gateway = n >= 3 ? words[2] : kNetIfFallbackGateway;
  // The mask and gateway reach the interface as they are: refuse what is
  // not an address rather than configure it.
  if (!address_valid(mask) || !address_valid(gateway)) return false;
  netif_configure(ifname, NETIF_MODE_OFF, "", "", "");
  netif_configure(ifname, NETIF_MODE_STATIC, words[0], mask, gateway);
  return true;
}

bool netif_item_stored(const char* ifname) {
  char text[kIfTextMax + 1];
  running_text(ifname, text);
  const char* item = std::strcmp(ifname, "eth1") == 0 ? "et1config" : "et0config";
  nvram_lock();
  const char* stored = nvram_get(item);
  const bool same = stored != nullptr && std::strcmp(stored, text) == 0;
  nvram_unlock();
  return same;
}

int32_t et0config_item_cb(uint32_t op, const ConfigAccessors* io) { return item_text_cb("eth0", op, io); }

int32_t et1config_item_cb(uint32_t op, const ConfigAccessors* io) {
  int32_t r = item_text_cb("eth1", op, io);
  if (op == SERIALIZE_OP_LOAD && nvram_get("HW_VERSION") == nullptr) nvram_set("HW_VERSION", "00.03.00");
  return r;
}

int32_t startup_item_cb(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 2u);
    case SERIALIZE_OP_SAVE: {
      const char* ifname = "eth1";
      int mode = netif_get_state("eth1");
      NetIfConfig c;
      if (mode >= 2) {
        netif_get_config("eth1", &c, 0);
      } else if (netif_get_state("eth0") >= 2) {
        ifname = "eth0";
        mode = netif_get_state("eth0");
        netif_get_config("eth0", &c, 0);
      } else {
        mode = static_cast<int>(NETIF_MODE_DHCP_FALLBACK);
        std::snprintf(c.address, sizeof c.address, "%s", kNetIfFallbackAddress);
        std::snprintf(c.netmask, sizeof c.netmask, "%s", kNetIfFallbackNetmask);
        std::snprintf(c.gateway, sizeof c.gateway, "%s", kNetIfFallbackGateway);
      }
      char text[kStartupMax + 1];
      int len = std::snprintf(text, sizeof text, "boot -z -elf flash0.os: ; ifconfig %s ", ifname);
      if (mode == static_cast<int>(NETIF_MODE_DHCP_FALLBACK)) {
        std::snprintf(text + len, sizeof text - static_cast<size_t>(len), "-addr=%s -mask=%s -gw=%s", c.address,
                      c.netmask, c.gateway);
      } else {
        std::snprintf(text + len, sizeof text - static_cast<size_t>(len), "-auto -retry=%d", 5);
      }
      io->save_string(text);
      return kStartupMax;
    }
    default:
      // The boot loader reads the variable; loading changes nothing here.
      return kStartupMax;
  }
}
