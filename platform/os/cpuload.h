// CPU-load measurement: the share of one CPU the system used over the last
// 0.1 s, 1 s and 10 s, sampled every 100 ms.
#pragma once

#include <cstdint>

struct OsCpuLoad;

// Creates the measurement (calibration is instant here). Null on failure.
OsCpuLoad* os_cpuload_create();
// Percentages 0..100 of the three windows.
void os_cpuload_get(const OsCpuLoad* load, uint32_t* average_0_1s, uint32_t* average_1s,
                    uint32_t* average_10s);
