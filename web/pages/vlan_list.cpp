// The VLAN list, creation and deletion pages: the list shown five VLANs a
// page, creating one VLAN or a range, deleting a VLAN and switching the VLAN
// mode. VLANs live in the VLAN manager; a refused request changes nothing and
// saves nothing.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config/mgmtvlan.h"
#include "core/config/serialize.h"
#include "core/kit/bcm_errmsg.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "managers/vlan/vlanmgr.h"
#include "web/pages/vlan_pages.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

int ssphandler_pagevlan_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_switchpage_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_createvlan_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_createmvlan_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_delvlan_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_vlanlist_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
int ssploop_vlanlist_tag_index(const SspTagParams* params, uint32_t index, WebRequest* req);

namespace {

constexpr uint32_t kPageSize = 5;
constexpr const char* kInsertTitle = "Erro ao Inserir VLAN";
constexpr const char* kBadValue = "Valor Incorreto para a VLAN!";
constexpr const char* kDeleteTitle = "Excluir VLAN";
constexpr const char* kSaveFailed = "Falha ao salvar a configura\xe7\xe3o!";
constexpr const char* kModeTitle = "Alterar o modo de VLAN";

int refuse(SspHandlerCall* call, WebRequest* req, const char* title, const char* message) {
  return web_error_page(call, req, title, message, kWebRetryText, kWebRetryAction);
}

int too_many(SspHandlerCall* call, WebRequest* req) {
  char msg[64];
  std::snprintf(msg, sizeof msg, "N\xfamero de VLANs excedido %u", kVlanRows);
  return refuse(call, req, kInsertTitle, msg);
}

// A VID that management may create: 2..4094.
bool creatable_vid(const char* text, uint32_t* vid) { return web_form_u32(text, 4094, vid) && *vid >= 2; }

int save(SspHandlerCall* call, WebRequest* req, const char* title, const char* item) {
  if (config_save_item(item) == 1) return 0;
  event_logf(LOG_ERROR, LOGMOD_VLAN, "%s : salvar %s falhou", title, item);
  return refuse(call, req, title, kSaveFailed);
}

// The member cells' state: byte p-1 is 1 for an untagged member of port p,
// 2 for a tagged member, 0 otherwise; byte N counts the cells printed.
uint8_t* port_classes(WebRequest* req) {
  const uintptr_t key = ssp_key(&sspvar_vlanlist_tag);
  if (auto* a = static_cast<uint8_t*>(ssp_private_get(req, key))) return a;
  return static_cast<uint8_t*>(ssp_private_alloc(req, key, web_vlan_ports() + 1));
}

void fill_classes(uint8_t* a, uint32_t vid) {
  const uint32_t n = web_vlan_ports();
  std::memset(a, 0, n + 1);
  UserPortBitmap m;
  UserPortBitmap u;
  if (wss_vlanmgr_get(vid, &m, &u) != 0) return;
  for (uint32_t p = 1; p <= n; ++p) {
    if (upbmp_test(&m, static_cast<int32_t>(p)) != 0) a[p - 1] = upbmp_test(&u, static_cast<int32_t>(p)) != 0 ? 1 : 2;
  }
  upbmp_free(&m);
  upbmp_free(&u);
}

uint32_t slot_count() { return wss_vlanmgr_count(); }

}  // namespace

// ---- shared -----------------------------------------------------------------------

uint32_t web_vlan_ports() {
  const int32_t n = board_info().uport_count;
  return n > 0 ? (n > kMaxUports ? kMaxUports : static_cast<uint32_t>(n)) : 0;
}

std::string web_vlan_port_name(uint32_t uport) {
  const uint32_t n = web_vlan_ports();
  if (n >= 2 && uport == n - 1) return "G1";
  if (n >= 2 && uport == n) return "G2";
  return std::to_string(uport);
}

bool web_vlan_form_is(const SspHandlerCall* call, std::initializer_list<const char*> names) {
  if (call->count != names.size() || (call->count > 0 && call->vars == nullptr)) return false;
  uint32_t i = 0;
  for (const char* name : names) {
    const char* posted = call->vars[i++].name;
    if (posted == nullptr || std::strcmp(posted, name) != 0) return false;
  }
  return true;
}

uint32_t web_vlan_list_page(WebRequest* req) {
  const auto* k = static_cast<const uint32_t*>(ssp_private_get(req, ssp_key(&ssphandler_pagevlan_cgi)));
  const uint32_t count = slot_count();
  const uint32_t last = count > 0 ? (count - 1) / kPageSize : 0;
  if (k == nullptr) return 0;
  return *k > last ? last : *k;
}

