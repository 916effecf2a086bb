// Configuration items of the management interfaces: "et0config" and
// "et1config" hold the configuration of "eth0" / "eth1" as text ("off",
// "auto", or "address mask gateway"); "STARTUP" holds the boot loader's
// command line, written from the interfaces' state.
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

int32_t et0config_item_cb(uint32_t op, const ConfigAccessors* io);
int32_t et1config_item_cb(uint32_t op, const ConfigAccessors* io);
int32_t startup_item_cb(uint32_t op, const ConfigAccessors* io);

// Applies an interface text as the items' load does; false when the text
// is refused (too long, or an address that does not parse) and nothing
// changed. An empty text changes nothing and is accepted.
bool netif_item_apply(const char* ifname, const char* text);

// True when the NVRAM holds the interface's running text ("eth0" / "eth1"):
// what a restart would bring back is the address in use.
bool netif_item_stored(const char* ifname);
