// Helpers that IGMP snooping brought and that other features share: the
// Internet checksum and operations on user-port bitmaps (with the spanning-tree
// state and the trunk record) and logical-port lists.
#pragma once

#include <cstdint>

#include "core/ports/upbmp.h"
#include "platform/kit/bcm_types.h"

inline constexpr int32_t kIgmpNoIngressPort = 100;

// RFC 1071 checksum over the bytes in memory order; store it as is into a
// header whose checksum field was zero while summing.
uint16_t igmp_inet_checksum(const void* data, int32_t length);
int igmp_bmp_is_empty(const UserPortBitmap* ports);
int igmp_bmp_or(UserPortBitmap* dst, const UserPortBitmap* src);
int igmp_bmp_and(UserPortBitmap* dst, const UserPortBitmap* src);
// Clears every port whose spanning-tree state is not forwarding; a port whose
// state cannot be read stays (and is reported).
void igmp_bmp_drop_nonforwarding(UserPortBitmap* ports);
// Leaves at most one member of each trunk in both sets: the first member in
// port order that is in ports with link up, none when the ingress port is in
// that trunk or no member has link.
void igmp_bmp_trunk_reduce(int32_t ingress, UserPortBitmap* ports, UserPortBitmap* untagged);
int igmp_lplist_has_port(const bcmx_lplist_t* list, uint32_t lport);
