#include "lacp/laminit.h"

#include <new>

#include "core/ports/lacp_ports.h"
#include "lacp/lam_config.h"
#include "lacp/lam_pdb.h"
#include "lacp/lam_trunk.h"
#include "lacp/lam_types.h"
#include "lacp/lasl_intf.h"
#include "lacp/pal.h"
#include "platform/kit/bcm_drv.h"
#include "platform/kit/sal.h"

LamPortRecord** VG_LamPortList = nullptr;
uint32_t VG_LamFirstPort = 0;
uint32_t VG_LamPortCount = 0;
LamAggRecord** VG_LamAggList = nullptr;
uint32_t VG_LamDelayTx = 0;
LockId g_lam_port_lock = 0;
LockId g_lam_agg_lock = 0;
LockId g_lam_evq_lock = 0;
uint8_t g_lam_sys_mac[6] = {};
// The factory value until the module starts (a random one) and the item
// "lacp" loads.
uint16_t g_lam_sys_pri = 30610;

namespace {

void delete_aggs() {
  if (!VG_LamAggList) return;
  for (uint32_t i = 0; i < VG_LamPortCount; ++i) {
    if (LamAggRecord* a = VG_LamAggList[i]) {
      FG_TmmUninitAgg(a);
      delete a;
    }
  }
  delete[] VG_LamAggList;
  VG_LamAggList = nullptr;
}

int create_aggs(uint32_t count) {
  VG_LamAggList = new (std::nothrow) LamAggRecord*[count]();
  if (!VG_LamAggList) return 707;
  for (uint32_t i = 0; i < count; ++i) {
    auto* a = new (std::nothrow) LamAggRecord;
    if (!a) {
      delete_aggs();
      return 707;
    }
    VG_LamAggList[i] = a;
    if (FG_TmmInitAgg(a, i) != 0) {
      delete_aggs();
      return 705;
    }
    a->B_AggId = kLamAggIdBase + i;
    FL_LamInitAgg(a);
  }
  return 0;
}

void bind_individual_ports() {
  uint8_t changed[16] = {};
  {
    LAM_LOCK();
    for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
      LamPortRecord* r = lam_port(p);
      if (!r || r->B_LacpEnabled || r->agg) continue;
      uint32_t id = FG_LamFindAggForPort(p, 1);
      if (!id) continue;
      FG_LamAttachPortToAgg(p, id, TRUNK_INDIVIDUAL, changed);
      LamAggRecord* a = lam_agg_by_id(id);
      a->B_AggTxState = a->B_AggRxState = r->B_PortEnabled;
      a->B_DesignatedPort = static_cast<int32_t>(p);
    }
  }
  FG_LaslUpdateAggState(changed);
}

}  // namespace

int FE_LamInit() {
  lacp_ports_register({[](int32_t port) { return FE_LamGetPortInfo(port, nullptr); }, FE_LamGetPortAdminKey});
  if (g_lam_port_lock) return 0;
  g_lam_port_lock = FE_PdepLockCreate("LamPortListLock");
  g_lam_agg_lock = g_lam_port_lock ? FE_PdepLockCreate("LamAggListLock") : 0;
  g_lam_evq_lock = g_lam_agg_lock ? FE_PdepLockCreate("LamEventQLock") : 0;
  if (!g_lam_evq_lock) {
    if (g_lam_agg_lock) FE_PdepLockDelete(g_lam_agg_lock);
    if (g_lam_port_lock) FE_PdepLockDelete(g_lam_port_lock);
    g_lam_port_lock = g_lam_agg_lock = 0;
    return 705;
  }
  sal_srand(static_cast<unsigned>(sal_time_usecs()));
  int rc = 0;
  {
    LAM_LOCK();
    uint32_t count = 0;
    rc = FG_LamInitPal(&count);
    if (rc == 0) {
      VG_LamPortCount = count;
      rc = create_aggs(count);
    }
    if (rc == 0) rc = FG_LaslInit();
    if (rc == 0) {
      g_lam_sys_pri = static_cast<uint16_t>(sal_rand());
      if (LamPortRecord* r = lam_port(0)) std::memcpy(g_lam_sys_mac, r->B_MacAddress, 6);
    }
  }
  if (rc != 0) {
    FL_LamUnInit();
    return rc;
  }
  bind_individual_ports();
  return 0;
}

void FL_LamUnInit() {
  if (!g_lam_port_lock) return;
  VG_LamDelayTx = 1;
  FG_LamUninitPal();
  uint8_t enabled[16] = {};
  FE_LamGetEnabledPorts(enabled);
  FE_LamDisablePorts(enabled);
  FG_LamStopScheduler();
  FL_LamDeleteStaticTrunks();
  {
    LAM_LOCK();
    for (uint32_t p = 0; p < VG_LamPortCount; ++p) {
      LamPortRecord* r = lam_port(p);
      if (!r || !r->agg) continue;
      LamAggRecord* a = r->agg;
      if (a->B_TmmLagHandle != -1 && a->B_TmmNumTrunkPorts) FG_TmmDestroyTrunk(a);
      uint8_t scratch[16] = {};
      if (r->lacp) r->lacp->B_SelectionState = SEL_FALSE;
      FG_LamDetachPortFromAgg(p, scratch);
    }
    delete_aggs();
    FL_LamFreePorts();
  }
  FG_LaslUninit();
  FE_PdepLockDelete(g_lam_evq_lock);
  FE_PdepLockDelete(g_lam_agg_lock);
  FE_PdepLockDelete(g_lam_port_lock);
  g_lam_evq_lock = g_lam_agg_lock = g_lam_port_lock = 0;
  FG_LamPdbClose();
  VG_LamDelayTx = 0;
}

void FE_LamRestoreConfig() {
  VG_LamDelayTx = 1;
  FG_LamPdbInit();
  VG_LamDelayTx = 0;
  // The chip's slow-protocol receive enable (results not checked).
  uint32_t reg[2] = {};
  const uint32_t one = 1;
  const uint32_t addr = drv_reg_addr(0, DRV_REG_MNG_CONTROL, 0, 0);
  const int len = drv_reg_length_get(0, DRV_REG_MNG_CONTROL);
  drv_reg_read(0, addr, reg, len);
  drv_reg_field_set(0, DRV_REG_MNG_CONTROL, reg, DRV_FLD_MNG_RX_BPDU_EN, &one);
  drv_reg_write(0, addr, reg, len);
}
