#pragma once

void storm_global_reset();
