// The chip model behind the switch kit: one plain data structure per switch
// unit, guarded by one lock, readable by tests.
//
// Unit 0 is the switch; unit 1 is a second chip of the same kind that tests
// can wire to the first (the kit's logical-port layer serves unit 0 only).
// How frames enter and leave the model is in sim_io.h.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/bcm_auth.h"
#include "platform/kit/bcm_cosq.h"
#include "platform/kit/bcm_l2.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_stat.h"
#include "platform/kit/bcm_stg.h"
#include "platform/kit/bcm_trunk.h"
#include "platform/kit/bcm_types.h"
#include "platform/kit/bcm_vlan.h"
#include "platform/sim/sim_io.h"

namespace sim {

inline constexpr int kUnits = 2;
inline constexpr int kPorts = BCM_UNIT_PORTS;
inline constexpr int kCpuPort = BCM_CPU_PORT;
inline constexpr int kFirstGigPort = 25;
inline constexpr int kVlanIds = 4096;
inline constexpr int kBpduSlots = 4;
inline constexpr int kDefaultFrameMax = 1522;  // bytes, CRC included
inline constexpr int kMaxFrameMax = 9720;
inline constexpr int kMinFrame = 60;           // bytes without CRC
inline constexpr int kMaxL2Callbacks = 4;

using Mac = std::array<uint8_t, 6>;

inline bool is_front_port(int port) { return port >= 0 && port < kPorts && port != kCpuPort; }
inline bool is_gig_port(int port) { return port >= kFirstGigPort && port < kPorts; }

// A port's settings of one medium (the eight words of bcm_phy_config_t).
struct PhyConfig {
  int enable = 1;
  int preferred = 0;
  int autoneg = 1;
  uint32_t advert = 0;
  int force_speed = 100;
  int force_duplex = BCM_PORT_DUPLEX_FULL;
  int master = 0;
  int mdix = BCM_PORT_MDIX_AUTO;
};

struct StormRate {
  int rate = 0;
  int flags = 0;
};

struct PortRate {
  uint32_t kbits = 0;
  uint32_t burst = 0;
};

// A token bucket that polices one port's traffic to a rate in kilobits per
// second on the platform clock (see police() for its depth). A new bucket,
// and one whose setting changed (fill set), starts full, as a tbf does.
struct Bucket {
  uint32_t kbits = 0;  // the rate it last ran at
  uint64_t last_us = 0;
  int64_t millibits = 0;  // tokens; negative after a frame bigger than the bucket
  bool fill = true;       // fill it at its next frame
};

// What the control socket and tests impose on a port's link.
struct LinkForce {
  int link = -1;    // -1 follow the wire's carrier, 0 down, 1 up
  int speed = 0;    // 0 as negotiated or configured, else Mb/s
  int duplex = -1;  // -1 as negotiated or configured, else BCM_PORT_DUPLEX_*
};

struct Port {
  bool enable = true;
  bool carrier = false;
  LinkForce force;
  int medium = BCM_PORT_MEDIUM_COPPER;  // the active medium
  std::array<PhyConfig, 3> phy;         // indexed by medium (1 copper, 2 fibre)
  uint32_t partner_advert = BCM_PORT_ABIL_SPEED_MASK | BCM_PORT_ABIL_PAUSE;
  int pause_tx = 0;
  int pause_rx = 0;
  int frame_max = kDefaultFrameMax;
  uint32_t learn = BCM_PORT_LEARN_ARL | BCM_PORT_LEARN_FWD;
  int discard = BCM_PORT_DISCARD_NONE;
  uint16_t pvid = 1;
  int untag_prio = 0;
  int dscp_mode = BCM_PORT_DSCP_MAP_NONE;
  std::array<uint8_t, 64> dscp_map{};   // DSCP -> DSCP
  std::array<uint8_t, 64> dscp_prio{};  // DSCP -> priority
  PortRate ingress;
  PortRate egress;
  StormRate bcast;
  StormRate mcast;
  StormRate dlf;
  Bucket ingress_bucket;
  Bucket egress_bucket;
  Bucket storm_bucket;
  int mirror_dest = 0;
  uint32_t mirror_flags = 0;
  uint32_t auth_mode = BCM_AUTH_MODE_UNCONTROLLED;
  std::vector<Mac> auth_macs;
  uint32_t sec_mode = 0x20;  // driver property 0x20..0x24
  uint32_t sec_limit = 0;
  bool drop_non1q = false;
  bcm_pbmp_t pbvlan;         // port-based VLAN member map
  bool distribute = true;    // link aggregation gate: false keeps data off the port
  std::array<uint64_t, snmpValCount> mib{};
};

struct Vlan {
  bool valid = false;
  bcm_pbmp_t members;
  bcm_pbmp_t untagged;
  int stg = BCM_STG_DEFAULT;
};

struct Stg {
  bool valid = false;
  std::array<uint8_t, kPorts> state{};
};

struct L2Key {
  uint16_t vid = 0;
  Mac mac{};
  auto operator<=>(const L2Key&) const = default;
};

struct L2Entry {
  uint32_t flags = 0;  // BCM_L2_*
  int port = 0;
  int tgid = BCM_TRUNK_INVALID;
  int rtag = 0;
  int cos_dst = 0;
  int cos_src = 0;
  uint64_t seen_us = 0;  // last time seen as a source (learned entries)
};

struct McastGroup {
  bcm_pbmp_t members;
  bcm_pbmp_t untagged;
  int cos_dst = 0;
  uint32_t index = 0;
};

struct Trunk {
  bool valid = false;
  int psc = BCM_TRUNK_PSC_DEFAULT;
  std::vector<int> members;  // in the order given
};

struct Cos {
  int queues = BCM_COS_COUNT;
  std::array<int, BCM_PRIO_COUNT> map{0, 0, 1, 1, 2, 2, 3, 3};
  int sched_mode = BCM_COSQ_WEIGHTED_ROUND_ROBIN;
  std::array<int, BCM_COS_COUNT> weights{1, 2, 4, 8};
  int delay = 0;
};

// Frames the model dropped for reasons no port counter shows.
struct DropCounts {
  uint64_t storm = 0;  // frames beyond the per-call bound of a forwarding loop
  uint64_t tx_bad = 0; // CPU transmit requests refused
};

struct Chip {
  int unit = 0;
  uint32_t chip_flags = 0;
  bool attached = false;
  bool bcmx_attached = false;
  // From power-on the board holds the chip in reset until its driver
  // initialises it (chip_init): it switches no frame, from a wire or the CPU.
  bool in_reset = true;
  std::array<Port, kPorts> ports;
  std::array<Vlan, kVlanIds> vlans;
  uint16_t default_vid = BCM_VLAN_DEFAULT;
  std::array<Stg, BCM_STG_MAX + 1> stgs;  // index = STG id; 0 unused
  int default_stg = BCM_STG_DEFAULT;
  std::map<L2Key, L2Entry> l2;
  int age_seconds = BCM_L2_AGE_DEFAULT;
  uint64_t age_due_us = 0;  // no learned entry can expire before this time
  std::map<L2Key, McastGroup> mcast;
  uint32_t next_mcast_index = 1;
  std::array<Trunk, BCM_TRUNK_MAX> trunks;
  Cos cos;
  StormRate global_rate;
  int mirror_mode = 0;
  // The mirror-to port that the frame being switched was copied to as it came
  // in (-1 none): its egress ports send that port no second copy.
  int mirror_in_copy = -1;
  uint32_t vlan_member_flags = 0;  // BCM_PORT_VLAN_MEMBER_*, unit-wide
  bool igmp_trap = false;
  bool dhcp_trap = false;
  std::array<Mac, kBpduSlots> bpdu_slots{};
  std::map<uint32_t, std::array<uint32_t, 2>> regs;  // register id -> value
  std::array<uint32_t, 8> vlan_props{};
  std::array<int, 3> rx_thresholds{};
  DropCounts drops;
};

// ---- access ----------------------------------------------------------------

bool unit_valid(int unit);
// Back to power-on settings (every table empty, VLAN 1 with every port, every
// port enabled and forwarding), out of reset. Wires, carriers and forced
// links are kept.
void chip_reset(int unit);
// The driver's initialisation (the kit's system_init): the power-on settings
// but with every port of the default spanning-tree group disabled, out of
// reset at once, so no frame passes before the driver's user gives each
// port its state.
void chip_init(int unit);
// A copy of the whole state (tests).
Chip chip_copy(int unit);
// Runs f(const Chip&) under the chip's lock and returns its result.
template <class F>
auto chip_read(int unit, F&& f);

// Link as the chip sees it: forced state, else the carrier.
bool port_link_up(const Chip& c, int port);
// Speed (Mb/s) and duplex the port's PHY settles on, link up or not.
void port_mode(const Chip& c, int port, int* speed, int* duplex);
// Speed (Mb/s, 0 while down) and duplex of the link.
int port_speed(const Chip& c, int port);
int port_duplex(const Chip& c, int port);
// What the port can do (BCM_PORT_ABIL_*).
uint32_t port_ability(const Chip& c, int port);
// Forwarding state of a port in the STG of a VLAN.
int port_vlan_state(const Chip& c, int port, uint16_t vid);

// ---- control (control socket, tests) -----------------------------------------

// Forces link, speed and duplex of a port (see LinkForce). 0 or BCM_E_*.
int port_force_link(int unit, int port, LinkForce force);
// Active medium of a combo port (BCM_PORT_MEDIUM_COPPER or _FIBER).
int port_medium_set(int unit, int port, int medium);
// The link partner's advertisement, used by autonegotiation.
int port_partner_advert_set(int unit, int port, uint32_t advert);

// Link changes (link, speed or duplex of a port), reported after the change
// outside the chip's lock, on the thread that made it. The function must not
// attach or detach wires or outputs. Changes made before it is set are not
// reported. Only a set function costs the accesses anything: without one
// no access looks at the links (the kit's link scan reads them itself).
using LinkNotifyFn = void (*)(void* ctx, int unit, int port);
void link_notify_set(LinkNotifyFn fn, void* ctx);

// Locked accesses to a unit's state so far (every ChipAccess and chip_read):
// what a real chip would count as register accesses, for tests that bound
// how often a caller reaches the chip.
uint64_t access_count(int unit);

// Runs ageing of the L2 table now (it also runs on every table access).
void l2_age(int unit);

// Text dumps for the control socket's "show" commands. Tables: "ports",
// "port" (arg: port number), "vlan", "stg", "l2", "mcast", "trunk" (with a
// last line "distribution off <ports>" while any port's gate is closed), "cos",
// "rate", "mirror", "auth", "switch", "regs", "counters" (arg: port number,
// or empty for a summary of every port), "accesses" (access_count, this
// read not counted). BCM_E_NOT_FOUND for an unknown
// table, BCM_E_PARAM for a bad argument.
int dump(int unit, std::string_view table, std::string_view arg, std::vector<std::string>& lines);

// ---- for the kit's implementation ---------------------------------------------

// Holds a chip's lock for its lifetime. Work that must happen outside the lock
// (frames to wires and to the CPU, L2 change callbacks, link notifications) is
// queued on it and done by the destructor after the lock is released.
//
// It costs what one register access of a real chip costs, the lock: the
// clock is read only by work that needs the time, and the queues take memory
// only once something is queued.
class ChipAccess {
 public:
  explicit ChipAccess(int unit);
  ~ChipAccess();
  ChipAccess(const ChipAccess&) = delete;
  ChipAccess& operator=(const ChipAccess&) = delete;

