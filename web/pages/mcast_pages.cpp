// The static multicast pages: the list of groups (name, VLAN, group MAC,
// member ports), the add form, deletion of ticked groups and the member
// editor of one group. The groups are the static multicast manager's; every
// form is checked whole before it changes anything, and a change is saved
// as the "mcast" item.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "core/net/addr_parse.h"
#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "managers/mcast/mcastmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "web/pages/igmp_pages.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"


namespace {

constexpr const char* kTitle = "Multicast Est\xe1tico";
constexpr const char* kToList = "window.location.href='stat_mc.htm'";
constexpr size_t kNameMax = sizeof(mcastmgr_addr_entry::name);


bool port_based() {
  uint32_t mode = kVlanMode8021q;
  wss_vlanmgr_mode_get(&mode);
  return mode == kVlanModePortBased;
}

// An entry whose port map frees itself.
struct Entry {
  mcastmgr_addr_entry e;
  Entry() = default;
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  ~Entry() {
    if (e.ports.bytes != nullptr) upbmp_free(&e.ports);
  }
  bool read(uint32_t index) { return mcastmgr_addr_get_by_index(index, &e) == 0; }
  bool has(uint32_t p) { return upbmp_test(&e.ports, static_cast<int32_t>(p)) == 1; }
};

int refuse(SspHandlerCall* call, WebRequest* req, const char* message, const char* action = kWebRetryAction) {
  return web_error_page(call, req, kTitle, message, kWebRetryText, action);
}

// The group MAC as the page sends it: six pairs of hex digits joined by
// '-' or ':' (the joints made '-'); the octets must name a multicast group.
bool parse_group_mac(const char* text, uint8_t mac[6]) {
  if (std::strlen(text) != 17) return false;
  char buf[18];
  std::memcpy(buf, text, sizeof(buf));
  for (size_t i = 0; i < 17; ++i) {
    if (i % 3 == 2) {
      if (buf[i] != '-' && buf[i] != ':') return false;
      buf[i] = '-';
    } else if (std::isxdigit(static_cast<unsigned char>(buf[i])) == 0) {
      return false;
    }
  }
  return mac_from_string(buf, mac) == 0 && (mac[0] & 1) != 0;
}

// 1..8 letters, digits and '_'.
bool name_ok(const char* name) {
  const size_t len = std::strlen(name);
  if (len == 0 || len > kNameMax) return false;
  for (size_t i = 0; i < len; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (std::isalnum(c) == 0 && c != '_') return false;
  }
  return true;
}

// The membership refusal: "A porta %d ..." or "A porta G%d ..." for the
// last two ports.
int not_member(SspHandlerCall* call, WebRequest* req, uint32_t port, uint32_t vid, const char* action) {
  const uint32_t n = web_port_count();
  char msg[96];
  if (n >= 2 && port >= n - 1) {
    std::snprintf(msg, sizeof(msg), "A porta G%u n\xe3o \xe9 membro da VLAN %u.", port - (n - 2), vid);
  } else {
    std::snprintf(msg, sizeof(msg), "A porta %u n\xe3o \xe9 membro da VLAN %u.", port, vid);
  }
  return refuse(call, req, msg, action);
}

int save(SspHandlerCall* call, WebRequest* req) {
  if (config_save_item("mcast") == 1) return 0;
  event_logf(LOG_ERROR, LOGMOD_L2, "%s", "Multicast estatico: gravar configuracao falhou");
  return refuse(call, req, "Gravar a configura\xe7\xe3o falhou.");
}

bool names_are(const SspHandlerCall* call, std::initializer_list<const char*> names) {
  if (call->count != names.size()) return false;
  uint32_t i = 0;
  for (const char* n : names) {
    if (std::strcmp(call->vars[i++].name, n) != 0) return false;
  }
  return true;
}

// "%02X:..." of a MAC into the tag buffer.
void print_mac(WebRequest* req, SspTagResult* result, const uint8_t* m) {
  ssp_tag_printf(req, result, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
}

void print_name(WebRequest* req, SspTagResult* result, const char* name) {
  char text[kNameMax + 1] = {};
  std::memcpy(text, name, kNameMax);
  ssp_tag_escaped(req, result, text);
}

uintptr_t shown_key() { return ssp_key(&ssphandler_showmcasteid_cgi); }

// The shown group's ID (index + 1); 0 when none.
uint32_t shown_id(WebRequest* req) {
  const auto* id = static_cast<const uint32_t*>(ssp_private_get(req, shown_key()));
  return id != nullptr ? *id : 0;
}

}  // namespace

// ---- CGI handlers ---------------------------------------------------------------

int ssphandler_mcastadd_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (!names_are(call, {"mcname", "vlan", "macaddr", "portlist"})) {
    return refuse(call, req, "Formul\xe1rio inv\xe1lido.");
  }
  const char* name = web_form_value(call, 0);
  uint32_t vid = 0;
  if (!web_form_u32(web_form_value(call, 1), 4095, &vid) || vid < 1 || vid > 4094) {
    return web_mcast_error_page(call, req, -13);
  }
  if (wss_vlanmgr_exists(vid) == 0) return refuse(call, req, "A VLAN informada n\xe3o existe.");
  Entry add;
  if (!parse_group_mac(web_form_value(call, 2), add.e.mac)) {
    return refuse(call, req, "An\xe1lise de endere\xe7o MAC falhou");
  }
  if (!name_ok(name)) return refuse(call, req, "Nome inv\xe1lido: de 1 a 8 letras, d\xedgitos ou \"_\".");
  std::memcpy(add.e.name, name, std::strlen(name));
  add.e.vid = vid;
  const uint32_t count = mcastmgr_addr_count();
  for (uint32_t i = 0; i < count; ++i) {
    Entry other;
    if (!other.read(i)) continue;
    char msg[96];
    if (std::memcmp(other.e.name, add.e.name, kNameMax) == 0) {
      std::snprintf(msg, sizeof(msg), "Nome \"%s\" j\xe1 existe.", name);
      return refuse(call, req, msg);
    }
    if (other.e.vid == vid && std::memcmp(other.e.mac, add.e.mac, 6) == 0) {
      char oname[kNameMax + 1] = {};
      std::memcpy(oname, other.e.name, kNameMax);
      std::snprintf(msg, sizeof(msg), "O grupo de MAC & VLAN \"%s\" j\xe1 existe.", oname);
      return refuse(call, req, msg);
    }
  }
  if (upbmp_alloc(&add.e.ports, board_info().uport_count) != 0) return web_mcast_error_page(call, req, -2);
  const bool check = !port_based();
  std::string list(web_form_value(call, 3));
  char* cursor = nullptr;
  for (char* tok = web_strtok_r(list.data(), ",", &cursor); tok != nullptr; tok = web_strtok_r(nullptr, ",", &cursor)) {
    uint32_t p = 0;
    if (!web_form_u32(tok, web_port_count(), &p) || p == 0) return refuse(call, req, "Lista de portas inv\xe1lida.");
    if (check && wss_vlanmgr_port_is_member(vid, p) == 0) return not_member(call, req, p, vid, kWebRetryAction);
    upbmp_add(&add.e.ports, static_cast<int32_t>(p));
  }
  if (const int rc = mcastmgr_addr_add(&add.e); rc != 0) return web_mcast_error_page(call, req, rc);
  if (const int s = save(call, req); s != 0) return s;
  event_logf(LOG_INFO, LOGMOD_L2, "Grupo multicast estatico %s adicionado na VLAN %u", name, vid);
  return 0;
}