// ---- handlers ---------------------------------------------------------------------

int ssphandler_pagevlan_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  // Paging changes nothing: a page number that is not one of the list's
  // shows the nearest end of the list.
  uint32_t cur = 0;
  uint32_t mode = 0;
  uint32_t page = 0;
  if (web_vlan_form_is(call, {"curpage", "pagemode"}) && web_form_u32(web_form_value(call, 0), 0xfffffffeu, &cur) &&
      web_form_u32(web_form_value(call, 1), 1, &mode)) {
    page = mode == 1 ? cur + 1 : (cur > 0 ? cur - 1 : 0);
  }
  auto* k = static_cast<uint32_t*>(ssp_private_alloc(req, ssp_key(&ssphandler_pagevlan_cgi), sizeof(uint32_t)));
  if (k != nullptr) *k = page;
  return 0;
}

int ssphandler_switchpage_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t vtype = 0;
  if (!web_vlan_form_is(call, {"vtype"}) || !web_form_u32(web_form_value(call, 0), 1, &vtype)) {
    return web_vlan_error_page(call, req, -13);
  }
  // Only a real change: setting the mode again would rebuild VLAN 1 and drop
  // the static multicast groups. The kit's result may report a port option
  // the chip lacks; the mode read back tells whether the change was made.
  uint32_t mode = kVlanMode8021q;
  wss_vlanmgr_mode_get(&mode);
  if (mode != vtype) {
    const int rv = wss_vlanmgr_mode_set(vtype, 1);
    wss_vlanmgr_mode_get(&mode);
    if (mode != vtype) return web_vlan_error_page(call, req, rv < 0 ? rv : -1);
    if (rv == kVlanErrNotSaved) {
      event_logf(LOG_ERROR, LOGMOD_VLAN, "%s : salvar %s falhou", kModeTitle, "vlan");
      return refuse(call, req, kModeTitle, kSaveFailed);
    }
  }
  return vtype != 0 ? web_page_answer(call, req, "/pvlanview.htm") : 0;
}

int ssphandler_createvlan_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t vid = 0;
  if (!web_vlan_form_is(call, {"newid"}) || !creatable_vid(web_form_value(call, 0), &vid)) {
    return web_vlan_error_page(call, req, -13);
  }
  if (wss_vlanmgr_exists(vid) != 0) {
    event_logf(LOG_WARNING, LOGMOD_VLAN, "%s : Vlan id %d %s", "Criar VLAN", static_cast<int>(vid), "ja existe");
    return refuse(call, req, kInsertTitle, kBadValue);
  }
  const int rv = wss_vlanmgr_create(vid);
  if (rv == -6) return too_many(call, req);
  if (rv != 0) return refuse(call, req, kInsertTitle, bcm_errmsg(rv));
  wss_vlanmgr_static_set(vid, 1);
  return save(call, req, kInsertTitle, "vlan");
}

int ssphandler_createmvlan_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t lo = 0;
  uint32_t hi = 0;
  if (!web_vlan_form_is(call, {"newidmin", "newidmax"}) || !creatable_vid(web_form_value(call, 0), &lo) ||
      !creatable_vid(web_form_value(call, 1), &hi) || hi < lo) {
    return web_vlan_error_page(call, req, -13);
  }
  if ((hi - lo + 1) + slot_count() > kVlanRows) {
    return refuse(call, req, "Criar M\xfaltiplas VLAN", "N\xfamero de VLANs excedeu 256!");
  }
  for (uint32_t s = 0; s < slot_count(); ++s) {
    const uint32_t vid = wss_vlanmgr_vid_get(s);
    if (vid >= lo && vid <= hi) return refuse(call, req, kInsertTitle, kBadValue);
  }
  for (uint32_t vid = lo; vid <= hi; ++vid) {
    const int rv = wss_vlanmgr_create(vid);
    if (rv != 0) {
      // The range is made whole or not at all.
      for (uint32_t made = lo; made < vid; ++made) wss_vlanmgr_destroy(made);
      return rv == -6 ? too_many(call, req) : refuse(call, req, kInsertTitle, bcm_errmsg(rv));
    }
    wss_vlanmgr_static_set(vid, 1);
  }
  return save(call, req, kInsertTitle, "vlan");
}

