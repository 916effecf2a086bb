// The trunk page: the distribution criterion shared by the static trunks and
// the member ports of each trunk that LACP does not run. The whole form is
// checked before the first trunk is touched; the trunk manager programs the
// chip and keeps its record; the page then saves the "trunk" item.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "core/ports/lacp_ports.h"
#include "core/ports/upbmp.h"
#include "managers/trunk/trunk_item.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/kit/bcm_trunk.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

int ssploop_trunk_static_tag_index(const SspTagParams* params, uint32_t index, WebRequest* req);

namespace {

constexpr uint32_t kMaxTrunks = 8;
constexpr uint32_t kPortsPerTrunk = 4;
constexpr const char* kTitle = "Configurar Entroncamento";

// A user-port bitmap that frees itself.
struct Bitmap {
  UserPortBitmap b{};
  Bitmap() = default;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  ~Bitmap() {
    if (b.bytes != nullptr) upbmp_free(&b);
  }
  bool alloc() { return upbmp_alloc(&b, board_info().uport_count) == 0; }
  bool has(int32_t p) { return upbmp_test(&b, p) == 1; }
};

uint32_t trunk_count() {
  const uint32_t t = board_info().trunk_count;
  return t < kMaxTrunks ? t : kMaxTrunks;
}
int32_t port_count() { return board_info().uport_count; }

bool port_runs_lacp(int32_t uport) { return lacp_port_check(uport - 1) == 0; }

// Up to four members of trunk t in port order (0 for an empty place).
std::array<int32_t, kPortsPerTrunk> members_of(uint32_t t) {
  std::array<int32_t, kPortsPerTrunk> out{};
  Bitmap m;
  if (trunkmgr_ports_get(static_cast<int32_t>(t), &m.b) != 0) return out;
  uint32_t k = 0;
  for (int32_t p = 1; p <= port_count() && k < kPortsPerTrunk; ++p) {
    if (m.has(p)) out[k++] = p;
  }
  return out;
}

// A trunk with a member that runs LACP belongs to LACP.
bool lacp_trunk(uint32_t t) {
  for (int32_t p : members_of(t)) {
    if (p != 0 && port_runs_lacp(p)) return true;
  }
  return false;
}

const char* criterion_text(int c) {
  switch (c) {
    case 1:
      return "Criterion : SA";
    case 2:
      return "Criterion : DA";
    default:
      return "Criterion : SA + DA";
  }
}

// The trunk number a table cell shows: row + 1 in the first column (10),
// row + (T+1)/2 + 1 in the second (13); 0 for none.
uint32_t cell_trunk(uint32_t row, uint32_t column) {
  if (column == 10) return row + 1;
  if (column == 13) return row + (trunk_count() + 1) / 2 + 1;
  return 0;
}

int refuse(SspHandlerCall* call, WebRequest* req, const char* message) {
  return web_error_page(call, req, kTitle, message, kWebRetryText, kWebRetryAction);
}

// One trunk of the form, read and checked.
struct PostedTrunk {
  bool posted = false;  // a variable for the trunk was sent
  bool lacp = false;    // LACP's trunk: left alone
  Bitmap members;
  int32_t count = 0;
  std::array<int32_t, kPortsPerTrunk> ports{};
};

// Reads trunk t's member list ("p, p, 0, 0") into pt. nullptr when it is
// good, else the refusal's message (an event logged where there is one).
const char* read_members(uint32_t t, const char* text, PostedTrunk* pt, const Bitmap& taken) {
  const uint32_t trunks = trunk_count();
  const int32_t n = port_count();
  std::string list(text);
  char* cursor = nullptr;
  for (char* tok = web_strtok_r(list.data(), ",", &cursor); tok != nullptr; tok = web_strtok_r(nullptr, ",", &cursor)) {
    while (*tok == ' ') ++tok;
    size_t len = std::strlen(tok);
    while (len > 0 && tok[len - 1] == ' ') tok[--len] = '\0';
    if (len == 0) continue;
    uint32_t p = 0;
    if (!web_form_u32(tok, static_cast<uint32_t>(n), &p)) return "upbmp_add falhou";
    if (p == 0) continue;
    const auto port = static_cast<int32_t>(p);
    const bool gigabit = port >= n - 1;
    const bool gigabit_trunk = t == trunks - 1;
    if (gigabit && !gigabit_trunk) {
      event_logf(LOG_WARNING, LOGMOD_TRUNKING, "%s", "Portas GE (25, 26) sao limitadas grupo de  tronco 3");
      return "Portas GE (25 e 26) s\xe3o limitadas ao Grupo LAG 3";
    }
    if (!gigabit && gigabit_trunk) {
      event_logf(LOG_WARNING, LOGMOD_TRUNKING, "%s", " Portas FE (1 a 24) sao limitadas ao grupo de  troncos 1 e 2");
      return "Portas FE (1 a 24) s\xe3o limitadas ao Grupo LAG 1 e 2";
    }
    if (port_runs_lacp(port)) {
      event_logf(LOG_WARNING, LOGMOD_TRUNKING, "%s %d %s", "portas", port, "definir da web japossui LACP ativo.");
      return "Algumas portas j\xe1 est\xe3o ativas com LACP";
    }
    if (pt->members.has(port)) continue;
    // A port named by two trunks of the form.
    if (upbmp_test(const_cast<UserPortBitmap*>(&taken.b), port) == 1) return "upbmp_add falhou";
    if (pt->count == static_cast<int32_t>(kPortsPerTrunk)) {
      event_logf(LOG_WARNING, LOGMOD_TRUNKING, "%s",
                 "Definicao de numero de portas trunking > maximo  numero de portas por trunking");
      return "N\xfam. de portas > m\xe1x. n\xfam de portas por Grupo";
    }
    upbmp_add(&pt->members.b, port);
    pt->ports[static_cast<size_t>(pt->count++)] = port;
  }
  if (pt->count == 1) return "# of ports at least >= 2 ports per trunk";
  return nullptr;
}

// Every VLAN holds all of the members or none of them. 0 when so, else the
// VID that splits them (the message is written into out).
uint32_t split_vlan(PostedTrunk* pt) {
  if (pt->count == 0) return 0;
  const uint16_t vlans = wss_vlanmgr_count();
  for (uint32_t row = 0; row < vlans; ++row) {
    const uint32_t vid = wss_vlanmgr_vid_get(row);
    if (vid == 0 || vid >= 4095) {
      event_logf(LOG_WARNING, LOGMOD_TRUNKING, "%s", "Obter VLAN ID falhou");
      return vid == 0 ? 4095 : vid;
    }
    Bitmap member;
    Bitmap untagged;
    if (wss_vlanmgr_get(vid, &member.b, &untagged.b) != 0) {
      event_logf(LOG_WARNING, LOGMOD_TRUNKING, "%s", "Obter VLAN da porta falhou");
      return vid;
    }
    int32_t in = 0;
    for (int32_t k = 0; k < pt->count; ++k) in += member.has(pt->ports[static_cast<size_t>(k)]) ? 1 : 0;
    if (in > 0 && in < pt->count) return vid;
  }
  return 0;
}

}  // namespace

