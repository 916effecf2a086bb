#include "commands/xc_qos.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/xc_session.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "managers/qos/qosmgr.h"
#include "platform/kit/bcm_cosq.h"
#include "platform/os/printf.h"

namespace {

enum : uint32_t {
  // "configure"
  kAdvanced = 52,
  kCos = 54,
  kDscp = 88,
  kPortBased = 84,
  kScheduling = 42,
  kPrecedence = 66,
  kWrr = 19,
  // "interface"
  kIfPortBased = 38,
  // "global"
  kShowCos = 44,
  kShowQueue = 37,
  kShowMode = 48,
  kShowDscp = 40,
  kShowPrec = 12,
  kShowPort = 67,
  kShowAllPorts = 38,
};

constexpr char kMapa[] = "Definir Mapa de QoS";
constexpr char kPrio[] = "definir para Prioridade";

using xc_util::n_ports;

using xc_util::word;

uint32_t mode_now() {
  uint32_t m = 0;
  qosmgr_mode_get(&m);
  return m;
}

// The factory queue (0..3) of an 802.1p priority or IP precedence, and of a
// DSCP value.
uint32_t default_queue(uint32_t prio) { return prio / 2; }
uint32_t default_dscp_queue(uint32_t d) { return d < 16 ? 0 : d < 24 ? 1 : d < 40 ? 2 : d < 48 ? 3 : 2; }

struct Sched {
  int mode = 0;
  int weights[BCM_COS_COUNT] = {};
  int delay = 0;
};

bool sched_read(Sched* s) {
  if (bcmx_cosq_sched_get(&s->mode, s->weights, &s->delay) == BCM_E_NONE) return true;
  event_logf(LOG_WARNING, LOGMOD_QOS, "%s : %s", kMapa, "Nao e possivel obter Algoritmo de Enfileiramento");
  return false;
}

bool sched_write(const Sched& s) {
  if (bcmx_cosq_sched_set(s.mode, s.weights, s.delay) == BCM_E_NONE) return true;
  event_logf(LOG_WARNING, LOGMOD_QOS, "%s : %s", kMapa, "Nao e possivel definir Algoritmo de Enfileiramento");
  return false;
}

// ---- show ------------------------------------------------------------------------------------

uint32_t show_cos(uint32_t, xcmd_ctx*) {
  con_puts(" Priority\tQueue ");
  con_puts(" ----------------------");
  for (int p = 0; p < 8; ++p) {
    int q = 0;
    bcmx_cosq_mapping_get(p, &q);
    con_printf("%4d%8c", p, ' ');
    con_printf("\t %d ", q + 1);
    con_printf("\n");
  }
  con_printf("\n");
  return XCMD_OK;
}

uint32_t show_queue(uint32_t, xcmd_ctx*) {
  Sched s;
  bcmx_cosq_sched_get(&s.mode, s.weights, &s.delay);
  if (s.mode == BCM_COSQ_WEIGHTED_ROUND_ROBIN) {
    con_puts(" \n Current Mode : Weighted Round Robin ");
    con_puts("\n Queue  \t weight ");
    con_puts(" -------------------------");
    for (int q = 0; q < BCM_COS_COUNT; ++q) {
      con_printf("  %d  \t", q + 1);
      con_printf("\t%4c%u \n", ' ', static_cast<unsigned>(s.weights[q]));
    }
    con_printf("\n \r");
  } else if (s.mode == BCM_COSQ_STRICT) {
    con_puts("\n Current Mode : Strict Priority  \n");
  }
  return XCMD_OK;
}

uint32_t show_mode(uint32_t, xcmd_ctx*) {
  const uint32_t m = mode_now();
  if (m == kQosModeDscp) con_printf("\n Mode%10c DSCP\n\n", ' ');
  else if (m == kQosModeTos) con_printf("\n Mode%10c IP Precedence\n\n", ' ');
  else if (m == kQosModeDisabled) con_printf("\n Mode%10c Disabled\n\n", ' ');
  return XCMD_OK;
}

const char* queue_text(uint32_t q, bool wide) {
  static constexpr const char* kNarrow[4] = {" 1 ", " 2 ", " 3 ", " 4 "};
  static constexpr const char* kWide[4] = {"  1 ", "  2 ", "  3 ", "  4 "};
  return (wide ? kWide : kNarrow)[q & 3];
}

uint32_t show_dscp(uint32_t, xcmd_ctx*) {
  if (mode_now() != kQosModeDscp) {
    con_puts("Warning : Current mode is not DSCP ! ");
    return XCMD_OK;
  }
  con_printf("DSCP %5c Queue       %6c DSCP %5c Queue   \n", ' ', ' ', ' ');
  con_printf("%s \n", std::string(56, '-').c_str());
  for (uint32_t d = 0; d < 64; ++d) {
    if (d != 0 && d % 40 == 0) {
      const XcPage pg = xc_page_wait(kXcPromptPress, true);
      if (pg == XcPage::ended) return XCMD_LOGOUT;
      if (pg == XcPage::quit) {
        con_printf("\n");
        return XCMD_OK;
      }
    }
    uint32_t q = 0;
    qosmgr_dscp_base_get_by_index(d, &q);
    con_printf(" %2d %6c %-6s  ", static_cast<int>(d), ' ', queue_text(q, false));
    if (d % 2 == 0) con_printf("%12c", ' ');
    else con_printf("\n");
  }
  return XCMD_OK;
}

uint32_t show_prec(uint32_t, xcmd_ctx*) {
  if (mode_now() != kQosModeTos) {
    con_puts(" Warning : Current mode is not ip precedence ! ");
    return XCMD_OK;
  }
  con_printf("IP-precedence %8c Queue    \n", ' ');
  con_puts("------------------------------------ ");
  for (uint32_t t = 0; t < 8; ++t) {
    uint32_t q = 0;
    qosmgr_tos_base_get_by_index(t, &q);
    con_printf(" %6d %16c %4s\n", static_cast<int>(t), ' ', queue_text(q, true));
  }
  return XCMD_OK;
}

uint32_t show_port(uint32_t, xcmd_ctx* ctx) {
  const char* text = nullptr;
  uint32_t rv = 0;
  if (!xc_param(ctx, 0, &text, &rv)) return rv;
  const int32_t p = text != nullptr ? xcmd_uport_parse(text) : 0;
  if (p == 0) {
    con_puts(" Warning: Invalid port id! ");
    return XCMD_OK;
  }
  uint32_t on = 0;
  qosmgr_port_priority_get_by_index(static_cast<uint32_t>(p - 1), &on);
  con_puts(on == 1 ? " Port \t Status " : " Port  \t Status ");
  con_puts("------------------------------");
  con_printf("%2s %5c %2s\n", text, ' ', on == 1 ? "enable" : "disable");
  return XCMD_OK;
}

uint32_t show_all_ports(uint32_t, xcmd_ctx*) {
  con_printf(" Port %6c Status\n", ' ');
  con_puts("------------------------");
  int rows = 1;
  for (int32_t p = 1; p <= n_ports(); ++p) {
    if (rows == 21) {
      const XcPage pg = xc_page_wait(kXcPromptPress, true);
      if (pg == XcPage::ended) return XCMD_LOGOUT;
      if (pg == XcPage::quit) {
        con_printf("\n");
        return XCMD_OK;
      }
      rows = 0;
    }
    uint32_t on = 0;
    qosmgr_port_priority_get_by_index(static_cast<uint32_t>(p - 1), &on);
    con_printf("%4s %7c %s\n", word(p).c_str(), ' ', on == 1 ? "enable" : "disable");
    ++rows;
  }
  return XCMD_OK;
}

// ---- rows ------------------------------------------------------------------------------------

constexpr xcmd_enum_choice kAdvChoices[] = {
    {"dscp", "Enable DSCP mode", 0},
    {"ip_precedence", "Enable IP Precedence mode", 1},
    {"none", "Disable QoS advanced mode", 2},
};
constexpr xcmd_enum_choice kStatusChoices[] = {
    {"enable", "Enable port-based priority", 3},
    {"disable", "Disable port-based priority", 4},
};
constexpr xcmd_enum_choice kSchedChoices[] = {
    {"strict", "Set to Strict Priority", 5},
    {"wrr", "Set to Weight Round-Robin", 6},
};
constexpr xcmd_enum_choice kIfStatusChoices[] = {
    {"enable", "Enable port-based priority", 0},
    {"disable", "Disable port-based priority", 1},
};

constexpr XcmdToken kQos = xkw("qos", "Configure QoS");
constexpr char kQueueHelp[] = "Specify queue mapping";
constexpr char kQueueValue[] = "Enter queue number";

const XcmdRow kConfigureRows[] = {
    {kAdvanced, {kQos, xkw("qos-advanced", "Configure QoS advanced mode"), xchoice(0, kAdvChoices)},
     xchandler_configure_qos, xcsave_configure_qos},
    {kCos,
     {kQos, xkw("cos", "Configure 802.1p priority queue mapping"), xkw("priority", "Specify 802.1p priority"),
      xint(1, nullptr, "Enter 802.1p priority", 0, 7), xkw("queue", "Specify 802.1p queue mapping"),
      xint(2, nullptr, kQueueValue, 1, 4)},
     xchandler_configure_qos, xcsave_configure_qos},
    {kDscp,
     {kQos, xkw("dscp", "Specify DSCP value"), xint(3, nullptr, "Enter DSCP value", 0, 63), xkw("queue", kQueueHelp),
      xint(4, nullptr, kQueueValue, 1, 4)},
     xchandler_configure_qos, xcsave_configure_qos},
    {kPortBased,
     {kQos, xkw("port-based", "Configure port-based priority mapping"), xkw("port", "Specify port number"),
      xword(5, "1-24,g1,g2", "Enter port number", 1, 2), xkw("status", "Specify port-based priority status"),
      xchoice(6, kStatusChoices)},
     xchandler_configure_qos, xcsave_configure_qos},
    {kScheduling, {kQos, xkw("scheduling", "Configure QoS scheduling mode"), xchoice(7, kSchedChoices)},
     xchandler_configure_qos, xcsave_configure_qos},
    {kPrecedence,
     {kQos, xkw("ip-precedence", "Configure IP precedence queue mapping"),
      xint(8, nullptr, "Specify IP precedence value", 0, 7), xkw("queue", kQueueHelp),
      xint(9, nullptr, kQueueValue, 1, 4)},
     xchandler_configure_qos, xcsave_configure_qos},
    {kWrr,
     {kQos, xkw("wrr", "Configure queue weight for Weight Round Robin"), xkw("weight", "Specify queue weight"),
      xint(10, nullptr, "Enter queue weight", 1, 15), xkw("queue", kQueueHelp), xint(11, nullptr, kQueueValue, 1, 4)},
     xchandler_configure_qos, xcsave_configure_qos},
};

const XcmdRow kInterfaceRows[] = {
    {kIfPortBased,
     {xkw("qos", "Configure port-based QoS priority mapping"), xkw("port-based", "Specify port-based QoS"),
      xkw("status", "Specify port-based priority status"), xchoice(0, kIfStatusChoices)},
     xchandler_interface_qos, xcsave_interface_qos},
};

constexpr XcmdToken kShow = xkw("show", "Show configured data");
constexpr XcmdToken kShowQos = xkw("qos", "Display class of service information");
constexpr XcmdToken kShowAdv = xkw("advanced", "Display qos advanced mode information");
constexpr XcmdToken kShowPortBased = xkw("port-based", "Display class of service information");

const XcmdRow kGlobalRows[] = {
    {kShowCos, {kShow, kShowQos, xkw("cos", "Display the cos mapping")}, xchandler_global_show},
    {kShowQueue, {kShow, kShowQos, xkw("queue-settings", "Display the queue-settings mapping")},
     xchandler_global_show},
    {kShowMode, {kShow, kShowQos, kShowAdv, xkw("mode", "Display mode of qos")}, xchandler_global_show},
    {kShowDscp, {kShow, kShowQos, kShowAdv, xkw("dscp", "Display qos dscp mapping")}, xchandler_global_show},
    {kShowPrec, {kShow, kShowQos, kShowAdv, xkw("ip-precedence", "Display qos ip precedence mapping")},
     xchandler_global_show},
    {kShowPort,
     {kShow, kShowQos, kShowPortBased, xkw("port", "Display class of service information"),
      xword(0, "1-24,g1-g2", "Enter an interface number", 1, 2)},
     xchandler_global_show},
    {kShowAllPorts, {kShow, kShowQos, kShowPortBased, xkw("all", "Display all switch interfaces' cos settings")},
     xchandler_global_show},
};

constexpr XcmdShowBranch kShowBranches[] = {
    {kShowCos, show_cos},   {kShowQueue, show_queue}, {kShowMode, show_mode},          {kShowDscp, show_dscp},
    {kShowPrec, show_prec}, {kShowPort, show_port},   {kShowAllPorts, show_all_ports},
};

int qos_interface_probe(int32_t p) {
  uint32_t on = 0;
  return p >= 1 && qosmgr_port_priority_get_by_index(static_cast<uint32_t>(p - 1), &on) == 1 && on == 1 ? 1 : 0;
}

// The end of one index walk of the save handler: the last index gives 0 when
// written, else -2; others -1 when written, else -3.
uint32_t walk_result(bool written, bool last) {
  if (last) return written ? XCMD_SAVE_LAST : XCMD_SAVE_END;
  return written ? XCMD_SAVE_NEXT : XCMD_SAVE_SKIP;
}

// The maps and weights a mode hides are kept all the same (the DSCP map
// while the mode is ToS or off, the precedence map while it is DSCP or off,
// the WRR weights under strict scheduling), and a line of them is refused
// unless its mode is in force: a text writes them under their own mode
// first, so that a factory switch takes them, and the mode in force after.
struct Hidden {
  std::vector<std::string> lines;
};

void hidden_map(Hidden* h, const char* mode_line, const char* format, uint32_t entries,
                int (*get)(uint32_t, uint32_t*), uint32_t (*factory)(uint32_t)) {
  const size_t before = h->lines.size();
  for (uint32_t i = 0; i < entries; ++i) {
    uint32_t q = 0;
    if (get(i, &q) != 1 || q == factory(i)) continue;
    char line[48];
    std::snprintf(line, sizeof line, format, static_cast<unsigned>(i), static_cast<unsigned>(q + 1));
    h->lines.emplace_back(line);
  }
  if (h->lines.size() != before) h->lines.insert(h->lines.begin() + static_cast<std::ptrdiff_t>(before), mode_line);
}

uint32_t write_lines(xcmd_ctx* ctx, const Hidden& h) {
  for (const std::string& line : h.lines) {
    if (const uint32_t r = xcmd_save_line(ctx, line.c_str()); r != XCMD_OK) return r;
  }
  return XCMD_OK;
}

int dscp_get(uint32_t i, uint32_t* q) { return qosmgr_dscp_base_get_by_index(i, q); }
int tos_get(uint32_t i, uint32_t* q) { return qosmgr_tos_base_get_by_index(i, q); }

}  // namespace

