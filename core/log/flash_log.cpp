#include "core/log/flash_log.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "core/kit/flash_layout.h"
#include "core/kit/sal_lock.h"
#include "core/log/log_alloc.h"
#include "core/log/ram_sink.h"
#include "platform/board/flash.h"
#include "platform/board/nvram.h"
#include "platform/kit/sal.h"
#include "platform/os/printf.h"

namespace {

constexpr const char* kTag = "FLASH-LOGGER";
constexpr int kThreadStack = 8192;
constexpr int kThreadPriority = 128;
constexpr int kUsPerSecond = 1000000;

struct FlashSink : LogSink {
  uint32_t address = 0;
  uint32_t size = 0;
  uint8_t* copy = nullptr;
  LogSink* ring = nullptr;
  std::atomic<uint8_t> dirty{0};
  int32_t quiet = 0;
  int32_t longest = 0;
  sal_mutex_t mutex = nullptr;
  sal_sem_t wake = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<bool> thread_done{true};
};

FlashSink* self_of(LogSink* s) { return static_cast<FlashSink*>(s); }

// Sink lock held. Erases and programs one sector at a time; a failure
// leaves the rest as it was, and the restore rules sort it out at start.
void write_region(FlashSink* f) {
  const uint32_t sector = flash_sector_size();
  for (uint32_t off = 0; off < f->size; off += sector) {
    uint32_t err = 0;
    if (flash_erase(f->address + off, sector, &err) != 0) return;
    if (flash_program(f->address + off, f->copy + off, sector, &err) != 0) return;
  }
}

const char* flash_name() { return kLogSinkFlash; }
uint32_t flash_kind() { return kLogSinkStores; }

void flash_set_mask(uint32_t mask, LogSink* s) {
  LogSink* ring = self_of(s)->ring;
  ring->ops.set_mask(mask, ring);
}

uint32_t flash_get_mask(LogSink* s) {
  LogSink* ring = self_of(s)->ring;
  return ring->ops.get_mask(ring);
}

void flash_write(uint8_t level, uint32_t module, uint32_t time, const char* text, LogSink* s) {
  if (s == nullptr || text == nullptr) return;
  FlashSink* f = self_of(s);
  {
    SalLock lock(f->mutex);
    f->ring->ops.write(level, module, time, text, f->ring);
    if (f->quiet < 0) {
      write_region(f);
      return;
    }
    f->dirty = 1;
  }
  sal_sem_give(f->wake);
}

void flash_clear(LogSink* s) {
  FlashSink* f = self_of(s);
  SalLock lock(f->mutex);
  f->ring->ops.clear(f->ring);
  write_region(f);
  f->dirty = 0;
}

uint32_t flash_count(uint32_t* first, LogSink* s) {
  LogSink* ring = self_of(s)->ring;
  return ring->ops.count(first, ring);
}

int flash_read(LogEntry* entry, char* buf, uint32_t size, LogSink* s) {
  LogSink* ring = self_of(s)->ring;
  return ring->ops.read(entry, buf, size, ring);
}

void flash_set_notifier(LogNotifier fn, LogSink* s) {
  LogSink* ring = self_of(s)->ring;
  ring->ops.set_notifier(fn, ring);
}

constexpr LogSinkOps kFlashOps{flash_name,  flash_kind,  flash_set_mask, flash_get_mask,    flash_write,
                               flash_clear, flash_count, flash_read,     flash_set_notifier};

// "flashlog": writes the region a quiet time after the last event of a
// burst, and at the latest once the longest delay since the burst began has
// passed.
void flashlog_thread(void* arg) {
  auto* f = static_cast<FlashSink*>(arg);
  while (!f->stop) {
    while (f->dirty == 0 && !f->stop) sal_sem_take(f->wake, sal_sem_FOREVER);
    if (f->stop) break;
    uint32_t t0 = sal_time();
    if (f->quiet > 0) {
      while (!f->stop) {
        if (sal_sem_take(f->wake, f->quiet * kUsPerSecond) != 0) break;
        if (sal_time() - t0 > static_cast<uint32_t>(f->longest)) break;
      }
    }
    if (f->stop) break;
    SalLock lock(f->mutex);
    if (f->dirty != 0) {
      write_region(f);
      f->dirty = 0;
    }
  }
  f->thread_done = true;
}

void release(FlashSink* f) {
  if (f->wake != nullptr) sal_sem_destroy(f->wake);
  if (f->mutex != nullptr) sal_mutex_destroy(f->mutex);
  logger_ram_destroy(f->ring);
  if (f->copy != nullptr) sal_free(f->copy);
  log_delete(f);
}

// The region must be whole sectors of the flash and leave the other stores
// alone: the log erases what it covers.
bool region_fits(uint32_t at, uint32_t size) {
  const uint32_t sector = flash_sector_size();
  const uint32_t sectors = static_cast<uint32_t>(flash_sector_count());
  if (size == 0 || sector == 0 || size % sector != 0 || at < kFlashBase) return false;
  uint32_t offset = at - kFlashBase;
  if (offset % sector != 0 || offset / sector >= sectors) return false;
  if (size / sector > sectors - offset / sector) return false;
  return !flash_area_reserved(offset, size);
}

bool region_usable(uint32_t address, uint32_t size) {
  const uint32_t at = flash_uncached(address);
  if (region_fits(at, size)) return true;
  con_printf("flashlog: region 0x%08x (%u bytes) is not whole free flash sectors; no flash log\n", at, size);
  return false;
}

}  // namespace

