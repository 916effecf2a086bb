// A realm of the MSTP forms for in-process requests, on a switch whose MSTP
// runs with VLANs 10, 11, 20 and 100..160 configured: each form's URL
// renders a small page of the tags it shows, and the refusal page its title
// and message. Header-only: the unit tests and the fuzz target share it.
#pragma once

#include <cstdlib>
#include <string>

#include "core/config/serialize.h"
#include "core/ports/board.h"
#include "core/proto/proto_sup.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/nvram.h"
#include "platform/clock/clock.h"
#include "platform/kit/bcm_unit.h"
#include "platform/kit/bcm_vlan.h"
#include "platform/os/os.h"
#include "platform/sim/sim.h"
#include "stp/mstp_intf.h"
#include "stp/rstp_intf.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

int ssphandler_mstpset_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mstpsetbp_h_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mstpsetbp_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mstisetv_h_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mstpsetv_h_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mstpdelv_h_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mstpirmv_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mstpsetpp_h_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mstpsetpp_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mstpsetppc_h_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mstpshowppc_h_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mstpsetppc_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mstpps_h_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_mstp_bridge_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_mstp_state_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_mstp_inst_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_mstp_select_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_mstp_region_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_mstp_portcfg_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_mstp_pps_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_mstp_portstat_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);
int ssploop_mstp_inst_tag_index(const SspTagParams* params, uint32_t index, WebRequest* req);
int ssploop_mstp_instadd_tag_index(const SspTagParams* params, uint32_t index, WebRequest* req);
int ssploop_mstp_vlanlist_tag_index(const SspTagParams* params, uint32_t index, WebRequest* req);

namespace mstp_realm {

constexpr SspItem text(const char* s, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_TEXT | last), 0,
                 static_cast<uint16_t>(std::char_traits<char>::length(s)), 0, 0, SspItemTarget{.text = s}};
}
constexpr SspItem var(SspVarTag tag, uint16_t p0 = 0, uint16_t p1 = 0, uint16_t p2 = 0, uint8_t flags = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_VAR | flags), 0, p0, p1, p2, SspItemTarget{.var = tag}};
}
// p1 = the index of loop level 0.
constexpr SspItem row(SspVarTag tag, uint16_t p0) { return var(tag, p0, 0, 0, SSP_ITEM_P1_LEVEL); }
constexpr SspItem head(SspLoopTag tag, uint8_t jump, uint16_t p0 = 0) {
  return SspItem{SSP_ITEM_LOOP, jump, p0, 0, 0, SspItemTarget{.loop = tag}};
}
constexpr SspItem end(uint8_t jump, uint8_t last = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_LOOP | last), jump, 0, 0, 0, SspItemTarget{.loop = nullptr}};
}

