// The RMON pages' shared machinery and the alarm and event pages. Cells are
// read through the probe's application interface, written with
// rmon_intf_set and row states changed with rmonlite_entry_status_set; the
// "rmon" item is saved after a change. Every form field is checked here
// before anything is written: a refused form changes nothing.
#include "web/pages/rmon_pages.h"

#include <cstdio>
#include <cstring>

#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "managers/rmon/rmon_probe.h"
#include "web/pages/web_common.h"

int ssphandler_rmonlite_alarm_create_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_rmonlite_alarm_modify_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_rmonlite_alarm_delete_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_rmonlite_event_create_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_rmonlite_event_modify_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_rmonlite_event_delete_cgi(SspHandlerCall* call, WebRequest* req);
int ssploop_rmonalarm_tag_index(const SspTagParams* params, uint32_t index, WebRequest* req);
int ssploop_rmonevent_tag_index(const SspTagParams* params, uint32_t index, WebRequest* req);

namespace rmon_pages {

namespace {

// ASN.1 type and capacity of each column (1-based), as the probe declares
// them: I integer, S text, O object identifier, C counter, T time ticks.
const char* const kColumnTypes[6] = {
    "IOCCCCCCCCCCCCCCCCCSI",  // etherStats
    "IOIIISI",                // historyControl
    "IITCCCCCCCCCCCI",        // etherHistory
    "IIOIIIIIIISI",           // alarm
    "ISISTSI",                // event
    "IITS",                   // log
};

int table_slot(TableRef t) {
  if (t.group == 1 && t.table == 1) return 0;
  if (t.group == 2 && (t.table == 1 || t.table == 2)) return static_cast<int>(t.table);
  if (t.group == 3 && t.table == 1) return 3;
  if (t.group == 9 && (t.table == 1 || t.table == 2)) return static_cast<int>(t.table) + 3;
  return -1;
}

bool two_indexes(TableRef t) { return (t.group == 2 || t.group == 9) && t.table == 2; }

}  // namespace

bool Cell::in_column(TableRef t, uint32_t col) const {
  static constexpr uint32_t kPrefix[7] = {1, 3, 6, 1, 2, 1, 16};
  if (instance_len < 12) return false;
  for (uint32_t i = 0; i < 7; ++i) {
    if (instance[i] != kPrefix[i]) return false;
  }
  return instance[7] == t.group && instance[8] == t.table && instance[9] == 1 && instance[10] == col;
}

uint32_t Cell::u32() const {
  uint32_t v = 0;
  std::memcpy(&v, value, sizeof v);
  return v;
}

uint64_t Cell::u64() const {
  if (length == 8 && type != kRmonAsnOctetStr && type != kRmonAsnOid) {
    uint64_t v = 0;
    std::memcpy(&v, value, sizeof v);
    return v;
  }
  return u32();
}

std::string_view Cell::text() const {
  const size_t n = length < sizeof value ? length : sizeof value - 1;
  return std::string_view(reinterpret_cast<const char*>(value), n);
}

uint32_t Cell::subid(uint32_t i) const {
  if (i >= length || i >= sizeof value / 4) return 0;
  uint32_t v = 0;
  std::memcpy(&v, value + 4 * i, sizeof v);
  return v;
}

int cell_read(TableRef t, uint32_t col, uint32_t i, uint32_t j, uint32_t exact, Cell* c) {
  *c = Cell{};
  const int slot = table_slot(t);
  if (slot < 0 || col == 0 || col > std::strlen(kColumnTypes[slot])) return c->rc;
  uint32_t id[13] = {1, 3, 6, 1, 2, 1, 16, t.group, t.table, 1, col, i, j};
  const uint16_t count = two_indexes(t) ? 13 : 12;
  std::memcpy(c->instance, id, sizeof id);
  c->instance_len = count;
  oid_string column{id, count};
  switch (kColumnTypes[slot][col - 1]) {
    case 'S':
      c->type = kRmonAsnOctetStr;
      c->length = t.group == 9 && t.table == 2 ? kRmonLogDescrMax : kRmonOwnerMax;
      break;
    case 'O':
      c->type = kRmonAsnOid;
      c->length = kRmonAlarmVarSubids;
      break;
    case 'C':
      c->type = kRmonAsnCounter32;
      c->length = 8;
      break;
    case 'T':
      c->type = kRmonAsnTimeTicks;
      c->length = 4;
      break;
    default:
      c->type = kRmonAsnInteger;
      c->length = 4;
      break;
  }
  oid_val v{c->type, c->length, c->value};
  oid_val* pv = &v;
  RmonApplRequest r{};
  r.op = 1;
  r.column = &column;
  r.instance = c->instance;
  r.instance_len = &c->instance_len;
  r.exact = exact;
  r.value = &pv;
  r.status = &c->status;
  r.result = &c->result;
  c->rc = rmonprobe_applop_get(&r);
  if (c->instance_len > 13) c->instance_len = 13;
  if (c->rc == 0) {
    c->type = v.type;
    c->length = v.length;
  } else {
    c->length = 0;
  }
  return c->rc;
}

uint32_t alarm_counter_of(const Cell& variable, uint32_t* port) {
  static constexpr uint32_t kStats[10] = {1, 3, 6, 1, 2, 1, 16, 1, 1, 1};
  *port = 0;
  bool zero = true;
  for (uint32_t k = 0; k < variable.length; ++k) zero = zero && variable.subid(k) == 0;
  if (zero) return 0;
  if (variable.length != 12) return 18;
  for (uint32_t k = 0; k < 10; ++k) {
    if (variable.subid(k) != kStats[k]) return 18;
  }
  const uint32_t col = variable.subid(10);
  if (col < 3 || col > 19) return 18;
  *port = variable.subid(11);
  return col - 2;
}

const char* alarm_counter_name(uint32_t counter) {
  static const char* const kNames[19] = {
      "(N\xe3o Atribu\xed" "da)", "Eventos de Queda", "Bytes", "Pacotes", "Pacotes Broadcast",
      "Pacotes Multicast", "Erros de CRC", "Pacotes < 64 Bytes", "Pacotes > 1518 Bytes", "Fragmentos",
      "Jabbers", "Colis\xf5" "es", "Pac. de 64 Bytes", "Pac. de 65 a 127 Bytes", "Pac. de 128 a 255 Bytes",
      "Pac. de 256 a 511 Bytes", "Pac. de 512 a 1023 Bytes", "Pac. de 1024 a 1518 Bytes", "(Outra)",
  };
  return counter < 19 ? kNames[counter] : kNames[18];
}

void alarm_variable_text(char* out, size_t size, uint32_t counter, uint32_t port, uint32_t n) {
  const char* name = alarm_counter_name(counter);
  if (counter == 0 || counter >= 18) {
    std::snprintf(out, size, "%s", name);
  } else if (n > 0 && port == n - 1) {
    std::snprintf(out, size, "%s.G1", name);
  } else if (n > 0 && port == n) {
    std::snprintf(out, size, "%s.G2", name);
  } else {
    std::snprintf(out, size, "%s.%u", name, port);
  }
}

void ticks_text(char* out, size_t size, uint32_t ticks) {
  const uint32_t s = ticks / 100;
  std::snprintf(out, size, "%uD: %uH: %uM: %uS", s / 86400, s / 3600 % 24, s / 60 % 60, s % 60);
}

int next_control_row(TableRef t, uint32_t status_col, uint32_t start, bool valid_only, const char* name,
                     uint32_t log_level, uint32_t* found) {
  Cell c;
  while (start <= kIndexMax) {
    cell_read(t, 1, start, 0, 0, &c);
    if (c.no_row() || (c.rc == 0 && c.status == 0 && !c.in_column(t, 1))) return 0;
    if (!c.ok()) {
      event_logf(log_level, LOGMOD_RMON, "%s, index=%u, SNMP_ERR=%d!", name, start, c.status);
      ++start;
      continue;
    }
    const uint32_t at = c.index();
    if (at <= start) return 0;  // a reply that does not move on ends the walk
    if (!valid_only) {
      *found = at;
      return 1;
    }
    Cell s;
    if (cell_read(t, status_col, at, 0, 1, &s) == 0 && s.ok() && s.u32() == kValid) {
      *found = at;
      return 1;
    }
    start = at;
  }
  return 0;
}

int next_data_row(TableRef t, uint32_t ctrl, uint32_t start, const char* name, uint32_t* found) {
  Cell c;
  // Retries after failed reads are bounded; a row that answers moves the
  // start strictly up, so the walk ends and shows each row once.
  uint32_t retries = 0;
  while (retries <= kIndexMax) {
    cell_read(t, 2, ctrl, start, 0, &c);
    if (c.no_row() || (c.rc == 0 && c.status == 0 && (!c.in_column(t, 2) || c.index() != ctrl))) return 0;
    if (!c.ok()) {
      event_logf(LOG_INFO, LOGMOD_RMON, "%s, index=%u, SNMP_ERR=%d!", name, start, c.status);
      if (start == UINT32_MAX) return 0;
      ++start;
      ++retries;
      continue;
    }
    if (c.data_index() <= start) return 0;
    *found = c.data_index();
    return 1;
  }
  return 0;
}

int free_index(TableRef t, uint32_t status_col, uint32_t* index, bool* reuse) {
  *reuse = false;
  uint32_t s = 0;
  Cell c;
  while (s < kIndexMax) {
    cell_read(t, status_col, s, 0, 0, &c);
    if (c.no_row() || (c.rc == 0 && c.status == 0 && !c.in_column(t, status_col))) {
      *index = s + 1;
      return 0;
    }
    if (!c.ok()) return -1;
    const uint32_t at = c.index();
    if (at > s + 1) {
      *index = s + 1;
      return 0;
    }
    if (at <= s) return -1;
    if (c.u32() == kUnderCreation) {
      *index = at;
      *reuse = true;
      return 0;
    }
    s = at;
  }
  return -1;
}

bool form_number(const char* text, uint32_t lo, uint32_t hi, uint32_t* out) {
  uint32_t v = 0;
  if (!web_form_u32(text, hi, &v) || v < lo) return false;
  *out = v;
  return true;
}

bool form_text(const char* text) {
  if (text == nullptr) return false;
  size_t n = 0;
  for (; text[n] != '\0'; ++n) {
    if (n >= kTextMax) return false;
    const unsigned char ch = static_cast<unsigned char>(text[n]);
    if (ch < 0x20 || ch > 0x7e) return false;
  }
  return true;
}

// ---- what the tags and handlers share ------------------------------------------------

void block_set(WebRequest* req, uintptr_t key, uint32_t v) {
  auto* p = static_cast<uint32_t*>(ssp_private_alloc(req, key, sizeof(uint32_t)));
  if (p != nullptr) *p = v;
}

bool block_get(WebRequest* req, uintptr_t key, uint32_t* v) {
  auto* p = static_cast<uint32_t*>(ssp_private_get(req, key));
  if (p == nullptr) return false;
  *v = *p;
  return true;
}

uint32_t block_value(WebRequest* req, uintptr_t key) {
  uint32_t v = 0;
  block_get(req, key, &v);
  return v;
}

bool tag_read(const char* tag, TableRef t, uint32_t col, uint32_t i, uint32_t j, Cell* c, SspTagResult* result,
              bool zero_on_fail) {
  cell_read(t, col, i, j, 1, c);
  if (c->rc != 0) {
    event_logf(LOG_WARNING, LOGMOD_RMON, "%s %s!!! snmp_status=%d,ret->type=%d\n", tag, "falhou", c->status,
               c->type);
  }
  if (c->status != 0) {
    ssp_tag_string(result, "SNMP Error");
    return false;
  }
  if (c->rc != 0) {
    if (zero_on_fail) ssp_tag_int(result, 0);
    return false;
  }
  return true;
}

void tag_number(WebRequest* req, SspTagResult* result, const Cell& c) {
  if (c.type == kRmonAsnInteger) {
    ssp_tag_printf(req, result, "%d", static_cast<int32_t>(c.u32()));
  } else {
    ssp_tag_printf(req, result, "%llu", static_cast<unsigned long long>(c.u64()));
  }
}

void tag_text(WebRequest* req, SspTagResult* result, const Cell& c, bool nbsp) {
  char buf[kRmonLogDescrMax + 1] = {};
  const std::string_view s = c.text();
  std::memcpy(buf, s.data(), s.size() < sizeof buf - 1 ? s.size() : sizeof buf - 1);
  if (buf[0] == '\0') {
    if (nbsp) ssp_tag_string(result, "&nbsp;");
    return;
  }
  ssp_tag_escaped(req, result, buf);
}

int error_page(SspHandlerCall* call, WebRequest* req, const char* title, const char* message) {
  return web_error_page(call, req, title, message, kWebRetryText, kWebRetryAction);
}

}  // namespace rmon_pages

