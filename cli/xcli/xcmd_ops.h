// The node operations behind the kind tables (engine internals).
#pragma once

#include <cstdint>

#include "cli/xcli/xcmd.h"

namespace xcmd {

// Matching and executing (xcmd_match.cpp).
uint32_t match_alt(xcmd_ctx* ctx, const void* node);
uint32_t match_keyword(xcmd_ctx* ctx, const void* node);
uint32_t match_keyword2(xcmd_ctx* ctx, const void* node);
uint32_t match_end(xcmd_ctx* ctx, const void* node);
uint32_t match_word(xcmd_ctx* ctx, const void* node);
uint32_t match_line(xcmd_ctx* ctx, const void* node);
uint32_t match_int(xcmd_ctx* ctx, const void* node);
uint32_t match_typed(xcmd_ctx* ctx, const void* node);
uint32_t match_enum(xcmd_ctx* ctx, const void* node);

// '?' listings (xcmd_help.cpp).
uint32_t help_alt(xcmd_ctx* ctx, const void* node);
uint32_t help_keyword(xcmd_ctx* ctx, const void* node);
uint32_t help_keyword2(xcmd_ctx* ctx, const void* node);
uint32_t help_end(xcmd_ctx* ctx, const void* node);
uint32_t help_word(xcmd_ctx* ctx, const void* node);
uint32_t help_line(xcmd_ctx* ctx, const void* node);
uint32_t help_int(xcmd_ctx* ctx, const void* node);
uint32_t help_typed(xcmd_ctx* ctx, const void* node);
uint32_t help_enum(xcmd_ctx* ctx, const void* node);

// TAB completion (xcmd_complete.cpp).
uint32_t complete_alt(xcmd_ctx* ctx, const void* node);
uint32_t complete_keyword(xcmd_ctx* ctx, const void* node);
uint32_t complete_keyword2(xcmd_ctx* ctx, const void* node);
uint32_t complete_end_optional(xcmd_ctx* ctx, const void* node);
uint32_t complete_nothing(xcmd_ctx* ctx, const void* node);
uint32_t complete_word(xcmd_ctx* ctx, const void* node);
uint32_t complete_int(xcmd_ctx* ctx, const void* node);
uint32_t complete_typed(xcmd_ctx* ctx, const void* node);
uint32_t complete_enum(xcmd_ctx* ctx, const void* node);

// Running-configuration writing (xcmd_write.cpp).
uint32_t write_alt(xcmd_ctx* ctx, const void* node);
uint32_t write_keyword(xcmd_ctx* ctx, const void* node);
uint32_t write_keyword2(xcmd_ctx* ctx, const void* node);
uint32_t write_end(xcmd_ctx* ctx, const void* node);
uint32_t write_end_optional(xcmd_ctx* ctx, const void* node);
uint32_t write_word(xcmd_ctx* ctx, const void* node);
uint32_t write_line(xcmd_ctx* ctx, const void* node);
uint32_t write_int(xcmd_ctx* ctx, const void* node);
uint32_t write_typed(xcmd_ctx* ctx, const void* node);
uint32_t write_enum(xcmd_ctx* ctx, const void* node);

// The help bookkeeping of the calling session: the ALT and keyword that a
// match tried last.
void help_note_alt(const xcmd_node_alt* alt);
void help_note_keyword(const xcmd_node_keyword* keyword);

}  // namespace xcmd
