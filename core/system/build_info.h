// The image's constant build record.
#pragma once

struct BuildInfo {
  const char* firmware_version;  // "1.0.3"
  const char* kit_version;       // "sdk-robo-5.4.4"
  const char* build_time;        // DD/MM/YYYY hh:mm:ss
  const char* build_date;        // digits
};

extern const BuildInfo build_info;
