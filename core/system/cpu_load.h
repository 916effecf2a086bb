// The CPU-load measurement: the thread "cpuload" creates it once at the end
// of start-up; "show cpu" style readers get it here.
#pragma once

struct OsCpuLoad;

// Starts the thread "cpuload", which creates the measurement and ends.
void cpuload_start();
// The measurement the thread left behind (null until it ran).
OsCpuLoad* system_cpuload();
