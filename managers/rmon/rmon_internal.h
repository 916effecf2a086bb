// Helpers shared by the probe's own files (not part of its interface).
#pragma once

#include <cstdint>

#include "managers/rmon/rmon_probe.h"

// Frees a row that is no longer linked: its cells, buffers and mutex.
void rmon_row_free(rmon_entry* row);
// Writes ifIndex `port` (1.3.6.1.2.1.2.2.1.1.port) into an OID cell.
void rmon_data_source_write(rmon_entry* row, uint32_t column, uint32_t port);
// The writable columns of a fixed row back to their start-up values.
void rmon_etherstats_defaults_write(rmon_entry* row, uint32_t port);
void rmon_histctrl_defaults_write(rmon_entry* row, uint32_t index);
