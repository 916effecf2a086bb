// The event log with its console sink only: every event becomes one console
// line; the stored sinks and syslog come with the full log core.
#include "core/log/event_log.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/clock/clock.h"
#include "platform/os/os.h"

namespace {

constexpr std::array<const char*, 8> kLevelNames{"ERROR",  "WARNING", "INFO",   "DEBUG",
                                                 "LOCAL1", "LOCAL2",  "LOCAL3", "LOCAL4"};

constexpr std::array<const char*, 69> kModuleNames{
    "PCI",        "SCHAN",     "SOCMEM",      "SYMTAB",   "REGLOG",        "L3",
    "INTR",       "ARL",       "ARLMON",      "L2TABLE",  "DMA",           "PORT",
    "PACKET",     "TX",        "RCLOAD",      "TESTS",    "(Others)",      "MIIM",
    "PHY",        "END",       "LINK",        "(Others)", "COUNTER",       "IP",
    "STP",        "VLAN",      "RX",          "(Others)", "I2C",           "REG",
    "MEM",        "STK",       "None",        "GERAL",    "SISTEMA",       "KERNEL",
    "INIT",       "DISPOSITIVO", "REDE",      "PERSIST\xcaNCIA", "APLICA\xc7\xc3O", "WEB",
    "SSHD",       "HTTPD",     "TELNETD",     "RSTP",     "802.1X",        "SNMPD",
    "IGMPSNOOPING", "RMON",    "CABLE",       "VLAN",     "PORT",          "L2",
    "MIRROR",     "RATE",      "QOS",         "AGING",    "TRUNKING",      "MSTP",
    "LACP",       "LLDP",      "UPNP",        "PING",     "MACGUARD",      "TIME",
    "SNTP",       "LOCKPORT",  ""};

std::mutex g_log_mutex;

void console_line(uint32_t level, uint32_t module, const char* text) {
  std::time_t t = static_cast<std::time_t>(clk_calendar_s());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char line[1200];
  size_t len = std::strlen(text);
  bool has_nl = len > 0 && text[len - 1] == '\n';
  int n = std::snprintf(line, sizeof line, "*** %s %d/%d %d:%d:%d %s: %s%s",
                        event_level_name(level), tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec, event_module_name(module), text, has_nl ? "" : "\n");
  if (n > 0) os_console_write(line, std::min(static_cast<size_t>(n), sizeof line - 1));
}

}  // namespace

const char* event_level_name(uint32_t level) { return kLevelNames[level > 7 ? 7 : level]; }

const char* event_module_name(uint32_t module) { return kModuleNames[module > 68 ? 68 : module]; }

void logger_init() {}

void event_log(uint32_t level, uint32_t module, const char* text) {
  if (text == nullptr) return;
  std::lock_guard<std::mutex> lock(g_log_mutex);
  console_line(level > 7 ? 7 : level, module, text);
}

void event_logf(uint32_t level, uint32_t module, const char* format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  event_log(level, module, buf);
}
