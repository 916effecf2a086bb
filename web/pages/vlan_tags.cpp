// The VLAN pages' tags: the VLAN table in a loop, the membership of the VLAN
// the member editor shows, the LAG columns and the PVID selectors; and the
// handler that chooses which VLAN the editor shows.
#include "web/pages/vlan_tags.h"

#include <cstdio>
#include <cstdlib>

#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "core/ports/lacp_ports.h"
#include "core/ports/upbmp.h"
#include "managers/port/portmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "web/pages/web_common.h"

namespace {

uint32_t n_ports() {
  const int32_t n = board_info().uport_count;
  return n < 0 ? 0 : (n > 64 ? 64 : static_cast<uint32_t>(n));
}

uint64_t bit(uint32_t uport) { return uint64_t{1} << (uport - 1); }

uint64_t to_mask(UserPortBitmap* b) {
  uint64_t m = 0;
  for (uint32_t p = 1; p <= n_ports(); ++p) {
    if (upbmp_test(b, static_cast<int32_t>(p)) != 0) m |= bit(p);
  }
  return m;
}

uintptr_t current_key() { return ssp_key(&ssphandler_showvlan_cgi); }

// "<OPTION ...>" of the PVID selector of a user port for the VLAN of a slot.
void pvid_option(WebRequest* req, SspTagResult* result, uint32_t slot, uint32_t port_index) {
  const uint32_t uport = port_index + 1;
  if (uport > n_ports()) return;
  uint64_t member = 0;
  uint64_t untagged = 0;
  const uint32_t vid = web_vlan_masks_by_slot(slot, &member, &untagged);
  if (vid == 0) return;
  if ((member & bit(uport)) == 0 && vid != 1) return;
  const uint32_t pvid = wss_portmgr_pvid_get(port_index);
  if (pvid == vid) {
    ssp_tag_printf(req, result, "<OPTION value=%u selected >%u</OPTION>", vid, vid);
  } else {
    ssp_tag_printf(req, result, "<OPTION  value=%u>%u</OPTION>", vid, vid);
  }
}

}  // namespace

uint32_t web_vlan_current(WebRequest* req) {
  const void* block = ssp_private_get(req, current_key());
  if (block == nullptr || ssp_private_size(req, current_key()) < sizeof(uint32_t)) return 1;
  return *static_cast<const uint32_t*>(block);
}

bool web_vlan_current_set_in(WebRequest* req) {
  return ssp_private_get(req, current_key()) != nullptr && ssp_private_size(req, current_key()) >= sizeof(uint32_t);
}

void web_vlan_current_set(WebRequest* req, uint32_t vid) {
  if (void* block = ssp_private_alloc(req, current_key(), sizeof(uint32_t)); block != nullptr) {
    *static_cast<uint32_t*>(block) = vid;
  }
}

int web_vlan_masks(uint32_t vid, uint64_t* member, uint64_t* untagged) {
  UserPortBitmap m;
  UserPortBitmap u;
  const int rv = wss_vlanmgr_get(vid, &m, &u);
  if (rv != 0) return rv;
  const uint64_t mm = to_mask(&m);
  *member = mm;
  *untagged = to_mask(&u) & mm;
  upbmp_free(&m);
  upbmp_free(&u);
  return 0;
}

uint32_t web_vlan_masks_by_slot(uint32_t slot, uint64_t* member, uint64_t* untagged) {
  if (slot >= wss_vlanmgr_count()) return 0;
  UserPortBitmap m;
  UserPortBitmap u;
  const uint32_t vid = wss_vlanmgr_get_by_slot(slot, &m, &u);
  if (vid == 0 || vid >= kVlanFreeVid) return 0;
  const uint64_t mm = to_mask(&m);
  *member = mm;
  *untagged = to_mask(&u) & mm;
  upbmp_free(&m);
  upbmp_free(&u);
  return vid;
}

