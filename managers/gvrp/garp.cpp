#include "managers/gvrp/garp.h"

#include <new>
#include <random>

#include "core/kit/sal_lock.h"
#include "platform/os/printf.h"

namespace garp {
namespace {

constexpr uint32_t J = 0x100;  // entry requests the join timer

#define A(s) (s)
#define AJ(s) ((s) | J)
// Applicant transitions, events 0..12, columns VA AA QA LA VP AP QP VO AO QO LO VON AON QON.
constexpr uint32_t kApplicant[13][kApplicantStates] = {
    /* 0 null */ {VA, AA, QA, LA, VP, AP, VP, VO, AO, QO, LO, VON, AON, QON},
    /* 1 rcvLeaveEmpty */ {VP, VP, AJ(VP), VO, VP, VP, AJ(VP), LO, LO, AJ(LO), VO, VON, VON, VON},
    /* 2 rcvLeaveIn */ {VA, VA, AJ(VP), LA, VP, VP, AJ(VP), LO, LO, AJ(LO), VO, VON, VON, VON},
    /* 3 rcvEmpty */ {VA, VA, AJ(VA), LA, VP, VP, AJ(VP), VO, VO, VO, VO, VON, VON, VON},
    /* 4 rcvJoinEmpty */ {VA, VA, AJ(VA), VO, VP, VP, AJ(VP), VO, VO, AJ(VO), VO, VON, VON, AJ(VON)},
    /* 5 rcvJoinIn */ {AA, QA, QA, LA, AP, QP, QP, AO, QO, QO, AO, AON, QON, QON},
    /* 6 join */ {VA, AA, QA, VA, VP, AP, QP, AJ(VP), AJ(AP), QP, VP, VON, AON, QON},
    /* 7 leave */ {LA, LA, AJ(LA), LA, VO, AO, QO, VO, AO, QO, LO, VON, AON, QON},
    /* 8 normalOperation */ {VP, VP, AJ(VP), LA, VP, VP, AJ(VP), VA, VA, AJ(VA), LO, VA, VA, AJ(VA)},
    /* 9 noProtocol */ {VON, AON, QON, VON, VON, AON, QON, VON, AON, QON, VON, VON, AON, QON},
    /* 10 normalRegistration */ {VA, AA, QA, LA, VP, AP, VP, VO, AO, QO, LO, VON, AON, QON},
    /* 11 fixRegistration */ {VA, AA, QA, LA, VP, AP, VP, VO, AO, QO, LO, VON, AON, QON},
    /* 12 forbidRegistration */ {VA, AA, QA, LA, VP, AP, VP, VO, AO, QO, LO, VON, AON, QON},
};
#undef A
#undef AJ

constexpr uint32_t T = 0x100;   // requests the leave timer
constexpr uint32_t JI = 0x200;  // join indication
constexpr uint32_t LI = 0x400;  // leave indication
// Registrar transitions, events 0..12, columns IN..MT, INR..MTR, INF..MTF.
constexpr uint32_t kSame[kRegistrarStates] = {IN, LV, L3, L2, L1, MT, INR, LVR, L3R, L2R, L1R, MTR,
                                              INF, LVF, L3F, L2F, L1F, MTF};
constexpr uint32_t kRcvLeave[kRegistrarStates] = {LV | T, LV, L3, L2, L1, MT, LVR | T, LVR, L3R, L2R, L1R, MTR,
                                                  LVF | T, LVF, L3F, L2F, L1F, MTF};
constexpr uint32_t kRcvJoin[kRegistrarStates] = {IN, IN, IN, IN, IN, IN | JI, INR, INR, INR, INR, INR, INR,
                                                 INF, INF, INF, INF, INF, MTF};
constexpr uint32_t kNormalReg[kRegistrarStates] = {IN, LV, L3, L2, L1, MT, IN, LV, L3, L2, L1, MT | LI,
                                                   IN | JI, LV | JI, L3 | JI, L2 | JI, L1 | JI, MT};
constexpr uint32_t kFixReg[kRegistrarStates] = {INR, LVR, L3R, L2R, L1R, MTR | JI, INR, LVR, L3R, L2R, L1R, MTR,
                                                INR | JI, LVR | JI, L3F | JI, L2F | JI, L1R | JI, MTR | JI};
constexpr uint32_t kForbidReg[kRegistrarStates] = {INF | LI, LVF | LI, L3F | LI, L2F | LI, L1F | LI, MTF,
                                                   INR | LI, LVR | LI, L3R | LI, L2R | LI, L1R | LI, MTR | LI,
                                                   INF, LVF, L3F, L2F, L1F, MTF | LI};
constexpr const uint32_t* kRegistrar[13] = {kSame,    kRcvLeave,  kRcvLeave, kSame,  kRcvJoin, kRcvJoin,  kSame,
                                            kSame,    kSame,      kSame,     kNormalReg, kFixReg, kForbidReg};
constexpr uint32_t kLeaveExpiry[kRegistrarStates] = {IN, L3 | T, L2 | T, L1 | T, MT | LI, MT,
                                                     INR, L3R | T, L2R | T, L1R | T, MTR, MTR,
                                                     INF, L3F | T, L2F | T, L1F | T, MTF, MTF};

Step decode(uint32_t entry) {
  uint32_t flags = 0;
  if ((entry & T) != 0) flags |= kStepLeaveTimer;
  if ((entry & JI) != 0) flags |= kStepJoinInd;
  if ((entry & LI) != 0) flags |= kStepLeaveInd;
  return Step{entry & 0xff, flags};
}

}  // namespace

Step applicant_step(uint32_t event, uint32_t state) {
  if (event > kForbidRegistration || state >= kApplicantStates) return Step{state, 0};
  const uint32_t e = kApplicant[event][state];
  return Step{e & 0xff, (e & J) != 0 ? kStepJoinTimer : 0u};
}

Step registrar_step(uint32_t event, uint32_t state) {
  if (event > kForbidRegistration || state >= kRegistrarStates) return Step{state, 0};
  return decode(kRegistrar[event][state]);
}

Step registrar_leave_expiry(uint32_t state) {
  if (state >= kRegistrarStates) return Step{state, 0};
  return decode(kLeaveExpiry[state]);
}

Step applicant_tx(uint32_t state, uint32_t registrar) {
  const bool empty = registrar == MT || registrar == MTF;
  const uint32_t join = empty ? kTxJoinEmpty : kTxJoinIn;
  const uint32_t leave = empty ? kTxLeaveEmpty : kTxLeaveIn;
  switch (state) {
    case VA: return Step{AA, join | (kStepJoinTimer << 8)};
    case AA: return Step{QA, join};
    case LA: return Step{VO, leave};
    case VP: return Step{AA, join | (kStepJoinTimer << 8)};
    case AP: return Step{QA, join};
    case LO: return Step{VO, kTxEmpty};
    default: return Step{state, 0};
  }
}

}  // namespace garp

