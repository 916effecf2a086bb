#include "core/log/log_items.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log/logger.h"

namespace {

constexpr size_t kServerTextSize = 16;

// The whole text must be one unsigned number with C base prefixes.
bool parse_mask(const char* text, uint32_t* out) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 0);
  if (end == nullptr || *end != '\0' || errno != 0 || v > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

int32_t mask_item(uint32_t op, const ConfigAccessors* io, LogSink* sink) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kLogMaskItemVersion);
    case SERIALIZE_OP_COUNT:
      return kLogMaskItemSize;
    case SERIALIZE_OP_LOAD: {
      if (io == nullptr) return -1;
      // A text that is not a whole number leaves the mask as it is; the item
      // still counts as loaded, so the rest of its group loads too.
      uint32_t mask = 0;
      if (parse_mask(io->load_string(), &mask) && sink != nullptr) sink->ops.set_mask(mask, sink);
      return kLogMaskItemSize;
    }
    case SERIALIZE_OP_SAVE: {
      if (io == nullptr) return -1;
      char text[kLogMaskItemSize + 1];
      std::snprintf(text, sizeof text, "0x%x", sink != nullptr ? sink->ops.get_mask(sink) : 0u);
      return io->save_string(text) < 0 ? -1 : static_cast<int32_t>(kLogMaskItemSize);
    }
    default:
      return -1;
  }
}

struct ServSlot {
  std::array<uint8_t, kSyslogNameSize> name{};
  std::array<uint8_t, kServerTextSize> server{};
  uint16_t port = 0;
  uint8_t facility = 0;
  uint32_t mask = 0;
};

bool load_slot(const ConfigAccessors* io, ServSlot& s) {
  bool ok = io->load_bytes(s.name.data(), s.name.size()) >= 0 && io->load_bytes(s.server.data(), s.server.size()) >= 0 &&
            io->load_u16(&s.port) >= 0 && io->load_bytes(&s.facility, 1) >= 0 && io->load_u32(&s.mask) >= 0;
  s.name.back() = 0;
  s.server.back() = 0;
  return ok;
}

bool save_slot(const ConfigAccessors* io, const ServSlot& s) {
  return io->save_bytes(s.name.data(), s.name.size()) >= 0 && io->save_bytes(s.server.data(), s.server.size()) >= 0 &&
         io->save_u16(s.port) >= 0 && io->save_bytes(&s.facility, 1) >= 0 && io->save_u32(s.mask) >= 0;
}

// The running slots replace nothing until the whole record has been read,
// so a short record leaves the servers as they were.
int32_t servlogger_load(const ConfigAccessors* io) {
  std::array<ServSlot, kSyslogSlots> slots{};
  for (auto& s : slots) {
    if (!load_slot(io, s)) return -1;
  }
  for (uint32_t i = kSyslogSlots; i-- > 0;) logger_syslog_delete(i);
  // A slot whose server is refused is skipped; the others still apply and
  // the item counts as loaded.
  for (const auto& s : slots) {
    const char* name = reinterpret_cast<const char*>(s.name.data());
    if (*name == '\0') continue;
    int slot = logger_syslog_add(name, reinterpret_cast<const char*>(s.server.data()), s.port, s.facility);
    LogSink* sink = slot >= 0 ? logger_syslog_get(static_cast<uint32_t>(slot), nullptr) : nullptr;
    if (sink != nullptr) sink->ops.set_mask(s.mask, sink);
  }
  return kServLoggerItemSize;
}

int32_t servlogger_save(const ConfigAccessors* io) {
  for (uint32_t i = 0; i < kSyslogSlots; ++i) {
    ServSlot s;
    char* name = nullptr;
    LogSink* sink = logger_syslog_get(i, &name);
    if (sink != nullptr && name != nullptr && strnlen(name, kSyslogNameSize) < kSyslogNameSize) {
      std::memcpy(s.name.data(), name, std::strlen(name));
      uint8_t facility = 0;
      const char* server = logger_syslog_server(sink, &s.port, &facility);
      if (server != nullptr) std::memcpy(s.server.data(), server, strnlen(server, kServerTextSize - 1));
      s.facility = facility;
      s.mask = sink->ops.get_mask(sink);
    }
    if (!save_slot(io, s)) return -1;
  }
  return kServLoggerItemSize;
}

}  // namespace

int32_t ramlogger_item_callback(uint32_t op, const ConfigAccessors* io) { return mask_item(op, io, logger_ram()); }

int32_t flashlogger_item_callback(uint32_t op, const ConfigAccessors* io) {
  return mask_item(op, io, logger_flash());
}

int32_t conslogger_item_callback(uint32_t op, const ConfigAccessors* io) {
  return mask_item(op, io, logger_console());
}

int32_t servlogger_item_callback(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kServLoggerItemVersion);
    case SERIALIZE_OP_COUNT:
      return kServLoggerItemSize;
    case SERIALIZE_OP_LOAD:
      return io != nullptr ? servlogger_load(io) : -1;
    case SERIALIZE_OP_SAVE:
      return io != nullptr ? servlogger_save(io) : -1;
    default:
      return -1;
  }
}
