// The "rstp" command of the diagnostic shell: bridge and port displays and a
// few settings, printed on the caller's console.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/ports/board.h"
#include "core/proto/proto_sup.h"
#include "core/proto/xbcmx.h"
#include "platform/os/printf.h"
#include "stp/rstp_diag.h"
#include "stp/rstp_intf.h"

namespace {

constexpr const char* kHelp =
    "\n\trstp start                     - Start Rapid Spanning Tree(RSTP)\n\trstp stop                      - Stop "
    "Rapid Spanning Tree\n\trstp parti <port> <'t' or 'f'>\n\t       - Set the given ports to Participate RSTP or "
    "not\n\trstp states [port]             - Print Port States\n\trstp root                      - Print Root ID "
    "and Root Port\n\trstp hello <interval>          - BPDU Update Interval in Secs\n\trstp maxage <interval>      "
    "   - Max Age Time in Secs\n\trstp delay <interval>          - Fwd Delay Interval in Secs\n\trstp priority "
    "<pri>            - Set Bridge Priority\n\trstp fvers <'2' or '0'>        - Set ForceVerion\n\trstp mcheck "
    "[port]\n\t       - Request re-checking of the appropriate BPDU type to send\n\trstp setpp <port_number> "
    "<p2p('t', 'f' or 'a')> <edge('t' or 'f')>\n\t       - Set Port Parameters\n\trstp setpc <port number> "
    "<priority> <path cost('0' for auto)>\n\t       - Set Port Priority and Path Cost\n\t\nNote: 2*(Hello "
    "Time+1) <= Max Age <= 2*(Forward Delay-1)\nNote: 0 <= Bridge Priority <= 61440,  in steps of 4096\n";
constexpr const char* kNote = "\nNote: 2*(Hello Time+1) <= Max Age <= 2*(Forward Delay-1)\n";

bool port_up(uint32_t p) {
  uint32_t up = 0;
  xbcmx_port_flags_test(&cvar_switch, p - 1, XBCMX_FLAG_LINK | XBCMX_FLAG_ENABLED | XBCMX_FLAG_PARTICIPATE, &up);
  return up != 0;
}

void print_id(const uint8_t id[8], bool newline) {
  con_printf("%5lu-%02x%02x%02x%02x%02x%02x", static_cast<unsigned long>((id[0] << 8) | id[1]), id[2], id[3], id[4],
             id[5], id[6], id[7]);
  if (newline) con_printf("\n");
}

const char* state_name(uint32_t state, bool longer) {
  switch (state) {
    case 0:
      return longer ? "Disabled" : "Dis";
    case 2:
      return longer ? "Learning" : "Lrn";
    case 3:
      return longer ? "Forwarding" : "Fwd";
    case 4:
      return longer ? "Blocking" : "Blk";
    default:
      return longer ? "Unknown" : "Unk";
  }
}

uint32_t port_id_word(const uint8_t id[2]) { return static_cast<uint32_t>((id[0] << 8) | id[1]); }

// The entry shown for a port: that of its trunk's lowest member.
bool entry_of(uint32_t p, RstpPortEntry* e) {
  const int32_t first = xbcmx_trunk_first_port(0, p - 1);
  const uint16_t rec = static_cast<uint16_t>(first >= 0 ? first + 1 : static_cast<int32_t>(p));
  return FE_Rstp_GetPortEntry(0, rec, e) == 0;
}

bool read_number(const char* text, long* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text) return false;
  *out = v;
  return true;
}

void ok() { con_printf("result=%s\n", "OK"); }

int time_setter(int argc, char** argv, const char* usage, long low, long high, uint32_t (*setter)(uint32_t),
                bool delay_text) {
  long v = 0;
  if (argc != 3 || !read_number(argv[2], &v)) {
    con_puts(usage);
    return 0;
  }
  if (v < low || v > high) {
    if (delay_text) {
      con_puts("ERROR: time must be <4 - 30> seconds");
    } else {
      con_printf("ERROR: time must be <%d - %d> seconds\n", static_cast<int>(low), static_cast<int>(high));
    }
    return 0;
  }
  if (setter(static_cast<uint32_t>(v)) != 0) {
    con_printf("%s", kNote);
    return 0;
  }
  ok();
  return 0;
}

}  // namespace

