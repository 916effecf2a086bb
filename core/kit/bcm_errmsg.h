// The messages operators see for the kit's and the system's return codes
// (Latin-1 texts, row -code).
#pragma once

#include <array>

extern const std::array<const char*, 20> bcm_errmsg_table;

// Codes 0 down to -18 give their own row; every other value "Erro
// desconhecido".
const char* bcm_errmsg(int code);
