// The displays of the shell's "show" command: port status and counters, the
// management interface, the system; and the usage texts of "show" and "save".
#pragma once

#include <cstdint>

struct NetIfConfig;

void shell_show_usage();
void shell_save_usage(const char* command_name);
void shell_show_system();
// Status table of every port (pages every 22 rows).
void shell_show_port_all();
// Status of one port, or of all for a word beginning with "all".
void shell_show_port(const char* port_word);
// Counters of every port under the heading "\nPort\tTX\tRX" (pages every 22 rows).
void shell_show_port_stats_all();
// Counters of one port under "\nPort\tTX\tRX", or for "all" every port under
// "Port\tTx\tRx" (pages every 21 rows).
void shell_port_stats(const char* port_word);

// True when the word may name a port: it occurs inside the list of port
// names "1|2|...|24|g1|g2|l1|...|l8|all".
bool shell_is_port_word(const char* word);
// The user port a port word names ("g2", "g1", "24" .. "10" by their first
// two characters, '9' .. '2' by the first; anything else is port 1).
int32_t shell_port_from_word(const char* word);
// The address lines of the network block for an interface's configured mode
// and current record.
void shell_print_netif_address(int32_t interface_state, const NetIfConfig* config);
