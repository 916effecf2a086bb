// The system's event bus: engines and managers post what happened (a port's
// link or administrative state, a spanning-tree topology change, a refused
// authentication, a change of the LLDP neighbour table) and whoever listens
// (the trap sender, status pages) subscribes to the kinds it wants. No
// poster knows its listeners.
//
// A post calls the subscribers of its kind at once in the posting thread,
// newest subscription first, often with the poster's own locks held: a
// subscriber only records the event or queues work for its own thread, and
// never calls back into an engine. A subscriber may subscribe or unsubscribe
// (itself included) from inside its call; a post already under way in
// another thread may still call a subscriber once after it unsubscribed.
#pragma once

#include <cstddef>
#include <cstdint>

enum SysEventKind : uint32_t {
  SYS_EVENT_LINK_UP = 1,
  SYS_EVENT_LINK_DOWN = 2,
  SYS_EVENT_TOPOLOGY_CHANGE = 3,
  SYS_EVENT_AUTH_FAILURE = 4,
  SYS_EVENT_LLDP_REMOTE_CHANGE = 5,
  SYS_EVENT_PORT_ENABLED = 6,
  SYS_EVENT_PORT_DISABLED = 7,
};

constexpr uint32_t sys_event_bit(uint32_t kind) { return kind < 32 ? 1u << kind : 0; }
constexpr uint32_t kSysEventAll = sys_event_bit(SYS_EVENT_LINK_UP) | sys_event_bit(SYS_EVENT_LINK_DOWN) |
                                  sys_event_bit(SYS_EVENT_TOPOLOGY_CHANGE) | sys_event_bit(SYS_EVENT_AUTH_FAILURE) |
                                  sys_event_bit(SYS_EVENT_LLDP_REMOTE_CHANGE) | sys_event_bit(SYS_EVENT_PORT_ENABLED) |
                                  sys_event_bit(SYS_EVENT_PORT_DISABLED);

// Where a refused authentication happened.
enum SysAuthSource : uint32_t {
  SYS_AUTH_DOT1X = 1,  // a port's supplicant (802.1X)
  SYS_AUTH_WEB = 2,
  SYS_AUTH_TELNET = 3,
  SYS_AUTH_SSH = 4,
  SYS_AUTH_CONSOLE = 5,
};

struct SysEvent {
  uint32_t kind = 0;
  // User port 1..N of a link or administrative-state event, of the port
  // that detected a topology change and of an 802.1X failure; 0 when no
  // port is concerned.
  uint32_t port = 0;
  uint32_t instance = 0;  // topology change: spanning-tree instance (0 the CIST)
  uint32_t source = 0;    // authentication failure: SysAuthSource
  // LLDP neighbour table change: the table's counters at the change.
  uint32_t inserts = 0;
  uint32_t deletes = 0;
  uint32_t drops = 0;
  uint32_t ageouts = 0;
};

using SysEventFn = void (*)(const SysEvent& event, void* cookie);

constexpr size_t kSysEventSubscribers = 8;

// Subscribes fn with cookie to the kinds of the mask (sys_event_bit). 0; -4
// for a null fn or a mask without a known kind; -2 when the table is full. A
// function and cookie already subscribed keep their place and take the new
// mask.
int sys_event_subscribe(uint32_t kinds, SysEventFn fn, void* cookie);
// 0; -7 when fn with cookie is not subscribed.
int sys_event_unsubscribe(SysEventFn fn, void* cookie);
// Calls every subscriber of the event's kind; the number called.
int sys_event_post(const SysEvent& event);

// The posts of each kind.
int sys_event_post_link(uint32_t uport, bool up);
// A port was enabled or disabled (whoever asked: operator, loop detection).
int sys_event_post_port_admin(uint32_t uport, bool enabled);
int sys_event_post_topology_change(uint32_t uport, uint32_t instance);
int sys_event_post_auth_failure(uint32_t source, uint32_t uport);
int sys_event_post_lldp_remote_change(uint32_t inserts, uint32_t deletes, uint32_t drops, uint32_t ageouts);

// Tests: drops every subscription.
void sys_event_reset();
