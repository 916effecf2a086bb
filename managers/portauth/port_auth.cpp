#include "managers/portauth/port_auth.h"

#include <array>
#include <mutex>

#include "platform/kit/bcm_auth.h"

namespace {

constexpr uint32_t kModeBits = BCM_AUTH_MODE_UNCONTROLLED | BCM_AUTH_MODE_UNAUTH | BCM_AUTH_MODE_AUTH;
constexpr int kPorts = 64;

struct Requests {
  uint32_t dot1x = BCM_AUTH_MODE_UNCONTROLLED;
  uint32_t guard = BCM_AUTH_MODE_UNCONTROLLED;
};

// The requests and the chip write change together, so the register always
// holds the mode of the latest requests.
std::mutex g_lock;
std::array<Requests, kPorts> g_ports{};

bool in_range(bcmx_lport_t lport) { return lport >= 0 && lport < kPorts; }

// Stores one feature's request and programs the mode of both; a refusal of
// the chip keeps the former request.
int request(bcmx_lport_t lport, uint32_t Requests::*field, uint32_t mode) {
  if (!in_range(lport)) return bcmx_auth_mode_set(lport, mode);
  std::lock_guard<std::mutex> g(g_lock);
  Requests next = g_ports[static_cast<size_t>(lport)];
  next.*field = mode;
  const int rc = bcmx_auth_mode_set(lport, port_auth_mode_of(next.dot1x, next.guard));
  if (rc == BCM_E_NONE) g_ports[static_cast<size_t>(lport)] = next;
  return rc;
}

uint32_t read(bcmx_lport_t lport, uint32_t Requests::*field) {
  if (!in_range(lport)) return BCM_AUTH_MODE_UNCONTROLLED;
  std::lock_guard<std::mutex> g(g_lock);
  return g_ports[static_cast<size_t>(lport)].*field;
}

}  // namespace

uint32_t port_auth_mode_of(uint32_t dot1x, uint32_t guard) {
  if ((dot1x & BCM_AUTH_MODE_UNAUTH) != 0) return dot1x;
  const bool guarded = (guard & BCM_AUTH_MODE_AUTH) != 0;
  if ((dot1x & BCM_AUTH_MODE_AUTH) != 0) return guarded ? dot1x | (guard & ~kModeBits) : dot1x;
  return guard;
}

int port_auth_dot1x_set(bcmx_lport_t lport, uint32_t mode) { return request(lport, &Requests::dot1x, mode); }

int port_auth_guard_set(bcmx_lport_t lport, uint32_t mode) { return request(lport, &Requests::guard, mode); }

uint32_t port_auth_guard_get(bcmx_lport_t lport) { return read(lport, &Requests::guard); }

uint32_t port_auth_dot1x_get(bcmx_lport_t lport) { return read(lport, &Requests::dot1x); }

void port_auth_reset() {
  std::lock_guard<std::mutex> g(g_lock);
  g_ports.fill(Requests{});
}
