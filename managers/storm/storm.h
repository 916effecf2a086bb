// The storm-control scope word: 1 when the last storm-control setting was
// made for every port at once, 0 when it was made for one port. It decides
// how the running configuration states storm control and is saved with the
// "rate" item.
#pragma once

#include <cstdint>

void storm_global_reset();
void storm_global_set(uint32_t value);
void storm_global_get(uint32_t* out);
