// The SNMP user, community and trap-station pages, on the pattern of the
// group pages (snmp_pages.cpp). Pass phrases and community strings are never
// printed into a page nor logged: the row pages leave those fields empty,
// and an empty community posted with a change keeps the stored one.
#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>

#include "core/log/event_log.h"
#include "core/net/addr_parse.h"
#include "managers/snmpcfg/snmpcfg.h"
#include "managers/snmpcfg/snmpcfg_cascade.h"
#include "web/pages/snmp_pages.h"
#include "web/pages/web_common.h"

int ssphandler_showuser_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_pageuser_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_user_param_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_showcommunity_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_pagecommunity_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_showtrap_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_pagetrap_cgi(SspHandlerCall* call, WebRequest* req);

using namespace snmp_pages;

namespace {

constexpr const char* kHidden = "********";
constexpr const char* kKeyMissing = "Chave de Autentica\xe7\xe3o faltando.";
constexpr const char* kKeyShort = "Tamanho da Chave de Autentica\xe7\xe3o est\xe1 abaixo do requerido (M\xedn. 8 caracteres).";
constexpr const char* kBadIp = "Formato de IP inv\xe1lido.";
// A form whose row another session deleted or renamed.
constexpr const char* kUserGone = "O Usu\xe1rio n\xe3o existe mais na lista.";
constexpr const char* kCommunityGone = "A Comunidade n\xe3o existe mais na lista.";
constexpr const char* kTrapGone = "A Esta\xe7\xe3o de Trap n\xe3o existe mais na lista.";
// A group select drawn from a group list that has changed since.
constexpr const char* kGroupsChanged = "A lista de Grupos mudou. Abra a p\xe1gina novamente.";
constexpr const char* kGroupsChangedLog = "SNMP: Lista de grupos mudou desde que a pagina foi aberta.\n";

void group_name_tag(WebRequest* req, SspTagResult* result, uint32_t slot) {
  SnmpGroupRow g{};
  if (snmpcfg_group_get(slot, &g) == 0) ssp_tag_escaped(req, result, g.name);
}

// A user row that wipes its pass phrase when it goes.
struct User {
  SnmpUserRow r{};
  User() = default;
  User(const User&) = delete;
  User& operator=(const User&) = delete;
  ~User() { OPENSSL_cleanse(r.auth_pass, sizeof r.auth_pass); }
  bool load(uint32_t n) { return n >= 1 && snmpcfg_user_get(n - 1, &r) == 0; }
};

struct Community {
  SnmpCommunityRow r{};
  Community() = default;
  Community(const Community&) = delete;
  Community& operator=(const Community&) = delete;
  ~Community() { OPENSSL_cleanse(r.community, sizeof r.community); }
  bool load(uint32_t n) { return n >= 1 && snmpcfg_community_get(n - 1, &r) == 0; }
};

struct Trap {
  SnmpTrapStationRow r{};
  Trap() = default;
  Trap(const Trap&) = delete;
  Trap& operator=(const Trap&) = delete;
  ~Trap() { OPENSSL_cleanse(r.community, sizeof r.community); }
  bool load(uint32_t n) { return n >= 1 && snmpcfg_trapstation_get(n - 1, &r) == 0; }
};

// The list tags that every list shares: page number, select options, the
// row number and the paging buttons. True when the code was one of them.
struct ListCodes {
  uint32_t page, option_value, option_text, row, prev, next;
};
bool list_common(const ListCodes& c, uint32_t code, uint32_t at, uint32_t page, uint32_t count,
                 SspTagResult* result) {
  if (code == c.page) {
    ssp_tag_int(result, static_cast<int32_t>(page));
  } else if (code == c.option_value || code == c.option_text) {
    if (at < count) ssp_tag_int(result, static_cast<int32_t>(at + 1));
  } else if (code == c.row) {
    if (page * kListRows + at < count) ssp_tag_int(result, static_cast<int32_t>(page * kListRows + at + 1));
  } else if (code == c.prev) {
    tag_word(result, page == 0, "disabled");
  } else if (code == c.next) {
    tag_word(result, !has_next(page, count), "disabled");
  } else {
    return false;
  }
  return true;
}

int list_loop(uint32_t index, uint32_t page, uint32_t count) {
  return index < kListRows && page * kListRows + index < count ? 1 : 0;
}

}  // namespace

// ---- users: list ------------------------------------------------------------------

int ssploop_snmpuser_tag_index(const SspTagParams*, uint32_t index, WebRequest*) {
  return index < snmpcfg_user_count() ? 1 : 0;
}

int ssploop_snmpuser_list_tag_index(const SspTagParams*, uint32_t index, WebRequest* req) {
  return list_loop(index, list_page(req, ssphandler_pageuser_cgi), snmpcfg_user_count());
}

void sspvar_snmpuser_list_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  static constexpr ListCodes kCodes = {17, 18, 19, 20, 25, 26};
  const uint32_t page = list_page(req, ssphandler_pageuser_cgi);
  const uint32_t count = snmpcfg_user_count();
  if (list_common(kCodes, params->p[0], params->p[1], page, count, result)) return;
  User u;
  if (!u.load(page * kListRows + params->p[1] + 1)) return;
  switch (params->p[0]) {
    case 21:
      ssp_tag_escaped(req, result, u.r.name);
      break;
    case 22:
      group_name_tag(req, result, u.r.group_slot);
      break;
    case 23:
      ssp_tag_string(result, version_text(u.r.model));
      break;
    case 24:
      ssp_tag_string(result, u.r.auth_proto == 0 ? "Nenhuma" : u.r.auth_proto == 1 ? "MD5" : "&nbsp;");
      break;
    default:
      break;
  }
}

