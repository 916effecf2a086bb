// The membership update that every VLAN membership change of the web goes
// through, and the refusal pages it answers.
#pragma once

#include <cstdint>

#include "web/server/ssp.h"

// The words of the event text of an applied change.
struct WebVlanUpdateWords {
  const char* members;   // "portas membro ="
  const char* untagged;  // "portas membro sem tag ="
};

// Gives vid the member and untagged ports (masks, bit p-1 for user port p)
// through the VLAN manager, which keeps trunks whole and moves the PVIDs of
// leaving ports. Applied: "vlan" and "portconf" saved, the change logged,
// 0. Refused: nothing changed or saved, the error page (titled title for
// the LAG and last-VLAN rules) answered, 1.
int web_vlan_membership_update(SspHandlerCall* call, WebRequest* req, uint32_t vid, uint64_t member,
                               uint64_t untagged, const char* title, const WebVlanUpdateWords& words);

// " 1, 2, G1," for the ports of a mask (cut at size); the text length.
size_t web_vlan_port_items(char* out, size_t size, uint64_t ports);
// "3,G1" for the ports of a mask (cut at size); the text length.
size_t web_vlan_port_list(char* out, size_t size, uint64_t ports);

// True when the form's variables are exactly the names given, in order;
// optional trailing names may be missing.
bool web_vlan_form_names(const SspHandlerCall* call, const char* const* names, uint32_t required, uint32_t total);
// The refusal of a form whose fields are missing, extra, out of order or
// malformed ("parâmetro inválido"), titled title. Returns 1.
int web_vlan_form_error(SspHandlerCall* call, WebRequest* req, const char* title);

int ssphandler_newvlan_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_setvlan_cgi(SspHandlerCall* call, WebRequest* req);
