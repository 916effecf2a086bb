// The configuration command engine: the record formats of the command trees,
// the context that node operations and command handlers receive, the handler
// contracts, the result codes, and the operations the engine offers handlers.
//
// Trees are constant once built (see xcmd_tree.h for how command groups
// describe their rows); the engine walks them to execute a line, to list help
// for '?', to complete a word on TAB and to write the running configuration.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// ---- result codes ------------------------------------------------------------

enum : uint32_t {
  XCMD_OK = 0,
  XCMD_EXIT_MODE = 2,  // leave the current mode; from a line reader: end of input
  XCMD_LOGOUT = 3,     // end every session level silently
  XCMD_E_NOMEM = 4,
  XCMD_E_STACK_FULL = 5,
  XCMD_E_WRITER_FULL = 6,
  // The handler refused the line and printed why (xcmd_line_refused): the
  // session goes on; a configuration text read back counts the line.
  XCMD_REFUSED = 9,
  XCMD_E_INVALID = 10,
  XCMD_E_INCOMPLETE = 11,
  XCMD_E_LENGTH = 12,
  XCMD_E_RANGE = 13,
  XCMD_E_NO_ALTERNATIVE = 14,
  XCMD_E_NO_OPERATION = 16,
  XCMD_E_PARAM_GET = 17,
  XCMD_E_PARAM_SET = 18,
  XCMD_E_BAD_VALUE = 19,
  XCMD_E_NO_SESSION = 20,
  XCMD_E_TYPE = 21,
  XCMD_E_WRONG_COMMAND = 22,
  XCMD_E_ARGUMENT = 24,
  XCMD_E_TREE = 25,
  XCMD_E_NO_CONVERTER = 26,
  XCMD_E_STREAM = 27,
  XCMD_E_BAD_LINE = 28,
};

// What a save handler answers for one instance.
inline constexpr uint32_t XCMD_SAVE_LAST = 0;            // write this line; the series is over
inline constexpr uint32_t XCMD_SAVE_NEXT = 0xFFFFFFFFu;  // write this line; call again with instance + 1
inline constexpr uint32_t XCMD_SAVE_SKIP = 0xFFFFFFFDu;  // nothing for this instance; call again
inline constexpr uint32_t XCMD_SAVE_END = 0xFFFFFFFEu;   // nothing; the series is over

// ---- tree records --------------------------------------------------------------

struct xcmd_ctx;
struct xcmd_mode;

// A parameter's value word: a number, or a pointer for texts, addresses and
// port sets.
using xcmd_value = uintptr_t;

using xcmd_node_op = uint32_t (*)(xcmd_ctx* ctx, const void* node);

// Slot order: match, complete, help, write.
struct xcmd_kind_ops {
  xcmd_node_op match;
  xcmd_node_op complete;
  xcmd_node_op help;
  xcmd_node_op write;
};

struct xcmd_link {
  const xcmd_kind_ops* kind;
  const void* node;
};

using xcmd_exec_handler = uint32_t (*)(uint32_t command_id, xcmd_ctx* ctx);
using xcmd_save_handler = uint32_t (*)(uint32_t command_id, uint32_t instance, xcmd_ctx* ctx);

struct xcmd_param_type {
  // Validates the text (length characters, not NUL-terminated); with out
  // non-null also stores the value as the type defines.
  uint32_t (*from_string)(const char* text, uint32_t length, const void* node, void* out);
  // Validates the value; with out non-null also produces its text.
  uint32_t (*to_string)(xcmd_value value, const void* node, char** out);
  void (*free_value)(xcmd_value value, const void* node);
  void (*free_text)(char* text, const void* node);
};

struct xcmd_node_alt {
  const xcmd_link* alternatives;
  uint32_t count;
};

struct xcmd_node_keyword {
  const char* name;
  const char* help;
  uint32_t flags;
  xcmd_link next;
};

struct xcmd_node_keyword2 {
  const char* name;
  const char* help;
  xcmd_link next;
};

