// The MSTP pages: MSTP on and off, the region, the bridge times and hops,
// bridge priorities per instance, the instances and their VLANs, the CIST
// port settings, the port priority and path cost per instance and the port
// status per instance. Every setting lives in the MSTP engine; a handler
// checks the whole form, asks the engine, and saves "mstp" (and
// "mstp_extend" for the times) only when the engine took the change.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config/serialize.h"
#include "core/ports/board.h"
#include "managers/vlan/vlanmgr.h"
#include "stp/mstp_intf.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

int ssphandler_mstpsetbp_h_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mstisetv_h_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mstpps_h_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mstpshowppc_h_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mstpsetppc_h_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mstpsetpp_h_cgi(SspHandlerCall* call, WebRequest* req);
int ssploop_mstp_vlanlist_tag_index(const SspTagParams* params, uint32_t index, WebRequest* req);

namespace {

constexpr const char* kNotRunning = "MSTP n\xe3o est\xe1 ativo!";
constexpr const char* kCheckFields = "Falha ao definir configura\xe7\xe3o. Verifique os valores nos campos!";
constexpr const char* kNotSaved = "Falha ao salvar para a nvram";
constexpr const char* kVlanListText =
    "Lista/n\xfamero de VLANs inv\xe1lida\n\r                               ex: 1,1008,2,4-5,8,1001,1009-1015";
constexpr uint32_t kMaxSlot = 15;
constexpr uint32_t kNameMax = 32;
constexpr uint32_t kVlanListMax = 512;

int32_t port_count() { return board_info().uport_count; }
bool running() { return FE_Mstp_IsEnabled() == 1; }
uint32_t msti_count() { return FE_Mstp_InstanceCount(); }

int refuse(SspHandlerCall* call, WebRequest* req, const char* title, const char* message) {
  return web_error_page(call, req, title, message, kWebRetryText, kWebRetryAction);
}

// Saves the items; false when one could not be written.
bool save(bool extend) {
  if (config_save_item("mstp") != 1) return false;
  return !extend || config_save_item("mstp_extend") == 1;
}

bool named(const SspHandlerCall* call, uint32_t i, const char* name) {
  return i < call->count && std::strcmp(call->vars[i].name, name) == 0;
}

// ---- selections: private blocks of the request ----------------------------------

enum Selection : uintptr_t {
  kSelStatus = 0,     // instance of the port status page
  kSelPpcInst = 1,    // instance of the priority and cost form
  kSelPpcPort = 2,    // port of the priority and cost form
  kSelShowPpc = 3,    // instance of the priority and cost display
  kSelBridge = 4,     // instance of the bridge-priority page
  kSelVlanMap = 5,    // instance of the VLAN map page
  kSelPortCfg = 6,    // port of the port settings page
  kSelCursor = 7,     // the VLAN-list cursor
};

uintptr_t sel_key(Selection s) { return ssp_key(&ssphandler_mstpsetbp_h_cgi, s + 1); }

void store(WebRequest* req, Selection s, uint32_t value) {
  auto* slot = static_cast<uint32_t*>(ssp_private_get(req, sel_key(s)));
  if (slot == nullptr) slot = static_cast<uint32_t*>(ssp_private_alloc(req, sel_key(s), sizeof(uint32_t)));
  if (slot != nullptr) *slot = value;
}

uint32_t stored(WebRequest* req, Selection s, uint32_t fallback) {
  const auto* slot = static_cast<const uint32_t*>(ssp_private_get(req, sel_key(s)));
  return slot != nullptr ? *slot : fallback;
}

// A selected instance slot: 0..15 (the engine refuses slots not in use).
uint32_t read_slot(const char* text, uint32_t fallback) {
  uint32_t v = 0;
  return web_form_u32(text, kMaxSlot, &v) ? v : fallback;
}
uint32_t read_port(const char* text, uint32_t fallback) {
  uint32_t v = 0;
  return web_form_u32(text, static_cast<uint32_t>(port_count()), &v) && v >= 1 ? v : fallback;
}

// ---- engine reads -------------------------------------------------------------------

bool bridge(uint32_t slot, MstpBridgeInfo* out) {
  *out = MstpBridgeInfo{};
  return FE_Mstp_GetBridgeParam(static_cast<int16_t>(slot), out) == 0;
}
bool port_info(uint32_t uport, uint32_t slot, MstpPortInfo* out) {
  *out = MstpPortInfo{};
  if (uport < 1 || uport > static_cast<uint32_t>(port_count())) return false;
  return FE_Mstp_GetPortInstInfo(static_cast<int16_t>(uport - 1), static_cast<int32_t>(slot), out) == 0;
}
// The port priority as the pages show it: MSTIs keep it divided by 16.
uint32_t shown_priority(const MstpPortInfo& info, uint32_t slot) {
  return slot == 0 ? info.priority : info.priority * 16u;
}

// ---- VLAN lists ------------------------------------------------------------------

// The VLAN list of a form: digits, commas, blanks and dashes between two
// digits; at most kVlanListMax characters. Writes the list without blanks
// (the engine's form) to out and marks every VID in bitmap. False when the
// text is malformed.
bool parse_vlan_list(const char* text, std::string* out, uint8_t bitmap[512]) {
  std::memset(bitmap, 0, 512);
  out->clear();
  const size_t len = std::strlen(text);
  if (len == 0 || len > kVlanListMax) return false;
  for (size_t i = 0; i < len; ++i) {
    const char c = text[i];
    if (c == ' ') continue;
    if (c == '-') {
      if (i == 0 || i + 1 >= len || text[i - 1] < '0' || text[i - 1] > '9' || text[i + 1] < '0' || text[i + 1] > '9') {
        return false;
      }
    } else if (c != ',' && (c < '0' || c > '9')) {
      return false;
    }
    out->push_back(c);
  }
  // Items: N or N-M with 1 <= N <= M <= 4094; empty items (",,") refused.
  size_t pos = 0;
  const std::string& s = *out;
  while (pos <= s.size()) {
    size_t end = s.find(',', pos);
    if (end == std::string::npos) end = s.size();
    const std::string item = s.substr(pos, end - pos);
    if (item.empty()) return false;
    const size_t dash = item.find('-');
    uint32_t a = 0;
    uint32_t b = 0;
    if (dash == std::string::npos) {
      if (!web_form_u32(item.c_str(), 4095, &a)) return false;
      b = a;
    } else {
      if (!web_form_u32(item.substr(0, dash).c_str(), 4095, &a) ||
          !web_form_u32(item.substr(dash + 1).c_str(), 4095, &b)) {
        return false;
      }
    }
    if (a < 1 || a > b) return false;
    for (uint32_t v = a; v <= b; ++v) bitmap[v / 8] = static_cast<uint8_t>(bitmap[v / 8] | (1u << (v % 8)));
    pos = end + 1;
  }
  return true;
}

bool in_map(const uint8_t* map, uint32_t v) { return (map[v / 8] & (1u << (v % 8))) != 0; }

// True when every VID of the bitmap is a configured VLAN.
bool vlans_exist(const uint8_t bitmap[512]) {
  for (uint32_t v = 1; v <= 4095; ++v) {
    if (in_map(bitmap, v) && (v > 4094 || wss_vlanmgr_exists(v) != 1)) return false;
  }
  return true;
}

const char* vlan_code_text(int32_t rc, const char* instance_text) {
  switch (rc) {
    case kMstpErrInstance:
      return instance_text;
    case kMstpErrNotRunning:
      return kNotRunning;
    case kMstpErrStg:
      return "Inst\xe2ncia MSTP n\xe3o est\xe1 configurada";
    case kMstpErrVlanText:
      return kVlanListText;
    case kMstpErrVlan:
      return kCheckFields;
    default:
      return "Falha ao adicionar VLAN";
  }
}

// One chunk of an instance's VLAN list from the cursor (see the map tags).
void vlan_chunk(WebRequest* req, SspTagResult* result, uint32_t slot) {
  auto* cursor = static_cast<uint32_t*>(ssp_private_get(req, sel_key(kSelCursor)));
  uint32_t at = cursor != nullptr ? *cursor : 1;
  MstpConfigIdInfo info{};
  if (slot > kMaxSlot || FE_Mstp_GetConfigIdInfo(&info) != 0) {
    if (cursor != nullptr) *cursor = 4095;
    return;
  }
  const uint8_t* map = info.vlanMap[slot];
  // The next run of mapped VIDs at or after v: [first, last]; false if none.
  auto next_run = [map](uint32_t v, uint32_t* first, uint32_t* last) {
    while (v <= 4094 && !in_map(map, v)) ++v;
    if (v > 4094) return false;
    *first = v;
    while (v + 1 <= 4094 && in_map(map, v + 1)) ++v;
    *last = v;
    return true;
  };
  std::string text;
  uint32_t first = 0;
  uint32_t last = 0;
  bool more = next_run(at, &first, &last);
  while (more) {
    uint32_t nf = 0;
    uint32_t nl = 0;
    const bool after = next_run(last + 1, &nf, &nl);
    char run[32];
    if (first == last) {
      std::snprintf(run, sizeof run, after ? "%u, " : "%u", first);
    } else {
      std::snprintf(run, sizeof run, after ? "%u-%u, " : "%u-%u", first, last);
    }
    text += run;
    at = last + 1;
    if (!after) {
      at = 4095;
      break;
    }
    if (text.size() >= 70) {
      text += "<BR>";
      break;
    }
    first = nf;
    last = nl;
  }
  if (!more) at = 4095;
  if (cursor != nullptr) *cursor = at;
  ssp_tag_printf(req, result, "%s", text.c_str());
}

const char* yes_no(uint32_t v) { return v == 1 ? "Sim" : (v == 2 ? "Autom\xe1tico" : "N\xe3o"); }

}  // namespace

