// What the system asks of the switch kit's unit records.
#pragma once

#include <cstdint>

int kit_attached_unit_count();
// The unit record's chip flags: 0, or a negative kit code.
int kit_unit_chip_flags(int unit, uint32_t* flags);