using namespace garp;

namespace {

bool expired(const GarpTimer& t, uint32_t now, uint32_t interval) {
  return t.running != 0 && static_cast<int32_t>(now - (t.start + interval)) >= 0;
}

void start_timer(GarpTimer& t, uint32_t now) {
  if (t.running != 0) return;
  t.running = 1;
  t.start = now;
}

// A new LeaveAll cycle of kGarpLeaveAllCount periods. 802.1D 12.10.2.2: the
// LeaveAll time is drawn between 1 and 1.5 times its value each cycle, so
// that the bridges of a LAN do not send theirs in step.
void leaveall_cycle_start(GarpPort* port) {
  thread_local std::minstd_rand rng{std::random_device{}()};
  port->leaveall_countdown = kGarpLeaveAllCount;
  port->leaveall_time = kGarpLeaveAllTime + static_cast<uint32_t>(rng() % (kGarpLeaveAllTime / 2 + 1));
  // The cycle starts now, also when a LeaveAll arrives while a period runs.
  port->leaveall_timer.running = 0;
  start_timer(port->leaveall_timer, port->app->ticks);
}

uint32_t last_loop(const GarpApplication* app) {
  const int32_t last = garp_last_index(app);
  return last < 0 ? 0 : static_cast<uint32_t>(last) + 1;
}

bool registered_word(uint32_t w) {
  const uint32_t r = registrar_of(w);
  return r <= L1;
}

// Visits every member of a ring starting at any member.
template <typename F>
void each_port(GarpPort* first, F f) {
  if (first == nullptr) return;
  GarpPort* p = first;
  do {
    GarpPort* next = p->next;
    f(p);
    p = next;
  } while (p != first && p != nullptr);
}

template <typename F>
void each_connected(GarpApplication* app, F f) {
  GarpPort* first = app->connected;
  if (first == nullptr) return;
  GarpPort* p = first;
  do {
    f(p);
    p = p->next_connected;
  } while (p != first && p != nullptr);
}

void transmit_port(GarpPort* port) {
  GarpApplication* app = port->app;
  if ((port->flags & kGarpEnabled) != 0 && app->ops.transmit != nullptr) app->ops.transmit(app, port);
  start_timer(port->hold_timer, app->ticks);
  port->flags |= kGarpHold;
}

// Should the port declare the attribute on behalf of the others?
bool should_declare(const GarpPort* port, uint32_t index) {
  const uint32_t count = port->app->propagation[index];
  return count == 2 || (count == 1 && gid_registered_here(port, index) == 0);
}

void propagate_join(GarpPort* port, uint32_t index) {
  GarpApplication* app = port->app;
  const uint32_t count = ++app->propagation[index];
  if ((port->flags & kGarpConnected) == 0 || count > 2) return;
  each_connected(app, [&](GarpPort* q) {
    if (q == port) return;
    if (count == 2 && gid_registered_here(q, index) == 0) return;
    gid_join_request(q, index);
    if (app->ops.join_propagated != nullptr) app->ops.join_propagated(app, q, index);
  });
}

void propagate_leave(GarpPort* port, uint32_t index) {
  GarpApplication* app = port->app;
  if (app->propagation[index] == 0) return;
  const uint32_t count = --app->propagation[index];
  if ((port->flags & kGarpConnected) == 0 || count > 1) return;
  each_connected(app, [&](GarpPort* q) {
    if (q == port) return;
    if (count == 1 && gid_registered_here(q, index) == 0) return;
    gid_leave_request(q, index);
    if (app->ops.leave_propagated != nullptr) app->ops.leave_propagated(app, q, index);
  });
}

void unlink_port(GarpApplication* app, GarpPort* port) {
  if (app->ports == nullptr) return;
  GarpPort* prev = port;
  while (prev->next != port) prev = prev->next;
  prev->next = port->next;
  if (app->ports == port) app->ports = port->next == port ? nullptr : port->next;
  if (app->current == port) app->current = nullptr;
  port->next = port;
}

void unlink_connected(GarpApplication* app, GarpPort* port) {
  GarpPort* prev = port;
  while (prev->next_connected != port) prev = prev->next_connected;
  prev->next_connected = port->next_connected;
  if (app->connected == port) app->connected = port->next_connected == port ? nullptr : port->next_connected;
  port->next_connected = port;
}

}  // namespace

