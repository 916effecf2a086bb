// Text parsers for the addresses that operators type: MAC addresses and
// dotted IPv4 addresses. Each answers 0 for a good text and -1 for a bad
// one; with a null out the text is only checked.
#pragma once

#include <cstdint>

// Six groups of one or two hex digits joined by '-' (when the text holds a
// '-') or ':'; "00-10-18-58-36-01", "0:1:2:a:B:ff".
int mac_from_string(const char* text, uint8_t out[6]);
// Four decimal fields below 256 (leading zeros allowed); the first and the
// last field must be 1..254 (a host address).
int ip_from_string(const char* text, uint8_t out[4]);
// Four decimal fields below 256, any value, no leading zero in a field of
// two or more digits.
int ip_from_string_strict(const char* text, uint8_t out[4]);
