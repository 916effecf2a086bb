#include "cli/ssh/sshd.h"

#include <arpa/inet.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/ssh/ssh_connection.h"
#include "cli/ssh/ssh_dh_peer.h"
#include "cli/ssh/ssh_kex.h"
#include "core/config/boot_settings.h"
#include "core/config/ipaccess.h"
#include "core/kit/ramfs_file.h"
#include "core/log/event_log.h"
#include "core/net/login_policy.h"
#include "core/net/service_listener.h"
#include "platform/kit/sal.h"
#include "platform/os/os.h"
#include "platform/os/printf.h"

namespace {

constexpr int kServerStack = 16384;
constexpr int kClientStack = 65535;
constexpr int kThreadPriority = 128;
constexpr ServicePort kService = {"sshd", LOGMOD_SSHD, 22, kLoginListenBacklog, true};
constexpr int kHostKeyBits = 2048;
// The board's host key, made at its first start and kept in the RAM
// filesystem (and so in flash) beside the web's "https.pem".
constexpr const char* kHostKeyFile = "ssh_host_rsa_key";
// The group exchange offers RFC 3526 groups 14, 16 and 18 from an in-memory
// moduli file (ssh_dh_peer.h), which keeps the host's /etc/ssh/moduli out.
// For these well-known groups the exchange uses private exponents of twice
// the group's strength (as OpenSSH does) instead of the whole modulus
// length, and the client's value gets the range check instead of an
// exponentiation by the group's order: either would make each key exchange
// many times dearer for the same client request.

static_assert(static_cast<int32_t>(kSshStartups.cap) == kSshMaxConnections);

std::atomic<uint32_t> g_ssh_enabled{1};
std::atomic<bool> g_running{false};
std::atomic<uint16_t> g_port{0};

// The engine's server settings with the current host key: replaced only
// while no connection is counted, under this lock.
OsMutex g_key_lock(false, "sshd key");
ssh_bind g_bind = nullptr;

// A server-settings object holding key (which it then owns), or null.
ssh_bind make_bind(ssh_key key) {
  ssh_bind b = ssh_bind_new();
  if (b == nullptr) return nullptr;
  const int no = 0;
  const int min_rsa = kHostKeyBits;
  const std::string kex(kSshKexList), hostkeys(kSshHostKeyList), ciphers(kSshCipherList), macs(kSshMacList);
  const bool ok = ssh_bind_options_set(b, SSH_BIND_OPTIONS_PROCESS_CONFIG, &no) == SSH_OK &&
                  ssh_bind_options_set(b, SSH_BIND_OPTIONS_BANNER, "OpenSSH_3.7.1p2") == SSH_OK &&
                  ssh_bind_options_set(b, SSH_BIND_OPTIONS_RSA_MIN_SIZE, &min_rsa) == SSH_OK &&
                  ssh_bind_options_set(b, SSH_BIND_OPTIONS_KEY_EXCHANGE, kex.c_str()) == SSH_OK &&
                  ssh_bind_options_set(b, SSH_BIND_OPTIONS_HOSTKEY_ALGORITHMS, hostkeys.c_str()) == SSH_OK &&
                  ssh_bind_options_set(b, SSH_BIND_OPTIONS_CIPHERS_C_S, ciphers.c_str()) == SSH_OK &&
                  ssh_bind_options_set(b, SSH_BIND_OPTIONS_CIPHERS_S_C, ciphers.c_str()) == SSH_OK &&
                  ssh_bind_options_set(b, SSH_BIND_OPTIONS_HMAC_C_S, macs.c_str()) == SSH_OK &&
                  ssh_bind_options_set(b, SSH_BIND_OPTIONS_HMAC_S_C, macs.c_str()) == SSH_OK &&
                  ssh_bind_options_set(b, SSH_BIND_OPTIONS_MODULI, ssh_gex_moduli_path()) == SSH_OK;
  if (!ok || (key != nullptr && ssh_bind_options_set(b, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK)) {
    if (key != nullptr) ssh_key_free(key);
    ssh_bind_free(b);
    return nullptr;
  }
  return b;
}

// Installs the settings with key (none: connections fail their key
// exchange). Returns false when the settings could not be made.
bool install_key(ssh_key key) {
  ssh_bind b = make_bind(key);
  if (g_bind != nullptr) ssh_bind_free(g_bind);
  g_bind = b;
  return b != nullptr && key != nullptr;
}

// A new RSA host key from the system's random source, or null.
ssh_key ssh_host_key_generate() {
  ssh_key key = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_RSA, kHostKeyBits, &key) != SSH_OK || key == nullptr) {
    event_logf(LOG_ERROR, LOGMOD_SSHD, "key_generate %s", "falhou");
    return nullptr;
  }
  return key;
}

