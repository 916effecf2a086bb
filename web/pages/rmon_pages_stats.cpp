// The RMON statistics, history control, history sample and event-log
// pages, on the machinery of rmon_pages.cpp.
#include <cstdio>
#include <cstring>

#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "managers/rmon/rmon_probe.h"
#include "web/pages/rmon_pages.h"
#include "web/pages/web_common.h"

int ssphandler_rmonlite_stat_port_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_rmonlite_histctrl_modify_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_rmonlite_histstat_index_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_rmonlite_eventlog_index_cgi(SspHandlerCall* call, WebRequest* req);
int ssploop_rmonhistctrl_tag_index(const SspTagParams* params, uint32_t index, WebRequest* req);
int ssploop_rmonhist_stat_tag_index(const SspTagParams* params, uint32_t index, WebRequest* req);
int ssploop_rmoneventlog_tag_index(const SspTagParams* params, uint32_t index, WebRequest* req);

using namespace rmon_pages;

namespace {

constexpr const char* kNotSaved = "N\xe3o \xe9 poss\xedvel salvar na nvram";

// Two-digit port numbers, "G1"/"G2" for the last two user ports.
void port_name(WebRequest* req, SspTagResult* result, uint32_t port, uint32_t n, const char* g1) {
  if (n > 0 && port == n - 1) {
    ssp_tag_string(result, g1);
  } else if (n > 0 && port == n) {
    ssp_tag_string(result, "G2");
  } else {
    ssp_tag_printf(req, result, "%02u", port);
  }
}

}  // namespace

// ---- statistics ------------------------------------------------------------------------

int ssphandler_rmonlite_stat_port_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  static constexpr const char* kTitle = "Estat\xedsticas RMON";
  uint32_t port = 0;
  if (!form_number(web_form_value(call, 0), 1, web_port_count(), &port)) {
    return error_page(call, req, kTitle, "Porta inv\xe1lida!");
  }
  block_set(req, ssp_key(ssphandler_rmonlite_stat_port_cgi), port);
  if (call->count < 2) return 0;
  uint32_t action = 0;
  if (!form_number(web_form_value(call, 1), 0, 3, &action)) {
    return error_page(call, req, kTitle, "Opera\xe7\xe3o inv\xe1lida!");
  }
  static constexpr uint32_t kOperation[4] = {0, 1, 3, 5};
  rmonlite_entry_status_set(kEtherStats.group, kEtherStats.table, port, kOperation[action]);
  if (config_save_item("rmon") != 1) return error_page(call, req, kTitle, kNotSaved);
  return 0;
}

void sspvar_rmonstat_const_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  if (params->p[0] <= 3) ssp_tag_int(result, params->p[0]);
}

void sspvar_rmonstat_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  static constexpr const char* kTag = "sspvar_rmonstat_tag_ssi";
  const uint32_t code = params->p[0];
  const uint32_t n = web_port_count();
  uint32_t port = params->p[1] == kPortOfForm ? block_value(req, ssp_key(ssphandler_rmonlite_stat_port_cgi))
                                              : static_cast<uint32_t>(params->p[1]) + 1;
  if (code == 26 || code == 27) port += n - n / 2;
  switch (code) {
    case 2:
      if (n >= 2 && port + 2 > n && port <= n) {
        ssp_tag_printf(req, result, "G%u", port + 2 - n);
      } else {
        ssp_tag_printf(req, result, "%02u", port);
      }
      return;
    case 3:
      ssp_tag_printf(req, result, "%02u", port);
      return;
    default:
      break;
  }
  if (port == 0 || port > n) return;
  Cell c;
  if (code == 0) {
    if (tag_read(kTag, kEtherStats, 1, port, 0, &c, result, false)) port_name(req, result, c.u32(), n, " G1");
    return;
  }
  uint32_t col = 0;
  if (code == 1 || code == 24 || code == 27 || code == 4 || code == 5) {
    col = 21;
  } else if (code >= 6 && code <= 22) {
    col = code - 3;
  } else if (code == 23 || code == 25 || code == 26) {
    col = 20;
  } else {
    return;
  }
  if (!tag_read(kTag, kEtherStats, col, port, 0, &c, result, false)) return;
  const bool valid = c.u32() == kValid;
  if (col == 20) {
    tag_text(req, result, c, false);
  } else if (code == 4) {
    ssp_tag_printf(req, result, "'%s'", valid ? "Desativar" : "Ativar");
  } else if (code == 5) {
    ssp_tag_string(result, valid ? " " : "disabled");
  } else if (col == 21) {
    ssp_tag_string(result, valid ? "<FONT color=green>Ativado" : "Desativado");
  } else {
    tag_number(req, result, c);
  }
}

// ---- history control -----------------------------------------------------------------

