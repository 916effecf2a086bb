// What the VLAN list and VLAN port settings pages share.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "web/server/ssp.h"

// The number of user ports N.
uint32_t web_vlan_ports();
// A user port as the VLAN pages and their events name it: "1".."24", then
// "G1" and "G2" for the two last ports.
std::string web_vlan_port_name(uint32_t uport);
// True when the request posted exactly these variables, in this order.
bool web_vlan_form_is(const SspHandlerCall* call, std::initializer_list<const char*> names);
// The page of the VLAN list that the request shows: the one pagevlan.cgi
// chose, kept between 0 and the last page.
uint32_t web_vlan_list_page(WebRequest* req);
