#include "web/pages/web_common.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "core/kit/bcm_errmsg.h"
#include "core/net/addr_parse.h"
#include "core/net/netif.h"
#include "core/ports/board.h"
#include "managers/vlan/vlanmgr.h"
#include "web/server/web_auth.h"

namespace {

// Copies text (with its NUL) into the request's block of key; a failed
// allocation leaves the block absent, so the page prints nothing there.
void keep_text(WebRequest* req, uintptr_t key, const char* text) {
  if (text == nullptr) {
    ssp_private_free(req, key);
    return;
  }
  const size_t len = std::strlen(text);
  auto* block = static_cast<char*>(ssp_private_alloc(req, key, len + 1));
  if (block != nullptr) std::memcpy(block, text, len + 1);
}

void print_block(WebRequest* req, uintptr_t key, SspTagResult* result) {
  const auto* text = static_cast<const char*>(ssp_private_get(req, key));
  const size_t size = ssp_private_size(req, key);
  // The block was written with its NUL; a block without one prints nothing.
  if (text == nullptr || size == 0 || std::memchr(text, '\0', size) == nullptr) return;
  // A message may quote what a form posted, and the link texts stand inside
  // attribute values: everything is printed escaped.
  ssp_tag_escaped(req, result, text);
}

int error_page_with_code(SspHandlerCall* call, WebRequest* req, const char* title, int code) {
  return web_error_page(call, req, title, bcm_errmsg(code), kWebRetryText, kWebRetryAction);
}


}  // namespace

// ---- the refusal page ------------------------------------------------------------

const char* web_form_value(const SspHandlerCall* call, uint32_t i) {
  if (call == nullptr || call->vars == nullptr || i >= call->count || call->vars[i].value == nullptr) return "";
  return call->vars[i].value;
}

const char* web_form_named(const SspHandlerCall* call, const char* name) {
  if (call == nullptr || call->vars == nullptr || name == nullptr) return nullptr;
  for (uint32_t i = 0; i < call->count; ++i) {
    if (call->vars[i].name != nullptr && std::strcmp(call->vars[i].name, name) == 0) {
      return call->vars[i].value != nullptr ? call->vars[i].value : "";
    }
  }
  return nullptr;
}

