// Parameter types: the built-in ones the node kinds choose (string, line,
// int, enum) and the types that TYPED nodes name (MAC address, IP address as
// text or bytes, user-port list).
#pragma once

#include <cstdint>

#include "cli/xcli/xcmd.h"

// WORD (into_buffer 0 / 1), LINE (0 / 1), INT, ENUM (writing only).
extern const xcmd_param_type xcmd_type_string;
extern const xcmd_param_type xcmd_type_string_buffer;
extern const xcmd_param_type xcmd_type_line;
extern const xcmd_param_type xcmd_type_line_buffer;
extern const xcmd_param_type xcmd_type_int;
extern const xcmd_param_type xcmd_type_enum;

// "xx:xx:xx:xx:xx:xx" (or '-'); value: 6 bytes.
extern const xcmd_param_type xc_type_macaddr;
// "A.B.C.D" (strict); value: the text, copied into a 16-byte buffer.
extern const xcmd_param_type xc_type_ipstr;
// "A.B.C.D" (strict); value: 4 bytes, first number first.
extern const xcmd_param_type xc_type_ipaddr;
// UserPortListText ("1-3,5,g1-g2"); value: a UserPortBitmap* for the board's
// user ports, released by the engine after the handler.
extern const xcmd_param_type xc_type_uportlist;

struct UserPortBitmap;
// The printed form of a port set (ascending, runs as ranges, "g1"/"g2" for
// the two last ports) into out (NUL-terminated, cut at size). Returns the
// full text length, or -1 for a null set.
int xc_uportlist_format(const UserPortBitmap* ports, char* out, uint32_t size);