int ssphandler_rmonlite_histctrl_modify_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  static constexpr const char* kTitle = "Modificar tabela de controle de hist\xf3rico RMON";
  static constexpr const char* kInterval = "Definir o RMON_HistCtrl.Interval falhou!";
  static constexpr const char* kOwner = "Definir o RMON_HistCtrl.Owner falhou!";
  uint32_t index = 0;
  if (!form_number(web_form_value(call, 0), 1, kIndexMax, &index)) return error_page(call, req, kTitle, kInterval);
  block_set(req, ssp_key(ssphandler_rmonlite_histctrl_modify_cgi), index);
  if (call->count < 2) return 0;

  uint32_t old_status = 0, enable = 0, interval = 0;
  if (!form_number(web_form_value(call, 1), 1, 4, &old_status)) return error_page(call, req, kTitle, kInterval);
  const bool active = old_status == kValid;
  const char* owner = web_form_value(call, 3);
  if (active) {
    if (!form_number(web_form_value(call, 2), 1, 2, &enable)) return error_page(call, req, kTitle, kInterval);
  } else {
    if (!form_number(web_form_value(call, 2), 1, kIntervalMax, &interval)) {
      return error_page(call, req, kTitle, kInterval);
    }
    if (call->count < 4 || !form_text(owner)) return error_page(call, req, kTitle, kOwner);
    if (!form_number(web_form_value(call, 4), 1, 2, &enable)) return error_page(call, req, kTitle, kInterval);
  }
  const uint32_t new_status = enable == 1 ? kValid : kUnderCreation;
  if (!active) {
    int32_t value = static_cast<int32_t>(interval);
    oid_val v{kRmonAsnInteger, 4, &value};
    int32_t status = 0;
    if (rmon_intf_set(kHistControl.group, kHistControl.table, 4, index, &v, 3, &status) != 0 || status != 0) {
      event_logf(LOG_WARNING, LOGMOD_RMON, "%s, rmonp_var_set(var=%d) %s!", "ssphandler_rmonlite_histctrl_modify_cgi",
                 4, "falhou");
      return error_page(call, req, kTitle, kInterval);
    }
    char text[kTextMax + 1] = {};
    std::snprintf(text, sizeof text, "%s", owner);
    oid_val o{kRmonAsnOctetStr, static_cast<uint16_t>(std::strlen(text)), text};
    status = 0;
    if (rmon_intf_set(kHistControl.group, kHistControl.table, 5, index, &o, 3, &status) != 0 || status != 0) {
      event_logf(LOG_WARNING, LOGMOD_RMON, "%s, rmonp_var_set(var=%d) %s!", "ssphandler_rmonlite_histctrl_modify_cgi",
                 5, "falhou");
      return error_page(call, req, kTitle, kOwner);
    }
  }
  if (new_status != old_status)
    rmonlite_entry_status_set(kHistControl.group, kHistControl.table, index, new_status == kValid ? 1 : 3);
  // A row under creation that stays so has a new interval and owner too.
  if ((!active || new_status != old_status) && config_save_item("rmon") != 1)
    return error_page(call, req, kTitle, kNotSaved);
  return 0;
}

int ssploop_rmonhistctrl_tag_index(const SspTagParams* params, uint32_t index, WebRequest* req) {
  const uint32_t start = index == 0 ? 0 : block_value(req, ssp_key(ssploop_rmonhistctrl_tag_index));
  uint32_t found = 0;
  if (index >= kIndexMax || next_control_row(kHistControl, 7, start, params->p[0] == kValidOnly,
                                             "ssploop_rmonhistctrl_tag_index", LOG_INFO, &found) == 0) {
    block_set(req, ssp_key(ssploop_rmonhistctrl_tag_index), 0);
    return 0;
  }
  block_set(req, ssp_key(ssploop_rmonhistctrl_tag_index), found);
  return 1;
}

void sspvar_rmonhistctrl_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  static constexpr const char* kTag = "sspvar_rmonhistctrl_tag_ssi";
  const uint32_t code = params->p[0];
  const uint32_t index = params->p[1] == kPortOfForm ? block_value(req, ssp_key(ssphandler_rmonlite_histctrl_modify_cgi))
                                                     : block_value(req, ssp_key(ssploop_rmonhistctrl_tag_index));
  if (code == 0) {
    ssp_tag_int(result, static_cast<int32_t>(index));
    return;
  }
  if (code == 7) {
    ssp_tag_int(result, static_cast<int32_t>(kIntervalMax));
    return;
  }
  static constexpr uint8_t kColumn[12] = {0, 2, 3, 4, 5, 6, 7, 0, 7, 7, 7, 7};
  if (code > 11 || kColumn[code] == 0) return;
  Cell c;
  const bool integer = code >= 2 && code <= 4;
  if (!tag_read(kTag, kHistControl, kColumn[code], index, 0, &c, result, integer || code == 8)) return;
  const bool valid = c.u32() == kValid;
  switch (code) {
    case 1: {
      const uint32_t n = web_port_count();
      const uint32_t port = c.length > 0 ? c.subid(c.length - 1u) : 0;
      if (port <= n) port_name(req, result, port, n, "G1");
      break;
    }
    case 5:
      tag_text(req, result, c, true);
      break;
    case 6:
      ssp_tag_string(result, valid ? "<FONT color=green>Ativar" : "Desativado");
      break;
    case 8:
      ssp_tag_printf(req, result, "%d", static_cast<int32_t>(c.u32()));
      break;
    case 9:
      ssp_tag_string(result, valid ? "Disabled" : " ");
      break;
    case 10:
      ssp_tag_string(result, valid ? "Checked" : " ");
      break;
    case 11:
      ssp_tag_string(result, valid ? " " : "Checked");
      break;
    default:
      tag_number(req, result, c);
      break;
  }
}

