// Small routines the protocol engines share: operator range lists, MAC text
// and arithmetic, byte-array bit sets, a growable word array and the protocol
// trace (which prints nothing).
#pragma once

#include <cstdint>

using PdepRangeValidator = int (*)(int32_t from, int32_t to);

int FE_PdepParseRangeList(const char* text, uint8_t* bitmap, int32_t min, int32_t max,
                          int32_t base_bit, PdepRangeValidator validator);

char* FE_PdepMacToStr(char out[18], const uint8_t mac[6]);
void FE_PdepMacAdd(uint8_t mac[6], uint32_t value);

void wpBitSet(uint8_t* bytes, int32_t n);
void wpBitClear(uint8_t* bytes, int32_t n);
int wpBitTest(const uint8_t* bytes, int32_t n);
void wpBitOr(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t count);
int32_t wpBitCount(const uint8_t* bytes, int32_t count);
int32_t wpBitFindNext(const uint8_t* bytes, int32_t from, int32_t to);
int wpBytesDiffer(const uint8_t* a, const uint8_t* b, int32_t count);

int wpArrayResize(uint32_t** array, int32_t new_count, int32_t old_count);

using PdepLogHandle = void*;
int FE_PdepLogOpen(const char* tag, PdepLogHandle* handle);
void FE_PdepLogPrintf(PdepLogHandle handle, uint32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void FE_PdepLogClose(PdepLogHandle handle);
void FE_PdepLogEnable(PdepLogHandle handle);