// ---- CGI handler --------------------------------------------------------------

int ssphandler_trunk_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  const uint32_t trunks = trunk_count();
  // The criterion and one list per trunk, in that order and by name; a
  // form with more variables, or named otherwise, changes nothing.
  if (call->count < 1 || call->count > trunks + 1 || std::strcmp(call->vars[0].name, "trunk_criteria") != 0) return 0;
  for (uint32_t i = 1; i < call->count; ++i) {
    char name[24];
    std::snprintf(name, sizeof(name), "tgmember%u", i);
    if (std::strcmp(call->vars[i].name, name) != 0) return 0;
  }
  uint32_t criterion = 0;
  if (!web_form_u32(call->vars[0].value, 3, &criterion) || criterion == 0) return 0;

  std::array<PostedTrunk, kMaxTrunks> posted;
  Bitmap taken;
  if (!taken.alloc()) {
    event_logf(LOG_ERROR, LOGMOD_TRUNKING, "%s", "Alocar mapa de bit da porta do usuario falhou");
    return refuse(call, req, "upbmp_alloc falhou");
  }
  // Every trunk is checked before any is changed.
  for (uint32_t t = 0; t < trunks; ++t) {
    posted[t].lacp = lacp_trunk(t);
    // A trunk whose list was not sent keeps its members.
    posted[t].posted = t + 1 < call->count;
  }
  for (uint32_t t = 0; t < trunks; ++t) {
    PostedTrunk& pt = posted[t];
    if (pt.lacp || !pt.posted) continue;
    if (!pt.members.alloc()) {
      event_logf(LOG_ERROR, LOGMOD_TRUNKING, "%s", "Alocar mapa de bit da porta do usuario falhou");
      return refuse(call, req, "upbmp_alloc falhou");
    }
    const char* why = read_members(t, call->vars[t + 1].value, &pt, taken);
    if (why != nullptr) return refuse(call, req, why);
    for (int32_t k = 0; k < pt.count; ++k) {
      const int32_t p = pt.ports[static_cast<size_t>(k)];
      // A port of a trunk that the form leaves alone stays there.
      const int32_t owner = trunkmgr_trunk_of_port(p);
      if (owner >= 0 && static_cast<uint32_t>(owner) != t) {
        if (posted[static_cast<size_t>(owner)].lacp) return refuse(call, req, "Algumas portas j\xe1 est\xe3o ativas com LACP");
        if (static_cast<uint32_t>(owner) + 1 >= call->count) return refuse(call, req, "upbmp_add falhou");
      }
      upbmp_add(&taken.b, p);
    }
    const uint32_t vid = split_vlan(&pt);
    if (vid != 0) {
      event_logf(LOG_WARNING, LOGMOD_TRUNKING, "%s %d", "Membro do Tronco nao pertence a mesma  VLAN",
                 static_cast<int>(vid));
      char message[80];
      std::snprintf(message, sizeof(message), "All trunk %u members don't belong to vlan %u", t + 1, vid);
      return refuse(call, req, message);
    }
    // Members take PVID 1, so they must be members of VLAN 1.
    for (int32_t k = 0; k < pt.count; ++k) {
      if (wss_vlanmgr_port_is_member(1, static_cast<uint32_t>(pt.ports[static_cast<size_t>(k)])) != 1) {
        event_logf(LOG_ERROR, LOGMOD_TRUNKING, "%s", "Definicao de PVID das portas para VID padrao falhou");
        return refuse(call, req, "PVID_set falhou");
      }
    }
  }
  // A port that leaves a trunk of the form for another one is taken by the
  // later trunk only after the earlier has let it go: trunks that lose
  // members are programmed first.
  for (uint32_t pass = 0; pass < 2; ++pass) {
    for (uint32_t t = 0; t < trunks; ++t) {
      PostedTrunk& pt = posted[t];
      if (pt.lacp || !pt.posted) continue;
      Bitmap old;
      bool gains = false;
      const bool had = trunkmgr_ports_get(static_cast<int32_t>(t), &old.b) == 0;
      for (int32_t k = 0; k < pt.count; ++k) {
        const int32_t p = pt.ports[static_cast<size_t>(k)];
        if (!had || !old.has(p)) gains = gains || trunkmgr_trunk_of_port(p) >= 0;
      }
      if ((pass == 0) == gains) continue;
      if (pt.count > 0 && wss_vlanmgr_pvid_set(&pt.members.b, 1, nullptr) != 0) {
        event_logf(LOG_ERROR, LOGMOD_TRUNKING, "%s", "Definicao de PVID das portas para VID padrao falhou");
        return refuse(call, req, "PVID_set falhou");
      }
      const int rc = trunk_static_set(static_cast<int32_t>(t), &pt.members.b, static_cast<int>(criterion));
      if (rc == kTrunkFlushFailed) {
        event_logf(LOG_ERROR, LOGMOD_TRUNKING, "%s", "Falha ao excluir endereco L2 associado a porta membro do tronco");
        return refuse(call, req, "trunkcbk_del_l2_trunk_member_change falhou");
      }
      if (rc != 0 && rc != BCM_E_PARAM) {
        event_logf(LOG_WARNING, LOGMOD_TRUNKING, "%s %d", "Falha ao excluir id do grupo de troncos",
                   static_cast<int>(t));
        return refuse(call, req, "bcmx_trunk_destroy falhou");
      }
      if (rc == 0 && pt.count > 0) {
        char text[160];
        int len = std::snprintf(text, sizeof(text), "Set trunk (%s) : Trunk ID = %u, member ports =",
                                criterion_text(static_cast<int>(criterion)), t);
        for (int32_t k = 0; k < pt.count && len > 0 && static_cast<size_t>(len) < sizeof(text); ++k) {
          len += std::snprintf(text + len, sizeof(text) - static_cast<size_t>(len), " %d,",
                               pt.ports[static_cast<size_t>(k)]);
        }
        event_logf(LOG_INFO, LOGMOD_TRUNKING, "%s", text);
      }
    }
  }
  if (config_save_item("trunk") != 1) {
    event_logf(LOG_ERROR, LOGMOD_TRUNKING, "%s", "Salvar tronco atual para a nvram falhou");
    return refuse(call, req, "Falha ao salvar para a nvram");
  }
  return 0;
}