const XcmdGroup xc_qos_global = {"qos", XcmdModeId::global, kGlobalRows, kShowBranches};
const XcmdGroup xc_qos_configure = {"qos", XcmdModeId::configure, kConfigureRows};
const XcmdGroup xc_qos_interface = {"qos", XcmdModeId::interface, kInterfaceRows, {}, qos_interface_probe};

uint32_t xchandler_configure_qos(uint32_t id, xcmd_ctx* ctx) {
  uint32_t rv = 0;
  switch (id) {
    case kAdvanced: {
      uint32_t c = 0;
      if (!xc_param(ctx, 0, &c, &rv)) return rv;
      if (c > 2) return 23;
      static constexpr uint32_t kMode[3] = {kQosModeDscp, kQosModeTos, kQosModeDisabled};
      static constexpr const char* kText[3] = {"QoS baseado em DSCP", "QoS baseado em ToS", "Desativado"};
      qosmgr_mode_set(kMode[c]);
      event_logf(LOG_INFO, LOGMOD_QOS, "%s : %s!", "Conf. Avancada de QoS", kText[c]);
      return XCMD_OK;
    }
    case kCos: {
      uint32_t p = 0;
      uint32_t q = 0;
      if (!xc_param(ctx, 1, &p, &rv) || !xc_param(ctx, 2, &q, &rv)) return rv;
      if (bcmx_cosq_mapping_set(static_cast<int>(p), static_cast<int>(q) - 1) == BCM_E_NONE) {
        event_logf(LOG_INFO, LOGMOD_QOS, "CoS: Priority = %d %s %d", static_cast<int>(p), "mapa para a fila",
                   static_cast<int>(q));
      } else {
        xc_refuse(LOG_WARNING, LOGMOD_QOS, "%d: Definir Mapa de QoS : Mapa de fila CoS nao pode ser configurado",
                   static_cast<int>(p));
      }
      return XCMD_OK;
    }
    case kDscp: {
      uint32_t d = 0;
      uint32_t q = 0;
      if (!xc_param(ctx, 3, &d, &rv) || !xc_param(ctx, 4, &q, &rv)) return rv;
      if (mode_now() != kQosModeDscp) {
        xc_refuse(LOG_WARNING, LOGMOD_QOS, "%s!\n", "Modo Avancado de QoS nao e DSCP no momento");
        return XCMD_OK;
      }
      qosmgr_dscp_base_set_by_index(d, q - 1);
      event_logf(LOG_INFO, LOGMOD_QOS, "QoS: DSCP = %d %s %d", static_cast<int>(d), kPrio, static_cast<int>(q));
      return XCMD_OK;
    }
    case kPrecedence: {
      uint32_t t = 0;
      uint32_t q = 0;
      if (!xc_param(ctx, 8, &t, &rv) || !xc_param(ctx, 9, &q, &rv)) return rv;
      if (mode_now() != kQosModeTos) {
        xc_refuse(LOG_WARNING, LOGMOD_QOS, "QoS: %s!", "Modo Avancado de QoS nao e ToS no momento");
        return XCMD_OK;
      }
      qosmgr_tos_base_set_by_index(t, q - 1);
      event_logf(LOG_INFO, LOGMOD_QOS, "QoS: TOS = %d %s %d", static_cast<int>(t), kPrio, static_cast<int>(q));
      return XCMD_OK;
    }
    case kPortBased: {
      const char* text = nullptr;
      uint32_t c = 0;
      if (!xc_param(ctx, 5, &text, &rv) || !xc_param(ctx, 6, &c, &rv)) return rv;
      const int32_t p = text != nullptr ? xcmd_uport_parse(text) : 0;
      if (p == 0) {
        xc_warn_invalid_port();
        return XCMD_OK;
      }
      if (c != 3 && c != 4) return 23;
      const int on = c == 3 ? 1 : 0;
      qos_port_mod_priority_by_index(static_cast<uint32_t>(p - 1), on);
      event_logf(LOG_INFO, LOGMOD_QOS, "QoS: Port = %s %s %d", text, kPrio, on);
      return XCMD_OK;
    }
    case kScheduling: {
      uint32_t c = 0;
      if (!xc_param(ctx, 7, &c, &rv)) return rv;
      if (c != 5 && c != 6) return 23;
      Sched s;
      if (!sched_read(&s)) return XCMD_OK;
      s.mode = c == 5 ? BCM_COSQ_STRICT : BCM_COSQ_WEIGHTED_ROUND_ROBIN;
      if (!sched_write(s)) return XCMD_OK;
      event_logf(LOG_INFO, LOGMOD_QOS,
                 c == 5 ? "%s : Scheduling Mode = Strict Priority" : "%s : Scheduling Mode = Weighted Round Robin",
                 kMapa);
      return XCMD_OK;
    }
    case kWrr: {
      uint32_t w = 0;
      uint32_t q = 0;
      if (!xc_param(ctx, 10, &w, &rv) || !xc_param(ctx, 11, &q, &rv)) return rv;
      Sched s;
      if (!sched_read(&s)) return XCMD_OK;
      if (s.mode != BCM_COSQ_WEIGHTED_ROUND_ROBIN) {
        xc_refuse(LOG_WARNING, LOGMOD_QOS, "QoS: %s!", "Algoritmo de Enfileiramento agora e Strict Priority");
        return XCMD_OK;
      }
      s.weights[(q - 1) & 3] = static_cast<int>(w);
      if (!sched_write(s)) return XCMD_OK;
      event_logf(LOG_INFO, LOGMOD_QOS, "WRR:  Weight = %d %s %d", static_cast<int>(w), "mapa para a fila",
                 static_cast<int>(q));
      return XCMD_OK;
    }
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xcsave_configure_qos(uint32_t id, uint32_t i, xcmd_ctx* ctx) {
  const uint32_t mode = mode_now();
  switch (id) {
    case kAdvanced: {
      Hidden h;
      if (mode != kQosModeDscp) {
        hidden_map(&h, "qos qos-advanced dscp", "qos dscp %u queue %u", 64, dscp_get, default_dscp_queue);
      }
      if (mode != kQosModeTos) {
        hidden_map(&h, "qos qos-advanced ip_precedence", "qos ip-precedence %u queue %u", 8, tos_get,
                   default_queue);
      }
      if (uint32_t rv = write_lines(ctx, h); rv != 0) return rv;
      // Off is the factory's mode: written only after a hidden map's mode.
      const uint32_t choice = mode == kQosModeDscp ? 0 : mode == kQosModeTos ? 1 : 2;
      if (choice == 2 && (h.lines.empty() || mode != kQosModeDisabled)) return XCMD_SAVE_END;
      if (uint32_t rv = xcmd_param_set(ctx, 0, choice); rv != 0) return rv;
      return XCMD_SAVE_LAST;
    }
    case kCos: {
      if (i > 7) return XCMD_SAVE_END;
      int q = 0;
      const bool differs = bcmx_cosq_mapping_get(static_cast<int>(i), &q) == BCM_E_NONE &&
                           static_cast<uint32_t>(q) != default_queue(i);
      if (differs) {
        uint32_t rv = xcmd_param_set(ctx, 1, i);
        if (rv == 0) rv = xcmd_param_set(ctx, 2, static_cast<uint32_t>(q + 1));
        if (rv != 0) return rv;
      }
      return walk_result(differs, i == 7);
    }
    case kDscp: {
      if (mode != kQosModeDscp || i > 63) return XCMD_SAVE_END;
      uint32_t q = 0;
      const bool differs = qosmgr_dscp_base_get_by_index(i, &q) == 1 && q != default_dscp_queue(i);
      if (differs) {
        uint32_t rv = xcmd_param_set(ctx, 3, i);
        if (rv == 0) rv = xcmd_param_set(ctx, 4, q + 1);
        if (rv != 0) return rv;
      }
      return walk_result(differs, i == 63);
    }
    case kPortBased: {
      const auto n = static_cast<uint32_t>(n_ports());
      if (i >= n) return XCMD_SAVE_END;
      uint32_t on = 0;
      const bool written = qosmgr_port_priority_get_by_index(i, &on) == 1 && on == 1;
      if (written) {
        const std::string w = word(static_cast<int32_t>(i + 1));
        uint32_t rv = xcmd_param_set(ctx, 5, reinterpret_cast<xcmd_value>(w.c_str()));
        if (rv == 0) rv = xcmd_param_set(ctx, 6, 3);
        if (rv != 0) return rv;
      }
      return walk_result(written, i + 1 == n);
    }
    case kScheduling: {
      Sched s;
      if (bcmx_cosq_sched_get(&s.mode, s.weights, &s.delay) != BCM_E_NONE || s.mode != BCM_COSQ_STRICT) {
        return XCMD_SAVE_END;
      }
      // The weights strict scheduling keeps, taken under the factory's WRR.
      Hidden h;
      for (int q = 0; q < 4; ++q) {
        if (s.weights[q] == (1 << q)) continue;
        h.lines.push_back("qos wrr weight " + std::to_string(s.weights[q]) + " queue " + std::to_string(q + 1));
      }
      if (uint32_t rv = write_lines(ctx, h); rv != 0) return rv;
      if (uint32_t rv = xcmd_param_set(ctx, 7, 5); rv != 0) return rv;
      return XCMD_SAVE_LAST;
    }
    case kPrecedence: {
      if (mode != kQosModeTos || i > 7) return XCMD_SAVE_END;
      uint32_t q = 0;
      const bool differs = qosmgr_tos_base_get_by_index(i, &q) == 1 && q != default_queue(i);
      if (differs) {
        uint32_t rv = xcmd_param_set(ctx, 8, i);
        if (rv == 0) rv = xcmd_param_set(ctx, 9, q + 1);
        if (rv != 0) return rv;
      }
      return walk_result(differs, i == 7);
    }
    case kWrr: {
      Sched s;
      if (i > 3 || bcmx_cosq_sched_get(&s.mode, s.weights, &s.delay) != BCM_E_NONE ||
          s.mode != BCM_COSQ_WEIGHTED_ROUND_ROBIN) {
        return XCMD_SAVE_END;
      }
      const bool differs = s.weights[i] != (1 << i);
      if (differs) {
        uint32_t rv = xcmd_param_set(ctx, 10, static_cast<uint32_t>(s.weights[i]));
        if (rv == 0) rv = xcmd_param_set(ctx, 11, i + 1);
        if (rv != 0) return rv;
      }
      return walk_result(differs, i == 3);
    }
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xchandler_interface_qos(uint32_t id, xcmd_ctx* ctx) {
  if (id != kIfPortBased) return XCMD_E_WRONG_COMMAND;
  uint32_t c = 0;
  uint32_t rv = 0;
  if (!xc_param(ctx, 0, &c, &rv)) return rv;
  if (c > 1) return 23;
  const int32_t p = xc_interface_port(ctx);
  qos_port_mod_priority_by_index(static_cast<uint32_t>(p - 1), c == 0 ? 1 : 0);
  event_logf(LOG_INFO, LOGMOD_QOS, "%s : %s", "Definir aprimoramento QoS", "Alterar mapa de QoS baseado em portas");
  return XCMD_OK;
}

uint32_t xcsave_interface_qos(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  if (id != kIfPortBased) return XCMD_E_WRONG_COMMAND;
  if (qos_interface_probe(xc_interface_save_port(ctx)) != 1) return XCMD_SAVE_END;
  if (uint32_t rv = xcmd_param_set(ctx, 0, 0); rv != 0) return rv;
  return XCMD_SAVE_LAST;
}

uint32_t xcleftout_qos(xcmd_ctx* ctx) {
  constexpr int kFactoryQueues = 4;
  int queues = kFactoryQueues;
  if (bcmx_cosq_config_get(&queues) != BCM_E_NONE || queues == kFactoryQueues) return XCMD_OK;
  char note[48];
  std::snprintf(note, sizeof note, "qos traffic classes (%d)", queues);
  return xcmd_save_note(ctx, note);
}