// Keeps key as the board's host key; a failure is logged, the key is used
// all the same for this run.
void host_key_store(ssh_key key) {
  char* text = nullptr;
  int rc = -1;
  if (ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text) == SSH_OK && text != nullptr) {
    const size_t len = std::strlen(text);
    rc = ramfs_file_write(kHostKeyFile, text, len);
    // The private key leaves no copy behind in freed memory.
    explicit_bzero(text, len);
    ssh_string_free_char(text);
  }
  if (rc != 0) event_logf(LOG_ERROR, LOGMOD_SSHD, "Falha ao gravar %s: %d", kHostKeyFile, rc);
}

// The kept host key, or null (logged) when the file holds no key the server
// takes; missing stays silent.
ssh_key host_key_load() {
  std::vector<uint8_t> raw;
  const int rc = ramfs_file_read(kHostKeyFile, raw);
  if (rc == kRamfsNotFound) return nullptr;
  ssh_key key = nullptr;
  if (rc == 0) {
    raw.push_back(0);
    if (ssh_pki_import_privkey_base64(reinterpret_cast<const char*>(raw.data()), nullptr, nullptr, nullptr,
                                      &key) != SSH_OK ||
        ssh_key_type(key) != SSH_KEYTYPE_RSA) {
      ssh_key_free(key);
      key = nullptr;
    }
    explicit_bzero(raw.data(), raw.size());
  }
  if (key == nullptr)
    event_logf(LOG_WARNING, LOGMOD_SSHD, "Chave do host invalida em %s: gerada uma nova", kHostKeyFile);
  return key;
}

// Whether the host key of this run is settled: the kept one installed, or
// the new one made (or its making failed). Connections wait for it.
std::mutex g_settled_lock;
std::condition_variable g_settled_cv;
bool g_key_settled = false;

void key_settled() {
  std::lock_guard<std::mutex> g(g_settled_lock);
  g_key_settled = true;
  g_settled_cv.notify_all();
}

void wait_for_key() {
  std::unique_lock<std::mutex> lk(g_settled_lock);
  if (g_key_settled) return;
  OsBlockingScope blocked;
  g_settled_cv.wait(lk, [] { return g_key_settled; });
}

// Makes a new key, keeps it and installs it, unless a key was installed
// meanwhile (ssh_host_key_regenerate).
void host_key_make() {
  ssh_key key = ssh_host_key_generate();
  {
    std::lock_guard<OsMutex> hold(g_key_lock);
    if (g_bind == nullptr) {
      if (key != nullptr) host_key_store(key);
      if (!install_key(key)) event_logf(LOG_WARNING, LOGMOD_SSHD, "Could not generate host key\n");
      key = nullptr;
    }
  }
  if (key != nullptr) ssh_key_free(key);
  key_settled();
}

void host_key_maker(void*) { host_key_make(); }

// At start: the kept key, or a new one that is kept from now on (the first
// start of a board, or a kept key the server does not take). The new key is
// made beside the start, by a thread of its own: the server listens
// meanwhile, and its connections wait for the key.
void host_key_install_at_start() {
  {
    std::lock_guard<OsMutex> hold(g_key_lock);
    if (ssh_key kept = host_key_load(); kept != nullptr) {
      if (install_key(kept)) {
        key_settled();
        return;
      }
      event_logf(LOG_WARNING, LOGMOD_SSHD, "Chave do host invalida em %s: gerada uma nova", kHostKeyFile);
      if (g_bind != nullptr) ssh_bind_free(g_bind);
      g_bind = nullptr;
    }
  }
  const sal_thread_t t = sal_thread_create("sshd key", kClientStack, kThreadPriority, host_key_maker, nullptr);
  if (t == SAL_THREAD_ERROR || t == nullptr) host_key_make();
}

// Refusals by the access list are logged once in a while, not once per
// connection of a flood.
NoticePacer g_access_notice;

void connection_thread(void* arg) {
  std::unique_ptr<TerminalPlace> accepted(static_cast<TerminalPlace*>(arg));
  ssh_connection_thread(*accepted);
}

void no_thread() { event_logf(LOG_WARNING, LOGMOD_SSHD, "Failed to create new thread for ssh connection!\n"); }

