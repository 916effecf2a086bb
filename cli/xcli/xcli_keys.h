// Key reads of the calling thread's console for the command session and its
// pagers.
#pragma once

#include <cstdint>

// True when the thread's console is bound to a session connection (Telnet,
// SSH, a test's console) rather than the serial port.
bool xcli_console_bound();
// Waits for one key. 1 with *key; 0 when the console's input ended: a bound
// console that timed out, closed or sent Ctrl-D. Pagers wait with it, so a
// peer that goes away while a pager waits ends the listing instead of leaving
// a thread polling.
int xcli_key_wait(uint8_t* key);
// Waits at most timeout_us for one key: 1 with *key, 0 for none.
int xcli_key_wait_for(uint8_t* key, int64_t timeout_us);