LogSink* logger_flash_create(uint32_t address, uint32_t size, int32_t quiet_s, int32_t longest_s) {
  if (!region_usable(address, size)) return nullptr;
  FlashSink* f = log_new<FlashSink>(kTag);
  if (f == nullptr) return nullptr;
  f->ops = kFlashOps;
  f->address = flash_uncached(address);
  f->size = size;
  f->copy = static_cast<uint8_t*>(sal_alloc(size, "flashlog"));
  if (f->copy == nullptr) {
    release(f);
    return nullptr;
  }
  nvram_lock();
  int rc = flash_read(f->address, f->copy, size);
  nvram_unlock();
  if (rc != 0) {
    release(f);
    return nullptr;
  }
  f->ring = logger_ram_create(f->copy, size);
  f->mutex = f->ring != nullptr ? sal_mutex_create(kTag) : nullptr;
  if (f->mutex == nullptr) {
    release(f);
    return nullptr;
  }
  f->quiet = quiet_s;
  f->longest = longest_s > quiet_s ? longest_s : quiet_s;
  if (quiet_s < 0) return f;

  f->wake = sal_sem_create("flashlog", sal_sem_BINARY, 0);
  if (f->wake == nullptr) {
    release(f);
    return nullptr;
  }
  f->thread_done = false;
  if (sal_thread_create("flashlog", kThreadStack, kThreadPriority, flashlog_thread, f) == SAL_THREAD_ERROR) {
    f->thread_done = true;
    release(f);
    return nullptr;
  }
  return f;
}

uint32_t logger_flash_region(LogSink* sink, uint32_t* size) {
  if (!log_sink_is(sink, kLogSinkFlash)) return 0;
  FlashSink* f = self_of(sink);
  if (size != nullptr) *size = f->size;
  return f->address;
}

LogSink* logger_flash_ring(LogSink* sink) {
  return log_sink_is(sink, kLogSinkFlash) ? self_of(sink)->ring : nullptr;
}

void logger_flash_destroy(LogSink* sink) {
  if (!log_sink_is(sink, kLogSinkFlash)) return;
  FlashSink* f = self_of(sink);
  f->stop = true;
  if (f->wake != nullptr) sal_sem_give(f->wake);
  // The thread sets thread_done as its last touch of the sink.
  while (!f->thread_done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  release(f);
}
