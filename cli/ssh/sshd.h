#pragma once

#include <cstdint>

uintptr_t ssh_server_start();
