#pragma once

#include <cstdint>

uintptr_t reset_button_start();
