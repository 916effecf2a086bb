// The TACACS+ pages: the server list of the TACACS+ client (at most two
// rows, sorted by priority), the add and change forms, and the login method.
// The pages go through the client's list calls and save "tacplus" after
// every change. A key is never printed; an empty key posted with a change
// keeps the row's key. A refused change leaves the list as it was.
#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>

#include "auth/dot1X_API.h"
#include "auth/tacacs/tac_login.h"
#include "auth/tacacs/tac_servers.h"
#include "core/config/serialize.h"
#include "core/net/addr_parse.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

int ssphandler_showtac_cgi(SspHandlerCall* call, WebRequest* req);

namespace {

constexpr const char* kAddTitle = "Configurar endere\xe7o IP do servidor TACACS+";
constexpr const char* kEditTitle = "Erro ao inserir/alterar Servidor TACACS+";
constexpr const char* kBadAddress = "IP inv\xe1lido para o Servidor TACACS+!";
constexpr const char* kBadValues = "Valores inv\xe1lidos para o Servidor TACACS+!";
constexpr const char* kSaveFailed = "N\xe3o \xe9 poss\xedvel salvar na nvram";
constexpr uint32_t kKeyMax = 16;
constexpr uint32_t kTimeoutMax = 120;

uint32_t server_count() {
  uint8_t n = 0;
  tac_get_server_count(&n);
  return n;
}

uint8_t login_method() {
  uint8_t m = 0;
  tac_get_login_method(&m);
  return m;
}

// A row that wipes its key when it goes.
struct Row {
  TacServer s{};
  Row() = default;
  Row(const Row&) = delete;
  Row& operator=(const Row&) = delete;
  ~Row() { OPENSSL_cleanse(s.key, sizeof s.key); }
};

// The server the page shows: the one of "showtac.cgi", else row i.
bool shown_row(WebRequest* req, uint32_t i, Row* row) {
  const auto* chosen = static_cast<const uint32_t*>(ssp_private_get(req, ssp_key(ssphandler_showtac_cgi)));
  const uint32_t index = chosen != nullptr ? *chosen : i;
  return tac_server_row(static_cast<int32_t>(index), &row->s);
}

// The five fields of the add and change forms, checked.
struct Posted {
  const char* address = "";
  uint32_t priority = 0;
  const char* key = "";
  uint32_t port = 0;
  uint32_t timeout = 0;
};

enum class Check { ok, address, values };

Check read_fields(const SspHandlerCall* call, Posted* out) {
  out->address = web_form_value(call, 0);
  uint8_t ip[4];
  if (std::strlen(out->address) >= kTacAddressSize || ip_from_string_strict(out->address, ip) != 0) {
    return Check::address;
  }
  out->key = web_form_value(call, 2);
  if (!web_form_u32(web_form_value(call, 1), 65535, &out->priority) || std::strlen(out->key) > kKeyMax ||
      !web_form_u32(web_form_value(call, 3), 65535, &out->port) || out->port == 0 ||
      !web_form_u32(web_form_value(call, 4), kTimeoutMax, &out->timeout) || out->timeout == 0) {
    return Check::values;
  }
  return Check::ok;
}

int add_row(const Posted& p) {
  return tac_add_server(p.address, static_cast<uint16_t>(p.priority), p.key, static_cast<uint16_t>(p.port),
                        static_cast<int8_t>(p.timeout));
}

const char* add_error_text(int r) {
  switch (r) {
    case kTacListFull:
      return "Servidor TACACS+ cheio!";
    case kTacDupAddress:
      return "Existem valores em conflito com outro Servidor TACACS+ !";
    case kTacDupPriority:
      return "Conflito de Prioridades dos Servidores TACACS+!";
    default:
      return kBadValues;
  }
}

int refuse(SspHandlerCall* call, WebRequest* req, const char* title, const char* message) {
  return web_error_page(call, req, title, message, kWebRetryText, kWebRetryAction);
}

// Saves "tacplus"; on failure the list is put back as it was (rows of the
// table before the change) and the refusal is answered.
int save(SspHandlerCall* call, WebRequest* req, const uint8_t* old_rows, uint8_t old_count, uint8_t old_method) {
  if (config_save_item("tacplus") == 1) return 0;
  tac_set_server_table(old_rows);
  tac_set_server_count(old_count);
  tac_set_login_method(old_method);
  return refuse(call, req, kEditTitle, kSaveFailed);
}

// The list as it is before a change, wiped when it goes.
struct Snapshot {
  uint8_t rows[kTacTableSize] = {};
  uint8_t count = 0;
  uint8_t method = 0;
  Snapshot() {
    tac_get_server_table(rows);
    tac_get_server_count(&count);
    tac_get_login_method(&method);
  }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  ~Snapshot() { OPENSSL_cleanse(rows, sizeof rows); }
};

}  // namespace

// ---- CGI handlers ------------------------------------------------------------

