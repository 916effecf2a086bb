// The sink registry built at start-up from the board's NVRAM variables.
#include "core/log/logger.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/kit/flash_layout.h"
#include "core/kit/sal_lock.h"
#include "core/log/printable.h"
#include "platform/board/flash.h"
#include "platform/board/nvram.h"
#include "platform/kit/sal.h"
#include "platform/os/printf.h"

namespace {

constexpr const char* kConsolePrefix = "*** ";
constexpr uint32_t kRamLogDefault = 65536;
constexpr uint32_t kRamLogMin = 256;
// A larger ring than this is a typo in NVRAM, not a wish for the RAM to go.
constexpr uint32_t kRamLogMax = 1024 * 1024;
constexpr int32_t kFlashQuietS = 5;
constexpr int32_t kFlashLongestS = 90;

struct SyslogSlot {
  LogSink* sink = nullptr;
  char name[kSyslogNameSize] = {};
};

struct Loggers {
  bool initialised = false;
  LogSink* console = nullptr;
  LogSink* ram = nullptr;
  LogSink* flash = nullptr;
  uint8_t* ram_block = nullptr;
  std::array<SyslogSlot, kSyslogSlots> slots{};
  sal_mutex_t mutex = nullptr;
};

Loggers& loggers() {
  static Loggers* l = new Loggers;
  return *l;
}

enum class NvNumber { kMissing, kBad, kOk };

// An NVRAM number with C base prefixes ("0x1f", "017", "42", "-3"). A text
// that does not convert whole is reported and treated as missing.
NvNumber nvram_number(const char* name, int64_t* out) {
  const char* text = nvram_get(name);
  if (text == nullptr) return NvNumber::kMissing;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 0);
  if (*text == '\0' || end == nullptr || *end != '\0' || errno != 0 || v < INT32_MIN || v > UINT32_MAX) {
    // The value as the state file holds it: shown without its controls.
    con_printf("logger: NVRAM %s=\"%s\" is not a number; ignored\n", name, PrintableText<33>(text).c_str());
    return NvNumber::kBad;
  }
  *out = v;
  return NvNumber::kOk;
}

uint32_t nvram_mask(const char* name) {
  int64_t v = 0;
  return nvram_number(name, &v) == NvNumber::kOk ? static_cast<uint32_t>(v) : 0;
}

uint32_t ram_log_size() {
  int64_t v = 0;
  if (nvram_number("ramlog", &v) != NvNumber::kOk || v < kRamLogMin) return kRamLogDefault;
  if (v > kRamLogMax) {
    con_printf("logger: NVRAM ramlog=%lld is too large; using %u\n", static_cast<long long>(v), kRamLogDefault);
    return kRamLogDefault;
  }
  return static_cast<uint32_t>(v);
}

bool inside_flash(uint32_t address) {
  uint64_t end = uint64_t{kFlashBase} + uint64_t{static_cast<uint32_t>(flash_sector_count())} * flash_sector_size();
  return address >= kFlashBase && address < end;
}

void make_flash_sink(Loggers& l) {
  int64_t v = 0;
  uint32_t address =
      nvram_number("flashlog_address", &v) == NvNumber::kOk ? flash_uncached(static_cast<uint32_t>(v)) : 0;
  int64_t sectors = 0;
  if (nvram_number("flashlog_sectors", &sectors) != NvNumber::kOk) sectors = 0;
  const uint32_t sector_size = flash_sector_size();
  if (inside_flash(address)) {
    if (sectors < 1 || sectors >= flash_sector_count()) sectors = 1;
  } else {
    address = kFlashLogDefaultAddress;
    sectors = (kFlashLogDefaultSize + sector_size - 1) / sector_size;
  }
  if (!inside_flash(address)) return;
  l.flash = logger_flash_create(address, static_cast<uint32_t>(sectors) * sector_size, kFlashQuietS, kFlashLongestS);
  if (l.flash != nullptr && logcore_register(l.flash)) l.flash->ops.set_mask(nvram_mask("flashlogger"), l.flash);
}

}  // namespace

void logger_init() {
  Loggers& l = loggers();
  if (l.initialised) return;
  l.initialised = true;
  logcore_init();

  l.console = logger_console_create(kConsolePrefix);
  if (l.console != nullptr && logcore_register(l.console)) {
    l.console->ops.set_mask(nvram_mask("conslogger"), l.console);
  }

  uint32_t ram_size = ram_log_size();
  l.ram_block = static_cast<uint8_t*>(sal_alloc(ram_size, "RAMLOG"));
  if (l.ram_block != nullptr) {
    l.ram_block[0] = 0;
    l.ram = logger_ram_create(l.ram_block, ram_size);
    if (l.ram != nullptr && logcore_register(l.ram)) l.ram->ops.set_mask(nvram_mask("ramlogger"), l.ram);
  }

  make_flash_sink(l);

  l.mutex = sal_mutex_create("loggers");
  for (auto& slot : l.slots) slot = SyslogSlot{};
}

LogSink* logger_console() { return loggers().console; }
LogSink* logger_ram() { return loggers().ram; }
LogSink* logger_flash() { return loggers().flash; }

int logger_syslog_add(const char* name, const char* server, uint16_t port, uint8_t facility) {
  if (name == nullptr || *name == '\0' || strnlen(name, kSyslogNameSize) >= kSyslogNameSize) return -1;
  Loggers& l = loggers();
  SalLock lock(l.mutex);
  for (uint32_t i = 0; i < kSyslogSlots; ++i) {
    SyslogSlot& slot = l.slots[i];
    if (slot.sink == nullptr) {
      LogSink* sink = logger_syslog_create(server, port, facility);
      if (sink == nullptr) return -1;
      if (!logcore_register(sink)) {
        logger_syslog_destroy(sink);
        return -1;
      }
      slot.sink = sink;
      std::memcpy(slot.name, name, std::strlen(name) + 1);
      return static_cast<int>(i);
    }
    if (std::strcmp(slot.name, name) == 0) return -1;
  }
  return -1;
}

void logger_syslog_delete(uint32_t slot) {
  if (slot >= kSyslogSlots) return;
  Loggers& l = loggers();
  SalLock lock(l.mutex);
  SyslogSlot& s = l.slots[slot];
  if (s.sink == nullptr) return;
  logcore_unregister(s.sink);
  logger_syslog_destroy(s.sink);
  s.sink = nullptr;
  s.name[0] = '\0';
}

LogSink* logger_syslog_get(uint32_t slot, char** name) {
  if (slot >= kSyslogSlots) return nullptr;
  Loggers& l = loggers();
  SalLock lock(l.mutex);
  if (name != nullptr) *name = l.slots[slot].name;
  return l.slots[slot].sink;
}

void logger_teardown() {
  Loggers& l = loggers();
  for (uint32_t i = 0; i < kSyslogSlots; ++i) logger_syslog_delete(i);
  // The console's window check goes through the core: it stops first.
  if (l.console != nullptr) logcore_unregister(l.console);
  logger_console_destroy(l.console);
  logcore_shutdown();
  logger_ram_destroy(l.ram);
  logger_flash_destroy(l.flash);
  if (l.ram_block != nullptr) sal_free(l.ram_block);
  if (l.mutex != nullptr) sal_mutex_destroy(l.mutex);
  l = Loggers{};
}
