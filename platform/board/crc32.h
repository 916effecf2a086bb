// CRC-32 (IEEE 802.3 polynomial, reflected), for the board's stored images.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t crc32_of(const void* data, size_t len);
