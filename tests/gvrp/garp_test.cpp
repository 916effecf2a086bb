// The GARP machines as tables of cases, the port timers on the engine's own
// tick count, LeaveAll timing and propagation between connected ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "managers/gvrp/garp.h"

using namespace garp;

namespace {

struct Case {
  uint32_t event;
  uint32_t state;
  uint32_t next;
  uint32_t flags;
};

TEST(GarpTables, ApplicantTransitions) {
  const Case cases[] = {
      {kNull, QP, VP, 0},
      {kRcvLeaveEmpty, VA, VP, 0},
      {kRcvLeaveEmpty, QA, VP, kStepJoinTimer},
      {kRcvLeaveEmpty, LA, VO, 0},
      {kRcvLeaveEmpty, QO, LO, kStepJoinTimer},
      {kRcvLeaveEmpty, LO, VO, 0},
      {kRcvLeaveIn, AA, VA, 0},
      {kRcvLeaveIn, QP, VP, kStepJoinTimer},
      {kRcvEmpty, QA, VA, kStepJoinTimer},
      {kRcvEmpty, AO, VO, 0},
      {kRcvJoinEmpty, LA, VO, 0},
      {kRcvJoinEmpty, QON, VON, kStepJoinTimer},
      {kRcvJoinIn, VA, AA, 0},
      {kRcvJoinIn, AA, QA, 0},
      {kRcvJoinIn, LO, AO, 0},
      {kRcvJoinIn, AON, QON, 0},
      {kJoin, LA, VA, 0},
      {kJoin, VO, VP, kStepJoinTimer},
      {kJoin, AO, AP, kStepJoinTimer},
      {kJoin, QO, QP, 0},
      {kJoin, LO, VP, 0},
      {kLeave, VA, LA, 0},
      {kLeave, QA, LA, kStepJoinTimer},
      {kLeave, VP, VO, 0},
      {kLeave, AP, AO, 0},
      {kNormalOperation, VO, VA, 0},
      {kNormalOperation, QON, VA, kStepJoinTimer},
      {kNoProtocol, QA, QON, 0},
      {kNoProtocol, LO, VON, 0},
      {kFixRegistration, QP, VP, 0},
      {kForbidRegistration, AA, AA, 0},
      {kRcvLeaveAll, QA, QA, 0},  // handled as rcvLeaveEmpty by its caller
  };
  for (const Case& c : cases) {
    const Step s = applicant_step(c.event, c.state);
    EXPECT_EQ(s.state, c.next) << "event " << c.event << " state " << c.state;
    EXPECT_EQ(s.flags, c.flags) << "event " << c.event << " state " << c.state;
  }
}

TEST(GarpTables, RegistrarTransitions) {
  const Case cases[] = {
      {kNull, L2, L2, 0},
      {kRcvEmpty, IN, IN, 0},
      {kRcvLeaveEmpty, IN, LV, kStepLeaveTimer},
      {kRcvLeaveIn, INR, LVR, kStepLeaveTimer},
      {kRcvLeaveEmpty, INF, LVF, kStepLeaveTimer},
      {kRcvLeaveEmpty, L3, L3, 0},
      {kRcvJoinIn, MT, IN, kStepJoinInd},
      {kRcvJoinEmpty, L1, IN, 0},
      {kRcvJoinIn, IN, IN, 0},
      {kRcvJoinIn, MTR, INR, 0},
      {kRcvJoinIn, L2F, INF, 0},
      {kRcvJoinIn, MTF, MTF, 0},
      {kNormalRegistration, MTR, MT, kStepLeaveInd},
      {kNormalRegistration, INR, IN, 0},
      {kNormalRegistration, L3F, L3, kStepJoinInd},
      {kNormalRegistration, MTF, MT, 0},
      {kFixRegistration, MT, MTR, kStepJoinInd},
      {kFixRegistration, LV, LVR, 0},
      {kFixRegistration, INF, INR, kStepJoinInd},
      {kFixRegistration, L3F, L3F, kStepJoinInd},
      {kFixRegistration, L1F, L1R, kStepJoinInd},
      {kFixRegistration, MTF, MTR, kStepJoinInd},
      {kForbidRegistration, IN, INF, kStepLeaveInd},
      {kForbidRegistration, MT, MTF, 0},
      {kForbidRegistration, L2R, L2R, kStepLeaveInd},
      {kForbidRegistration, MTF, MTF, kStepLeaveInd},
  };
  for (const Case& c : cases) {
    const Step s = registrar_step(c.event, c.state);
    EXPECT_EQ(s.state, c.next) << "event " << c.event << " state " << c.state;
    EXPECT_EQ(s.flags, c.flags) << "event " << c.event << " state " << c.state;
  }
}

TEST(GarpTables, LeaveTimerExpiryAndTransmit) {
  const Case expiry[] = {
      {0, IN, IN, 0},      {0, LV, L3, kStepLeaveTimer}, {0, L2, L1, kStepLeaveTimer},
      {0, L1, MT, kStepLeaveInd}, {0, L1R, MTR, 0},  {0, LVF, L3F, kStepLeaveTimer},
      {0, L1F, MTF, 0},    {0, MT, MT, 0},
  };
  for (const Case& c : expiry) {
    const Step s = registrar_leave_expiry(c.state);
    EXPECT_EQ(s.state, c.next) << c.state;
    EXPECT_EQ(s.flags, c.flags) << c.state;
  }
  // state, registrar, new state, transmit event.
  const Case tx[] = {
      {VA, IN, AA, kTxJoinIn},     {VA, MT, AA, kTxJoinEmpty},  {AA, MTF, QA, kTxJoinEmpty},
      {LA, IN, VO, kTxLeaveIn},    {LA, MT, VO, kTxLeaveEmpty}, {VP, L1, AA, kTxJoinIn},
      {AP, IN, QA, kTxJoinIn},     {LO, MT, VO, kTxEmpty},      {QA, IN, QA, 0},
      {VO, MT, VO, 0},             {QON, IN, QON, 0},
  };
  for (const Case& c : tx) {
    const Step s = applicant_tx(c.event, c.state);
    EXPECT_EQ(s.state, c.next) << c.event;
    EXPECT_EQ(s.flags & 0xff, c.flags) << c.event;
  }
  EXPECT_EQ(kMachineUnused, 167u);
  EXPECT_EQ(kMachineForbidden, 0x227u);
}

// ---- the engine with a recording application ---------------------------------------

struct Recorder {
  std::vector<std::string> indications;
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> sent;  // tick, events
};
Recorder* g_rec = nullptr;

void on_join(GarpApplication*, GarpPort* p, uint32_t i, uint32_t) {
  g_rec->indications.push_back("join " + std::to_string(p->port_id) + " " + std::to_string(i));
}
void on_leave(GarpApplication*, GarpPort* p, uint32_t i, uint32_t) {
  g_rec->indications.push_back("leave " + std::to_string(p->port_id) + " " + std::to_string(i));
}
void on_tx(GarpApplication* app, GarpPort* p) {
  std::vector<uint32_t> events;
  for (int32_t i = 0; i <= garp_last_index(app); ++i) {
    uint32_t ev = gid_next_tx(p, static_cast<uint32_t>(i));
    if (ev == kTxLeaveAll) {
      events.push_back(ev);
      ev = gid_next_tx(p, static_cast<uint32_t>(i));
    }
    if (ev != 0) events.push_back(ev);
  }
  if (!events.empty()) g_rec->sent.emplace_back(app->ticks, events);
}

class GarpEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    g_rec = &rec;
    gvd_create_gvd(kGvdEntries, &app.database);
    app.mutex = sal_mutex_create("garp");
    app.ops.join_indication = on_join;
    app.ops.leave_indication = on_leave;
    app.ops.transmit = on_tx;
    uint16_t index = kGvdNextIndex;
    gvd_create_entry(app.database, 10, &index);  // index 0
  }
  void TearDown() override {
    while (app.ports != nullptr) gid_destroy_port(&app, app.ports->port_id);
    gvd_destroy_gvd(app.database);
    sal_mutex_destroy(app.mutex);
    g_rec = nullptr;
  }
  GarpPort* port(uint32_t id) {
    GarpPort* p = nullptr;
    gid_find_port(app.ports, id, &p);
    return p;
  }
  void add(uint32_t id) {
    ASSERT_EQ(gid_create_port(&app, id, 1, 1), 0);
    gip_connect_port(&app, id);
  }
  // Runs the thread's passes up to the tick.
  static bool declares(const GarpPort* p) { return applicant_of(p->machines[0]) <= QP && applicant_of(p->machines[0]) != LA; }
  void run_to(uint32_t tick) {
    while (app.ticks < tick) garp_thread_pass(&app);
  }
  GarpApplication app;
  Recorder rec;
};

