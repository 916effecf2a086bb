// Listings that run in a thread of their own on behalf of a session ("show
// running-config", "show sysinfo"): the thread prints on the session's
// console and reads its keys there, while the session waits for it.
#pragma once

#include <cstdint>

// Runs body(arg) in a new thread (name, stack size, requested priority 127)
// bound to the calling thread's console, and waits until body has returned.
// Returns 0; XCMD_LOGOUT when the console's input ended while the worker
// waited for a key (see xcli_worker_note_input_ended); XCMD_E_NOMEM when no
// thread could be made. Each call has its own done signal, so sessions that
// run the same listing at once each wait for their own worker.
uint32_t xcli_worker_run(const char* name, int stack_size, void (*body)(void* arg), void* arg);

// Called by a worker's body: the console's input ended (the peer left or
// timed out) while it waited for a key; its session ends too.
void xcli_worker_note_input_ended();
