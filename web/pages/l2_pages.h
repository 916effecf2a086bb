// The address table and port security pages' handlers and tags.
#pragma once

#include <cstdint>

#include "web/server/ssp.h"

int ssphandler_aging_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_l2dump_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_pagel2dump_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_l2lookup_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_l2clear_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_l2add_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_l2del_cgi(SspHandlerCall* call, WebRequest* req);

void sspvar_aging_tag_time(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_arl_tag_page(const SspTagParams* params, SspTagResult* result, WebRequest* req);
int ssploop_arl_tag_dump(const SspTagParams* params, uint32_t index, WebRequest* req);
void sspvar_arl_tag_dump(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_arl_tag_total(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_arl_tag_static(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_arl_tag_dynamic(const SspTagParams* params, SspTagResult* result, WebRequest* req);
int ssploop_arl_tag_index(const SspTagParams* params, uint32_t index, WebRequest* req);
void sspvar_arl_tag_address(const SspTagParams* params, SspTagResult* result, WebRequest* req);
int ssploop_l2add_tag_port(const SspTagParams* params, uint32_t index, WebRequest* req);
void sspvar_l2add_tag_port(const SspTagParams* params, SspTagResult* result, WebRequest* req);

int ssphandler_port_security_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_l2secmac_showport_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_page_secmac_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_l2add_static_secmac_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_l2del_static_secmac_cgi(SspHandlerCall* call, WebRequest* req);

int ssploop_portsec_tag_port(const SspTagParams* params, uint32_t index, WebRequest* req);
void sspvar_portsec_tag_var(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_portsec_tag_selected(const SspTagParams* params, SspTagResult* result, WebRequest* req);
int ssploop_portsec_tag_limit(const SspTagParams* params, uint32_t index, WebRequest* req);
void sspvar_portsec_tag_portno(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_portsec_tag_mode(const SspTagParams* params, SspTagResult* result, WebRequest* req);
int ssploop_portsec_tag_secmac(const SspTagParams* params, uint32_t index, WebRequest* req);
void sspvar_portsec_tag_secmac(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_portsec_tag_page(const SspTagParams* params, SspTagResult* result, WebRequest* req);

// The port whose security the page shows (0: none), shared by every client.
uint32_t web_portsec_current_port();
