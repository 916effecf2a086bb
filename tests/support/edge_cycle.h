#pragma once

#include <cstddef>
#include <vector>

// Whether the links that pass the test close a cycle among nodes 0..nodes-1
// (each link names its ends as a and b): a union-find over them.
template <typename Links, typename Test>
bool links_close_a_cycle(size_t nodes, const Links& links, Test counts) {
  std::vector<int> up(nodes);
  for (size_t n = 0; n < nodes; ++n) up[n] = static_cast<int>(n);
  const auto top = [&](int n) {
    while (up[n] != n) n = up[n];
    return n;
  };
  for (const auto& l : links) {
    if (!counts(l)) continue;
    const int a = top(l.a);
    const int b = top(l.b);
    if (a == b) return true;
    up[a] = b;
  }
  return false;
}
