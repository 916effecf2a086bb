#include "core/proto/trunk_port.h"

#include "core/ports/trunk_record.h"
#include "core/proto/pdep_platform.h"
#include "core/proto/proto_sup.h"
#include "core/proto/xbcmx.h"
#include "platform/kit/bcm_trunk.h"

uint32_t trunk_stand_in(const PortSet& members) {
  for (uint32_t p = 1; p < kTrunkPortSlots; ++p) {
    if (members.test(p)) return p;
  }
  return 0;
}

PortSet port_set_of(const UserPortBitmap* bmp) {
  PortSet s;
  if (bmp == nullptr || bmp->bytes == nullptr) return s;
  for (uint32_t p = 1; p < kTrunkPortSlots && p / 8 < bmp->count; ++p) {
    if ((bmp->bytes[p / 8] & (1u << (p % 8))) != 0) s.set(p);
  }
  return s;
}

TrunkPlan trunk_plan(const TrunkChange& c) {
  TrunkPlan plan;
  const bool changed = c.event == TrunkEvent::Changed;
  const PortSet before = c.event == TrunkEvent::Created ? PortSet{} : c.before;
  const PortSet after = c.event == TrunkEvent::Deleted ? PortSet{} : c.after;
  plan.stand_in = trunk_stand_in(after);
  plan.old_stand_in = changed ? trunk_stand_in(before) : 0;
  if (plan.stand_in != 0) {
    const bool any_active = (after & c.active).any();
    const bool was_up = plan.old_stand_in != 0 && c.engine_up.test(plan.old_stand_in);
    plan.keep = any_active && was_up;
    plan.restart = any_active && !plan.keep;
    for (uint32_t p = plan.stand_in + 1; p < kTrunkPortSlots; ++p) {
      // Members that were in before already stand for nothing; the former
      // stand-in does once it hands over.
      if (after.test(p) && !(before.test(p) && p != plan.old_stand_in)) plan.merged.set(p);
    }
  }
  const PortSet left = before & ~after;
  plan.back_up = left & c.active;
  plan.back_down = left & ~c.active;
  return plan;
}

TrunkPlan trunk_apply(const TrunkChange& change, const TrunkPortOps& ops) {
  TrunkPlan plan = trunk_plan(change);
  if (plan.keep && plan.old_stand_in != plan.stand_in &&
      (ops.take_over == nullptr || !ops.take_over(ops.ctx, plan.old_stand_in, plan.stand_in))) {
    plan.keep = false;
    plan.restart = true;
  }
  for (uint32_t p = 1; p < kTrunkPortSlots; ++p) {
    if (plan.merged.test(p) && ops.merge != nullptr) ops.merge(ops.ctx, p);
  }
  // The members that joined take the trunk's states.
  if (plan.keep && ops.reapply != nullptr) ops.reapply(ops.ctx, plan.stand_in);
  if (ops.stand_ins != nullptr) {
    if (plan.old_stand_in != 0) ops.stand_ins->set(plan.old_stand_in, false);
    if (plan.stand_in != 0) ops.stand_ins->set(plan.stand_in, true, change.after);
  }
  if (plan.restart) {
    if (ops.link != nullptr) ops.link(ops.ctx, plan.stand_in, false);
    // Every member discards with it until it comes up: one still in a
    // forwarding state from before would carry frames meanwhile.
    if (ops.reapply != nullptr) ops.reapply(ops.ctx, plan.stand_in);
  }
  for (uint32_t p = 1; p < kTrunkPortSlots; ++p) {
    if (!plan.back_up.test(p) && !plan.back_down.test(p)) continue;
    if (ops.stand_ins != nullptr) ops.stand_ins->set(p, false);
    if (plan.back_up.test(p)) {
      if (ops.relink != nullptr) ops.relink(ops.ctx, p);
    } else if (ops.link != nullptr) {
      ops.link(ops.ctx, p, false);
    }
    // On its own now, in its own states, not the trunk's: a port whose
    // engine port was down already (it joined merged, link aggregation
    // still holds it, its link loss is not in the port record yet) is told
    // nothing new above and would keep forwarding in the chip, and forward
    // the moment its link came back.
    if (ops.reapply != nullptr) ops.reapply(ops.ctx, p);
  }
  return plan;
}

// ---- the switch's view ----------------------------------------------------

bool trunk_port_active(uint32_t uport) {
  uint32_t up = 0;
  if (uport < 1) return false;
  xbcmx_port_flags_test(&cvar_switch, uport - 1, XBCMX_FLAG_LINK | XBCMX_FLAG_PARTICIPATE, &up);
  return up != 0;
}

uint32_t trunk_port_stand_in(uint32_t uport) {
  const int32_t trunk = trunk_record_trunk_of_port(static_cast<int32_t>(uport));
  if (trunk < 0) return 0;
  UserPortBitmap members;
  if (trunk_record_ports_get(trunk, &members) != 0) return 0;
  const uint32_t first = trunk_stand_in(port_set_of(&members));
  upbmp_free(&members);
  return first;
}

bool trunk_port_held(uint32_t uport) {
  if (trunk_record_trunk_of_port(static_cast<int32_t>(uport)) >= 0) return false;
  uint32_t lport = 0;
  int open = 1;
  if (uport_to_ulpm(static_cast<int32_t>(uport), &lport) != 0) return false;
  if (bcmx_trunk_distribute_get(static_cast<bcmx_lport_t>(lport), &open) != 0) return false;
  return open == 0;
}

bool trunk_held_update(PortSet* held, uint32_t ports) {
  bool changed = false;
  for (uint32_t p = 1; p <= ports && p < kTrunkPortSlots; ++p) {
    const bool now = trunk_port_held(p);
    if (now != held->test(p)) changed = true;
    held->set(p, now);
  }
  return changed;
}

PortSet trunk_members_of(uint32_t uport) {
  const int32_t trunk = trunk_record_trunk_of_port(static_cast<int32_t>(uport));
  if (trunk < 0) return {};
  UserPortBitmap members;
  if (trunk_record_ports_get(trunk, &members) != 0) return {};
  const PortSet set = port_set_of(&members);
  upbmp_free(&members);
  return set;
}

void trunk_state_to_stayers(const TrunkStandIns& stand_ins, uint32_t uport, uint32_t group, uint32_t state) {
  if (!trunk_handing_over(uport, stand_ins.test(uport))) return;
  const PortSet was = stand_ins.members(uport);
  for (uint32_t p = 1; p < kTrunkPortSlots; ++p) {
    if (p != uport && was.test(p) && trunk_port_stand_in(p) != 0) FE_PdepSetStpState(group, static_cast<int32_t>(p), state);
  }
}

bool trunk_handing_over(uint32_t uport, bool standing_in) {
  return standing_in && trunk_port_stand_in(uport) == 0;
}

TrunkLink trunk_link(uint32_t uport, bool up, bool standing_in) {
  TrunkLink out;
  const uint32_t stand_in = trunk_port_stand_in(uport);
  if (stand_in == 0) {
    if (standing_in) return out;  // its trunk's change is on its way
    out.port = uport;
    out.report = true;
    out.up = up && !trunk_port_held(uport);
    return out;
  }
  // Up while any member is active, not only when the first one comes: a
  // member's report that crosses a trunk change must not leave it down (an
  // engine port already up stays as it is).
  const int32_t active = xbcmx_trunk_active_count(&cvar_switch, uport - 1);
  out.port = stand_in;
  out.report = (active == 0 && !up) || (active >= 1 && up);
  out.up = up;
  return out;
}
