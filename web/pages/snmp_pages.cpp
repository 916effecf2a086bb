// The SNMP settings page (agent and notifications on or off, engine ID) and
// the group pages, with what every SNMP table page shares: list pages of
// five rows, a row page that shows and edits the row opened last, and a
// form for a new row. The tables are the SNMP store's; every change goes
// through its operations and saves "snmp". A form is checked whole before
// anything changes.
#include "web/pages/snmp_pages.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "core/net/addr_parse.h"
#include "managers/snmpcfg/snmpcfg.h"
#include "managers/snmpcfg/snmpcfg_cascade.h"
#include "managers/snmpcfg/snmpcfg_text.h"
#include "web/pages/web_common.h"

int ssphandler_showgroup_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_pagegroup_cgi(SspHandlerCall* call, WebRequest* req);

namespace snmp_pages {

std::atomic<uint32_t> current_group{0};
std::atomic<uint32_t> current_user{0};
std::atomic<uint32_t> current_community{0};
std::atomic<uint32_t> current_trap{0};

uint32_t list_page(WebRequest* req, SspHandler pager) {
  const auto* page = static_cast<const uint32_t*>(ssp_private_get(req, ssp_key(pager)));
  return page != nullptr ? *page : 0;
}

int page_cgi(SspHandlerCall* call, WebRequest* req, SspHandler self, uint32_t count) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t page = 0;
  if (!web_form_u32(web_form_value(call, 0), kSnmpcfgRows, &page)) page = 0;
  const uint32_t last = count == 0 ? 0 : (count - 1) / kListRows;
  if (std::strcmp(web_form_value(call, 1), "1") == 0) {
    page = page < last ? page + 1 : last;
  } else {
    page = page > 0 ? std::min(page - 1, last) : 0;
  }
  auto* block = static_cast<uint32_t*>(ssp_private_alloc(req, ssp_key(self), sizeof(uint32_t)));
  if (block != nullptr) *block = page;
  return 0;
}

int show_cgi(SspHandlerCall* call, WebRequest* req, SspHandler self, uint32_t count, const ShowTexts& texts) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t n = 0;
  if (call->count == 0 || !web_form_u32(web_form_value(call, 0), 0xffffffffu, &n)) {
    return web_page_answer(call, req, texts.list_page);
  }
  if (n == 0) {
    if (count > kSnmpcfgRows) return refuse(call, req, texts.title, texts.message, texts.log);
    return web_page_answer(call, req, texts.new_page);
  }
  if (n > count) return web_page_answer(call, req, texts.list_page);
  auto* block = static_cast<uint32_t*>(ssp_private_alloc(req, ssp_key(self), sizeof(uint32_t)));
  if (block == nullptr) return web_page_answer(call, req, texts.list_page);
  *block = n;
  return 0;
}

uint32_t page_row(WebRequest* req, SspHandler show) {
  const auto* chosen = static_cast<const uint32_t*>(ssp_private_get(req, ssp_key(show)));
  return chosen != nullptr ? *chosen : 1;
}

uint32_t shown_row(WebRequest* req, SspHandler show, std::atomic<uint32_t>* current) {
  const uint32_t n = page_row(req, show);
  current->store(n);
  return n;
}

namespace {

// The secret of the digests, made once per run: a digest tells nothing of
// the community behind it.
const std::array<uint8_t, 32>& row_secret() {
  static const std::array<uint8_t, 32> secret = [] {
    std::array<uint8_t, 32> s{};
    if (RAND_bytes(s.data(), static_cast<int>(s.size())) != 1) (void)getrandom(s.data(), s.size(), 0);
    return s;
  }();
  return secret;
}

template <size_t N>
std::string_view field_text(const char (&field)[N]) {
  return {field, strnlen(field, N)};
}

// 32 hex digits of the HMAC-SHA-256 of a and, after a NUL, b (and after
// another NUL, a row's stamp).
void digest_key(std::string_view a, std::string_view b, char (&out)[kRowKeySize], uint32_t stamp = 0) {
  std::array<char, kSnmpcfgRows * 40 + 1 + 40 + 1 + 4> msg{};
  a = a.substr(0, kSnmpcfgRows * 40);
  b = b.substr(0, 40);
  a.copy(msg.data(), a.size());
  b.copy(msg.data() + a.size() + 1, b.size());
  size_t used = a.size() + 1 + b.size();
  if (stamp != 0) {
    std::memcpy(msg.data() + used + 1, &stamp, sizeof stamp);
    used += 1 + sizeof stamp;
  }
  std::array<uint8_t, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  const auto& key = row_secret();
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const uint8_t*>(msg.data()),
           used, md.data(), &len) == nullptr) {
    len = 0;
  }
  OPENSSL_cleanse(msg.data(), msg.size());
  for (size_t i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", i < len ? md[i] : 0u);
}

}  // namespace

