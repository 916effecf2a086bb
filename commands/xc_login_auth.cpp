#include "commands/xc_login_auth.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>

#include "auth/dot1X_API.h"
#include "auth/tacacs/tac_login.h"
#include "auth/tacacs/tac_servers.h"
#include "commands/xc_session.h"
#include "core/net/addr_parse.h"
#include "platform/os/printf.h"

namespace {

// Command ids.
enum : uint32_t {
  kShowTacplus = 9,
  kShowAuthType = 14,
  kTacplusAuthenType = 85,
  kTacplusAddServer = 142,
  kTacplusDelServer = 25,
  kAuthType = 86,
  kShowDot1xRadius = 69,
  kRadiusServer = 98,
};

constexpr char kEmptyKey[] = "\"\"";
// Listings never show a server's key.
constexpr char kHiddenKey[] = "********";

uint8_t method() {
  uint8_t m = kLoginLocal;
  tac_get_login_method(&m);
  return m;
}

uint8_t server_count() {
  uint8_t n = 0;
  tac_get_server_count(&n);
  return n;
}

using xc_util::param;

bool radius_configured() { return dot1X_GetRadiusServerCount() != 0; }

// The RADIUS server's address and port; false when there is none. The secret
// is wiped before returning.
bool radius_server(uint32_t* address, uint16_t* port) {
  char secret[kDot1xSecretMax + 1];
  const bool ok = radius_configured() && dot1X_GetRadiusServer(0, address, port, secret) == 1;
  OPENSSL_cleanse(secret, sizeof secret);
  return ok;
}

// ---- listings ---------------------------------------------------------------------

void print_servers() {
  for (int32_t i = 0;; ++i) {
    TacServer s{};
    if (!tac_server_row(i, &s)) break;
    con_printf("--------------index %d--------------\n", static_cast<int>(i + 1));
    con_printf("server:   %s\npriority: %d\nkey:      %s\nport:     %d\ntimeout:  %d\n", s.address,
               static_cast<int>(s.priority), s.key[0] != '\0' ? kHiddenKey : "", static_cast<int>(s.port),
               static_cast<int>(s.timeout));
    OPENSSL_cleanse(s.key, sizeof s.key);
  }
}

uint32_t show_tacplus(uint32_t, xcmd_ctx*) {
  if (server_count() == 0) {
    con_puts("Tacplus server list is empty!");
  } else {
    print_servers();
  }
  return XCMD_OK;
}

void print_radius() {
  uint32_t a = 0;
  uint16_t port = 1812;
  const bool have = radius_server(&a, &port);
  con_printf("\n Servers      IP :\t");
  if (have) {
    con_printf("%u.%u.%u.%u", a >> 24, (a >> 16) & 0xff, (a >> 8) & 0xff, a & 0xff);
  } else {
    con_printf("%s", "N/A");
    port = 1812;
  }
  con_printf("\n UDP Port Number :\t");
  con_printf("%d", static_cast<int>(port));
  con_printf("\n Key      String :\t");
  con_puts(have ? kHiddenKey : "N/A");
}

uint32_t show_dot1x_radius(uint32_t, xcmd_ctx*) {
  print_radius();
  return XCMD_OK;
}

uint32_t show_auth_type(uint32_t, xcmd_ctx*) {
  const uint8_t m = method();
  con_printf("Authentication type: ");
  switch (m) {
    case kLoginLocal:
      con_puts("LOCAL ONLY");
      break;
    case kLoginTacacs:
      con_puts("TACPLUS ONLY");
      break;
    case kLoginTacacsThenLocal:
      con_puts("TACPLUS AND LOCAL");
      break;
    case kLoginRadius:
      con_printf("RADIUS AUTH ONLY");
      break;
    case kLoginRadiusThenLocal:
      con_puts("RADIUS AUTH AND LOCAL");
      break;
    default:
      con_printf("\n");
      break;
  }
  if (m == kLoginTacacs || m == kLoginTacacsThenLocal) {
    if (server_count() == 0) {
      con_puts("WARNING:Tacplus server list is empty!");
    } else {
      print_servers();
    }
  }
  if (m == kLoginRadius || m == kLoginRadiusThenLocal) print_radius();
  return XCMD_OK;
}

constexpr XcmdShowBranch kShowBranches[] = {
    {kShowTacplus, show_tacplus},
    {kShowAuthType, show_auth_type},
    {kShowDot1xRadius, show_dot1x_radius},
};

// ---- rows -------------------------------------------------------------------------

constexpr xcmd_enum_choice kAuthenTypeChoices[] = {
    {"local", "Only local authentication enabled", kLoginLocal},
    {"tacplus", "Only tacplus authentication enabled", kLoginTacacs},
    {"localandtacplus", "Both local and tacplus enabled", kLoginTacacsThenLocal},
    {"radius", "Only Radius authentication enabled", kLoginRadius},
    {"localandradius", "Both local and Radius enabled", kLoginRadiusThenLocal},
};
constexpr xcmd_enum_choice kAuthTypeChoices[] = {
    {"authlocal", "Only local authentication enabled", kLoginLocal},
    {"authtacplus", "Only tacplus authentication enabled", kLoginTacacs},
    {"authlocalandtacplus", "Both local and tacplus enabled", kLoginTacacsThenLocal},
    {"authradius", "Only Radius authentication enabled", kLoginRadius},
    {"authlocalandradius", "Both local and Radius enabled", kLoginRadiusThenLocal},
};

constexpr XcmdToken kShow = xkw("show", "Show configured data");
constexpr XcmdToken kTacplus = xkw("tacplus", "Configure tacacs+");
constexpr XcmdToken kAddress = xtyped(1, nullptr, "Enter IP address of the tacplus server", &xc_type_ipstr);

const XcmdRow kGlobalRows[] = {
    {kShowTacplus, {kShow, xkw("tacplus", "Display tacplus server information")}, xchandler_global_show},
    {kShowAuthType, {kShow, xkw("auth-type", "Display authentication type information")}, xchandler_global_show},
    {kShowDot1xRadius,
     {kShow, xkw("dot1x", "Display dot1x information"), xkw("radius", "Display radius configuraion")},
     xchandler_global_show},
};

const XcmdRow kConfigureRows[] = {
    {kRadiusServer,
     {xkw("radius-server", "Configure radius server"), xkw("ip", "Specify radius server IP address"),
      xword(0, "A.B.C.D", "Enter server IP address", 1, 15),
      xkw("udpport", "Specify radius server UDP service port"),
      xint(1, nullptr, "Enter a service port number", 1, 65534), xkw("key", "Specify radius server secret key"),
      xline(2, nullptr, "Enter secret key", 1, 16, kXcmdSecret)},
     xchandler_configure_radius_server,
     xcsave_configure_radius_server},
    {kTacplusAuthenType,
     {kTacplus, xkw("authen_type", "Select authentication type (obsoleted. please use auth-type instead.)."),
      xchoice(0, kAuthenTypeChoices)},
     xchandler_configure_tacplus,
     xcsave_configure_tacplus},
    {kTacplusAddServer,
     {kTacplus, xkw("add", "Add a tacplus server"), xkw("server", "Add a new Tac_plus server"), kAddress,
      xkw("priority", "Tac_plus server priority"), xint(2, nullptr, "Enter the priority value", 0, 65535),
      xkw("key", "Tac_plus key string"),
      xword(3, nullptr, "Enter the key string of tacplus \"\" for empty", 1, 16, kXcmdSecret),
      xkw("port", "Tac_plus server port"),
      xint(4, nullptr, "Enter the authentication port, port 49 recommended", 0, 65535),
      xkw("timeout", "Tac_plus timeout"),
      xint(5, nullptr, "Enter the timeout value (SEC) for REPLY, 15 recommended", 1, 120)},
     xchandler_configure_tacplus,
     xcsave_configure_tacplus},
    {kTacplusDelServer,
     {kTacplus, xkw("del", "Del a tacplus server"), xkw("server", "Delete a Tac_plus server"), kAddress},
     xchandler_configure_tacplus,
     xcsave_configure_tacplus},
    {kAuthType,
     {xkw("auth-type", "Configure authentication type"), xchoice(0, kAuthTypeChoices)},
     xchandler_configure_auth_type,
     xcsave_configure_auth_type},
};

uint32_t set_method(xcmd_ctx* ctx) {
  uint32_t m = 0;
  uint32_t rv = XCMD_OK;
  if (!param(ctx, 0, &m, &rv)) return rv;
  if (m > kLoginRadiusThenLocal) return XCMD_E_ARGUMENT;
  if (m == kLoginTacacs && server_count() == 0) {
    con_puts("WARNING:Please add tacacs+ server first!");
    return XCMD_OK;
  }
  if (m == kLoginRadius && !radius_configured()) {
    con_puts("WARNING:Please add Rqadius server first!");
    return XCMD_OK;
  }
  tac_set_login_method(static_cast<uint8_t>(m));
  return XCMD_OK;
}

// A non-local method's line; the choice value is the method.
uint32_t save_method(xcmd_ctx* ctx) {
  const uint8_t m = method();
  if (m == kLoginLocal || m > kLoginRadiusThenLocal) return XCMD_SAVE_END;
  xcmd_param_set(ctx, 0, m);
  return XCMD_SAVE_LAST;
}

}  // namespace