int ssphandler_pageuser_cgi(SspHandlerCall* call, WebRequest* req) {
  return page_cgi(call, req, ssphandler_pageuser_cgi, snmpcfg_user_count());
}

int ssphandler_showuser_cgi(SspHandlerCall* call, WebRequest* req) {
  static constexpr ShowTexts kTexts = {"Usu\xe1rio", "N\xfamero de Usu\xe1rios excede o m\xe1ximo",
                                       "Exibir Usuario SNMP: Numero de Usuarios excede maximo.\n",
                                       "/snmp_user_new.htm", "/snmp_user_list.htm"};
  return show_cgi(call, req, ssphandler_showuser_cgi, snmpcfg_user_count(), kTexts);
}

// ---- users: row page and new form ---------------------------------------------------

void sspvar_snmpuser_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  if (params->p[0] == 3) {
    ssp_tag_int(result, static_cast<int32_t>(shown_row(req, ssphandler_showuser_cgi, &current_user)));
    return;
  }
  if (params->p[0] == kRowKeyTag) {
    row_key_tag(SnmpTable::user, page_row(req, ssphandler_showuser_cgi), result, req);
    return;
  }
  User u;
  if (params->p[0] == 4 && u.load(page_row(req, ssphandler_showuser_cgi))) ssp_tag_escaped(req, result, u.r.name);
}

void sspvar_snmpuser_groups_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t code = params->p[0];
  const uint32_t i = params->p[1];
  if (code == kRowKeyTag) {
    group_list_tag(false, result, req);
    return;
  }
  if (code == 1 || code == 2) {
    char text[kSnmpcfgRows * 4 + 1] = {};
    size_t at = 0;
    for (uint32_t k = 0; k < snmpcfg_group_count() && at + 4 < sizeof text; ++k) {
      SnmpGroupRow g{};
      if (snmpcfg_group_get(k, &g) != 0) break;
      const uint32_t v = code == 1 ? g.model % 10 : (g.level >= 2 ? 1 : 0);
      at += static_cast<size_t>(std::snprintf(text + at, sizeof text - at, "%s%u", k == 0 ? "" : ",", v));
    }
    ssp_tag_printf(req, result, "%s", text);
    return;
  }
  User u;
  switch (code) {
    case 5:
      ssp_tag_int(result, static_cast<int32_t>(i));
      break;
    case 6:
      tag_word(result, u.load(page_row(req, ssphandler_showuser_cgi)) && u.r.group_slot == i, "selected");
      break;
    case 7:
      group_name_tag(req, result, i);
      break;
    default:
      break;
  }
}

void sspvar_snmpver_user_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t i = params->p[1];
  User u;
  if (params->p[0] == 8) ssp_tag_int(result, static_cast<int32_t>(i));
  if (params->p[0] == 9) {
    tag_word(result, u.load(page_row(req, ssphandler_showuser_cgi)) && u.r.model == i + 1, "selected");
  }
  if (params->p[0] == 10) ssp_tag_string(result, version_text(i + 1));
}

int ssploop_snmpauth_tag_index(const SspTagParams*, uint32_t index, WebRequest*) { return index < 2 ? 1 : 0; }

void sspvar_snmpauth_user_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t i = params->p[1];
  User u;
  if (params->p[0] == 11) ssp_tag_int(result, static_cast<int32_t>(i));
  if (params->p[0] == 12) {
    tag_word(result, u.load(page_row(req, ssphandler_showuser_cgi)) && u.r.auth_proto == i, "selected");
  }
  if (params->p[0] == 13) ssp_tag_string(result, i == 0 ? "Nenhum" : "MD5");
}

namespace {

// The new user form's choices: the group chosen with "user_param.cgi" and
// the name typed so far.
struct UserParam {
  char group;
  char name[33];
};

const UserParam* user_param(WebRequest* req) {
  return static_cast<const UserParam*>(ssp_private_get(req, ssp_key(ssphandler_user_param_cgi)));
}

uint32_t chosen_group(WebRequest* req) {
  const UserParam* p = user_param(req);
  return p != nullptr && p->group >= '0' && p->group <= '9' ? static_cast<uint32_t>(p->group - '0') : 0;
}

bool chosen_group_row(WebRequest* req, SnmpGroupRow* g) { return snmpcfg_group_get(chosen_group(req), g) == 0; }

}  // namespace

int ssphandler_user_param_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  auto* p = static_cast<UserParam*>(ssp_private_alloc(req, ssp_key(ssphandler_user_param_cgi), sizeof(UserParam)));
  if (p == nullptr) return 0;
  std::memset(p, 0, sizeof *p);
  p->group = web_form_value(call, 0)[0];
  std::snprintf(p->name, sizeof p->name, "%s", web_form_value(call, 1));
  return 0;
}

