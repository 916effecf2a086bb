// What the authenticator's source files share: the port and authenticator
// records, the event ring, the machines, EAPOL and the RADIUS relay.
#pragma once

#include <cstdint>
#include <span>

#include "auth/dot1X_API.h"
#include "auth/dot1X_platform.h"
#include "core/proto/pdep_lock.h"
#include "core/proto/wp_timer.h"

inline constexpr uint32_t kDot1xMaxIndices = 64;
inline constexpr uint32_t kDot1xRingSize = 132;
inline constexpr uint32_t kDot1xFrameMax = 1530;
inline constexpr uint32_t kDot1xEapMax = 1600;

struct Dot1xStaticConfig {
  uint8_t global_state;
  uint8_t enabled[kDot1xBitmapMax];
  uint8_t modes[16];
};

struct Dot1xSession {
  uint8_t port;
  uint32_t stopped;  // 1: no session running
  uint32_t terminate_cause;
  uint32_t authentic_method;
  uint32_t octets_rx;
  uint32_t octets_tx;
  uint32_t frames_rx;
  uint32_t frames_tx;
  uint32_t id_low;
  uint32_t id_high;
  uint32_t time;
  uint32_t start;
  uint32_t base_rx;
  uint32_t base_tx;
};

struct Dot1xPortRecord;

struct Dot1xAuthRecord {
  // PAE
  uint32_t pae_state;
  uint32_t eapLogoff, eapStart, portMode, reAuthCount, rxRespId;
  uint32_t admin_up, oper_up;
  uint32_t quietPeriod, reAuthMax, txPeriod, reAuthPeriod, reAuthEnabled;
  wpTimer* reauth_timer;
  // backend
  uint32_t be_state;
  uint32_t reqCount, rxResp, aSuccess, aFail, aReq;
  int32_t idFromServer;
  uint32_t suppTimeout, serverTimeout, maxReq;
  wpTimer* be_timer;
  uint32_t pae_timer_kind;
  // shared
  uint32_t authAbort, authFail, authStart, authTimeout, authSuccess, portEnabled;
  uint32_t currentId;
  int32_t receivedId;
  uint32_t portControl;
  uint32_t portStatus;  // 1 Authorized, 0 Unauthorized
  wpTimer* pae_timer;
  // EAPOL counters
  uint32_t eapolFramesRx;
  uint32_t last_version;
  uint8_t last_source[6];
  Dot1xSession session;
  Dot1xPortRecord* port;
  uint8_t tx_frame[kDot1xFrameMax];
  uint8_t server_collect[kDot1xFrameMax];
  char identity[kDot1xIdentityMax];
  uint16_t identity_length;
  uint8_t server_eap[kDot1xEapMax];
  uint32_t server_eap_length;
  uint8_t supp_eap[kDot1xEapMax];
  uint16_t supp_eap_length;
};

struct Dot1xPortRecord {
  uint8_t port;
  uint32_t constant;
  uint32_t stopped;
  LockId port_lock;
  uint32_t controlled;
  uint32_t authorised;
  Dot1xAuthRecord* auth;
  LockId auth_lock;
  uint32_t started;
  uint32_t port_up;
  uint32_t admin_up;
  uint32_t oper_up;
  uint32_t awhile_expired;
  uint32_t quietwhile_expired;
  uint32_t txwhen_expired;
};

// Timer kinds.
enum : uint32_t {
  DOT1X_TIMER_AWHILE = 0,
  DOT1X_TIMER_REAUTH = 1,
  DOT1X_TIMER_QUIETWHILE = 2,
  DOT1X_TIMER_TXWHEN = 3,
};

// Event codes.
enum : uint32_t {
  DOT1X_EV_NONE = 0,
  DOT1X_EV_LOGOFF = 1,
  DOT1X_EV_START = 2,
  DOT1X_EV_RESP_ID = 3,
  DOT1X_EV_RESP_MD5 = 6,
  DOT1X_EV_TIMER = 7,
  DOT1X_EV_PORT_STATUS = 10,
  DOT1X_EV_GLOBAL = 14,
  DOT1X_EV_PORT_CONTROL = 15,
  DOT1X_EV_PORT_STARTED = 17,
  DOT1X_EV_SERVER_REQUEST = 18,
  DOT1X_EV_SERVER_FAILURE = 19,
  DOT1X_EV_SERVER_SUCCESS = 20,
  DOT1X_EV_RESP_TLS = 21,
  DOT1X_EV_RESP_OTHER = 22,
  DOT1X_EV_COUNT = 23,
};

