// A developer's dump of one port's link aggregation records on the console.
#include "lacp/lam_config.h"
#include "lacp/lam_types.h"
#include "platform/os/printf.h"

namespace {

int I(uint32_t v) { return static_cast<int>(v); }

void show_list(const char* title, const uint8_t* map) {
  con_printf("%s", title);
  for (uint32_t p = 0; p < kLamMaxPorts; ++p)
    if (lam_bit(map, p)) con_printf("%d ", I(p));
  con_printf("\n");
}

void show_agg(const LamAggRecord* a) {
  con_printf("  AGG B_AggId=%d B_AggIsIndividual=%d\n", I(a->B_AggId), I(a->B_AggIsIndividual));
  con_printf("  AGG B_AggActorAdminKey=%d B_AggActorOperKey=%d\n", a->B_AggActorAdminKey, a->B_AggActorOperKey);
  con_printf("  AGG B_AggActorSystemPri=%d B_AggPartnerSysPriority=%d\n", a->B_AggActorSystemPri,
             a->B_AggPartnerSysPriority);
  con_printf("  AGG B_AggPartnerOperKey=%d B_AggIsFree=%d\n", a->B_AggPartnerOperKey, I(a->B_AggIsFree));
  con_printf("  AGG B_TrunkType=%d B_DesignatedPort=%d\n", I(a->B_TrunkType), a->B_DesignatedPort);
  con_printf("  AGG B_AggTxState=%d B_AggRxState=%d\n", I(a->B_AggTxState), I(a->B_AggRxState));
  con_printf("  AGG B_AggState=%d B_AggSpeed=%d\n", I(a->B_AggState), I(a->B_AggSpeed));
  con_printf("  AGG B_AggDuplex=%d B_Ready=%d\n", I(a->B_AggDuplex), I(a->B_Ready));
  con_printf("  AGG B_CollectorMaxDelay=%d B_AggUpDownNotificationEnable=%d\n", I(a->B_CollectorMaxDelay),
             I(a->B_AggUpDownNotificationEnable));
  show_list("  AGG B_SelPortList: ", a->B_SelPortList);
  show_list("  AGG B_ReadyToAttPortList: ", a->B_ReadyToAttPortList);
  show_list("  AGG B_AttPortList: ", a->B_AttPortList);
  con_printf("  AGG B_TrunkName=%.*s, B_TmmLagHandle=%d (trunk group id)\n", static_cast<int>(sizeof a->B_TrunkName),
             a->B_TrunkName, a->B_TmmLagHandle);
  con_printf("  AGG B_TmmNumTrunkPorts=%d\n", I(a->B_TmmNumTrunkPorts));
  con_printf("  AGG B_PortToStartKeyChange=%d B_KeyChangeCount=%d\n", a->B_PortToStartKeyChange, a->B_KeyChangeCount);
}

void show_lacp(const LamLacpRecord* l) {
  con_printf("  LACP B_ActorSysPri=%d\n", l->B_ActorSysPri);
  con_printf("  LACP B_PartnerAdminSysPri=%d B_PartnerOperSysPri=%d\n", l->B_PartnerAdminSysPri, l->B_PartnerOperSysPri);
  con_printf("  LACP B_ActorPortPri=%d\n", l->B_ActorPortPri);
  con_printf("  LACP B_PartnerAdminPort=%d B_PartnerOperPort=%d\n", l->B_PartnerAdminPort, l->B_PartnerOperPort);
  con_printf("  LACP B_PartnerAdminPortPri=%d B_PartnerOperPortPri=%d\n", l->B_PartnerAdminPortPri,
             l->B_PartnerOperPortPri);
  con_printf("  LACP B_ActorPortAdminState=0x%X B_ActorPortOperState=0x%X\n", l->B_ActorPortAdminState,
             l->B_ActorPortOperState);
  con_printf("  LACP B_PartnerPortAdminState=0x%X B_PartnerPortOperState=0x%X\n", l->B_PartnerPortAdminState,
             l->B_PartnerPortOperState);
  con_printf("  LACP B_PortCanAggregate=%d\n", I(l->B_PortCanAggregate));
  con_printf("  LACP B_RecvStMcState=%d B_PeriodicTxStMcState=%d\n", I(l->B_RecvStMcState), I(l->B_PeriodicTxStMcState));
  con_printf("  LACP B_MuxStMcState=%d B_LocalChurnStMcStates=%d\n", I(l->B_MuxStMcState), I(l->B_LocalChurnStMcStates));
  con_printf("  LACP B_RemoteChurnStMcStates=%d B_SelectionState=%d\n", I(l->B_RemoteChurnStMcStates),
             I(l->B_SelectionState));
  con_printf("  LACP B_ReadyN=%d B_Ntt=%d\n", I(l->B_ReadyN), I(l->B_Ntt));
  con_printf("  LACP B_PortMoved=%d\n", I(l->B_PortMoved));
  con_printf("  LACP B_CurrentWhileTime=%d B_PeridicTransmitTime=%d\n", l->B_CurrentWhileTime,
             l->B_PeridicTransmitTime);
  con_printf("  LACP B_ActorChurnTime=%d B_PartnerChurnTime=%d\n", l->B_ActorChurnTime, l->B_PartnerChurnTime);
  con_printf("  LACP B_ActorChurnDetected=%d B_PartnerChurnDetected=%d\n", I(l->B_ActorChurnDetected),
             I(l->B_PartnerChurnDetected));
  con_printf("  LACP B_NumLACPDUsTxed=%d B_SecsWhenFirstTx=%d\n", I(l->B_NumLACPDUsTxed), I(l->B_SecsWhenFirstTx));
}

}  // namespace

void FE_LamShowPortInfo(uint32_t port) {
  con_printf("\nLACP Info for port %d:\n", I(port + 1));
  LAM_LOCK();
  const LamPortRecord* r = lam_port(port);
  if (!r) return;
  con_printf("  B_PortEnabled=%d B_LacpEnabled=%d B_RxTxEnabled=%d\n", I(r->B_PortEnabled), I(r->B_LacpEnabled),
             I(r->B_RxTxEnabled));
  con_printf("  B_PortActorAdminKey=%d B_PortActorOperKey=%d\n", r->B_PortActorAdminKey, r->B_PortActorOperKey);
  con_printf("  B_PortPartnerAdminKey=%d B_PortPartnerOperKey=%d\n", r->B_PortPartnerAdminKey, r->B_PortPartnerOperKey);
  const uint8_t* m = r->B_MacAddress;
  con_printf("  B_MacAddress=%02X %02X %02X %02X %02X %02X\n", m[0], m[1], m[2], m[3], m[4], m[5]);
  if (!r->agg) return;
  show_agg(r->agg);
  if (r->lacp) show_lacp(r->lacp);
  con_printf("\n");
}