// "slot:id:list;" per instance, then the VLAN map page's selection.
inline const SspItem kVlanMap[] = {
    head(ssploop_mstp_inst_tag_index, 11),
    row(sspvar_mstp_inst_tag, 1), text(":"), row(sspvar_mstp_region_tag, 12), text(":"),
    head(ssploop_mstp_vlanlist_tag_index, 2), row(sspvar_mstp_region_tag, 13), end(2),
    text(";"), var(sspvar_mstp_bridge_tag, 42, 0, 0, SSP_ITEM_P1_LEVEL), text(";"),
    end(11),
    text("|sel="), var(sspvar_mstp_region_tag, 46), text("|id="), var(sspvar_mstp_inst_tag, 45),
    text("|add="), head(ssploop_mstp_instadd_tag_index, 3), row(sspvar_mstp_inst_tag, 1), text(","), end(3),
    text("|list="), head(ssploop_mstp_vlanlist_tag_index, 2), var(sspvar_mstp_region_tag, 47), end(2, SSP_ITEM_LAST),
};
// The general settings and every selection.
inline const SspItem kGeneral[] = {
    text("on="), var(sspvar_mstp_state_tag, 14), text(" "), var(sspvar_mstp_state_tag, 41),
    text(" name="), var(sspvar_mstp_bridge_tag, 36), text(" rev="), var(sspvar_mstp_bridge_tag, 37),
    text(" age="), var(sspvar_mstp_bridge_tag, 38), text(" fd="), var(sspvar_mstp_bridge_tag, 39),
    text(" hops="), var(sspvar_mstp_bridge_tag, 40), text(" n="), var(sspvar_mstp_inst_tag, 44),
    text(" bp="), var(sspvar_mstp_bridge_tag, 34), text(" sel="), var(sspvar_mstp_select_tag, 0), text(","),
    var(sspvar_mstp_select_tag, 15), text(","), var(sspvar_mstp_select_tag, 25), text(","),
    var(sspvar_mstp_select_tag, 33), text(","), var(sspvar_mstp_select_tag, 43),
    text(" digest="), var(sspvar_mstp_region_tag, 10), text(" pps="), var(sspvar_mstp_pps_tag, 22), text(":"),
    var(sspvar_mstp_pps_tag, 20), var(sspvar_mstp_pps_tag, 19), var(sspvar_mstp_pps_tag, 21), text(" ppc="),
    var(sspvar_mstp_portstat_tag, 16), text(":"), var(sspvar_mstp_portstat_tag, 17), text(":"),
    var(sspvar_mstp_portstat_tag, 18), text(" to="), head(ssploop_port_tag_rows, 2, 0),
    row(sspvar_mstp_pps_tag, 24), end(2, SSP_ITEM_LAST),
};
// "role state priority cost edge p2p;" per port of the selected instance.
inline const SspItem kStatus[] = {
    head(ssploop_port_tag_rows, 13, 0),
    row(sspvar_mstp_portstat_tag, 7), text(" "), row(sspvar_mstp_portstat_tag, 6), text(" "),
    row(sspvar_mstp_portstat_tag, 3), text(" "), row(sspvar_mstp_portstat_tag, 2), text(" "),
    row(sspvar_mstp_portstat_tag, 4), text(" "), row(sspvar_mstp_portstat_tag, 5), text(";"),
    end(13, SSP_ITEM_LAST),
};
// Two columns of "edge p2p mcheck priority cost;" (p0 the row index).
constexpr SspItem cfg(uint16_t code, uint16_t column) {
  return var(sspvar_mstp_portcfg_tag, 0, code, column, SSP_ITEM_P0_LEVEL);
}
inline const SspItem kPortCfg[] = {
    head(ssploop_port_tag_rows, 21, 20),
    cfg(26, 27), text(" "), cfg(28, 27), text(" "), cfg(29, 27), text(" "), cfg(31, 27), text(" "), cfg(32, 27),
    text("|"),
    cfg(26, 30), text(" "), cfg(28, 30), text(" "), cfg(29, 30), text(" "), cfg(31, 30), text(" "), cfg(32, 30),
    text(";"),
    end(21, SSP_ITEM_LAST),
};
inline const SspItem kError[] = {
    text("ERROR "), var(sspvar_errormsg_tag_title), text(": "), var(sspvar_errormsg_tag_message, 0, 0, 0, SSP_ITEM_LAST),
};
inline const SspUrl kUrls[] = {
    {"errormsg.htm", nullptr, kError, 0x301},
    {"mstisetv_h.cgi", ssphandler_mstisetv_h_cgi, kVlanMap, 0x1004000},
    {"mstp_cfgen.htm", nullptr, kGeneral, 0x0},
    {"mstp_port.htm", nullptr, kPortCfg, 0x0},
    {"mstp_stat.htm", nullptr, kStatus, 0x0},
    {"mstp_vlan.htm", nullptr, kVlanMap, 0x0},
    {"mstpdelv_h.cgi", ssphandler_mstpdelv_h_cgi, kVlanMap, 0x1004000},
    {"mstpirmv.cgi", ssphandler_mstpirmv_cgi, kVlanMap, 0x1004000},
    {"mstpps_h.cgi", ssphandler_mstpps_h_cgi, kStatus, 0x1004000},
    {"mstpset.cgi", ssphandler_mstpset_cgi, kGeneral, 0x1004000},
    {"mstpsetbp.cgi", ssphandler_mstpsetbp_cgi, kVlanMap, 0x1004000},
    {"mstpsetbp_h.cgi", ssphandler_mstpsetbp_h_cgi, kGeneral, 0x1004000},
    {"mstpsetpp.cgi", ssphandler_mstpsetpp_cgi, kPortCfg, 0x1004000},
    {"mstpsetpp_h.cgi", ssphandler_mstpsetpp_h_cgi, kGeneral, 0x1004000},
    {"mstpsetppc.cgi", ssphandler_mstpsetppc_cgi, kPortCfg, 0x1004000},
    {"mstpsetppc_h.cgi", ssphandler_mstpsetppc_h_cgi, kGeneral, 0x1004000},
    {"mstpsetv_h.cgi", ssphandler_mstpsetv_h_cgi, kVlanMap, 0x1004000},
    {"mstpshowppc_h.cgi", ssphandler_mstpshowppc_h_cgi, kPortCfg, 0x1004000},
    {nullptr, nullptr, nullptr, 0},
};
inline const SspRealm kRealm[] = {{"/", kUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};

// The CGIs, for a request posted to any of them.
inline const char* const kCgis[] = {
    "/mstisetv_h.cgi", "/mstpdelv_h.cgi",  "/mstpirmv.cgi",    "/mstpps_h.cgi",   "/mstpset.cgi",
    "/mstpsetbp.cgi",  "/mstpsetbp_h.cgi", "/mstpsetpp.cgi",   "/mstpsetpp_h.cgi", "/mstpsetppc.cgi",
    "/mstpsetppc_h.cgi", "/mstpsetv_h.cgi", "/mstpshowppc_h.cgi",
};

inline std::string post(const char* path, const std::string& body) {
  return std::string("POST ") + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}
inline std::string get(const char* path) { return std::string("GET ") + path + " HTTP/1.1\r\n\r\n"; }

// The switch once per program: the product board, a state directory for the
// saved items, VLANs 10, 11, 20 and 100..160, and MSTP's start (not yet on).
inline void switch_up(const char* state_dir) {
  static bool up = false;
  if (up) return;
  up = true;
  clk_manual_enable(true);
  for (int p = 0; p < sim::kPorts; ++p) {
    if (sim::is_front_port(p)) sim::port_force_link(0, p, sim::LinkForce{});
  }
  sim::chip_reset(0);
  if (os_state_dir_set(state_dir) != 0 || nvram_init() != 0) std::abort();
  if (bcmx_device_attach(0) != BCM_E_NONE || board_select_port_map(1u << 21) != 0) std::abort();
  trunkmgr_init();
  wss_vlanmgr_init();
  FE_ProtoSupInit();
  FE_RstpInit();
  config_register_binary_item("mstp", 0x00ff0000, FE_Mstp_Serializer, 0);
  config_register_binary_item("mstp_extend", 0x00ff0000, FE_Mstp_ExtendSerializer, 0);
  FE_MstpBootInit();
  for (uint32_t vid : {10u, 11u, 20u}) wss_vlanmgr_create(vid);
  for (uint32_t vid = 100; vid <= 160; ++vid) wss_vlanmgr_create(vid);
}

}  // namespace mstp_realm