bool web_form_u32(const char* text, uint32_t max, uint32_t* out) {
  if (text == nullptr || *text == '\0' || std::strlen(text) > 10) return false;
  uint64_t v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (v > max) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool web_tftp_form(const SspHandlerCall* call, sockaddr_in* server, const char** file) {
  constexpr size_t kFileNameMax = 128;
  if (call->count != 2 || call->vars == nullptr) return false;
  const char* address = call->vars[0].value;
  const char* name = call->vars[1].value;
  uint8_t addr[4];
  if (address == nullptr || name == nullptr || address[0] == '\0' || name[0] == '\0' ||
      std::strlen(name) > kFileNameMax || ip_from_string_strict(address, addr) != 0)
    return false;
  *server = sockaddr_in{};
  server->sin_family = AF_INET;
  server->sin_port = htons(69);
  std::memcpy(&server->sin_addr, addr, 4);
  *file = name;
  return true;
}

int web_tftp_form_error(SspHandlerCall* call, WebRequest* req) {
  return web_error_page(call, req, "Insira o endere\xe7o IP, nome de arquivo", "IP ou arquivo inv\xe1lido!", nullptr,
                        nullptr);
}

// Answers with another page of the realm (which the handler then returns).
int web_page_answer(SspHandlerCall* call, WebRequest* req, const char* url) {
  uint32_t flags = 0;
  const SspItem* items = ssp_url_items(req, url, &flags);
  if (items == nullptr) return 0;
  call->items = items;
  call->flags = flags;
  return 1;
}

int web_error_page(SspHandlerCall* call, WebRequest* req, const char* title, const char* message,
                   const char* link_text, const char* link_action) {
  keep_text(req, ssp_key(sspvar_errormsg_tag_title), title);
  keep_text(req, ssp_key(sspvar_errormsg_tag_message), message);
  keep_text(req, ssp_key(sspvar_errormsg_tag_linktext), link_text);
  keep_text(req, ssp_key(sspvar_errormsg_tag_linkaction), link_action);
  call->items = ssp_url_items(req, "/errormsg.htm", nullptr);
  call->flags = (call->flags & ~SSP_F_CACHE) | SSP_F_NOCACHE;
  return 1;
}

int web_error_page_saved(SspHandlerCall* call, WebRequest* req, const char* title, const char* message, bool saved,
                         const char* link_text, const char* link_action) {
  if (saved) return web_error_page(call, req, title, message, link_text, link_action);
  char both[256];
  std::snprintf(both, sizeof both, "%s %s", message != nullptr ? message : "", kWebNotSaved);
  return web_error_page(call, req, title, both, link_text, link_action);
}

int web_vlan_error_page(SspHandlerCall* call, WebRequest* req, int code) {
  return error_page_with_code(call, req, "Erro ao Inserir VLAN", code);
}

int web_mcast_error_page(SspHandlerCall* call, WebRequest* req, int code) {
  return error_page_with_code(call, req, "Multicast Est\xe1tico", code);
}

void sspvar_errormsg_tag_title(const SspTagParams*, SspTagResult* result, WebRequest* req) {
  print_block(req, ssp_key(sspvar_errormsg_tag_title), result);
}
void sspvar_errormsg_tag_message(const SspTagParams*, SspTagResult* result, WebRequest* req) {
  print_block(req, ssp_key(sspvar_errormsg_tag_message), result);
}
void sspvar_errormsg_tag_linktext(const SspTagParams*, SspTagResult* result, WebRequest* req) {
  print_block(req, ssp_key(sspvar_errormsg_tag_linktext), result);
}
void sspvar_errormsg_tag_linkaction(const SspTagParams*, SspTagResult* result, WebRequest* req) {
  print_block(req, ssp_key(sspvar_errormsg_tag_linkaction), result);
}

// ---- addresses ----------------------------------------------------------------------

uint32_t web_peer_address(WebRequest* req) {
  if (req == nullptr) return 0;
  if (req->peer_known) return req->peer_address;
  // Else asked of the socket once per request: the session check, the
  // refusals' events and the login each want it.
  const uintptr_t key = ssp_key(&web_peer_address);
  if (const auto* kept = static_cast<const uint32_t*>(ssp_private_get(req, key))) return *kept;
  const int fd = ssp_request_socket(req, nullptr);
  if (fd < 0) return 0;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) return 0;
  if (auto* kept = static_cast<uint32_t*>(ssp_private_alloc(req, key, sizeof(uint32_t)))) *kept = sa.sin_addr.s_addr;
  return sa.sin_addr.s_addr;
}

uint32_t web_local_address(WebRequest* req, uint16_t* port) {
  if (port != nullptr) *port = 0;
  if (req == nullptr) return 0;
  const int fd = ssp_request_socket(req, nullptr);
  if (fd < 0) return 0;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) return 0;
  if (port != nullptr) *port = ntohs(sa.sin_port);
  return sa.sin_addr.s_addr;
}

uint32_t web_request_is_tls(WebRequest* req) {
  if (req == nullptr) return 0;
  uint32_t tls = 0;
  ssp_request_socket(req, &tls);
  return tls & 1u;
}

int web_ip_to_text(char* out, size_t size, const uint8_t* addr) {
  if (out == nullptr || size == 0) return 0;
  if (addr == nullptr) {
    out[0] = '\0';
    return 0;
  }
  const int n = std::snprintf(out, size, "%d.%d.%d.%d", addr[0], addr[1], addr[2], addr[3]);
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}

int web_addr_to_text(char* out, size_t size, uint32_t addr_be) {
  uint8_t b[4];
  std::memcpy(b, &addr_be, sizeof b);
  return web_ip_to_text(out, size, b);
}

int web_netmask_is_contiguous(const uint8_t* mask) {
  if (mask == nullptr) return 0;
  const uint32_t m = (uint32_t{mask[0]} << 24) | (uint32_t{mask[1]} << 16) | (uint32_t{mask[2]} << 8) | mask[3];
  // One run from the top: the inverted mask plus one is a power of two.
  const uint32_t inv = ~m;
  return (inv & (inv + 1)) == 0 ? 1 : 0;
}

// ---- splitting text ---------------------------------------------------------------

char* web_strtok_r(char* text, const char* delims, char** cursor) {
  if (cursor == nullptr || delims == nullptr) return nullptr;
  char* p = text != nullptr ? text : *cursor;
  if (p == nullptr) return nullptr;
  p += std::strspn(p, delims);
  if (*p == '\0') {
    *cursor = nullptr;
    return nullptr;
  }
  char* end = p + std::strcspn(p, delims);
  if (*end != '\0') {
    *end = '\0';
    *cursor = end + 1;
  } else {
    *cursor = nullptr;
  }
  return p;
}