// ---- tags -----------------------------------------------------------------------

void sspvar_trunk_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t trunks = trunk_count();
  const uint32_t p1 = params->p[1];
  switch (params->p[0]) {
    case 3: {
      if (p1 >= trunks) break;
      const auto m = members_of(p1);
      ssp_tag_printf(req, result, "%d,%d,%d,%d", m[0], m[1], m[2], m[3]);
      break;
    }
    case 5:
      ssp_tag_int(result, static_cast<int32_t>(trunks));
      break;
    case 6:
      ssp_tag_int(result, static_cast<int32_t>(kPortsPerTrunk));
      break;
    case 7: {
      int psc = 1;
      for (uint32_t t = 0; t < trunks; ++t) {
        int v = 0;
        if (bcmx_trunk_psc_get(static_cast<int>(t), &v) == BCM_E_NONE) {
          psc = v;
          break;
        }
      }
      if (psc >= 1 && psc <= 3) ssp_tag_int(result, psc);
      break;
    }
    case 8:
      ssp_tag_int(result, static_cast<int32_t>(p1) + 1);
      break;
    case 9:
    case 11:
    case 12: {
      const uint32_t number = cell_trunk(p1, params->p[2]);
      if (number == 0 || number > trunks) {
        if (params->p[0] != 12) ssp_tag_string(result, "&nbsp;");
        break;
      }
      if (params->p[0] == 9) {
        ssp_tag_printf(req, result, "Trunk %2u", number);
      } else if (params->p[0] == 11) {
        ssp_tag_string(result, lacp_trunk(number - 1) ? "LACP" : "Static");
      } else {
        ssp_tag_int(result, static_cast<int32_t>(number));
      }
      break;
    }
    default:
      break;
  }
}