using namespace rmon_pages;

namespace {

// Saves the "rmon" item after a change the page made: 0, or the error page
// when the NVRAM did not take it.
int saved(SspHandlerCall* call, WebRequest* req, const char* title) {
  if (config_save_item("rmon") == 1) return 0;
  event_logf(LOG_ERROR, LOGMOD_RMON, "%s\n", "RMON: falha ao salvar na nvram");
  return error_page(call, req, title, "N\xe3o \xe9 poss\xedvel salvar na nvram");
}

// ---- writes -----------------------------------------------------------------------

int write_int(TableRef t, uint32_t col, uint32_t index, uint32_t v) {
  int32_t value = static_cast<int32_t>(v);
  oid_val o{kRmonAsnInteger, 4, &value};
  int32_t status = 0;
  const int32_t rc = rmon_intf_set(t.group, t.table, col - 1, index, &o, 3, &status);
  return rc != 0 || status != 0 ? -1 : 0;
}

int write_text(TableRef t, uint32_t col, uint32_t index, const char* text) {
  char buf[kTextMax + 1] = {};
  std::snprintf(buf, sizeof buf, "%s", text);
  oid_val o{kRmonAsnOctetStr, static_cast<uint16_t>(std::strlen(buf)), buf};
  int32_t status = 0;
  const int32_t rc = rmon_intf_set(t.group, t.table, col - 1, index, &o, 3, &status);
  return rc != 0 || status != 0 ? -1 : 0;
}

int write_variable(uint32_t index, uint32_t counter, uint32_t port) {
  uint32_t id[12] = {1, 3, 6, 1, 2, 1, 16, 1, 1, 1, counter + 2, port};
  oid_val o{kRmonAsnOid, 12, id};
  int32_t status = 0;
  const int32_t rc = rmon_intf_set(kAlarm.group, kAlarm.table, 2, index, &o, 3, &status);
  return rc != 0 || status != 0 ? -1 : 0;
}

// value="text" for a form field (nothing when empty).
void tag_value_attr(WebRequest* req, SspTagResult* result, const Cell& c) {
  char buf[kRmonOwnerMax + 1] = {};
  const std::string_view s = c.text();
  std::memcpy(buf, s.data(), s.size() < sizeof buf - 1 ? s.size() : sizeof buf - 1);
  if (buf[0] == '\0') return;
  // Escaped into the tag buffer first, then framed.
  SspTagResult inner;
  ssp_tag_escaped(req, &inner, buf);
  char escaped[kSspTagBufferSize] = {};
  if (inner.kind == SSP_TAG_BYTES && inner.str != nullptr) {
    std::memcpy(escaped, inner.str, inner.length < sizeof escaped - 1 ? inner.length : sizeof escaped - 1);
  } else if (inner.str != nullptr) {
    std::snprintf(escaped, sizeof escaped, "%s", inner.str);
  }
  ssp_tag_printf(req, result, "value=\"%s\"", escaped);
}

// ---- alarms ------------------------------------------------------------------------

constexpr const char* kAlarmSetTitle = "Configurar tabela de alarmes RMON";
constexpr const char* kEventSetTitle = "Configurar tabela de eventos RMON";
constexpr const char* kCreateFailed = "Falha ao criar entrada de Novo Evento!";

constexpr const char* kAlarmMessages[9] = {
    "Definir o RMON_Alarm.Interval falhou!",         "Definir o RMON_Alarm.Variable falhou!",
    "Definir o RMON_Alarm.SampleType falhou!",       "Definir o RMON_Alarm.StartupAlarm falhou!",
    "Definir o RMON_Alarm.RisingThreshold falhou!",  "Definir o RMON_Alarm.FallingThreshold falhou!",
    "Definir o RMON_Alarm.RisingEventIndex falhou!", "Definir o RMON_Alarm.FallingEventIndex falhou!",
    "Definir o RMON_Alarm.Owner falhou!",
};
// The column (1-based) each message stands for.
constexpr uint32_t kAlarmColumns[9] = {2, 3, 4, 6, 7, 8, 9, 10, 11};

constexpr const char* kEventMessages[4] = {
    "Definir o RMON_Event.EventType falhou!",
    "Definir o RMON_Event.Description falhou!",
    "Definir o RMON_Event.Community falhou!",
    "Definir o RMON_Event.Owner falhou!",
};

// The alarm or event a tag shows.
uint32_t form_row(WebRequest* req, SspHandler modify, SspHandler create) {
  uint32_t v = 0;
  if (block_get(req, ssp_key(modify), &v)) return v;
  block_get(req, ssp_key(create), &v);
  return v;
}

int create_row(SspHandlerCall* call, WebRequest* req, TableRef t, uint32_t status_col, SspHandler owner,
               const char* title) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t index = 0;
  bool reuse = false;
  if (free_index(t, status_col, &index, &reuse) != 0) {
    event_logf(LOG_WARNING, LOGMOD_RMON, "%s!!!\n", t.group == 3 ? "criacao de linha de alarme falhou"
                                                                 : "criacao de linha falhou");
    return error_page(call, req, title, kCreateFailed);
  }
  block_set(req, ssp_key(owner), index);
  if (!reuse && rmonlite_entry_status_set(t.group, t.table, index, 2) != 0) {
    if (t.group == 3) {
      event_logf(LOG_WARNING, LOGMOD_RMON, "%s!!!\n", "criacao de linha de alarme falhou");
    } else {
      event_logf(LOG_WARNING, LOGMOD_RMON, "%s %s!!!\n", "ssphandler_rmonlite_event_create_cgi",
                 "criacao de linha falhou");
    }
    return error_page(call, req, title, kCreateFailed);
  }
  return 0;
}

