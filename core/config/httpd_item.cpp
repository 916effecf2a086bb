#include "core/config/httpd_item.h"

namespace {
uint32_t g_https_mode = 0;
uint32_t g_httpd_enabled = 1;
}  // namespace

uint32_t https_get_mode() { return g_https_mode; }
int https_set_mode(uint32_t mode) {
  g_https_mode = mode;
  return 0;
}
uint32_t httpd_enabled_get() { return g_httpd_enabled; }