uint64_t web_vlan_all_ports() {
  const uint32_t n = n_ports();
  return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

uint32_t web_vlan_port_lag(uint32_t uport) {
  if (uport < 1 || uport > n_ports()) return 0;
  return static_cast<uint32_t>(lacp_port_lag(static_cast<int32_t>(uport)));
}

void web_vlan_parse_states(const char* text, uint64_t* member, uint64_t* untagged) {
  uint64_t m = 0;
  uint64_t u = 0;
  for (uint32_t p = 1; p <= n_ports() && text != nullptr && text[p - 1] != '\0'; ++p) {
    if (text[p - 1] == '1') {
      m |= bit(p);
      u |= bit(p);
    } else if (text[p - 1] == '2') {
      m |= bit(p);
    }
  }
  *member = m;
  *untagged = u;
}

size_t web_vlan_format_states(char* out, size_t size, uint64_t member, uint64_t untagged) {
  size_t len = 0;
  if (size == 0) return 0;
  for (uint32_t p = 1; p <= n_ports() && len + 2 < size; ++p) {
    if (p > 1) out[len++] = ',';
    out[len++] = (member & bit(p)) == 0 ? '0' : ((untagged & bit(p)) != 0 ? '1' : '2');
  }
  out[len] = '\0';
  return len;
}

int ssploop_vlan_tag_index(const SspTagParams*, uint32_t index, WebRequest*) {
  return index < wss_vlanmgr_count() ? 1 : 0;
}

void sspvar_vlan_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t n = n_ports();
  char* buf = req->tag_buffer;
  switch (params->p[0]) {
    case 0:
    case 1: {
      if (params->p[1] >= wss_vlanmgr_count()) return;
      const uint32_t vid = wss_vlanmgr_vid_get(params->p[1]);
      if (vid >= 1 && vid < kVlanFreeVid) ssp_tag_int(result, static_cast<int32_t>(vid));
      return;
    }
    case 2: {
      const uint32_t uport = params->p[1] + 1u;
      uint32_t lport = 0;
      if (uport > n || uport_to_ulpm(static_cast<int32_t>(uport), &lport) != 0) return;
      uint32_t prot = 0;
      if (wss_vlanmgr_protected_port_get(static_cast<int32_t>(lport), &prot) != 0) {
        event_logf(LOG_WARNING, LOGMOD_VLAN, "obter porta protegida :  wss_vlanmgr_protected_port_get falhou");
        return;
      }
      if (prot == 0) ssp_tag_string(result, "checked");
      return;
    }
    case 3:
      ssp_tag_int(result, wss_vlanmgr_default_vid_get());
      return;
    case 5:
    case 7: {
      uint32_t mode = kVlanMode8021q;
      wss_vlanmgr_mode_get(&mode);
      if (params->p[0] == 5) ssp_tag_string(result, mode == kVlanModePortBased ? "port-based" : "8021q");
      else ssp_tag_int(result, mode == kVlanModePortBased ? 8 : 4094);
      return;
    }
    case 18:
      ssp_tag_int(result, static_cast<int32_t>(web_vlan_current(req)));
      return;
    case 19:
      ssp_tag_int(result, wss_vlanmgr_static_get(web_vlan_current(req)) == 0 ? 1 : 0);
      return;
    case 20: {
      // Where the ports of VLAN 1 are also members elsewhere (the last VLAN
      // of the table that holds them decides).
      uint64_t member = 0;
      uint64_t untagged = 0;
      if (web_vlan_current_set_in(req) && web_vlan_current(req) == 1) {
        for (uint32_t slot = 0; slot < wss_vlanmgr_count(); ++slot) {
          uint64_t m = 0;
          uint64_t u = 0;
          const uint32_t vid = web_vlan_masks_by_slot(slot, &m, &u);
          if (vid == 0 || vid == 1) continue;
          member |= m;
          untagged = (untagged & ~m) | u;
        }
      }
      web_vlan_format_states(buf, kSspTagBufferSize, member, untagged);
      ssp_tag_string(result, buf);
      return;
    }
    case 21: {
      uint64_t member = 0;
      uint64_t untagged = 0;
      if (!web_vlan_current_set_in(req) || web_vlan_masks(web_vlan_current(req), &member, &untagged) != 0) {
        member = 0;
        untagged = 0;
      }
      web_vlan_format_states(buf, kSspTagBufferSize, member, untagged);
      ssp_tag_string(result, buf);
      return;
    }
    case 22: {
      uint64_t member = 0;
      uint64_t untagged = 0;
      const bool shown = web_vlan_current_set_in(req);
      if (shown && web_vlan_masks(web_vlan_current(req), &member, &untagged) != 0) {
        member = 0;
        untagged = 0;
      }
      size_t len = 0;
      for (uint32_t p = 1; p <= n && len + 2 < kSspTagBufferSize; ++p) {
        char c = '0';
        if (shown && params->p[1] != 0 && web_vlan_port_lag(p) == params->p[1]) {
          c = (member & bit(p)) == 0 ? '3' : ((untagged & bit(p)) != 0 ? '4' : '5');
        }
        if (p > 1) buf[len++] = ',';
        buf[len++] = c;
      }
      buf[len] = '\0';
      ssp_tag_string(result, buf);
      return;
    }
    case 25:
      pvid_option(req, result, params->p[1], params->p[2]);
      return;
    case 31:
      pvid_option(req, result, params->p[1], params->p[2] + (n - n / 2));
      return;
    case 38:
      if (web_vlan_current(req) < 2) ssp_tag_string(result, "disabled");
      return;
    default:
      return;
  }
}

int ssphandler_showvlan_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t vid = 0;
  if (!web_form_u32(web_form_value(call, 0), 4094, &vid) || vid == 0 || wss_vlanmgr_exists(vid) == 0) {
    event_logf(LOG_ERROR, LOGMOD_VLAN, "%s: VLAN %d %s", "Configurac?es de VLAN", static_cast<int>(vid), "nao existe");
    vid = 1;
  }
  web_vlan_current_set(req, vid);
  return 0;
}