int32_t garp_last_index(const GarpApplication* app) {
  if (app == nullptr || app->database == nullptr) return -1;
  return app->database->last_used;
}

int gid_find_port(GarpPort* first, uint32_t port_id, GarpPort** out) {
  GarpPort* found = nullptr;
  each_port(first, [&](GarpPort* p) {
    if (found == nullptr && p->port_id == port_id) found = p;
  });
  if (found == nullptr) return 0;
  if (out != nullptr) *out = found;
  return 1;
}

int gid_create_port(GarpApplication* app, uint32_t port_id, uint16_t mode, uint16_t) {
  if (app == nullptr) {
    con_printf("gid_create_gid application is NULL pointer\n");
    return -1;
  }
  SalLock lk(app->mutex);
  if (gid_find_port(app->ports, port_id, nullptr) != 0) return 1;
  auto* port = new (std::nothrow) GarpPort;
  if (port == nullptr) return -1;
  port->app = app;
  port->port_id = port_id;
  port->mode = mode;
  port->next = port;
  port->next_connected = port;
  port->machines.fill(mode == 2 ? kMachineForbidden : kMachineUnused);
  leaveall_cycle_start(port);
  if (app->ports == nullptr) {
    app->ports = port;
  } else {
    port->next = app->ports->next;
    app->ports->next = port;
    app->ports = port;
  }
  port->flags |= kGarpEnabled;
  if (app->ops.added_port != nullptr) app->ops.added_port(app, port);
  return 0;
}

void gid_destroy_port(GarpApplication* app, uint32_t port_id) {
  if (app == nullptr) return;
  SalLock lk(app->mutex);
  GarpPort* port = nullptr;
  if (gid_find_port(app->ports, port_id, &port) == 0) return;
  gip_disconnect_port(app, port_id);
  unlink_port(app, port);
  const uint32_t n = last_loop(app);
  for (uint32_t i = 0; i < n; ++i) {
    if (gid_registered_here(port, i) != 0 && app->ops.leave_indication != nullptr) {
      app->ops.leave_indication(app, port, i, 0);
    }
  }
  delete port;
}

