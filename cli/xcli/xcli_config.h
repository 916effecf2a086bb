// The running configuration as text (RunningConfigText): its writer, its
// reader, and the listing worker of "show running-config".
//
// Text form: every line written at nesting level 0 is preceded by a line
// "!"; nested lines are indented one space per level; the text ends with a
// "!" line; a line that could not be written appears as "!ERROR(code): "
// and its words. Reading follows the indentation: a less indented line ends
// the nested mode with an implicit "exit", deeper lines and "!" lines are
// skipped.
#pragma once

#include <cstdint>

#include "cli/xcli/xcmd.h"

struct XcliConfigWriter {
  uint32_t (*enter)(XcliConfigWriter* w);
  uint32_t (*write)(XcliConfigWriter* w, const char* text, uint32_t n);
  uint32_t (*newline)(XcliConfigWriter* w);
  uint32_t (*error)(XcliConfigWriter* w, uint32_t code, const char* text);
  uint32_t (*leave)(XcliConfigWriter* w);
  char* buffer;
  uint32_t used;
  uint32_t capacity;
  int32_t level;
  uint32_t at_line_start;
};

// 0, or 24 for a null writer or buffer, or a size of 0.
uint32_t xcli_config_writer_init(XcliConfigWriter* writer, char* buffer, uint32_t size);

struct XcliConfigReader {
  xcmd_reader base;
  int32_t level;
  const char* text;
  uint32_t position;
  uint32_t length;
  char exit_line[5];  // the implicit "exit" of a block that ends
  uint32_t failed_lines;  // lines the engine refused
  uint32_t line_start;    // where the line read last begins
  uint32_t first_refused_number;  // the first refused line: its number (1-based), 0 for none
  char first_refused[96];         // and its text, cut short, without indentation
};

// How much of a refused line (length characters, no line end) may be named
// to the operator: the words the tree recognised (up to known), cut before
// the text of a secret parameter (secret_at), or the first word alone when
// the tree recognised none; without trailing blanks.
uint32_t refused_line_named(const char* line, uint32_t length, uint32_t known, uint32_t secret_at);

// 0, or 24 for a null reader or text, or a length of 0.
uint32_t xcli_config_reader_init(XcliConfigReader* reader, const char* text, uint32_t length);

// Writes the mode's tree through the writer (enter, walk, leave).
uint32_t xcli_config_write_mode(XcliConfigWriter* writer, const xcmd_mode* mode, xcmd_pcmem** pcmem);