// ---- CGI handlers ---------------------------------------------------------------

int ssphandler_mstpset_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  constexpr const char* kTitle = "MSTP - Configura\xe7\xf5\x65s Gerais";
  if (call->count == 0) {
    // The unchecked box posts nothing; only a posted form switches MSTP off.
    if (req->method != SSP_METHOD_POST || !running()) return 0;
    if (FE_Mstp_Disable() != 0) return 0;
    if (!save(true)) return refuse(call, req, kTitle, kNotSaved);
    return 0;
  }
  if (call->count != 6) return 0;
  static constexpr const char* kNames[6] = {"mstpen", "RNAME", "RLEVEL", "mage", "fdelay", "mhop"};
  for (uint32_t i = 0; i < 6; ++i) {
    if (!named(call, i, kNames[i])) return refuse(call, req, kTitle, kCheckFields);
  }
  // The whole form is checked before MSTP is switched on.
  const char* name = web_form_value(call, 1);
  const size_t name_len = std::strlen(name);
  bool name_ok = name_len >= 1 && name_len <= kNameMax;
  // One word of printable characters, as the command line takes it, so that
  // the running configuration shows a line the command line reads back.
  for (size_t i = 0; name_ok && i < name_len; ++i) name_ok = name[i] > 0x20 && name[i] < 0x7f;
  uint32_t level = 0;
  uint32_t age = 0;
  uint32_t delay = 0;
  uint32_t hops = 0;
  if (!name_ok || !web_form_u32(web_form_value(call, 2), 65535, &level) ||
      !web_form_u32(web_form_value(call, 3), 40, &age) || age < 6 || !web_form_u32(web_form_value(call, 4), 30, &delay) ||
      delay < 4 || !web_form_u32(web_form_value(call, 5), 40, &hops) || hops < 1 || age > 2 * (delay - 1)) {
    return refuse(call, req, kTitle, kCheckFields);
  }
  bool changed = false;
  if (!running()) {
    const int rc = FE_Mstp_Enable();
    if (rc == kMstpErrMode) {
      return web_error_page(call, req, "Erro ao ativar MSTP", "RSTP J\xc1 EST\xc1 ATIVADO!", " Retornar ",
                            "document.location='mstp_cfgen.htm';");
    }
    if (rc != 0) return 0;
    changed = true;
  }
  MstpConfigIdInfo id{};
  if (FE_Mstp_GetConfigIdInfo(&id) != 0 || std::strcmp(id.name, name) != 0 || id.revision != level) {
    changed = FE_Mstp_ConfigBridgeConfigId(name, level) == 0 || changed;
  }
  MstpBridgeInfo cist{};
  if (bridge(0, &cist)) {
    const uint32_t a = age == cist.maxAge ? kMstpUnchanged : age;
    const uint32_t d = delay == cist.forwardDelay ? kMstpUnchanged : delay;
    const uint32_t h = hops == cist.maxHops ? kMstpUnchanged : hops;
    if (a != kMstpUnchanged || d != kMstpUnchanged || h != kMstpUnchanged) {
      changed = FE_Mstp_ConfigBridgeParam(a, kMstpUnchanged, d, kMstpUnchanged, h, kMstpUnchanged) == 0 || changed;
    }
  }
  if (changed && !save(true)) return refuse(call, req, kTitle, kNotSaved);
  return 0;
}

