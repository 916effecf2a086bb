// What every command handler shares: port words, key reads, paging of long
// listings and the common warning texts. The handler contracts themselves
// (exec and save handlers, parameter access, per-command memory, result
// codes) are the engine's: cli/xcli/xcmd.h; rows: cli/xcli/xcmd_tree.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/xcli/xcli_worker.h"
#include "cli/xcli/xcmd.h"
#include "cli/xcli/xcmd_tree.h"
#include "cli/xcli/xcmd_types.h"

// The Fast Ethernet ports "1".."24"; "g1" and "g2" are user ports 25 and 26.
// Fixed in the command set whatever the board's port count.
inline constexpr int32_t kXcFastPorts = 24;
inline constexpr int32_t kXcUserPorts = 26;

// "1".."24" -> 1..24, "g1" -> 25, "g2" -> 26; anything else 0.
int32_t xcmd_uport_parse(const char* text);
// Writes the port word of 1..26 into out (at least 3 bytes) and returns 1;
// -1 (nothing written) for other ports.
int32_t xcmd_uport_format(int32_t uport, char* out);

// 1 and the key when one is waiting on the operator's console, else 0; does
// not wait.
int cli_console_key_poll(uint8_t* key);

// The two paging prompts of long listings.
inline constexpr char kXcPromptMore[] = " --- More <space> --   or (q)uit ---\n";
inline constexpr char kXcPromptPress[] = "--- Press <space> to continue, <q> to quit ---\n";

enum class XcPage { next, quit, ended };
// Prints the prompt and waits, without time-out, for a space (next page) or
// 'q' (also 'Q' when upper_q); other keys are ignored. ended: the console's
// input ended (the peer left): the handler then returns XCMD_LOGOUT.
XcPage xc_page_wait(const char* prompt, bool upper_q);

// Paging of a listing by rows: call before each row; the prompt
// kXcPromptPress comes before row page_rows + 1 and every page_rows rows
// after. false when the listing ends ('q'/'Q': a newline is printed; the
// console's input ended: *result = XCMD_LOGOUT).
bool xc_page_rows(int* rows, uint32_t* result, int page_rows = 21);

// The port word of a user port ("1".."24", "g1", "g2"), else its number.
std::string xc_uport_word(int32_t uport);

// The ports of the board for which pick(uport) is true, as their words
// joined by commas ("3,5,g1"); empty when there is none.
template <typename Pick>
std::string xc_uport_words(int32_t ports, Pick pick) {
  std::string out;
  for (int32_t p = 1; p <= ports; ++p) {
    if (!pick(p)) continue;
    if (!out.empty()) out += ',';
    out += xc_uport_word(p);
  }
  return out;
}

// Writes "! left out: <what> (<why>)" when ports is not empty; XCMD_OK or
// the writer's error.
uint32_t xc_left_out_ports(xcmd_ctx* ctx, const char* what, const std::string& ports, const char* why);
// Writes "! left out: <note>" for each note; XCMD_OK or the writer's error.
uint32_t xc_left_out_notes(xcmd_ctx* ctx, const std::vector<std::string>& notes);

// Reads parameter id of the command into out; false with the engine's code
// in *rv when it cannot be read.
template <typename T>
bool xc_param(xcmd_ctx* ctx, uint32_t id, T* out, uint32_t* rv) {
  *rv = xcmd_param_get(ctx, id, out);
  return *rv == 0;
}

// "Warning : Invalid input, please input 1-24,g1-g2!\n"
void xc_warn_invalid_port();

// A command's refusal or failure: the event (level and module of
// core/log/event_log.h), and the same text on the session that typed the
// command, every time. The serial console's event line is that answer when
// the console shows events of the level (a command's event is never folded
// there); a Telnet or SSH session, where events do not show, gets the text.
void xc_refuse(uint32_t level, uint32_t module, const char* format, ...) __attribute__((format(printf, 3, 4)));

// A refusal the session sees as its line (the text as con_puts / con_printf
// print it) and a configuration text read back counts as a refused line
// (xcmd_line_refused). xc_refuse marks its line alike.
void xc_warn(const char* line);
void xc_warnf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The short names the handler files take with "using", defined here once.
namespace xc_util {
template <typename T>
bool param(xcmd_ctx* ctx, uint32_t id, T* out, uint32_t* rv) {
  return xc_param(ctx, id, out, rv);
}
// The board's user ports.
int32_t n_ports();
inline std::string word(int32_t uport) { return xc_uport_word(uport); }
inline bool page(int* rows, uint32_t* result) { return xc_page_rows(rows, result); }
}  // namespace xc_util
