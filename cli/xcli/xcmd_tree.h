// How command groups describe their commands, and the three mode trees the
// engine builds from them.
//
// A command group (one file under commands/) lists its commands as rows: the
// words of the command in order (keywords and parameters, each with its help
// text), the command id, the exec and save handlers and, for the two commands
// that enter a mode, the submode. The command set (commands/command_set.cpp)
// lists the groups of every mode. The engine merges the rows of a mode into
// its tree once, at first use; the tree never changes afterwards.
//
// Shape rules the rows must keep (the builder refuses a row that breaks one):
// the first word is a keyword; where rows part, they part on keywords (a row
// may also end where others go on with a keyword); a parameter position is
// shared only by rows with the identical parameter; command ids are unique
// within a mode; "configure" and "interface" commands have a save handler.
// Alternatives keep the order in which the rows first name them, an early end
// ("<cr>") after them; a mode's
// first words can be ordered explicitly (XcmdCommandSet::root_order).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "cli/xcli/xcmd.h"

enum class XcmdModeId : uint32_t { global = 0, configure = 1, interface = 2, none = 0xff };
inline constexpr uint32_t kXcmdModeCount = 3;

enum class XcmdTokenKind : uint8_t { keyword, word, line, integer, typed, choice };

// Token options.
inline constexpr uint32_t kXcmdIntoBuffer = 1u << 0;  // WORD / LINE text copied into the handler's buffer
inline constexpr uint32_t kXcmdSigned = 1u << 1;      // INT range and value are signed
inline constexpr uint32_t kXcmdHex = 1u << 2;         // INT typed as 0x...
inline constexpr uint32_t kXcmdRestOfLine = 1u << 3;  // TYPED takes the rest of the line
// WORD / LINE / INT / TYPED: the parameter carries a secret (a password, a
// key, a community string). A typed line that reaches it never enters the
// shared command history, whether the command then succeeds or not:
//   xword(3, "<key>", "Shared secret", 1, 64, kXcmdSecret)
inline constexpr uint32_t kXcmdSecret = 1u << 4;

struct XcmdToken {
  XcmdTokenKind kind = XcmdTokenKind::keyword;
  const char* text = nullptr;  // keyword name, or parameter syntax (null: the kind's default)
  const char* help = nullptr;
  uint32_t param_id = 0;
  uint32_t min = 0;  // length range (WORD, LINE) or value range (INT)
  uint32_t max = 0;
  uint32_t options = 0;
  const xcmd_param_type* type = nullptr;  // TYPED
  std::span<const xcmd_enum_choice> choices{};
};

constexpr XcmdToken xkw(const char* name, const char* help = nullptr) { return {XcmdTokenKind::keyword, name, help}; }
constexpr XcmdToken xword(uint32_t id, const char* syntax, const char* help, uint32_t min_length, uint32_t max_length,
                          uint32_t options = 0) {
  return {XcmdTokenKind::word, syntax, help, id, min_length, max_length, options};
}
constexpr XcmdToken xline(uint32_t id, const char* syntax, const char* help, uint32_t min_length, uint32_t max_length,
                          uint32_t options = 0) {
  return {XcmdTokenKind::line, syntax, help, id, min_length, max_length, options};
}
constexpr XcmdToken xint(uint32_t id, const char* syntax, const char* help, int64_t min, int64_t max,
                         uint32_t options = 0) {
  return {XcmdTokenKind::integer, syntax, help, id, static_cast<uint32_t>(min), static_cast<uint32_t>(max), options};
}
constexpr XcmdToken xtyped(uint32_t id, const char* syntax, const char* help, const xcmd_param_type* type,
                           uint32_t options = 0) {
  return {XcmdTokenKind::typed, syntax, help, id, 0, 0, options, type};
}
constexpr XcmdToken xchoice(uint32_t id, std::span<const xcmd_enum_choice> choices) {
  return {XcmdTokenKind::choice, nullptr, nullptr, id, 0, 0, 0, nullptr, choices};
}

struct XcmdRow {
  uint32_t command_id;
  std::initializer_list<XcmdToken> tokens;
  xcmd_exec_handler exec;
  xcmd_save_handler save = nullptr;
  XcmdModeId submode = XcmdModeId::none;
  // Rows made at run time (generated command sets) give their words here,
  // with `tokens` left empty.
  std::span<const XcmdToken> token_span{};
};

// A branch of the one "show" exec handler (xchandler_global_show).
struct XcmdShowBranch {
  uint32_t command_id;
  xcmd_exec_handler branch;
};

// A group's part of deciding which ports get an "interface" block in the
// running configuration: 1 when the port has a setting of the group away from
// its default.
using XcmdInterfaceProbe = int (*)(int32_t uport);

struct XcmdGroup {
  const char* name;
  XcmdModeId mode;
  std::span<const XcmdRow> rows;
  std::span<const XcmdShowBranch> show_branches{};
  XcmdInterfaceProbe interface_probe = nullptr;
};

// Writes, with xcmd_save_note, a "! left out" line for each setting the switch
// keeps that no line of the configuration language carries (a setting made
// through SNMP or the web only), so that a restored text never drops one
// silently. Returns XCMD_OK or the writer's error.
using XcmdLeftOut = uint32_t (*)(xcmd_ctx* ctx);

struct XcmdCommandSet {
  std::span<const XcmdGroup> groups;
  // Per mode: first words that come first at the mode's root, in this order.
  std::array<std::span<const char* const>, kXcmdModeCount> root_order{};
  // Called in this order after the "configure" lines of the running
  // configuration.
  std::span<const XcmdLeftOut> left_out{};
};

// The system's command set (commands/command_set.cpp).
const XcmdCommandSet& xcmd_command_set();

// Builds the trees of a command set and makes them current. Returns 0, or 25
// when a row was refused (it is reported on the console and left out; the
// other rows stay usable). For tests and benchmarks; the system's own set is
// installed at first use.
uint32_t xcmd_command_set_install(const XcmdCommandSet* set);
// Builds the trees of a command set and throws them away: the same check and
// result as installing it (benchmarks, tests of a command set).
uint32_t xcmd_command_set_verify(const XcmdCommandSet* set);
// The current command set, installing the system's at first use.
const XcmdCommandSet* xcmd_command_set_current();
// The mode's tree, installing the system's set at first use.
const xcmd_mode* xcmd_mode_get(XcmdModeId mode);
// Counts of a built mode: commands (END and END_OPTIONAL records).
uint32_t xcmd_mode_command_count(XcmdModeId mode);