int ssphandler_mstpsetbp_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  constexpr const char* kTitle = "Definir Prioridade da Bridge";
  constexpr const char* kBadPriority = "Prioridade da Bridge inv\xe1lida";
  if (call->count != 3 || !named(call, 0, "minst") || !named(call, 1, "BPRIOR")) {
    return refuse(call, req, kTitle, kCheckFields);
  }
  uint32_t slot = 0;
  uint32_t prio = 0;
  if (!web_form_u32(web_form_value(call, 0), kMaxSlot, &slot)) {
    return refuse(call, req, kTitle, "Invalid mstp instance. Range is 0->15");
  }
  const char* text = web_form_value(call, 1);
  if (std::strlen(text) > 5 || !web_form_u32(text, 61440, &prio) || prio % 4096 != 0) {
    return refuse(call, req, kTitle, kBadPriority);
  }
  const int32_t rc = FE_Mstp_ConfigBridgePriority(prio, static_cast<int32_t>(slot));
  switch (rc) {
    case 0:
      if (!save(false)) return refuse(call, req, kTitle, kNotSaved);
      return 0;
    case kMstpErrInstance:
      return refuse(call, req, kTitle, "Invalid mstp instance. Range is 0->15");
    case kMstpErrNotRunning:
      return refuse(call, req, kTitle, kNotRunning);
    case kMstpErrBridgePriority:
      return refuse(call, req, kTitle, kBadPriority);
    default:
      return refuse(call, req, kTitle, kCheckFields);
  }
}