int ssphandler_delvlan_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t vid = 0;
  if (!web_vlan_form_is(call, {"id"}) || !web_form_u32(web_form_value(call, 0), 4094, &vid) ||
      wss_vlanmgr_exists(vid) == 0) {
    return refuse(call, req, kDeleteTitle, "A VLAN inserida n\xe3o existe!");
  }
  // VLAN 1 and the chip's default VLAN stay; nothing is moved for them.
  if (vid == 1 || vid == wss_vlanmgr_default_vid_get()) return web_vlan_error_page(call, req, -11);
  if (wss_vlanmgr_static_get(vid) == 0) {
    return refuse(call, req, kDeleteTitle, "N\xe3o \xe9 recomendado apagar uma VLAN din\xe2mica!");
  }
  uint32_t mgmt = 1;
  mgmtvlan_get(&mgmt);
  const int rv = wss_vlanmgr_delete(vid);
  if (rv == kVlanErrAbsent) return refuse(call, req, kDeleteTitle, "A VLAN inserida n\xe3o existe!");
  if (rv == kVlanErrDynamic) {
    return refuse(call, req, kDeleteTitle, "N\xe3o \xe9 recomendado apagar uma VLAN din\xe2mica!");
  }
  if (rv != 0) return web_vlan_error_page(call, req, rv);
  if (mgmt == vid) {
    if (int s = save(call, req, kDeleteTitle, "mgmtvlan"); s != 0) return s;
    event_logf(LOG_INFO, LOGMOD_VLAN, "%s = %d", "Alterar VLAN ID de Gerenciamento: VID Padrao", 1);
  }
  if (int s = save(call, req, kDeleteTitle, "vlan"); s != 0) return s;
  if (int s = save(call, req, kDeleteTitle, "portconf"); s != 0) return s;
  event_logf(LOG_INFO, LOGMOD_VLAN, "%s : VLAN ID = %d", "Excluir VLAN ", static_cast<int>(vid));
  return 0;
}

// ---- tags ---------------------------------------------------------------------------

void sspvar_vlanlist_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t k = web_vlan_list_page(req);
  const uint32_t count = slot_count();
  const uint32_t slot = kPageSize * k + params->p[1];
  const uint32_t n = web_vlan_ports();
  switch (params->p[0]) {
    case 4:
    case 37: {
      const bool list_row = params->p[0] == 37;
      const uint32_t i = params->p[2];
      uint8_t* a = port_classes(req);
      if (a == nullptr || i >= n) return;
      if (i == 0) {
        if (!list_row) fill_classes(a, wss_vlanmgr_default_vid_get());
        else if (slot < count) fill_classes(a, wss_vlanmgr_vid_get(slot));
        else std::memset(a, 0, n + 1);
      }
      const uint8_t c = a[i];
      if (c == 0) return;
      char* out = req->tag_buffer;
      int len = 0;
      if (!list_row) {
        len = std::snprintf(out, kSspTagBufferSize, "<TD BGCOLOR=#%s>%02u</TD>", c == 1 ? "33FFCC" : "FFCC33", i + 1);
      } else {
        char name[8];
        if (n >= 2 && i + 1 >= n - 1) std::snprintf(name, sizeof name, "%s", web_vlan_port_name(i + 1).c_str());
        else std::snprintf(name, sizeof name, "%02u", i + 1);
        len = std::snprintf(out, kSspTagBufferSize, "<TD BGCOLOR=#%s>%s</TD>", c == 1 ? "CCCCFF" : "9999FF", name);
      }
      if (++a[n] == n && len > 0) {
        std::snprintf(out + len, kSspTagBufferSize - static_cast<size_t>(len), "%s", list_row ? "</TR>" : "<TR>");
      }
      ssp_tag_string(result, out);
      return;
    }
    case 32:
      ssp_tag_int(result, static_cast<int32_t>(k));
      return;
    case 34:
      if (k == 0) ssp_tag_string(result, "disabled");
      return;
    case 35:
      if (kPageSize * k + kPageSize >= count) ssp_tag_string(result, "disabled");
      return;
    case 36:
      if (slot < count) ssp_tag_int(result, static_cast<int32_t>(wss_vlanmgr_vid_get(slot)));
      return;
    case 39:
      ssp_tag_int(result, static_cast<int32_t>(kVlanRows));
      return;
    case 40:
      ssp_tag_int(result, count >= kVlanRows ? 0 : 1);
      return;
    default:
      return;
  }
}

int ssploop_vlanlist_tag_index(const SspTagParams*, uint32_t index, WebRequest* req) {
  return index < kPageSize && kPageSize * web_vlan_list_page(req) + index < slot_count() ? 1 : 0;
}
