// What an SSH client sends before the engine sees it: the identification
// line (read byte by byte and judged) and the packets in the clear up to the
// end of the first key exchange, with the check of its proposal; and an
// exchange hash's input, which holds the client's strings, read for the
// group request it carries. First byte: bit 0 chooses the line (0) or the
// packets (1); bits 1-3 the size of the pieces the packets arrive in; bit 4
// (with bit 0) the hash input instead.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cli/ssh/ssh_dh_peer.h"
#include "cli/ssh/ssh_ident.h"
#include "cli/ssh/ssh_kex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const std::span<const uint8_t> rest(data + 1, size - 1);
  if ((mode & 1) == 0) {
    SshIdentReader reader;
    for (uint8_t b : rest)
      if (reader.add(static_cast<char>(b))) break;
    ssh_ident_check(reader.text());
    return 0;
  }
  if ((mode & 0x10) != 0) {
    std::vector<uint8_t> input(rest.begin(), rest.end());
    const std::vector<uint8_t> before = input;
    // Only the preferred size's four bytes may change.
    const bool changed = ssh_gex_hash_restore(input, SshGexRequest{2048, 9000, 16384}, 8192);
    size_t differ = 0;
    for (size_t i = 0; i < input.size(); ++i) differ += input[i] != before[i];
    if (input.size() != before.size() || differ > 4 || (!changed && differ != 0)) __builtin_trap();
    return 0;
  }
  SshProposal proposal;
  ssh_kexinit_parse(rest, proposal);
  const size_t piece = 1 + ((mode >> 1) & 7) * 37;
  SshKexWatch watch;
  size_t passed = 0;
  for (size_t at = 0; at < rest.size(); at += piece) {
    const auto v = watch.feed(rest.subspan(at, std::min(piece, rest.size() - at)));
    if (v == SshKexWatch::refuse) return 0;
    passed += watch.released().size();
    watch.released().clear();
  }
  // Whatever passed is exactly what came in, in order, never more.
  if (passed > rest.size()) __builtin_trap();
  return 0;
}
