// Lab mode: the switch process enters its own network namespace, made
// beforehand with `ip netns add NAME` (the switch never creates or deletes
// one: whoever wires the namespace owns it).
#pragma once

#include <string>

// True when the text can name a namespace under /run/netns.
bool net_netns_name_valid(const std::string& name);
// Moves the calling thread (call it before any other thread exists, so that
// every thread runs inside) into the namespace and brings its loopback up.
// Returns 0, or -1 with the reason in why.
int net_netns_enter(const std::string& name, std::string& why);