namespace {

// The map and unmap forms: "instno", "instid", "vlist". add: map to the
// instance (a new one in the next free slot), else unmap from it.
int vlan_form(SspHandlerCall* call, WebRequest* req, bool add) {
  constexpr const char* kListTitle = "Erro ao inserir VLANs na Inst\xe2ncia MSTP";
  const char* title = add ? "Erro ao inserir MST ID na Inst\xe2ncia MSTP" : kListTitle;
  const char* bad_instance =
      add ? "Valor inserido est\xe1 fora da intervalo!" : "Inst\xe2ncia MSTP inv\xe1lida. Faixa de 0->15";
  if (call->count != 3 || !named(call, 0, "instno") || !named(call, 1, "instid") || !named(call, 2, "vlist")) {
    return refuse(call, req, title, kCheckFields);
  }
  std::string list;
  uint8_t bitmap[512];
  if (!parse_vlan_list(web_form_value(call, 2), &list, bitmap) || !vlans_exist(bitmap)) {
    return refuse(call, req, kListTitle, "A VLAN inserida n\xe3o existe!");
  }
  uint32_t slot = 0;
  uint32_t msti = 0;
  if (!web_form_u32(web_form_value(call, 0), kMaxSlot, &slot)) return refuse(call, req, title, bad_instance);
  // The MSTI id matters for mapping only; unmapping takes any number.
  if (add && (!web_form_u32(web_form_value(call, 1), 4094, &msti) || msti < 1)) {
    return refuse(call, req, title, bad_instance);
  }
  if (!running()) return refuse(call, req, title, kNotRunning);
  // Checked against the engine's map first, so that a refusal leaves no VLAN
  // of the list moved: mapped VIDs come from the CIST (or are already in
  // the instance), unmapped ones must be in the instance.
  MstpConfigIdInfo info{};
  if (FE_Mstp_GetConfigIdInfo(&info) != 0) return refuse(call, req, title, kNotRunning);
  const uint32_t m = info.trees > 0 ? info.trees - 1u : 0u;
  if (slot == 0 || slot > m + (add ? 1u : 0u)) return refuse(call, req, title, bad_instance);
  if (add && slot <= m) {
    uint32_t id = 0;
    if (FE_Mstp_GetInstId(static_cast<int32_t>(slot), &id) != 0 || id != msti) return refuse(call, req, title, bad_instance);
  }
  for (uint32_t v = 1; v <= 4094; ++v) {
    if (!in_map(bitmap, v)) continue;
    const bool ok = add ? in_map(info.vlanMap[0], v) || in_map(info.vlanMap[slot], v) : in_map(info.vlanMap[slot], v);
    if (!ok) return refuse(call, req, title, kCheckFields);
  }
  const int32_t rc = add ? FE_Mstp_MapVlansToInst(list.c_str(), slot, msti)
                         : FE_Mstp_UnmapVlansFromInst(static_cast<int32_t>(slot), list.c_str());
  if (rc != 0) return refuse(call, req, title, vlan_code_text(rc, bad_instance));
  if (!save(false)) return refuse(call, req, title, kNotSaved);
  return 0;
}

}  // namespace

