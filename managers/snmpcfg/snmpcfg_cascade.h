// Removing a group with everything that refers to it, and the look-ups that
// the command line and the web pages share over the store's tables.
#pragma once

#include <cstddef>
#include <cstdint>

// Withdraws and deletes the users and communities of group n (1-based) and
// moves the group slots above it down by one, so that the rows still name
// their groups once the group row itself is deleted. The caller then
// deletes the group row. The result carries no meaning.
uint32_t snmp_group_delete_cascade(uint32_t n);

// 0-based slot of the row with that name (exact match), or -1.
int snmpcfg_group_find(const char* name);
int snmpcfg_user_find(const char* name);
int snmpcfg_community_find(const char* community);
// The first trap station with that host, or -1.
int snmpcfg_trapstation_find_host(const char* host);
// The row of the v1/v2c group list that names group slot `group_slot`, or -1.
int snmpcfg_v1group_find(uint32_t group_slot);
// True when a user row belongs to group slot `group_slot`.
bool snmpcfg_group_has_user(uint32_t group_slot);

// The 12 lower-case hex digits of the board MAC ("et1macaddr") into out (13
// bytes); -1 when the variable is missing or is no MAC address.
int snmpcfg_mac_suffix(char out[13]);
// Sets the agent's engine ID to the prefix and `hex` and stores it. The
// length the agent took, or 0 / -1 (nothing stored).
int snmpcfg_engineid_apply_hex(const char* hex);
// The stored engine ID after its 5-byte prefix as lower-case hex text (out
// of at least 2 * 32 + 1 bytes); its length in characters.
size_t snmpcfg_engineid_suffix(char* out, size_t size);
// The engine ID the agent answers with, as lower-case hex text (out of at
// least 2 * 32 + 1 bytes), when it is not the stored one: a boot count the
// agent could not take gave it an engine ID derived from the stored one.
// Its length in characters; 0 when the agent holds the stored one or does
// not run.
size_t snmpcfg_engineid_in_use_hex(char* out, size_t size);