const XcmdGroup xc_login_auth_global = {"login-auth", XcmdModeId::global, kGlobalRows, kShowBranches};
const XcmdGroup xc_login_auth_configure = {"login-auth", XcmdModeId::configure, kConfigureRows};

uint32_t xchandler_configure_tacplus(uint32_t id, xcmd_ctx* ctx) {
  switch (id) {
    case kTacplusAuthenType:
      return set_method(ctx);
    case kTacplusAddServer: {
      char address[16] = {};
      char* key = nullptr;
      uint32_t priority = 0;
      uint32_t port = 0;
      uint32_t timeout = 0;
      uint32_t rv = XCMD_OK;
      if (!param(ctx, 1, address, &rv) || !param(ctx, 2, &priority, &rv) || !param(ctx, 3, &key, &rv) ||
          !param(ctx, 4, &port, &rv) || !param(ctx, 5, &timeout, &rv)) {
        return rv;
      }
      const char* k = std::strcmp(key, kEmptyKey) == 0 ? "" : key;
      switch (tac_add_server(address, static_cast<uint16_t>(priority), k, static_cast<uint16_t>(port),
                             static_cast<int8_t>(timeout))) {
        case kTacListFull:
          con_puts("WARNING! Tacplus server list is full.");
          break;
        case kTacDupAddress:
          con_puts("WARNING! Input IP address has been used.");
          break;
        case kTacDupPriority:
          con_puts("WARNING! Input PRIORITY has been used.");
          break;
        default:
          break;
      }
      return XCMD_OK;
    }
    case kTacplusDelServer: {
      char address[16] = {};
      uint32_t rv = XCMD_OK;
      if (!param(ctx, 1, address, &rv)) return rv;
      if (method() == kLoginTacacs && server_count() == 1) {
        con_puts("WARNING: Tacacs+ server must remain, when only TACACS+ Authentication Type enabled!");
      } else if (tac_delete_server(address) == kTacNoSuchServer) {
        con_puts("WARNING!Try to delete an inexistent tacplus server.");
      }
      return XCMD_OK;
    }
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xcsave_configure_tacplus(uint32_t id, uint32_t instance, xcmd_ctx* ctx) {
  // Texts the engine reads after the call: kept per thread, the key wiped at
  // the next call.
  thread_local TacServer row;
  switch (id) {
    case kTacplusAuthenType:
      return save_method(ctx);
    case kTacplusAddServer: {
      OPENSSL_cleanse(row.key, sizeof row.key);
      if (!tac_server_row(static_cast<int32_t>(instance), &row)) return XCMD_SAVE_END;
      if (row.key[0] == '\0') std::memcpy(row.key, kEmptyKey, sizeof kEmptyKey);
      xcmd_param_set(ctx, 1, reinterpret_cast<xcmd_value>(row.address));
      xcmd_param_set(ctx, 2, row.priority);
      xcmd_param_set(ctx, 3, reinterpret_cast<xcmd_value>(row.key));
      xcmd_param_set(ctx, 4, row.port);
      xcmd_param_set(ctx, 5, row.timeout);
      return XCMD_SAVE_NEXT;
    }
    case kTacplusDelServer:
      return XCMD_SAVE_END;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xchandler_configure_auth_type(uint32_t id, xcmd_ctx* ctx) {
  if (id != kAuthType) return XCMD_E_WRONG_COMMAND;
  return set_method(ctx);
}

uint32_t xcsave_configure_auth_type(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  if (id != kAuthType) return XCMD_E_WRONG_COMMAND;
  return save_method(ctx);
}

uint32_t xchandler_configure_radius_server(uint32_t id, xcmd_ctx* ctx) {
  if (id != kRadiusServer) return XCMD_E_WRONG_COMMAND;
  char* text = nullptr;
  char* key = nullptr;
  uint32_t port = 0;
  uint32_t rv = XCMD_OK;
  if (!param(ctx, 0, &text, &rv) || !param(ctx, 1, &port, &rv) || !param(ctx, 2, &key, &rv)) return rv;
  uint8_t ip[4];
  if (ip_from_string_strict(text, ip) != 0) {
    xc_warn("Warning :Invalid IP address! ");
    return XCMD_OK;
  }
  uint32_t old = 0;
  uint16_t old_port = 0;
  if (radius_server(&old, &old_port)) dot1X_DeleteRadiusServer(old);
  const uint32_t address = (uint32_t{ip[0]} << 24) | (uint32_t{ip[1]} << 16) | (uint32_t{ip[2]} << 8) | ip[3];
  dot1X_AddRadiusServer(address, static_cast<uint16_t>(port), key, 3, 10);
  return XCMD_OK;
}

uint32_t xcsave_configure_radius_server(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  if (id != kRadiusServer) return XCMD_E_WRONG_COMMAND;
  // Texts the engine reads after the call: kept per thread, the secret wiped
  // at the next call.
  thread_local char address[16];
  thread_local char secret[kDot1xSecretMax + 1];
  OPENSSL_cleanse(secret, sizeof secret);
  uint32_t a = 0;
  uint16_t port = 0;
  if (!radius_configured() || dot1X_GetRadiusServer(0, &a, &port, secret) != 1) return XCMD_SAVE_END;
  std::snprintf(address, sizeof address, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xff, (a >> 8) & 0xff, a & 0xff);
  xcmd_param_set(ctx, 0, reinterpret_cast<xcmd_value>(address));
  xcmd_param_set(ctx, 1, port);
  xcmd_param_set(ctx, 2, reinterpret_cast<xcmd_value>(secret));
  return XCMD_SAVE_LAST;
}