int ssphandler_showtac_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  uint32_t id = 0;
  if (call->count != 1 || !web_form_u32(web_form_value(call, 0), 255, &id) || id >= server_count()) {
    return web_page_answer(call, req, "/tacplus.htm");
  }
  auto* block = static_cast<uint32_t*>(ssp_private_alloc(req, ssp_key(ssphandler_showtac_cgi), sizeof(uint32_t)));
  if (block == nullptr) return web_page_answer(call, req, "/tacplus.htm");
  *block = id;
  return 0;
}

int ssphandler_tacadd_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (call->count != 5) return 0;
  Posted p;
  switch (read_fields(call, &p)) {
    case Check::address:
      return refuse(call, req, kAddTitle, kBadAddress);
    case Check::values:
      return refuse(call, req, kEditTitle, kBadValues);
    case Check::ok:
      break;
  }
  Snapshot old;
  const int r = add_row(p);
  if (r != 0) return refuse(call, req, kEditTitle, add_error_text(r));
  return save(call, req, old.rows, old.count, old.method);
}

int ssphandler_tacmod_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (call->count != 6) return 0;
  uint32_t id = 0;
  if (!web_form_u32(web_form_value(call, 5), 255, &id) || id >= server_count()) return 0;
  Posted p;
  switch (read_fields(call, &p)) {
    case Check::address:
      return refuse(call, req, kEditTitle, kBadAddress);
    case Check::values:
      return refuse(call, req, kEditTitle, kBadValues);
    case Check::ok:
      break;
  }
  Snapshot old;
  Row row;
  if (!tac_server_row(static_cast<int32_t>(id), &row.s)) return 0;
  // An empty key keeps the row's key.
  if (p.key[0] == '\0') p.key = row.s.key;
  if (tac_delete_server_index(static_cast<int32_t>(id)) != 0) return 0;
  const int r = add_row(p);
  if (r != 0) {
    // The row comes back as it was.
    tac_set_server_table(old.rows);
    tac_set_server_count(old.count);
    return refuse(call, req, kEditTitle, add_error_text(r));
  }
  return save(call, req, old.rows, old.count, old.method);
}

int ssphandler_tacdel_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (call->count != 1) return 0;
  uint32_t id = 0;
  if (!web_form_u32(web_form_value(call, 0), 255, &id) || id >= server_count()) return 0;
  if (login_method() == kLoginTacacs && server_count() == 1) {
    return refuse(call, req, "Tacacs+",
                  "Servidor Tacacs+ precisa permanecer, quando somente o Tipo de Autentica\xe7\xe3o Tacacs+ est\xe1 "
                  "ativa!");
  }
  Snapshot old;
  if (tac_delete_server_index(static_cast<int32_t>(id)) != 0) return 0;
  return save(call, req, old.rows, old.count, old.method);
}

int ssphandler_tac_sta_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (call->count != 1) return 0;
  uint32_t method = 0;
  if (!web_form_u32(web_form_value(call, 0), kLoginRadiusThenLocal, &method)) return 0;
  if (method == kLoginTacacs && server_count() == 0) {
    return refuse(call, req, "Tacacs+", "Por favor, adicione um servidor tacacs+ primeiro!");
  }
  if (method == kLoginRadius && dot1X_GetRadiusServerCount() == 0) {
    return refuse(call, req, "Tacacs+", "Por favor, adicione um servidor RADIUS primeiro!");
  }
  Snapshot old;
  tac_set_login_method(static_cast<uint8_t>(method));
  return save(call, req, old.rows, old.count, old.method);
}

// ---- tags -----------------------------------------------------------------------

int ssploop_tac_tag_server(const SspTagParams*, uint32_t index, WebRequest*) {
  return index < server_count() ? 1 : 0;
}

void sspvar_tac_tag_var(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  switch (params->p[0]) {
    case 9:
      ssp_tag_int(result, static_cast<int32_t>(server_count()));
      return;
    case 11:
      ssp_tag_int(result, kTacMaxServers);
      return;
    case 0:
    case 2:
    case 3:
    case 6:
    case 7: {
      Row row;
      const auto* chosen = static_cast<const uint32_t*>(ssp_private_get(req, ssp_key(ssphandler_showtac_cgi)));
      if (!shown_row(req, params->p[1], &row)) return;
      switch (params->p[0]) {
        case 0:
          ssp_tag_int(result, static_cast<int32_t>(chosen != nullptr ? *chosen : params->p[1]));
          return;
        case 2:
          ssp_tag_escaped(req, result, row.s.address);
          return;
        case 3:
          ssp_tag_int(result, row.s.priority);
          return;
        case 6:
          ssp_tag_int(result, row.s.port == 0 ? 49 : row.s.port);
          return;
        default:
          ssp_tag_int(result, row.s.timeout);
          return;
      }
    }
    default:
      // 5, the key, is never printed.
      return;
  }
}

// p0 = a login method: "selected" when it is the current one.
void sspvar_tac_tag_method(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  if (params->p[0] == login_method()) ssp_tag_string(result, "selected");
}
