#include "core/system/build_info.h"

const BuildInfo build_info = {"1.0.3", "sdk-robo-5.4.4", "", ""};
