// The trunk decision both spanning-tree engines share: which port stands
// for a trunk, who joined and left, when the port is kept, handed over or
// restarted, and the order in which an engine hears of it.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/proto/trunk_port.h"

namespace {

PortSet ports(std::initializer_list<uint32_t> list) {
  PortSet s;
  for (uint32_t p : list) s.set(p);
  return s;
}

struct Case {
  const char* what;
  TrunkEvent event;
  PortSet before, after, active, engine_up;
  uint32_t stand_in, old_stand_in;
  bool keep, restart;
  PortSet merged, back_up, back_down;
};

TEST(TrunkPort, PlanOfEachChange) {
  const Case cases[] = {
      {"new trunk with link", TrunkEvent::Created, {}, ports({2, 3}), ports({2, 3}), ports({2, 3}), 2, 0, false,
       true, ports({3}), {}, {}},
      {"new trunk without link", TrunkEvent::Created, {}, ports({2, 3}), {}, {}, 2, 0, false, false, ports({3}), {},
       {}},
      {"a member joins an up trunk", TrunkEvent::Changed, ports({2, 3}), ports({2, 3, 4}), ports({2, 3, 4}),
       ports({2}), 2, 2, true, false, ports({4}), {}, {}},
      {"the stand-in leaves with link", TrunkEvent::Changed, ports({2, 3}), ports({3}), ports({2, 3}), ports({2}), 3,
       2, true, false, {}, ports({2}), {}},
      {"the stand-in leaves without link", TrunkEvent::Changed, ports({2, 3}), ports({3}), ports({3}), ports({2}), 3,
       2, true, false, {}, {}, ports({2})},
      {"a lower port joins", TrunkEvent::Changed, ports({3, 4}), ports({1, 3, 4}), ports({1, 3, 4}), ports({3}), 1,
       3, true, false, ports({3}), {}, {}},
      {"a member joins a trunk that was down", TrunkEvent::Changed, ports({2}), ports({2, 3}), ports({3}), {}, 2, 2,
       false, true, ports({3}), {}, {}},
      {"the last active member leaves", TrunkEvent::Changed, ports({2, 3}), ports({2}), {}, ports({2}), 2, 2, false,
       false, {}, {}, ports({3})},
      {"trunk deleted", TrunkEvent::Deleted, ports({2, 3}), {}, ports({2}), ports({2}), 0, 0, false, false, {},
       ports({2}), ports({3})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TrunkPlan p = trunk_plan(TrunkChange{c.event, c.before, c.after, c.active, c.engine_up});
    EXPECT_EQ(p.stand_in, c.stand_in);
    EXPECT_EQ(p.old_stand_in, c.old_stand_in);
    EXPECT_EQ(p.keep, c.keep);
    EXPECT_EQ(p.restart, c.restart);
    EXPECT_EQ(p.merged, c.merged);
    EXPECT_EQ(p.back_up, c.back_up);
    EXPECT_EQ(p.back_down, c.back_down);
  }
  EXPECT_EQ(trunk_stand_in(ports({})), 0u);
  EXPECT_EQ(trunk_stand_in(ports({kTrunkPortSlots - 1, 7})), 7u);
}

// What an engine is told, in order, and its record of stand-ins.
struct Recorder {
  std::string log;
  bool accept_take_over = true;
  TrunkStandIns stand_ins;
  TrunkPortOps ops() {
    TrunkPortOps o;
    o.ctx = this;
    o.take_over = [](void* c, uint32_t from, uint32_t to) {
      auto* r = static_cast<Recorder*>(c);
      r->log += "take " + std::to_string(from) + ">" + std::to_string(to) + ";";
      return r->accept_take_over;
    };
    o.link = [](void* c, uint32_t p, bool up) {
      static_cast<Recorder*>(c)->log += (up ? "up " : "down ") + std::to_string(p) + ";";
    };
    o.merge = [](void* c, uint32_t p) { static_cast<Recorder*>(c)->log += "merge " + std::to_string(p) + ";"; };
    o.reapply = [](void* c, uint32_t p) { static_cast<Recorder*>(c)->log += "reapply " + std::to_string(p) + ";"; };
    o.relink = [](void* c, uint32_t p) { static_cast<Recorder*>(c)->log += "relink " + std::to_string(p) + ";"; };
    o.stand_ins = &stand_ins;
    return o;
  }
};

TEST(TrunkPort, ApplyHandsOverOrRestartsAndKeepsTheStandInRecord) {
  // The stand-in 2 leaves with link while 4 joins: 3 takes the port over,
  // 4 merges, the members take the trunk's states, 2 comes back alone, in
  // its own states (its engine port may be down already and see no change).
  const TrunkChange change{TrunkEvent::Changed, ports({2, 3}), ports({3, 4}), ports({2, 3, 4}), ports({2})};
  Recorder r;
  r.stand_ins.set(2, true);
  trunk_apply(change, r.ops());
  EXPECT_EQ(r.log, "take 2>3;merge 4;reapply 3;relink 2;reapply 2;");
  EXPECT_FALSE(r.stand_ins.test(2));
  EXPECT_TRUE(r.stand_ins.test(3));

  // A refused hand-over restarts the trunk's port through discarding, its
  // members with it.
  Recorder refused;
  refused.accept_take_over = false;
  const TrunkPlan p = trunk_apply(change, refused.ops());
  EXPECT_EQ(refused.log, "take 2>3;merge 4;down 3;reapply 3;relink 2;reapply 2;");
  EXPECT_FALSE(p.keep);
  EXPECT_TRUE(p.restart);

  // A trunk made anew starts discarding, whatever its members' states were.
  Recorder made;
  trunk_apply(TrunkChange{TrunkEvent::Created, {}, ports({5, 6}), ports({5, 6}), {}}, made.ops());
  EXPECT_EQ(made.log, "merge 6;down 5;reapply 5;");
  EXPECT_TRUE(made.stand_ins.test(5));

  // A member that leaves without link is down and discarding on its own.
  Recorder gone;
  trunk_apply(TrunkChange{TrunkEvent::Deleted, ports({5, 6}), {}, {}, ports({5})}, gone.ops());
  EXPECT_EQ(gone.log, "down 5;reapply 5;down 6;reapply 6;");
}

TEST(TrunkPort, PortSetOfABitmapReadsOnlyItsBytes) {
  uint8_t bytes[2] = {0x06, 0x81};  // ports 1, 2, 8, 15
  const UserPortBitmap bmp{2, bytes};
  EXPECT_EQ(port_set_of(&bmp), ports({1, 2, 8, 15}));
  EXPECT_EQ(port_set_of(nullptr), PortSet{});
  const UserPortBitmap empty{};
  EXPECT_EQ(port_set_of(&empty), PortSet{});
}

}  // namespace
