// The line reader of the login shell: one line from the calling thread's
// console with echo, cursor keys and the shell's history.
#pragma once

#include <cstdint>

inline constexpr uint32_t kShellLineSize = 256;  // 255 characters and the NUL

// Reads one line into buffer (capacity bytes with the NUL). 1 with a line, 0
// when the input ended (Ctrl-D or a silent peer on a connection; the serial
// console never ends). With mask set every typed character echoes as "*", and
// the line neither enters the history nor can be replaced from it.
int shell_line_read(char* buffer, uint32_t capacity, uint32_t mask);
// The same for a login field: what is typed never joins the shared history
// (a name, or a password typed at the wrong prompt, would show in every other
// session), and Up and Down do not show the history before a login.
int shell_field_read(char* buffer, uint32_t capacity, uint32_t mask);

// The shell's history: 10 lines shared by every session. back 0 is the most
// recent line; false when there is none.
bool shell_history_get(uint32_t back, char* out, uint32_t size);
void shell_history_clear();
