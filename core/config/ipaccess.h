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

// The entries as the command line edits them: kIpAccessSlots texts of
// kIpAccessSlotSize bytes, NUL-terminated dotted addresses, empty when unused.
inline constexpr size_t kIpAccessSlots = 8;
inline constexpr size_t kIpAccessSlotSize = 16;
inline constexpr int kIpAccessFull = -1;
inline constexpr int kIpAccessExists = -2;
inline constexpr int kIpAccessInvalid = -3;
// Adds address after the used entries, in one step under the list's lock.
// Returns 0, kIpAccessInvalid for no address or one too long for an entry,
// kIpAccessFull when every entry is used (checked next), or kIpAccessExists
// when the address is listed already.
int ipaccess_add(const char* address);
// The number of used entries.
size_t ipaccess_used();
// Copies entry i (kIpAccessSlotSize bytes, NUL-terminated) into out; false
// for an index past the entries.
bool ipaccess_entry(size_t i, char* out);
int ipaccess_set_enabled(uint32_t enabled);
int ipaccess_get_enabled(uint32_t* out);

// True when the list is off, or when the peer's address (IPv4, network byte
// order) is one of its entries. Entries are compared as whole address texts.
bool ipaccess_peer_allowed(uint32_t peer_address);

int32_t ipaccesslist_item_cb(uint32_t op, const ConfigAccessors* io);
int32_t ipaccessifenabled_item_cb(uint32_t op, const ConfigAccessors* io);
