// Login sessions and the main realm's access control: the realm hook that
// checks the session cookie "Switch" on every request, the login, logout,
// password and login-method handlers, the leave-page shortening, and the
// redirect realm that sends plain-HTTP browsers to HTTPS.
//
// A session is one of kWebSessionSlots slots holding a random 128-bit token
// (the cookie value, 32 hexadecimal characters), the client address it is
// bound to, the owner (the browser's identity given at login) and the time
// of its last request. Sessions live in memory only.
//
// Everything here runs on the "httpd" thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "web/server/ssp.h"

inline constexpr size_t kWebSessionSlots = 8;
inline constexpr size_t kWebTokenBytes = 16;
inline constexpr size_t kWebTokenChars = 2 * kWebTokenBytes;
// A session time-out of 0 means this many seconds (3600 days).
inline constexpr uint32_t kWebSessionNoLimit = 311040000;
// After leave_page.cgi the session ends this many seconds later.
inline constexpr uint32_t kWebLeaveGrace = 10;

// ---- realm hooks ----------------------------------------------------------

// The main realm's hook (headers, cookies, status, extra header, cookie out).
int web_auth_hook(SspHandlerCall* call, WebRequest* req);
// The page that refuses a change while a restore is to run or runs.
int web_restore_refusal(SspHandlerCall* call, WebRequest* req);
// The page that refuses a form with a control character in a field.
int web_form_refusal(SspHandlerCall* call, WebRequest* req);
// The redirect realm's hook (status: logs the access).
int web_redirect_hook(SspHandlerCall* call, WebRequest* req);
// The redirect realm's default row: "302 Found" to the HTTPS address.
int ssphandler_https_redirect(SspHandlerCall* call, WebRequest* req);

// ---- URL handlers -----------------------------------------------------------

int ssphandler_login_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_logout_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_password_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_loginauth_sta_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_leave_page_cgi(SspHandlerCall* call, WebRequest* req);

// The web server's wait before it answers a complete request
// (HttpdEngine::hold_until): a posted login form takes a turn of the login
// throttle (core/net/login_policy.h), so guessing is slow while the other
// slots go on; 0 for every other request. A login whose turn would come
// after deadline_us is answered at once with an error page and not checked.
uint64_t web_login_hold_until(WebRequest* req, uint64_t deadline_us);
// A held login answered before its turn, or whose client left: its turn
// goes back and it is not checked (HttpdEngine::hold_end).
void web_login_hold_end(WebRequest* req);

// The web server's check of an announced request body at the end of the
// headers (HttpdEngine::body_admit): a body larger than the request takes
// (ssp_request_body_limit) is refused unread with "413" and an error page
// (an upload's handler gives its own), and false is returned; *long_body is
// set for a streamed upload of a logged-in client, the only body that may
// take longer than the request deadline.
bool web_request_body_admit(WebRequest* req, int32_t length, bool* long_body);
// A request whose framing the server refuses (HttpdEngine::refuse): 400 a
// malformed or twice different length or a body whose end cannot be told,
// 411 a body sent without its length, 501 a transfer coding the server does
// not take; answered with that status and an error page, its body unread.
void web_request_refuse(WebRequest* req, int status);

// ---- tags -------------------------------------------------------------------

// p0 = 0: the login method as an integer.
void sspvar_loginauth_tag_method(const SspTagParams* params, SspTagResult* result, WebRequest* req);
// The reply's redirect target page ("login_in.htm"), nothing when none.
void sspvar_redirect_tag_page(const SspTagParams* params, SspTagResult* result, WebRequest* req);

// ---- sessions ---------------------------------------------------------------

// 0 when the cookie pair is a live session of this client (its slot is
// renewed and remembered on the request), else -1.
int web_session_check(WebRequest* req, const char* name, const char* value);
// The cookie value (with its attributes) for the request's session: create 1
// makes a new session (login) owned by owner (0: none) and returns null when
// every slot is in use; create 0 renews the request's session, or gives the
// value that makes the browser drop the cookie when it has none any more.
// The text lives in a private block of the request.
const char* web_session_cookie(WebRequest* req, uint32_t create, uint32_t owner);
// Ends every session (the administrator's password or name changed).
void web_sessions_end_all();
// The number of sessions alive now.
size_t web_sessions_count();

// The request's Host header when it is a valid host name or IPv4 text with
// an optional ":port", else null.
const char* web_request_host(WebRequest* req);
// The switch's own address as the request reached it, for the links and
// redirects the switch makes (never the client's Host): the connection's
// local address and, when it is not the scheme's own, ":port". Into out;
// returns out.
const char* web_own_authority(WebRequest* req, char* out, size_t size);
// True when the main realm's hook will let the request's form act: a POST
// whose cookie names a live session of its client, from the switch's own
// pages (no other site's Origin or Referer). Known from the end of its
// headers on, for work a form starts before its dispatch.
bool web_request_may_act(WebRequest* req);
// 1 when text is such a host.
int web_host_is_valid(const char* text);

// Tests: forget every session, the saved management address and the login
// throttle's sources.
void web_auth_reset();
