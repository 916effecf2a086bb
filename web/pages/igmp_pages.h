// The IGMP snooping and static multicast pages' handlers and tags.
#pragma once

#include <cstdint>

#include "web/server/ssp.h"

int ssphandler_igmpsnoop_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_igmp_tag_comment(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_igmp_tag_routerbmp(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_igmp_tag_param(const SspTagParams* params, SspTagResult* result, WebRequest* req);
int ssploop_igmp_tag_rows(const SspTagParams* params, uint32_t index, WebRequest* req);
void sspvar_igmp_tag_ports(const SspTagParams* params, SspTagResult* result, WebRequest* req);
int ssploop_igmp_tag_group(const SspTagParams* params, uint32_t index, WebRequest* req);
void sspvar_igmp_tag_group(const SspTagParams* params, SspTagResult* result, WebRequest* req);
int ssploop_igmp_tag_vlan(const SspTagParams* params, uint32_t index, WebRequest* req);
void sspvar_igmp_tag_vlan(const SspTagParams* params, SspTagResult* result, WebRequest* req);

int ssphandler_mcastadd_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mcastdel_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_mcastmodify_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_showmcasteid_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_mcast_tag_count(const SspTagParams* params, SspTagResult* result, WebRequest* req);
int ssploop_mcast_tag_entry(const SspTagParams* params, uint32_t index, WebRequest* req);
void sspvar_mcast_tag_entry(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_mcast_tag_shown(const SspTagParams* params, SspTagResult* result, WebRequest* req);