int delete_row(SspHandlerCall* call, WebRequest* req, TableRef t, const char* title, const char* message) {
  if (call->op == SSP_OP_CGI) {
    uint32_t index = 0;
    if (!form_number(web_form_value(call, 0), 1, kIndexMax, &index)) return error_page(call, req, title, message);
    rmonlite_entry_status_set(t.group, t.table, index, 4);
  }
  return saved(call, req, title);
}

}  // namespace

int ssphandler_rmonlite_alarm_create_cgi(SspHandlerCall* call, WebRequest* req) {
  return create_row(call, req, kAlarm, 12, ssphandler_rmonlite_alarm_create_cgi, "Criar tabela de alarmes RMON");
}

int ssphandler_rmonlite_alarm_modify_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t index = 0;
  if (!form_number(web_form_value(call, 0), 1, kIndexMax, &index)) {
    return error_page(call, req, kAlarmSetTitle, kAlarmMessages[0]);
  }
  block_set(req, ssp_key(ssphandler_rmonlite_alarm_modify_cgi), index);
  if (call->count < 2) return 0;

  // The whole form is checked before the row is touched.
  const uint32_t n = web_port_count();
  uint32_t interval, port, counter, sample, startup, rising, falling, rise_ev, fall_ev;
  const char* owner = web_form_value(call, 10);
  int bad = -1;
  if (!form_number(web_form_value(call, 1), 1, kIntervalMax, &interval)) {
    bad = 0;
  } else if (!form_number(web_form_value(call, 2), 0, n, &port) ||
             !form_number(web_form_value(call, 3), 0, 17, &counter) || (port == 0) != (counter == 0)) {
    bad = 1;
  } else if (!form_number(web_form_value(call, 4), 1, 2, &sample)) {
    bad = 2;
  } else if (!form_number(web_form_value(call, 5), 1, 3, &startup)) {
    bad = 3;
  } else if (!form_number(web_form_value(call, 6), 0, kThresholdMax, &rising)) {
    bad = 4;
  } else if (!form_number(web_form_value(call, 7), 0, kThresholdMax, &falling)) {
    bad = 5;
  } else if (!form_number(web_form_value(call, 8), 0, kIndexMax, &rise_ev)) {
    bad = 6;
  } else if (!form_number(web_form_value(call, 9), 0, kIndexMax, &fall_ev)) {
    bad = 7;
  } else if (call->count < 11 || !form_text(owner)) {
    bad = 8;
  }
  if (bad >= 0) return error_page(call, req, kAlarmSetTitle, kAlarmMessages[bad]);

  // A row that cannot be put under creation (none by that index) is not
  // written.
  if (rmonlite_entry_status_set(kAlarm.group, kAlarm.table, index, 3) != 0) {
    event_logf(LOG_WARNING, LOGMOD_RMON, "%s, var_id=%u, %s!", "ssphandler_rmonlite_alarm_modify_cgi", 11u,
               "rmonp set falhou!");
    return error_page(call, req, kAlarmSetTitle, kAlarmMessages[0]);
  }
  const uint32_t values[9] = {interval, 0, sample, startup, rising, falling, rise_ev, fall_ev, 0};
  for (uint32_t k = 0; k < 9; ++k) {
    int rc = 0;
    if (k == 1) {
      if (counter == 0) continue;
      rc = write_variable(index, counter, port);
    } else if (k == 8) {
      rc = write_text(kAlarm, kAlarmColumns[k], index, owner);
    } else {
      rc = write_int(kAlarm, kAlarmColumns[k], index, values[k]);
    }
    if (rc != 0) {
      event_logf(LOG_WARNING, LOGMOD_RMON, "%s, var_id=%u, %s!", "ssphandler_rmonlite_alarm_modify_cgi",
                 kAlarmColumns[k] - 1, "rmonp set falhou!");
      return error_page(call, req, kAlarmSetTitle, kAlarmMessages[k]);
    }
  }
  rmonlite_entry_status_set(kAlarm.group, kAlarm.table, index, 1);
  event_logf(LOG_INFO, LOGMOD_RMON, "%s %u, %s!\n", "Alarme indice", index, "entrada(s) modificada(s)");
  return saved(call, req, kAlarmSetTitle);
}

