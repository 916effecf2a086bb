// Event reporting: every subsystem reports a level, a module and a text.
// Outside text (a user name, a host name) only ever goes in as a "%s"
// argument, never as the format.
#pragma once

#include <cstdarg>
#include <cstdint>

enum LogLevel : uint32_t {
  LOG_ERROR = 0,
  LOG_WARNING = 1,
  LOG_INFO = 2,
  LOG_DEBUG = 3,
  LOG_LOCAL1 = 4,
  LOG_LOCAL2 = 5,
  LOG_LOCAL3 = 6,
  LOG_LOCAL4 = 7,
};

// Module ids of the system's own modules (index into the module-name table;
// 0 to 32 are the switch kit's debug categories).
enum LogModuleId : uint32_t {
  LOGMOD_GERAL = 33,
  LOGMOD_SISTEMA = 34,
  LOGMOD_KERNEL = 35,
  LOGMOD_INIT = 36,
  LOGMOD_DISPOSITIVO = 37,
  LOGMOD_REDE = 38,
  LOGMOD_PERSISTENCIA = 39,
  LOGMOD_APLICACAO = 40,
  LOGMOD_WEB = 41,
  LOGMOD_SSHD = 42,
  LOGMOD_HTTPD = 43,
  LOGMOD_TELNETD = 44,
  LOGMOD_RSTP = 45,
  LOGMOD_DOT1X = 46,
  LOGMOD_SNMPD = 47,
  LOGMOD_IGMPSNOOPING = 48,
  LOGMOD_RMON = 49,
  LOGMOD_CABLE = 50,
  LOGMOD_VLAN = 51,
  LOGMOD_PORT = 52,
  LOGMOD_L2 = 53,
  LOGMOD_MIRROR = 54,
  LOGMOD_RATE = 55,
  LOGMOD_QOS = 56,
  LOGMOD_AGING = 57,
  LOGMOD_TRUNKING = 58,
  LOGMOD_MSTP = 59,
  LOGMOD_LACP = 60,
  LOGMOD_LLDP = 61,
  LOGMOD_UPNP = 62,
  LOGMOD_PING = 63,
  LOGMOD_MACGUARD = 64,
  LOGMOD_TIME = 65,
  LOGMOD_SNTP = 66,
  LOGMOD_LOCKPORT = 67,
};

inline constexpr uint32_t kLogModuleRows = 69;

// printf-style; the level is clamped to 7 and the text cut at 1023 bytes.
void event_logf(uint32_t level, uint32_t module, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// True when some sink takes events of the level (clamped to 7): an event
// whose arguments cost more than the event itself is built only then.
bool event_log_wants(uint32_t level);
// A ready text (not formatted, no length limit); level clamped to 7.
void event_log(uint32_t level, uint32_t module, const char* text);
// Names with the index clamped (level to 7, module to 68, whose name is "").
const char* event_level_name(uint32_t level);
const char* event_module_name(uint32_t module);

// Builds the console, RAM and flash sinks from NVRAM (core/log/logger.h).
void logger_init();
