// The "mstp" console command: drives the engine through its configuration
// and status interface and prints engine state in a raw form.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/proto/pdep_util.h"
#include "core/proto/proto_sup.h"
#include "core/proto/xbcmx.h"
#include "stp/mstp_engine.h"
#include "stp/mstp_intf.h"
#include "stp/mstp_main.h"

namespace {

constexpr uint32_t U = kMstpUnchanged;

struct Help {
  const char* syntax;
  const char* text;
};
constexpr Help kHelp[] = {
    {"mstp start", "Start Multiple Spanning Tree(MSTP)"},
    {"mstp stop", "Stop Multiple Spanning Tree"},
    {"mstp porten <port_number> <'t' or 'f'>", "set MST Participation of a port"},
    {"mstp cfgid <Region Name> <Revision Level>", "Set MST Configuration ID"},
    {"mstp fvers <'3', '2' or '0'>", "Set ForceVerion"},
    {"mstp setbt <maxage> <hello> <fdelay>", "Set Bridge Timers"},
    {"mstp hello <interval>", "BPDU Update Interval in Secs"},
    {"mstp maxage <interval>", "Max Age Time in Secs"},
    {"mstp fdelay <interval>", "Fwd Delay Interval in Secs"},
    {"mstp maxhops <hops>", "Set Max Hops"},
    {"mstp setv <Instance Index> <Instance ID> <VLAN Range>", "Set VLANs for MSTP instance"},
    {"mstp delv <Instance> <VLAN Range>", "Delete MSTP-VLAN Mapping"},
    {"mstp rmvinst", "Remove the last created Instance"},
    {"mstp setbp <Instance> <priority>", "Set Bridge Priority Parameter"},
    {"mstp setpp <port_number> <p2p('t', 'f' or 'a')> <edge('t' or 'f')>", "Set Port Parameters"},
    {"mstp mcheck [port]", "Request Migration Check"},
    {"mstp setpc <port number> <priority> <path cost> <instance ID>", "Set Port Priority and Path Cost"},
    {"mstp setextpc <port number> <path cost>", "Set External Port Path Cost"},
    {"mstp showmode", "Show current Spanning Tree mode"},
    {"mstp showregi", "Show MSTPs in the region"},
    {"mstp showps <instance ID>", "Show Status of ports"},
    {"mstp showbp <instance ID>", "Show ST Bridge parameters"},
    {"mstp showpp <port number> <instance ID>", "Show parameters of a port"},
};

void print_help() {
  std::printf("\n");
  for (const Help& h : kHelp) {
    if (std::strlen(h.syntax) <= 31) {
      std::printf("\t%-31s- %s\n", h.syntax, h.text);
    } else {
      std::printf("\t%s\n\t%31s- %s\n", h.syntax, "", h.text);
    }
  }
  std::printf("\t\n");
}

long num(const char* s) { return std::strtol(s, nullptr, 10); }

// "t"/"true" 1, "f"/"false" 0, "unchanged" -2, with_auto: "a"/"auto" 2.
bool word_value(const char* w, bool with_auto, uint32_t* out) {
  if (strcasecmp(w, "t") == 0 || strcasecmp(w, "true") == 0) *out = 1;
  else if (strcasecmp(w, "f") == 0 || strcasecmp(w, "false") == 0) *out = 0;
  else if (strcasecmp(w, "unchanged") == 0) *out = U;
  else if (with_auto && (strcasecmp(w, "a") == 0 || strcasecmp(w, "auto") == 0)) *out = 2;
  else return false;
  return true;
}

const char* state_word(uint32_t state, int32_t mode) {
  static const char* k8021d[] = {"disabled", "listening", "learning", "forwarding", "blocking"};
  static const char* kMstp[] = {"disabled", "discarding", "learning", "forwarding"};
  if (mode == -1) return state < 5 ? k8021d[state] : "invalid state";
  return state < 4 ? kMstp[state] : "invalid state";
}

std::string mac_text(const MstpBridgeId& id) {
  char buf[18];
  return FE_PdepMacToStr(buf, id.mac);
}

uint32_t port_count() { return mstp_engine()->VG_MstpPortCount; }

bool port_ok(long p) { return p >= 1 && static_cast<uint32_t>(p - 1) < port_count(); }

void bridge_param_message(int32_t rc) {
  switch (rc) {
    case 0: break;
    case kMstpErrNotRunning: std::printf("\n\r Mstp is not enabled\n\r"); break;
    case kMstpErrForceVersion: std::printf("\n\r Force version should be either 0 or 2 or 3\n\r"); break;
    case kMstpErrHops: std::printf("\n\r Hop count should be in the range of 1->40\n\r"); break;
    case kMstpErrHello:
      std::printf("\n\r Hello time should be in the range of 1->10 and ");
      std::printf("\n\r max_age_time >= 2X(hello_time+1)\n\r");
      break;
    case kMstpErrFwdDelay:
      std::printf("\n\r Forwarding delay should be in the range of 4->30 and ");
      std::printf("\n\r 2X(forward_delay-1) >= max_age_time\n\r");
      break;
    case kMstpErrMaxAge:
      std::printf("\n\r Max age time should be in the range of 6->40,\n\r");
      std::printf("\n\r 2X(forward_delay-1) >= max_age_time and\n\r");
      std::printf("\n\r max_age_time >= 2X(hello_time+1)\n\r");
      break;
    default: std::printf("\n\r Unable to set the bridge params\n\r"); break;
  }
}

void port_param_message(int32_t rc, long port) {
  if (rc == 0) return;
  if (rc == kMstpErrNotRunning) std::printf("\n\rMstp is not enabled\n\r");
  else if (rc == kMstpErrPort) std::printf("\n\rInvalid port %ld passed\n\r", port);
  else std::printf("\n\rUnable to set port params on port %ld\n\r", port);
}

void port_tree_message(int32_t rc, long port, long slot) {
  switch (rc) {
    case 0: break;
    case kMstpErrNotRunning: std::printf("\r\n Mstp is not enabled\r\n"); break;
    case kMstpErrInstance: std::printf("\r\nInvalid Mstp instance %ld passed\r\n", slot); break;
    case kMstpErrPort: std::printf("\r\nInvalid port %ld passed\r\n", port); break;
    case kMstpErrPortPriority: std::printf("\r\nInvalid Port Priority passed\r\n"); break;
    case kMstpErrPathCost: std::printf("\r\nPathcost should be in the range of 1->200000000\r\n"); break;
    default: std::printf("\r\nUnable to set the port params for port number %ld\r\n", port); break;
  }
}

// Runs fn for engine port p - 1, or every port for 0; the last result.
template <typename Fn>
bool each_port(long p, int32_t* rc, Fn fn) {
  if (p == 0) {
    for (uint32_t i = 0; i < port_count(); ++i) *rc = fn(static_cast<int16_t>(i));
    return true;
  }
  if (!port_ok(p)) {
    std::printf("\n\r Port number %ld passed is invalid \n\r", p);
    return false;
  }
  *rc = fn(static_cast<int16_t>(p - 1));
  return true;
}

void port_params(long port, const char* p2p_word, const char* edge_word, const char* mcheck_word) {
  uint32_t p2p = U;
  uint32_t edge = U;
  uint32_t mcheck = U;
  const bool ok = word_value(p2p_word, true, &p2p) && word_value(edge_word, false, &edge) &&
                  word_value(mcheck_word, false, &mcheck);
  int32_t rc = -1;
  if (ok && !each_port(port, &rc, [&](int16_t p) { return FE_Mstp_ConfigPortParam(p, U, edge, U, p2p, mcheck); })) {
    return;
  }
  port_param_message(rc, port);
}

void show_regi() {
  const auto held = std::make_unique<MstpConfigIdInfo>();
  MstpConfigIdInfo& info = *held;
  const int32_t rc = FE_Mstp_GetConfigIdInfo(&info);
  if (rc == kMstpErrNotRunning) {
    std::printf("\r\nMSTP is not enabled\r\n");
    return;
  }
  if (rc != 0) {
    std::printf("\r\nUnable to get mstp configuration\r\n");
    return;
  }
  std::printf("\r\nBridge MSTP Config Name: %s", info.name);
  std::printf("\r\nBridge MSTP revision level: %ld", static_cast<long>(info.revision));
  std::printf("\r\nBridge MSTP config digest: 0x");
  for (uint8_t b : info.digest) std::printf("%02X", b);
  for (int s = 0; s < info.trees; ++s) {
    uint32_t id = 0;
    FE_Mstp_GetInstId(s, &id);
    std::printf("\n\n\rMSTP instance %d, MSTI ID %d =>", s, static_cast<int>(id));
    std::printf("\n\rVlan numbers:\n");
    int counter = 0;
    int32_t v = wpBitFindNext(info.vlanMap[s], 0, 4095);
    while (v >= 0) {
      int32_t end = v;
      while (end + 1 <= 4095 && wpBitTest(info.vlanMap[s], end + 1) != 0) ++end;
      const int32_t next = end + 1 <= 4095 ? wpBitFindNext(info.vlanMap[s], end + 1, 4095) : -1;
      char buf[32];
      if (end > v) {
        std::snprintf(buf, sizeof buf, next >= 0 ? "%d-%d, " : "%d-%d", v, end);
      } else {
        std::snprintf(buf, sizeof buf, next >= 0 ? "%d, " : "%d", v);
      }
      counter += static_cast<int>(std::strlen(buf));
      if (counter > 80) {
        std::printf("\n");
        counter = 0;
      }
      std::printf("%s", buf);
      v = next;
    }
    std::printf("\n\r");
  }
}

void show_ps(long n) {
  if (mstp_engine()->VG_MstpRunState != 2) {
    std::printf("\r\nMSTP Not Enabled");
    return;
  }
  for (uint32_t p = 0; p < port_count(); ++p) {
    uint32_t state = 0;
    if (n != -1) {
      MstpPortInfo info{};
      const int32_t rc = FE_Mstp_GetPortInstInfo(static_cast<int16_t>(p), static_cast<int16_t>(n), &info);
      const char* msg = rc == kMstpErrInstance ? "\r\nInvalid Instance\r"
                        : rc == kMstpErrNotRunning ? "\r\nMSTP Not Enabled\r"
                        : rc == kMstpErrPort ? "\r\nInvalid Port Number\r"
                                             : nullptr;
      if (msg != nullptr) {
        std::printf("%s\n\r\n", msg);
        return;
      }
      state = info.state;
    }
    std::printf("\r\n%u %s", p + 1, state_word(state, static_cast<int32_t>(n)));
  }
  std::printf("\r\n");
}

void show_bp(long n) {
  MstpBridgeInfo b{};
  const int32_t rc = FE_Mstp_GetBridgeParam(static_cast<int16_t>(n), &b);
  if (rc == kMstpErrNotRunning) {
    std::printf("\r\nMSTP is not enabled\r\n");
    return;
  }
  if (rc == kMstpErrInstance) {
    std::printf("\r\nInvalid instance passed. Range is 0->15\r\n");
    return;
  }
  if (rc != 0) {
    std::printf("\r\nFailed to get the bridge parameters\r\n");
    return;
  }
  std::printf("\r\nMstp instance: %ld", n);
  std::printf("\r\nBridge Mstp Config Name: %s", b.name);
  std::printf("\r\nBridge Mstp revision level: %ld", static_cast<long>(b.revision));
  if (n == 0) {
    std::printf("\r\nDesignated root: %s", mac_text(b.rootId).c_str());
    std::printf("\r\nDesignated root priority: %d", b.rootId.priority);
  }
  std::printf("\r\nRegional root: %s", mac_text(b.regionalRootId).c_str());
  std::printf("\r\nRegional root priority: %d", b.regionalRootId.priority);
  std::printf("\r\nInternal Root Path Cost: %ld", static_cast<long>(b.internalRootPathCost));
  std::printf("\r\nExternal Root Path Cost: %ld", static_cast<long>(b.externalRootPathCost));
  std::printf("\r\nRoot Port: 0x%x", b.rootPortId);
  std::printf("\r\nThis Bridge Configuration =>");
  std::printf("\r\nBridge ID: %s", mac_text(b.bridgeId).c_str());
  std::printf("\r\nBridge priority: %d", b.bridgeId.priority);
  std::printf("\r\nHello time: %d", b.helloTime);
  std::printf("\r\nMax age time: %d", b.maxAge);
  std::printf("\r\nForwarding delay: %d", b.forwardDelay);
  std::printf("\r\nHold count: %d", static_cast<int8_t>(b.holdCount));
  std::printf("\r\nMigrate Time: %d", static_cast<int8_t>(b.migrateTime));
  std::printf("\r\nMax hops: %d\r\n", static_cast<int8_t>(b.maxHops));
}

void show_pp(long p, long n) {
  if (!port_ok(p)) {
    std::printf("\n\r Port number %ld passed is invalid \n\r", p);
    return;
  }
  if (n < -1 || n > 15) {
    std::printf("\n\rInvalid mstp instance. Range is 0->%d\n\r", 15);
    return;
  }
  std::printf("\n\r Port parameters for port number : %ld\n\r", p);
  MstpPortInfo i{};
  const int32_t rc = FE_Mstp_GetPortInstInfo(static_cast<int16_t>(p - 1), static_cast<int32_t>(n), &i);
  if (rc == kMstpErrNotRunning) {
    std::printf("\n\r Mstp is not enabled\n\r");
  } else if (rc == kMstpErrPort) {
    std::printf("\n\r Port number %ld passed is invalid \n\r", p);
  } else if (rc == kMstpErrInstance) {
    std::printf("\n\r Mstp instance %ld passed is invalid \n\r", n);
  } else if (rc != 0) {
    std::printf("\n\r Failed to get the port parameters for port number %ld\n\r", p);
  }
  if (rc != 0) return;
  static const char* kRoles[] = {"Disabled", "Root port", "Designated Port", "Alternate Port", "Backup Port"};
  std::printf("\n\r Mstp instance                : %ld \n\r", n);
  std::printf("\n\r Port state is                : %s", state_word(i.state, static_cast<int32_t>(n)));
  std::printf("\n\r Port priority                : %d ", n == 0 ? i.priority : i.priority * 16);
  std::printf("\n\r Path cost                    : %ld", static_cast<long>(i.internalCost));
  std::printf("\n\r Port Id                      : %x", i.portId);
  std::printf("\n\r Designated Port Id           : %x", i.designatedPortId);
  std::printf("\n\r Designated Port Cost         : %ld", static_cast<long>(i.rootPathCost));
  std::printf("\n\r Designated Root Priority     : %d ", i.rootId.priority);
  std::printf("\n\r Designated Root              : %s", mac_text(i.rootId).c_str());
  std::printf("\n\r Designated Bridge Priority   : %d ", i.designatedBridgeId.priority & 0xF000);
  std::printf("\n\r Designated Bridge            : %s", mac_text(i.designatedBridgeId).c_str());
  std::printf("\n\r Mac enabled                  : %s", i.status == 1 ? "Enabled" : "Disabled");
  std::printf("\n\r Port Role                    : %s", i.role < 5 ? kRoles[i.role] : "Master Port");
  std::printf("\n\r Admin Port Fast Port              : %s", i.adminEdge == 1 ? "True" : "False");
  std::printf("\n\r Admin point to point mac     : %s", i.p2p == 1 ? "True" : i.p2p == 0 ? "False" : "Auto");
  std::printf("\n\r Migration check              : %s", i.mcheck == 1 ? "Enabled" : "Disabled");
  std::printf("\n\r Oper edge Port               : %s\n\r", i.operEdge == 1 ? "Enabled" : "Disabled");
}

struct Sub {
  const char* name;
  int words;  // words after "mstp", the sub-command included; 0 any
  const char* usage1;
  const char* usage2;
};

constexpr Sub kSubs[] = {
    {"start", 0, nullptr, nullptr},
    {"stop", 0, nullptr, nullptr},
    {"cfgid", 3, "Usage: mstp cfgid <Region Name> <Revision Level>", nullptr},
    {"fvers", 2, "Usage: mstp fvers <'3', '2' or '0'>", nullptr},
    {"setbt", 4, "Usage: mstp setbt <maxage> <hello> <fdelay>", nullptr},
    {"hello", 2, "Usage: mstp hello <interval>", nullptr},
    {"maxage", 2, "Usage: mstp maxage <interval>", nullptr},
    {"fdelay", 2, "Usage: mstp fdelay <interval>", nullptr},
    {"maxhops", 2, "Usage: mstp maxhops <hops>", nullptr},
    {"setv", 4, "Usage: mstp setv <Instance Index> <Instance ID>", " <VLAN Range,e.g. 1,2,3,4-10>"},
    {"delv", 3, "Usage: mstp delv <Instance> <VLAN Range,e.g. 1,2,3,4-10>", nullptr},
    {"rmvinst", 1, "Usage: mstp rmvinst <Instance>", nullptr},
    {"setbp", 3, "Usage: mstp setbp <Instance> <priority>", nullptr},
    {"setpp", 4, "Usage: mstp setpp <port_number> <p2p('t', 'f' or 'a')>", " <edge('t' or 'f')>"},
    {"mcheck", -1, "Usage: mstp mcheck [port]", nullptr},
    {"setpc", 5, "Usage: mstp setpc <port number> <priority>", " <path cost> <instance ID>"},
    {"setextpc", 3, "Usage: mstp setextpc <port number> <External path cost>", nullptr},
    {"showmode", 0, nullptr, nullptr},
    {"showregi", 0, nullptr, nullptr},
    {"showps", 2, "Usage: mstp showps <instance ID>", nullptr},
    {"showbp", 2, "Usage: mstp showbp <instance ID>", nullptr},
    {"showpp", 3, "Usage: mstp showpp <port number> <instance ID>", nullptr},
};

void vlan_message(int32_t rc, bool set) {
  if (rc == 0) return;
  if (rc == kMstpErrNotRunning) std::printf("\n\rMstp is not enabled!\n\r");
  else if (rc == kMstpErrStg) std::printf("\n\rMstp instance is not configured\n\r");
  else if (rc == kMstpErrVlanText)
    std::printf("\n\rInvalid vlan list/number in range\n\r            e.g. 1,1008,2,4-5,8,1001,1009-1015\n\r");
  else if (rc == kMstpErrInstance) std::printf(set ? "\n\rInvalid mstp instance number or msti ID.\n\r" : "\n\rInvalid mstp instance.\n\r");
  else std::printf(set ? "\n\rFailed to add vlan\n\r" : "\n\rFailed to delete vlan\n\r");
}

void run(const std::string& sub, int argc, char** argv) {
  auto bridge = [](uint32_t age, uint32_t hello, uint32_t fd, uint32_t force, uint32_t hops) {
    bridge_param_message(FE_Mstp_ConfigBridgeParam(age, hello, fd, force, hops, U));
  };
  auto n = [&](int i) { return num(argv[i]); };
  if (sub == "start") {
    if (FE_Mstp_Enable() != 0) std::printf("Failed to enable MSTP\n");
  } else if (sub == "stop") {
    FE_Mstp_Disable();
  } else if (sub == "cfgid") {
    const int32_t rc = FE_Mstp_ConfigBridgeConfigId(argv[2], static_cast<uint32_t>(n(3)) & 0xFFFF);
    if (rc == kMstpErrName) std::printf("\n\rRegion name can not exceed 32 characters \n\r");
    else if (rc == kMstpErrNotRunning) std::printf("\n\r Mstp is not enabled\n\r");
    else if (rc != 0) std::printf("\n\rFailed to set mstp configuration\n\r");
  } else if (sub == "fvers") {
    bridge(U, U, U, static_cast<uint32_t>(n(2)), U);
  } else if (sub == "setbt") {
    bridge(static_cast<uint32_t>(n(2)), static_cast<uint32_t>(n(3)), static_cast<uint32_t>(n(4)), U, U);
  } else if (sub == "hello") {
    bridge(U, static_cast<uint32_t>(n(2)), U, U, U);
  } else if (sub == "maxage") {
    bridge(static_cast<uint32_t>(n(2)), U, U, U, U);
  } else if (sub == "fdelay") {
    bridge(U, U, static_cast<uint32_t>(n(2)), U, U);
  } else if (sub == "maxhops") {
    bridge(U, U, U, U, static_cast<uint32_t>(n(2)));
  } else if (sub == "setv") {
    vlan_message(FE_Mstp_MapVlansToInst(argv[4], static_cast<uint32_t>(n(2)), static_cast<uint32_t>(n(3))), true);
  } else if (sub == "delv") {
    vlan_message(FE_Mstp_UnmapVlansFromInst(static_cast<int32_t>(n(2)), argv[3]), false);
  } else if (sub == "rmvinst") {
    const int32_t rc = mstp_instance_destroy(FE_Mstp_InstanceCount());
    if (rc == kMstpErrNotRunning) std::printf("\n\rMstp is not enabled!\n\r");
    else if (rc == kMstpErrInstance) std::printf("\n\rOnly the last created instance is valid\n\r");
    else if (rc != 0) std::printf("\n\rFailed to delete vlan\n\r");
  } else if (sub == "setbp") {
    const int32_t rc = FE_Mstp_ConfigBridgePriority(static_cast<uint32_t>(n(3)) & 0xFFFF, static_cast<int32_t>(n(2)));
    if (rc == kMstpErrNotRunning) std::printf("\n\r Mstp is not enabled\n\r");
    else if (rc == kMstpErrBridgePriority) std::printf("\n\r Invalid Bridge priority given\n\r");
    else if (rc == kMstpErrInstance) std::printf("\n\r Invalid Mstp Instance given\n\r");
    else if (rc != 0) std::printf("\n\r Failed to set Bridge priority\n\r");
  } else if (sub == "setpp") {
    port_params(n(2), argv[3], argv[4], "unchanged");
  } else if (sub == "mcheck") {
    port_params(argc > 2 ? n(2) : 0, "unchanged", "unchanged", "t");
  } else if (sub == "setpc" || sub == "setextpc") {
    const bool ext = sub == "setextpc";
    const long port = n(2);
    const long slot = ext ? 0 : n(5);
    int32_t rc = 0;
    if (!each_port(port, &rc, [&](int16_t p) {
          return ext ? FE_Mstp_ConfigPortInstParam(p, U, U, static_cast<uint32_t>(n(3)), 0)
                     : FE_Mstp_ConfigPortInstParam(p, static_cast<uint32_t>(n(3)), static_cast<uint32_t>(n(4)), U,
                                                   static_cast<int32_t>(slot));
        })) {
      return;
    }
    port_tree_message(rc, port, slot);
  } else if (sub == "showmode") {
    const uint32_t mode = FE_ProtoGetStpMode();
    std::printf("\n\rCurrent STP running : %s\n", mode == 1 ? "Mstp" : mode == 0 ? "Rstp" : "None");
  } else if (sub == "showregi") {
    show_regi();
  } else if (sub == "showps") {
    show_ps(n(2));
  } else if (sub == "showbp") {
    show_bp(n(2));
  } else if (sub == "showpp") {
    show_pp(n(2), n(3));
  }
}

}  // namespace

int FE_Mstp_DiagCommand(int argc, char** argv) {
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) {
    print_help();
    return 0;
  }
  for (const Sub& s : kSubs) {
    if (strcasecmp(argv[1], s.name) != 0) continue;
    const int words = argc - 1;
    const bool ok = s.words == 0 || (s.words == -1 ? (words == 1 || words == 2) : words == s.words);
    if (!ok) {
      if (s.usage2 != nullptr) {
        std::printf("%s%s\n", s.usage1, s.usage2);
      } else {
        std::printf("%s\n", s.usage1);
      }
      return 0;
    }
    run(s.name, argc, argv);
    std::printf("result=%s\n", "OK");
    return 0;
  }
  print_help();
  return 0;
}
