// Configuration download and upload, factory resets and the reboot pages.
// The restore itself is the command line's (xcli_config_restore_later), so
// a text received here is applied and saved exactly like one fetched by
// "copy tftp".
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "cli/xcli/xcli_config_restore.h"
#include "cli/xcli/xcmd.h"
#include "core/config/config_writer.h"
#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "core/net/addr_parse.h"
#include "core/net/tftp.h"
#include "core/system/system_reboot.h"
#include "platform/kit/sal.h"
#include "web/pages/web_common.h"
#include "web/server/httpd.h"
#include "web/server/httpd_item.h"
#include "web/server/ssp.h"

int ssphandler_switch_cfg(SspHandlerCall* call, WebRequest* req);
int ssphandler_restore_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_restored_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_reset_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_restart_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_tftpbackup_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_tftprestore_cgi(SspHandlerCall* call, WebRequest* req);
int ssploop_switchcfg_tag_line(const SspTagParams* params, uint32_t index, WebRequest* req);
void sspvar_switchcfg_tag_line(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_tftpstatus_tag_result(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_reset_tag_ssl(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_restore_tag_result(const SspTagParams* params, SspTagResult* result, WebRequest* req);

namespace {

constexpr uint32_t kConfigTextSize = 1048576;
constexpr uint32_t kPieceMax = 200;
constexpr ConfigGroupMask kGroupsExceptIp = 0x3fffffff;

const char* const kRestoreTitle = "Restaurar configura\xe7\xf5" "es";

// The download's place in its text; position -1 after the last piece.
struct CfgCursor {
  int32_t position;
  uint32_t length;
  char content_length[16];
};

// Set from the HTTPS mode each time the reset page is shown: a factory
// restore then reboots, so that the browser comes back over the mode that
// the restored settings give.
uint32_t g_reboot_after_restore = 0;
// Bytes of the last TFTP configuration transfer (0: none succeeded).
uint32_t g_transfer_count = 0;

uintptr_t key_cursor() { return ssp_key(ssphandler_switch_cfg); }
uintptr_t key_text() { return ssp_key(ssphandler_switch_cfg, 1); }
uintptr_t key_upload() { return ssp_key(ssphandler_restore_cgi); }

bool first_var_is(const SspHandlerCall* call, const char* name, const char* value) {
  return call->count >= 1 && call->vars != nullptr && call->vars[0].name != nullptr &&
         call->vars[0].value != nullptr && std::strcmp(call->vars[0].name, name) == 0 &&
         std::strcmp(call->vars[0].value, value) == 0;
}

void web_restore_except_ip_job(void*) {
  httpd_job_cancel(web_restore_except_ip_job);
  event_log(LOG_INFO, LOGMOD_PERSISTENCIA, "Restaurar configurac\xf5" "es exceto IP :  processo iniciado");
  ConfigWriterPass pass;
  // The defaults must reach the NVRAM too: a save it did not take is an error.
  if (pass.admitted() && config_restore_factory_group(kGroupsExceptIp) == 1 && config_save_group(kGroupsExceptIp) == 1) {
    event_log(LOG_INFO, LOGMOD_PERSISTENCIA, "Restaurar configurac\xf5" "es exceto IP :  processo completado");
  } else {
    event_log(LOG_ERROR, LOGMOD_PERSISTENCIA, "Restaurar configurac\xf5" "es exceto IP :  ocorreu um erro!");
  }
  if (g_reboot_after_restore != 0) sal_reboot();
}

void web_restore_factory_job(void*) {
  httpd_job_cancel(web_restore_factory_job);
  event_log(LOG_INFO, LOGMOD_PERSISTENCIA, "Restaurar configurac\xf5" "es de fabrica: processo iniciado");
  ConfigWriterPass pass;
  if (pass.admitted() && config_restore_factory_all() == 1 && config_save_group_request(static_cast<ConfigGroupMask>(-1)) == 1) {
    event_log(LOG_INFO, LOGMOD_PERSISTENCIA, "Restaurar configurac\xf5" "es de fabrica: processo  completado");
  } else {
    event_log(LOG_ERROR, LOGMOD_PERSISTENCIA, "Restaurar configurac\xf5" "es de fabrica: ocorreu um erro!");
  }
  if (g_reboot_after_restore != 0) sal_reboot();
}

void web_system_reboot_job(void*) {
  httpd_job_cancel(web_system_reboot_job);
  system_reboot();
}

void web_restart_job(void*) {
  httpd_job_cancel(web_restart_job);
  sal_reboot();
}

// A received file that is not applied: the same words for the same fault
// on both pages (and "copy tftp" says the same in English), logged alike.
int file_refused(SspHandlerCall* call, WebRequest* req, XcliFileFault fault) {
  xcli_config_file_refused(fault);
  char text[96];
  if (fault == XcliFileFault::too_large) {
    std::snprintf(text, sizeof text, "Arquivo maior que %u bytes: configura\xe7\xe3o anterior mantida!",
                  static_cast<unsigned>(kXcliConfigFileMax));
  } else {
    std::snprintf(text, sizeof text, "%s", "Formato inv\xe1lido ou vers\xe3o n\xe3o confere!");
  }
  return web_error_page(call, req, kRestoreTitle, text, nullptr, nullptr);
}

struct KitText {
  char* p;
  explicit KitText(uint32_t size, const char* tag) : p(static_cast<char*>(sal_alloc(size, tag))) {}
  ~KitText() {
    if (p != nullptr) sal_free(p);
  }
  KitText(const KitText&) = delete;
  KitText& operator=(const KitText&) = delete;
};

}  // namespace

// ---- TFTP backup and restore ---------------------------------------------------

int ssphandler_tftpbackup_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  sockaddr_in server;
  const char* file = nullptr;
  if (!web_tftp_form(call, &server, &file)) return web_tftp_form_error(call, req);
  // A new transfer: the status page must not show the last one's count.
  g_transfer_count = 0;
  KitText text(kConfigTextSize, "ssphandler_tftpbackup_cgi");
  if (text.p == nullptr) return 0;
  uint32_t length = kConfigTextSize;
  if (xcli_config_build(text.p, &length) != XCMD_OK || length > kConfigTextSize)
    return web_error_page(call, req, "Salvar configura\xe7\xf5" "es atuais", "Sem recursos!", nullptr, nullptr);
  uint32_t error = 0;
  const int32_t sent = tftp_put(file, &server, reinterpret_cast<const uint8_t*>(text.p), length, 1, &error);
  if (error == 0 && sent == static_cast<int32_t>(length)) {
    g_transfer_count = length;
    event_log(LOG_INFO, LOGMOD_PERSISTENCIA, "Processo de backup das configurac\xf5" "es atuais completado");
  }
  return 0;
}

int ssphandler_tftprestore_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  sockaddr_in server;
  const char* file = nullptr;
  if (!web_tftp_form(call, &server, &file)) return web_tftp_form_error(call, req);
  g_transfer_count = 0;
  // One byte more than the largest file, for the terminator.
  KitText text(kXcliConfigFileMax + 1, "ssphandler_tftprestore_cgi");
  if (text.p == nullptr) {
    event_log(LOG_ERROR, LOGMOD_PERSISTENCIA, "Restaurar configurac\xf5" "es: sem recursos disponiveis!");
    return web_error_page(call, req, kRestoreTitle,
                          "Erro interno do servidor. Pode ser necess\xe1rio reiniciar o sistema.", nullptr, nullptr);
  }
  uint32_t error = 0;
  const int32_t n = tftp_get(file, &server, reinterpret_cast<uint8_t*>(text.p), kXcliConfigFileMax, 1, &error);
  if (error == kTftpErrTooLarge) return file_refused(call, req, XcliFileFault::too_large);
  if (error != 0 || n < 0) {
    return web_error_page(call, req, kRestoreTitle,
                          "Erro interno do servidor. Pode ser necess\xe1rio reiniciar o sistema.", nullptr, nullptr);
  }
  // A NUL inside would cut the text short and apply the rest as the whole.
  const XcliFileFault fault = xcli_config_file_fault(text.p, static_cast<size_t>(n));
  if (fault != XcliFileFault::none) return file_refused(call, req, fault);
  text.p[n] = '\0';
  event_log(LOG_INFO, LOGMOD_PERSISTENCIA, "Restaurar configurac\xf5" "es: processo completado");
  g_transfer_count = static_cast<uint32_t>(n);
  if (xcli_config_restore_later(text.p) == 0) text.p = nullptr;
  return 0;
}

// ---- switch.cfg ------------------------------------------------------------

int ssphandler_switch_cfg(SspHandlerCall* call, WebRequest* req) {
  switch (call->op) {
    case SSP_OP_CGI: {
      auto* cursor = static_cast<CfgCursor*>(ssp_private_alloc(req, key_cursor(), sizeof(CfgCursor)));
      auto* text = static_cast<char*>(ssp_private_alloc(req, key_text(), kConfigTextSize));
      uint32_t length = kConfigTextSize;
      if (cursor == nullptr || text == nullptr || xcli_config_build(text, &length) != XCMD_OK ||
          length > kConfigTextSize) {
        ssp_private_free(req, key_cursor());
        ssp_private_free(req, key_text());
        return web_error_page(call, req, "Salvar configura\xe7\xf5" "es atuais", "Sem recursos!", nullptr, nullptr);
      }
      *cursor = CfgCursor{0, length, {}};
      std::snprintf(cursor->content_length, sizeof cursor->content_length, "%u", length);
      return 0;
    }
    case SSP_OP_FILENAME:
      call->name = "kt4780vx.cfg";
      return 1;
    case SSP_OP_HEADER_OUT: {
      auto* cursor = static_cast<CfgCursor*>(ssp_private_get(req, key_cursor()));
      call->flags &= ~SSP_F_HEADER_OUT;
      if (cursor == nullptr) return 1;
      call->name = "Content-Length";
      call->value = cursor->content_length;
      return 1;
    }
    default:
      return 0;
  }
}

int ssploop_switchcfg_tag_line(const SspTagParams*, uint32_t, WebRequest* req) {
  auto* cursor = static_cast<CfgCursor*>(ssp_private_get(req, key_cursor()));
  return cursor != nullptr && cursor->position >= 0 ? 1 : 0;
}

// The next piece of the text: up to a line feed (included), at most 200
// characters, so that a long line goes out in several pieces.
void sspvar_switchcfg_tag_line(const SspTagParams*, SspTagResult* result, WebRequest* req) {
  auto* cursor = static_cast<CfgCursor*>(ssp_private_get(req, key_cursor()));
  const char* text = static_cast<const char*>(ssp_private_get(req, key_text()));
  if (cursor == nullptr || text == nullptr || cursor->position < 0) return;
  const uint32_t start = static_cast<uint32_t>(cursor->position);
  uint32_t end = start;
  while (end < cursor->length && end - start < kPieceMax) {
    if (text[end++] == '\n') break;
  }
  cursor->position = end >= cursor->length ? -1 : static_cast<int32_t>(end);
  result->kind = SSP_TAG_BYTES;
  result->str = text + start;
  result->length = end - start;
}

// ---- restore.cgi -------------------------------------------------------------

int ssphandler_restore_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op == SSP_OP_CLOSE) {
    ssp_private_free(req, key_upload());
    return 0;
  }
  if (call->op == SSP_OP_UPLOAD_LIMIT) {
    call->length = kXcliConfigFileMax;
    return 1;
  }
  if (call->op != SSP_OP_UPLOAD) return 0;
  if (call->data == nullptr && call->offset < 0) {
    const uint32_t n = call->length;
    if (n < 1 || n > kXcliConfigFileMax) {
      return file_refused(call, req, n < 1 ? XcliFileFault::empty : XcliFileFault::too_large);
    }
    event_log(LOG_INFO, LOGMOD_PERSISTENCIA, "Restaurar configurac\xf5" "es: processo iniciado");
    if (ssp_private_alloc(req, key_upload(), n + 2) == nullptr) {
      event_log(LOG_ERROR, LOGMOD_PERSISTENCIA, "Restaurar configurac\xf5" "es: sem recursos disponiveis!");
      return web_error_page(call, req, kRestoreTitle,
                            "Erro interno do servidor. Pode ser necess\xe1rio reiniciar o sistema.", nullptr,
                            nullptr);
    }
    return 0;
  }
  auto* buf = static_cast<char*>(ssp_private_get(req, key_upload()));
  if (buf == nullptr) return 0;  // refused at the start: the rest is ignored
  const size_t capacity = ssp_private_size(req, key_upload()) - 2;
  if (call->data != nullptr) {
    if (call->offset < 0 || static_cast<uint64_t>(call->offset) + call->length > capacity) {
      ssp_private_free(req, key_upload());
      return web_error_page(call, req, kRestoreTitle, "Formato inv\xe1lido ou vers\xe3o n\xe3o confere!", nullptr,
                            nullptr);
    }
    std::memcpy(buf + call->offset, call->data, call->length);
    return 0;
  }
  // End: offset is the count of bytes delivered.
  const size_t n = call->offset < 0 ? 0 : static_cast<size_t>(call->offset);
  // A text with a NUL, or shorter than announced, would be applied cut short.
  if (n != capacity || xcli_config_file_fault(buf, n) != XcliFileFault::none) {
    ssp_private_free(req, key_upload());
    return file_refused(call, req, n == 0 ? XcliFileFault::empty : XcliFileFault::not_text);
  }
  char* text = static_cast<char*>(sal_alloc(static_cast<unsigned>(n + 1), "web_config_load_job"));
  if (text == nullptr) {
    ssp_private_free(req, key_upload());
    event_log(LOG_ERROR, LOGMOD_PERSISTENCIA, "Restaurar configurac\xf5" "es: sem recursos disponiveis!");
    return web_error_page(call, req, kRestoreTitle,
                          "Erro interno do servidor. Pode ser necess\xe1rio reiniciar o sistema.", nullptr, nullptr);
  }
  std::memcpy(text, buf, n);
  text[n] = '\0';
  ssp_private_free(req, key_upload());
  event_log(LOG_INFO, LOGMOD_PERSISTENCIA, "Restaurar configurac\xf5" "es: processo completado");
  if (xcli_config_restore_later(text) != 0) sal_free(text);
  return 0;
}

