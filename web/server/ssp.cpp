// The page engine: request context, form variables, uploads, rendering.
#include "web/server/ssp.h"

#include <cstdarg>
#include <cstdio>

WebRequest* ssp_request_open(uint8_t, const char*, const char*, int, const HttpdListener*) {
  return nullptr;
}
void ssp_request_header(WebRequest*, const char*, const char*) {}
void ssp_request_set_length(WebRequest*, int32_t) {}
void ssp_request_body(WebRequest*, const uint8_t*, uint32_t) {}
const char* ssp_request_dispatch(WebRequest*, int32_t* content_length) {
  if (content_length) *content_length = 0;
  return nullptr;
}
const char* ssp_reply_header(WebRequest*) { return nullptr; }
const char* ssp_reply_body(WebRequest*, uint32_t* length) {
  if (length) *length = 0;
  return nullptr;
}
void ssp_request_free(WebRequest*) {}

const SspUrl* ssp_url_lookup(const SspRealm**, const char*) { return nullptr; }
const SspItem* ssp_url_items(WebRequest*, const char*, uint32_t* flags) {
  if (flags) *flags = 0;
  return nullptr;
}

void* ssp_private_alloc(WebRequest*, uintptr_t, size_t) { return nullptr; }
void* ssp_private_get(WebRequest*, uintptr_t) { return nullptr; }
size_t ssp_private_size(WebRequest*, uintptr_t) { return 0; }
void ssp_private_free(WebRequest*, uintptr_t) {}

int ssp_request_socket(WebRequest* req, uint32_t* is_tls) {
  if (is_tls) *is_tls = 0;
  return req ? req->socket : -1;
}

void ssp_tag_string(SspTagResult* result, const char* text) {
  result->kind = SSP_TAG_STRING;
  result->str = text;
}
void ssp_tag_int(SspTagResult* result, int32_t value) {
  result->kind = SSP_TAG_INT;
  result->num = value;
}
void ssp_tag_printf(WebRequest* req, SspTagResult* result, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vsnprintf(req->tag_buffer, sizeof req->tag_buffer, format, ap);
  va_end(ap);
  ssp_tag_string(result, req->tag_buffer);
}
void ssp_tag_escaped(WebRequest* req, SspTagResult* result, const char* text) {
  ssp_tag_string(result, text ? text : "");
  (void)req;
}