int ssphandler_mcastdel_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (!names_are(call, {"delentries"})) return refuse(call, req, "Formul\xe1rio inv\xe1lido.");
  struct Pair {
    uint32_t vid;
    uint8_t mac[6];
  };
  std::vector<Pair> pairs;
  std::string list(web_form_value(call, 0));
  char* cursor = nullptr;
  bool want_vid = true;
  Pair cur{};
  for (char* tok = web_strtok_r(list.data(), ",", &cursor); tok != nullptr; tok = web_strtok_r(nullptr, ",", &cursor)) {
    if (want_vid) {
      if (!web_form_u32(tok, 4094, &cur.vid) || cur.vid == 0) return web_mcast_error_page(call, req, -13);
    } else {
      if (!parse_group_mac(tok, cur.mac)) return refuse(call, req, "An\xe1lise de endere\xe7o MAC falhou");
      if (pairs.size() >= kMcastMgrMax) return refuse(call, req, "Formul\xe1rio inv\xe1lido.");
      pairs.push_back(cur);
    }
    want_vid = !want_vid;
  }
  if (!want_vid) return refuse(call, req, "Formul\xe1rio inv\xe1lido.");
  if (pairs.empty()) return 0;
  // Every group named must exist before any is deleted.
  for (const Pair& p : pairs) {
    bool found = false;
    const uint32_t count = mcastmgr_addr_count();
    for (uint32_t i = 0; i < count && !found; ++i) {
      Entry e;
      found = e.read(i) && e.e.vid == p.vid && std::memcmp(e.e.mac, p.mac, 6) == 0;
    }
    if (!found) return web_mcast_error_page(call, req, -7);
  }
  int failed = 0;
  bool deleted = false;
  for (const Pair& p : pairs) {
    const int rc = mcastmgr_addr_delete(p.vid, p.mac);
    if (rc == 0) deleted = true;
    else if (failed == 0) failed = rc;
  }
  // What was deleted is saved even when a later deletion failed, so that
  // the saved table matches the chip's.
  if (deleted) {
    if (const int s = save(call, req); s != 0) return s;
  }
  if (failed != 0) return web_mcast_error_page(call, req, failed);
  event_logf(LOG_INFO, LOGMOD_L2, "%u grupo(s) multicast estatico(s) excluido(s)", static_cast<unsigned>(pairs.size()));
  return 0;
}

