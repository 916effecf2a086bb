// The port-to-VLAN pages: one port or LAG and its membership in every VLAN,
// ten VLANs a page. A change goes VLAN by VLAN through the membership
// update of the member editors.
#include <cstdio>
#include <cstring>

#include "core/ports/board.h"
#include "core/ports/lacp_ports.h"
#include "managers/vlan/vlanmgr.h"
#include "web/pages/vlan_member.h"
#include "web/pages/vlan_tags.h"
#include "web/pages/web_common.h"

int ssphandler_toport_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_setvlantp_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_setlagvlantp_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_vlantoport_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);

namespace {

constexpr uint32_t kPageSize = 10;
constexpr uint32_t kFirstLag = 27;
constexpr uint32_t kLastLag = 29;
constexpr const char* kTitle = "Configurar VLAN";

uint32_t n_ports() {
  const int32_t n = board_info().uport_count;
  return n < 0 ? 0 : (n > 64 ? 64 : static_cast<uint32_t>(n));
}

uint64_t bit(uint32_t uport) { return uint64_t{1} << (uport - 1); }

uint32_t block_value(WebRequest* req, uintptr_t key) {
  const void* b = ssp_private_get(req, key);
  if (b == nullptr || ssp_private_size(req, key) < sizeof(uint32_t)) return 1;
  return *static_cast<const uint32_t*>(b);
}

void block_set(WebRequest* req, uintptr_t key, uint32_t value) {
  if (void* b = ssp_private_alloc(req, key, sizeof(uint32_t)); b != nullptr) *static_cast<uint32_t*>(b) = value;
}

uintptr_t port_key() { return ssp_key(&ssphandler_toport_cgi); }
uintptr_t page_key() { return ssp_key(&ssphandler_setvlantp_cgi); }
// The VID list of the page, which may not fit the tag buffer.
uintptr_t vids_key() { return ssp_key(&sspvar_vlantoport_tag); }

// The ports of a port id: the port itself (1..N) or the ports of LAG id-26.
uint64_t ports_of(uint32_t id) {
  if (id >= 1 && id <= n_ports()) return bit(id);
  uint64_t m = 0;
  if (id >= kFirstLag && id <= kLastLag) {
    for (uint32_t p = 1; p <= n_ports(); ++p) {
      if (web_vlan_port_lag(p) == id - (kFirstLag - 1)) m |= bit(p);
    }
  }
  return m;
}

// One character per VLAN of the table for a user port, comma-separated.
void state_list(WebRequest* req, SspTagResult* result, uint32_t uport) {
  char* buf = req->tag_buffer;
  size_t len = 0;
  for (uint32_t slot = 0; slot < wss_vlanmgr_count() && len + 2 < kSspTagBufferSize; ++slot) {
    uint64_t m = 0;
    uint64_t u = 0;
    char c = '0';
    if (web_vlan_masks_by_slot(slot, &m, &u) != 0 && uport >= 1 && uport <= n_ports() && (m & bit(uport)) != 0) {
      c = (u & bit(uport)) != 0 ? '1' : '2';
    }
    if (slot > 0) buf[len++] = ',';
    buf[len++] = c;
  }
  buf[len] = '\0';
  ssp_tag_string(result, buf);
}

uint32_t page_count() {
  const uint32_t n = wss_vlanmgr_count();
  return n == 0 ? 1 : (n + kPageSize - 1) / kPageSize;
}

// The pairs of a change: the k-th non-zero VID with the k-th non-zero state.
struct Change {
  uint32_t vid[kPageSize];
  uint32_t state[kPageSize];
  uint32_t count = 0;
};

// Splits a posted list of at most kPageSize decimal entries below limit; the
// non-zero ones in out. False for anything else.
bool split_list(const char* text, size_t max_len, uint32_t limit, uint32_t* out, uint32_t* count) {
  if (std::strlen(text) > max_len) return false;
  char copy[256];
  std::snprintf(copy, sizeof copy, "%s", text);
  char* cursor = nullptr;
  uint32_t entries = 0;
  *count = 0;
  for (char* t = web_strtok_r(copy, ",", &cursor); t != nullptr; t = web_strtok_r(nullptr, ",", &cursor)) {
    uint32_t v = 0;
    if (++entries > kPageSize || !web_form_u32(t, limit, &v)) return false;
    if (v != 0) out[(*count)++] = v;
  }
  return true;
}

// The form of both set handlers: "pid", "values", "curpage", "vlaninfo".
int set_ports(SspHandlerCall* call, WebRequest* req, uint32_t first_id, uint32_t last_id, const char* members_word) {
  if (call->op != SSP_OP_CGI) return 0;
  static const char* const kNames[] = {"pid", "values", "curpage", "vlaninfo"};
  uint32_t id = 0;
  uint32_t page = 0;
  Change ch;
  uint32_t states = 0;
  if (!web_vlan_form_names(call, kNames, 4, 4) || !web_form_u32(web_form_value(call, 0), last_id, &id) ||
      id < first_id || !web_form_u32(web_form_value(call, 2), page_count(), &page) || page < 1 ||
      !split_list(web_form_value(call, 1), 255, 4094, ch.vid, &ch.count) ||
      !split_list(web_form_value(call, 3), 19, 3, ch.state, &states) || states != ch.count) {
    return web_vlan_form_error(call, req, kTitle);
  }
  for (uint32_t k = 0; k < ch.count; ++k) {
    if (wss_vlanmgr_exists(ch.vid[k]) == 0) return web_vlan_form_error(call, req, kTitle);
  }
  block_set(req, port_key(), id);
  block_set(req, page_key(), page);
  const uint64_t chosen = ports_of(id);
  for (uint32_t k = 0; k < ch.count; ++k) {
    uint64_t m = 0;
    uint64_t u = 0;
    if (web_vlan_masks(ch.vid[k], &m, &u) != 0) continue;
    const uint32_t mode = ch.state[k] - 1;
    m &= ~chosen;
    u &= ~chosen;
    if (mode != kVlanPortExclude) m |= chosen;
    if (mode == kVlanPortUntagged) u |= chosen;
    if (web_vlan_membership_update(call, req, ch.vid[k], m, u, kTitle, {members_word, "portas membro untagged ="}) != 0) {
      return 1;
    }
  }
  return 0;
}

}  // namespace

