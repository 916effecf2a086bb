// The VLAN pages' shared tags and helpers: the VLAN that the member editor
// shows (kept in the request), the VLAN table as 64-bit port masks (bit p-1
// for user port p) and the membership text that the editors post and print
// (one character per user port: '0' no member, '1' untagged, '2' tagged).
#pragma once

#include <cstddef>
#include <cstdint>

#include "web/server/ssp.h"

// The request's current VLAN (the one the member editor shows): 1 when none
// was chosen in this request.
uint32_t web_vlan_current(WebRequest* req);
// True when a current VLAN was chosen in this request.
bool web_vlan_current_set_in(WebRequest* req);
void web_vlan_current_set(WebRequest* req, uint32_t vid);

// The member and untagged ports of a configured VLAN as masks (untagged only
// of members); 0, or the manager's code (-7 no such VLAN).
int web_vlan_masks(uint32_t vid, uint64_t* member, uint64_t* untagged);
// The same by slot of the VLAN table; the slot's VID, 0 when it holds none.
uint32_t web_vlan_masks_by_slot(uint32_t slot, uint64_t* member, uint64_t* untagged);
// The mask of every user port of the board.
uint64_t web_vlan_all_ports();
// The LAG (1..3) of a user port through its LACP administrative key; 0 none.
uint32_t web_vlan_port_lag(uint32_t uport);

// Parses a posted membership text: a '1' or '2' at position p-1 makes user
// port p a member ('1' untagged); anything else, or no character, leaves it
// out. Ports beyond the board are ignored.
void web_vlan_parse_states(const char* text, uint64_t* member, uint64_t* untagged);
// Writes the membership of every user port, comma-separated, into out (cut
// at size); the text length.
size_t web_vlan_format_states(char* out, size_t size, uint64_t member, uint64_t untagged);

void sspvar_vlan_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
int ssploop_vlan_tag_index(const SspTagParams* params, uint32_t index, WebRequest* req);
// The owner of the current-VLAN block.
int ssphandler_showvlan_cgi(SspHandlerCall* call, WebRequest* req);
