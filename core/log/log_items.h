// Configuration items of the event log: the level masks of the RAM, flash
// and console logs (text items "0x%x") and the syslog server slots (a
// 144-byte record of four 36-byte slots).
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

inline constexpr uint32_t kLogMaskItemVersion = 1;
inline constexpr uint32_t kLogMaskItemSize = 10;  // "0xffffffff"
inline constexpr uint32_t kServLoggerItemVersion = 1;
inline constexpr uint32_t kServLoggerSlotSize = 36;
inline constexpr uint32_t kServLoggerItemSize = 4 * kServLoggerSlotSize;

// "ramlogger", "flashlogger", "conslogger" (string items, group 0x02000000).
int32_t ramlogger_item_callback(uint32_t op, const ConfigAccessors* io);
int32_t flashlogger_item_callback(uint32_t op, const ConfigAccessors* io);
int32_t conslogger_item_callback(uint32_t op, const ConfigAccessors* io);
// "servlogger" (binary item, group 0x02000000).
int32_t servlogger_item_callback(uint32_t op, const ConfigAccessors* io);