// END and END_OPTIONAL.
struct xcmd_node_end {
  uint32_t command_id;
  uint32_t flags;
  xcmd_exec_handler exec;
  xcmd_save_handler save;
  const xcmd_mode* submode;
};

// WORD and LINE.
struct xcmd_node_word {
  uint32_t param_id;
  const char* syntax;
  const char* help;
  uint32_t min_length;
  uint32_t max_length;
  uint32_t into_buffer;
  xcmd_link next;
  uint32_t secret;  // 1: the text is a secret (kXcmdSecret)
};

struct xcmd_node_int {
  uint32_t param_id;
  const char* syntax;
  const char* help;
  uint32_t min;  // two's complement when is_signed
  uint32_t max;
  uint32_t is_signed;
  uint32_t base;  // 10 or 16
  xcmd_link next;
  uint32_t secret;
};

struct xcmd_node_typed {
  uint32_t param_id;
  const char* syntax;
  const char* help;
  const xcmd_param_type* type;
  uint32_t rest_of_line;
  xcmd_link next;
  uint32_t secret;
};

struct xcmd_node_enum {
  uint32_t param_id;
  const xcmd_link* choices;  // links of the choice kind
  uint32_t count;
  xcmd_link next;
};

struct xcmd_enum_choice {
  const char* name;
  const char* help;
  uint32_t value;
};

struct xcmd_mode {
  const char* name;
  xcmd_link root;  // always an ALT
};

// The node kinds, in the order of their operation tables; the last table
// (all slots empty) is the kind of ENUM choice links.
enum XcmdKind : uint32_t {
  XCMD_ALT,
  XCMD_END_OPTIONAL,
  XCMD_KEYWORD,
  XCMD_END,
  XCMD_KEYWORD2,
  XCMD_WORD,
  XCMD_LINE,
  XCMD_INT,
  XCMD_TYPED,
  XCMD_ENUM,
  XCMD_CHOICE,
  kXcmdKindCount,
};
extern const std::array<xcmd_kind_ops, kXcmdKindCount> xcmd_kinds;
inline const xcmd_kind_ops* xcmd_kind(XcmdKind k) { return &xcmd_kinds[k]; }
// The kind of a link, or kXcmdKindCount for a table that is not one of ours.
XcmdKind xcmd_link_kind(const xcmd_link* link);

// Node flags: 0x10 takes part in writing the running configuration.
inline constexpr uint32_t kXcmdFlagWrite = 0x10;
inline constexpr uint32_t kXcmdFlagsGlobal = 0x84;
inline constexpr uint32_t kXcmdFlagsConfig = 0x14;

// ---- parameter stacks ----------------------------------------------------------

inline constexpr uint32_t kXcmdStackSize = 32;
inline constexpr uint32_t kXcmdKeywordId = 0xFFFFFFFFu;

// One parameter of the line being executed.
struct xcmd_param {
  uint32_t id;
  const char* text;  // into the line; null for a choice
  uint32_t length;
  const xcmd_param_type* type;  // null for a choice
  const void* node;
  xcmd_value value;  // the choice's value, or the converted value once taken
  uint32_t taken;
};

struct xcmd_param_stack {
  uint32_t count = 0;
  std::array<xcmd_param, kXcmdStackSize> entries{};
};

// One word of the line being written.
struct xcmd_wparam {
  uint32_t id;       // kXcmdKeywordId for a keyword
  xcmd_value value;  // keyword: its name; parameter: its text, 0 until set
  const xcmd_param_type* type;
  const void* node;
};

struct xcmd_wparam_stack {
  uint32_t count = 0;
  std::array<xcmd_wparam, kXcmdStackSize> entries{};
};

// ---- sessions and contexts -----------------------------------------------------

