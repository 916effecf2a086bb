// Firmware upgrade by HTTP upload and by TFTP, and their status pages. Both
// take the one upgrade lock that the command line's copy takes too, hold the
// whole image and hand it to firmware_upgrade_apply, which checks it all
// before the first sector is erased.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "core/log/event_log.h"
#include "core/net/addr_parse.h"
#include "core/net/tftp.h"
#include "core/system/firmware_image.h"
#include "core/system/firmware_upgrade.h"
#include "platform/board/flash.h"
#include "platform/kit/sal.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

int ssphandler_fupgrade_htm(SspHandlerCall* call, WebRequest* req);
int ssphandler_fupgrade_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_fup_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_fbackup_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_firmware_bin(SspHandlerCall* call, WebRequest* req);
int ssploop_firmware_tag_chunk(const SspTagParams* params, uint32_t index, WebRequest* req);
void sspvar_firmware_tag_chunk(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_upgstatus_tag_count(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_copystatus_tag_result(const SspTagParams* params, SspTagResult* result, WebRequest* req);

namespace {

enum : int {
  kCodeNoFlash = 0,
  kCodeInvalid = 1,
  kCodeWrite = 2,
  kCodeBusy = 3,
  kCodeNoMemory = 4,
  kCodeInternal = 9,
};

// The upgrade's progress as the status pages show it (httpd thread only).
int32_t g_received = 0;  // bytes of the upload handed over; -1 after an error
uint32_t g_total = 0;    // the announced size of the upload
uint32_t g_done = 0;     // bytes of the last image written; 0 until then
int g_message = kCodeInternal;

const char* status_message(int code) {
  switch (code) {
    case kCodeNoFlash: return "Failed to detect flash memory type!";
    case kCodeInvalid: return "Invalid firmware image! Please double check!";
    case kCodeWrite: return "Failed to erase/write flash memory!";
    case kCodeBusy: return "An upgrade has been already started (by someone else)!";
    case kCodeNoMemory: return "Internal server error! Failed to allocate memory!";
    default: return "Internal server error!";
  }
}

const char* error_text(int code) {
  switch (code) {
    case kCodeNoFlash: return "Falha ao detectar tipo de mem\xf3ria flash!";
    case kCodeInvalid: return "Imagem de firmware inv\xe1lida ou inexistente!";
    case kCodeWrite: return "falha ao apagar/escrever mem\xf3ria flash!";
    case kCodeBusy: return "Uma atualiza\xe7\xe3o j\xe1 foi iniciada (por outro usu\xe1rio)!";
    case kCodeNoMemory: return "Erro interno do servidor! Falha ao alocar mem\xf3ria!";
    default: return "Erro interno do servidor!";
  }
}

int fw_error_page(SspHandlerCall* call, WebRequest* req, int code) {
  g_received = -1;
  return web_error_page(call, req, "Erro ao atualizar o firmware", error_text(code), kWebRetryText,
                        kWebRetryAction);
}

uintptr_t key_image() { return ssp_key(ssphandler_fupgrade_cgi); }
uintptr_t key_owner() { return ssp_key(ssphandler_fupgrade_cgi, 1); }

// The code of an image that did not go to the flash, with its event.
int apply_result(FirmwareApply r, bool upload) {
  switch (r) {
    case FirmwareApply::ok:
      event_log(LOG_INFO, LOGMOD_SISTEMA, "O processo de Atualizacao de Firmware foi completado");
      return -1;
    case FirmwareApply::no_flash:
      event_log(LOG_ERROR, LOGMOD_SISTEMA, "Falha ao iniciar a flash durante a atualizacao");
      return kCodeNoFlash;
    case FirmwareApply::bad_size:
      event_log(LOG_WARNING, LOGMOD_SISTEMA,
                upload ? "Firmware invalido para atualizacao. *  Verifique o tamanho do firmware 222*"
                       : "Firmware invalido para o upgrade");
      return kCodeInvalid;
    case FirmwareApply::bad_vendor:
      event_log(LOG_WARNING, LOGMOD_SISTEMA,
                "Firmware invalido provido para o upgrade. *  Verifique o cabecalho do arquivo - vendor *");
      return kCodeInvalid;
    case FirmwareApply::bad_header:
    case FirmwareApply::bad_body:
      event_log(LOG_WARNING, LOGMOD_SISTEMA,
                upload ? "Firmware invalido para atualizacao. *  Verifique o cabecalho do arquivo - arquivo *"
                       : "Verifique o cabecalho do arquivo. Firmware invalido  provido para o upgrade");
      return kCodeInvalid;
    case FirmwareApply::write_failed:
    case FirmwareApply::last_failed:
      return kCodeWrite;
  }
  return kCodeInternal;
}

uint32_t room_above_base() {
  const uint32_t size = flash_sector_size();
  if (firmware_image_offset() < 0)
    firmware_image_offset_set(firmware_image_locate(static_cast<int>(0x20000 / size + 1)));
  const uint64_t flash = static_cast<uint64_t>(flash_sector_count()) * size;
  const uint64_t base = static_cast<uint64_t>(firmware_image_offset());
  return base >= flash ? 0 : static_cast<uint32_t>(std::min<uint64_t>(flash - base, kFirmwareMaxImage));
}

}  // namespace

int ssphandler_fupgrade_htm(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (firmware_upgrade_running()) return fw_error_page(call, req, kCodeBusy);
  g_received = 0;
  g_total = 0;
  return 0;
}

int ssphandler_fupgrade_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op == SSP_OP_CLOSE) {
    ssp_private_free(req, key_image());
    if (ssp_private_get(req, key_owner()) != nullptr) {
      ssp_private_free(req, key_owner());
      firmware_upgrade_end();
    }
    return 0;
  }
  if (call->op == SSP_OP_UPLOAD_LIMIT) {
    call->length = kFirmwareMaxImage;
    return 1;
  }
  if (call->op != SSP_OP_UPLOAD) return 0;
  if (call->data == nullptr && call->offset < 0) {
    if (!firmware_upgrade_begin()) return fw_error_page(call, req, kCodeBusy);
    if (ssp_private_alloc(req, key_owner(), 1) == nullptr) {
      firmware_upgrade_end();
      return fw_error_page(call, req, kCodeNoMemory);
    }
    event_log(LOG_INFO, LOGMOD_SISTEMA, "O processo de Atualizacao de Firmware foi iniciado");
    g_done = 0;
    if (flash_sector_count() == 0 && flash_init() != 0) {
      event_log(LOG_ERROR, LOGMOD_SISTEMA, "Falha ao iniciar a flash durante a atualizacao");
      return fw_error_page(call, req, kCodeNoFlash);
    }
    const uint32_t n = call->length;
    if (n < flash_sector_size()) {
      event_log(LOG_WARNING, LOGMOD_SISTEMA,
                "Firmware invalido para atualizacao. *  Verifique o tamanho do firmware 111*");
      return fw_error_page(call, req, kCodeInvalid);
    }
    if (n > room_above_base()) {
      event_log(LOG_WARNING, LOGMOD_SISTEMA,
                "Firmware invalido para atualizacao. *  Verifique o tamanho do firmware 222*");
      return fw_error_page(call, req, kCodeInvalid);
    }
    if (ssp_private_alloc(req, key_image(), n) == nullptr) {
      event_log(LOG_ERROR, LOGMOD_SISTEMA, "Sem recursos disponiveis para realizar a atualizacao do firmware");
      return fw_error_page(call, req, kCodeNoMemory);
    }
    event_logf(LOG_DEBUG, LOGMOD_SISTEMA, "%s %#x", "Atualizacao de Firmware: iniciando no endereco ",
               static_cast<unsigned>(firmware_image_offset()));
    g_total = n;
    g_received = 0;
    return 0;
  }
  auto* image = static_cast<uint8_t*>(ssp_private_get(req, key_image()));
  if (image == nullptr) return 0;  // refused already: the rest is ignored
  const size_t capacity = ssp_private_size(req, key_image());
  if (call->data != nullptr) {
    if (call->offset < 0 || static_cast<uint64_t>(call->offset) + call->length > capacity) {
      ssp_private_free(req, key_image());
      return fw_error_page(call, req, kCodeInvalid);
    }
    std::memcpy(image + call->offset, call->data, call->length);
    if (g_received >= 0) g_received += static_cast<int32_t>(call->length);
    return 0;
  }
  // End: the whole announced image must have come.
  const uint64_t delivered = call->offset < 0 ? 0 : static_cast<uint64_t>(call->offset);
  int code = kCodeInvalid;
  if (delivered == capacity) {
    code = apply_result(firmware_upgrade_apply(std::span<const uint8_t>(image, capacity)), true);
  } else {
    event_log(LOG_WARNING, LOGMOD_SISTEMA,
              "Firmware invalido para atualizacao. *  Verifique o tamanho do firmware 111*");
  }
  ssp_private_free(req, key_image());
  if (code >= 0) return fw_error_page(call, req, code);
  g_done = static_cast<uint32_t>(capacity);
  return 0;
}