// ---- reset and reboot ------------------------------------------------------

int ssphandler_restored_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (call->count != 1 || call->vars == nullptr || call->vars[0].value == nullptr) {
    call->items = ssp_url_items(req, "/system.htm", &call->flags);
    return call->items != nullptr ? 1 : 0;
  }
  const char* v = call->vars[0].value;
  if (std::strcmp(v, "2") == 0) {
    httpd_job_add(1, web_restore_except_ip_job, nullptr);
  } else if (std::strcmp(v, "3") == 0) {
    httpd_job_add(1, web_restore_factory_job, nullptr);
  }
  return 0;
}

int ssphandler_reset_cgi(SspHandlerCall* call, WebRequest*) {
  if (call->op != SSP_OP_CGI) return 0;
  if (first_var_is(call, "confirm", "yes")) {
    event_log(LOG_INFO, LOGMOD_SISTEMA, "Reinicializacao do sistema por requisicao web");
    httpd_job_add(1, web_system_reboot_job, nullptr);
  }
  return 0;
}

int ssphandler_restart_cgi(SspHandlerCall* call, WebRequest*) {
  if (call->op != SSP_OP_CGI) return 0;
  if (first_var_is(call, "confirm", "yes")) {
    event_log(LOG_INFO, LOGMOD_SISTEMA, "Reinicie o sistema para a requisicao Web");
    httpd_job_add(1, web_restart_job, nullptr);
  }
  return 0;
}

