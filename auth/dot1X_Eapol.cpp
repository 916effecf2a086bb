// EAPOL receive and transmit, link changes and the EAP relay to the RADIUS
// client. Every length in a frame is checked against the others and against
// the frame: whatever does not add up is dropped.
#include <cstring>

#include "auth/dot1X_internal.h"
#include "auth/dot1X_radclient.h"
#include "core/proto/byte_order.h"
#include "platform/kit/pkt.h"
#include "platform/kit/sal.h"
#include "platform/os/printf.h"

namespace {

constexpr uint8_t kPaeGroup[6] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x03};
constexpr const char* kFile = "dot1X_Eapol";

Dot1xTxHook g_tx_hook = nullptr;

bool global_on() {
  uint32_t v = 0;
  dot1X_GetPortParam(0, 3, &v);
  return (v & 0xff) == 1;
}


// The EAP packet of an EAP-Packet frame: only Responses are taken. The event
// code, or 0.
uint32_t rx_eap_packet(uint8_t port, std::span<const uint8_t> eap) {
  if (eap.size() < 4 || eap[0] != 2) return DOT1X_EV_NONE;
  const uint32_t eap_length = be16(eap.data() + 2);
  // A Response has a type; its length must fit the body and the record.
  if (eap_length < 5 || eap_length > eap.size() || eap_length > kDot1xEapMax) return DOT1X_EV_NONE;
  const uint8_t type = eap[4];
  if (type == 1 && eap_length - 5 > kDot1xIdentityMax - 1) return DOT1X_EV_NONE;
  Dot1xPortRecord* pr = dot1X_LookupPort(port);
  if (pr == nullptr) return DOT1X_EV_NONE;
  PdepLockGuard run(dot1X_RunLock(), __LINE__, kFile);
  PdepLockGuard g(pr->auth_lock, __LINE__, kFile);
  Dot1xAuthRecord* ar = pr->auth;
  if (ar == nullptr) return DOT1X_EV_NONE;
  std::memcpy(ar->supp_eap, eap.data(), eap_length);
  ar->supp_eap_length = static_cast<uint16_t>(eap_length);
  ar->receivedId = eap[1];
  switch (type) {
    case 1:
      ar->identity_length = static_cast<uint16_t>(eap_length - 5);
      std::memcpy(ar->identity, eap.data() + 5, ar->identity_length);
      ar->identity[ar->identity_length] = '\0';
      return DOT1X_EV_RESP_ID;
    case 3:
      return DOT1X_EV_RESP_OTHER;
    case 4:
      return DOT1X_EV_RESP_MD5;
    case 13:
      return DOT1X_EV_RESP_TLS;
    case 25:
      return DOT1X_EV_RESP_OTHER;
    default:
      return DOT1X_EV_NONE;
  }
}

}  // namespace

void dot1X_SetTxHook(Dot1xTxHook hook) { g_tx_hook = hook; }

int dot1X_RxRegister() {
  const int rc = dot1X_Platform().rx_start(dot1X_Platform().ctx);
  if (rc != 0) con_printf("Error registering 802.1X rx handler\n");
  return rc;
}

int dot1X_RxFrame(uint32_t uport, std::span<const uint8_t> frame) {
  if (!global_on()) return BCM_RX_NOT_HANDLED;
  if (frame.size() < 14 || std::memcmp(frame.data(), kPaeGroup, 6) != 0) return BCM_RX_NOT_HANDLED;
  size_t type_at = 12;
  if (frame[12] == 0x81 && frame[13] == 0x00) type_at = 16;
  if (frame.size() < type_at + 2 || be16(frame.data() + type_at) != kEapolEtherType) return BCM_RX_NOT_HANDLED;
  if (uport < 1 || uport > dot1X_UserPorts()) return BCM_RX_NOT_HANDLED;
  dot1X_RxEapol(static_cast<uint8_t>(uport - 1), frame.subspan(type_at + 2), frame.data() + 6);
  return BCM_RX_HANDLED;
}

void dot1X_RxEapol(uint8_t port, std::span<const uint8_t> eapol, const uint8_t* source) {
  if (!global_on()) return;
  Dot1xPortRecord* pr = dot1X_LookupPort(port);
  if (pr == nullptr) return;
  // Too short for the EAPOL header: nothing in it can be trusted.
  if (eapol.size() < 4) return;
  const uint8_t type = eapol[1];
  const uint32_t body_length = be16(eapol.data() + 2);
  uint32_t code = DOT1X_EV_NONE;
  bool controlled = false;
  {
    PdepLockGuard run(dot1X_RunLock(), __LINE__, kFile);
    PdepLockGuard g(pr->auth_lock, __LINE__, kFile);
    Dot1xAuthRecord* ar = pr->auth;
    controlled = pr->controlled && ar != nullptr;
    if (controlled) {
      ++ar->eapolFramesRx;
      ar->last_version = eapol[0];
      std::memcpy(ar->last_source, source, 6);
    }
  }
  if (type > 3) return;
  if ((type == 0 || type == 3) && body_length == 0) return;
  // The body must lie inside the frame (padding may follow it).
  if (body_length > eapol.size() - 4) return;
  switch (type) {
    case 1:
      code = DOT1X_EV_START;
      break;
    case 2:
      code = DOT1X_EV_LOGOFF;
      break;
    case 0:
      code = rx_eap_packet(port, eapol.subspan(4, body_length));
      break;
    default:
      break;
  }
  if (dot1X_PostEvent(code, port) == 1) dot1X_DrainEvents();
}


