#pragma once

#include <cstdint>

uintptr_t telnetd_start();
