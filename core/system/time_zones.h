// The fixed time-zone table (kTimeZoneCount rows), for the clock module.
#pragma once

#include "core/system/datetime.h"

const TimeZoneEntry* time_zone_table();
