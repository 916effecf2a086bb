// The configuration items "snmp" (the store's tables, switches, engine ID
// and link-trap flags) and "snmp_engineid" (acts only at factory default).
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

int32_t snmp_item_cb(uint32_t op, const ConfigAccessors* io);
int32_t snmp_engineid_item_cb(uint32_t op, const ConfigAccessors* io);