uint32_t gidtt_event(GarpPort* port, uint32_t index, uint32_t event) {
  if (port == nullptr || index >= kGarpMachines) return kNoIndication;
  uint32_t& w = port->machines[index];
  const Step a = applicant_step(event, applicant_of(w));
  const Step r = registrar_step(event, registrar_of(w));
  w = machine_word(a.state, r.state);
  if (event == kJoin && (a.flags & kStepJoinTimer) != 0) port->flags |= kGarpTransmitNow;
  if ((a.flags & kStepJoinTimer) != 0) port->flags |= kGarpJoinTimerRequested;
  if ((r.flags & kStepLeaveTimer) != 0) port->flags |= kGarpLeaveTimerRequested;
  if ((r.flags & kStepJoinInd) != 0) return kJoinIndication;
  if ((r.flags & kStepLeaveInd) != 0) return kLeaveIndication;
  return kNoIndication;
}

void gid_join_request(GarpPort* port, uint32_t index) { gidtt_event(port, index, kJoin); }
void gid_leave_request(GarpPort* port, uint32_t index) { gidtt_event(port, index, kLeave); }

void gid_rcv_msg(GarpPort* port, uint32_t index, uint32_t event) {
  if (port == nullptr) return;
  GarpApplication* app = port->app;
  const uint32_t ind = gidtt_event(port, index, event);
  if (ind == kJoinIndication) {
    if (app->ops.join_indication != nullptr) app->ops.join_indication(app, port, index, 0);
    propagate_join(port, index);
  } else if (ind == kLeaveIndication) {
    if (app->ops.leave_indication != nullptr) app->ops.leave_indication(app, port, index, 0);
    propagate_leave(port, index);
  }
}

void gid_rcv_leaveall(GarpPort* port) {
  if (port == nullptr) return;
  const uint32_t n = last_loop(port->app);
  for (uint32_t i = 0; i < n; ++i) gidtt_event(port, i, kRcvLeaveEmpty);
  leaveall_cycle_start(port);
}

uint32_t gid_next_tx(GarpPort* port, uint32_t index) {
  if (port == nullptr || index >= kGarpMachines) return 0;
  if ((port->flags & kGarpHold) != 0) return 0;
  if (port->leaveall_countdown == 0) {
    leaveall_cycle_start(port);
    return kTxLeaveAll;
  }
  if (gvd_valid_key(port->app->database, static_cast<uint16_t>(index)) == 0) return 0;
  uint32_t& w = port->machines[index];
  const uint32_t reg = registrar_of(w);
  const Step s = applicant_tx(applicant_of(w), reg);
  w = machine_word(s.state, reg);
  if (((s.flags >> 8) & kStepJoinTimer) != 0) port->flags |= kGarpJoinTimerRequested;
  const uint32_t ev = s.flags & 0xff;
  if (ev == kTxEmpty && reg == MT) return 0;
  return ev;
}

void gid_do_actions(GarpPort* port) {
  if (port == nullptr) return;
  GarpApplication* app = port->app;
  port->flags &= ~kGarpJoinTimerRequested;
  if ((port->flags & kGarpHold) == 0) {
    if ((port->flags & kGarpTransmitNow) != 0) {
      port->join_timer.running = 0;
      transmit_port(port);
      port->flags &= ~kGarpTransmitNow;
    } else {
      start_timer(port->join_timer, app->ticks);
    }
  }
  if ((port->flags & kGarpLeaveTimerRequested) != 0) {
    start_timer(port->leave_timer, app->ticks);
    port->flags &= ~kGarpLeaveTimerRequested;
  }
}

void gid_do_actions_all(GarpApplication* app) {
  if (app == nullptr) return;
  each_connected(app, [](GarpPort* q) { gid_do_actions(q); });
}

void gid_rcv_pdu(GarpApplication* app, const uint8_t* frame, uint32_t len, uint32_t uport) {
  if (app == nullptr) return;
  SalLock lk(app->mutex);
  GarpPort* port = nullptr;
  if (gid_find_port(app->ports, uport, &port) == 0 || (port->flags & kGarpEnabled) == 0) return;
  if (app->ops.receive != nullptr) app->ops.receive(app, port, frame, len);
  gid_do_actions(port);
  gid_do_actions_all(app);
}

int gid_find_unused(GarpApplication* app, uint32_t first, uint32_t* out) {
  if (app == nullptr || out == nullptr) return 0;
  const int32_t last = garp_last_index(app);
  for (int32_t i = static_cast<int32_t>(first); i <= last; ++i) {
    bool unused = true;
    each_port(app->ports, [&](GarpPort* p) {
      if (p->machines[static_cast<size_t>(i)] != kMachineUnused) unused = false;
    });
    if (unused) {
      *out = static_cast<uint32_t>(i);
      return 1;
    }
  }
  return 0;
}