// A source of lines: the interactive session reader or the configuration text
// reader. Implementations start with this record.
struct xcmd_reader {
  uint32_t (*enter)(xcmd_reader* reader, const char* prompt);
  // 0 with a line; 2 at the end of input; any other code ends the session.
  // action: 0 execute, 1 help, 2 complete (length is then the capacity).
  uint32_t (*next)(xcmd_reader* reader, char** line, uint32_t* length, uint32_t* action);
  void (*error)(xcmd_reader* reader, uint32_t code, const char* line, uint32_t length);
  uint32_t (*leave)(xcmd_reader* reader);
  // 1 when every line this reader gives ends with a NUL right after its
  // length (interactive lines); such lines allow the "ex" shorthand.
  uint32_t lines_end_with_nul;
  // Set by the engine when the line being executed reached a secret
  // parameter (kXcmdSecret); cleared as each line starts. The interactive
  // reader keeps such a line out of the shared history.
  uint32_t line_secret;
  // Also set by the engine for the line being executed, as offsets into it:
  // the end of the words the tree recognised (the last keyword it matched;
  // the whole line once a command ran), and where the first secret
  // parameter's text starts (the line's length when none was reached). A
  // reader that names a refused line names no more than the first, and
  // nothing from the second on.
  uint32_t line_known = 0;
  uint32_t line_secret_at = 0;
};

// Per-command memory block (tag "xcmd_pcmem"); the list is newest first.
struct xcmd_pcmem {
  uintptr_t key;
  uint32_t size;
  xcmd_pcmem* next;
  // size bytes of data follow
};

// Handlers key their per-command memory by their own identity.
template <typename Fn>
inline uintptr_t xcmd_pcmem_key(Fn* fn) {
  return reinterpret_cast<uintptr_t>(fn);
}

// One per executed top-level line.
struct xcmd_session {
  xcmd_reader* reader;
  const xcmd_mode* submode;  // set while an END with a submode runs its handler
  xcmd_pcmem** pcmem;
};

struct XcliConfigWriter;

enum : uint32_t { XCMD_CTX_EXEC = 1, XCMD_CTX_WRITE = 2 };
enum : uint32_t { XCMD_ACTION_EXECUTE = 0, XCMD_ACTION_HELP = 1, XCMD_ACTION_COMPLETE = 2 };

struct xcmd_ctx {
  uint32_t op;     // XCMD_CTX_EXEC or XCMD_CTX_WRITE
  uint32_t error;  // 0 until a parameter request of a handler fails

  // Execution form.
  uint32_t action;
  char* text;  // the line
  uint32_t length;
  uint32_t position;  // the cursor
  uint32_t capacity;  // completion may rewrite the line within it
  uint32_t text_nul;  // the line ends with a NUL at `length`
  xcmd_param_stack* params;
  xcmd_session* session;
  uint32_t executed;  // a handler has run for this line: its result stands

  // Write form.
  XcliConfigWriter* writer;
  xcmd_wparam_stack* wparams;
  xcmd_pcmem** pcmem;
};

// ---- operations for handlers ---------------------------------------------------

// Takes parameter `id` of the executed line (once). What lands in *out:
//   WORD / LINE: a char* to an engine-owned NUL-terminated copy, or, for an
//     into-buffer node, the text and a NUL copied into the buffer at out
//     (max_length + 1 bytes);
//   INT and choices: a uint32_t;
//   MAC: 6 bytes; IP text: the dotted text and a NUL (16 bytes); IP bytes:
//     4 bytes; user port list: a UserPortBitmap* owned by the engine.
// Engine-owned values are released after the handler returns.
uint32_t xcmd_param_get(xcmd_ctx* ctx, uint32_t id, void* out);
// Sets parameter `id` of the line being written. value: a const char* for
// WORD / LINE / IP text, a number for INT and choices, a pointer to 6 bytes
// (MAC), 4 bytes (IP bytes) or a UserPortBitmap (port list).
uint32_t xcmd_param_set(xcmd_ctx* ctx, uint32_t id, xcmd_value value);

// For an exec handler that refuses its line (prints its warning and changes
// nothing, or not all it was asked): the line's result becomes XCMD_REFUSED,
// which an operator's session passes over silently (the warning is the
// answer) and a configuration text read back counts as a refused line. Marks
// the line being executed on the calling thread; no effect elsewhere.
void xcmd_line_refused();

