// The NVRAM text of a binary configuration item: "#" and then the record's
// bytes (the u16 item version first, low byte first) as 6-bit characters.
// Bytes enter a bit accumulator least significant bit first; each complete
// group of 6 bits becomes one character of kNvramTextAlphabet; a final partial
// group is completed with 1-bits above the bits that remain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr char kNvramTextAlphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/";

// The encoder's accumulator: feed bytes, then finish once.
struct NvramTextEncoder {
  uint32_t acc = 0;
  int bits = 0;
};

// Appends the characters that byte b completes to out (at most 2), returns
// how many.
int nvram_text_put_byte(NvramTextEncoder& e, uint8_t b, char out[2]);
// The last character when bits remain (1), else 0.
int nvram_text_finish(NvramTextEncoder& e, char out[1]);

// The 6-bit value of c, or -1 when c is not in the alphabet.
int nvram_text_value(char c);

// Decodes the characters after "#" into out. Returns the decoded length, or
// -1 when a character is outside the alphabet or out is too small. Bits
// left over at the end are dropped.
int32_t nvram_text_decode(const char* chars, size_t len, std::span<uint8_t> out);

// Encodes "#" + bytes into out (NUL-terminated). Returns the text length, or
// -1 when out is too small.
int32_t nvram_text_encode(std::span<const uint8_t> bytes, std::span<char> out);