int ssphandler_mstpsetv_h_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  return vlan_form(call, req, true);
}

int ssphandler_mstpdelv_h_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  return vlan_form(call, req, false);
}

int ssphandler_mstpirmv_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  constexpr const char* kTitle = "Erro ao remover Inst\xe2ncia MSTP";
  if (call->count != 0) return refuse(call, req, kTitle, kCheckFields);
  if (!running()) return refuse(call, req, kTitle, kNotRunning);
  const int32_t rc = mstp_instance_destroy(msti_count());
  if (rc == kMstpErrInstance) return refuse(call, req, kTitle, "A Inst\xe2ncia 0 n\xe3o pode ser removida.");
  if (rc == kMstpErrNotRunning) return refuse(call, req, kTitle, kNotRunning);
  if (rc != 0) return refuse(call, req, kTitle, "");
  if (!save(false)) return refuse(call, req, kTitle, kNotSaved);
  return 0;
}

int ssphandler_mstpsetpp_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  constexpr const char* kTitle = "Definir Par\xe2metros da porta";
  if (!running()) return 0;
  if (call->count != 5) return 0;
  static constexpr const char* kNames[5] = {"port", "port2", "AEP", "AP2P", "MIG"};
  for (uint32_t i = 0; i < 5; ++i) {
    if (!named(call, i, kNames[i])) return refuse(call, req, kTitle, kCheckFields);
  }
  const uint32_t from = read_port(web_form_value(call, 0), 0);
  const uint32_t to = read_port(web_form_value(call, 1), 0);
  if (from == 0 || to == 0) return refuse(call, req, kTitle, "N\xfamero da porta inv\xe1lido");
  uint32_t edge = 0;
  uint32_t p2p = 0;
  uint32_t mig = 0;
  if (!web_form_u32(web_form_value(call, 2), 1, &edge) || !web_form_u32(web_form_value(call, 3), 2, &p2p) ||
      !web_form_u32(web_form_value(call, 4), 1, &mig)) {
    return refuse(call, req, kTitle, kCheckFields);
  }
  if (from > to) return 0;
  for (uint32_t p = from; p <= to; ++p) {
    const int32_t rc = FE_Mstp_ConfigPortParam(static_cast<int16_t>(p - 1), kMstpUnchanged, edge, kMstpUnchanged, p2p, mig);
    if (rc == 0) continue;
    if (rc == kMstpErrNotRunning) return refuse(call, req, kTitle, kNotRunning);
    if (rc == kMstpErrPort) return refuse(call, req, kTitle, "N\xfamero da porta inv\xe1lido");
    return refuse(call, req, kTitle, kCheckFields);
  }
  if (!save(false)) return refuse(call, req, kTitle, kNotSaved);
  return 0;
}