int ssphandler_fup_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  sockaddr_in server;
  const char* file = nullptr;
  if (!web_tftp_form(call, &server, &file)) return web_tftp_form_error(call, req);
  // A new transfer: the page must not show the last one's result.
  g_done = 0;
  if (!firmware_upgrade_begin()) {
    g_message = kCodeBusy;
    return 0;
  }
  struct Unlock {
    ~Unlock() { firmware_upgrade_end(); }
  } unlock;
  auto* image = static_cast<uint8_t*>(sal_alloc(kFirmwareMaxImage, "ssphandler_fup_cgi"));
  if (image == nullptr) {
    g_message = kCodeNoMemory;
    return 0;
  }
  uint32_t error = 0;
  const int32_t got = tftp_get(file, &server, image, kFirmwareMaxImage, 1, &error);
  if (error != 0 || got < 0) {
    g_message = kCodeInternal;
  } else {
    const int code = apply_result(firmware_upgrade_apply(std::span<const uint8_t>(image, static_cast<size_t>(got))),
                                  false);
    if (code >= 0) {
      g_message = code;
    } else {
      g_done = static_cast<uint32_t>(got);
    }
  }
  sal_free(image);
  return 0;
}

void sspvar_upgstatus_tag_count(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  const bool running = firmware_upgrade_running();
  if (params->p[0] == 0) {
    ssp_tag_int(result, running ? g_received : 0);
  } else if (params->p[0] == 1) {
    ssp_tag_int(result, running ? static_cast<int32_t>(g_total) : 0);
  }
}