void sspvar_trunk_loop_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  if (params->p[0] == 4) {
    if (params->p[1] < trunk_count()) ssp_tag_int(result, lacp_trunk(params->p[1]) ? 1 : 0);
  } else if (params->p[0] == 8) {
    const auto* cursor = static_cast<const int32_t*>(
        ssp_private_get(req, reinterpret_cast<uintptr_t>(&ssploop_trunk_static_tag_index)));
    if (cursor != nullptr && *cursor >= 0) ssp_tag_int(result, *cursor + 1);
  }
}

// The n-th port (loop index in p1) that does not run LACP, "%02d".
void sspvar_trunk_port_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  uint32_t seen = 0;
  for (int32_t p = 1; p <= port_count(); ++p) {
    if (port_runs_lacp(p)) continue;
    if (seen++ == params->p[1]) {
      ssp_tag_printf(req, result, "%02d", p);
      return;
    }
  }
}

int ssploop_trunk_criteria_tag_index(const SspTagParams* params, uint32_t index, WebRequest* /*req*/) {
  return index == 0 && params->p[0] <= 2 ? 1 : 0;
}

int ssploop_trunk_row_tag_index(const SspTagParams* /*params*/, uint32_t index, WebRequest* /*req*/) {
  return index < (trunk_count() + 1) / 2 ? 1 : 0;
}

int ssploop_trunk_tag_index(const SspTagParams* /*params*/, uint32_t index, WebRequest* /*req*/) {
  return index < trunk_count() ? 1 : 0;
}

int ssploop_trunk_static_tag_index(const SspTagParams* /*params*/, uint32_t index, WebRequest* req) {
  const auto key = reinterpret_cast<uintptr_t>(&ssploop_trunk_static_tag_index);
  auto* cursor = static_cast<int32_t*>(ssp_private_get(req, key));
  if (cursor == nullptr) cursor = static_cast<int32_t*>(ssp_private_alloc(req, key, sizeof(int32_t)));
  if (cursor == nullptr) return 0;
  // Index 0 starts before trunk 0 (the loop may be walked again).
  if (index == 0) *cursor = -1;
  for (auto t = static_cast<uint32_t>(*cursor + 1); t < trunk_count(); ++t) {
    if (!lacp_trunk(t)) {
      *cursor = static_cast<int32_t>(t);
      return 1;
    }
  }
  *cursor = static_cast<int32_t>(trunk_count());
  return 0;
}

int ssploop_trunk_once_tag_index(const SspTagParams* params, uint32_t index, WebRequest* /*req*/) {
  return index == 0 && params->p[0] == 4 ? 1 : 0;
}

int ssploop_trunk_port_tag_index(const SspTagParams* /*params*/, uint32_t index, WebRequest* /*req*/) {
  uint32_t seen = 0;
  for (int32_t p = 1; p <= port_count(); ++p) seen += port_runs_lacp(p) ? 0 : 1;
  return index < seen ? 1 : 0;
}