int ssphandler_rmonlite_alarm_delete_cgi(SspHandlerCall* call, WebRequest* req) {
  return delete_row(call, req, kAlarm, kAlarmSetTitle, "\xcdndice de alarme inv\xe1lido!");
}

int ssphandler_rmonlite_event_create_cgi(SspHandlerCall* call, WebRequest* req) {
  return create_row(call, req, kEvent, 7, ssphandler_rmonlite_event_create_cgi, "Criar tabela de eventos RMON");
}

int ssphandler_rmonlite_event_modify_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t index = 0;
  if (!form_number(web_form_value(call, 0), 1, kIndexMax, &index)) {
    return error_page(call, req, kEventSetTitle, kEventMessages[0]);
  }
  block_set(req, ssp_key(ssphandler_rmonlite_event_modify_cgi), index);
  if (call->count < 2) return 0;

  const char* desc = web_form_value(call, 1);
  const char* community = web_form_value(call, 3);
  const char* owner = web_form_value(call, 4);
  uint32_t type = 0;
  int bad = -1;
  if (!form_number(web_form_value(call, 2), 1, 4, &type)) {
    bad = 0;
  } else if (!form_text(desc)) {
    bad = 1;
  } else if (!form_text(community)) {
    bad = 2;
  } else if (call->count < 5 || !form_text(owner)) {
    bad = 3;
  }
  if (bad >= 0) return error_page(call, req, kEventSetTitle, kEventMessages[bad]);

  if (rmonlite_entry_status_set(kEvent.group, kEvent.table, index, 3) != 0) {
    event_logf(LOG_WARNING, LOGMOD_RMON, "%s, var_id=%u, %s!", "ssphandler_rmonlite_event_modify_cgi", 6u,
               "criacao de linha falhou");
    return error_page(call, req, kEventSetTitle, kEventMessages[0]);
  }
  struct Step {
    uint32_t column;
    const char* text;  // null: the type
  };
  const Step steps[4] = {{3, nullptr}, {2, desc}, {4, community}, {6, owner}};
  for (uint32_t k = 0; k < 4; ++k) {
    const int rc = steps[k].text == nullptr ? write_int(kEvent, 3, index, type)
                                            : write_text(kEvent, steps[k].column, index, steps[k].text);
    if (rc != 0) {
      event_logf(LOG_WARNING, LOGMOD_RMON, "%s, var_id=%u, %s!", "ssphandler_rmonlite_event_modify_cgi",
                 steps[k].column - 1, "criacao de linha falhou");
      return error_page(call, req, kEventSetTitle, kEventMessages[k]);
    }
  }
  rmonlite_entry_status_set(kEvent.group, kEvent.table, index, 1);
  event_logf(LOG_INFO, LOGMOD_RMON, "%s %u, %s!\n", "evento indice", index, "entrada(s) modificada(s)");
  return saved(call, req, kEventSetTitle);
}

