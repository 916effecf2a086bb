// Restoring a received configuration text, shared by every front end that
// receives one (the command line's copy, the web's upload and TFTP pages):
// the text is applied a moment later on a thread of its own, and when any
// line is refused the settings that ran before are put back and nothing is
// saved.
#pragma once
#include <cstdint>

// Takes a NUL-terminated text allocated with sal_alloc and applies it about
// one second from now; the job frees it. 0; -1 when the job could not be
// started (the caller still owns text).
int xcli_config_restore_later(char* text);
// The job itself: applies the text, saves every item when all lines loaded,
// otherwise puts the previous settings back. Frees text.
void xcli_config_restore_job(void* text);