// ---- history samples and the event log ------------------------------------------------

namespace {

// The control row a sample or log page shows, from its form: kept under key,
// 0 when the form names none.
void keep_control_index(SspHandlerCall* call, WebRequest* req, uintptr_t key) {
  uint32_t index = 0;
  if (!form_number(web_form_value(call, 0), 1, kIndexMax, &index)) index = 0;
  block_set(req, key, index);
}

// One pass of a loop over the data rows of the control row kept under
// ctrl_key: the row found is kept under row_key for the tags of the pass.
int data_row_pass(WebRequest* req, TableRef table, uintptr_t ctrl_key, uintptr_t row_key, const char* name,
                  uint32_t index) {
  const uint32_t ctrl = block_value(req, ctrl_key);
  const uint32_t start = index == 0 ? 0 : block_value(req, row_key);
  uint32_t found = 0;
  if (ctrl == 0 || index >= kIndexMax || next_data_row(table, ctrl, start, name, &found) == 0) {
    block_set(req, row_key, 0);
    return 0;
  }
  block_set(req, row_key, found);
  return 1;
}

}  // namespace

int ssphandler_rmonlite_histstat_index_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op == SSP_OP_CGI) keep_control_index(call, req, ssp_key(ssphandler_rmonlite_histstat_index_cgi));
  return 0;
}

int ssphandler_rmonlite_eventlog_index_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op == SSP_OP_CGI) keep_control_index(call, req, ssp_key(ssphandler_rmonlite_eventlog_index_cgi));
  return 0;
}

int ssploop_rmonhist_stat_tag_index(const SspTagParams*, uint32_t index, WebRequest* req) {
  return data_row_pass(req, kEtherHistory, ssp_key(ssphandler_rmonlite_histstat_index_cgi),
                       ssp_key(ssploop_rmonhist_stat_tag_index), "ssploop_rmonhist_stat_tag_index", index);
}

int ssploop_rmoneventlog_tag_index(const SspTagParams*, uint32_t index, WebRequest* req) {
  return data_row_pass(req, kLog, ssp_key(ssphandler_rmonlite_eventlog_index_cgi),
                       ssp_key(ssploop_rmoneventlog_tag_index), "ssploop_rmoneventlog_tag_index", index);
}

void sspvar_rmonhist_stat_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t code = params->p[0];
  const uint32_t ctrl = block_value(req, ssp_key(ssphandler_rmonlite_histstat_index_cgi));
  const uint32_t sample = block_value(req, ssp_key(ssploop_rmonhist_stat_tag_index));
  if (code == 0) {
    ssp_tag_int(result, static_cast<int32_t>(ctrl));
  } else if (code == 2) {
    ssp_tag_printf(req, result, "%u", sample);
  } else if (code >= 4 && code <= 15) {
    Cell c;
    if (tag_read("sspvar_rmonhist_stat_tag_ssi", kEtherHistory, code, ctrl, sample, &c, result, false)) {
      tag_number(req, result, c);
    }
  }
}

void sspvar_rmoneventlog_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  static constexpr const char* kTag = "sspvar_rmoneventlog_tag_ssi";
  const uint32_t code = params->p[0];
  const uint32_t ctrl = block_value(req, ssp_key(ssphandler_rmonlite_eventlog_index_cgi));
  const uint32_t entry = block_value(req, ssp_key(ssploop_rmoneventlog_tag_index));
  if (code == 0) {
    ssp_tag_int(result, static_cast<int32_t>(ctrl));
    return;
  }
  if (code > 4) return;
  Cell c;
  if (!tag_read(kTag, kLog, code, ctrl, entry, &c, result, code <= 3)) return;
  if (code == 3) {
    char text[64];
    ticks_text(text, sizeof text, c.u32());
    ssp_tag_printf(req, result, "%s", text);
  } else if (code == 4) {
    tag_text(req, result, c, true);
  } else {
    tag_number(req, result, c);
  }
}