void sspvar_snmpuser_param_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t i = params->p[1];
  switch (params->p[0]) {
    case 0: {
      const UserParam* p = user_param(req);
      if (p != nullptr) ssp_tag_escaped(req, result, p->name);
      break;
    }
    case 1:
      ssp_tag_int(result, static_cast<int32_t>(i));
      break;
    case 2:
      tag_word(result, chosen_group(req) == i, "selected");
      break;
    case 3:
      group_name_tag(req, result, i);
      break;
    default:
      break;
  }
}

void sspvar_snmpver_user_new_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t i = params->p[1];
  SnmpGroupRow g{};
  if (params->p[0] == 8) ssp_tag_int(result, static_cast<int32_t>(i));
  if (params->p[0] == 9) tag_word(result, chosen_group_row(req, &g) && g.model == i + 1, "selected");
  if (params->p[0] == 10) ssp_tag_string(result, version_text(i + 1));
}

void sspvar_snmpuser_new_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t i = params->p[1];
  SnmpGroupRow g{};
  const bool have = chosen_group_row(req, &g);
  switch (params->p[0]) {
    case 11:
      ssp_tag_int(result, static_cast<int32_t>(i));
      break;
    case 12:
      tag_word(result, have && g.level - 1 == i, "selected");
      break;
    case 13:
      ssp_tag_string(result, i == 0 ? "Nenhum" : "MD5");
      break;
    case 15:
      tag_word(result, have && g.level == 1, "disabled");
      break;
    default:
      break;
  }
}

void sspvar_snmpuser_add_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  if (params->p[0] == 16) tag_word(result, snmpcfg_group_count() == 0, "disabled");
}

// ---- users: forms -------------------------------------------------------------------

namespace {

struct UserTexts {
  const char* title;
  const char* long_log;
  const char* exists_log;
  const char* key_missing_log;
  const char* key_short_log;
};

// The name and group fields, shared by the new and edit forms. 1 with the
// refusal answered, 0 when taken, -1 when the variable is another one.
int user_common_field(SspHandlerCall* call, WebRequest* req, const UserTexts& t, const char* name, const char* value,
                      const char* had_name, User* u) {
  if (std::strcmp(name, "snmp_user_name") == 0) {
    if (std::strlen(value) >= 33) {
      return refuse(call, req, t.title, "Excede o tamanho m\xe1ximo do Nome do Usu\xe1rio.", t.long_log);
    }
    const bool changed = had_name == nullptr || std::strcmp(had_name, value) != 0;
    if (changed && snmpcfg_name_exists(1, value, nullptr) != 0) {
      return refuse(call, req, t.title, "Nome do Usu\xe1rio j\xe1 existe na lista.", t.exists_log);
    }
    if (snmpcfg_check_name(value) != 0) {
      return refuse(call, req, t.title, "Nome do Usu\xe1rio inv\xe1lido.", t.long_log);
    }
    std::snprintf(u->r.name, sizeof u->r.name, "%s", value);
    return 0;
  }
  if (std::strcmp(name, "snmp_group_name") == 0) {
    if (!group_list_current(call, false)) return refuse(call, req, t.title, kGroupsChanged, kGroupsChangedLog);
    uint32_t slot = 0;
    SnmpGroupRow g{};
    if (!web_form_u32(value, kSnmpcfgRows, &slot) || snmpcfg_group_get(slot, &g) != 0) {
      return refuse(call, req, t.title, "Grupo inv\xe1lido.", t.long_log);
    }
    u->r.group_slot = slot;
    u->r.model = g.model;
    u->r.auth_proto = g.level >= 2 ? 1 : 0;
    if (g.level < 2) OPENSSL_cleanse(u->r.auth_pass, sizeof u->r.auth_pass);
    return 0;
  }
  if (std::strcmp(name, "snmp_ver") == 0) {
    uint32_t v = 0;
    if (!web_form_u32(value, 2, &v)) return refuse(call, req, t.title, "Vers\xe3o de SNMP inv\xe1lida.", t.long_log);
    u->r.model = v + 1;
    return 0;
  }
  return -1;
}

// A pass phrase field: 1 with the refusal answered, 0 when good.
int check_key(SspHandlerCall* call, WebRequest* req, const UserTexts& t, const char* value, uint32_t proto) {
  if (value[0] == '\0' && proto != 0) return refuse(call, req, t.title, kKeyMissing, t.key_missing_log);
  if (value[0] != '\0' && std::strlen(value) < kSnmpcfgPassMin) {
    return refuse(call, req, t.title, kKeyShort, t.key_short_log);
  }
  if (value[0] != '\0' && snmpcfg_check_passphrase(value) != 0) {
    return refuse(call, req, t.title, "Chave de Autentica\xe7\xe3o inv\xe1lida (8 a 32 caracteres, sem espa\xe7os).",
                  t.key_short_log);
  }
  return 0;
}

}  // namespace

