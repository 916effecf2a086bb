#pragma once

#include <cstdint>

uintptr_t ssh_server_start();

// The SSH-enabled flag (1 at start): new connections are refused while it is
// 0; sessions already open go on.
uint32_t ssh_enabled_get();
void ssh_enabled_set(uint32_t flag);

// Results of ssh_host_key_regenerate.
inline constexpr uint32_t kSshKeyRegenerated = 0;  // a new 1024-bit RSA host key is in use
inline constexpr uint32_t kSshKeyBusy = 1;         // refused: connections are held
inline constexpr uint32_t kSshKeyFailed = 2;       // no new key; the old one stays

uint32_t ssh_host_key_regenerate();
