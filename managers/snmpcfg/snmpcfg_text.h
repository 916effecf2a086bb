// Hex and MAC-address texts shared by the SNMP store, the web pages and the
// command line.
#pragma once

#include <cstdint>

char hex_nibble_to_char(uint32_t v);
// 0..15 for a hex digit, 0 for any other character.
uint32_t hex_char_to_nibble(uint32_t c);
// 2n lower-case digits and a NUL into out (room for 2n + 1).
void hex_bytes_to_text(char* out, const uint8_t* in, uint32_t n);
// 0, or -1 for an empty text, 13 characters or more, or a non-hex digit.
// Read from the right, two digits a byte; missing leading bytes are 0.
int hex_text_to_mac(const char* text, uint8_t out[6]);
// "0x" + hex digits, or six groups of one or two hex digits separated by
// '-' or ':'. 0 or -1.
int mac_text_parse(const char* text, uint8_t out[6]);
// 0 when every character is a hex digit, -1 when one is not or it is empty.
int hex_text_check(const char* text);
