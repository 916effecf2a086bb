// The protocol engines' switch-wide record and the support layer's start.
#pragma once

#include <cstdint>

int FE_ProtoSupInit();
uint32_t FE_ProtoGetStpMode();
void FE_PdepForwardAllPorts();
