// The 802.1X pages: the global switch with the ports under 802.1X and their
// supplicant state, the per-port session statistics, and the RADIUS server
// the authenticator asks. Every value is read from the authenticator when the
// page is drawn; a change goes through its calls and saves "8021xconf". The
// RADIUS secret is never printed: an empty posted secret keeps the stored one.
#include <openssl/crypto.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "auth/dot1X_API.h"
#include "core/config/serialize.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

namespace {

constexpr const char* kRadiusTitle = "Configurar Servidor RADIUS";
constexpr const char* kDot1xTitle = "Autentica\xe7\xe3o 802.1X";
constexpr const char* kSaveFailed = "N\xe3o \xe9 poss\xedvel salvar na nvram";
constexpr uint16_t kRadiusDefaultPort = 1812;

using Bitmap = std::array<uint8_t, kDot1xBitmapMax>;

bool bit(const Bitmap& b, uint32_t i) { return i / 8 < b.size() && ((b[i / 8] >> (i % 8)) & 1u) != 0; }
void set_bit(Bitmap& b, uint32_t i) {
  if (i / 8 < b.size()) b[i / 8] = static_cast<uint8_t>(b[i / 8] | (1u << (i % 8)));
}

// Port slots: the user ports and the two pseudo ports after them.
uint32_t slot_count() {
  const uint32_t p = dot1X_PortCount();
  return p <= kDot1xBitmapMax * 8 ? p : kDot1xBitmapMax * 8;
}
uint32_t user_port_count() { return slot_count() >= 2 ? slot_count() - 2 : 0; }

bool global_on() {
  uint32_t v = 0;
  if (dot1X_GetPortParam(0, 3, &v) != 0) return false;
  return (v & 0xff) == 1;
}

Bitmap enabled_ports() {
  Bitmap b{};
  dot1X_GetEnabledPorts(b.data());
  return b;
}

// The stored RADIUS server 0 (address, port; the secret wiped after use).
struct Radius {
  bool present = false;
  uint32_t address = 0;
  uint16_t port = kRadiusDefaultPort;
  char secret[kDot1xSecretMax + 1] = {};
  Radius() {
    present = dot1X_GetRadiusServerCount() != 0 && dot1X_GetRadiusServer(0, &address, &port, secret) == 1;
    if (!present) {
      address = 0;
      port = kRadiusDefaultPort;
      OPENSSL_cleanse(secret, sizeof secret);
    }
  }
  Radius(const Radius&) = delete;
  Radius& operator=(const Radius&) = delete;
  ~Radius() { OPENSSL_cleanse(secret, sizeof secret); }
};

int save_failed(SspHandlerCall* call, WebRequest* req, const char* title) {
  return web_error_page(call, req, title, kSaveFailed, kWebRetryText, kWebRetryAction);
}

// Sets the global switch as the form asks: on always, off only when on.
// 0 done, -1 refused by the authenticator.
int apply_global(uint32_t on) {
  if (on != 0) return dot1X_SetGlobalState(1) == 0 ? 0 : -1;
  if (global_on()) return dot1X_SetGlobalState(0) == 0 ? 0 : -1;
  return 0;
}

}  // namespace

// ---- CGI handlers ------------------------------------------------------------

int ssphandler_dot1xp_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (call->count != 1 && call->count != 2) return 0;
  const uint32_t slots = slot_count();
  const uint32_t users = user_port_count();
  if (slots < 2) return 0;
  uint32_t on = 0;
  if (!web_form_u32(web_form_value(call, call->count - 1), 1, &on)) return 0;

  Bitmap wanted{};
  if (call->count == 2) {
    // One "0"/"1" per user port; any other text leaves everything alone.
    const char* values = web_form_value(call, 0);
    if (std::strlen(values) != users) return 0;
    for (uint32_t i = 0; i < users; ++i) {
      if (values[i] != '0' && values[i] != '1') return 0;
      if (values[i] == '1') set_bit(wanted, i);
    }
    set_bit(wanted, slots - 2);
    set_bit(wanted, slots - 1);
  }
  const bool was_on = global_on();
  if (apply_global(on) != 0) {
    return web_error_page(call, req, kDot1xTitle, "Falha ao alterar o estado do 802.1X", kWebRetryText,
                          kWebRetryAction);
  }
  if (call->count == 2) {
    const Bitmap now = enabled_ports();
    bool differs = false;
    for (uint32_t i = 0; i < slots; ++i) differs = differs || bit(now, i) != bit(wanted, i);
    if (differs) {
      Bitmap enable = wanted;
      Bitmap disable{};
      for (uint32_t i = 0; i < slots; ++i) {
        if (!bit(wanted, i)) set_bit(disable, i);
      }
      dot1X_EnablePorts(enable.data());
      dot1X_DisablePorts(disable.data());
    }
    for (uint32_t i = 0; i < slots; ++i) {
      if (bit(wanted, i)) dot1X_SetPortControl(static_cast<uint8_t>(i), DOT1X_AUTO);
    }
  } else if (on == 0 && !was_on) {
    // Off while off: nothing to save.
    return 0;
  }
  if (config_save_item("8021xconf") != 1) return save_failed(call, req, kDot1xTitle);
  return 0;
}

