// Text of the chip's tables for the diagnostic shell.
#pragma once

#include <string>
#include <vector>

enum class DiagTable { kPorts, kL2, kVlan, kStg, kTrunk };

// Each returns 0, or -1 when the unit cannot be read.
int diag_table_lines(DiagTable table, int unit, std::vector<std::string>& lines);
int diag_counter_lines(int unit, int port, std::vector<std::string>& lines);
