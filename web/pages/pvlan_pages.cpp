// The port-based VLAN group pages: the list of groups, the add/change form
// of one group (id, description, member ports on a grid) and deleting a
// group. The groups belong to the VLAN manager and exist only while it runs
// in port-based mode; every change is saved at once as the item "pvlan".
// Also the port-count tag that many pages' scripts use.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/config/serialize.h"
#include "core/kit/bcm_errmsg.h"
#include "core/ports/board.h"
#include "managers/vlan/vlanmgr.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

int ssphandler_showaddpvlan_cgi(SspHandlerCall* call, WebRequest* req);

namespace {

constexpr const char* kTitle = "PVLAN";
constexpr const char* kBadFields = "Par\xe2metros inv\xe1lidos!";


bool port_based() {
  uint32_t mode = 0;
  return wss_vlanmgr_mode_get(&mode) == 0 && mode == kVlanModePortBased;
}

// The number of groups (0 outside port-based mode).
uint32_t group_count() { return port_based() ? wss_vlanmgr_count() : 0; }

// Columns of the member grid: 12 or 13 ports per row for boards of 24 or 26
// ports (and their multiples), else one row of every port.
uint32_t grid_cols() {
  const uint32_t n = web_port_count();
  if (n != 0 && n % 24 == 0) return 12;
  if (n != 0 && n % 26 == 0) return 13;
  return n;
}
uint32_t grid_rows() {
  const uint32_t cols = grid_cols();
  return cols != 0 && cols != web_port_count() ? web_port_count() / cols : 1;
}

// The group id the add/change page shows: the one "showaddpvlan.cgi" chose
// in this request, else 1.
uint32_t shown_id(WebRequest* req) {
  const auto* id = static_cast<const uint32_t*>(ssp_private_get(req, ssp_key(&ssphandler_showaddpvlan_cgi)));
  return id != nullptr ? *id : 1;
}

int refuse(SspHandlerCall* call, WebRequest* req, const char* title, const char* message) {
  return web_error_page(call, req, title, message, kWebRetryText, kWebRetryAction);
}

int kit_error(SspHandlerCall* call, WebRequest* req, int code) { return refuse(call, req, kTitle, bcm_errmsg(code)); }

// Answers with another page of the realm.
int render(SspHandlerCall* call, WebRequest* req, const char* page, bool clear_flags) {
  if (web_page_answer(call, req, page) == 0) return 0;
  if (clear_flags) call->flags = 0;
  return 1;
}

int saved(SspHandlerCall* call, WebRequest* req) {
  if (config_save_item("pvlan") != 1) return refuse(call, req, kTitle, "N\xe3o \xe9 poss\xedvel salvar na nvram");
  return render(call, req, "pvlanview.htm", false);
}

// A bitmap of the board's ports, freed with the object.
struct Ports {
  UserPortBitmap b{};
  bool ok = false;
  Ports() { ok = upbmp_alloc(&b, static_cast<int32_t>(web_port_count())) == 0; }
  ~Ports() {
    if (ok) upbmp_free(&b);
  }
  Ports(const Ports&) = delete;
  Ports& operator=(const Ports&) = delete;
};

}  // namespace

// A shown id posted ("vid"), or the next free id when nothing is posted.
int ssphandler_showaddpvlan_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (!port_based()) return refuse(call, req, kTitle, "A VLAN n\xe3o est\xe1 no modo baseado em portas!");
  const uint32_t count = group_count();
  uint32_t id = count + 1;
  if (call->count > 1 || (call->count == 1 && (!web_form_u32(web_form_value(call, 0), count + 1, &id) || id == 0))) {
    return kit_error(call, req, -13);
  }
  auto* shown = static_cast<uint32_t*>(ssp_private_alloc(req, ssp_key(&ssphandler_showaddpvlan_cgi), sizeof(uint32_t)));
  if (shown != nullptr) *shown = id;
  return render(call, req, "addpvlan.htm", true);
}

// Variables: "vlanid", "descr", "members" (one '0'/'1' per user port).
int ssphandler_addpvlan_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (!port_based()) return refuse(call, req, kTitle, "A VLAN n\xe3o est\xe1 no modo baseado em portas!");
  if (call->count > 3) return refuse(call, req, kTitle, kBadFields);
  uint32_t id = 0;
  // Groups are numbered without holes: an id up to one past the last.
  if (!web_form_u32(web_form_value(call, 0), 0xffff, &id)) return kit_error(call, req, -13);
  if (id != 0 && id <= kVlanGroups && id > group_count() + 1) return kit_error(call, req, -13);
  const char* descr = web_form_value(call, 1);
  if (std::strlen(descr) > kVlanNameMax) {
    char message[64];
    std::snprintf(message, sizeof message, "Description exceeds %u characters.", kVlanNameMax);
    return refuse(call, req, "Configura\xe7\xe3o da VLAN", message);
  }
  const char* members = web_form_value(call, 2);
  if (std::strlen(members) > web_port_count()) return refuse(call, req, kTitle, kBadFields);
  Ports map;
  if (!map.ok) return kit_error(call, req, -2);
  bool any = false;
  for (uint32_t i = 0; members[i] != '\0'; ++i) {
    if (members[i] != '0' && members[i] != '1') return refuse(call, req, kTitle, kBadFields);
    if (members[i] == '1') {
      upbmp_add(&map.b, static_cast<int32_t>(i + 1));
      any = true;
    }
  }
  if (!any) return refuse(call, req, kTitle, "Must select at least one port");
  if (wss_vlanmgr_trunk_check(id, &map.b, &map.b) != 0) {
    char message[80];
    std::snprintf(message, sizeof message, "All members of a trunk must be in the same PVLAN %u Group", id);
    return refuse(call, req, kTitle, message);
  }
  if (const int rv = wss_vlanmgr_group_add(id, descr, &map.b); rv != 0) return kit_error(call, req, rv);
  return saved(call, req);
}

