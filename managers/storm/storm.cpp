#include "managers/storm/storm.h"

void storm_global_reset() {}
