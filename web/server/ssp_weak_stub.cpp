// Stand-ins for the page engine's calls until the engine is linked in: each
// is weak, so the engine's own definitions take over.
#include <cstdarg>
#include <cstdio>

#include "web/server/ssp.h"

#define WEAK __attribute__((weak))

WEAK const SspItem* ssp_url_items(WebRequest*, const char*, uint32_t*) { return nullptr; }
WEAK void* ssp_private_alloc(WebRequest*, uintptr_t, size_t) { return nullptr; }
WEAK void* ssp_private_get(WebRequest*, uintptr_t) { return nullptr; }
WEAK size_t ssp_private_size(WebRequest*, uintptr_t) { return 0; }
WEAK void ssp_private_free(WebRequest*, uintptr_t) {}
WEAK int ssp_request_socket(WebRequest* req, uint32_t* is_tls) {
  if (is_tls != nullptr) *is_tls = 0;
  return req != nullptr ? req->socket : -1;
}
WEAK void ssp_tag_string(SspTagResult* result, const char* text) {
  result->kind = SSP_TAG_STRING;
  result->str = text;
}
WEAK void ssp_tag_int(SspTagResult* result, int32_t value) {
  result->kind = SSP_TAG_INT;
  result->num = value;
}
WEAK void ssp_tag_printf(WebRequest* req, SspTagResult* result, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(req->tag_buffer, sizeof req->tag_buffer, format, ap);
  va_end(ap);
  ssp_tag_string(result, req->tag_buffer);
}
WEAK void ssp_tag_escaped(WebRequest* req, SspTagResult* result, const char* text) {
  ssp_tag_printf(req, result, "%s", text != nullptr ? text : "");
}
