#include "core/log/ram_sink.h"

#include "core/kit/sal_lock.h"
#include "core/log/log_alloc.h"
#include "core/log/mlog_ring.h"
#include "platform/kit/sal.h"

namespace {

constexpr const char* kTag = "RAM-LOGGER";

struct RamSink : LogSink {
  RamSink(const LogSinkOps& o, uint8_t* buffer, uint32_t size) : ring(buffer, size) { ops = o; }
  uint32_t mask = 0;
  sal_mutex_t mutex = nullptr;
  MlogRing ring;
  LogNotifier notifier = nullptr;
};

RamSink* self_of(LogSink* s) { return static_cast<RamSink*>(s); }

const char* ram_name() { return kLogSinkRam; }
uint32_t ram_kind() { return kLogSinkStores; }

void ram_set_mask(uint32_t mask, LogSink* s) {
  RamSink* r = self_of(s);
  r->mask = mask;
  if (r->notifier != nullptr) r->notifier();
}

uint32_t ram_get_mask(LogSink* s) { return self_of(s)->mask; }

void ram_write(uint8_t level, uint32_t module, uint32_t time, const char* text, LogSink* s) {
  if (s == nullptr || text == nullptr) return;
  RamSink* r = self_of(s);
  SalLock lock(r->mutex);
  r->ring.append(level, module, time, text);
}

void ram_clear(LogSink* s) {
  RamSink* r = self_of(s);
  SalLock lock(r->mutex);
  r->ring.clear();
}

uint32_t ram_count(uint32_t* first, LogSink* s) {
  RamSink* r = self_of(s);
  SalLock lock(r->mutex);
  return r->ring.count(first);
}

int ram_read(LogEntry* entry, char* buf, uint32_t size, LogSink* s) {
  RamSink* r = self_of(s);
  SalLock lock(r->mutex);
  return r->ring.read(entry, buf, size) ? 1 : 0;
}

void ram_set_notifier(LogNotifier fn, LogSink* s) { self_of(s)->notifier = fn; }

constexpr LogSinkOps kRamOps{ram_name,  ram_kind,  ram_set_mask, ram_get_mask,    ram_write,
                             ram_clear, ram_count, ram_read,     ram_set_notifier};

}  // namespace

LogSink* logger_ram_create(uint8_t* buffer, uint32_t size) {
  if (buffer == nullptr || size < MlogRing::kMinBufferSize) return nullptr;
  RamSink* r = log_new<RamSink>(kTag, kRamOps, buffer, size);
  if (r == nullptr) return nullptr;
  r->mutex = sal_mutex_create(kTag);
  if (r->mutex == nullptr) {
    log_delete(r);
    return nullptr;
  }
  return r;
}

void logger_ram_destroy(LogSink* sink) {
  if (!log_sink_is(sink, kLogSinkRam)) return;
  RamSink* r = self_of(sink);
  sal_mutex_destroy(r->mutex);
  log_delete(r);
}

uint8_t* logger_ram_buffer(LogSink* sink, uint32_t* size) {
  if (!log_sink_is(sink, kLogSinkRam)) return nullptr;
  RamSink* r = self_of(sink);
  if (size != nullptr) *size = r->ring.buffer_size();
  return r->ring.buffer();
}