int gid_registered_here(const GarpPort* port, uint32_t index) {
  if (port == nullptr || index >= kGarpMachines) return 0;
  return registered_word(port->machines[index]) ? 1 : 0;
}

int gid_fixed_here(const GarpPort* port, uint32_t index) {
  if (port == nullptr || index >= kGarpMachines) return 0;
  const uint32_t r = registrar_of(port->machines[index]);
  return (r >= INR && r <= MTR) ? 1 : 0;
}

void gip_connect_port(GarpApplication* app, uint32_t port_id) {
  if (app == nullptr) return;
  SalLock lk(app->mutex);
  GarpPort* port = nullptr;
  if (gid_find_port(app->ports, port_id, &port) == 0) return;
  if ((port->flags & kGarpEnabled) == 0 || (port->flags & kGarpConnected) != 0) return;
  if (app->connected == nullptr) {
    app->connected = port;
    port->next_connected = port;
  } else {
    port->next_connected = app->connected->next_connected;
    app->connected->next_connected = port;
  }
  port->flags |= kGarpConnected;
  const uint32_t n = last_loop(app);
  for (uint32_t i = 0; i < n; ++i) {
    if (should_declare(port, i)) gid_join_request(port, i);
    if (gid_registered_here(port, i) != 0) propagate_join(port, i);
  }
  gid_do_actions_all(app);
}

void gip_disconnect_port(GarpApplication* app, uint32_t port_id) {
  if (app == nullptr) return;
  SalLock lk(app->mutex);
  GarpPort* port = nullptr;
  if (gid_find_port(app->ports, port_id, &port) == 0) return;
  if ((port->flags & kGarpEnabled) == 0 || (port->flags & kGarpConnected) == 0) return;
  const uint32_t n = last_loop(app);
  for (uint32_t i = 0; i < n; ++i) {
    if (should_declare(port, i)) gid_leave_request(port, i);
    if (gid_registered_here(port, i) != 0) propagate_leave(port, i);
  }
  gid_do_actions_all(app);
  unlink_connected(app, port);
  port->flags &= ~kGarpConnected;
}

void garp_examine_timers(GarpPort* port) {
  GarpApplication* app = port->app;
  const uint32_t now = app->ticks;
  if (expired(port->join_timer, now, port->join_time)) {
    port->join_timer.running = 0;
    transmit_port(port);
  }
  if (expired(port->leave_timer, now, port->leave_time)) {
    port->leave_timer.running = 0;
    const uint32_t n = last_loop(app);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t& w = port->machines[i];
      const Step r = registrar_leave_expiry(registrar_of(w));
      w = machine_word(applicant_of(w), r.state);
      if ((r.flags & kStepLeaveTimer) != 0) port->flags |= kGarpLeaveTimerRequested;
      if ((r.flags & kStepLeaveInd) != 0) {
        if (app->ops.leave_indication != nullptr) app->ops.leave_indication(app, port, i, 0);
        propagate_leave(port, i);
      }
    }
    gid_do_actions(port);
    gid_do_actions_all(app);
  }
  if (expired(port->hold_timer, now, port->hold_time)) {
    port->hold_timer.running = 0;
    port->flags &= ~kGarpHold;
    gid_do_actions(port);
  }
  if (expired(port->leaveall_timer, now, port->leaveall_time)) {
    port->leaveall_timer.running = 0;
    if (port->leaveall_countdown < 2) {
      const uint32_t n = last_loop(app);
      for (uint32_t i = 0; i < n; ++i) gidtt_event(port, i, kRcvLeaveEmpty);
      port->leaveall_countdown = 0;
      if (port->join_timer.running == 0 && (port->flags & kGarpHold) == 0) {
        port->join_timer.running = 1;
        port->join_timer.start = now + 18;
      }
    } else {
      --port->leaveall_countdown;
      start_timer(port->leaveall_timer, now);
    }
  }
}

void garp_thread_pass(GarpApplication* app) {
  if (app == nullptr) return;
  SalLock lk(app->mutex);
  if (app->ports == nullptr) return;
  // Every port's timers each tick, so that they run to the tick whatever
  // the number of ports (join 200 ms, leave 600 ms: 802.1D 12.11).
  ++app->ticks;
  each_port(app->ports, [](GarpPort* p) { garp_examine_timers(p); });
  app->current = app->ports;
}
