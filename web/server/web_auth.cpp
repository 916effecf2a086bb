#include "web/server/web_auth.h"

int web_auth_hook(SspHandlerCall*, WebRequest*) { return 0; }
int web_redirect_hook(SspHandlerCall*, WebRequest*) { return 0; }
int ssphandler_https_redirect(SspHandlerCall*, WebRequest*) { return 0; }
int ssphandler_login_cgi(SspHandlerCall*, WebRequest*) { return 0; }
int ssphandler_logout_cgi(SspHandlerCall*, WebRequest*) { return 0; }
int ssphandler_password_cgi(SspHandlerCall*, WebRequest*) { return 0; }
int ssphandler_loginauth_sta_cgi(SspHandlerCall*, WebRequest*) { return 0; }
int ssphandler_leave_page_cgi(SspHandlerCall*, WebRequest*) { return 0; }
void sspvar_loginauth_tag_method(const SspTagParams*, SspTagResult*, WebRequest*) {}
void sspvar_redirect_tag_page(const SspTagParams*, SspTagResult*, WebRequest*) {}
int web_session_check(WebRequest*, const char*, const char*) { return -1; }
const char* web_session_cookie(WebRequest*, uint32_t, uint32_t) { return nullptr; }
void web_sessions_end_all() {}
size_t web_sessions_count() { return 0; }
const char* web_request_host(WebRequest*) { return nullptr; }
int web_host_is_valid(const char*) { return 0; }
void web_auth_reset() {}
