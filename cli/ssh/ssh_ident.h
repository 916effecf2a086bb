// The SSH identification exchange: the server's line, and what a client's
// line says (SSH-2 only; 1.99 is SSH-2 too).
#pragma once

#include <cstddef>
#include <string_view>

// The server's identification line, line feed included, and the version
// text without it that the key exchange hashes.
inline constexpr std::string_view kSshServerLine = "SSH-2.0-OpenSSH_3.7.1p2\n";
inline constexpr std::string_view kSshServerVersion = "SSH-2.0-OpenSSH_3.7.1p2";
// The client's line is read into this many bytes (so at most one less).
inline constexpr size_t kSshClientLineMax = 256;

enum class SshIdentVerdict {
  ok,              // served with SSH-2
  mismatch,        // not "SSH-<major>.<minor>-<software>"
  scanner,         // a version mapper's scan
  probe,           // a probe
  major_differs,   // SSH-1 only or an unknown major version
};

// The verdict on a client's line, given without its line end.
SshIdentVerdict ssh_ident_check(std::string_view line);

// Takes one byte of the client's line. The text is kept until a carriage
// return (what follows it up to the line feed is dropped). Returns true when
// the line is complete: a line feed, or kSshClientLineMax - 1 bytes read.
class SshIdentReader {
 public:
  bool add(char c);
  std::string_view text() const { return {buf_, len_}; }

 private:
  char buf_[kSshClientLineMax] = {};
  size_t len_ = 0;
  size_t read_ = 0;
  bool cut_ = false;
};

// Reads the client's line from a blocking socket into reader. 0 done, -1 the
// peer closed or the read failed first.
int ssh_ident_read(int sock, SshIdentReader& reader);

// The whole exchange on a new connection (the peer's address text for the
// events): sends the server line, reads and judges the client's. On a refused
// line the client gets the reason's text and the event is logged. Returns 0
// with the client's version text in reader, or -1: end the connection.
int sshd_exchange_identification(int sock, const char* peer, SshIdentReader& reader);
