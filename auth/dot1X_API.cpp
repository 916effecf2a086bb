#include "auth/dot1X_API.h"

int dot1X_Init() { return 1; }