  Chip& chip;

  // The platform clock as this access sees it, read at its first use.
  uint64_t now_us() { return now_read_ ? now_ : read_now(); }
  // Reads the clock again (each frame of a run handled in one access).
  uint64_t read_now();

  void l2_event(const L2Key& key, const L2Entry& entry, bool insert);
  void port_output(int port, std::vector<uint8_t>&& frame);
  void cpu_output(SimCpuFrame&& frame);

 private:
  struct L2Ev {
    bcm_l2_addr_t addr;
    bool insert;
  };
  struct PortOut {
    int port;
    std::vector<uint8_t> frame;
  };
  int unit_;
  bool now_read_ = false;
  uint64_t now_ = 0;
  std::unique_lock<std::mutex> lk_;
  std::vector<L2Ev> l2_events_;
  std::vector<PortOut> port_outs_;
  std::vector<SimCpuFrame> cpu_outs_;
};

// L2 table operations under a ChipAccess (they age the table first).
void l2_age_locked(ChipAccess& a);
// Keeps the ageing bound right after a learned entry was (re)stamped.
void l2_note_seen(Chip& c, uint64_t seen_us);
// Adds or replaces; BCM_E_FULL.
int l2_insert(ChipAccess& a, const L2Key& key, const L2Entry& entry);
bool l2_erase(ChipAccess& a, const L2Key& key);
// A static entry of the port itself (not of a trunk): what a locked port's
// secure address is held as.
inline bool l2_own_static(const L2Entry& e, int port) {
  return (e.flags & BCM_L2_STATIC) != 0 && (e.flags & BCM_L2_TRUNK_MEMBER) == 0 && e.port == port;
}
// A port's secure (authorised) address is a static entry of that port in the
// port's PVID from the moment it is added, so frames to it are never flooded
// nor does it age. Adding leaves a static entry of another port in place;
// BCM_E_FULL when the table has no room. Removing and moving touch only the
// port's own static entry.
int l2_secure_add(ChipAccess& a, int port, const Mac& mac);
void l2_secure_remove(ChipAccess& a, int port, const Mac& mac);
void l2_secure_move(ChipAccess& a, int port, uint16_t from_vid, uint16_t to_vid);
// Deletes the entries for which pred(key, entry) holds; returns how many.
template <class Pred>
int l2_erase_if(ChipAccess& a, Pred pred);
bcm_l2_addr_t l2_to_bcm(const L2Key& key, const L2Entry& e);

// The L2 change callbacks of a unit.
int l2_callback_add(int unit, bcm_l2_addr_callback_t cb, void* userdata);
int l2_callback_remove(int unit, bcm_l2_addr_callback_t cb, void* userdata);

// Raw lock of a unit (for chip_read).
std::mutex& chip_mutex(int unit);
Chip& chip_ref(int unit);

void count_access(int unit);

template <class F>
auto chip_read(int unit, F&& f) {
  std::lock_guard<std::mutex> lk(chip_mutex(unit));
  count_access(unit);
  return f(static_cast<const Chip&>(chip_ref(unit)));
}

template <class Pred>
int l2_erase_if(ChipAccess& a, Pred pred) {
  l2_age_locked(a);
  int n = 0;
  for (auto it = a.chip.l2.begin(); it != a.chip.l2.end();) {
    if (pred(it->first, it->second)) {
      a.l2_event(it->first, it->second, false);
      it = a.chip.l2.erase(it);
      ++n;
    } else {
      ++it;
    }
  }
  return n;
}

}  // namespace sim
