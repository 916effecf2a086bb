// Per-thread console channel: any thread can make its console (con_printf,
// con_write, con_getc of platform/os/printf.h) a TCP connection, so that the
// shells and commands serve a Telnet or SSH session unchanged.
//
// On a bound socket, output is sent as it is written (one send per write, not
// per byte) as Telnet data (a byte 255 doubled), and key reads answer the
// Telnet option negotiation; a read time-out, a closed connection or a failed
// read reads as Ctrl-D (4). A peer that accepts no output for a whole read
// time-out is disconnected: its key reads give Ctrl-D from then on.
#pragma once

#include <cstddef>
#include <cstdint>

// Makes the calling thread's console the socket; a negative socket behaves as
// no binding (the serial console). The sink object installed lives with the
// thread, so it may also be bound in helper threads (con_sink_set) while the
// session's thread lives; console_socket_get answers the socket there too.
void console_socket_bind(int32_t sock);
// The calling thread's console is the serial console again.
void console_socket_unbind();
// How the peer of the calling thread's bound socket types; both off after
// each bind. With any_line_end, LF, CR and CR LF each end one line (the line
// editors get CR): an SSH client sends LF from a terminal in line mode and CR
// from a raw one. With peer_echoes the peer's own terminal shows what is
// typed (an SSH client whose pseudo-terminal request was refused stays in
// line mode), so the line editors echo nothing of it.
void console_socket_typing_set(bool any_line_end, bool peer_echoes);
// False while the calling thread's console is a socket whose peer shows its
// own typing: the line editors' echo stays off then.
bool console_echo_wanted();
// The socket of the calling thread's console, or -1 for none.
int32_t console_socket_get();
// Read time-out of every socket console, in seconds (180 until set). A key
// read that waits this long for a byte delivers Ctrl-D.
void console_read_timeout_set(uint32_t seconds);
// The session time-out as a session socket's read time-out: 300 s while it
// is unset, the longest wait for 0 (no time-out).
uint32_t console_session_read_timeout_s();
uint32_t console_read_timeout_get();
// Sends a Telnet command (IAC ...) as it stands on the calling thread's bound
// socket. 0, or -1 without a socket or when the peer took nothing.
int console_socket_send_command(const uint8_t* bytes, size_t len);
