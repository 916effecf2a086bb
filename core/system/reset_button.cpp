#include "core/system/reset_button.h"

uintptr_t reset_button_start() { return 0; }