int ssphandler_snmp_user_new_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  static constexpr UserTexts kTexts = {
      "Criar usu\xe1rio SNMP", "Criar Grupo SNMP: Excedeu tamanho maximo do nome do  usuario.\n",
      "Criar Grupo SNMP: Usuario ja existe  na lista.\n", "Criar Grupo SNMP: Chave de Autorizacao  faltando.\n",
      "Criar Usuario SNMP: Comprimento da Chave de Autenticacao esta abaixo do requerido.\n"};
  if (snmpcfg_user_count() >= kSnmpcfgRows) {
    return refuse(call, req, kTexts.title, "Usu\xe1rio Criado excede excede o n\xfamero m\xe1ximo.",
                  "Criar Grupo SNMP: Criacao de Usuario excedeu  numero maximo.\n");
  }
  User u;
  for (uint32_t i = 0; i < call->count; ++i) {
    const char* name = call->vars[i].name;
    const char* value = call->vars[i].value;
    const int r = user_common_field(call, req, kTexts, name, value, nullptr, &u);
    if (r > 0) return 1;
    if (r == 0) continue;
    if (std::strcmp(name, "auth_type") == 0) {
      uint32_t proto = 0;
      if (!web_form_u32(value, 255, &proto)) return refuse(call, req, kTexts.title, kKeyMissing, kTexts.key_missing_log);
      u.r.auth_proto = proto;
    } else if (std::strcmp(name, "auth_key") == 0) {
      if (check_key(call, req, kTexts, value, u.r.auth_proto) != 0) return 1;
      std::snprintf(u.r.auth_pass, sizeof u.r.auth_pass, "%s", value);
    }
  }
  if (u.r.name[0] == '\0') {
    return refuse(call, req, kTexts.title, "O Nome do Usu\xe1rio n\xe3o foi inserido.", kTexts.long_log);
  }
  if (u.r.auth_proto != 0 && u.r.auth_pass[0] == '\0') {
    return refuse(call, req, kTexts.title, kKeyMissing, kTexts.key_missing_log);
  }
  if (snmpcfg_group_count() == 0) return refuse(call, req, kTexts.title, "Grupo inv\xe1lido.", kTexts.long_log);
  u.r.engine_id_len = snmpcfg_engineid(u.r.engine_id, sizeof u.r.engine_id);
  uint32_t slot = 0;
  if (snmpcfg_user_add(&u.r, &slot) != 0) return 0;
  snmpcfg_user_apply(slot);
  event_logf(LOG_INFO, LOGMOD_SNMPD, "%s #%d, \"%s\"\n", "Adicionar Usuario SNMP", static_cast<int>(slot + 1),
             u.r.name);
  return saved(call, req);
}

int ssphandler_edituser_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  static constexpr UserTexts kTexts = {
      "Alterar usu\xe1rio SNMP", "Editar Usuario SNMP: Nome do Usuario excede comprimento  maximo.\n",
      "Editar Usuario SNMP: Usuario existente  na lista.\n", "Editar Usuario SNMP: Chave de Autenticacao faltando.\n ",
      "Editar Usuario SNMP: Comprimento da Chave de Autenticacao esta abaixo do requerido.\n"};
  bool gone = false;
  const uint32_t n = form_row(call, current_user, SnmpTable::user, &gone);
  if (gone) return refuse(call, req, kTexts.title, kUserGone, "Editar Usuario SNMP: Usuario nao existe mais na lista.\n");
  User old;
  if (!old.load(n)) return 0;
  User u;
  u.r = old.r;
  uint32_t before = u.r.auth_proto;
  bool old_given = false;
  for (uint32_t i = 0; i < call->count; ++i) {
    const char* name = call->vars[i].name;
    const char* value = call->vars[i].value;
    const int r = user_common_field(call, req, kTexts, name, value, old.r.name, &u);
    if (r > 0) return 1;
    if (r == 0) {
      if (std::strcmp(name, "snmp_ver") == 0 && u.r.model != kSnmpModelUsm) {
        u.r.auth_proto = 0;
        OPENSSL_cleanse(u.r.auth_pass, sizeof u.r.auth_pass);
      }
      continue;
    }
    if (std::strcmp(name, "auth_type") == 0) {
      uint32_t proto = 0;
      if (!web_form_u32(value, 255, &proto)) return refuse(call, req, kTexts.title, kKeyMissing, kTexts.key_missing_log);
      before = u.r.auth_proto;
      u.r.auth_proto = proto;
      if (proto == 0) OPENSSL_cleanse(u.r.auth_pass, sizeof u.r.auth_pass);
    } else if (std::strcmp(name, "old_key") == 0) {
      if (value[0] == '\0' && before > 0) {
        return refuse(call, req, kTexts.title, "Chave de Autentica\xe7\xe3o antiga faltando.",
                      "Editar Usuario SNMP: Chave de Autorizacao antiga  faltando.\n");
      }
      if (value[0] == '\0') continue;
      old_given = true;
      const size_t len = std::strlen(value);
      if (len != std::strlen(old.r.auth_pass) || CRYPTO_memcmp(value, old.r.auth_pass, len) != 0) {
        return refuse(call, req, kTexts.title, "Chave de Autentica\xe7\xe3o antiga est\xe1 incorreta.",
                      "Editar Usuario SNMP: Chave de Autorizacao Antiga esta incorreta.\n");
      }
    } else if (std::strcmp(name, "new_key") == 0 && u.r.auth_proto != 0) {
      if (check_key(call, req, kTexts, value, u.r.auth_proto) != 0) return 1;
      // A new key counts only after the old one.
      if (old_given) std::snprintf(u.r.auth_pass, sizeof u.r.auth_pass, "%s", value);
    }
  }
  if (u.r.name[0] == '\0') {
    return refuse(call, req, kTexts.title, "O Nome do Usu\xe1rio n\xe3o foi inserido.", kTexts.long_log);
  }
  if (u.r.auth_proto != 0 && u.r.auth_pass[0] == '\0') {
    return refuse(call, req, kTexts.title, kKeyMissing, kTexts.key_missing_log);
  }
  u.r.engine_id_len = snmpcfg_engineid(u.r.engine_id, sizeof u.r.engine_id);
  snmpcfg_user_withdraw(&old.r);
  snmpcfg_user_set(n - 1, &u.r);
  snmpcfg_user_apply(n - 1);
  snmpcfg_communities_clear();
  snmpcfg_communities_apply();
  event_logf(LOG_INFO, LOGMOD_SNMPD, "%s #%d\n", "Editar Usuario SNMP", static_cast<int>(n));
  return saved(call, req);
}

