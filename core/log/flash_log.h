// The flash log: an "MLOG" ring kept in RAM as a copy of a flash region and
// written back whole a quiet time after the last event (at the latest a
// longest delay after the first), so its entries and their numbering
// survive a restart.
#pragma once

#include <cstdint>

#include "core/log/log_sink.h"

// Null when the region is not whole sectors inside the flash, touches
// another flash area (boot sector with FCFG, RAM filesystem image,
// firmware), or memory runs out. A negative quiet time writes the flash at
// every event; otherwise the thread "flashlog" batches the writes.
LogSink* logger_flash_create(uint32_t address, uint32_t size, int32_t quiet_s, int32_t longest_s);
// The region's flash address and size; null for a null or non-FLASH sink.
uint32_t logger_flash_region(LogSink* sink, uint32_t* size);
// The ring that holds the entries (a "RAM" sink), or null.
LogSink* logger_flash_ring(LogSink* sink);
// Stops the writer thread without writing and frees the sink (tests: a
// power loss; the running system never destroys its flash log).
void logger_flash_destroy(LogSink* sink);
