// Restoring a received configuration text, shared by every front end that
// receives one (the command line's copy, the web's upload and TFTP pages):
// the text is applied a moment later on a thread of its own. It is all or
// nothing: the saves its lines ask for are held until the whole text is
// taken, then stored in one commit; when any line is refused, every item
// goes back to how it ran before and the NVRAM to what it held, and the
// event log names the first refused line.
//
// A restore owns the settings' writer lock (core/config/config_writer.h)
// from the moment its text is accepted until it has saved or put back:
// other writers wait for it or are refused meanwhile.
#pragma once
#include <cstddef>
#include <cstdint>

enum class XcliRestoreStatus : uint8_t {
  taken,        // every line loaded, the settings saved
  refused,      // a line was refused
  not_saved,    // every line loaded, the NVRAM refused the commit
  not_started,  // the settings in force could not be copied: nothing done
  busy,         // another operator's change did not end in time: nothing done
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

// A received file, before it is a text to apply: the largest one taken,
// and what every front end that receives one checks (the web's upload and
// TFTP pages, "copy tftp"), so that each fault has the same words on each.
inline constexpr uint32_t kXcliConfigFileMax = 1048576;
enum class XcliFileFault : uint8_t {
  none,
  empty,      // no byte
  too_large,  // more than kXcliConfigFileMax bytes
  not_text,   // a NUL byte inside, which would cut the text short
};
// The fault of length bytes at data (length above the maximum: too_large,
// whatever data holds).
XcliFileFault xcli_config_file_fault(const void* data, size_t length);
// Logs the refusal of a file with that fault ("Restore settings: ...,
// settings kept"); nothing else changes.
void xcli_config_file_refused(XcliFileFault fault);