int ssphandler_mcastmodify_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (!names_are(call, {"vid", "values"})) return refuse(call, req, "Formul\xe1rio inv\xe1lido.");
  uint32_t id = 0;
  Entry g;
  if (!web_form_u32(web_form_value(call, 0), kMcastMgrMax, &id) || id == 0 || !g.read(id - 1)) {
    char msg[80];
    std::snprintf(msg, sizeof(msg), "ID %u de Grupo Multicast n\xe3o existe.", id);
    return refuse(call, req, msg);
  }
  const char* values = web_form_value(call, 1);
  const size_t len = std::strlen(values);
  if (len > web_port_count()) return refuse(call, req, "Lista de portas inv\xe1lida.");
  for (size_t i = 0; i < len; ++i) {
    if (values[i] != '0' && values[i] != '1') return refuse(call, req, "Lista de portas inv\xe1lida.");
  }
  const bool check = !port_based();
  bool any = false;
  for (size_t i = 0; i < len; ++i) {
    const auto p = static_cast<uint32_t>(i + 1);
    if (values[i] == '1') {
      if (check && wss_vlanmgr_port_is_member(g.e.vid, p) == 0) return not_member(call, req, p, g.e.vid, kToList);
      upbmp_add(&g.e.ports, static_cast<int32_t>(p));
      any = true;
    } else {
      upbmp_remove(&g.e.ports, static_cast<int32_t>(p));
    }
  }
  const int rc = any ? mcastmgr_addr_modify(static_cast<int32_t>(id - 1), &g.e) : mcastmgr_addr_delete(g.e.vid, g.e.mac);
  if (rc != 0) return web_mcast_error_page(call, req, rc);
  if (const int s = save(call, req); s != 0) return s;
  event_logf(LOG_INFO, LOGMOD_L2, "Grupo multicast estatico %u %s", id, any ? "alterado" : "excluido");
  return 0;
}