void FE_Rstp_ShowBridge() {
  RstpBridgeInfo b{};
  if (FE_Rstp_GetBridgeInfo(0, &b) != 0) {
    con_puts("can't get RSTP bridge state");
    return;
  }
  con_puts("Bridge RSTP State:");
  con_printf("BridgeId:        ");
  print_id(b.bridgeId, false);
  con_printf("     Bridge Proirity: %lu (0x%lX)\n", static_cast<unsigned long>(b.priority),
             static_cast<unsigned long>(b.priority));
  if (b.forceVersion < 2) con_puts("Force Version:   stp");
  con_printf("Designated Root: ");
  print_id(b.rootId, true);
  if (b.rootPortId == 0) {
    con_puts("Root Port:       none");
  } else {
    con_printf("Root Port:       %04lx (", static_cast<unsigned long>(b.rootPortId));
    con_printf("p%02d", b.rootPortId & 0x0fff);
    con_printf("), Root Cost:     %-lu\n", static_cast<unsigned long>(b.rootPathCost));
  }
  if (b.tcInProgress == 0) {
    con_printf("Time Since Topology Change: %lu\n", static_cast<unsigned long>(b.timeSinceTc));
  } else {
    con_printf("Topology Change Count: %lu\n", static_cast<unsigned long>(b.tcCount));
  }
  con_printf("Max Age:         %2d   Bridge Max Age:       %-2d\n", static_cast<int>(b.rootMaxAge),
             static_cast<int>(b.maxAge));
  con_printf("Hello Time:      %2d   Bridge Hello Time:    %-2d\n", static_cast<int>(b.rootHelloTime),
             static_cast<int>(b.helloTime));
  con_printf("Forward Delay:   %2d   Bridge Forward Delay: %-2d\n", static_cast<int>(b.rootForwardDelay),
             static_cast<int>(b.forwardDelay));
  con_printf("Hold Time:       %2d\n", static_cast<int>(b.holdTime));
}