int ssphandler_mstpsetppc_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  constexpr const char* kTitle = "Definir Prioridade da porta e custo";
  if (call->count != 5 || !named(call, 0, "minst") || !named(call, 1, "port") || !named(call, 2, "PPRIOR") ||
      !named(call, 3, "PCOST")) {
    return refuse(call, req, kTitle, kCheckFields);
  }
  uint32_t slot = 0;
  if (!web_form_u32(web_form_value(call, 0), kMaxSlot, &slot)) return refuse(call, req, kTitle, kCheckFields);
  const uint32_t port = read_port(web_form_value(call, 1), 0);
  if (port == 0) return refuse(call, req, kTitle, "N\xfamero da porta inv\xe1lido");
  uint32_t prio = 0;
  const char* prio_text = web_form_value(call, 2);
  if (std::strlen(prio_text) > 3 || !web_form_u32(prio_text, 240, &prio) || prio % 16 != 0) {
    return refuse(call, req, kTitle, "Prioridade inv\xe1lida");
  }
  uint32_t cost = 0;
  const char* cost_text = web_form_value(call, 3);
  if (std::strlen(cost_text) > 9 || !web_form_u32(cost_text, 200000000, &cost) || cost < 1) {
    return refuse(call, req, kTitle, "Custo inv\xe1lido");
  }
  const int32_t rc = FE_Mstp_ConfigPortInstParam(static_cast<int16_t>(port - 1), prio, cost, kMstpUnchanged,
                                                 static_cast<int32_t>(slot));
  switch (rc) {
    case 0:
      if (!save(false)) return refuse(call, req, kTitle, kNotSaved);
      return 0;
    case kMstpErrNotRunning:
      return refuse(call, req, kTitle, kNotRunning);
    case kMstpErrPort:
      return refuse(call, req, kTitle, "N\xfamero da porta inv\xe1lido");
    case kMstpErrPathCost:
      return refuse(call, req, kTitle, "Custo inv\xe1lido");
    case kMstpErrPortPriority:
      return refuse(call, req, kTitle, "Prioridade inv\xe1lida");
    default:
      return refuse(call, req, kTitle, kCheckFields);
  }
}

// ---- selection handlers: store the choice and render the row's page ------------

int ssphandler_mstpsetbp_h_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  store(req, kSelBridge, call->count == 1 ? read_slot(web_form_value(call, 0), 1) : 1);
  return 0;
}

int ssphandler_mstisetv_h_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  store(req, kSelVlanMap, call->count == 1 ? read_slot(web_form_value(call, 0), 1) : 1);
  return 0;
}

int ssphandler_mstpps_h_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  store(req, kSelStatus, call->count == 1 ? read_slot(web_form_value(call, 0), 1) : 1);
  return 0;
}

int ssphandler_mstpshowppc_h_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  store(req, kSelShowPpc, call->count == 1 ? read_slot(web_form_value(call, 0), 0) : 0);
  return 0;
}

int ssphandler_mstpsetppc_h_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  const bool two = call->count == 2;
  store(req, kSelPpcInst, two ? read_slot(web_form_value(call, 0), 0) : 0);
  store(req, kSelPpcPort, two ? read_port(web_form_value(call, 1), 1) : 1);
  return 0;
}

int ssphandler_mstpsetpp_h_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  store(req, kSelPortCfg, call->count == 1 ? read_port(web_form_value(call, 0), 1) : 1);
  return 0;
}

// ---- loop tags ----------------------------------------------------------------------

int ssploop_mstp_inst_tag_index(const SspTagParams* /*params*/, uint32_t index, WebRequest* /*req*/) {
  return index <= msti_count() ? 1 : 0;
}

int ssploop_mstp_instadd_tag_index(const SspTagParams* /*params*/, uint32_t index, WebRequest* /*req*/) {
  return index <= msti_count() + 1 && index <= kMaxSlot ? 1 : 0;
}

int ssploop_mstp_vlanlist_tag_index(const SspTagParams* /*params*/, uint32_t index, WebRequest* req) {
  auto* cursor = static_cast<uint32_t*>(ssp_private_get(req, sel_key(kSelCursor)));
  if (cursor == nullptr) {
    cursor = static_cast<uint32_t*>(ssp_private_alloc(req, sel_key(kSelCursor), sizeof(uint32_t)));
    if (cursor == nullptr) return 0;
    *cursor = 1;
  }
  if (index == 0 && *cursor >= 4095) *cursor = 1;
  if (*cursor >= 4095) {
    *cursor = 1;
    return 0;
  }
  return 1;
}

// ---- variable tags ------------------------------------------------------------------