int ssphandler_rmonlite_event_delete_cgi(SspHandlerCall* call, WebRequest* req) {
  uint32_t index = 0;
  if (call->op == SSP_OP_CGI && form_number(web_form_value(call, 0), 1, kIndexMax, &index)) {
    // An alarm's line needs its events: one that a valid alarm names stays.
    if (const uint32_t alarm = rmon_alarm_naming_event(index); alarm != 0) {
      char message[96];
      std::snprintf(message, sizeof message, "O evento %u \xe9 usado pelo alarme %u: exclua ou altere o alarme antes.",
                    index, alarm);
      return error_page(call, req, kEventSetTitle, message);
    }
  }
  return delete_row(call, req, kEvent, kEventSetTitle, "\xcdndice de evento inv\xe1lido!");
}

// ---- the alarm and event lists ---------------------------------------------------------

int ssploop_rmonalarm_tag_index(const SspTagParams*, uint32_t index, WebRequest* req) {
  const uint32_t start = index == 0 ? 0 : block_value(req, ssp_key(ssploop_rmonalarm_tag_index));
  uint32_t found = 0;
  if (index >= kIndexMax ||
      next_control_row(kAlarm, 12, start, true, "ssploop_rmonalarm_tag_index", LOG_INFO, &found) == 0) {
    block_set(req, ssp_key(ssploop_rmonalarm_tag_index), 0);
    return 0;
  }
  block_set(req, ssp_key(ssploop_rmonalarm_tag_index), found);
  return 1;
}

