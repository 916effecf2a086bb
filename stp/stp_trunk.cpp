#include "stp/stp_trunk.h"

TrunkChange stp_trunk_change(const trunkmgr_cb_record& rec, uint32_t ports, bool (*engine_up)(uint32_t)) {
  TrunkChange c;
  const bool deleted = rec.event == TRUNKMGR_EVENT_DELETED;
  c.event = rec.event == TRUNKMGR_EVENT_CREATED ? TrunkEvent::Created
            : deleted                            ? TrunkEvent::Deleted
                                                 : TrunkEvent::Changed;
  // A deleted trunk's record holds the members it had.
  c.after = deleted ? PortSet{} : port_set_of(&rec.members);
  c.before = deleted ? port_set_of(&rec.members) : port_set_of(&rec.old_members);
  for (uint32_t p = 1; p <= ports && p < kTrunkPortSlots; ++p) {
    c.active.set(p, trunk_port_active(p));
    c.engine_up.set(p, engine_up(p));
  }
  return c;
}