void sspvar_mstp_bridge_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const bool on = running();
  MstpBridgeInfo cist{};
  const bool have = on && bridge(0, &cist);
  switch (params->p[0]) {
    case 34:
    case 42: {
      if (!on) {
        ssp_tag_string(result, "---");
        break;
      }
      const uint32_t slot = params->p[0] == 34 ? stored(req, kSelBridge, 1) : params->p[1];
      MstpBridgeInfo b{};
      uint32_t prio = 0;
      if (bridge(slot, &b)) prio = slot == 0 ? b.bridgeId.priority : (b.bridgeId.priority & 0xF000u);
      ssp_tag_printf(req, result, "%u", prio);
      break;
    }
    case 36:
      if (have) {
        ssp_tag_escaped(req, result, cist.name);
      } else {
        ssp_tag_string(result, "Region_One");
      }
      break;
    case 37:
      ssp_tag_printf(req, result, "%lu", have ? static_cast<unsigned long>(cist.revision) : 0ul);
      break;
    case 38:
      ssp_tag_int(result, have ? cist.maxAge : 20);
      break;
    case 39:
      ssp_tag_int(result, have ? cist.forwardDelay : 15);
      break;
    case 40:
      ssp_tag_int(result, have ? cist.maxHops : 7);
      break;
    default:
      break;
  }
}

void sspvar_mstp_state_tag(const SspTagParams* params, SspTagResult* result, WebRequest* /*req*/) {
  const bool on = running();
  switch (params->p[0]) {
    case 14:
      ssp_tag_int(result, on ? 1 : 0);
      break;
    case 35:
      if (on) ssp_tag_string(result, "checked");
      break;
    case 41:
      ssp_tag_string(result, on ? "Enabled" : "Disabled");
      break;
    default:
      break;
  }
}

void sspvar_mstp_inst_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  switch (params->p[0]) {
    case 1:
      ssp_tag_int(result, params->p[1]);
      break;
    case 44:
      ssp_tag_int(result, running() ? static_cast<int32_t>(msti_count() + 1) : 0);
      break;
    case 45: {
      if (!running()) {
        ssp_tag_string(result, "---");
        break;
      }
      const uint32_t slot = stored(req, kSelVlanMap, 0);
      uint32_t id = 0;
      if (FE_Mstp_GetInstId(static_cast<int32_t>(slot), &id) != 0 || id == 0 || id > 4094) id = slot;
      ssp_tag_printf(req, result, "%d", static_cast<int>(id));
      break;
    }
    default:
      break;
  }
}

void sspvar_mstp_select_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  Selection s;
  switch (params->p[0]) {
    case 0:
      s = kSelStatus;
      break;
    case 15:
      s = kSelPpcInst;
      break;
    case 25:
      s = kSelShowPpc;
      break;
    case 33:
      s = kSelBridge;
      break;
    case 43:
      s = kSelVlanMap;
      break;
    default:
      return;
  }
  ssp_tag_int(result, running() ? static_cast<int32_t>(stored(req, s, 0)) : 0);
}

void sspvar_mstp_region_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  MstpConfigIdInfo info{};
  const bool have = running() && FE_Mstp_GetConfigIdInfo(&info) == 0;
  switch (params->p[0]) {
    case 8:
      if (have) ssp_tag_escaped(req, result, info.name);
      break;
    case 9:
      ssp_tag_printf(req, result, "%d", have ? static_cast<int>(info.revision) : 0);
      break;
    case 10:
      if (have) {
        char text[40] = "0x";
        for (uint32_t i = 0; i < 16; ++i) std::snprintf(text + 2 + 2 * i, 3, "%02X", info.digest[i]);
        ssp_tag_printf(req, result, "%s", text);
      }
      break;
    case 11:
      ssp_tag_int(result, params->p[1]);
      break;
    case 12: {
      uint32_t id = 0;
      if (have && FE_Mstp_GetInstId(params->p[1], &id) == 0 && id <= 4094) ssp_tag_int(result, static_cast<int32_t>(id));
      break;
    }
    case 13:
      // Not running: no list, and the loop ends.
      vlan_chunk(req, result, have ? params->p[1] : kMaxSlot + 1);
      break;
    case 47:
      vlan_chunk(req, result, have ? stored(req, kSelVlanMap, 0) : kMaxSlot + 1);
      break;
    case 46:
      ssp_tag_int(result, static_cast<int32_t>(stored(req, kSelVlanMap, 0)));
      break;
    default:
      break;
  }
}