// A row's key: its name (a group's or user's, a community's text, a trap
// station's host and community) with its stamp, under the digest. A row
// renamed, or another that took the name later, has another key, so a page
// that showed the row acts on no other.
bool row_key(SnmpTable table, uint32_t n, char (&out)[kRowKeySize]) {
  out[0] = '\0';
  if (n < 1) return false;
  switch (table) {
    case SnmpTable::group: {
      SnmpGroupRow g{};
      if (snmpcfg_group_get(n - 1, &g) != 0) return false;
      digest_key(field_text(g.name), "group", out, snmpcfg_group_stamp(n - 1));
      return true;
    }
    case SnmpTable::user: {
      SnmpUserRow u{};
      const bool have = snmpcfg_user_get(n - 1, &u) == 0;
      if (have) digest_key(field_text(u.name), "user", out, snmpcfg_user_stamp(n - 1));
      OPENSSL_cleanse(u.auth_pass, sizeof u.auth_pass);
      return have;
    }
    case SnmpTable::community: {
      SnmpCommunityRow c{};
      const bool have = snmpcfg_community_get(n - 1, &c) == 0;
      if (have) digest_key(field_text(c.community), "", out, snmpcfg_community_stamp(n - 1));
      OPENSSL_cleanse(c.community, sizeof c.community);
      return have;
    }
    case SnmpTable::trap: {
      SnmpTrapStationRow t{};
      const bool have = snmpcfg_trapstation_get(n - 1, &t) == 0;
      if (have) digest_key(field_text(t.host), field_text(t.community), out, snmpcfg_trapstation_stamp(n - 1));
      OPENSSL_cleanse(t.community, sizeof t.community);
      return have;
    }
  }
  return false;
}

void row_key_tag(SnmpTable table, uint32_t n, SspTagResult* result, WebRequest* req) {
  char key[kRowKeySize];
  if (row_key(table, n, key)) ssp_tag_escaped(req, result, key);
}

namespace {

// The names of the list in order, each with its NUL (v1/v2c list: with the
// slot of its group too), under the digest.
void group_list_key(bool v1_list, char (&out)[kRowKeySize]) {
  std::array<char, kSnmpcfgRows * 40> names{};
  size_t used = 0;
  for (uint32_t i = 0; i < kSnmpcfgRows; ++i) {
    char name[40] = {};
    if (v1_list) {
      SnmpV1GroupRow v{};
      if (snmpcfg_v1group_get(i, &v) != 0) break;
      std::snprintf(name, sizeof name, "%u %.*s", v.group_slot, static_cast<int>(sizeof v.name), v.name);
    } else {
      SnmpGroupRow g{};
      if (snmpcfg_group_get(i, &g) != 0) break;
      std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof g.name), g.name);
    }
    const size_t n = std::strlen(name) + 1;
    std::memcpy(names.data() + used, name, n);
    used += n;
  }
  digest_key({names.data(), used}, v1_list ? "v1" : "groups", out);
}

}  // namespace

void group_list_tag(bool v1_list, SspTagResult* result, WebRequest* req) {
  char key[kRowKeySize];
  group_list_key(v1_list, key);
  ssp_tag_printf(req, result, "%s", key);
}

bool group_list_current(const SspHandlerCall* call, bool v1_list) {
  const char* shown = web_form_named(call, "groups");
  if (shown == nullptr) return true;
  char key[kRowKeySize];
  group_list_key(v1_list, key);
  return std::strcmp(shown, key) == 0;
}

