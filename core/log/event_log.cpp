// The reporting entry points and the level and module name tables.
#include "core/log/event_log.h"

#include <array>

#include "core/log/log_core.h"

namespace {

constexpr uint32_t kTopLevel = 7;

constexpr std::array<const char*, 8> kLevelNames{"ERROR",  "WARNING", "INFO",   "DEBUG",
                                                 "LOCAL1", "LOCAL2",  "LOCAL3", "LOCAL4"};

// Latin-1 texts, as the operator pages and syslog servers receive them.
constexpr std::array<const char*, kLogModuleRows> kModuleNames{
    "PCI",          "SCHAN",       "SOCMEM",   "SYMTAB",          "REGLOG",          "L3",
    "INTR",         "ARL",         "ARLMON",   "L2TABLE",         "DMA",             "PORT",
    "PACKET",       "TX",          "RCLOAD",   "TESTS",           "(Others)",        "MIIM",
    "PHY",          "END",         "LINK",     "(Others)",        "COUNTER",         "IP",
    "STP",          "VLAN",        "RX",       "(Others)",        "I2C",             "REG",
    "MEM",          "STK",         "None",     "GERAL",           "SISTEMA",         "KERNEL",
    "INIT",         "DISPOSITIVO", "REDE",     "PERSIST\xcaNCIA", "APLICA\xc7\xc3O", "WEB",
    "SSHD",         "HTTPD",       "TELNETD",  "RSTP",            "802.1X",          "SNMPD",
    "IGMPSNOOPING", "RMON",        "CABLE",    "VLAN",            "PORT",            "L2",
    "MIRROR",       "RATE",        "QOS",      "AGING",           "TRUNKING",        "MSTP",
    "LACP",         "LLDP",        "UPNP",     "PING",            "MACGUARD",        "TIME",
    "SNTP",         "LOCKPORT",    ""};

uint32_t clamp_level(uint32_t level) { return level > kTopLevel ? kTopLevel : level; }

}  // namespace

const char* event_level_name(uint32_t level) { return kLevelNames[clamp_level(level)]; }

const char* event_module_name(uint32_t module) {
  return kModuleNames[module >= kLogModuleRows ? kLogModuleRows - 1 : module];
}

bool event_log_wants(uint32_t level) { return logcore_wants(clamp_level(level)); }

void event_log(uint32_t level, uint32_t module, const char* text) {
  logcore_write(clamp_level(level), module, text);
}

void event_logf(uint32_t level, uint32_t module, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  logcore_vwritef(clamp_level(level), module, format, ap);
  va_end(ap);
}