// p0 the port row, p1 the value, p2 the column (27 first, 30 second).
void sspvar_mstp_portcfg_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t n = static_cast<uint32_t>(port_count());
  const uint32_t i = params->p[0];
  const uint32_t port = params->p[2] == 30 ? i + (n - n / 2) + 1 : i + 1;
  if (port > n) return;
  const uint32_t slot = stored(req, kSelShowPpc, 0);
  MstpPortInfo info{};
  const bool have = running() && port_info(port, params->p[1] >= 31 ? slot : 0, &info);
  switch (params->p[1]) {
    case 26:
      ssp_tag_string(result, have ? yes_no(info.adminEdge) : "-");
      break;
    case 28:
      ssp_tag_string(result, have ? yes_no(info.p2p) : "-");
      break;
    case 29:
      ssp_tag_string(result, have ? yes_no(info.mcheck) : "-");
      break;
    case 31:
      if (have) ssp_tag_printf(req, result, "%u", shown_priority(info, slot));
      else ssp_tag_string(result, "-");
      break;
    case 32:
      if (have) ssp_tag_printf(req, result, "%lu", static_cast<unsigned long>(info.internalCost));
      else ssp_tag_string(result, "-");
      break;
    default:
      break;
  }
}

// p0 the value, p1 the loop index.
void sspvar_mstp_pps_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t n = static_cast<uint32_t>(port_count());
  const uint32_t port = stored(req, kSelPortCfg, 1);
  MstpPortInfo info{};
  const bool have = running() && port_info(port, 0, &info);
  switch (params->p[0]) {
    case 19:
      ssp_tag_int(result, have ? static_cast<int32_t>(info.p2p) : 0);
      break;
    case 20:
      ssp_tag_int(result, have ? static_cast<int32_t>(info.adminEdge) : 0);
      break;
    case 21:
      ssp_tag_int(result, have ? static_cast<int32_t>(info.mcheck) : 0);
      break;
    case 22:
      ssp_tag_int(result, static_cast<int32_t>(port));
      break;
    case 23:
    case 24: {
      const uint32_t p = params->p[1] + port;
      if (p > n) break;
      if (params->p[0] == 23) {
        ssp_tag_int(result, static_cast<int32_t>(p));
      } else if (n >= 2 && p == n - 1) {
        ssp_tag_string(result, "G1");
      } else if (n >= 2 && p == n) {
        ssp_tag_string(result, "G2");
      } else {
        ssp_tag_printf(req, result, "%02u", p);
      }
      break;
    }
    default:
      break;
  }
}

// p0 the value, p1 the port row (port = row + 1).
void sspvar_mstp_portstat_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  static constexpr const char* kStates[4] = {"Desativada", "Descartando", "Aprendendo", "Encaminhando"};
  static constexpr const char* kRoles[6] = {"Desativada", "Root", "Designada", "Substituta", "Backup", "Master"};
  const bool on = running();
  const uint32_t code = params->p[0];
  if (code >= 16 && code <= 18) {
    const uint32_t slot = stored(req, kSelPpcInst, 0);
    const uint32_t port = stored(req, kSelPpcPort, 1);
    MstpPortInfo info{};
    const bool have = on && port_info(port, slot, &info);
    if (code == 16) {
      ssp_tag_int(result, static_cast<int32_t>(port));
    } else if (code == 17) {
      ssp_tag_int(result, have ? static_cast<int32_t>(shown_priority(info, slot)) : 1);
    } else if (have) {
      ssp_tag_printf(req, result, "%lu", static_cast<unsigned long>(info.internalCost));
    } else {
      ssp_tag_string(result, "2000000");
    }
    return;
  }
  if (code < 2 || code > 7) return;
  const uint32_t slot = stored(req, kSelStatus, 0);
  MstpPortInfo info{};
  if (!on || !port_info(params->p[1] + 1u, slot, &info)) {
    ssp_tag_string(result, "-");
    return;
  }
  switch (code) {
    case 2:
      ssp_tag_printf(req, result, "%lu", static_cast<unsigned long>(info.internalCost));
      break;
    case 3:
      ssp_tag_int(result, static_cast<int32_t>(shown_priority(info, slot)));
      break;
    case 4:
      ssp_tag_string(result, info.operEdge != 0 ? "Sim" : "N\xe3o");
      break;
    case 5:
      ssp_tag_string(result, info.operP2P != 0 ? "Sim" : "N\xe3o");
      break;
    case 6:
      if (info.state < 4) ssp_tag_string(result, kStates[info.state]);
      break;
    case 7:
      if (info.role < 6) ssp_tag_string(result, kRoles[info.role]);
      break;
    default:
      break;
  }
}