void dot1X_PortStatusChange(uint8_t port, uint8_t enable, uint8_t link) {
  if (port > dot1X_LastIndex()) return;
  Dot1xPortRecord* pr = dot1X_LookupPort(port);
  if (pr == nullptr) return;
  bool changed = false;
  {
    PdepLockGuard g(pr->port_lock, __LINE__, kFile);
    pr->admin_up = enable == 1;
    pr->oper_up = enable == 1 && link == 1;
    if (enable != 0 && link != 0 && pr->port_up == 0) {
      pr->port_up = 1;
      changed = true;
    } else if ((enable == 0 || link == 0) && pr->port_up == 1) {
      pr->port_up = 0;
      changed = true;
    }
  }
  if (changed && dot1X_PostEvent(DOT1X_EV_PORT_STATUS, port) == 1) dot1X_DrainEvents();
}

void dot1X_GetPortMac(uint8_t k, uint8_t out[6]) { dot1X_Platform().port_mac(dot1X_Platform().ctx, k, out); }

void dot1X_TxEap(Dot1xAuthRecord* ar, uint8_t id, uint32_t kind) {
  uint8_t* f = ar->tx_frame;
  const uint8_t port = ar->port->port;
  std::memcpy(f, kPaeGroup, 6);
  dot1X_GetPortMac(static_cast<uint8_t>(port + 1), f + 6);
  put16(f + 12, kEapolEtherType);
  f[14] = 1;
  f[15] = 0;
  uint32_t n = 4;
  switch (kind) {
    case DOT1X_TX_SERVER_REQUEST:
      n = ar->server_eap_length;
      // The server's message must hold a type and fit the frame.
      if (n < 5 || 18 + n > kDot1xFrameMax) return;
      f[18] = 1;
      std::memcpy(f + 22, ar->server_eap + 4, n - 4);
      break;
    case DOT1X_TX_REQUEST_ID:
      n = 5;
      f[18] = 1;
      f[22] = 1;
      break;
    case DOT1X_TX_FAILURE:
      f[18] = 4;
      break;
    case DOT1X_TX_SUCCESS:
      f[18] = 3;
      break;
    default:
      return;
  }
  put16(f + 16, n);
  f[19] = id;
  put16(f + 20, n);
  dot1X_TxFrame(port, f, 18 + n);
}

int dot1X_TxFrame(uint8_t port, const uint8_t* frame, uint32_t length) {
  if (g_tx_hook != nullptr) {
    g_tx_hook(port, frame, length);
    return 0;
  }
  return dot1X_Platform().send_frame(dot1X_Platform().ctx, port, frame, length);
}

int dot1X_SendToServer(uint8_t port, Dot1xAuthRecord*, const uint8_t* eap, uint16_t length) {
  dot1X_radclient_request(port, eap, length, nullptr);
  return 1;
}

int dot1X_AbortServer(Dot1xAuthRecord* ar) {
  if (ar == nullptr) return 0;
  dot1X_radclient_port_drop(ar->port->port);
  return 1;
}

void dot1X_RadiusEapCallback(uint8_t port, const uint8_t* eap, uint32_t length) {
  Dot1xPortRecord* pr = dot1X_LookupPort(port);
  if (pr == nullptr) return;
  // The EAP length must agree with what the server sent and fit the record.
  if (length < 4 || length > kDot1xEapMax) return;
  const uint32_t eap_length = be16(eap + 2);
  if (eap_length < 4 || eap_length > length) return;
  uint32_t code = DOT1X_EV_NONE;
  {
    PdepLockGuard run(dot1X_RunLock(), __LINE__, kFile);
    PdepLockGuard g(pr->auth_lock, __LINE__, kFile);
    Dot1xAuthRecord* ar = pr->auth;
    if (ar == nullptr) return;
    std::memcpy(ar->server_eap, eap, eap_length);
    ar->server_eap_length = eap_length;
    if (eap[0] == 3) code = DOT1X_EV_SERVER_SUCCESS;
    if (eap[0] == 4) code = DOT1X_EV_SERVER_FAILURE;
    if (eap[0] == 1) code = DOT1X_EV_SERVER_REQUEST;
  }
  if (dot1X_PostEvent(code, port) == 1) dot1X_DrainEvents();
}

void dot1X_RadiusMethodCallback(uint8_t port, uint32_t local) {
  Dot1xPortRecord* pr = dot1X_LookupPort(port);
  if (pr == nullptr) return;
  PdepLockGuard run(dot1X_RunLock(), __LINE__, kFile);
  PdepLockGuard g(pr->auth_lock, __LINE__, kFile);
  if (pr->auth != nullptr) pr->auth->session.authentic_method = local ? 2 : 1;
}

uint32_t dot1X_GetNasAddress() { return dot1X_Platform().nas_address(dot1X_Platform().ctx); }
