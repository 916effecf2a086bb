// TLS of the web server. The device makes its own RSA 2048 key and a
// self-signed certificate the first time it starts without a usable
// "https.pem" and keeps them in the RAM filesystem (and so in flash); there
// is no key built into the program. TLS 1.2 is the oldest version offered,
// and in it only forward-secret AEAD suites, in the server's order.
// Sessions never block: each handshake, read and write step returns when the
// socket has nothing more for it, and the slot's state machine calls again.
#include "web/server/httpd_tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/kit/ramfs_file.h"
#include "core/log/event_log.h"
#include "core/net/netif.h"
#include "core/net/service_listener.h"
#include "platform/kit/sal.h"

struct HttpdTlsSession {
  SSL* ssl = nullptr;
  bool handshaking = true;
  bool want_write = false;
};

namespace {

constexpr const char* kKeyFile = "https.pem";
constexpr const char* kCommonName = "switch";
constexpr int kKeyBits = 2048;
constexpr long kCertDays = 3650;
// TLS 1.2: ECDHE key exchange with AES-GCM or ChaCha20-Poly1305 only (the
// key is RSA). TLS 1.3 offers nothing else anyway.
constexpr const char* kTls12Suites =
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305";

constexpr int kSetupStack = 65535;
constexpr int kSetupPriority = 128;

// Written by the set-up thread before it publishes the state "ready"; read
// by the server thread only after it saw that state.
SSL_CTX* g_ctx = nullptr;
std::atomic<HttpdTlsSetup> g_state{HttpdTlsSetup::idle};

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* x) const { X509_free(x); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// The key and certificate of a PEM text (key first, as the file holds them).
bool keyfile_parse(const std::string& text, KeyPtr& key, CertPtr& cert) {
  if (text.empty() || text.size() > 64 * 1024) return false;
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return false;
  key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return false;
  // The certificate follows the key; read it from the start again so that
  // the order in the file does not matter.
  BioPtr bio2(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio2) return false;
  cert.reset(PEM_read_bio_X509(bio2.get(), nullptr, nullptr, nullptr));
  if (!cert) return false;
  return X509_check_private_key(cert.get(), key.get()) == 1;
}

void log_tls_error(const char* what) {
  const unsigned long e = ERR_get_error();
  char text[160] = "";
  if (e != 0) ERR_error_string_n(e, text, sizeof text);
  ERR_clear_error();
  event_logf(LOG_ERROR, LOGMOD_HTTPD, "Falha no TLS do servidor HTTPS (%s): %s", what, text);
}

long session_result(HttpdTlsSession* s, int rc) {
  const int err = SSL_get_error(s->ssl, rc);
  s->want_write = false;
  switch (err) {
    case SSL_ERROR_WANT_READ:
      return kHttpdTlsAgain;
    case SSL_ERROR_WANT_WRITE:
      s->want_write = true;
      return kHttpdTlsAgain;
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    default:
      ERR_clear_error();
      return kHttpdTlsError;
  }
}

// "DNS:name,IP:a.b.c.d,..." for the subjectAltName; only dotted IPv4
// texts are taken, so nothing else reaches the extension's syntax.
std::string alt_names(const char* common_name, const std::vector<std::string>& addresses) {
  std::string out = std::string("DNS:") + common_name;
  for (const std::string& a : addresses) {
    in_addr parsed{};
    if (inet_pton(AF_INET, a.c_str(), &parsed) != 1 || out.find("IP:" + a) != std::string::npos) continue;
    out += ",IP:" + a;
  }
  return out;
}

bool add_alt_names(X509* cert, const std::string& names) {
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, names.c_str());
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// The names a new certificate carries: the address of the management
// interface, and beside other programs the loopback address the server
// listens on.
std::vector<std::string> own_addresses() {
  std::vector<std::string> out;
  NetIfConfig mgmt;
  netif_get_config("eth1", &mgmt, 0);
  mgmt.address[sizeof mgmt.address - 1] = '\0';
  if ((mgmt.state == NETIF_DHCP_BOUND || mgmt.state == NETIF_STATIC) && mgmt.address[0] != '\0')
    out.emplace_back(mgmt.address);
  const char* bind = service_bind_address();
  if (bind[0] != '\0') out.emplace_back(bind);
  return out;
}

}  // namespace

int httpd_tls_keyfile_check(const std::string& text) {
  KeyPtr key;
  CertPtr cert;
  const bool ok = keyfile_parse(text, key, cert);
  ERR_clear_error();
  return ok ? 0 : -1;
}

int httpd_tls_keyfile_make(const char* common_name, const std::vector<std::string>& addresses,
                           std::string& text) {
  if (common_name == nullptr || common_name[0] == '\0') return -1;
  KeyPtr key(EVP_RSA_gen(kKeyBits));
  CertPtr cert(X509_new());
  if (!key || !cert) return -1;
  uint8_t serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return -1;
  serial[0] &= 0x7f;  // a positive serial number
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serial_ok = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(bn);
  if (!serial_ok) return -1;
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (X509_set_version(cert.get(), 2) != 1 ||
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), kCertDays * 24 * 3600) == nullptr ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                                 -1, 0) != 1 ||
      X509_set_issuer_name(cert.get(), name) != 1 || X509_set_pubkey(cert.get(), key.get()) != 1 ||
      !add_alt_names(cert.get(), alt_names(common_name, addresses)) ||
      X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
    return -1;
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!out || PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_X509(out.get(), cert.get()) != 1)
    return -1;
  char* data = nullptr;
  const long len = BIO_get_mem_data(out.get(), &data);
  if (len <= 0 || data == nullptr) return -1;
  text.assign(data, static_cast<size_t>(len));
  return 0;
}