uint32_t form_row(const SspHandlerCall* call, const std::atomic<uint32_t>& current, SnmpTable table, bool* gone) {
  *gone = false;
  if (const char* key = web_form_named(call, "key"); key != nullptr) {
    char have[kRowKeySize];
    for (uint32_t n = 1; n <= kSnmpcfgRows; ++n) {
      if (!row_key(table, n, have)) break;
      if (std::strcmp(have, key) == 0) return n;
    }
    *gone = true;
    return 0;
  }
  const char* row = web_form_named(call, "row");
  if (row == nullptr) return current.load();
  uint32_t n = 0;
  return web_form_u32(row, kSnmpcfgRows, &n) ? n : 0;
}

int refuse(SspHandlerCall* call, WebRequest* req, const char* title, const char* message, const char* log) {
  event_log(LOG_WARNING, LOGMOD_SNMPD, log);
  return web_error_page(call, req, title, message, kWebRetryText, kWebRetryAction);
}

int saved(SspHandlerCall* call, WebRequest* req) {
  if (config_save_item("snmp") == 1) return 0;
  event_log(LOG_ERROR, LOGMOD_SNMPD, "SNMP : Falha ao salvar na nvram");
  return web_error_page(call, req, "SNMP", kWebNotSaved, kWebRetryText, kWebRetryAction);
}

void tag_word(SspTagResult* result, bool on, const char* word) {
  if (on) ssp_tag_string(result, word);
}

bool has_next(uint32_t page, uint32_t count) { return page * kListRows + kListRows < count; }

bool source_ok(const char* a) {
  uint8_t ip[4];
  const size_t n = std::strlen(a);
  return ip_from_string(a, ip) == 0 || (n > 0 && n <= 7 && std::strncmp("0.0.0.0", a, n) == 0);
}

// The security model as the pages name it.
const char* version_text(uint32_t model) {
  switch (model) {
    case kSnmpModelV1:
      return "V1";
    case kSnmpModelV2c:
      return "V2c";
    case kSnmpModelUsm:
      return "V3";
    default:
      return "";
  }
}

}  // namespace snmp_pages

using namespace snmp_pages;

namespace {

constexpr const char* kEngineTitle = "Erro ao inserir valor para Engine ID";
constexpr const char* kEngineLong = "Excede o tamanho m\xe1ximo do engineID.";
constexpr const char* kEngineLongLog = "Criar Engine ID: Excede tamando maximo  do EngineID.\n";
constexpr const char* kGroupNewTitle = "Criar Grupo SNMP";
constexpr const char* kGroupEditTitle = "Alterar grupo SNMP";
constexpr const char* kGroupGone = "O Grupo n\xe3o existe mais na lista.";

bool group_row(uint32_t n, SnmpGroupRow* g) { return n >= 1 && snmpcfg_group_get(n - 1, g) == 0; }

}  // namespace

// ---- tags of every SNMP page ----------------------------------------------------

void sspvar_snmp_global_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  const bool on = snmpcfg_enabled() != 0;
  if (params->p[0] == 0) tag_word(result, !on, "disabled");
  if (params->p[0] == 1) tag_word(result, on, "checked");
}

void sspvar_snmp_notify_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  if (params->p[0] == 0) tag_word(result, snmpcfg_traps_enabled() != 0, "checked");
  if (params->p[0] == 1) tag_word(result, snmpcfg_auth_traps_enabled() != 0, "checked");
}

void sspvar_snmp_engineid_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint8_t mode = snmpcfg_engineid_mode();
  switch (params->p[0]) {
    case 0:
      tag_word(result, mode == 0, "checked");
      break;
    case 2:
      tag_word(result, mode == 1, "checked");
      break;
    case 1:
      if (mode == 0) {
        char hex[2 * kSnmpcfgEngineIdMax + 1];
        snmpcfg_engineid_suffix(hex, sizeof hex);
        ssp_tag_printf(req, result, "%s", hex);
      }
      break;
    case 4: {
      // A boot count the agent could not take gave it an engine ID of its own.
      char in_use[2 * kSnmpcfgEngineIdMax + 1];
      if (snmpcfg_engineid_in_use_hex(in_use, sizeof in_use) != 0)
        ssp_tag_printf(req, result, "<p>Engine ID em uso: %s</p>", in_use);
      break;
    }
    default:
      break;
  }
}

