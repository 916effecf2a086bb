// The GARP engine: per port and attribute index one applicant and one
// registrar machine, the port timers (join, leave, hold, leave-all) counted
// in ticks of the application's thread, and propagation of registrations
// between connected ports. Application specifics go through GarpOps.
#pragma once
#include <array>
#include <cstdint>

#include "managers/gvrp/gvrp_pdu.h"
#include "platform/kit/sal.h"

namespace garp {

enum Applicant : uint32_t { VA, AA, QA, LA, VP, AP, QP, VO, AO, QO, LO, VON, AON, QON, kApplicantStates };
enum Registrar : uint32_t {
  IN, LV, L3, L2, L1, MT,
  INR, LVR, L3R, L2R, L1R, MTR,
  INF, LVF, L3F, L2F, L1F, MTF,
  kRegistrarStates
};
enum Event : uint32_t {
  kNull = 0, kRcvLeaveEmpty, kRcvLeaveIn, kRcvEmpty, kRcvJoinEmpty, kRcvJoinIn, kJoin, kLeave,
  kNormalOperation, kNoProtocol, kNormalRegistration, kFixRegistration, kForbidRegistration,
  kRcvLeaveAll, kRcvLeaveAllRange,
  kTxLeaveEmpty, kTxLeaveIn, kTxEmpty, kTxJoinEmpty, kTxJoinIn, kTxLeaveAll
};
enum Indication : uint32_t { kNoIndication = 0, kJoinIndication = 6, kLeaveIndication = 7 };

inline constexpr uint32_t machine_word(uint32_t app, uint32_t reg) { return app | (reg << 5); }
inline constexpr uint32_t applicant_of(uint32_t w) { return w & 0x1f; }
inline constexpr uint32_t registrar_of(uint32_t w) { return (w >> 5) & 0x1f; }
inline constexpr uint32_t kMachineUnused = machine_word(VO, MT);       // 167
inline constexpr uint32_t kMachineForbidden = machine_word(VO, MTF);   // 0x227

// One transition: the new state and the requests/indications it carries.
struct Step {
  uint32_t state;
  uint32_t flags;  // kStep*
};
enum : uint32_t { kStepJoinTimer = 1, kStepLeaveTimer = 2, kStepJoinInd = 4, kStepLeaveInd = 8 };

Step applicant_step(uint32_t event, uint32_t state);
Step registrar_step(uint32_t event, uint32_t state);
Step registrar_leave_expiry(uint32_t state);
// The applicant's transmit opportunity: new state and the transmit event
// (15..19) or 0, given the registrar state.
Step applicant_tx(uint32_t state, uint32_t registrar);

}  // namespace garp

// Ticks of 10 ms. The registrar steps LV, L3, L2, L1 to MT on four leave
// timer expiries: the leave timer runs a quarter of the 600 ms LeaveTime.
inline constexpr uint32_t kGarpJoinTime = 20;
inline constexpr uint32_t kGarpLeaveTime = 15;
inline constexpr uint32_t kGarpHoldTime = 10;
// A quarter of the 10 s LeaveAll time (counted down kGarpLeaveAllCount times).
inline constexpr uint32_t kGarpLeaveAllTime = 250;
inline constexpr uint32_t kGarpLeaveAllCount = 4;
inline constexpr uint32_t kGarpMachines = kGvdEntries + 1;

enum : uint32_t {
  kGarpEnabled = 1u << 0,
  kGarpConnected = 1u << 1,
  kGarpTransmitNow = 1u << 3,
  kGarpJoinTimerRequested = 1u << 4,
  kGarpLeaveTimerRequested = 1u << 5,
  kGarpHold = 1u << 7,
};

struct GarpApplication;
struct GarpPort;

struct GarpOps {
  void (*join_indication)(GarpApplication* app, GarpPort* port, uint32_t index, uint32_t fixed) = nullptr;
  void (*leave_indication)(GarpApplication* app, GarpPort* port, uint32_t index, uint32_t fixed) = nullptr;
  void (*join_propagated)(GarpApplication* app, GarpPort* port, uint32_t index) = nullptr;
  void (*leave_propagated)(GarpApplication* app, GarpPort* port, uint32_t index) = nullptr;
  void (*transmit)(GarpApplication* app, GarpPort* port) = nullptr;
  void (*receive)(GarpApplication* app, GarpPort* port, const uint8_t* frame, uint32_t len) = nullptr;
  void (*added_port)(GarpApplication* app, GarpPort* port) = nullptr;
  void (*removed_port)(GarpApplication* app, GarpPort* port) = nullptr;
};

struct GarpTimer {
  uint32_t running = 0;
  uint32_t start = 0;
};

struct GarpApplication {
  uint32_t id = 0;
  GarpPort* ports = nullptr;      // any member of the port ring
  GarpPort* connected = nullptr;  // any member of the connected ring
  GarpPort* current = nullptr;    // the thread's round robin
  std::array<uint32_t, kGvdEntries> propagation{};
  uint32_t max_index = kGvdEntries - 1;
  sal_mutex_t mutex = nullptr;    // "garp"
  GarpOps ops;
  GvrpDatabase* database = nullptr;
  uint32_t ticks = 0;
};

struct GarpPort {
  GarpApplication* app = nullptr;
  uint32_t port_id = 0;
  GarpPort* next = nullptr;
  GarpPort* next_connected = nullptr;
  uint32_t flags = 0;
  GarpTimer join_timer, leave_timer, hold_timer, leaveall_timer;
  uint32_t join_time = kGarpJoinTime;
  uint32_t leave_time = kGarpLeaveTime;
  uint32_t hold_time = kGarpHoldTime;
  uint32_t leaveall_countdown = kGarpLeaveAllCount;
  uint32_t leaveall_time = kGarpLeaveAllTime;
  std::array<uint32_t, kGarpMachines> machines{};
  uint16_t mode = 1;  // 1 normal registration, 2 forbidden
};

// The highest attribute index in use (machine loops run 0..it); -1 for none.
int32_t garp_last_index(const GarpApplication* app);

int gid_create_port(GarpApplication* app, uint32_t port_id, uint16_t mode, uint16_t value);
void gid_destroy_port(GarpApplication* app, uint32_t port_id);
int gid_find_port(GarpPort* first, uint32_t port_id, GarpPort** out);
void gid_join_request(GarpPort* port, uint32_t index);
void gid_leave_request(GarpPort* port, uint32_t index);
// One event on one machine; the indication it gives (garp::Indication).
uint32_t gidtt_event(GarpPort* port, uint32_t index, uint32_t event);
void gid_rcv_msg(GarpPort* port, uint32_t index, uint32_t event);
void gid_rcv_leaveall(GarpPort* port);
uint32_t gid_next_tx(GarpPort* port, uint32_t index);
void gid_rcv_pdu(GarpApplication* app, const uint8_t* frame, uint32_t len, uint32_t uport);
int gid_find_unused(GarpApplication* app, uint32_t first, uint32_t* out);
int gid_registered_here(const GarpPort* port, uint32_t index);
int gid_fixed_here(const GarpPort* port, uint32_t index);
void gid_do_actions(GarpPort* port);
void gid_do_actions_all(GarpApplication* app);
void gip_connect_port(GarpApplication* app, uint32_t port_id);
void gip_disconnect_port(GarpApplication* app, uint32_t port_id);
// One pass of the application's thread: the next port of the ring, one tick,
// that port's timers.
void garp_thread_pass(GarpApplication* app);
// The timers of one port at the application's current tick.
void garp_examine_timers(GarpPort* port);
