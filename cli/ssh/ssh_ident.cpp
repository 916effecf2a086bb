#include "cli/ssh/ssh_ident.h"

#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "core/log/event_log.h"
#include "platform/os/os.h"

namespace {

// Digits of a version number; a number too long for an int is no version.
bool parse_number(std::string_view& s, int& out) {
  size_t n = 0;
  long v = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
    if (n >= 9) return false;
    v = v * 10 + (s[n] - '0');
    ++n;
  }
  if (n == 0) return false;
  out = static_cast<int>(v);
  s.remove_prefix(n);
  return true;
}

bool glob_contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// True when the whole text went out.
bool send_text(int sock, std::string_view text) {
  OsBlockingScope blocked;
  size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::send(sock, text.data() + at, text.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

SshIdentVerdict ssh_ident_check(std::string_view line) {
  if (line.substr(0, 4) != "SSH-") return SshIdentVerdict::mismatch;
  std::string_view rest = line.substr(4);
  int major = 0;
  int minor = 0;
  if (!parse_number(rest, major) || rest.empty() || rest[0] != '.') return SshIdentVerdict::mismatch;
  rest.remove_prefix(1);
  if (!parse_number(rest, minor) || rest.empty() || rest[0] != '-') return SshIdentVerdict::mismatch;
  rest.remove_prefix(1);
  const std::string_view software = rest.substr(0, rest.find('\n'));
  if (software.empty()) return SshIdentVerdict::mismatch;
  if (glob_contains(software, "SSH_Version_Mapper")) return SshIdentVerdict::scanner;
  if (software.substr(0, 6) == "Probe-") return SshIdentVerdict::probe;
  if (major == 2 || (major == 1 && minor == 99)) return SshIdentVerdict::ok;
  return SshIdentVerdict::major_differs;
}

bool SshIdentReader::add(char c) {
  ++read_;
  if (c == '\n') return true;
  if (c == '\r') cut_ = true;
  if (!cut_ && len_ < kSshClientLineMax - 1) buf_[len_++] = c;
  return read_ >= kSshClientLineMax - 1;
}

int ssh_ident_read(int sock, SshIdentReader& reader) {
  for (;;) {
    char c = 0;
    ssize_t n;
    {
      OsBlockingScope blocked;
      n = ::recv(sock, &c, 1, 0);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return -1;
    if (reader.add(c)) return 0;
  }
}

int sshd_exchange_identification(int sock, const char* peer, SshIdentReader& reader) {
  // A line cut short by the peer still leaves the read below to tell.
  if (!send_text(sock, kSshServerLine))
    event_logf(LOG_INFO, LOGMOD_SSHD, "%s %s", "nao foi possivel escrever string de identificacao para", peer);
  if (ssh_ident_read(sock, reader) != 0) {
    event_logf(LOG_INFO, LOGMOD_SSHD, "%s %s", "nao foi recebida string de identificacao de", peer);
    return -1;
  }
  const std::string line(reader.text());
  switch (ssh_ident_check(line)) {
    case SshIdentVerdict::ok:
      return 0;
    case SshIdentVerdict::mismatch:
      send_text(sock, "Protocol mismatch.\n");
      event_logf(LOG_INFO, LOGMOD_SSHD, "%s '%.100s' %s %s", "Identificacao de versao do protocolo invalida",
                 line.c_str(), "de", peer);
      return -1;
    case SshIdentVerdict::scanner:
      event_logf(LOG_INFO, LOGMOD_SSHD, "%s %s %s %s. %s.", "sondada(s) em", peer, "com", line.c_str(),
                 "Sem panico.");
      return -1;
    case SshIdentVerdict::probe:
      event_logf(LOG_INFO, LOGMOD_SSHD, "%s %s %s %s. %s.", "sondada de", peer, "com", line.c_str(), "Sem panico.");
      return -1;
    case SshIdentVerdict::major_differs:
      send_text(sock, "Protocol major versions differ.\n");
      event_logf(LOG_INFO, LOGMOD_SSHD, "%s %s: %.200s vs. %.200s", "Versao do protocolo principal difere de", peer,
                 std::string(kSshServerVersion).c_str(), line.c_str());
      return -1;
  }
  return -1;
}
