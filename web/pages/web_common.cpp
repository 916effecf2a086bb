#include "web/pages/web_common.h"

int web_error_page(SspHandlerCall*, WebRequest*, const char*, const char*, const char*, const char*) { return 1; }
int web_vlan_error_page(SspHandlerCall*, WebRequest*, int) { return 1; }
int web_mcast_error_page(SspHandlerCall*, WebRequest*, int) { return 1; }
uint32_t web_peer_address(WebRequest*) { return 0; }
uint32_t web_local_address(WebRequest*, uint16_t* port) {
  if (port != nullptr) *port = 0;
  return 0;
}
uint32_t web_request_is_tls(WebRequest*) { return 0; }
int web_ip_to_text(char*, size_t, const uint8_t*) { return 0; }
int web_addr_to_text(char*, size_t, uint32_t) { return 0; }
int web_netmask_is_contiguous(const uint8_t*) { return 0; }
char* web_strtok_r(char*, const char*, char**) { return nullptr; }
char* web_strtok(char*, const char*) { return nullptr; }
int web_port_in_two_vlans(uint32_t) { return 0; }
void sspvar_errormsg_tag_title(const SspTagParams*, SspTagResult*, WebRequest*) {}
void sspvar_errormsg_tag_message(const SspTagParams*, SspTagResult*, WebRequest*) {}
void sspvar_errormsg_tag_linktext(const SspTagParams*, SspTagResult*, WebRequest*) {}
void sspvar_errormsg_tag_linkaction(const SspTagParams*, SspTagResult*, WebRequest*) {}
int ssploop_port_tag_rows(const SspTagParams*, uint32_t, WebRequest*) { return 0; }
void sspvar_port_tag_label(const SspTagParams*, SspTagResult*, WebRequest*) {}
int ssploop_port_tag_once(const SspTagParams*, uint32_t, WebRequest*) { return 0; }
int ssploop_port_tag_variant(const SspTagParams*, uint32_t, WebRequest*) { return 0; }
void sspvar_port_tag_rowspan(const SspTagParams*, SspTagResult*, WebRequest*) {}
uint32_t web_port_layout_port(uint32_t, uint32_t) { return 0; }
uint32_t web_port_layout_rows(uint32_t) { return 0; }
void sspvar_system_tag_info(const SspTagParams*, SspTagResult*, WebRequest*) {}
