// What many pages share: the refusal page that CGI handlers answer with, the
// client's and the connection's addresses, small address and text helpers,
// and the tags with which pages lay out one table row per user port.
#pragma once

#include <cstddef>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/net/netif.h"
#include "web/server/ssp.h"

// The usual button of a refusal: back to the form.
inline constexpr const char* kWebRetryText = " Tentar Novamente ";
inline constexpr const char* kWebRetryAction = "history.go(-1)";

// Makes the reply the page "/errormsg.htm" with the texts given (each may be
// null: nothing is printed there; each is printed HTML-escaped, so they are
// plain text) and no-cache headers. Returns 1, the
// result the handler then returns.
int web_error_page(SspHandlerCall* call, WebRequest* req, const char* title, const char* message,
                   const char* link_text, const char* link_action);
// The pages' words for a change the NVRAM did not take.
inline constexpr const char* kWebNotSaved = "N\xe3o \xe9 poss\xedvel salvar na nvram";
// The refusal page of a change that failed after part of it was made and
// that part saved (saved: that save's result): the message, followed by
// kWebNotSaved when the save failed, so the operator knows the part in force
// is lost at a restart. Returns 1.
int web_error_page_saved(SspHandlerCall* call, WebRequest* req, const char* title, const char* message, bool saved,
                         const char* link_text, const char* link_action);
// Makes the reply another page of the realm (url as "/page.htm"), with that
// row's flags. Returns 1, or 0 (the row's own page) when there is no such page.
int web_page_answer(SspHandlerCall* call, WebRequest* req, const char* url);
// "Erro ao Inserir VLAN" with the switch kit's text for code. Returns 1.
int web_vlan_error_page(SspHandlerCall* call, WebRequest* req, int code);
// "Multicast Estático" with the switch kit's text for code. Returns 1.
int web_mcast_error_page(SspHandlerCall* call, WebRequest* req, int code);

// The number of user ports N (0 when the board reports none).
uint32_t web_port_count();

// Form fields, read by position as most handlers do, or by name.
// The value of the i-th posted variable; "" when it was not posted.
const char* web_form_value(const SspHandlerCall* call, uint32_t i);
// The value of the first posted variable called name; null when none was
// posted ("" for one posted without a value).
const char* web_form_named(const SspHandlerCall* call, const char* name);
// A field of decimal digits only (1 to 10 of them) whose value is at most
// max: true with the value in *out; false for anything else (out unchanged).
bool web_form_u32(const char* text, uint32_t max, uint32_t* out);

// A TFTP form's two fields, server address and file name: exactly two
// variables, a strict IPv4 address and a file name of 1 to 128 characters.
// True with the server (port 69) and the file name.
bool web_tftp_form(const SspHandlerCall* call, sockaddr_in* server, const char** file);
// The refusal of a TFTP form that web_tftp_form does not take. Returns 1.
int web_tftp_form_error(SspHandlerCall* call, WebRequest* req);

// The client's IPv4 address in network byte order, 0 when unknown.
uint32_t web_peer_address(WebRequest* req);
// The connection's local IPv4 address (network byte order) and port (host
// order); 0 when unknown.
uint32_t web_local_address(WebRequest* req, uint16_t* port);
// 1 when the request came over TLS.
uint32_t web_request_is_tls(WebRequest* req);

// "%d.%d.%d.%d" of the four bytes into out (cut at size); the text length.
int web_ip_to_text(char* out, size_t size, const uint8_t* addr);
// The same for an address in network byte order.
int web_addr_to_text(char* out, size_t size, uint32_t addr_be);
// 1 when the mask's one bits (first byte highest) form one run from the top,
// all-zero included; else 0.
int web_netmask_is_contiguous(const uint8_t* mask);

