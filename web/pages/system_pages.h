// The system, address and web-administration pages.
#pragma once

#include "web/server/ssp.h"

// The system information tag, shared by the system, address, redirect,
// upgrade and menu pages: p0 selects the value (9 the scheme "http" or
// "https", 10 and 17 the host the browser asked for, a valid Host header or
// else the management address; the others the system page's values).
void sspvar_system_tag_info(const SspTagParams* params, SspTagResult* result, WebRequest* req);
