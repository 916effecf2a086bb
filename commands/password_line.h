// The line reader of the password dialogue: one line from the operator's
// console, masked when asked, with its own small editor and no history.
#pragma once

#include <cstdint>

// Reads one line into buf (size bytes with the NUL; the line ends by itself
// when size - 1 characters are in). With masked set each character echoes as
// "*". 1 with a line; 0 when the session's connection ended or timed out
// (the buffer then holds no line).
int password_line_read(char* buf, uint32_t size, uint32_t masked);
