// What the SNMP pages share: the current row of each table, the list pages'
// page numbers, the refusal of a form and the saving of the "snmp" item.
#pragma once

#include <atomic>
#include <cstddef>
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
// How a row page names its row for the forms it posts (the hidden field
// "key"): a digest, under a secret made at start, of the row's name (a
// group's or user's name, a community's text, a trap station's host and
// community) and of the store's stamp of the row. A key follows its row
// wherever deletions move it in the table; a row renamed, or one that took
// the name of another later, has another key, and is refused as a deleted
// row is.
enum class SnmpTable { group, user, community, trap };
inline constexpr size_t kRowKeySize = 36;  // 32 hex digits and a NUL
// The key of 1-based row n; false when there is no such row.
bool row_key(SnmpTable table, uint32_t n, char (&out)[kRowKeySize]);
// The row pages' tag parameter that prints it.
inline constexpr uint32_t kRowKeyTag = 30;
// The key of the row a row page shows, HTML-escaped, as a tag's answer.
void row_key_tag(SnmpTable table, uint32_t n, SspTagResult* result, WebRequest* req);
// Forms with a group select (user forms: the group table; community forms:
// the v1/v2c group list) name the group by its place in the list. The
// hidden field "groups" carries a digest of the list the page showed, so a
// form drawn from a list that has changed since is refused.
void group_list_tag(bool v1_list, SspTagResult* result, WebRequest* req);
// False when the form carries "groups" and the list is no longer the one
// its page showed.
bool group_list_current(const SspHandlerCall* call, bool v1_list);
// The row an edit or delete form acts on. A form with the field "key" acts
// on the row that has that key now; when no row has it any more, 0 with
// *gone set. A form without it acts on the row its page printed into the
// field "row", or, without that field either, on `current`; 0 when the
// field names no row.
uint32_t form_row(const SspHandlerCall* call, const std::atomic<uint32_t>& current, SnmpTable table, bool* gone);

// The refusal page with its WARNING log line (module SNMPD). Returns 1.
int refuse(SspHandlerCall* call, WebRequest* req, const char* title, const char* message, const char* log);
// Saves "snmp"; returns 0 (the list page of the handler's row is sent), or
// the error page (1) when the NVRAM did not take the change.
int saved(SspHandlerCall* call, WebRequest* req);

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
