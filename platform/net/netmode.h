// Host mode (no privileges: services on 127.0.0.1 with a port offset) or lab
// mode (the switch in its own network namespace on its real ports).
#pragma once

#include <cstdint>
#include <string>

struct NetMode {
  bool lab = false;
  std::string netns;          // lab mode: the switch's namespace
  // Host mode: added to every service port. 8000 keeps them all (8022, 8023,
  // 8080, 8161, 8443, 9900) off the ports browsers refuse to open.
  uint16_t port_offset = 8000;
};

void net_mode_set(const NetMode& mode);
const NetMode& net_mode();
// The TCP/UDP port a service listens on for its standard port.
uint16_t net_service_port(uint16_t standard_port);
// The address services bind to in host mode ("127.0.0.1"); empty in lab mode.
const char* net_service_bind_address();
