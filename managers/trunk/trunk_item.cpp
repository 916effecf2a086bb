#include "managers/trunk/trunk_item.h"

#include <vector>

#include "core/config/record_item.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "core/ports/lacp_ports.h"
#include "core/ports/upbmp.h"
#include "managers/trunk/trunkmgr.h"
#include "platform/kit/bcm_l2.h"
#include "platform/kit/bcmx_lport.h"

namespace {

constexpr uint32_t kVersion = 1;
constexpr uint32_t kModuleTrunking = 58;

uint32_t record_size() { return 40 * board_info().trunk_count; }

bool lacp_controls_any(UserPortBitmap* members) {
  for (int32_t p = 1; p <= board_info().uport_count; ++p) {
    if (upbmp_test(members, p) == 1 && lacp_port_check(p - 1) == 0) return true;
  }
  return false;
}

int32_t save(const ConfigAccessors* io) {
  const uint32_t trunks = board_info().trunk_count;
  for (uint32_t t = 0; t < trunks; ++t) {
    TrunkRecord rec;
    bcmx_trunk_add_info_t info;
    if (bcmx_trunk_get(static_cast<int>(t), &info) == BCM_E_NONE) {
      rec.criterion = static_cast<uint32_t>(info.psc);
      UserPortBitmap members;
      if (trunkmgr_ports_get(static_cast<int32_t>(t), &members) == 0) {
        // LACP trunks come back from LACP, not from here.
        if (!lacp_controls_any(&members)) {
          bcmx_lplist_t list{};
          upbmp_to_lplist(&members, &list);
          bcmx_trunk_add_info_t stored;
          stored.ports = list;
          trunk_record_from_info(&stored, &rec);
          rec.criterion = static_cast<uint32_t>(info.psc);
          bcmx_lplist_free(&list);
        }
        upbmp_free(&members);
      }
    }
    bcmx_lplist_free(&info.ports);
    if (io->save_u32(rec.criterion) != 4 || io->save_u32(rec.count) != 4) return -1;
    for (uint32_t lp : rec.lports) {
      if (io->save_u32(lp) != 4) return -1;
    }
  }
  return static_cast<int32_t>(record_size());
}

int32_t load(const ConfigAccessors* io) {
  const uint32_t trunks = board_info().trunk_count;
  // Read the whole record before changing anything.
  std::vector<TrunkRecord> recs(trunks);
  for (auto& rec : recs) {
    if (io->load_u32(&rec.criterion) != 4 || io->load_u32(&rec.count) != 4) return -1;
    for (uint32_t& lp : rec.lports) {
      if (io->load_u32(&lp) != 4) return -1;
    }
  }
  for (uint32_t t = 0; t < trunks; ++t) bcmx_trunk_destroy(static_cast<int>(t));
  trunkmgr_clear_all();
  const int32_t n = board_info().uport_count;
  for (uint32_t t = 0; t < trunks; ++t) {
    bcmx_trunk_add_info_t info;
    trunk_record_to_info(&recs[t], &info);
    UserPortBitmap set;
    if (upbmp_alloc(&set, n) != 0) {
      bcmx_trunk_add_info_free(&info);
      continue;
    }
    upbmp_from_lplist(&info.ports, &set);
    uint32_t mask = 0;
    for (int i = 0; i < bcmx_lplist_count(&info.ports); ++i) {
      const bcmx_lport_t lp = info.ports.lp_ports[i];
      if (lp >= 0 && lp < 32) mask |= 1u << lp;
    }
    // The trunks were destroyed above: whatever they learned goes.
    trunk_addresses_flush(static_cast<int32_t>(t), mask, true);
    trunkmgr_set(static_cast<int32_t>(t), &set);
    if (bcmx_lplist_count(&info.ports) > 0) {
      bcmx_trunk_create_id(static_cast<int>(t));
      bcmx_trunk_set(static_cast<int>(t), &info);
    }
    upbmp_free(&set);
    bcmx_trunk_add_info_free(&info);
  }
  return static_cast<int32_t>(record_size());
}

}  // namespace