void sspvar_snmp_default_engineid_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  char mac[13];
  if (params->p[0] == 3 && snmpcfg_mac_suffix(mac) == 0) ssp_tag_printf(req, result, "%s", mac);
}

void sspvar_snmp_defaults_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  if (params->p[0] == 0) ssp_tag_string(result, "gramto");
  if (params->p[0] == 7) ssp_tag_string(result, "0.0.0.0");
}

// ---- settings ---------------------------------------------------------------------

int ssphandler_snmp_id_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  bool want_on = false;
  bool want_notify = false;
  uint8_t mode = snmpcfg_engineid_mode();
  const char* typed = nullptr;
  for (uint32_t i = 0; i < call->count; ++i) {
    const char* name = call->vars[i].name;
    const char* value = call->vars[i].value;
    if (std::strcmp(name, "global_enable") == 0) {
      want_on = true;
    } else if (std::strcmp(name, "notify1") == 0) {
      want_notify = true;
    } else if (std::strcmp(name, "select_type") == 0) {
      mode = std::strcmp(value, "1") == 0 ? 0 : 1;
    } else if (std::strcmp(name, "engine_id") == 0) {
      const size_t n = std::strlen(value);
      if (n >= 57) return refuse(call, req, kEngineTitle, kEngineLong, kEngineLongLog);
      typed = value;
      if (mode == 0 && n > 0) {
        if (hex_text_check(value) != 0) {
          return refuse(call, req, kEngineTitle,
                        "Valor possui caracteres inv\xe1lidos. Insira somente caracteres hexadecimais.",
                        "Criar Engine ID: Caracter nao-hexa  no valor inserido.\n");
        }
        if (n >= 55) return refuse(call, req, kEngineTitle, kEngineLong, kEngineLongLog);
      }
    }
  }
  // The suffix: the MAC digits, the typed text, or (no text posted) the
  // one in use.
  std::array<char, 2 * kSnmpcfgEngineIdMax + 1> suffix{};
  if (mode == 1) {
    if (snmpcfg_mac_suffix(suffix.data()) != 0) std::snprintf(suffix.data(), suffix.size(), "000000000000");
  } else if (typed != nullptr && typed[0] != '\0') {
    std::snprintf(suffix.data(), suffix.size(), "%s", typed);
  } else {
    snmpcfg_engineid_suffix(suffix.data(), suffix.size());
  }
  if (mode == 0 && snmpcfg_check_engineid_hex(suffix.data()) != 0) {
    return refuse(call, req, kEngineTitle, kEngineLong, kEngineLongLog);
  }

  // Checked: now change.
  snmpcfg_auth_traps_enabled_set(1);
  if (want_notify) snmpcfg_traps_enabled_set(1);
  if (want_on != (snmpcfg_enabled() != 0)) {
    event_logf(LOG_INFO, LOGMOD_SNMPD, "%s %s\n", "Definir SNMP Global", want_on ? "Ativado " : "Desativado");
    snmpcfg_enabled_set(want_on ? 1 : 0);
    if (want_on) {
      snmpcfg_apply_all();
    } else {
      snmpcfg_agent_withdraw();
    }
  }
  uint32_t traps = 0;
  uint32_t auth = 0;
  snmpcfg_traps_enable_get(&traps, &auth);
  if (want_notify != (traps != 0)) {
    event_logf(LOG_INFO, LOGMOD_SNMPD, "%s %s\n", "Definir Notificacao SNMP", want_notify ? "Ativado " : "Desativado");
    if (!want_notify) snmpcfg_traps_enabled_set(0);
    snmpcfg_traps_enable_set(want_notify ? 1 : 0, 1);
    if (want_notify) snmpcfg_trapstations_apply();
  } else if (!want_notify) {
    snmpcfg_traps_enabled_set(0);
  }
  snmpcfg_engineid_mode_set(mode);
  if (snmpcfg_engineid_apply_hex(suffix.data()) >= 1) {
    event_logf(LOG_INFO, LOGMOD_SNMPD, "%s: 0x800007e504%s\n", "Definindo EngineID", suffix.data());
  }
  return saved(call, req);
}

// ---- group list -------------------------------------------------------------------