// For a handler that changes settings outside the modes that write the
// running configuration (those pass on their own): true when the writer
// pass was admitted; else prints that a restore is running, marks the line
// refused and answers false.
class ConfigWriterPass;
bool xcmd_writer_admitted(const ConfigWriterPass& pass);

// For a save handler: writes the whole command line text (another command of
// the group, which must come first so that the text reads back from any
// state: a value checked against another) before the handler's own line. 0,
// or the writer's code.
uint32_t xcmd_save_line(xcmd_ctx* ctx, const char* text);

// For a save handler: writes a comment line "! left out: " and text into the
// running configuration being written, which says what setting this text
// does not carry and why (the reader skips it). Text longer than a line
// allows is cut; line ends become blanks. 0, or the writer's code.
uint32_t xcmd_save_note(xcmd_ctx* ctx, const char* text);

void* xcmd_pcmem_alloc(xcmd_ctx* ctx, uintptr_t key, uint32_t size);
void* xcmd_pcmem_find(xcmd_ctx* ctx, uintptr_t key);
uint32_t xcmd_pcmem_size(xcmd_ctx* ctx, uintptr_t key);
void xcmd_pcmem_free(xcmd_ctx* ctx, uintptr_t key);
// Releases every block of a list (the engine's own use).
void xcmd_pcmem_release(xcmd_pcmem** list);

// Runs a nested session in the submode of the executing command, with the
// same reader and per-command memory, showing prompt. Returns its result (0
// when it was left with "exit").
uint32_t xcmd_mode_enter(const char* prompt, xcmd_ctx* ctx);

// True when the executing line comes from an operator's session, false for a
// configuration text being read back (a download, a web upload, BOOTP).
bool xcmd_interactive(const xcmd_ctx* ctx);

// op 0: match, help or complete as the context's action says; ops 1..3: write.
uint32_t xcmd_link_dispatch(uint32_t op, const xcmd_link* link, xcmd_ctx* ctx);

// The ALT most recently tried by a match in the calling session, and the
// keyword most recently tried ("help" lists the former).
const xcmd_node_alt* xcmd_help_last_alt();
const xcmd_node_keyword* xcmd_help_last_keyword();

// ---- sessions --------------------------------------------------------------------

// Runs lines of `reader` against `mode` until the mode is left, the input
// ends or a result ends the session. list: the per-command memory of the
// line that entered the mode, or null (each line then gets its own).
uint32_t xcmd_session_loop(xcmd_reader* reader, const char* prompt, const xcmd_mode* mode, xcmd_pcmem** list);
uint32_t xcmd_execute_line(uint32_t action, const xcmd_mode* mode, char* text, uint32_t length, uint32_t capacity,
                           xcmd_reader* reader, xcmd_pcmem** list);

// ---- entry points ------------------------------------------------------------------

// The configuration language on the calling thread's console, in mode
// "global" (the login shell's "enable" calls it with "Switch# "). Returns 0
// after "exit", 3 after "logout" or when the console's input ended.
uint32_t xcli_session_run(const char* prompt);
// Restores the factory defaults, then runs the text through mode "configure".
uint32_t xcli_config_load(const char* text, uint32_t length);
// The same, also counting into *failed_lines the lines the engine refused
// (unknown words, bad values), which do not end the load.
uint32_t xcli_config_load_counted(const char* text, uint32_t length, uint32_t* failed_lines);
// Both leave the items that no text carries (config_items_not_in_text) as
// they run; this one leaves the named items instead.
uint32_t xcli_config_load_keeping(const char* text, uint32_t length, std::span<const char* const> keep,
                                  uint32_t* failed_lines);
// What a load refused: the count, and the first refused line's number in
// the text (1-based; 0 when none) and its text (cut to 95 characters).
struct XcliLoadReport {
  uint32_t refused = 0;
  uint32_t first_number = 0;
  char first_text[96] = {};
};
uint32_t xcli_config_load_reported(const char* text, uint32_t length, std::span<const char* const> keep,
                                   XcliLoadReport* report);
// Writes the running configuration into buffer (capacity *length); stores
// the text's length in *length.
uint32_t xcli_config_build(char* buffer, uint32_t* length);
