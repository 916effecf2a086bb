// The trunk manager: the system's record of which user ports form which
// trunk. It does not program the chip (the kit wrappers, LACP and the
// "trunk" item do, then tell it); every change is announced to the
// registered handlers in the kit's deferred-call thread.
#pragma once

#include <cstdint>

#include "core/ports/upbmp.h"

enum : uint32_t {
  TRUNKMGR_EVENT_CREATED = 1,  // trunk configured
  TRUNKMGR_EVENT_DELETED = 2,  // trunk emptied
  TRUNKMGR_EVENT_CHANGED = 3,  // members changed
};

struct trunkmgr_cb_record {
  uint32_t event;
  uint32_t trunk;
  UserPortBitmap members;      // new members (1, 3) or the former ones (2)
  UserPortBitmap old_members;  // event 3: the members before the change
};

// Called in "bcmDPC" with the record, which is freed after every handler ran.
using trunkmgr_handler_t = void (*)(trunkmgr_cb_record* record);

// Builds the start state (every port in no trunk). Calling it again empties
// every trunk without notifications. 0.
int trunkmgr_init();
// 0; -13 for a trunk outside 0..T-1; -2 when a notification cannot be
// allocated. An empty map unconfigures the trunk. Unchanged members queue no
// notification.
int trunkmgr_set(int32_t trunk, UserPortBitmap* ports);
void trunkmgr_clear(int32_t trunk);
void trunkmgr_clear_all();
// 0 with out allocated (for the user-port count) and filled, the caller
// frees it; -13 bad index; -7 trunk not configured (out not allocated).
int trunkmgr_ports_get(int32_t trunk, UserPortBitmap* out);
int trunkmgr_members_get(int32_t trunk, UserPortBitmap* out);
// Trunk index of the port, -1 when in no trunk or outside 1..N.
int32_t trunkmgr_trunk_of_port(int32_t uport);
uint32_t trunkmgr_count();
// Ports in no trunk (diagnostics, tests).
uint32_t trunkmgr_untrunked_count();
// Handlers are called oldest registration first, under the callback lock (a
// handler may register or unregister handlers, itself included). 0; -2 when
// the table of 16 handlers is full. A handler already registered is not
// added again.
int trunkmgr_handler_register(trunkmgr_handler_t handler);
// 0, also for a handler not registered.
int trunkmgr_handler_unregister(trunkmgr_handler_t handler);
