// The RAM log: a sink that keeps the newest events in an "MLOG" ring in
// memory the caller owns.
#pragma once

#include <cstdint>

#include "core/log/log_sink.h"

// Null when size is below 256 or memory runs out. Takes over a valid ring
// already in the buffer. Mask 0.
LogSink* logger_ram_create(uint8_t* buffer, uint32_t size);
// Frees a "RAM" sink (not its buffer); other sinks are left alone.
void logger_ram_destroy(LogSink* sink);
// The buffer (head included) and its size; null for a null or non-RAM sink.
uint8_t* logger_ram_buffer(LogSink* sink, uint32_t* size);