int ssphandler_deluser_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  bool gone = false;
  const uint32_t n = form_row(call, current_user, SnmpTable::user, &gone);
  if (gone) {
    return refuse(call, req, "Excluir usu\xe1rio SNMP", kUserGone,
                  "Excluir Usuario SNMP: Usuario nao existe mais na lista.\n");
  }
  User u;
  if (!u.load(n)) return 0;
  event_logf(LOG_INFO, LOGMOD_SNMPD, "%s #%d \"%s\"\n", "Excluir Usuario SNMP", static_cast<int>(n), u.r.name);
  snmpcfg_user_withdraw(&u.r);
  snmpcfg_user_delete(n);
  current_user.store(0);
  return saved(call, req);
}

// ---- communities ------------------------------------------------------------------

int ssploop_snmpcommunity_tag_index(const SspTagParams*, uint32_t index, WebRequest*) {
  return index < snmpcfg_community_count() ? 1 : 0;
}

int ssploop_snmpcommunity_list_tag_index(const SspTagParams*, uint32_t index, WebRequest* req) {
  return list_loop(index, list_page(req, ssphandler_pagecommunity_cgi), snmpcfg_community_count());
}

void sspvar_snmpcommunity_list_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  static constexpr ListCodes kCodes = {9, 10, 11, 12, 16, 17};
  const uint32_t page = list_page(req, ssphandler_pagecommunity_cgi);
  if (list_common(kCodes, params->p[0], params->p[1], page, snmpcfg_community_count(), result)) return;
  Community c;
  if (!c.load(page * kListRows + params->p[1] + 1)) return;
  switch (params->p[0]) {
    case 13:
      ssp_tag_string(result, kHidden);
      break;
    case 14:
      group_name_tag(req, result, c.r.group_slot);
      break;
    case 15:
      ssp_tag_escaped(req, result, c.r.source);
      break;
    default:
      break;
  }
}

int ssphandler_pagecommunity_cgi(SspHandlerCall* call, WebRequest* req) {
  return page_cgi(call, req, ssphandler_pagecommunity_cgi, snmpcfg_community_count());
}

int ssphandler_showcommunity_cgi(SspHandlerCall* call, WebRequest* req) {
  static constexpr ShowTexts kTexts = {"Comunidade", "N\xfamero de Comunidades excede o m\xe1ximo",
                                       "Exibir Comunidade SNMP: Numero de  comunidades excede o maximo.\n",
                                       "/snmp_community_new.htm", "/snmp_community_list.htm"};
  return show_cgi(call, req, ssphandler_showcommunity_cgi, snmpcfg_community_count(), kTexts);
}

void sspvar_snmpcommunity_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  if (params->p[0] == 1) {
    ssp_tag_int(result, static_cast<int32_t>(shown_row(req, ssphandler_showcommunity_cgi, &current_community)));
    return;
  }
  if (params->p[0] == kRowKeyTag) {
    row_key_tag(SnmpTable::community, page_row(req, ssphandler_showcommunity_cgi), result, req);
    return;
  }
  // 2, the community itself, is never printed.
  Community c;
  if (params->p[0] == 6 && c.load(page_row(req, ssphandler_showcommunity_cgi))) {
    ssp_tag_escaped(req, result, c.r.source);
  }
}

int ssploop_snmpv1group_tag_index(const SspTagParams*, uint32_t index, WebRequest*) {
  return index < snmpcfg_v1group_count() ? 1 : 0;
}

namespace {
void v1group_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req, bool row_page) {
  const uint32_t i = params->p[1];
  SnmpV1GroupRow v{};
  Community c;
  switch (params->p[0]) {
    case 3:
      ssp_tag_int(result, static_cast<int32_t>(i));
      break;
    case 4:
      // The list row of the community's group, found by its slot.
      if (row_page && c.load(page_row(req, ssphandler_showcommunity_cgi)) && snmpcfg_v1group_get(i, &v) == 0) {
        tag_word(result, v.group_slot == c.r.group_slot, "selected");
      }
      break;
    case 5:
      if (snmpcfg_v1group_get(i, &v) == 0) ssp_tag_escaped(req, result, v.name);
      break;
    default:
      break;
  }
}
}  // namespace

void sspvar_snmpv1group_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  v1group_tag(params, result, req, true);
}

void sspvar_snmpv1group_new_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  v1group_tag(params, result, req, false);
}