int ssploop_snmpgroup_tag_index(const SspTagParams*, uint32_t index, WebRequest*) {
  return index < snmpcfg_group_count() ? 1 : 0;
}

int ssploop_snmpgroup_list_tag_index(const SspTagParams*, uint32_t index, WebRequest* req) {
  const uint32_t page = list_page(req, ssphandler_pagegroup_cgi);
  return index < kListRows && page * kListRows + index < snmpcfg_group_count() ? 1 : 0;
}

void sspvar_snmpgroup_list_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t page = list_page(req, ssphandler_pagegroup_cgi);
  const uint32_t count = snmpcfg_group_count();
  const uint32_t code = params->p[0];
  const uint32_t at = params->p[1];
  SnmpGroupRow g{};
  switch (code) {
    case 15:
      ssp_tag_int(result, static_cast<int32_t>(page));
      return;
    case 16:
    case 17:
      if (snmpcfg_group_get(at, &g) == 0) ssp_tag_int(result, static_cast<int32_t>(g.index));
      return;
    case 23:
      tag_word(result, page == 0, "disabled");
      return;
    case 24:
      tag_word(result, !has_next(page, count), "disabled");
      return;
    default:
      break;
  }
  if (code < 18 || code > 22 || snmpcfg_group_get(page * kListRows + at, &g) != 0) return;
  switch (code) {
    case 18:
      ssp_tag_int(result, static_cast<int32_t>(page * kListRows + at + 1));
      break;
    case 19:
      ssp_tag_escaped(req, result, g.name);
      break;
    case 20:
      ssp_tag_string(result, version_text(g.model));
      break;
    case 21:
      ssp_tag_string(result, g.level < 2 ? "Desativada" : "Ativada");
      break;
    default:
      ssp_tag_string(result, g.read == 1 ? (g.write == 1 ? "Leitura/Escrita" : "Leitura")
                                         : (g.write == 1 ? "Escrita" : "&nbsp;"));
      break;
  }
}

int ssphandler_pagegroup_cgi(SspHandlerCall* call, WebRequest* req) {
  return page_cgi(call, req, ssphandler_pagegroup_cgi, snmpcfg_group_count());
}

int ssphandler_showgroup_cgi(SspHandlerCall* call, WebRequest* req) {
  static constexpr ShowTexts kTexts = {"Grupo", "N\xfamero de Grupos excede o m\xe1ximo",
                                       "Exibir Grupo SNMP: Numero do Grupo  excede o Maximo\n", "/snmp_group_new.htm",
                                       "/snmp_group_list.htm"};
  return show_cgi(call, req, ssphandler_showgroup_cgi, snmpcfg_group_count(), kTexts);
}

// ---- group row page -----------------------------------------------------------------

void sspvar_snmpgroup_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  if (params->p[0] == 4) {
    ssp_tag_int(result, static_cast<int32_t>(shown_row(req, ssphandler_showgroup_cgi, &current_group)));
    return;
  }
  if (params->p[0] == kRowKeyTag) {
    row_key_tag(SnmpTable::group, page_row(req, ssphandler_showgroup_cgi), result, req);
    return;
  }
  SnmpGroupRow g{};
  if (!group_row(page_row(req, ssphandler_showgroup_cgi), &g)) return;
  switch (params->p[0]) {
    case 5:
      ssp_tag_escaped(req, result, g.name);
      break;
    case 9:
      tag_word(result, g.level >= 2, "checked");
      break;
    case 10:
      tag_word(result, g.level == 1, "checked");
      break;
    case 11:
      tag_word(result, g.read == 1, "checked");
      break;
    case 12:
      tag_word(result, g.read != 1, "checked");
      break;
    case 13:
      tag_word(result, g.write == 1, "checked");
      break;
    case 14:
      tag_word(result, g.write != 1, "checked");
      break;
    default:
      break;
  }
}

int ssploop_snmpver_tag_index(const SspTagParams*, uint32_t index, WebRequest*) { return index < 3 ? 1 : 0; }

void sspvar_snmpver_group_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t i = params->p[1];
  SnmpGroupRow g{};
  switch (params->p[0]) {
    case 6:
      ssp_tag_int(result, static_cast<int32_t>(i));
      break;
    case 7:
      tag_word(result, group_row(page_row(req, ssphandler_showgroup_cgi), &g) && g.model == i + 1, "selected");
      break;
    case 8:
      ssp_tag_string(result, version_text(i + 1));
      break;
    default:
      break;
  }
}