void sspvar_copystatus_tag_result(const SspTagParams* params, SspTagResult* result, WebRequest*) {
  switch (params->p[0]) {
    case 0:
      ssp_tag_int(result, static_cast<int32_t>(g_done));
      break;
    case 1:
      ssp_tag_string(result, g_done != 0 ? "Finalizado." : "falhou");
      break;
    case 2:
      if (g_done == 0) ssp_tag_string(result, status_message(g_message));
      break;
    default:
      break;
  }
}

// ---- the image in flash --------------------------------------------------------

namespace {

constexpr uint32_t kChunk = 1024;

struct FirmwareCursor {
  uint32_t remaining;
  uint32_t position;  // flash offset of the next byte
  uint32_t length;
  char content_length[16];
};

uintptr_t key_download() { return ssp_key(ssphandler_firmware_bin); }

const char* const kBackupTitle = "Backup de firmware";

// Reads length bytes at flash offset `at`, sector by sector. 0 or -1.
int read_flash(uint32_t at, uint8_t* out, uint32_t length) {
  const uint32_t size = flash_sector_size();
  for (uint32_t done = 0; done < length;) {
    const uint32_t pos = (at + done) % size;
    const uint32_t piece = std::min(length - done, size - pos);
    if (flash_sector_read(static_cast<int>((at + done) / size), out + done, pos, piece) != 0) return -1;
    done += piece;
  }
  return 0;
}

}  // namespace