void sspvar_snmpcommunity_add_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  if (params->p[0] == 8) tag_word(result, snmpcfg_v1group_count() == 0, "disabled");
  if (params->p[0] == kRowKeyTag) group_list_tag(true, result, req);
}

namespace {

struct CommunityTexts {
  const char* title;
  const char* long_log;
  const char* exists_log;
  const char* no_user_log;
};

// Reads the community form over `c` (kept: the stored community, which an
// empty field keeps). 1 with the refusal answered, else 0.
int read_community_form(SspHandlerCall* call, WebRequest* req, const CommunityTexts& t, const char* kept,
                        Community* c) {
  bool grouped = kept != nullptr;
  for (uint32_t i = 0; i < call->count; ++i) {
    const char* name = call->vars[i].name;
    const char* value = call->vars[i].value;
    if (std::strcmp(name, "snmp_community_name") == 0) {
      if (std::strlen(value) >= 33) {
        return refuse(call, req, t.title, "Excede o tamanho m\xe1ximo de Comunidade.", t.long_log);
      }
      if (value[0] == '\0' && kept != nullptr) continue;
      const bool changed = kept == nullptr || std::strcmp(kept, value) != 0;
      if (changed && snmpcfg_name_exists(2, value, nullptr) != 0) {
        return refuse(call, req, t.title, "Nome da Comunidade j\xe1 existe na lista", t.exists_log);
      }
      if (snmpcfg_check_name(value) != 0) {
        return refuse(call, req, t.title, "Comunidade inv\xe1lida.", t.long_log);
      }
      std::snprintf(c->r.community, sizeof c->r.community, "%s", value);
    } else if (std::strcmp(name, "snmp_community_ip") == 0) {
      if (std::strlen(value) >= sizeof c->r.source || !source_ok(value)) {
        return refuse(call, req, t.title, kBadIp, t.long_log);
      }
      std::snprintf(c->r.source, sizeof c->r.source, "%s", value);
    } else if (std::strcmp(name, "snmp_group_name") == 0) {
      if (!group_list_current(call, true)) return refuse(call, req, t.title, kGroupsChanged, kGroupsChangedLog);
      uint32_t p = 0;
      SnmpV1GroupRow v{};
      if (!web_form_u32(value, kSnmpcfgRows, &p) || snmpcfg_v1group_get(p, &v) != 0) {
        return refuse(call, req, t.title, "Grupo inv\xe1lido.", t.no_user_log);
      }
      if (!snmpcfg_group_has_user(v.group_slot)) {
        return refuse(call, req, t.title, "Nenhum usu\xe1rio definido no Grupo.", t.no_user_log);
      }
      c->r.group_slot = v.group_slot;
      c->r.v1group_row = p;
      grouped = true;
    }
  }
  if (c->r.community[0] == '\0') return refuse(call, req, t.title, "Comunidade inv\xe1lida.", t.long_log);
  if (c->r.source[0] == '\0') return refuse(call, req, t.title, kBadIp, t.long_log);
  if (!grouped) return refuse(call, req, t.title, "Grupo inv\xe1lido.", t.no_user_log);
  return 0;
}

}  // namespace

int ssphandler_snmp_community_new_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  static constexpr CommunityTexts kTexts = {"Criar Comunidade SNMP",
                                            "Criar Comunidade SNMP: Excede max.  tamanho da comunidade.\n",
                                            "Criar Comunidade SNMP: Nome da  Comunidade jaexiste na lista.\n",
                                            "Criar Comunidade SNMP: Usuario nao  definido no Grupo.\n"};
  if (snmpcfg_community_count() >= kSnmpcfgRows) {
    return refuse(call, req, kTexts.title, "Comunidade criada excede o n\xfamero m\xe1ximo.",
                  "Criar Comunidade SNMP: Criacao  Comunidade excede num. maximo.\n");
  }
  Community c;
  if (read_community_form(call, req, kTexts, nullptr, &c) != 0) return 1;
  uint32_t slot = 0;
  if (snmpcfg_community_add(&c.r, &slot) != 0) return 0;
  snmpcfg_community_apply(slot);
  // The community string itself stays out of the log.
  event_logf(LOG_INFO, LOGMOD_SNMPD, "%s #%d, \"%s %s\"\n", "Adicionar Comunidade SNMP", static_cast<int>(slot + 1),
             kHidden, c.r.source);
  return saved(call, req);
}

int ssphandler_editcommunity_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  static constexpr CommunityTexts kTexts = {"Alterar comunidade SNMP",
                                            "Editar Usuario SNMP: Tamanho da Comunidade  excede o maximo.\n",
                                            "Editar Usuario SNMP: Nome da Comunidade  jaexiste na lista.\n",
                                            "Editar Usuario SNMP: Sem Usuario definido  no group.\n"};
  bool gone = false;
  const uint32_t n = form_row(call, current_community, SnmpTable::community, &gone);
  if (gone) {
    return refuse(call, req, kTexts.title, kCommunityGone,
                  "Editar Comunidade SNMP: Comunidade nao existe mais na lista.\n");
  }
  Community old;
  if (!old.load(n)) return 0;
  Community c;
  c.r = old.r;
  if (read_community_form(call, req, kTexts, old.r.community, &c) != 0) return 1;
  snmpcfg_communities_clear();
  snmpcfg_community_set(n - 1, &c.r);
  snmpcfg_communities_apply();
  event_logf(LOG_INFO, LOGMOD_SNMPD, "%s #%d\n", "Editar Usuario SNMP", static_cast<int>(n));
  return saved(call, req);
}

