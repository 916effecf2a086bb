// Hand-made page items and URL rows for the engine's tests.
#pragma once

#include <cstdint>
#include <string>

#include "web/server/ssp.h"

constexpr SspItem text_item(const char* s, uint8_t extra = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_TEXT | extra), 0,
                 static_cast<uint16_t>(std::char_traits<char>::length(s)), 0, 0, SspItemTarget{.text = s}};
}
constexpr SspItem var_item(SspVarTag f, uint16_t p0 = 0, uint16_t p1 = 0, uint16_t p2 = 0, uint8_t extra = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_VAR | extra), 0, p0, p1, p2, SspItemTarget{.var = f}};
}
constexpr SspItem loop_item(SspLoopTag f, uint8_t jump, uint16_t p0 = 0, uint8_t extra = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_LOOP | extra), jump, p0, 0, 0, SspItemTarget{.loop = f}};
}
constexpr SspItem end_item(uint8_t jump, uint8_t extra = 0) {
  return SspItem{static_cast<uint8_t>(SSP_ITEM_LOOP | extra), jump, 0, 0, 0, SspItemTarget{.loop = nullptr}};
}