void sspvar_snmpver_new_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  const uint32_t i = params->p[1];
  if (params->p[0] == 6) ssp_tag_int(result, static_cast<int32_t>(i));
  if (params->p[0] == 8) ssp_tag_string(result, version_text(i + 1));
}

// ---- group forms ------------------------------------------------------------------

namespace {

struct GroupTexts {
  const char* title;
  const char* long_log;
  const char* exists_log;
};

// Reads the group form over `row`. 1 with the refusal answered, 0 when the
// row is good. `had_name`: the current name, which the form may keep.
int read_group_form(SspHandlerCall* call, WebRequest* req, const GroupTexts& t, const char* had_name,
                    SnmpGroupRow* row, bool* version_given) {
  bool named = had_name != nullptr;
  for (uint32_t i = 0; i < call->count; ++i) {
    const char* name = call->vars[i].name;
    const char* value = call->vars[i].value;
    if (std::strcmp(name, "snmp_group_name") == 0) {
      if (std::strlen(value) >= 33) {
        return refuse(call, req, t.title, "Excede o tamanho m\xe1ximo do Nome do Grupo.", t.long_log);
      }
      if (value[0] == '\0') {
        named = false;
        break;
      }
      const bool changed = had_name == nullptr || std::strcmp(had_name, value) != 0;
      if (changed && snmpcfg_name_exists(0, value, nullptr) != 0) {
        return refuse(call, req, t.title, "Nome do Grupo j\xe1 existe na lista.", t.exists_log);
      }
      if (snmpcfg_check_name(value) != 0) {
        return refuse(call, req, t.title, "Nome do Grupo inv\xe1lido.", t.long_log);
      }
      std::snprintf(row->name, sizeof row->name, "%s", value);
      named = true;
    } else if (std::strcmp(name, "snmp_ver") == 0) {
      uint32_t v = 0;
      if (!web_form_u32(value, 2, &v)) {
        return refuse(call, req, t.title, "Vers\xe3o de SNMP n\xe3o foi selecionada.",
                      "Criar Grupo SNMP: Versao de SNMP nao  selecionada.\n");
      }
      row->model = v + 1;
      *version_given = true;
    } else if (std::strcmp(name, "auth_state") == 0) {
      row->level = std::strcmp(value, "en") == 0 ? kSnmpLevelAuth : 1;
    } else if (std::strcmp(name, "read_state") == 0) {
      row->read = std::strcmp(value, "en") == 0 ? 1 : 0;
    } else if (std::strcmp(name, "write_state") == 0) {
      row->write = std::strcmp(value, "en") == 0 ? 1 : 0;
    }
  }
  if (!named) {
    return refuse(call, req, t.title, "O Nome do Grupo n\xe3o foi inserido.",
                  "Criar Grupo SNMP: Nome do Grupo nao  foi inserido.\n");
  }
  if (!*version_given) {
    return refuse(call, req, t.title, "Vers\xe3o de SNMP n\xe3o foi selecionada.",
                  "Criar Grupo SNMP: Versao de SNMP nao  selecionada.\n");
  }
  // Communities (v1, v2c) carry no authentication.
  if (row->model != kSnmpModelUsm) row->level = 1;
  return 0;
}

}  // namespace

int ssphandler_snmp_group_new_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (snmpcfg_group_count() >= kSnmpcfgRows) {
    return refuse(call, req, kGroupNewTitle, "Grupo criado excede n\xfamero m\xe1ximo.",
                  "Criar Grupo SNMP: Grupo criado excede o  numero maximo.\n");
  }
  static constexpr GroupTexts kTexts = {kGroupNewTitle, "Criar Grupo SNMP: Excede tamanho maximo do nome  do grupo.\n",
                                        "Criar Grupo SNMP: Nome do Grupo ja existe na lista.\n"};
  SnmpGroupRow row{};
  row.level = 1;
  bool version = false;
  if (read_group_form(call, req, kTexts, nullptr, &row, &version) != 0) return 1;
  uint32_t slot = 0;
  if (snmpcfg_group_add(&row, &slot) != 0) return 0;
  snmpcfg_group_apply(slot);
  event_logf(LOG_INFO, LOGMOD_SNMPD, "%s #%d, \"%s\"\n", "Adicionar Grupo SNMP", static_cast<int>(slot + 1), row.name);
  return saved(call, req);
}

