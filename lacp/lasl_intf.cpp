// The operational state of each aggregator, derived from its attached ports.
#include "lacp/lam_types.h"

void FG_LaslUpdateAggState(const uint8_t* aggs) {
  LAM_LOCK();
  if (!VG_LamAggList) return;
  for (uint32_t i = 0; i < VG_LamPortCount; ++i) {
    if (!lam_bit(aggs, i) || !VG_LamAggList[i]) continue;
    LamAggRecord* a = VG_LamAggList[i];
    uint32_t tx = 0, speed = 0, duplex = 0;
    for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
      if (!lam_bit(a->B_AttPortList, p)) continue;
      LamPortRecord* r = lam_port(p);
      if (!r) continue;
      bool dist = r->B_PortEnabled && r->B_RxTxEnabled;
      if (dist && r->B_LacpEnabled && r->lacp) dist = r->lacp->B_ActorPortOperState & LACP_ST_DISTRIBUTING;
      if (dist) tx = 1;
      speed += r->speed;
      duplex |= r->duplex;
    }
    a->B_AggTxState = a->B_AggRxState = tx;
    a->B_AggState = tx;
    if (a->B_AggState == 1 && (speed != a->B_AggSpeed || duplex != a->B_AggDuplex)) {
      a->B_AggSpeed = speed;
      a->B_AggDuplex = duplex;
    }
  }
}