void FE_Rstp_ShowPorts(uint32_t port) {
  con_puts("\r");
  RstpBridgeInfo b{};
  if (FE_Rstp_GetBridgeInfo(0, &b) != 0) {
    con_puts("Can't get RSTP state");
    return;
  }
  if (port == 0) {
    con_printf(" BridgeId: ");
    print_id(b.bridgeId, false);
    con_printf("  RootId: ");
    print_id(b.rootId, true);
    const uint32_t n = FE_Rstp_GetNumPorts();
    for (uint32_t p = 1; p <= n; ++p) {
      RstpPortEntry e{};
      if (!rstp_port_member(p) || !entry_of(p, &e)) continue;
      const bool up = port_up(p);
      con_printf("%c%c%c  ", e.operP2P != 0 ? '-' : '*', e.operEdge != 0 ? 'E' : '-', e.protocol == 2 ? '-' : 's');
      con_printf("p%02d", static_cast<int>(p));
      con_printf(" %#04lx %3s ", static_cast<unsigned long>(p), state_name(up ? e.state : 0, false));
      con_printf(" ");
      print_id(e.designatedRoot, false);
      con_printf(" ");
      print_id(e.designatedBridge, false);
      con_printf(" %#04lx ", static_cast<unsigned long>(port_id_word(e.designatedPort)));
      char role = '-';
      if (up) {
        switch (e.role) {
          case 0:
            role = 'U';
            break;
          case 2:
            role = 'R';
            break;
          case 3:
            role = 'D';
            break;
          case 4:
            role = 'A';
            break;
          case 5:
            role = 'B';
            break;
          default:
            break;
        }
      }
      con_printf("%c\n", role);
    }
    con_puts("\r\n\nColumns: [P2P Edge Rapid Name PID State DR DB DP Role]\r");
    return;
  }
  RstpPortEntry e{};
  if (port > FE_Rstp_GetNumPorts() || !rstp_port_member(port) || !entry_of(port, &e)) return;
  const bool up = port_up(port);
  con_printf("Stp Port ");
  con_printf("p%02d", static_cast<int>(port));
  con_printf(": PortId: %#04lx:\n", static_cast<unsigned long>(port));
  con_printf("Priority:          %-d\n", e.priority);
  con_printf("State:             %-16s", state_name(up ? e.state : 0, true));
  con_printf("       Uptime: %-9lu\n", static_cast<unsigned long>(e.uptime));
  con_printf("PortPathCost:      admin: ");
  if (e.adminPathCost == 0) {
    con_printf("%-9s", "Auto");
  } else {
    con_printf("%-9lu", static_cast<unsigned long>(e.adminPathCost));
  }
  con_printf("       oper: %-9lu\n", static_cast<unsigned long>(e.operPathCost));
  con_printf("Point2Point:       admin: ");
  con_printf("%-9s", e.adminP2P == 0 ? "ForceYes" : e.adminP2P == 1 ? "ForceNo" : "Auto");
  con_printf("       oper: %-9s\n", e.operP2P != 0 ? "Yes" : "No");
  con_printf("Edge:              admin: %-9s       oper: %-9s\n", e.adminEdge != 0 ? "Y" : "N",
             e.operEdge != 0 ? "Y" : "N");
  con_printf("Partner:                                  oper: %-9s\n", e.protocol == 2 ? "Rapid" : "Slow");
  con_printf("PathCost:          %-lu\n", static_cast<unsigned long>(e.operPathCost));
  con_printf("Designated Root:   ");
  print_id(e.designatedRoot, true);
  con_printf("Designated Cost:   %-ld\n", static_cast<long>(e.designatedCost));
  con_printf("Designated Bridge: ");
  print_id(e.designatedBridge, true);
  con_printf("Designated Port:   %#04lx\n\r", static_cast<unsigned long>(port_id_word(e.designatedPort)));
  con_printf("Role:              ");
  const char* role = "Unknown";
  if (up) {
    switch (e.role) {
      case 2:
        role = "Root";
        break;
      case 3:
        role = "Designated";
        break;
      case 4:
        role = "Alternate";
        break;
      case 5:
        role = "Backup";
        break;
      default:
        break;
    }
  }
  con_puts(role);
}

