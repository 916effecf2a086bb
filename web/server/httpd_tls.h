// TLS for the web server's TLS listeners: the device's own key and
// self-signed certificate in "https.pem" of the RAM filesystem, one server
// context, and non-blocking sessions driven by the slots' state machine.
// Private to web/server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HttpdTlsSession;

// Results of the session calls below besides byte counts.
inline constexpr long kHttpdTlsAgain = -11;  // wait for the socket (see wants_write)
inline constexpr long kHttpdTlsError = -1;

// The server context is made from "https.pem", after a new key and
// certificate are made there when the file is missing or does not hold a
// matching pair. An RSA key takes long to make, so this runs on a thread of
// its own ("httpd_tls"); the server goes on meanwhile.
enum class HttpdTlsSetup { idle, making, ready, failed };
// Starts making the context unless it is made or being made; returns at
// once. A failure is logged as an ERROR and is final (the TLS ports then
// close their connections); a thread that cannot be started leaves it idle
// for the next call.
void httpd_tls_start();
HttpdTlsSetup httpd_tls_state();
// True once the context is made.
bool httpd_tls_ready();

// A server session on a connected non-blocking socket, or null.
HttpdTlsSession* httpd_tls_open(int socket);
void httpd_tls_free(HttpdTlsSession* s);
// True until the handshake is complete.
bool httpd_tls_handshaking(const HttpdTlsSession* s);
// One step of the handshake: 1 complete, kHttpdTlsAgain waiting,
// kHttpdTlsError failed.
long httpd_tls_handshake(HttpdTlsSession* s);
// Up to len bytes: the count, 0 when the peer closed, kHttpdTlsAgain or
// kHttpdTlsError.
long httpd_tls_read(HttpdTlsSession* s, void* buf, size_t len);
// Writes from buf: the count taken (possibly less than len), kHttpdTlsAgain
// or kHttpdTlsError. A write that waited must be retried with the same
// bytes.
long httpd_tls_write(HttpdTlsSession* s, const void* buf, size_t len);
// Decrypted bytes held by the session, not yet read.
bool httpd_tls_pending(const HttpdTlsSession* s);
// True when the last call waits for room to write rather than for input.
bool httpd_tls_wants_write(const HttpdTlsSession* s);
// Sends the session's close_notify alert once the reply is out (one try: a
// socket without room closes without it).
void httpd_tls_close_notify(HttpdTlsSession* s);

// ---- the key file ----------------------------------------------------------

// 0 when text holds a PEM private key and a certificate that match.
int httpd_tls_keyfile_check(const std::string& text);
// A new RSA 2048 key and a self-signed certificate for common_name, as PEM
// text (key first). The certificate's subjectAltName holds common_name and
// each dotted IPv4 address of addresses (other texts are left out). 0, or -1.
int httpd_tls_keyfile_make(const char* common_name, const std::vector<std::string>& addresses,
                           std::string& text);