TEST_F(GarpEngine, JoinInGivesOneJoinIndicationAndLeaveLapsesAfterFourExpiries) {
  add(3);
  EXPECT_EQ(gid_create_port(&app, 3, 1, 1), 1);
  gid_rcv_msg(port(3), 0, kRcvJoinIn);
  gid_rcv_msg(port(3), 0, kRcvJoinIn);
  EXPECT_EQ(rec.indications, std::vector<std::string>{"join 3 0"});
  EXPECT_EQ(registrar_of(port(3)->machines[0]), IN);
  EXPECT_EQ(gid_registered_here(port(3), 0), 1);

  gid_rcv_msg(port(3), 0, kRcvLeaveEmpty);
  gid_do_actions(port(3));
  EXPECT_EQ(registrar_of(port(3)->machines[0]), LV);
  const uint32_t start = app.ticks;
  // LV -> L3 -> L2 -> L1 -> MT, one leave period each.
  run_to(start + 3 * kGarpLeaveTime + 1);
  EXPECT_EQ(registrar_of(port(3)->machines[0]), L1);
  EXPECT_EQ(rec.indications.size(), 1u);
  run_to(start + 4 * kGarpLeaveTime + 1);
  EXPECT_EQ(registrar_of(port(3)->machines[0]), MT);
  EXPECT_EQ(rec.indications.back(), "leave 3 0");
}