int ssphandler_dot1x_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (call->count != 6) return 0;
  auto refuse = [&](const char* message) {
    return web_error_page(call, req, kRadiusTitle, message, kWebRetryText, kWebRetryAction);
  };
  uint32_t address = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t field = 0;
    if (!web_form_u32(web_form_value(call, i), 255, &field)) return refuse("IP inv\xe1lido para o Servidor RADIUS!");
    address = (address << 8) | field;
  }
  uint32_t udp = 0;
  if (!web_form_u32(web_form_value(call, 4), 65534, &udp) || udp == 0) {
    return refuse("Porta UDP inv\xe1lida para o Servidor RADIUS!");
  }
  const char* key = web_form_value(call, 5);
  const size_t key_length = std::strlen(key);
  if (key_length > kDot1xSecretMax) return refuse("A chave deve ter no m\xe1ximo 16 caracteres!");

  if (address != 0) {
    Radius old;
    // An empty secret keeps the stored one; a new server needs one.
    const char* secret = key_length != 0 ? key : old.secret;
    if (std::strlen(secret) == 0) return refuse("A chave deve ter de 1 a 16 caracteres!");
    if (old.present) dot1X_DeleteRadiusServer(old.address);
    if (dot1X_AddRadiusServer(address, static_cast<uint16_t>(udp), secret, 3, 10) != 1) {
      // Put the old server back.
      if (old.present) dot1X_AddRadiusServer(old.address, old.port, old.secret, 3, 10);
      return refuse("N\xe3o foi poss\xedvel configurar o Servidor RADIUS!");
    }
  }
  if (config_save_item("8021xconf") != 1) return save_failed(call, req, kRadiusTitle);
  return 0;
}

// ---- tags -----------------------------------------------------------------------

void sspvar_dot1x_tag_var(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t slot = params->p[1];
  switch (params->p[0]) {
    case 0:
      if (global_on()) ssp_tag_string(result, "checked");
      return;
    case 1:
    case 2:
    case 3:
    case 4: {
      Radius r;
      const uint32_t shift = 8 * (4 - params->p[0]);
      ssp_tag_int(result, static_cast<int32_t>((r.address >> shift) & 0xff));
      return;
    }
    case 5: {
      Radius r;
      ssp_tag_int(result, r.port);
      return;
    }
    case 6:
      // The secret is never printed.
      return;
    case 12: {
      // One character per port slot: 1 under 802.1X, 0 not.
      const Bitmap b = enabled_ports();
      const uint32_t slots = slot_count();
      uint32_t i = 0;
      for (; i < slots && i + 1 < sizeof(req->tag_buffer); ++i) req->tag_buffer[i] = bit(b, i) ? '1' : '0';
      req->tag_buffer[i] = '\0';
      ssp_tag_string(result, req->tag_buffer);
      return;
    }
    case 14:
      if (slot < slot_count() && bit(enabled_ports(), slot)) ssp_tag_string(result, "checked");
      return;
    case 15:
      ssp_tag_string(result, "Ativado");
      return;
    case 16:
    case 17: {
      if (slot >= slot_count()) return;
      char mac[24] = {};
      uint8_t status = 0;
      dot1X_GetPortAuthStatus(static_cast<uint8_t>(slot), mac, &status);
      if (params->p[0] == 16) {
        ssp_tag_escaped(req, result, mac);
        return;
      }
      switch (status) {
        case 2:
          ssp_tag_string(result, "Sim");
          break;
        case 3:
          ssp_tag_string(result, "Em Progresso");
          break;
        case 4:
          ssp_tag_string(result, "N\xe3o");
          break;
        default:
          ssp_tag_string(result, "Indispon\xedvel");
          break;
      }
      return;
    }
    default:
      return;
  }
}

int ssploop_dot1x_tag_on(const SspTagParams* params, uint32_t index, WebRequest*) {
  if (index != 0) return 0;
  if (params->p[0] == 13) return global_on() ? 1 : 0;
  return 1;
}

void sspvar_dot1xstat_tag_var(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t slot = params->p[1];
  if (slot >= slot_count()) return;
  const auto port = static_cast<uint8_t>(slot);
  switch (params->p[0]) {
    case 7:
    case 8:
    case 9:
    case 10: {
      static constexpr uint32_t kField[] = {2, 3, 7, 0};
      uint32_t v = 0;
      if (dot1X_GetPortSessionInfo(port, kField[params->p[0] - 7], &v) != 0) return;
      ssp_tag_printf(req, result, "%u", v);
      return;
    }
    case 11: {
      // The identity is copied whole into the buffer given.
      alignas(uint32_t) char name[kDot1xIdentityMax + 8] = {};
      if (dot1X_GetPortSessionInfo(port, 8, reinterpret_cast<uint32_t*>(name)) != 0 || name[0] == '\0') {
        ssp_tag_string(result, "Indispon\xedvel");
        return;
      }
      name[kDot1xIdentityMax] = '\0';
      ssp_tag_escaped(req, result, name);
      return;
    }
    default:
      return;
  }
}