int ssphandler_firmware_bin(SspHandlerCall* call, WebRequest* req) {
  switch (call->op) {
    case SSP_OP_CGI: {
      uint32_t offset = 0;
      const int64_t length = firmware_stored_image(&offset);
      if (length <= 0) {
        return web_error_page(call, req, kBackupTitle,
                              "N\xe3o \xe9 poss\xedvel encontrar endere\xe7o inicial do firmware na flash!",
                              kWebRetryText, kWebRetryAction);
      }
      event_logf(LOG_DEBUG, LOGMOD_SISTEMA, "%s %#x", "Endereco inicial do Firmware em", offset);
      event_logf(LOG_DEBUG, LOGMOD_SISTEMA, "%s: %u", "Tamanho do Firmware", static_cast<unsigned>(length));
      auto* c = static_cast<FirmwareCursor*>(ssp_private_alloc(req, key_download(), sizeof(FirmwareCursor)));
      if (c == nullptr) return web_error_page(call, req, kBackupTitle, "Sem mem\xf3ria suficiente!", nullptr, nullptr);
      *c = FirmwareCursor{static_cast<uint32_t>(length), offset, static_cast<uint32_t>(length), {}};
      std::snprintf(c->content_length, sizeof c->content_length, "%u", c->length);
      return 0;
    }
    case SSP_OP_FILENAME:
      call->name = "firmware.bin";
      return 1;
    case SSP_OP_HEADER_OUT: {
      auto* c = static_cast<FirmwareCursor*>(ssp_private_get(req, key_download()));
      call->flags &= ~SSP_F_HEADER_OUT;
      if (c == nullptr) return 1;
      call->name = "Content-Length";
      call->value = c->content_length;
      return 1;
    }
    default:
      return 0;
  }
}

int ssploop_firmware_tag_chunk(const SspTagParams*, uint32_t, WebRequest* req) {
  auto* c = static_cast<FirmwareCursor*>(ssp_private_get(req, key_download()));
  return c != nullptr && c->remaining != 0 ? 1 : 0;
}

void sspvar_firmware_tag_chunk(const SspTagParams*, SspTagResult* result, WebRequest* req) {
  auto* c = static_cast<FirmwareCursor*>(ssp_private_get(req, key_download()));
  if (c == nullptr || c->remaining == 0) return;
  const uint32_t n = std::min(c->remaining, kChunk);
  static_assert(kChunk <= kSspTagBufferSize);
  auto* out = reinterpret_cast<uint8_t*>(req->tag_buffer);
  if (read_flash(c->position, out, n) != 0) {
    // The length was announced: a read fault ends the reply short.
    c->remaining = 0;
    return;
  }
  c->position += n;
  c->remaining -= n;
  result->kind = SSP_TAG_BYTES;
  result->str = req->tag_buffer;
  result->length = n;
}

int ssphandler_fbackup_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  sockaddr_in server;
  const char* file = nullptr;
  if (!web_tftp_form(call, &server, &file)) return web_tftp_form_error(call, req);
  g_done = 0;
  g_message = kCodeInternal;
  uint32_t offset = 0;
  const int64_t length = firmware_stored_image(&offset);
  if (length <= 0) {
    return web_error_page(call, req, kBackupTitle,
                          "N\xe3o \xe9 poss\xedvel encontrar endere\xe7o inicial do firmware na flash!",
                          kWebRetryText, kWebRetryAction);
  }
  auto* image = static_cast<uint8_t*>(sal_alloc(static_cast<unsigned>(length), "ssphandler_fbackup_cgi"));
  if (image == nullptr) return fw_error_page(call, req, kCodeNoMemory);
  const uint32_t n = static_cast<uint32_t>(length);
  int r = 0;
  if (read_flash(offset, image, n) != 0) {
    r = web_error_page(call, req, kBackupTitle, "Erro ao ler Flash", nullptr, nullptr);
  } else {
    uint32_t error = 0;
    const int32_t sent = tftp_put(file, &server, image, n, 1, &error);
    if (error != 0) {
      r = fw_error_page(call, req, static_cast<int>(error));
    } else if (sent == static_cast<int32_t>(n)) {
      g_done = n;
      event_log(LOG_DEBUG, LOGMOD_SISTEMA, "Processo de Backup do firmware completado!\n");
    }
  }
  sal_free(image);
  return r;
}