int ssphandler_toport_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  static const char* const kNames[] = {"portid", "curpage"};
  uint32_t id = 0;
  uint32_t page = 1;
  if (!web_vlan_form_names(call, kNames, 1, 2) || !web_form_u32(web_form_value(call, 0), kLastLag, &id) || id < 1 ||
      (call->count > 1 && (!web_form_u32(web_form_value(call, 1), page_count(), &page) || page < 1))) {
    return web_vlan_form_error(call, req, kTitle);
  }
  block_set(req, port_key(), id);
  block_set(req, page_key(), page);
  return 0;
}

int ssphandler_setvlantp_cgi(SspHandlerCall* call, WebRequest* req) {
  return set_ports(call, req, 1, n_ports(), "portas membro =");
}

int ssphandler_setlagvlantp_cgi(SspHandlerCall* call, WebRequest* req) {
  return set_ports(call, req, kFirstLag, kLastLag, "Portas membro =");
}

void sspvar_vlantoport_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t pc = block_value(req, port_key());
  switch (params->p[0]) {
    case 6:
      ssp_tag_int(result, params->p[1] + 1);
      return;
    case 8:
      ssp_tag_int(result, wss_vlanmgr_count());
      return;
    case 9:
      ssp_tag_int(result, static_cast<int32_t>(pc));
      return;
    case 10: {
      const uint64_t ports = ports_of(pc);
      int in_other = 0;
      for (uint32_t slot = 0; slot < wss_vlanmgr_count() && in_other == 0; ++slot) {
        uint64_t m = 0;
        uint64_t u = 0;
        const uint32_t vid = web_vlan_masks_by_slot(slot, &m, &u);
        if (vid > 1 && (m & ports) != 0) in_other = 1;
      }
      ssp_tag_int(result, in_other);
      return;
    }
    case 11: {
      const uint64_t ports = params->p[1] >= 1 && params->p[1] <= 3 ? ports_of(params->p[1] + kFirstLag - 1) : 0;
      uint32_t first = 0;
      for (uint32_t p = 1; p <= n_ports() && first == 0; ++p) {
        if ((ports & bit(p)) != 0) first = p;
      }
      state_list(req, result, first);
      return;
    }
    case 12: {
      const uint32_t count = wss_vlanmgr_count();
      const size_t size = static_cast<size_t>(count) * 5 + 1;
      auto* text = static_cast<char*>(ssp_private_alloc(req, vids_key(), size));
      if (text == nullptr) return;
      size_t len = 0;
      text[0] = '\0';
      for (uint32_t slot = 0; slot < count; ++slot) {
        const int w = std::snprintf(text + len, size - len, "%s%u", slot == 0 ? "" : ",",
                                    static_cast<unsigned>(wss_vlanmgr_vid_get(slot)));
        if (w < 0 || static_cast<size_t>(w) >= size - len) break;
        len += static_cast<size_t>(w);
      }
      ssp_tag_string(result, text);
      return;
    }
    case 13: {
      uint16_t key = 0;
      const bool lag = pc < kFirstLag && pc >= 1 && lacp_port_check(static_cast<int32_t>(pc - 1)) == 0 &&
                       lacp_port_admin_key(static_cast<int32_t>(pc - 1), &key) == 0 && key < 4;
      ssp_tag_int(result, lag ? 1 : 0);
      return;
    }
    case 14:
      if (pc >= kFirstLag) ssp_tag_string(result, "0");
      else state_list(req, result, pc);
      return;
    case 15:
      ssp_tag_int(result, kPageSize);
      return;
    case 16:
      ssp_tag_int(result, static_cast<int32_t>(block_value(req, page_key())));
      return;
    case 17: {
      const uint32_t id = params->p[1] >= kFirstLag ? params->p[1] : params->p[1] + 1u;
      ssp_tag_string(result, id == pc ? "selected" : " ");
      return;
    }
    case 23:
      ssp_tag_string(result, params->p[1] < wss_vlanmgr_count() &&
                                     wss_vlanmgr_vid_get(params->p[1]) == web_vlan_current(req)
                                 ? "selected"
                                 : " ");
      return;
    case 24:
      if (params->p[1] % 24 == 0) {
        ssp_tag_string(result,
                       "<td class=\"cab\"><table class=\"grade\"><tr><th>Porta</th></tr><tr><td>Excluir</td></tr>"
                       "<tr><td>UnTagged</td></tr><tr><td>Tagged</td></tr></table></td>");
      }
      return;
    default:
      return;
  }
}
