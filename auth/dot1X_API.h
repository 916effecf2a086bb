// The 802.1X port authenticator: start-up, configuration and status calls
// for the web pages, the command line, the SNMP back end and the
// configuration item "8021xconf". Ports are port indices (user port - 1);
// the two indices after the user ports are pseudo ports without link, always
// enabled, the second of which carries the management login through RADIUS.
#pragma once

#include <cstdint>

#include "core/config/config_item.h"

// Port control modes.
enum Dot1xPortControl : uint32_t {
  DOT1X_AUTO = 0,
  DOT1X_FORCE_UNAUTHORIZED = 1,
  DOT1X_FORCE_AUTHORIZED = 2,
};

// PAE states.
enum : uint32_t {
  PAE_INITIALIZE = 1,
  PAE_DISCONNECTED = 2,
  PAE_CONNECTING = 3,
  PAE_AUTHENTICATING = 4,
  PAE_AUTHENTICATED = 5,
  PAE_ABORTING = 6,
  PAE_HELD = 7,
  PAE_FORCE_AUTH = 8,
  PAE_FORCE_UNAUTH = 9,
};

// Backend states.
enum : uint32_t {
  BE_REQUEST = 1,
  BE_RESPONSE = 2,
  BE_SUCCESS = 3,
  BE_FAIL = 4,
  BE_TIMEOUT = 5,
  BE_IDLE = 6,
  BE_INITIALIZE = 7,
};

// Chip authorisation modes.
inline constexpr uint32_t kDot1xChipUncontrolled = 1;
inline constexpr uint32_t kDot1xChipUnauthorized = 2;
inline constexpr uint32_t kDot1xChipAuthorized = 0xa4;

inline constexpr uint32_t kDot1xBitmapMax = 8;
inline constexpr uint32_t kDot1xIdentityMax = 50;  // with the terminating zero
inline constexpr uint32_t kDot1xSecretMax = 16;    // what the item stores

struct Dot1xPortDefaults {
  uint8_t port;
  uint32_t quietPeriod;
  uint32_t txPeriod;
  uint32_t suppTimeout;
  uint32_t serverTimeout;
  uint32_t maxReq;
  uint32_t reAuthMax;
  uint32_t reAuthEnabled;
  uint32_t reAuthPeriod;
};

// Start-up: 1 started, 0 failed.
int dot1X_Init();
void dot1X_ResetStaticConfig();
int dot1X_GetDefaults(uint32_t op, uint8_t port, void* out);
int32_t dot1X_Serializer(uint32_t op, const ConfigAccessors* io);

int dot1X_EnablePorts(uint8_t* ports);
int dot1X_DisablePorts(const uint8_t* ports);
int dot1X_GetEnabledPorts(uint8_t* out);
int dot1X_SetGlobalState(uint32_t state);
int dot1X_SetPortControl(uint8_t port, uint32_t mode);
int dot1X_GetPortParam(uint8_t port, uint32_t field, uint32_t* out);
int dot1X_GetPortSessionInfo(uint8_t port, uint32_t field, uint32_t* out);
void dot1X_GetPortAuthStatus(uint8_t port, char* mac_text, uint8_t* status);
int dot1X_GetPortAuthParam(uint8_t port, uint32_t field, uint32_t* out);
int dot1X_GetPortStats(uint8_t port, uint32_t field, void* out);

// The RADIUS server (one). The secret is copied into secret (at least
// kDot1xSecretMax + 1 bytes).
int dot1X_GetRadiusServer(int8_t index, uint32_t* address, uint16_t* port, char* secret);
// 1 added, 0 table full or a secret longer than kDot1xSecretMax.
int dot1X_AddRadiusServer(uint32_t address, uint16_t port, const char* secret, uint8_t timeout, uint8_t tries);
void dot1X_DeleteRadiusServer(uint32_t address);
uint8_t dot1X_GetRadiusServerCount();

int dot1X_ParseIpText(uint32_t* out, const char* text);
void dot1X_FormatIpText(uint32_t address, char* out);

// The number of port indices (user ports + 2); 0 before start-up.
uint32_t dot1X_PortCount();