char* web_strtok(char* text, const char* delims) {
  static char* cursor = nullptr;  // the "httpd" thread's one split
  return web_strtok_r(text, delims, &cursor);
}

// ---- VLAN membership -----------------------------------------------------------------

int web_port_in_two_vlans(uint32_t uport) {
  const uint16_t count = wss_vlanmgr_count();
  int seen = 0;
  for (uint32_t row = 0; row < count; ++row) {
    if (wss_vlanmgr_port_is_member(wss_vlanmgr_vid_get(row), uport) == 1 && ++seen >= 2) return 1;
  }
  return 0;
}

// ---- port tables ------------------------------------------------------------------------

uint32_t web_port_layout_rows(uint32_t layout) {
  const uint32_t n = web_port_count();
  const uint32_t half = n - n / 2;  // the first half, the larger one
  const uint32_t odd = n % 2;
  switch (layout) {
    case 0:
      return n;
    case 20:
    case 100:
      return half;
    case 22:
      return half + odd;
    case 4:
    case 29:
    case 31:
      return half > 0 ? half - 1 : 0;
    case 5:
      return half + odd > 0 ? half + odd - 1 : 0;
    case 6:
      return 2;
    case 32:
    case 34:
      return 1;
    default:
      return 0;
  }
}

uint32_t web_port_layout_port(uint32_t layout, uint32_t i) {
  const uint32_t n = web_port_count();
  const uint32_t half = n - n / 2;
  switch (layout) {
    case 0:
    case 20:
    case 29:
      return i + 1;
    case 5:
    case 31:
      return i + half;
    case 22:
      return i + half + 1;
    case 6:
      return n > 0 ? i + n - 1 : 0;
    case 32:
      return n > 0 ? n - 1 : 0;
    case 34:
      return n;
    default:
      return 0;
  }
}

int ssploop_port_tag_rows(const SspTagParams* params, uint32_t index, WebRequest*) {
  return index < web_port_layout_rows(params->p[0]) ? 1 : 0;
}

void sspvar_port_tag_label(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t n = web_port_count();
  const uint32_t u = web_port_layout_port(params->p[1], params->p[0]);
  if (u == n + 1) {
    ssp_tag_string(result, "&nbsp;");
  } else if (params->p[2] == 25) {
    ssp_tag_int(result, static_cast<int32_t>(u));
  } else if (u + 1 < n) {  // u < N - 1
    if (u < 100) {
      // "%02u" without the cost of a format: every port list prints it.
      char* out = req->tag_buffer;
      out[0] = static_cast<char>('0' + u / 10);
      out[1] = static_cast<char>('0' + u % 10);
      out[2] = '\0';
      ssp_tag_string(result, out);
    } else {
      ssp_tag_printf(req, result, "%02u", u);
    }
  } else if (n > 0 && u == n - 1) {
    ssp_tag_string(result, "G1");
  } else if (n > 0 && u == n) {
    ssp_tag_string(result, "G2");
  }
}

int ssploop_port_tag_once(const SspTagParams*, uint32_t index, WebRequest*) { return index == 0 ? 1 : 0; }

int ssploop_port_tag_variant(const SspTagParams* params, uint32_t index, WebRequest*) {
  if (index != 0) return 0;
  const uint32_t n = web_port_count();
  return (params->p[0] == 21 && n < 27) || (params->p[0] == 23 && n >= 27) ? 1 : 0;
}

void sspvar_port_tag_rowspan(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  if (web_port_count() < 27) return;
  if (params->p[0] == 2) {
    ssp_tag_string(result, "rowspan=2");
  } else if (params->p[0] == 3 && params->p[1] == 25) {
    ssp_tag_string(result, "<TR>");
  }
}

// ---- the management interface ---------------------------------------------------

void web_mgmt_config(NetIfConfig* cfg) {
  netif_get_config("eth1", cfg, 0);
  if (cfg->state < NETIF_DHCP_BOUND) {
    netif_get_config("eth0", cfg, 0);
    cfg->name = "eth0";
  } else {
    cfg->name = "eth1";
  }
  cfg->address[sizeof cfg->address - 1] = '\0';
  cfg->netmask[sizeof cfg->netmask - 1] = '\0';
  cfg->gateway[sizeof cfg->gateway - 1] = '\0';
}

uint32_t web_port_count() {
  const int32_t n = board_info().uport_count;
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}
