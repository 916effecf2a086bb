// The operator's side of the configuration language: the interactive line
// source of xcli_session_run, with its stacked prompts, line editor, shared
// history and idle time-out.
#pragma once

#include <array>
#include <cstdint>

#include "cli/xcli/xcmd.h"

inline constexpr uint32_t kXcliAreaSize = 512;
inline constexpr uint32_t kXcliPromptLevels = 8;
inline constexpr uint32_t kXcliPromptMax = 31;  // characters kept of a prompt

struct XcliSessionReader {
  xcmd_reader base;
  int32_t level;
  // The prompts of the entered modes, each with its NUL, then the line.
  std::array<char, kXcliAreaSize> area;
  uint32_t used;
  std::array<uint32_t, kXcliPromptLevels> prompt_lengths;
  uint32_t depth;
  const char* current_prompt;
  uint32_t last_line_ticks;  // uptime (10 ms ticks) when the last line ended
  uint32_t pending;          // the line comes back for more typing (after '?' or TAB)
  // The last entered line, kept here until the engine has seen it: it joins
  // the shared history only when it reached no secret parameter.
  std::array<char, 256> entered;
  uint32_t entered_pending;
};

void xcli_session_reader_init(XcliSessionReader* reader);

// Edits one line into buffer (capacity bytes with the NUL). Returns 1 for
// Enter, -1 for '?', -2 for TAB, 0 when the input ended. With redisplay the
// buffer's text is shown first and editing goes on after it.
int xcli_line_edit(char* buffer, uint32_t capacity, uint32_t redisplay);

// The history of the configuration language (10 lines, shared by every
// session): the line `back` steps before the most recent (0 = most recent),
// copied into out; false when there is none.
bool xcli_history_get(uint32_t back, char* out, uint32_t size);
void xcli_history_clear();
