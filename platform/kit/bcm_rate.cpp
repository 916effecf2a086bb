// Rate limits and storm control.
#include "platform/kit/bcm_rate.h"

#include "platform/kit/kit_internal.h"

namespace {

using sim::ChipAccess;
using sim::Port;

bool flags_ok(int flags) { return flags >= 0 && (flags & ~BCM_RATE_ALL) == 0; }

int storm_set(int unit, bcm_port_t port, int rate, int flags, sim::StormRate Port::*which) {
  if (rate < 0 || !flags_ok(flags)) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    const sim::StormRate now{rate, flags};
    if ((p.*which).rate != now.rate || (p.*which).flags != now.flags) p.storm_bucket.fill = true;
    p.*which = now;
    return BCM_E_NONE;
  });
}

int storm_get(int unit, bcm_port_t port, int* rate, int* flags, sim::StormRate Port::*which) {
  if (rate == nullptr || flags == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    *rate = (p.*which).rate;
    *flags = (p.*which).flags;
    return BCM_E_NONE;
  });
}

int port_rate_set(int unit, bcm_port_t port, uint32_t kbits, uint32_t burst, sim::PortRate Port::*which) {
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    if ((p.*which).kbits != kbits) (which == &Port::ingress ? p.ingress_bucket : p.egress_bucket).fill = true;
    p.*which = {kbits, burst};
    return BCM_E_NONE;
  });
}

int port_rate_get(int unit, bcm_port_t port, uint32_t* kbits, uint32_t* burst, sim::PortRate Port::*which) {
  if (kbits == nullptr || burst == nullptr) return BCM_E_PARAM;
  return kit::with_port(unit, port, [&](ChipAccess&, Port& p) -> int {
    *kbits = (p.*which).kbits;
    *burst = (p.*which).burst;
    return BCM_E_NONE;
  });
}

}  // namespace

int bcm_rate_set(int unit, int pps, int flags) {
  if (pps < 0 || !flags_ok(flags)) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    a.chip.global_rate = {pps, flags};
    return BCM_E_NONE;
  });
}

int bcm_rate_get(int unit, int* pps, int* flags) {
  if (pps == nullptr || flags == nullptr) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    *pps = a.chip.global_rate.rate;
    *flags = a.chip.global_rate.flags;
    return BCM_E_NONE;
  });
}

int bcm_rate_bcast_set(int unit, int rate, int flags, bcm_port_t port) { return storm_set(unit, port, rate, flags, &Port::bcast); }
int bcm_rate_bcast_get(int unit, int* rate, int* flags, bcm_port_t port) { return storm_get(unit, port, rate, flags, &Port::bcast); }
int bcm_rate_mcast_set(int unit, int rate, int flags, bcm_port_t port) { return storm_set(unit, port, rate, flags, &Port::mcast); }
int bcm_rate_mcast_get(int unit, int* rate, int* flags, bcm_port_t port) { return storm_get(unit, port, rate, flags, &Port::mcast); }
int bcm_rate_dlfbc_set(int unit, int rate, int flags, bcm_port_t port) { return storm_set(unit, port, rate, flags, &Port::dlf); }
int bcm_rate_dlfbc_get(int unit, int* rate, int* flags, bcm_port_t port) { return storm_get(unit, port, rate, flags, &Port::dlf); }

int bcm_port_rate_ingress_set(int unit, bcm_port_t port, uint32_t kbits_sec, uint32_t kbits_burst) {
  return port_rate_set(unit, port, kbits_sec, kbits_burst, &Port::ingress);
}
int bcm_port_rate_ingress_get(int unit, bcm_port_t port, uint32_t* kbits_sec, uint32_t* kbits_burst) {
  return port_rate_get(unit, port, kbits_sec, kbits_burst, &Port::ingress);
}
int bcm_port_rate_egress_set(int unit, bcm_port_t port, uint32_t kbits_sec, uint32_t kbits_burst) {
  return port_rate_set(unit, port, kbits_sec, kbits_burst, &Port::egress);
}
int bcm_port_rate_egress_get(int unit, bcm_port_t port, uint32_t* kbits_sec, uint32_t* kbits_burst) {
  return port_rate_get(unit, port, kbits_sec, kbits_burst, &Port::egress);
}

#define BCMX_RATE_CALL(call) kit::with_lport(lport, [&](int unit, bcm_port_t port) -> int { return call; })

int bcmx_rate_set(int pps, int flags) { return bcm_rate_set(kit::kBcmxUnit, pps, flags); }
int bcmx_rate_get(int* pps, int* flags) { return bcm_rate_get(kit::kBcmxUnit, pps, flags); }
int bcmx_rate_bcast_set(int rate, int flags, bcmx_lport_t lport) { return BCMX_RATE_CALL(bcm_rate_bcast_set(unit, rate, flags, port)); }
int bcmx_rate_bcast_get(int* rate, int* flags, bcmx_lport_t lport) { return BCMX_RATE_CALL(bcm_rate_bcast_get(unit, rate, flags, port)); }
int bcmx_rate_mcast_set(int rate, int flags, bcmx_lport_t lport) { return BCMX_RATE_CALL(bcm_rate_mcast_set(unit, rate, flags, port)); }
int bcmx_rate_mcast_get(int* rate, int* flags, bcmx_lport_t lport) { return BCMX_RATE_CALL(bcm_rate_mcast_get(unit, rate, flags, port)); }
int bcmx_rate_dlfbc_set(int rate, int flags, bcmx_lport_t lport) { return BCMX_RATE_CALL(bcm_rate_dlfbc_set(unit, rate, flags, port)); }
int bcmx_rate_dlfbc_get(int* rate, int* flags, bcmx_lport_t lport) { return BCMX_RATE_CALL(bcm_rate_dlfbc_get(unit, rate, flags, port)); }
int bcmx_port_rate_ingress_set(bcmx_lport_t lport, uint32_t kbits_sec, uint32_t kbits_burst) {
  return BCMX_RATE_CALL(bcm_port_rate_ingress_set(unit, port, kbits_sec, kbits_burst));
}
int bcmx_port_rate_ingress_get(bcmx_lport_t lport, uint32_t* kbits_sec, uint32_t* kbits_burst) {
  return BCMX_RATE_CALL(bcm_port_rate_ingress_get(unit, port, kbits_sec, kbits_burst));
}
int bcmx_port_rate_egress_set(bcmx_lport_t lport, uint32_t kbits_sec, uint32_t kbits_burst) {
  return BCMX_RATE_CALL(bcm_port_rate_egress_set(unit, port, kbits_sec, kbits_burst));
}
int bcmx_port_rate_egress_get(bcmx_lport_t lport, uint32_t* kbits_sec, uint32_t* kbits_burst) {
  return BCMX_RATE_CALL(bcm_port_rate_egress_get(unit, port, kbits_sec, kbits_burst));
}
