// What one running login shell keeps for its session (the serial console, a
// Telnet connection, an SSH shell): the session-end marks and the console's
// kind. Each session runs on its own thread, so each thread has its own.
#pragma once

#include <cstdint>

struct ShellSession {
  bool logout = false;  // "logout" in a connection: end after the current line
  bool ended = false;   // the input ended inside a command (a login that gave up)
};

// The calling thread's session.
ShellSession& shell_session();

// True when the thread's console is a connection's socket (Telnet, SSH).
bool shell_console_is_socket();
// True when the thread's console is bound anywhere but the serial port (a
// socket, or a test's console): there Ctrl-D and a silent peer end the input.
bool shell_console_bound();

// Waits for one key: 1 with *key. On a bound console the end of its input
// (nothing more comes) reads as Ctrl-D (4); on the serial port it waits.
int shell_key_read(uint8_t* key);

inline constexpr uint8_t kKeyCtrlD = 4;
