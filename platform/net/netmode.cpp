#include "platform/net/netmode.h"

namespace {
NetMode g_mode;
}

void net_mode_set(const NetMode& mode) { g_mode = mode; }
const NetMode& net_mode() { return g_mode; }

uint16_t net_service_port(uint16_t standard_port) {
  if (g_mode.lab) return standard_port;
  uint32_t p = static_cast<uint32_t>(standard_port) + g_mode.port_offset;
  return static_cast<uint16_t>(p > 65535 ? 65535 : p);
}

const char* net_service_bind_address() { return g_mode.lab ? "" : "127.0.0.1"; }