int ssphandler_delcommunity_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  bool gone = false;
  const uint32_t n = form_row(call, current_community, SnmpTable::community, &gone);
  if (gone) {
    return refuse(call, req, "Excluir comunidade SNMP", kCommunityGone,
                  "Excluir Comunidade SNMP: Comunidade nao existe mais na lista.\n");
  }
  if (n < 1 || n > snmpcfg_community_count()) return 0;
  event_logf(LOG_INFO, LOGMOD_SNMPD, "%s #%d \"%s\"\n", "Excluir Comunidade SNMP", static_cast<int>(n), kHidden);
  snmpcfg_communities_clear();
  snmpcfg_community_delete(n);
  snmpcfg_communities_apply();
  current_community.store(0);
  return saved(call, req);
}

// ---- trap stations ----------------------------------------------------------------

int ssploop_snmptrap_tag_index(const SspTagParams*, uint32_t index, WebRequest*) {
  return index < snmpcfg_trapstation_count() ? 1 : 0;
}

int ssploop_snmptrap_list_tag_index(const SspTagParams*, uint32_t index, WebRequest* req) {
  return list_loop(index, list_page(req, ssphandler_pagetrap_cgi), snmpcfg_trapstation_count());
}

void sspvar_snmptrap_list_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  static constexpr ListCodes kCodes = {10, 11, 12, 13, 19, 20};
  const uint32_t page = list_page(req, ssphandler_pagetrap_cgi);
  if (list_common(kCodes, params->p[0], params->p[1], page, snmpcfg_trapstation_count(), result)) return;
  Trap t;
  if (!t.load(page * kListRows + params->p[1] + 1)) return;
  switch (params->p[0]) {
    case 14:
      ssp_tag_string(result, kHidden);
      break;
    case 15:
      ssp_tag_escaped(req, result, t.r.host);
      break;
    case 16:
      ssp_tag_string(result, (t.r.filter & kSnmpTrapFilterLink) != 0 ? "Ativado" : "Desativado");
      break;
    case 17:
      ssp_tag_string(result, (t.r.filter & kSnmpTrapFilterStart) != 0 ? "Ativado" : "Desativado");
      break;
    case 18:
      ssp_tag_string(result, t.r.version == 1 ? "v1" : t.r.version == 2 ? "v2c" : "");
      break;
    default:
      break;
  }
}

int ssphandler_pagetrap_cgi(SspHandlerCall* call, WebRequest* req) {
  return page_cgi(call, req, ssphandler_pagetrap_cgi, snmpcfg_trapstation_count());
}

int ssphandler_showtrap_cgi(SspHandlerCall* call, WebRequest* req) {
  static constexpr ShowTexts kTexts = {"Esta\xe7\xe3o de Trap", "N\xfamero de Esta\xe7\xf5" "es de Trap excede o m\xe1ximo",
                                       "Exibir Estacao de Trap SNMP: Numero de  Estac?es de Trap excede o maximo.\n",
                                       "/snmp_trap_new.htm", "/snmp_trap_list.htm"};
  return show_cgi(call, req, ssphandler_showtrap_cgi, snmpcfg_trapstation_count(), kTexts);
}

void sspvar_snmptrap_tag_ssi(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t code = params->p[0];
  if (code == 0) {
    ssp_tag_int(result, static_cast<int32_t>(shown_row(req, ssphandler_showtrap_cgi, &current_trap)));
    return;
  }
  if (code == kRowKeyTag) {
    row_key_tag(SnmpTable::trap, page_row(req, ssphandler_showtrap_cgi), result, req);
    return;
  }
  Trap t;
  // 1, the community, is never printed.
  if (code < 2 || code > 8 || !t.load(page_row(req, ssphandler_showtrap_cgi))) return;
  if (code == 2) {
    ssp_tag_escaped(req, result, t.r.host);
    return;
  }
  bool on = false;
  if (code <= 4) on = (t.r.filter & kSnmpTrapFilterLink) != 0;
  else if (code <= 6) on = (t.r.filter & kSnmpTrapFilterStart) != 0;
  else on = t.r.version == 1;
  // Odd codes are the "on" buttons (link, start, v1).
  const bool first = (code % 2) == 1;
  ssp_tag_string(result, on == first ? "checked" : "null");
}

