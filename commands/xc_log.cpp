#include "commands/xc_log.h"

#include <array>
#include <cstring>
#include <ctime>

#include "commands/xc_session.h"
#include "core/log/logger.h"
#include "core/log/printable.h"
#include "core/net/addr_parse.h"
#include "platform/os/printf.h"

namespace {

// Command ids.
enum : uint32_t {
  kGlobalShowMemoryLog = 51,
  kGlobalShowFlashLog = 11,
  kConfigureServerAdd = 109,
  kConfigureServerDelete = 58,
};

enum class Target { memory, flash, console, server };

// One level command: the sink, the level bit, and the choice parameter with
// its enable value (disable is enable + 1).
struct LevelCommand {
  uint32_t id;
  Target target;
  uint32_t bit;
  uint32_t choice_param;
  uint32_t enable;
};

// In running-configuration order.
constexpr std::array<LevelCommand, 16> kLevelCommands{{
    {97, Target::memory, 1, 4, 0},
    {96, Target::memory, 2, 4, 0},
    {150, Target::memory, 4, 4, 0},
    {38, Target::memory, 8, 4, 0},
    {74, Target::flash, 1, 5, 2},
    {34, Target::flash, 2, 5, 2},
    {20, Target::flash, 4, 5, 2},
    {93, Target::flash, 8, 5, 2},
    {51, Target::console, 1, 6, 4},
    {112, Target::console, 2, 6, 4},
    {47, Target::console, 4, 6, 4},
    {130, Target::console, 8, 6, 4},
    {158, Target::server, 1, 7, 6},
    {124, Target::server, 2, 7, 6},
    {59, Target::server, 4, 7, 6},
    {22, Target::server, 8, 7, 6},
}};

const LevelCommand* level_command(uint32_t id) {
  for (const LevelCommand& c : kLevelCommands)
    if (c.id == id) return &c;
  return nullptr;
}

// The factory masks keep errors and warnings everywhere, info in RAM: a line
// is written where a mask differs from that.
bool on_by_default(Target t, uint32_t bit) {
  switch (t) {
    case Target::memory:
      return bit != 8;
    case Target::flash:
    case Target::console:
      return bit == 1 || bit == 2;
    default:
      return false;
  }
}

LogSink* fixed_sink(Target t) {
  switch (t) {
    case Target::memory:
      return logger_ram();
    case Target::flash:
      return logger_flash();
    case Target::console:
      return logger_console();
    default:
      return nullptr;
  }
}

// The slot whose server is named `name`, or -1.
int32_t server_slot(const char* name) {
  for (uint32_t i = 0; i < kSyslogSlots; ++i) {
    char* slot_name = nullptr;
    LogSink* sink = logger_syslog_get(i, &slot_name);
    if (sink != nullptr && slot_name != nullptr && std::strcmp(slot_name, name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

// ---- rows -----------------------------------------------------------------------

constexpr xcmd_enum_choice kMemoryChoices[] = {
    {"enable", "Enable memory logging on error level", 0},
    {"disable", "Disable memory logging on error level", 1},
};
constexpr xcmd_enum_choice kFlashChoices[] = {
    {"enable", "Enable ram logging on error level", 2},
    {"disable", "Disable ram logging on error level", 3},
};
constexpr xcmd_enum_choice kConsoleChoices[] = {
    {"enable", "Enable console logging on error level", 4},
    {"disable", "Disable console logging on error level", 5},
};
constexpr xcmd_enum_choice kServerChoices[] = {
    {"enable", "Enable server logging on error level", 6},
    {"disable", "Disable server logging on error level", 7},
};

constexpr XcmdToken kLog = xkw("log", "Configure log server");
constexpr XcmdToken kLogServer = xkw("log-server", "Configure log server");
constexpr XcmdToken kName = xkw("name", "Specify log server name");
constexpr XcmdToken kNameWord = xword(0, nullptr, "Enter a name, up to 12 characters", 1, 12);
constexpr XcmdToken kTarget = xkw("logging-target", "Configure log notification level");
constexpr XcmdToken kLogLevel = xkw("log-level", "Configure log notification level");
constexpr XcmdToken kError = xkw("error", "Monitor bi-direction traffic");
constexpr XcmdToken kWarning = xkw("warning", "Monitor ingress traffic");
constexpr XcmdToken kInfo = xkw("info", "Monitor egress traffice");
constexpr XcmdToken kDebug = xkw("debug", "Monitor egress traffice");
constexpr XcmdToken kMemory = xkw("memory", "Specify memory log notify-level");
constexpr XcmdToken kFlash = xkw("flash", "Specify flash log notify-level");
constexpr XcmdToken kConsole = xkw("console", "Specify console log notify-level");
constexpr XcmdToken kServer = xkw("server", "Specify console log notify-level");
constexpr XcmdToken kMemoryChoice = xchoice(4, kMemoryChoices);
constexpr XcmdToken kFlashChoice = xchoice(5, kFlashChoices);
constexpr XcmdToken kConsoleChoice = xchoice(6, kConsoleChoices);
constexpr XcmdToken kServerChoice = xchoice(7, kServerChoices);

#define XC_LOG_LEVEL_ROW(id, target, choice, level) \
  {id, {kLog, kTarget, target, choice, kLogLevel, level}, xchandler_configure_log, xcsave_configure_log}
#define XC_LOG_SERVER_LEVEL_ROW(id, level)                                                         \
  {id,                                                                                             \
   {kLog, kTarget, kServer, kName, kNameWord, kServerChoice, kLogLevel, level},                    \
   xchandler_configure_log,                                                                        \
   xcsave_configure_log}

const XcmdRow kConfigureRows[] = {
    {kConfigureServerAdd,
     {kLog, kLogServer, kName, kNameWord, xkw("add", "Add a log server"),
      xkw("ipaddr", "Specify log server IP address"), xtyped(1, "A.B.C.D", "Enter IP address", &xc_type_ipstr),
      xkw("port", "Specify log server UDP service port, default port is 514"),
      xint(2, nullptr, "Enter service port number", 1, 65535), xkw("facility", "Specify facility"),
      xint(3, nullptr, "Enter facility", 0, kSyslogFacilityMax)},
     xchandler_configure_log,
     xcsave_configure_log},
    {kConfigureServerDelete,
     {kLog, kLogServer, kName, kNameWord, xkw("delete", "Delete a log server")},
     xchandler_configure_log,
     xcsave_configure_log},
    XC_LOG_LEVEL_ROW(97, kMemory, kMemoryChoice, kError),
    XC_LOG_LEVEL_ROW(96, kMemory, kMemoryChoice, kWarning),
    XC_LOG_LEVEL_ROW(150, kMemory, kMemoryChoice, kInfo),
    XC_LOG_LEVEL_ROW(38, kMemory, kMemoryChoice, kDebug),
    XC_LOG_LEVEL_ROW(74, kFlash, kFlashChoice, kError),
    XC_LOG_LEVEL_ROW(34, kFlash, kFlashChoice, kWarning),
    XC_LOG_LEVEL_ROW(20, kFlash, kFlashChoice, kInfo),
    XC_LOG_LEVEL_ROW(93, kFlash, kFlashChoice, kDebug),
    XC_LOG_LEVEL_ROW(51, kConsole, kConsoleChoice, kError),
    XC_LOG_LEVEL_ROW(112, kConsole, kConsoleChoice, kWarning),
    XC_LOG_LEVEL_ROW(47, kConsole, kConsoleChoice, kInfo),
    XC_LOG_LEVEL_ROW(130, kConsole, kConsoleChoice, kDebug),
    XC_LOG_SERVER_LEVEL_ROW(158, kError),
    XC_LOG_SERVER_LEVEL_ROW(124, kWarning),
    XC_LOG_SERVER_LEVEL_ROW(59, kInfo),
    XC_LOG_SERVER_LEVEL_ROW(22, kDebug),
};

#undef XC_LOG_LEVEL_ROW
#undef XC_LOG_SERVER_LEVEL_ROW

// ---- listings ---------------------------------------------------------------------

constexpr uint32_t kEntriesPerPage = 7;

uint32_t show_log(bool memory) {
  LogSink* sink = logger_by_display_index(memory ? 1 : 2);
  if (sink == nullptr || (sink->ops.kind() & 2) == 0) {
    con_puts("Warning :Invalid logger id or logger reading not supported!");
    return XCMD_OK;
  }
  uint32_t first = 0;
  const uint32_t count = sink->ops.count(&first, sink);
  if (count == 0) {
    con_puts("Warning : No entries are available!");
    return XCMD_OK;
  }
  con_puts(memory ? "Index Level   Time\t\t   Category\t  Message" : "Index  Level   Time\t\t   Category\t  Message");
  char rule[81];
  std::memset(rule, '-', 80);
  rule[80] = '\0';
  con_puts(rule);
  char text[256];
  const uint32_t text_size = memory ? 256 : 100;
  uint32_t shown = 0;
  for (uint32_t i = count; i > 0; --i) {
    const uint32_t seq = first + i - 1;
    LogEntry e;
    e.sequence = seq;
    if (sink->ops.read(&e, text, text_size, sink) <= 0) {
      con_printf("\n");
      return XCMD_OK;
    }
    // The clock already counts local time.
    const std::time_t t = static_cast<std::time_t>(e.time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // An entry kept from before its text was made printable shows clean too.
    const PrintableText<sizeof text> printable(e.text != nullptr ? e.text : "", true);
    const char* body = printable.c_str();
    if (memory) {
      con_printf(" %4u %-7s %4d/%2d/%2d %2d:%02d:%02d %-14s: %s", seq, event_level_name(e.level), tm.tm_year + 1900,
                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, event_module_name(e.module), body);
    } else {
      con_printf(" %4u%2c%-7s %4d/%2d/%2d %2d:%02d:%02d %-14s: %s", seq, ' ', event_level_name(e.level),
                 tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                 event_module_name(e.module), body);
    }
    const size_t len = std::strlen(body);
    if (len == 0 || body[len - 1] != '\n') con_printf("\n");
    // The memory listing's empty line after an entry comes after the
    // prompt when one follows.
    const bool page_ends = ++shown % kEntriesPerPage == 0 && i > 1;
    if (memory && !page_ends) con_printf("\n");
    if (page_ends) {
      switch (xc_page_wait(kXcPromptMore, false)) {
        case XcPage::quit:
          con_printf("\n");
          return XCMD_OK;
        case XcPage::ended:
          return XCMD_LOGOUT;
        case XcPage::next:
          if (memory) con_printf("\n");
          break;
      }
    }
  }
  return XCMD_OK;
}

uint32_t show_memory_log_branch(uint32_t, xcmd_ctx*) { return show_log(true); }
uint32_t show_flash_log_branch(uint32_t, xcmd_ctx*) { return show_log(false); }

constexpr XcmdShowBranch kShowBranches[] = {
    {kGlobalShowMemoryLog, show_memory_log_branch},
    {kGlobalShowFlashLog, show_flash_log_branch},
};

constexpr XcmdToken kShow = xkw("show", "Show configured data");
constexpr XcmdToken kLogging = xkw("logging", "Display trap records");

const XcmdRow kGlobalRows[] = {
    {kGlobalShowMemoryLog, {kShow, kLogging, xkw("memory-log", "Display memory log")}, xchandler_global_show},
    {kGlobalShowFlashLog, {kShow, kLogging, xkw("flash-log", "Display flash log")}, xchandler_global_show},
};

// ---- handlers -------------------------------------------------------------------------

uint32_t set_level(const LevelCommand& c, xcmd_ctx* ctx) {
  // The engine wants every parameter of the line taken.
  char* name = nullptr;
  uint32_t choice = 0;
  uint32_t r = c.target == Target::server ? xcmd_param_get(ctx, 0, &name) : XCMD_OK;
  if (r == XCMD_OK) r = xcmd_param_get(ctx, c.choice_param, &choice);
  if (r != XCMD_OK) return r;
  LogSink* sink = fixed_sink(c.target);
  if (c.target == Target::server) {
    const int32_t slot = server_slot(name);
    if (slot < 0) {
      xc_warnf("Warning : This name %s dosn't exist! \n", name);
      return XCMD_OK;
    }
    sink = logger_syslog_get(static_cast<uint32_t>(slot), nullptr);
  }
  if (choice != c.enable && choice != c.enable + 1) return 23;
  if (sink == nullptr) {
    xc_warn("Warning : Set loglevel error failed! ");
    return XCMD_OK;
  }
  const uint32_t mask = sink->ops.get_mask(sink);
  if (choice == c.enable) {
    if ((mask & c.bit) != 0)
      con_puts("Warning : The log level has enabled! ");
    else
      sink->ops.set_mask(mask | c.bit, sink);
  } else {
    if ((mask & c.bit) == 0)
      con_puts("Warning : The log level has disabled!  ");
    else
      sink->ops.set_mask(mask & ~c.bit, sink);
  }
  return XCMD_OK;
}

uint32_t add_server(xcmd_ctx* ctx) {
  char* name = nullptr;
  char address[16] = "";
  uint32_t port = 0;
  uint32_t facility = 0;
  uint32_t r = xcmd_param_get(ctx, 0, &name);
  if (r == XCMD_OK) r = xcmd_param_get(ctx, 1, address);
  if (r == XCMD_OK) r = xcmd_param_get(ctx, 2, &port);
  if (r == XCMD_OK) r = xcmd_param_get(ctx, 3, &facility);
  if (r != XCMD_OK) return r;
  if (ip_from_string(address, nullptr) != 0) {
    xc_warn("Warning :Invalid IP address! ");
    return XCMD_OK;
  }
  if (server_slot(name) >= 0) {
    con_puts("Warning : This name has existed!");
    con_printf("\n");
    return XCMD_OK;
  }
  if (logger_syslog_add(name, address, static_cast<uint16_t>(port), static_cast<uint8_t>(facility)) < 0)
    xc_warn("Warning : Failed to add server!");
  return XCMD_OK;
}

uint32_t delete_server(xcmd_ctx* ctx) {
  char* name = nullptr;
  uint32_t r = xcmd_param_get(ctx, 0, &name);
  if (r != XCMD_OK) return r;
  bool matched = false;
  for (uint32_t i = 0; i < kSyslogSlots; ++i) {
    char* slot_name = nullptr;
    if (logger_syslog_get(i, &slot_name) != nullptr && slot_name != nullptr && std::strcmp(slot_name, name) == 0) {
      logger_syslog_delete(i);
      matched = true;
    }
  }
  if (!matched) xc_warn("Warning : this name does not exist!");
  return XCMD_OK;
}

// The server lines: one per slot that holds a server (instance = slot).
uint32_t save_server_level(const LevelCommand& c, uint32_t slot, xcmd_ctx* ctx) {
  if (slot >= kSyslogSlots) return XCMD_SAVE_END;
  char* name = nullptr;
  LogSink* sink = logger_syslog_get(slot, &name);
  if (sink == nullptr || (sink->ops.get_mask(sink) & c.bit) == 0) return XCMD_SAVE_SKIP;
  xcmd_param_set(ctx, 0, reinterpret_cast<xcmd_value>(name));
  xcmd_param_set(ctx, c.choice_param, c.enable);
  return XCMD_SAVE_NEXT;
}

uint32_t save_server_add(uint32_t slot, xcmd_ctx* ctx) {
  if (slot >= kSyslogSlots) return XCMD_SAVE_END;
  char* name = nullptr;
  LogSink* sink = logger_syslog_get(slot, &name);
  if (sink == nullptr) return XCMD_SAVE_SKIP;
  uint16_t port = 0;
  uint8_t facility = 0;
  const char* address = logger_syslog_server(sink, &port, &facility);
  if (address == nullptr) return XCMD_E_NO_OPERATION;
  xcmd_param_set(ctx, 0, reinterpret_cast<xcmd_value>(name));
  xcmd_param_set(ctx, 1, reinterpret_cast<xcmd_value>(address));
  xcmd_param_set(ctx, 2, port);
  xcmd_param_set(ctx, 3, facility);
  return XCMD_SAVE_NEXT;
}

}  // namespace

const XcmdGroup xc_log_global = {"log", XcmdModeId::global, kGlobalRows, kShowBranches};
const XcmdGroup xc_log_configure = {"log", XcmdModeId::configure, kConfigureRows};

LogSink* logger_by_display_index(uint32_t n) {
  if (n < 1 || n > 7) return nullptr;
  std::array<LogSink*, 7> sinks{logger_ram(), logger_flash(), logger_console()};
  for (uint32_t i = 0; i < kSyslogSlots; ++i) sinks[3 + i] = logger_syslog_get(i, nullptr);
  uint32_t seen = 0;
  for (LogSink* s : sinks) {
    if (s != nullptr && ++seen == n) return s;
  }
  return nullptr;
}

uint32_t xchandler_configure_log(uint32_t id, xcmd_ctx* ctx) {
  if (id == kConfigureServerAdd) return add_server(ctx);
  if (id == kConfigureServerDelete) return delete_server(ctx);
  const LevelCommand* c = level_command(id);
  if (c == nullptr) return XCMD_E_WRONG_COMMAND;
  return set_level(*c, ctx);
}

uint32_t xcsave_configure_log(uint32_t id, uint32_t instance, xcmd_ctx* ctx) {
  if (id == kConfigureServerAdd) return save_server_add(instance, ctx);
  if (id == kConfigureServerDelete) return XCMD_SAVE_END;
  const LevelCommand* c = level_command(id);
  if (c == nullptr) return XCMD_E_WRONG_COMMAND;
  if (c->target == Target::server) return save_server_level(*c, instance, ctx);
  LogSink* sink = fixed_sink(c->target);
  if (sink == nullptr) return XCMD_SAVE_END;
  const bool on = (sink->ops.get_mask(sink) & c->bit) != 0;
  if (on == on_by_default(c->target, c->bit)) return XCMD_SAVE_END;
  xcmd_param_set(ctx, c->choice_param, on ? c->enable : c->enable + 1);
  return XCMD_SAVE_LAST;
}
