// The system, address and web-administration pages.
#pragma once

#include "web/server/ssp.h"

// The system information tag, shared by the system, address, redirect,
// upgrade and menu pages: p0 selects the value (9 the scheme "http" or
// "https", 10 and 17 the host the browser asked for, a valid Host header or
// else the management address; the others the system page's values).
void sspvar_system_tag_info(const SspTagParams* params, SspTagResult* result, WebRequest* req);

// The SSH key page's form waits on its own connection while a worker thread
// ("httpd_sshkey") makes the new host key, so that the server's other
// connections go on meanwhile (HttpdEngine::hold_until): deadline_us for a
// form that may act (web_request_may_act), 0 for every other request and
// when no worker can start (the page then reports the failure).
uint64_t web_page_work_hold_until(WebRequest* req, uint64_t deadline_us);
// True once the work that the held request waits for is done
// (HttpdEngine::hold_over).
bool web_page_work_done(WebRequest* req);