TerminalService& connections() {
  static TerminalService service(LoginService::ssh, kSshMaxConnections,
                                 {"sshd client", kClientStack, kThreadPriority, connection_thread, no_thread});
  return service;
}

int open_listener() {
  const int s = service_tcp_listen(kService);
  if (s < 0) {
    event_logf(LOG_ERROR, LOGMOD_SSHD, "Cannot bind any address.");
    return -1;
  }
  const uint16_t port = service_bound_port(s);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  char address[INET_ADDRSTRLEN] = "0.0.0.0";
  if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    inet_ntop(AF_INET, &a.sin_addr, address, sizeof address);
  con_printf("Server listening on %s port %u\n", address, port);
  g_port.store(port);
  return s;
}

// Starts a connection thread for a connection that may have one.
void take(int c, const sockaddr_in& peer) {
  if (g_ssh_enabled.load() == 0) {
    close(c);
    return;
  }
  switch (connections().take(c, peer)) {
    case TerminalService::Take::started:
    case TerminalService::Take::waiting:
      return;
    case TerminalService::Take::not_listed:
      if (g_access_notice.due()) {
        char text[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        event_logf(LOG_WARNING, LOGMOD_SSHD, "%s %s", "Conexao ssh recusada pela lista de acesso:", text);
      }
      break;
    case TerminalService::Take::refused:
      // Like a connection beyond the limit: without a word.
      break;
    case TerminalService::Take::no_thread:
      no_thread();
      break;
  }
  close(c);
}

void ssh_server_main(void*) {
  con_printf("Init sshd...");
  ssh_init();
  // Without the program's own peer check every key exchange takes OpenSSL's
  // exponentiation by the group's order: correct, but many times dearer.
  if (const char* where = nullptr; dh_derive_override_in_effect(&where) != 1)
    event_logf(LOG_ERROR, LOGMOD_SSHD, "sshd: EVP_PKEY_derive_set_peer resolves to %.200s, not the program's own: "
               "key exchanges take the library's full check", where);
  if (ssh_gex_hash_restore_in_effect() != 1)
    event_logf(LOG_ERROR, LOGMOD_SSHD, "sshd: EVP_DigestUpdate is not the program's own: a group request "
               "preferring more than %u bits is refused", kSshGexGroupBits.back());
  host_key_install_at_start();
  // "Init sshd..." ends without a line feed: a refusal of the port starts a
  // line of its own.
  if (service_port_probe(kService, SOCK_STREAM) != 0) con_printf("\n");
  const int s = open_listener();
  if (s < 0) {
    g_running.store(false);
    return;
  }
  // Clients wait in the listen queue until the saved settings decide on
  // their logins.
  boot_settings_wait();
  service_accept_loop(s, kService, take, [] { connections().serve(); }, kLoginLineTickUs);
  close(s);
  g_port.store(0);
  g_running.store(false);
}

}  // namespace

uintptr_t ssh_server_start() {
  bool expected = false;
  if (!g_running.compare_exchange_strong(expected, true)) return 0;
  const sal_thread_t t = sal_thread_create("sshd", kServerStack, kThreadPriority, ssh_server_main, nullptr);
  if (t == SAL_THREAD_ERROR || t == nullptr) {
    g_running.store(false);
    return 0;
  }
  return reinterpret_cast<uintptr_t>(t);
}

uint32_t ssh_enabled_get() { return g_ssh_enabled.load(); }

void ssh_enabled_set(uint32_t flag) { g_ssh_enabled = flag != 0 ? 1 : 0; }

uint32_t ssh_host_key_regenerate() {
  std::lock_guard<OsMutex> hold(g_key_lock);
  if (connections().active() != 0) return kSshKeyBusy;
  ssh_key key = ssh_host_key_generate();
  if (key != nullptr) host_key_store(key);
  const bool installed = install_key(key);
  key_settled();
  return installed ? kSshKeyRegenerated : kSshKeyFailed;
}

int ssh_accept_session(ssh_session session, int fd) {
  // Never without the key: a first start's key may still be in the making.
  wait_for_key();
  std::lock_guard<OsMutex> hold(g_key_lock);
  if (g_bind == nullptr) return -1;
  return ssh_bind_accept_fd(g_bind, session, fd) == SSH_OK ? 0 : -1;
}

int32_t ssh_active_connections_get() { return connections().active(); }

uint16_t sshd_port() { return g_port.load(); }