// dot1X_TxEap kinds.
enum : uint32_t {
  DOT1X_TX_SERVER_REQUEST = 0,
  DOT1X_TX_REQUEST_ID = 1,
  DOT1X_TX_FAILURE = 2,
  DOT1X_TX_SUCCESS = 3,
};

// ---- event system (dot1X_Event) ----
extern Dot1xStaticConfig g_dot1x_static;
extern LockId g_dot1x_static_lock;
extern uint32_t Dot1xLoginStatus;
int dot1X_EventInit(uint8_t count);
int dot1X_PostEvent(uint32_t code, uint8_t port);
void dot1X_DrainEvents();
int dot1X_CreatePortRecords(uint8_t last, uint8_t first);
void dot1X_FreePortRecords();
Dot1xPortRecord* dot1X_LookupPort(uint8_t port);
uint8_t dot1X_FirstIndex();
uint8_t dot1X_LastIndex();
uint32_t dot1X_UserPorts();  // N
bool dot1X_IsPseudoPort(uint8_t port);
void dot1X_NextSessionId(uint32_t* low, uint32_t* high);
// The lock under which events run and authenticator records are made,
// freed and read: one port's events never run on two threads at once, and no
// record is freed under a reader.
LockId dot1X_RunLock();
uint32_t dot1X_PortModeOf(uint8_t port);  // under the static lock
bool dot1X_PortEnabledBit(uint8_t port);  // under the static lock

#define DOT1X_FILE_EVENT "dot1X_Event"
#define DOT1X_FILE_AUTH "dot1X_Authenticator"
#define DOT1X_FILE_API "dot1X_API"
#define DOT1X_FILE_CONFIG "dot1X_Config"

// ---- machines (dot1X_Authenticator) ----
int dot1X_PortStart(uint8_t port);
int dot1X_PortStop(uint8_t port);
void dot1X_RunAuthPae(Dot1xPortRecord* pr);
void dot1X_RunBackend(Dot1xPortRecord* pr);
int dot1X_AuthPaeStep(Dot1xAuthRecord* ar);
int dot1X_BackendStep(Dot1xAuthRecord* ar);
void dot1X_AuthPaeEnter(Dot1xAuthRecord* ar);
void dot1X_BackendEnter(Dot1xAuthRecord* ar);
void dot1X_SessionStart(Dot1xSession* s, uint8_t id);
void dot1X_SessionStop(Dot1xSession* s);
void dot1X_TimerStart(wpTimer* timer, uint32_t cookie, uint32_t ms);
void dot1X_TimerExpired(void* cookie);
void dot1X_ApplyPortStatus(uint8_t port);
void dot1X_PortAuthorize(uint8_t port, uint32_t authorised);
void dot1X_HandleTimer(Dot1xPortRecord* pr);
void dot1X_HandlePortStatus(Dot1xPortRecord* pr);
inline uint32_t dot1X_TimerCookie(uint8_t port, uint32_t kind) { return static_cast<uint32_t>(port) << 8 | kind; }

// ---- EAPOL and relay (dot1X_Eapol) ----
inline constexpr uint16_t kEapolEtherType = 0x888e;
int dot1X_RxRegister();
// The frame as the kit delivered it (CRC excluded). 2 handled, 1 not.
int dot1X_RxFrame(uint32_t uport, std::span<const uint8_t> frame);
void dot1X_RxEapol(uint8_t port, std::span<const uint8_t> eapol, const uint8_t* source);
void dot1X_PortStatusChange(uint8_t port, uint8_t enable, uint8_t link);
void dot1X_TxEap(Dot1xAuthRecord* ar, uint8_t id, uint32_t kind);
int dot1X_TxFrame(uint8_t port, const uint8_t* frame, uint32_t length);
int dot1X_SendToServer(uint8_t port, Dot1xAuthRecord* ar, const uint8_t* eap, uint16_t length);
int dot1X_AbortServer(Dot1xAuthRecord* ar);
void dot1X_RadiusEapCallback(uint8_t port, const uint8_t* eap, uint32_t length);
void dot1X_RadiusMethodCallback(uint8_t port, uint32_t local);
void dot1X_GetPortMac(uint8_t k, uint8_t out[6]);
uint32_t dot1X_GetNasAddress();
struct bcm_port_info_t;
void dot1X_LinkscanHandler(int lport, bcm_port_info_t* info);

// Test hook: frames the authenticator sends (null: the kit).
using Dot1xTxHook = void (*)(uint8_t port, const uint8_t* frame, uint32_t length);
void dot1X_SetTxHook(Dot1xTxHook hook);