namespace {

// The key file and the context; 0, or -1 after logging an ERROR.
int make_context() {
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  std::vector<uint8_t> raw;
  std::string text;
  if (ramfs_file_read(kKeyFile, raw) == 0) text.assign(raw.begin(), raw.end());
  KeyPtr key;
  CertPtr cert;
  if (!keyfile_parse(text, key, cert)) {
    ERR_clear_error();
    // The first start, or a file that no longer holds a matching pair: this
    // device's own key from now on. A file that holds one is kept as it is,
    // whatever names its certificate carries.
    if (httpd_tls_keyfile_make(kCommonName, own_addresses(), text) != 0 || !keyfile_parse(text, key, cert)) {
      log_tls_error("chave");
      return -1;
    }
    const int rc = ramfs_file_write(kKeyFile, text.data(), text.size());
    if (rc != 0) event_logf(LOG_ERROR, LOGMOD_HTTPD, "Falha ao gravar %s: %d", kKeyFile, rc);
  }
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) {
    log_tls_error("contexto");
    return -1;
  }
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 || SSL_CTX_set_cipher_list(ctx, kTls12Suites) != 1 ||
      SSL_CTX_use_certificate(ctx, cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
    log_tls_error("certificado");
    SSL_CTX_free(ctx);
    return -1;
  }
  // The slot keeps the unsent rest of its output at a fixed place, and takes
  // what a record write accepted.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // One request per connection: no session cache, no tickets to keep.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  // No session is ever resumed, so TLS 1.3 sends no tickets either.
  SSL_CTX_set_num_tickets(ctx, 0);
  g_ctx = ctx;
  return 0;
}

void setup_thread(void*) {
  // One try: a failure is logged once, not made again at every connection.
  const HttpdTlsSetup done = make_context() == 0 ? HttpdTlsSetup::ready : HttpdTlsSetup::failed;
  g_state.store(done, std::memory_order_release);
}

}  // namespace

void httpd_tls_start() {
  HttpdTlsSetup expected = HttpdTlsSetup::idle;
  if (!g_state.compare_exchange_strong(expected, HttpdTlsSetup::making)) return;
  errno = 0;
  const sal_thread_t t = sal_thread_create("httpd_tls", kSetupStack, kSetupPriority, setup_thread, nullptr);
  if (t == nullptr || t == SAL_THREAD_ERROR) {
    event_logf(LOG_ERROR, LOGMOD_HTTPD, "Falha no TLS do servidor HTTPS (%s): %s", "tarefa",
               std::strerror(errno != 0 ? errno : EAGAIN));
    g_state.store(HttpdTlsSetup::idle);
  }
}

HttpdTlsSetup httpd_tls_state() { return g_state.load(std::memory_order_acquire); }

bool httpd_tls_ready() { return httpd_tls_state() == HttpdTlsSetup::ready; }

HttpdTlsSession* httpd_tls_open(int socket) {
  if (!httpd_tls_ready()) return nullptr;
  SSL* ssl = SSL_new(g_ctx);
  if (ssl == nullptr) {
    ERR_clear_error();
    return nullptr;
  }
  if (SSL_set_fd(ssl, socket) != 1) {
    ERR_clear_error();
    SSL_free(ssl);
    return nullptr;
  }
  SSL_set_accept_state(ssl);
  auto* s = new (std::nothrow) HttpdTlsSession;
  if (s == nullptr) {
    SSL_free(ssl);
    return nullptr;
  }
  s->ssl = ssl;
  return s;
}

void httpd_tls_free(HttpdTlsSession* s) {
  if (s == nullptr) return;
  SSL_free(s->ssl);
  ERR_clear_error();
  delete s;
}

bool httpd_tls_handshaking(const HttpdTlsSession* s) { return s != nullptr && s->handshaking; }

long httpd_tls_handshake(HttpdTlsSession* s) {
  const int rc = SSL_do_handshake(s->ssl);
  if (rc == 1) {
    s->handshaking = false;
    s->want_write = false;
    // In TLS 1.3 the client's Finished is the handshake's last flight and,
    // with no session tickets, the server writes nothing after it: a
    // delayed acknowledgement would hold a client that leaves Nagle's
    // algorithm on, whose request waits for it. Acknowledge it now.
    const int one = 1;
    setsockopt(SSL_get_fd(s->ssl), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    return 1;
  }
  const long r = session_result(s, rc);
  return r == kHttpdTlsAgain ? r : kHttpdTlsError;
}

long httpd_tls_read(HttpdTlsSession* s, void* buf, size_t len) {
  size_t n = 0;
  const int rc = SSL_read_ex(s->ssl, buf, len, &n);
  if (rc == 1) return static_cast<long>(n);
  return session_result(s, rc);
}

long httpd_tls_write(HttpdTlsSession* s, const void* buf, size_t len) {
  size_t n = 0;
  const int rc = SSL_write_ex(s->ssl, buf, len, &n);
  if (rc == 1) {
    s->want_write = false;
    return static_cast<long>(n);
  }
  const long r = session_result(s, rc);
  return r == 0 ? kHttpdTlsError : r;
}

bool httpd_tls_pending(const HttpdTlsSession* s) { return s != nullptr && SSL_pending(s->ssl) > 0; }

bool httpd_tls_wants_write(const HttpdTlsSession* s) { return s != nullptr && s->want_write; }

void httpd_tls_close_notify(HttpdTlsSession* s) {
  if (s == nullptr || s->handshaking) return;
  // The peer's own close_notify is not awaited: the connection ends here.
  (void)SSL_shutdown(s->ssl);
  ERR_clear_error();
}