void trunk_record_from_info(const bcmx_trunk_add_info_t* info, TrunkRecord* rec) {
  *rec = TrunkRecord{};
  rec->criterion = static_cast<uint32_t>(info->psc);
  const int count = bcmx_lplist_count(&info->ports);
  for (int i = 0; i < count && rec->count < kTrunkRecordPorts; ++i) {
    rec->lports[rec->count++] = static_cast<uint32_t>(info->ports.lp_ports[i]);
  }
}

void trunk_record_to_info(const TrunkRecord* rec, bcmx_trunk_add_info_t* info) {
  bcmx_trunk_add_info_init(info);
  info->psc = static_cast<int>(rec->criterion);
  const uint32_t count = rec->count > kTrunkRecordPorts ? kTrunkRecordPorts : rec->count;
  for (uint32_t i = 0; i < count; ++i) {
    // A stored port that is no front port of this board is dropped.
    uint32_t uport = 0;
    if (ulpm_to_uport(rec->lports[i], &uport) != 0) continue;
    bcmx_lplist_add(&info->ports, static_cast<bcmx_lport_t>(rec->lports[i]));
  }
}

int32_t trunk_item_cb(uint32_t op, const ConfigAccessors* io) {
  return config_item_ops(op, io, kVersion, record_size(), save, load);
}

int trunk_addresses_flush(int32_t trunk, uint32_t lport_mask, bool trunk_too) {
  int ok = 1;
  for (uint32_t lp = 0; lp < 32; ++lp) {
    if ((lport_mask & (1u << lp)) == 0) continue;
    const int r = bcmx_l2_addr_delete_by_port(static_cast<bcmx_lport_t>(lp), 0);
    if (r != BCM_E_NONE && r != BCM_E_NOT_FOUND) {
      event_logf(0, kModuleTrunking, "%s", "Falha ao excluir endereco L2 por porta");
      ok = 0;
    }
  }
  if (trunk_too) {
    const int rc = bcmx_l2_addr_delete_by_trunk(trunk, 0);
    if (rc != BCM_E_NONE && rc != BCM_E_NOT_FOUND) {
      event_logf(0, kModuleTrunking, "%s", "Falha ao excluir endereco l2 por  tronco");
      ok = 0;
    }
  }
  return ok;
}

int trunkcbk_del_l2_trunk_member_change(int32_t trunk, const UserPortBitmap* members) {
  const int32_t n = board_info().uport_count;
  // The current members; a trunk that is not configured has none. Members
  // that cannot be read (no memory) fail the flush: what changed is unknown.
  constexpr int kNotConfigured = -7;
  UserPortBitmap old{};
  const int got = trunkmgr_ports_get(trunk, &old);
  if (got != 0 && (got != kNotConfigured || upbmp_alloc(&old, n) != 0)) {
    event_logf(0, kModuleTrunking, "%s", "Alocar mapa de bit da porta do usuario falhou");
    return 0;
  }
  uint32_t joining = 0;
  bool leaving = false;
  for (int32_t p = 1; p <= n; ++p) {
    const bool now = upbmp_test(const_cast<UserPortBitmap*>(members), p) == 1;
    const bool before = upbmp_test(&old, p) == 1;
    if (before && !now) leaving = true;
    if (!now || before) continue;
    uint32_t lp = 0;
    if (uport_to_ulpm(p, &lp) != 0) {
      event_logf(0, kModuleTrunking, "%s", "Conversao de porta do usuario para porta logica  falhou");
      upbmp_free(&old);
      return 0;
    }
    if (lp < 32) joining |= 1u << lp;
  }
  upbmp_free(&old);
  return trunk_addresses_flush(trunk, joining, leaving);
}

int trunk_static_set(int32_t trunk, UserPortBitmap* members, int criterion) {
  if (trunkcbk_del_l2_trunk_member_change(trunk, members) != 1) return kTrunkFlushFailed;

  bcmx_trunk_add_info_t info;
  bcmx_trunk_add_info_init(&info);
  info.psc = criterion;
  upbmp_to_lplist(members, &info.ports);
  bcmx_trunk_create_id(trunk);
  const int rc = bcmx_trunk_set(trunk, &info);
  bcmx_trunk_add_info_free(&info);
  if (rc != BCM_E_NONE) {
    bcmx_trunk_destroy(trunk);
    trunkmgr_clear(trunk);
    return rc;
  }
  trunkmgr_set(trunk, members);
  return 0;
}