TEST_F(GarpEngine, FixedRegistrationAndBackToNormal) {
  add(1);
  EXPECT_EQ(gidtt_event(port(1), 0, kFixRegistration), static_cast<uint32_t>(kJoinIndication));
  EXPECT_EQ(registrar_of(port(1)->machines[0]), MTR);
  EXPECT_EQ(gid_fixed_here(port(1), 0), 1);
  EXPECT_EQ(gid_registered_here(port(1), 0), 0);  // fixed is not "registered here"
  EXPECT_EQ(gidtt_event(port(1), 0, kNormalRegistration), static_cast<uint32_t>(kLeaveIndication));
  EXPECT_EQ(registrar_of(port(1)->machines[0]), MT);
}

// 802.1D 12.11 timers on the 10 ms tick, with every port of a full switch in
// the ring: a registration lapses LeaveTime (600 ms) after the LeaveEmpty,
// and the other ports withdraw their declaration at their next join timer.
TEST_F(GarpEngine, DeregistrationTakesTheLeaveTimeWhateverThePortCount) {
  for (uint32_t p = 1; p <= 26; ++p) add(p);
  gid_rcv_msg(port(3), 0, kRcvJoinIn);
  run_to(app.ticks + 100);
  ASSERT_TRUE(declares(port(5)));
  rec.sent.clear();
  gid_rcv_msg(port(3), 0, kRcvLeaveEmpty);
  gid_do_actions(port(3));
  const uint32_t start = app.ticks;
  EXPECT_EQ(4 * kGarpLeaveTime, 60u);  // 600 ms
  run_to(start + 4 * kGarpLeaveTime - 1);
  EXPECT_EQ(gid_registered_here(port(3), 0), 1);
  run_to(start + 4 * kGarpLeaveTime + 1);
  EXPECT_EQ(registrar_of(port(3)->machines[0]), MT);
  EXPECT_EQ(rec.indications.back(), "leave 3 0");
  EXPECT_FALSE(declares(port(5)));
  // Port 5 sends its Leave within a join time (and a hold time).
  run_to(start + 4 * kGarpLeaveTime + kGarpJoinTime + kGarpHoldTime + 2);
  bool leave_sent = false;
  for (const auto& [tick, events] : rec.sent) {
    for (uint32_t e : events) leave_sent = leave_sent || e == kTxLeaveEmpty || e == kTxLeaveIn;
  }
  EXPECT_TRUE(leave_sent);
}

