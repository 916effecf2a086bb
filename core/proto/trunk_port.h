// How a trunk stands in the spanning tree, decided once for RSTP, MSTP and
// the platform layer: a trunk is one port, its lowest member's, up while any
// member is active. A member that joins or leaves while another carries the
// trunk changes the ports that make it, not its role or state; when the
// lowest member itself changes, the new one takes the port over. Ports that
// joined stand for nothing on their own; ports that left come back as single
// ports. A port held back by link aggregation (in no trunk, its distribution
// gate closed while LACP has not decided) takes no role at all.
//
// Ports are user ports 1..kTrunkPortSlots-1; each engine feeds the decision
// with its own operations and numbering.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>

#include "core/ports/board.h"
#include "core/ports/upbmp.h"

inline constexpr uint32_t kTrunkPortSlots = kMaxUports + 1;
using PortSet = std::bitset<kTrunkPortSlots>;

// The port that stands for a trunk of these members: the lowest. 0 for none.
uint32_t trunk_stand_in(const PortSet& members);
// The user ports 1..N of a bitmap (a null or short one counts as none).
PortSet port_set_of(const UserPortBitmap* bmp);

class TrunkStandIns;

enum class TrunkEvent { Created, Changed, Deleted };

// A trunk change as the trunk manager announces it, with what the engine and
// the switch know of its ports at that moment.
struct TrunkChange {
  TrunkEvent event = TrunkEvent::Created;
  PortSet before;     // the members before (Changed, Deleted)
  PortSet after;      // the members now (Created, Changed)
  PortSet active;     // ports with link that take part
  PortSet engine_up;  // engine ports up now
};

struct TrunkPlan {
  uint32_t stand_in = 0;      // the port that stands for the trunk now
  uint32_t old_stand_in = 0;  // the one before (Changed)
  // The trunk was up and still has an active member: its port keeps its
  // role, handed from old_stand_in when that differs.
  bool keep = false;
  // Without a kept port (or when the hand-over fails) and with an active
  // member, the stand-in goes down; the next information update brings the
  // trunk up through discarding.
  bool restart = false;
  PortSet merged;     // joined: down without a topology change of their own
  PortSet back_up;    // left with link: come back as single ports
  PortSet back_down;  // left without link: down and discarding on their own
};

TrunkPlan trunk_plan(const TrunkChange& change);

// What an engine does with a plan, each with the engine's own numbering.
struct TrunkPortOps {
  void* ctx = nullptr;
  // Hands the engine port `from` over to `to`; false when it cannot.
  bool (*take_over)(void* ctx, uint32_t from, uint32_t to) = nullptr;
  // The engine port's link as the engine sees it (down starts discarding).
  void (*link)(void* ctx, uint32_t port, bool up) = nullptr;
  // Down without a topology change: the port joined a trunk.
  void (*merge)(void* ctx, uint32_t port) = nullptr;
  // The chip state of the port (every member, for a stand-in) follows the
  // engine's.
  void (*reapply)(void* ctx, uint32_t port) = nullptr;
  // Down, then the port's link as it is now, through the engine's link
  // dispatch.
  void (*relink)(void* ctx, uint32_t port) = nullptr;
  // The engine's record of stand-ins, brought up to date.
  TrunkStandIns* stand_ins = nullptr;
};

// Carries out the plan in one order for every engine: hand-over, merges,
// the trunk's states or restart, then the ports that left. Returns the plan.
TrunkPlan trunk_apply(const TrunkChange& change, const TrunkPortOps& ops);

// ---- the switch's view ----------------------------------------------------

// Link and taking part, as the port record holds them.
bool trunk_port_active(uint32_t uport);
// The stand-in of the trunk holding the port (0 when in no trunk).
uint32_t trunk_port_stand_in(uint32_t uport);
// In no trunk with the chip's distribution gate closed: link aggregation has
// not yet put it in a trunk or let it stand alone, so it can carry no frame.
bool trunk_port_held(uint32_t uport);

// Brings an engine's record of held ports 1..ports up to date; true when a
// port was let go or taken back since (its link is to be looked at again).
bool trunk_held_update(PortSet* held, uint32_t ports);

// How a port's link report reaches its engine: the engine port to tell
// (0: none, the trunk's own change is on its way) and whether it is up.
struct TrunkLink {
  uint32_t port = 0;
  bool report = false;
  bool up = false;
};
// standing_in: the port stood for a trunk as of the last change handled.
TrunkLink trunk_link(uint32_t uport, bool up, bool standing_in);

// The port has left the trunk it stood for and the trunk's change is on its
// way: its engine port still stands for the trunk, so the port's own link,
// path cost and duplex are not the engine port's until the handler runs.
bool trunk_handing_over(uint32_t uport, bool standing_in);

// The ports that stood for a trunk as of the last trunk change an engine
// handled. The trunk record changes before its change is handled; until
// then such a port's own link changes are the handler's. Read by link scan,
// written by the trunk handler.
class TrunkStandIns {
 public:
  bool test(uint32_t uport) const { return uport < kTrunkPortSlots && bits_[uport].load(); }
  // members: the trunk's members as the change handled had them.
  void set(uint32_t uport, bool on, const PortSet& members = {}) {
    if (uport >= kTrunkPortSlots) return;
    members_[uport] = on ? members.to_ullong() : 0;
    bits_[uport] = on;
  }
  PortSet members(uint32_t uport) const { return uport < kTrunkPortSlots ? PortSet(members_[uport].load()) : PortSet{}; }

 private:
  static_assert(kTrunkPortSlots <= 64, "a trunk's members fit one word");
  std::array<std::atomic<bool>, kTrunkPortSlots> bits_{};
  std::array<std::atomic<unsigned long long>, kTrunkPortSlots> members_{};
};

// The members of the trunk a port is in (none when in no trunk).
PortSet trunk_members_of(uint32_t uport);

// The state an engine gives a port that left the trunk it still stands for
// (the trunk's change on its way) is the trunk's: it goes to the members
// that stay in the trunk too, which the record no longer has the port stand
// for. Otherwise a root port moved elsewhere would forward while they do.
void trunk_state_to_stayers(const TrunkStandIns& stand_ins, uint32_t uport, uint32_t group, uint32_t state);