int ssphandler_showmcasteid_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t id = 0;
  Entry g;
  if (!names_are(call, {"mac"}) || !web_form_u32(web_form_value(call, 0), kMcastMgrMax, &id) || id == 0 ||
      !g.read(id - 1)) {
    char msg[80];
    std::snprintf(msg, sizeof(msg), "ID %u de Grupo Multicast n\xe3o existe.", id);
    return refuse(call, req, msg);
  }
  auto* block = static_cast<uint32_t*>(ssp_private_alloc(req, shown_key(), sizeof(uint32_t)));
  if (block != nullptr) *block = id;
  return 0;
}

// ---- tags ---------------------------------------------------------------------

void sspvar_mcast_tag_count(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  if (params->p[0] == 7) ssp_tag_int(result, static_cast<int32_t>(mcastmgr_addr_count()));
  else if (params->p[0] == 8) ssp_tag_int(result, static_cast<int32_t>(params->p[1] + 1));
}

int ssploop_mcast_tag_entry(const SspTagParams*, uint32_t index, WebRequest*) {
  return index < mcastmgr_addr_count() ? 1 : 0;
}

void sspvar_mcast_tag_entry(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  Entry g;
  if (!g.read(params->p[1])) return;
  switch (params->p[0]) {
    case 3:
      print_name(req, result, g.e.name);
      return;
    case 4:
      ssp_tag_int(result, static_cast<int32_t>(g.e.vid));
      return;
    case 5:
      print_mac(req, result, g.e.mac);
      return;
    case 9: {
      // "%d," per port, "G1," and "G2" for the last two, a line break
      // before the 9th, 16th, 23rd ... port printed.
      const uint32_t n = web_port_count();
      char* buf = req->tag_buffer;
      size_t len = 0;
      uint32_t printed = 0;
      buf[0] = '\0';
      for (uint32_t p = 1; p <= n; ++p) {
        if (!g.has(p)) continue;
        ++printed;
        const char* br = printed >= 9 && (printed - 9) % 7 == 0 ? "<BR>" : "";
        int w = 0;
        if (n >= 2 && p == n - 1) w = std::snprintf(buf + len, kSspTagBufferSize - len, "%sG1,", br);
        else if (n >= 2 && p == n) w = std::snprintf(buf + len, kSspTagBufferSize - len, "%sG2", br);
        else w = std::snprintf(buf + len, kSspTagBufferSize - len, "%s%u,", br, p);
        if (w < 0 || static_cast<size_t>(w) >= kSspTagBufferSize - len) break;
        len += static_cast<size_t>(w);
      }
      ssp_tag_string(result, printed == 0 ? "&nbsp;" : buf);
      return;
    }
    default:
      return;
  }
}

void sspvar_mcast_tag_shown(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  if (params->p[0] == 6) {
    ssp_tag_int(result, static_cast<int32_t>(kMcastMgrMax));
    return;
  }
  const uint32_t id = shown_id(req);
  Entry g;
  if (id == 0 || !g.read(id - 1)) return;
  switch (params->p[0]) {
    case 0:
      ssp_tag_int(result, static_cast<int32_t>(id));
      return;
    case 1: {
      char* buf = req->tag_buffer;
      size_t len = 0;
      buf[0] = '\0';
      for (uint32_t p = 1; p <= web_port_count() && len + 3 < kSspTagBufferSize; ++p) {
        buf[len++] = g.has(p) ? '1' : '0';
        if (p < web_port_count()) buf[len++] = ',';
        buf[len] = '\0';
      }
      ssp_tag_string(result, buf);
      return;
    }
    case 2:
      ssp_tag_printf(req, result, "%02u", id);
      return;
    case 3:
      print_name(req, result, g.e.name);
      return;
    case 4:
      ssp_tag_int(result, static_cast<int32_t>(g.e.vid));
      return;
    case 5:
      print_mac(req, result, g.e.mac);
      return;
    default:
      return;
  }
}
