#include "cli/ssh/sshd.h"

#include <atomic>

namespace {

std::atomic<uint32_t> g_ssh_enabled{1};

}  // namespace

uintptr_t ssh_server_start() { return 0; }

uint32_t ssh_enabled_get() { return g_ssh_enabled.load(); }

void ssh_enabled_set(uint32_t flag) { g_ssh_enabled = flag != 0 ? 1 : 0; }

// There is no host key to replace until the server itself exists.
uint32_t ssh_host_key_regenerate() { return kSshKeyFailed; }
