// The Ethernet frame check sequence (CRC-32 of IEEE 802.3).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// CRC-32 of the bytes as the FCS field carries it (already complemented).
uint32_t fcs_crc32(std::span<const uint8_t> bytes);
// Appends the 4 FCS bytes in wire order (least significant byte first).
void fcs_append(std::vector<uint8_t>& frame);
