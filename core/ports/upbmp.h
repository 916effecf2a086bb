// User-port bitmaps: bit p % 8 of byte p / 8 stands for user port p (bit 0 of
// byte 0 is never used). The owner of a bitmap guards it; whoever allocates
// one frees it.
#pragma once

#include <cstdint>

#include "platform/kit/bcm_types.h"

struct UserPortBitmap {
  uint32_t count = 0;  // bytes
  uint8_t* bytes = nullptr;
};

int upbmp_alloc(UserPortBitmap* bmp, int32_t port_count);
int upbmp_free(UserPortBitmap* bmp);
int upbmp_add(UserPortBitmap* bmp, int32_t uport);
int upbmp_remove(UserPortBitmap* bmp, int32_t uport);
int upbmp_test(UserPortBitmap* bmp, int32_t uport);
void upbmp_clear(UserPortBitmap* bmp);
int upbmp_to_lplist(UserPortBitmap* bmp, bcmx_lplist_t* list);
int upbmp_from_lplist(bcmx_lplist_t* list, UserPortBitmap* bmp);
