// Restoring a received configuration text, shared by every front end that
// receives one (the command line's copy, the web's upload and TFTP pages):
// the text is applied a moment later on a thread of its own. It is all or
// nothing: the saves its lines ask for are held until the whole text is
// taken, then stored in one commit; when any line is refused, every item
// goes back to how it ran before and the NVRAM to what it held, and the
// event log names the first refused line.
#pragma once
#include <cstdint>

enum class XcliRestoreStatus : uint8_t {
  taken,        // every line loaded, the settings saved
  refused,      // a line was refused
  not_saved,    // every line loaded, the NVRAM refused the commit
  not_started,  // the settings in force could not be copied: nothing done
};

struct XcliRestoreResult {
  XcliRestoreStatus status = XcliRestoreStatus::not_started;
  uint32_t refused = 0;       // lines refused (refused)
  uint32_t first_number = 0;  // the first refused line's number, 1-based (0: none known)
  char first_text[96] = {};   // and its text
  bool put_back = false;      // refused or not_saved: everything is as before
};

// Takes a NUL-terminated text allocated with sal_alloc and applies it about
// one second from now; the job frees it. 0; -1 when the job could not be
// started (the caller still owns text).
int xcli_config_restore_later(char* text);
// The job itself: xcli_config_restore_now, then frees text.
void xcli_config_restore_job(void* text);
// Applies the text at once, on the calling thread, and logs the outcome.
XcliRestoreResult xcli_config_restore_now(const char* text, uint32_t length);
// The last restore's result (when result is not null), whether a restore
// started later is still to finish (when pending is not null), and how many
// restores have finished since the start.
uint32_t xcli_config_restore_last(XcliRestoreResult* result, bool* pending);