TEST_F(GarpEngine, LeaveAllEveryFourPeriodsAndReceivedLeaveAllPostponesIt) {
  add(1);
  std::vector<uint32_t> leave_alls;
  auto collect = [&] {
    leave_alls.clear();
    for (const auto& [tick, events] : rec.sent) {
      for (uint32_t e : events) {
        if (e == kTxLeaveAll) leave_alls.push_back(tick);
      }
    }
  };
  // Due 1 to 1.5 times the LeaveAll time (4 x 250 ticks) after the last,
  // drawn anew each time (802.1D 12.10.2.2), sent at the join timer's next
  // expiry (within a join period plus the hold time).
  const uint32_t slack = kGarpJoinTime + kGarpHoldTime + 18;
  run_to(8 * 1500 + 100);
  collect();
  ASSERT_GE(leave_alls.size(), 6u);
  EXPECT_GE(leave_alls[0], 1000u);
  EXPECT_LE(leave_alls[0], 1500u + slack);
  std::vector<uint32_t> gaps;
  for (size_t i = 1; i < leave_alls.size(); ++i) gaps.push_back(leave_alls[i] - leave_alls[i - 1]);
  for (uint32_t g : gaps) {
    EXPECT_GE(g, 1000u);
    EXPECT_LE(g, 1500u + slack);
  }
  EXPECT_NE(*std::min_element(gaps.begin(), gaps.end()), *std::max_element(gaps.begin(), gaps.end()));

  // A LeaveAll received mid-cycle starts the count again: none for at
  // least three more periods, one within a whole randomised cycle.
  run_to(leave_alls.back() + 500);
  const uint32_t t = app.ticks;  // a pass can step past the tick asked for
  rec.sent.clear();
  gid_rcv_leaveall(port(1));
  run_to(t + 3 * kGarpLeaveAllTime);
  collect();
  EXPECT_TRUE(leave_alls.empty());
  run_to(t + 1500 + slack + 1);
  collect();
  EXPECT_EQ(leave_alls.size(), 1u);
}

TEST_F(GarpEngine, RegistrationsPropagateToTheOtherConnectedPorts) {
  add(1);
  add(2);
  add(3);
  gid_rcv_msg(port(1), 0, kRcvJoinIn);
  EXPECT_EQ(app.propagation[0], 1u);
  // The others declare, the registering port does not.
  EXPECT_FALSE(declares(port(1)));
  EXPECT_TRUE(declares(port(2)));
  EXPECT_TRUE(declares(port(3)));
  // A second registration makes the first port declare too.
  gid_rcv_msg(port(2), 0, kRcvJoinIn);
  EXPECT_EQ(app.propagation[0], 2u);
  EXPECT_EQ(applicant_of(port(1)->machines[0]), AP);  // AO (it heard the JoinIn) + join

  // Both leave: every port withdraws its declaration.
  gid_rcv_msg(port(2), 0, kRcvLeaveEmpty);
  gid_rcv_msg(port(1), 0, kRcvLeaveEmpty);
  run_to(app.ticks + 3 * 5 * kGarpLeaveTime);
  EXPECT_EQ(app.propagation[0], 0u);
  for (uint32_t p : {1u, 2u, 3u}) EXPECT_FALSE(declares(port(p))) << p;
  EXPECT_EQ(rec.indications.back().rfind("leave", 0), 0u);
}

TEST_F(GarpEngine, DestroyedPortLeavesItsRegistrationsAndUnusedIndexesAreFound) {
  add(1);
  add(2);
  uint16_t index = kGvdNextIndex;
  gvd_create_entry(app.database, 20, &index);
  EXPECT_EQ(index, 1);
  gid_rcv_msg(port(1), 1, kRcvJoinIn);
  uint32_t unused = 99;
  EXPECT_EQ(gid_find_unused(&app, 0, &unused), 1);
  EXPECT_EQ(unused, 0u);
  EXPECT_EQ(gid_find_unused(&app, 1, &unused), 0);
  gid_destroy_port(&app, 1);
  EXPECT_EQ(rec.indications.back(), "leave 1 1");
  EXPECT_EQ(port(1), nullptr);
  EXPECT_EQ(app.propagation[1], 0u);
}

}  // namespace
