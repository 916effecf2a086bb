// What the SNMP pages share: the current row of each table, the list pages'
// page numbers, the refusal of a form and the saving of the "snmp" item.
#pragma once

#include <atomic>
#include <cstdint>

#include "web/server/ssp.h"

namespace snmp_pages {

inline constexpr uint32_t kListRows = 5;

// The 1-based row whose row page was rendered last, per table (shared by all
// sessions): an edit or delete whose form names no row acts on it.
extern std::atomic<uint32_t> current_group;
extern std::atomic<uint32_t> current_user;
extern std::atomic<uint32_t> current_community;
extern std::atomic<uint32_t> current_trap;

// The list page number of this request (the paging handler's block), 0 when
// none.
uint32_t list_page(WebRequest* req, SspHandler pager);
// Paging: "curpage", then "pagemode" (1 next, else previous), kept within
// the table's pages.
int page_cgi(SspHandlerCall* call, WebRequest* req, SspHandler self, uint32_t count);
// Row selection: the first variable is the row number; 0 renders new_page
// (refused when the table is over its size), a row number beyond the table
// renders list_page.
struct ShowTexts {
  const char* title;
  const char* message;
  const char* log;
  const char* new_page;
  const char* list_page;
};
int show_cgi(SspHandlerCall* call, WebRequest* req, SspHandler self, uint32_t count, const ShowTexts& texts);
// The row a row page shows: the one chosen by its show handler, 1 when none.
uint32_t page_row(WebRequest* req, SspHandler show);
// The same, also stored as current.
uint32_t shown_row(WebRequest* req, SspHandler show, std::atomic<uint32_t>* current);
// The row an edit or delete form acts on: the row its page printed into the
// field "row", or, for a form without that field, `current`. 0 when the
// field names no row.
uint32_t form_row(const SspHandlerCall* call, const std::atomic<uint32_t>& current);

// The refusal page with its WARNING log line (module SNMPD). Returns 1.
int refuse(SspHandlerCall* call, WebRequest* req, const char* title, const char* message, const char* log);
// Saves "snmp"; returns 0 (the list page of the handler's row is sent).
int saved();

// "disabled"-style answers.
void tag_word(SspTagResult* result, bool on, const char* word);
// The previous/next buttons' "disabled".
bool has_next(uint32_t page, uint32_t count);
// A source address of a community: a dotted host address or a leading part
// of "0.0.0.0" (any station).
bool source_ok(const char* text);

// "V1", "V2c" or "V3" for a security model; "" for another.
const char* version_text(uint32_t model);

}  // namespace snmp_pages