namespace {

struct TrapTexts {
  const char* title;
  const char* ip_title;
  const char* long_log;
  const char* ip_log;
  const char* exists_log;
};

int read_trap_form(SspHandlerCall* call, WebRequest* req, const TrapTexts& t, bool editing, Trap* s) {
  for (uint32_t i = 0; i < call->count; ++i) {
    const char* name = call->vars[i].name;
    const char* value = call->vars[i].value;
    if (std::strcmp(name, "snmp_trap_ip") == 0) {
      uint8_t ip[4];
      if (std::strlen(value) >= sizeof s->r.host || ip_from_string_strict(value, ip) != 0) {
        return refuse(call, req, t.ip_title, kBadIp, t.ip_log);
      }
      std::snprintf(s->r.host, sizeof s->r.host, "%s", value);
    } else if (std::strcmp(name, "snmp_trap_cstring") == 0) {
      if (std::strlen(value) >= 33) {
        return refuse(call, req, t.title, "Excede o tamanho m\xe1ximo de Comunidade.", t.long_log);
      }
      if (value[0] == '\0' && editing) continue;
      if (snmpcfg_check_trap_community(value) != 0) {
        return refuse(call, req, t.title, "Comunidade inv\xe1lida.", t.long_log);
      }
      std::snprintf(s->r.community, sizeof s->r.community, "%s", value);
    } else if (std::strcmp(name, "snmp_trap_boot") == 0 || std::strcmp(name, "snmp_trap_link") == 0) {
      const uint8_t bit = name[10] == 'b' ? kSnmpTrapFilterStart : kSnmpTrapFilterLink;
      s->r.filter = std::strcmp(value, "en") == 0 ? (s->r.filter | bit) : (s->r.filter & ~bit);
    } else if (std::strcmp(name, "snmp_trap_ver") == 0) {
      s->r.version = std::strcmp(value, "en") == 0 ? 1 : 2;
    }
  }
  if (s->r.host[0] == '\0') return refuse(call, req, t.ip_title, kBadIp, t.ip_log);
  if (s->r.community[0] == '\0') return refuse(call, req, t.title, "Comunidade inv\xe1lida.", t.long_log);
  return 0;
}

}  // namespace

int ssphandler_snmp_trap_new_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  static constexpr TrapTexts kTexts = {"Criar Trap SNMP", "Criar Esta\xe7\xe3o de Trap SNMP",
                                       "Criar Trap SNMP: Excede tamanho  maximo da comunidade.\n",
                                       "Criar Trap SNMP: Formato invalido  de IP.\n",
                                       "Criar Estacao de Trap SNMP: Estacao de  Trap jaexiste na lista.\n"};
  if (snmpcfg_trapstation_count() >= kSnmpcfgRows) {
    return refuse(call, req, kTexts.title, "Trap criado excede o n\xfamero m\xe1ximo.",
                  "Criar Trap SNMP: Criacao de Trap excede  numero maximo.\n");
  }
  Trap s;
  s.r.version = 2;
  if (read_trap_form(call, req, kTexts, false, &s) != 0) return 1;
  if (snmpcfg_name_exists(3, s.r.community, s.r.host) != 0) {
    return refuse(call, req, kTexts.ip_title, "Esta\xe7\xe3o de Trap j\xe1 existe na lista.", kTexts.exists_log);
  }
  uint32_t slot = 0;
  if (snmpcfg_trapstation_add(&s.r, &slot) != 0) return 0;
  snmpcfg_trapstation_apply(slot);
  event_logf(LOG_INFO, LOGMOD_SNMPD, "%s #%d, \"%s %s\"\n", "Adicionar Trap SNMP", static_cast<int>(slot + 1),
             s.r.host, kHidden);
  return saved(call, req);
}

int ssphandler_edittrap_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  static constexpr TrapTexts kTexts = {"Alterar Trap SNMP", "Alterar Esta\xe7\xe3o de Trap SNMP",
                                       "Editar Trap SNMP: Excede tamanho maximo da  comunidade.\n",
                                       "Editar Estacao de Trap SNMP: Formato invalido  de IP.\n",
                                       "Editar Estacao de Trap SNMP: Estacao de Trap  jaexiste na lista.\n"};
  bool gone = false;
  const uint32_t n = form_row(call, current_trap, SnmpTable::trap, &gone);
  if (gone) {
    return refuse(call, req, kTexts.title, kTrapGone,
                  "Editar Trap SNMP: Estacao de Trap nao existe mais na lista.\n");
  }
  Trap old;
  if (!old.load(n)) return 0;
  Trap s;
  s.r = old.r;
  if (read_trap_form(call, req, kTexts, true, &s) != 0) return 1;
  const bool changed = std::strcmp(s.r.community, old.r.community) != 0 || std::strcmp(s.r.host, old.r.host) != 0;
  if (changed && snmpcfg_name_exists(3, s.r.community, s.r.host) != 0) {
    return refuse(call, req, kTexts.ip_title, "Esta\xe7\xe3o de Trap j\xe1 existe na lista.", kTexts.exists_log);
  }
  snmpcfg_trapstations_clear();
  snmpcfg_trapstation_set(n - 1, &s.r);
  snmpcfg_trapstations_apply();
  event_logf(LOG_INFO, LOGMOD_SNMPD, "%s #%d\n", "Editar Trap SNMP", static_cast<int>(n));
  return saved(call, req);
}

int ssphandler_deltrap_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  bool gone = false;
  const uint32_t n = form_row(call, current_trap, SnmpTable::trap, &gone);
  if (gone) {
    return refuse(call, req, "Excluir Trap SNMP", kTrapGone, "Excluir Trap SNMP: Estacao de Trap nao existe mais na lista.\n");
  }
  if (n < 1 || n > snmpcfg_trapstation_count()) return 0;
  event_logf(LOG_INFO, LOGMOD_SNMPD, "%s #%d \"%s\"\n", "Excluir Trap SNMP", static_cast<int>(n), kHidden);
  snmpcfg_trapstations_clear();
  snmpcfg_trapstation_delete(n);
  snmpcfg_trapstations_apply();
  current_trap.store(0);
  return saved(call, req);
}
