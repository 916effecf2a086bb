// The management access list: a 128-byte block of entries, stored as it is
// (the pages that edit it define its entries), and its enable word; kept by
// the "ipaccesslist" and "ipaccessifenabled" configuration items.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/config/config_item.h"

inline constexpr size_t kIpAccessListSize = 128;

// Return 1.
int ipaccess_set_list(const uint8_t* list);
int ipaccess_get_list(uint8_t* out);
int ipaccess_set_enabled(uint32_t enabled);
int ipaccess_get_enabled(uint32_t* out);

int32_t ipaccesslist_item_cb(uint32_t op, const ConfigAccessors* io);
int32_t ipaccessifenabled_item_cb(uint32_t op, const ConfigAccessors* io);
