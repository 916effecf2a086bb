// "show running-config": the running configuration listed page by page on
// the session's console by a worker thread "show_running_config".
#pragma once

#include <cstdint>

// Starts the worker with the calling thread's console and waits until it is
// done. Returns 0, or XCMD_LOGOUT when the console's input ended while the
// listing waited for a key.
uint32_t show_running_config_start();
// The worker's body: builds the text and prints it in pages of 20 lines.
void show_running_config(void* arg);
