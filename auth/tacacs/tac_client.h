// TACACS+ client (RFC 8907), authentication only: one ASCII login exchange
// (START, CONTINUE with the user name, CONTINUE with the password) over a TCP
// connection to the first configured server that accepts one.
//
// Packets are a 12-byte header and a body obfuscated with the MD5 pseudo-pad
// built from the session id, the server's key, the version and the sequence
// number. The session id is random per connection, and a reply that carries
// another session id, a wrong version or sequence number, or announces a body
// above kTacMaxBody is dropped.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr uint32_t kTacHeaderSize = 12;
inline constexpr uint8_t kTacVersion = 0xC0;
inline constexpr uint8_t kTacTypeAuthen = 1;
inline constexpr uint8_t kTacFlagUnencrypted = 0x01;
inline constexpr uint32_t kTacMaxBody = 64 * 1024;
inline constexpr uint32_t kTacIoTimeout = 180;  // seconds, per send or read
inline constexpr uint32_t kTacMessageSize = 256;  // reply message and data buffers

// REPLY status values.
inline constexpr int kTacStatusPass = 1;
inline constexpr int kTacStatusFail = 2;
inline constexpr int kTacStatusGetUser = 4;
inline constexpr int kTacStatusGetPass = 5;

struct TacSession {
  uint8_t session_id[4];  // as it stands in every header
  uint32_t seq;           // last sequence number sent or received
  int32_t sock;
  char* key;              // null when no key was given
  char* address;
  // The whole exchange ends here, however the server paces its bytes.
  std::chrono::steady_clock::time_point deadline;
  bool timed_out;  // a send or read ran into the deadline
};

// Port 0 means 49; timeout 0 waits without limit for the connection. The
// exchange that follows must end within timeout seconds of the call
// (kTacIoTimeout for 0). Null when the server does not accept the connection.
TacSession* tac_connect(const char* address, int32_t timeout, const char* key, uint16_t port);
void tac_close(TacSession* s);
void tac_abort(TacSession** s);
// 0 connected, -1 failed.
int tac_connect_timeout(int32_t sock, const sockaddr* addr, uint32_t addr_len, int32_t timeout);

// 1 sent, 0 not. The START asks for an ASCII login on the given port with
// the remote address of the management interface.
int tac_authen_send_start(TacSession* s, const char* port, const char* user, const char* data);
int tac_authen_send_continue(TacSession* s, const char* user_msg, const char* data);
// The REPLY status, 0 for a malformed reply, -1 when no packet could be read.
// message and data hold kTacMessageSize bytes each (or are null).
int tac_authen_read_reply(TacSession* s, char* message, char* data);

// 1 sent, 0 not.
int tac_send_packet(TacSession* s, uint8_t* packet);
// Header and body in one buffer (free with delete[]), or null.
uint8_t* tac_read_packet(TacSession* s);
// The whole send or read within the seconds: len, or -1 (the other end
// closed, an error, or the time ran out).
int tac_send_timeout(int32_t sock, const uint8_t* buf, int32_t len, int32_t seconds);
int tac_read_timeout(int32_t sock, uint8_t* buf, int32_t len, int32_t seconds);
// The same up to a deadline; *timed_out tells when that was the reason.
int tac_send_until(int32_t sock, const uint8_t* buf, int32_t len, std::chrono::steady_clock::time_point deadline,
                   bool* timed_out);
int tac_read_until(int32_t sock, uint8_t* buf, int32_t len, std::chrono::steady_clock::time_point deadline,
                   bool* timed_out);

// Hides an outgoing body or reveals an incoming one in place (body length
// from the header) and toggles the header's unencrypted flag. No key: nothing
// happens.
int tac_crypt(uint8_t* header, uint8_t* body, const char* key);
void tac_md5_pad(const uint8_t session_id[4], const char* key, uint8_t version, uint8_t seq, const uint8_t* prev,
                 uint8_t pad[16]);

// Encoding and decoding without a socket.
// START body for an ASCII login into out; its length, or 0 when it does not fit.
size_t tac_build_start(const TacSession& s, const char* port, const char* user, const char* remote, const char* data,
                       std::span<uint8_t> out);
// CONTINUE packet into out; its length, or 0 when user message and data
// together exceed 495 bytes.
size_t tac_build_continue(const TacSession& s, const char* user_msg, const char* data, std::span<uint8_t> out);
// Checks and reveals a received packet (header and body, exactly) for the
// session, which expects sequence number expected_seq: 0 ok, -1 dropped
// (version, type, sequence, session id, length).
int tac_packet_accept(const TacSession& s, uint8_t expected_seq, std::span<uint8_t> packet);
// Reads a revealed REPLY packet: the status, or 0 when the body's lengths do
// not add up.
int tac_reply_decode(std::span<const uint8_t> packet, char* message, char* data);

// 1 accepted, 2 refused or failed once a server answered, 8 no server
// configured, or none accepted the connection and answered within its
// time-out (a silent server's time-out passes the turn to the next).
int32_t tac_client_authenticate(const char* user, const char* password);