int FE_Rstp_DiagCommand(int argc, char** argv) {
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) {
    con_printf("%s", kHelp);
    return 0;
  }
  const char* cmd = argv[1];
  const uint32_t n = FE_Rstp_GetNumPorts() != 0 ? FE_Rstp_GetNumPorts() : static_cast<uint32_t>(board_info().uport_count);
  if (strcasecmp(cmd, "start") == 0) {
    if (FE_Rstp_Enable(static_cast<uint32_t>(board_info().uport_count)) != 0) con_puts("\r\nFail to Enable RSTP\r");
    ok();
  } else if (strcasecmp(cmd, "stop") == 0) {
    FE_Rstp_Disable();
    ok();
  } else if (strcasecmp(cmd, "states") == 0) {
    if (argc > 3) {
      con_puts("Usage: rstp states [port]");
      return 0;
    }
    long p = 0;
    if (argc == 3 && (!read_number(argv[2], &p) || p < 0)) p = 0;
    FE_Rstp_ShowPorts(static_cast<uint32_t>(p));
    ok();
  } else if (strcasecmp(cmd, "root") == 0) {
    FE_Rstp_ShowBridge();
    ok();
  } else if (strcasecmp(cmd, "fvers") == 0) {
    long v = 0;
    if (argc != 3 || !read_number(argv[2], &v)) {
      con_puts("Usage: rstp fvers <'2' or '0'>");
      return 0;
    }
    if (v != 0 && v != 2) {
      con_puts("ERROR: Version must be either 2 or 0");
      return 0;
    }
    FE_Rstp_SetForceVersion(static_cast<uint32_t>(v));
    ok();
  } else if (strcasecmp(cmd, "hello") == 0) {
    return time_setter(argc, argv, "Usage: rstp hello <interval>", 1, 10, FE_Rstp_SetHelloTime, false);
  } else if (strcasecmp(cmd, "maxage") == 0) {
    return time_setter(argc, argv, "Usage: rstp maxage <interval>", 6, 40, FE_Rstp_SetMaxAge, false);
  } else if (strcasecmp(cmd, "delay") == 0) {
    return time_setter(argc, argv, "Usage: rstp delay <interval>", 4, 30, FE_Rstp_SetForwardDelay, true);
  } else if (strcasecmp(cmd, "priority") == 0) {
    long v = 0;
    if (argc != 3 || !read_number(argv[2], &v)) {
      con_printf("Usage: rstp priority <pri>\n");
      return 0;
    }
    if (v < 0 || v > 61440) {
      con_puts("ERROR: priority must be 0 - 61440");
      return 0;
    }
    FE_Rstp_SetBridgePriority(static_cast<uint32_t>(v));
    ok();
  } else if (strcasecmp(cmd, "mcheck") == 0) {
    if (argc > 3) {
      con_puts("Usage: rstp mcheck [port]");
      return 0;
    }
    long p = 0;
    if (argc == 3 && (!read_number(argv[2], &p) || p < 0 || p > static_cast<long>(n))) p = 0;
    FE_Rstp_Mcheck(static_cast<uint32_t>(p));
    ok();
  } else if (strcasecmp(cmd, "setpp") == 0) {
    long p = 0;
    if (argc != 5 || !read_number(argv[2], &p)) {
      con_printf("Usage: rstp setpp <port_number> <p2p('t', 'f' or 'a')>");
      con_puts(" <edge('t' or 'f')>");
      return 0;
    }
    const char pc = argv[3][0];
    const char ec = argv[4][0];
    const int p2p = pc == 't' ? 0 : pc == 'f' ? 1 : pc == 'a' ? 2 : -1;
    const int edge = ec == 't' ? 1 : ec == 'f' ? 0 : -1;
    if (p == 0) {
      if (p2p >= 0 && edge >= 0) {
        for (uint32_t q = 1; q <= n; ++q) {
          FE_Rstp_SetPortAdminP2P(static_cast<uint16_t>(q), static_cast<uint32_t>(p2p));
          FE_Rstp_SetPortAdminEdge(static_cast<uint16_t>(q), static_cast<uint32_t>(edge));
        }
      }
    } else if (p > 0 && p <= 0xffff) {
      if (p2p >= 0) FE_Rstp_SetPortAdminP2P(static_cast<uint16_t>(p), static_cast<uint32_t>(p2p));
      if (edge >= 0) FE_Rstp_SetPortAdminEdge(static_cast<uint16_t>(p), static_cast<uint32_t>(edge));
    }
    ok();
  } else if (strcasecmp(cmd, "setpc") == 0) {
    long p = 0, prio = 0, cost = 0;
    if (argc != 5 || !read_number(argv[2], &p) || !read_number(argv[3], &prio) || !read_number(argv[4], &cost)) {
      con_puts("rstp setpc <port number> <priority> <path cost('0' for auto)>");
      return 0;
    }
    auto apply = [&](uint32_t q) {
      FE_Rstp_SetPortPriority(static_cast<uint16_t>(q), static_cast<uint32_t>(prio));
      FE_Rstp_SetPortPathCost(static_cast<uint16_t>(q), static_cast<uint32_t>(cost));
    };
    if (p == 0) {
      for (uint32_t q = 1; q <= n; ++q) apply(q);
    } else if (p > 0 && p <= 0xffff) {
      apply(static_cast<uint32_t>(p));
    }
    ok();
  } else {
    con_printf("%s", kHelp);
  }
  return 0;
}
