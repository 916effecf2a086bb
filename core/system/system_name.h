// The switch's name, location and contact: three operator texts of at most
// 255 characters, each kept in a configuration item of its own ("sysname",
// "syslocate", "syscontact"). The setters save their item at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/config/config_item.h"

inline constexpr size_t kSysTextSize = 256;  // 255 characters and the terminator

// buf holds at least kSysTextSize bytes. Always 1.
int sysname_get_name(char* buf);
int sysname_get_location(char* buf);
int sysname_get_contact(char* buf);
// A longer text is cut to 255 characters. 1, or 0 when the NVRAM did not
// take the item's save (the text is in force all the same).
int sysname_set_name(const char* text);
int sysname_set_location(const char* text);
int sysname_set_contact(const char* text);

int32_t sysname_item_cb(uint32_t op, const ConfigAccessors* io);
int32_t syslocate_item_cb(uint32_t op, const ConfigAccessors* io);
int32_t syscontact_item_cb(uint32_t op, const ConfigAccessors* io);