int ssploop_rmonevent_tag_index(const SspTagParams*, uint32_t index, WebRequest* req) {
  const uint32_t start = index == 0 ? 0 : block_value(req, ssp_key(ssploop_rmonevent_tag_index));
  uint32_t found = 0;
  if (index >= kIndexMax ||
      next_control_row(kEvent, 7, start, true, "ssploop_rmonevent_tag_index", LOG_WARNING, &found) == 0) {
    block_set(req, ssp_key(ssploop_rmonevent_tag_index), 0);
    return 0;
  }
  block_set(req, ssp_key(ssploop_rmonevent_tag_index), found);
  return 1;
}

void sspvar_rmonalarm_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  static constexpr const char* kTag = "sspvar_rmonalarm_tag_ssi";
  const uint32_t code = params->p[0];
  const uint32_t p1 = params->p[1];
  const bool editing = block_value(req, ssp_key(ssphandler_rmonlite_alarm_modify_cgi)) != 0;
  uint32_t index;
  if (p1 == kEditedRow) {
    index = form_row(req, ssphandler_rmonlite_alarm_modify_cgi, ssphandler_rmonlite_alarm_create_cgi);
  } else if (p1 == 2 && req->loop_depth == 0) {
    index = block_value(req, ssp_key(ssphandler_rmonlite_alarm_modify_cgi));
  } else {
    index = block_value(req, ssp_key(ssploop_rmonalarm_tag_index));
  }
  Cell c;
  switch (code) {
    case 8:
      ssp_tag_string(result, "3600");
      return;
    case 10:
    case 12:
      ssp_tag_string(result, "65536");
      return;
    case 14:
      if (editing && p1 == kEditedRow) {
        ssp_tag_printf(req, result, "Modify, Index %02u", index);
      } else {
        ssp_tag_string(result, "Create New Alarm");
      }
      return;
    default:
      break;
  }
  static constexpr uint8_t kColumn[21] = {1, 3, 0, 3, 4, 6, 9, 10, 0, 2, 0, 7, 0, 8, 0, 11, 3, 4, 5, 6, 11};
  if (code > 20 || kColumn[code] == 0) return;
  const bool integer = code != 15 && code != 16 && code != 17 && code != 19 && code != 20;
  if (!tag_read(kTag, kAlarm, kColumn[code], index, 0, &c, result, integer)) return;
  uint32_t port = 0;
  switch (code) {
    case 1:
      ssp_tag_int(result, static_cast<int32_t>(alarm_counter_of(c, &port)));
      break;
    case 3:
      alarm_counter_of(c, &port);
      ssp_tag_int(result, static_cast<int32_t>(port));
      break;
    case 15:
      tag_value_attr(req, result, c);
      break;
    case 16: {
      char text[64];
      const uint32_t counter = alarm_counter_of(c, &port);
      alarm_variable_text(text, sizeof text, counter, port, web_port_count());
      ssp_tag_printf(req, result, "%s", text);
      break;
    }
    case 17:
      ssp_tag_string(result, c.u32() == 1 ? "Absoluta" : c.u32() == 2 ? "Delta" : "");
      break;
    case 19: {
      static const char* const kStartup[4] = {"", "Subida", "Descida", "Subida/Descida"};
      ssp_tag_string(result, c.u32() < 4 ? kStartup[c.u32()] : "");
      break;
    }
    case 20:
      tag_text(req, result, c, true);
      break;
    default:
      tag_number(req, result, c);
      break;
  }
}