// Variable: "pvid", the group id.
int ssphandler_delpvlan_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (!port_based()) return refuse(call, req, kTitle, "A VLAN n\xe3o est\xe1 no modo baseado em portas!");
  uint32_t id = 0;
  if (call->count != 1 || !web_form_u32(web_form_value(call, 0), 0xffff, &id)) return kit_error(call, req, -13);
  if (const int rv = wss_vlanmgr_group_delete(id); rv != 0) return kit_error(call, req, rv);
  return saved(call, req);
}

// ---- tags ---------------------------------------------------------------------------

void sspvar_port_tag_count(const SspTagParams* /*params*/, SspTagResult* result, WebRequest* /*req*/) {
  ssp_tag_int(result, static_cast<int32_t>(web_port_count()));
}

void sspvar_pvlan_tag_shown(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t id = shown_id(req);
  const bool exists = id >= 1 && id <= group_count();
  switch (params->p[0]) {
    case 0:
      ssp_tag_int(result, static_cast<int32_t>(id));
      break;
    case 1:
      ssp_tag_printf(req, result, "%02u", id);
      break;
    case 2: {
      char name[kVlanNameMax + 1] = {};
      if (exists && wss_vlanmgr_name_get_by_index(id - 1, name) == 0) {
        name[kVlanNameMax] = '\0';
        ssp_tag_escaped(req, result, name);
      }
      break;
    }
    case 3:
      ssp_tag_printf(req, result, "%02u", grid_cols() * params->p[1] + params->p[2] + 1);
      break;
    case 4: {
      const uint32_t port = grid_cols() * params->p[1] + params->p[2] + 1;
      if (exists && port <= web_port_count() && wss_vlanmgr_port_is_member(id, port) == 1) ssp_tag_string(result, "checked");
      break;
    }
    case 5:  // the grid port as a plain number (the box's id)
      ssp_tag_int(result, static_cast<int32_t>(grid_cols() * params->p[1] + params->p[2] + 1));
      break;
    default:
      break;
  }
}

int ssploop_pvlan_tag_rows(const SspTagParams* /*params*/, uint32_t index, WebRequest* /*req*/) {
  return index < grid_rows() ? 1 : 0;
}

int ssploop_pvlan_tag_cols(const SspTagParams* /*params*/, uint32_t index, WebRequest* /*req*/) {
  return index < grid_cols() ? 1 : 0;
}

void sspvar_pvlan_tag_group(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t slot = params->p[1];
  const bool exists = slot < group_count();
  switch (params->p[0]) {
    case 2: {
      char name[kVlanNameMax + 1] = {};
      if (exists && wss_vlanmgr_name_get_by_index(slot, name) == 0) name[kVlanNameMax] = '\0';
      if (name[0] == '\0') {
        ssp_tag_string(result, "&nbsp;");
      } else {
        ssp_tag_escaped(req, result, name);
      }
      break;
    }
    case 4: {
      char text[4 * 64 + 1] = "";
      size_t used = 0;
      UserPortBitmap map{};
      if (exists && wss_vlanmgr_member_get_by_index(slot, &map) == 0) {
        for (uint32_t p = 1; p <= web_port_count(); ++p) {
          if (upbmp_test(&map, static_cast<int32_t>(p)) != 1) continue;
          const int w = std::snprintf(text + used, sizeof text - used, "%02u ", p);
          if (w > 0 && static_cast<size_t>(w) < sizeof text - used) used += static_cast<size_t>(w);
        }
        upbmp_free(&map);
      }
      if (used == 0) {
        ssp_tag_string(result, "&nbsp;");
      } else {
        ssp_tag_printf(req, result, "%s", text);
      }
      break;
    }
    case 5:
      ssp_tag_int(result, static_cast<int32_t>(slot + 1));
      break;
    default:
      break;
  }
}

// The group list: one pass per group (none outside port-based mode).
int ssploop_pvlan_tag_index(const SspTagParams* /*params*/, uint32_t index, WebRequest* /*req*/) {
  return index < group_count() ? 1 : 0;
}
