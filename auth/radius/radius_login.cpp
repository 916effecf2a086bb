#include "auth/radius/radius_login.h"

int32_t dot1X_RadiusLogin(const char*, const char*) { return kRadiusNoServer; }
