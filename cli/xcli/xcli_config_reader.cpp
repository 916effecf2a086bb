// Reading configuration text back: lines by indentation, through the
// "configure" tree, as if typed.
#include <algorithm>
#include <cstring>

#include "cli/xcli/xcli_config.h"
#include "cli/xcli/xcmd_tree.h"
#include "core/config/config_items.h"
#include "core/config/serialize.h"

namespace {

bool line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }

XcliConfigReader* self(xcmd_reader* r) { return reinterpret_cast<XcliConfigReader*>(r); }

uint32_t r_enter(xcmd_reader* r, const char*) {
  if (r == nullptr) return XCMD_E_ARGUMENT;
  ++self(r)->level;
  return XCMD_OK;
}

uint32_t r_leave(xcmd_reader* r) {
  if (r == nullptr || self(r)->level < 0) return XCMD_E_ARGUMENT;
  --self(r)->level;
  return XCMD_OK;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

uint32_t refused_line_named(const char* line, uint32_t length, uint32_t known, uint32_t secret_at) {
  if (line == nullptr) return 0;
  // The words the tree took, never a secret's text nor anything after it: a
  // misspelt word may stand just before a secret typed where it belongs.
  uint32_t end = std::min({known, secret_at, length});
  if (end == 0 && secret_at != 0) {
    // Nothing recognised: the first word alone, the command the tree did
    // not know.
    while (end < length && !blank(line[end])) ++end;
  }
  while (end > 0 && blank(line[end - 1])) --end;
  return end;
}

namespace {

void r_error(xcmd_reader* r, uint32_t, const char*, uint32_t) {
  if (r == nullptr) return;
  XcliConfigReader* c = self(r);
  if (c->failed_lines++ != 0) return;
  // The first refused line is named to the operator by its number and text.
  const uint32_t start = c->line_start < c->length ? c->line_start : c->length;
  uint32_t number = 1;
  for (uint32_t i = 0; i < start; ++i) {
    if (c->text[i] == '\n' || (c->text[i] == '\r' && (i + 1 >= start || c->text[i + 1] != '\n'))) ++number;
  }
  uint32_t end = start;
  while (end < c->length && !line_end(c->text[end])) ++end;
  end = start + refused_line_named(c->text + start, end - start, c->base.line_known, c->base.line_secret_at);
  const uint32_t n = std::min<uint32_t>(end - start, sizeof c->first_refused - 1);
  // Shown on consoles and pages: no control character goes through, C1
  // (0x80-0x9f, which terminals take as CSI, OSC...) included; the text is
  // Latin-1, so 0xa0-0xff are letters.
  for (uint32_t i = 0; i < n; ++i) {
    const auto ch = static_cast<unsigned char>(c->text[start + i]);
    c->first_refused[i] = ch < 0x20 || (ch >= 0x7f && ch < 0xa0) ? '?' : static_cast<char>(ch);
  }
  c->first_refused[n] = '\0';
  c->first_refused_number = number;
}

void skip_past_line(XcliConfigReader* c) {
  while (c->position < c->length && !line_end(c->text[c->position])) ++c->position;
  while (c->position < c->length && line_end(c->text[c->position])) ++c->position;
}

uint32_t r_next(xcmd_reader* r, char** line, uint32_t* length, uint32_t* action) {
  if (r == nullptr || line == nullptr || length == nullptr || action == nullptr) return XCMD_E_STREAM;
  XcliConfigReader* c = self(r);
  if (c->level < 0) return XCMD_E_STREAM;
  *action = XCMD_ACTION_EXECUTE;
  for (;;) {
    if (c->position >= c->length) {
      // The text may end inside a block (no closing "!"): the block ends
      // there, as it would at a less indented line.
      if (c->level > 0) {
        *line = c->exit_line;
        *length = 4;
        return XCMD_OK;
      }
      *length = 0;
      return XCMD_EXIT_MODE;
    }
    uint32_t spaces = 0;
    while (c->position + spaces < c->length && c->text[c->position + spaces] == ' ') ++spaces;
    if (spaces < static_cast<uint32_t>(c->level)) {
      *line = c->exit_line;
      *length = 4;
      return XCMD_OK;
    }
    if (spaces > static_cast<uint32_t>(c->level)) {
      skip_past_line(c);
      continue;
    }
    c->position += spaces;
    if (c->position >= c->length) continue;
    char first = c->text[c->position];
    if (first == '!' || line_end(first)) {
      skip_past_line(c);
      continue;
    }
    uint32_t start = c->position;
    c->line_start = start;
    while (c->position < c->length && !line_end(c->text[c->position])) ++c->position;
    while (c->position < c->length && line_end(c->text[c->position])) ++c->position;
    // The engine only reads lines it is asked to execute.
    *line = const_cast<char*>(c->text + start);
    *length = c->position - start;
    return XCMD_OK;
  }
}

}  // namespace

uint32_t xcli_config_reader_init(XcliConfigReader* reader, const char* text, uint32_t length) {
  if (reader == nullptr || text == nullptr || length == 0) return XCMD_E_ARGUMENT;
  *reader = XcliConfigReader{};
  reader->base = xcmd_reader{r_enter, r_next, r_error, r_leave, 0};
  reader->level = -1;
  reader->text = text;
  reader->length = length;
  // A text saved by an editor that marks UTF-8 starts with the mark: it is
  // no part of the first line.
  if (length >= 3 && std::memcmp(text, "\xef\xbb\xbf", 3) == 0) reader->position = 3;
  std::memcpy(reader->exit_line, "exit", 5);
  return XCMD_OK;
}

uint32_t xcli_config_load(const char* text, uint32_t length) {
  return xcli_config_load_counted(text, length, nullptr);
}

uint32_t xcli_config_load_counted(const char* text, uint32_t length, uint32_t* failed_lines) {
  return xcli_config_load_keeping(text, length, config_items_not_in_text(), failed_lines);
}

uint32_t xcli_config_load_keeping(const char* text, uint32_t length, std::span<const char* const> keep,
                                  uint32_t* failed_lines) {
  XcliLoadReport report;
  const uint32_t r = xcli_config_load_reported(text, length, keep, &report);
  if (failed_lines != nullptr) *failed_lines = report.refused;
  return r;
}

uint32_t xcli_config_load_reported(const char* text, uint32_t length, std::span<const char* const> keep,
                                   XcliLoadReport* report) {
  XcliLoadReport ignored;
  if (report == nullptr) report = &ignored;
  *report = XcliLoadReport{};
  // What no text can carry (the account above all) keeps its running value:
  // the defaults would otherwise be what gets saved.
  config_restore_factory_group_except(0x3fffffffu, keep);
  if (text == nullptr || length == 0) return XCMD_E_ARGUMENT;
  XcliConfigReader reader;
  uint32_t r = xcli_config_reader_init(&reader, text, length);
  if (r != XCMD_OK) return r;
  const xcmd_mode* configure = xcmd_mode_get(XcmdModeId::configure);
  if (configure == nullptr) return XCMD_E_TREE;
  r = xcmd_session_loop(&reader.base, nullptr, configure, nullptr);
  report->refused = reader.failed_lines;
  report->first_number = reader.first_refused_number;
  std::memcpy(report->first_text, reader.first_refused, sizeof report->first_text);
  return r;
}