void sspvar_rmonevent_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  static constexpr const char* kTag = "sspvar_rmonevent_tag_ssi";
  const uint32_t code = params->p[0];
  const uint32_t p1 = params->p[1];
  const bool edited_row = p1 == kEditedRow;
  const uint32_t index = edited_row ? form_row(req, ssphandler_rmonlite_event_modify_cgi,
                                               ssphandler_rmonlite_event_create_cgi)
                                    : block_value(req, ssp_key(ssploop_rmonevent_tag_index));
  if (code == 0) {
    ssp_tag_int(result, static_cast<int32_t>(index));
    return;
  }
  if (code == 5) {
    if (edited_row && block_value(req, ssp_key(ssphandler_rmonlite_event_modify_cgi)) != 0) {
      ssp_tag_printf(req, result, "Modify, Index %02u", index);
    } else {
      ssp_tag_string(result, "Create New Event");
    }
    return;
  }
  static constexpr uint8_t kColumn[15] = {0, 3, 5, 6, 2, 0, 3, 3, 3, 3, 4, 6, 2, 3, 4};
  if (code > 14 || kColumn[code] == 0) return;
  Cell c;
  if (!tag_read(kTag, kEvent, kColumn[code], index, 0, &c, result, code == 13)) return;
  switch (code) {
    case 1: {
      static const char* const kTypes[5] = {"(Outra)", "Nenhum", "Log", "Trap", "Log e Trap"};
      ssp_tag_string(result, c.u32() < 5 ? kTypes[c.u32()] : kTypes[0]);
      break;
    }
    case 2: {
      char text[64];
      ticks_text(text, sizeof text, c.u32());
      ssp_tag_printf(req, result, "%s", text);
      break;
    }
    case 3:
    case 12:
    case 14:
      tag_text(req, result, c, true);
      break;
    case 4:
      tag_text(req, result, c, false);
      break;
    case 6:
    case 7:
    case 8:
    case 9:
      ssp_tag_string(result, c.u32() == code - 5 ? "Checked" : " ");
      break;
    case 10:
    case 11:
      tag_value_attr(req, result, c);
      break;
    default:
      tag_number(req, result, c);
      break;
  }
}