int ssphandler_editgroup_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  bool gone = false;
  const uint32_t n = form_row(call, current_group, SnmpTable::group, &gone);
  if (gone) {
    return refuse(call, req, kGroupEditTitle, kGroupGone, "Editar Grupo SNMP: Grupo nao existe mais na lista.\n");
  }
  SnmpGroupRow old{};
  if (!group_row(n, &old)) return 0;
  static constexpr GroupTexts kTexts = {kGroupEditTitle, "Editar Grupo SNMP: nome do grupo excede tamanho  maximo.\n",
                                        "Editar Grupo SNMP: Nome do Grupo ja existe  na lista.\n"};
  SnmpGroupRow row = old;
  bool version = true;
  if (read_group_form(call, req, kTexts, old.name, &row, &version) != 0) return 1;
  const uint32_t slot = n - 1;
  // The group's users take its level: one that would need a pass phrase it
  // does not have is refused.
  if (row.level == kSnmpLevelAuth) {
    for (uint32_t i = 0; i < snmpcfg_user_count(); ++i) {
      SnmpUserRow u{};
      if (snmpcfg_user_get(i, &u) != 0 || u.group_slot != slot) continue;
      const bool keyless = std::strlen(u.auth_pass) < kSnmpcfgPassMin;
      OPENSSL_cleanse(u.auth_pass, sizeof u.auth_pass);
      if (keyless) {
        return refuse(call, req, kGroupEditTitle, "Usu\xe1rio do Grupo sem Chave de Autentica\xe7\xe3o.",
                      "Editar Grupo SNMP: Usuario sem chave de autenticacao no grupo.\n");
      }
    }
  }
  snmpcfg_group_withdraw(&old);
  // The v1/v2c list keeps its row (and the rows after it their slots) while
  // the group stays a v1/v2c group of the same name.
  const bool listed_before = old.model != kSnmpModelUsm;
  const bool listed_after = row.model != kSnmpModelUsm;
  if (listed_before && (!listed_after || std::strcmp(old.name, row.name) != 0)) {
    const int at = snmpcfg_v1group_find(slot);
    if (at >= 0) snmpcfg_v1group_delete(static_cast<uint32_t>(at));
  }
  snmpcfg_group_set(slot, &row);
  if (listed_after) snmpcfg_v1group_add(slot);
  snmpcfg_group_apply(slot);
  for (uint32_t i = 0; i < snmpcfg_user_count(); ++i) {
    SnmpUserRow u{};
    if (snmpcfg_user_get(i, &u) != 0 || u.group_slot != slot) continue;
    snmpcfg_user_withdraw(&u);
    snmpcfg_user_group_sync(i, slot);
  }
  snmpcfg_communities_clear();
  snmpcfg_communities_apply();
  event_logf(LOG_INFO, LOGMOD_SNMPD, "%s #%d\n", "Editar Grupo SNMP", static_cast<int>(n));
  return saved(call, req);
}

int ssphandler_delgroup_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  bool gone = false;
  const uint32_t n = form_row(call, current_group, SnmpTable::group, &gone);
  if (gone) {
    return refuse(call, req, "Excluir Grupo SNMP", kGroupGone, "Excluir Grupo SNMP: Grupo nao existe mais na lista.\n");
  }
  SnmpGroupRow row{};
  if (!group_row(n, &row)) return 0;
  event_logf(LOG_INFO, LOGMOD_SNMPD, "%s #%d \"%s\"\n", "Excluir Grupo SNMP", static_cast<int>(n), row.name);
  snmpcfg_group_withdraw(&row);
  const int at = snmpcfg_v1group_find(n - 1);
  if (at >= 0) snmpcfg_v1group_delete(static_cast<uint32_t>(at));
  snmp_group_delete_cascade(n);
  snmpcfg_group_delete(n);
  current_group.store(0);
  return saved(call, req);
}
