// A realm of the address-table and port security forms for in-process
// requests: each form's URL renders a small page of the tags it shows, and
// the refusal page its title and message. Header-only: the unit tests and
// the fuzz target share it.
#pragma once

#include <string>

#include "web/pages/l2_pages.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

namespace l2_realm {

constexpr SspItem text(const char* s, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_TEXT | last), 0,
                 static_cast<uint16_t>(std::char_traits<char>::length(s)), 0, 0, SspItemTarget{.text = s}};
}
// A variable tag with p0 and p1 = the index of loop level 0.
constexpr SspItem row_var(SspVarTag tag, uint16_t p0, uint16_t p2 = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_VAR | SSP_ITEM_P1_LEVEL), 0, p0, 0, p2, SspItemTarget{.var = tag}};
}
constexpr SspItem var(SspVarTag tag, uint16_t p0 = 0, uint16_t p1 = 0, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_VAR | last), 0, p0, p1, 0, SspItemTarget{.var = tag}};
}
constexpr SspItem head(SspLoopTag tag, uint8_t jump, uint16_t p0 = 0) {
  return SspItem{SSP_ITEM_LOOP, jump, p0, 0, 0, SspItemTarget{.loop = tag}};
}
constexpr SspItem end(uint8_t jump, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_LOOP | last), jump, 0, 0, 0, SspItemTarget{.loop = nullptr}};
}

// "number port mac vid type;" per row of the current page, then the two
// paging marks and the lookup result.
inline const SspItem kTable[] = {
    head(ssploop_arl_tag_dump, 11),
    row_var(sspvar_arl_tag_dump, 2), text(" "), row_var(sspvar_arl_tag_dump, 0), text(" "),
    row_var(sspvar_arl_tag_dump, 3), text(" "), row_var(sspvar_arl_tag_dump, 4), text(" "),
    row_var(sspvar_arl_tag_dump, 5), text(";"),
    end(11),
    text("|prev="), var(sspvar_arl_tag_page, 1), text("|next="), var(sspvar_arl_tag_page, 2),
    text("|age="), var(sspvar_aging_tag_time, 1), text("|found="),
    head(ssploop_arl_tag_index, 4, 500),
    var(sspvar_arl_tag_address, 0, 500), text(" "), var(sspvar_arl_tag_address, 3, 500),
    end(4, SSP_ITEM_LAST),
};
// "index port mac vid;" per static entry.
inline const SspItem kStatic[] = {
    head(ssploop_arl_tag_index, 9, 0),
    row_var(sspvar_arl_tag_address, 2), text(" "), row_var(sspvar_arl_tag_address, 0), text(" "),
    row_var(sspvar_arl_tag_address, 3), text(" "), row_var(sspvar_arl_tag_address, 4), text(";"),
    end(9, SSP_ITEM_LAST),
};
// The current port, its mode flags and limit, then "item mac port;" per
// secure address of the page.
inline const SspItem kPortsec[] = {
    text("port="), var(sspvar_portsec_tag_var, 5), text(" dyn="), var(sspvar_portsec_tag_var, 8),
    text(" limit="), var(sspvar_portsec_tag_var, 9), text(" static="), var(sspvar_portsec_tag_var, 11),
    text(" page="), var(sspvar_portsec_tag_page, 0), text("|"),
    head(ssploop_portsec_tag_secmac, 7),
    row_var(sspvar_portsec_tag_secmac, 3), text(" "), row_var(sspvar_portsec_tag_secmac, 4), text(" "),
    row_var(sspvar_portsec_tag_secmac, 5), text(";"),
    end(7, SSP_ITEM_LAST),
};
inline const SspItem kError[] = {
    text("ERROR "), var(sspvar_errormsg_tag_title), text(": "), var(sspvar_errormsg_tag_message, 0, 0, SSP_ITEM_LAST),
};
inline const SspUrl kUrls[] = {
    {"aging.cgi", ssphandler_aging_cgi, kTable, 0x4000},
    {"errormsg.htm", nullptr, kError, 0x301},
    {"l2add.cgi", ssphandler_l2add_cgi, kStatic, 0x4000},
    {"l2add_static_secmac.cgi", ssphandler_l2add_static_secmac_cgi, kPortsec, 0x4000},
    {"l2clear.cgi", ssphandler_l2clear_cgi, kTable, 0x4000},
    {"l2del.cgi", ssphandler_l2del_cgi, kStatic, 0x4000},
    {"l2del_static_secmac.cgi", ssphandler_l2del_static_secmac_cgi, kPortsec, 0x4000},
    {"l2dump.cgi", ssphandler_l2dump_cgi, kTable, 0x4000},
    {"l2lookup.cgi", ssphandler_l2lookup_cgi, kTable, 0x4000},
    {"l2manage.htm", nullptr, kStatic, 0x0},
    {"l2secmac_showport.cgi", ssphandler_l2secmac_showport_cgi, kPortsec, 0x4000},
    {"page_secmac.cgi", ssphandler_page_secmac_cgi, kPortsec, 0x4000},
    {"pagel2dump.cgi", ssphandler_pagel2dump_cgi, kTable, 0x4000},
    {"port_security.cgi", ssphandler_port_security_cgi, kPortsec, 0x4000},
    {nullptr, nullptr, nullptr, 0},
};
inline const SspRealm kRealm[] = {{"/", kUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};

// The CGIs, for a request posted to any of them.
inline const char* const kCgis[] = {
    "/aging.cgi",       "/l2add.cgi",      "/l2add_static_secmac.cgi", "/l2clear.cgi",
    "/l2del.cgi",       "/l2del_static_secmac.cgi", "/l2dump.cgi", "/l2lookup.cgi",
    "/l2secmac_showport.cgi", "/page_secmac.cgi", "/pagel2dump.cgi", "/port_security.cgi",
};

inline std::string post(const char* path, const std::string& body) {
  return std::string("POST ") + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

}  // namespace l2_realm