// Splits text in place at any of the delimiter characters and returns the
// first non-empty token; text null goes on after the previous token. The
// cursor is the caller's, so two splits may run at once.
char* web_strtok_r(char* text, const char* delims, char** cursor);
// The same with one cursor of the "httpd" thread (one split at a time).
char* web_strtok(char* text, const char* delims);

// 1 when the user port is a member (tagged or untagged) of two VLANs or more.
int web_port_in_two_vlans(uint32_t uport);

// ---- the refusal page's tags --------------------------------------------------

void sspvar_errormsg_tag_title(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_errormsg_tag_message(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_errormsg_tag_linktext(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_errormsg_tag_linkaction(const SspTagParams* params, SspTagResult* result, WebRequest* req);

// ---- port-table tags ------------------------------------------------------------

// p0 = layout code: one pass per row of the layout.
int ssploop_port_tag_rows(const SspTagParams* params, uint32_t index, WebRequest* req);
// p0 = loop index, p1 = layout code, p2 = format (25: a plain number).
void sspvar_port_tag_label(const SspTagParams* params, SspTagResult* result, WebRequest* req);
// Exactly one pass.
int ssploop_port_tag_once(const SspTagParams* params, uint32_t index, WebRequest* req);
// One pass for the block that fits the port count (p0 = 21: fewer than 27
// ports, 23: 27 or more).
int ssploop_port_tag_variant(const SspTagParams* params, uint32_t index, WebRequest* req);
// p0 = 2: "rowspan=2"; p0 = 3 with p1 = 25: "<TR>"; both only with 27 ports
// or more.
void sspvar_port_tag_rowspan(const SspTagParams* params, SspTagResult* result, WebRequest* req);
// The user-port count N (the port count of the pages' scripts).
void sspvar_port_tag_count(const SspTagParams* params, SspTagResult* result, WebRequest* req);

// The user port that row i of a layout shows (0: none).
uint32_t web_port_layout_port(uint32_t layout, uint32_t i);
// The number of rows of a layout.
uint32_t web_port_layout_rows(uint32_t layout);

// ---- per-render port facts --------------------------------------------------------

// A fact of a user port that several tags of one page show (a port's status,
// its storm setting), read once per port in a request and shared by the
// tags: read(uport, T*) -> bool runs at most once for each port while the
// request lives, in the request's own private block (key), so two requests
// rendered at once never share a value. Gives the value, or null when the
// read failed or uport is not 1..N. Without room for the block the value is
// read into *scratch each time.
template <class T, class Read>
const T* web_port_fact(WebRequest* req, uintptr_t key, uint32_t uport, T* scratch, Read&& read) {
  static_assert(std::is_trivially_copyable_v<T>);
  const uint32_t n = web_port_count();
  if (uport < 1 || uport > n) return nullptr;
  struct Slot {
    uint8_t state;  // 0 not read yet, 1 read, 2 the read failed
    T value;
  };
  // The block: the port count it was made for, then a slot per port.
  constexpr size_t kHead = (sizeof(uint32_t) + alignof(Slot) - 1) / alignof(Slot) * alignof(Slot);
  const size_t size = kHead + sizeof(Slot) * n;
  auto* block = static_cast<unsigned char*>(ssp_private_get(req, key));
  if (block == nullptr || *reinterpret_cast<const uint32_t*>(block) != n) {
    block = static_cast<unsigned char*>(ssp_private_alloc(req, key, size));
    if (block == nullptr) return read(uport, scratch) ? scratch : nullptr;
    std::memset(block, 0, size);
    *reinterpret_cast<uint32_t*>(block) = n;
  }
  Slot& s = reinterpret_cast<Slot*>(block + kHead)[uport - 1];
  if (s.state == 0) s.state = read(uport, &s.value) ? 1 : 2;
  return s.state == 1 ? &s.value : nullptr;
}

// ---- the management interface ---------------------------------------------------

// The management interface's current record: eth1 once it has an address,
// else eth0 (name set to the interface's, texts terminated).
void web_mgmt_config(NetIfConfig* cfg);
