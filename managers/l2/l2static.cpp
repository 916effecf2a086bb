#include "managers/l2/l2static.h"

int l2static_init() { return 1; }
