// The record of which user ports form which trunk. The kit wrappers and the
// protocol layer read and write it; the trunk manager (managers/trunk/)
// sizes it at start-up and announces every change through the observer it
// registers here.
#pragma once

#include <cstdint>

#include "core/ports/upbmp.h"

// Called under the record's lock before a change, with the trunk's members
// before (null when it was unconfigured) and after (null when it is
// emptied). 0 lets the change happen; a negative code refuses it, and the
// record stays as it was. *note is handed to the publish call.
using TrunkChangePrepare = int (*)(uint32_t trunk, const UserPortBitmap* before, const UserPortBitmap* after,
                                   void** note);
// Called under the record's lock once the change is made.
using TrunkChangePublish = void (*)(void* note);
void trunk_record_observe(TrunkChangePrepare prepare, TrunkChangePublish publish);

// Sizes the record for the board (every port in no trunk, no notice). 0.
int trunk_record_init();
// 0; -13 for a trunk outside 0..T-1; -2 short of memory; the observer's
// refusal. An empty or null map unconfigures the trunk; only user ports
// 1..N count. Unchanged members change nothing and call no observer.
int trunk_record_set(int32_t trunk, const UserPortBitmap* ports);
// 0 with out allocated for the user-port count and filled (the caller frees
// it); -13 bad index; -7 trunk not configured (out not allocated); -2.
int trunk_record_ports_get(int32_t trunk, UserPortBitmap* out);
// Copies the user ports 1..N of src into dst (allocated for N ports); a null
// or short src counts as no ports.
void trunk_record_copy_ports(UserPortBitmap* dst, const UserPortBitmap* src);
// Trunk index of the port, -1 when in no trunk or outside 1..N.
int32_t trunk_record_trunk_of_port(int32_t uport);
// Configured trunks; ports in no trunk; trunk slots T; user ports N.
uint32_t trunk_record_count();
uint32_t trunk_record_untrunked_count();
uint32_t trunk_record_trunk_slots();
int32_t trunk_record_port_count();
