#include "core/system/system_name.h"

// Empty until the items are kept.
int sysname_get_name(char* buf) {
  if (buf != nullptr) buf[0] = '\0';
  return 1;
}
int sysname_get_location(char* buf) { return sysname_get_name(buf); }
int sysname_get_contact(char* buf) { return sysname_get_name(buf); }