// ---- status tags -------------------------------------------------------------

void sspvar_tftpstatus_tag_result(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  if (params->p[0] == 0) {
    ssp_tag_int(result, static_cast<int32_t>(g_transfer_count));
  } else if (params->p[0] == 1) {
    ssp_tag_string(result, g_transfer_count != 0 ? "Finished" : "Fail");
  }
}

// The outcome of the last restore (the upload's or TFTP's), the first
// refused line named; "Em andamento" while one is still to be applied.
void sspvar_restore_tag_result(const SspTagParams*, SspTagResult* result, WebRequest* req) {
  XcliRestoreResult last;
  bool pending = false;
  const uint32_t finished = xcli_config_restore_last(&last, &pending);
  if (pending) {
    ssp_tag_string(result, "Em andamento");
    return;
  }
  if (finished == 0) {
    ssp_tag_string(result, "-");
    return;
  }
  const char* kept = last.put_back ? "configura\xe7\xe3o anterior mantida"
                                   : "a configura\xe7\xe3o anterior n\xe3o p\xf4" "de ser reposta por inteiro";
  char text[256];
  switch (last.status) {
    case XcliRestoreStatus::taken:
      ssp_tag_string(result, "Configura\xe7\xe3o restaurada e salva");
      return;
    case XcliRestoreStatus::not_started:
      ssp_tag_string(result, "Sem recursos: nada foi alterado");
      return;
    case XcliRestoreStatus::busy:
      ssp_tag_string(result, "Outra altera\xe7\xe3o n\xe3o terminou a tempo: nada foi alterado");
      return;
    case XcliRestoreStatus::not_saved:
      std::snprintf(text, sizeof text, "A NVRAM n\xe3o gravou a configura\xe7\xe3o: %s", kept);
      break;
    case XcliRestoreStatus::refused:
      if (last.first_number != 0) {
        std::snprintf(text, sizeof text, "Recusada: %u linha(s), a primeira na linha %u: %s (%s)",
                      static_cast<unsigned>(last.refused), static_cast<unsigned>(last.first_number),
                      last.first_text, kept);
      } else {
        std::snprintf(text, sizeof text, "Recusada: %u linha(s) (%s)", static_cast<unsigned>(last.refused), kept);
      }
      break;
  }
  // The line comes from the uploaded file.
  ssp_tag_escaped(req, result, text);
}

void sspvar_reset_tag_ssl(const SspTagParams*, SspTagResult* result, WebRequest*) {
  g_reboot_after_restore = https_get_mode();
  ssp_tag_string(result, g_reboot_after_restore != 0 ? "1" : "0");
}
