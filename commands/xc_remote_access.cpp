#include "commands/xc_remote_access.h"

#include <cstring>

#include "cli/shell/login_methods.h"
#include "cli/ssh/sshd.h"
#include "commands/password_line.h"
#include "commands/xc_frame.h"
#include "commands/xc_session.h"
#include "core/config/serialize.h"
#include "core/system/account.h"
#include "platform/os/printf.h"
#include "web/server/httpd_item.h"

namespace {

// Command ids.
enum : uint32_t {
  kGlobalShowHttps = 62,
  kConfigureSshEnable = 43,
  kConfigureSshDisable = 138,
  kConfigureSshChangekey = 24,
  kConfigureHttpsEnable = 111,
  kConfigureHttpsDisable = 44,
  kConfigureUserPassword = 128,
};

// ---- show https -------------------------------------------------------------------

// The stored mode, which the web server takes up at its next start.
uint32_t show_https_branch(uint32_t, xcmd_ctx*) {
  con_puts(https_get_mode() == 1 ? "HTTPS is enabled" : "HTTPS is disabled");
  return XCMD_OK;
}

constexpr XcmdShowBranch kShowBranches[] = {
    {kGlobalShowHttps, show_https_branch},
};

// ---- the password dialogue --------------------------------------------------------

constexpr uint32_t kDialogueLine = 256;

// The dialogue's two lines, per session and wiped whatever way it ends.
struct DialogueLines {
  char first[kDialogueLine];
  char second[kDialogueLine];
  DialogueLines() = default;
  DialogueLines(const DialogueLines&) = delete;
  DialogueLines& operator=(const DialogueLines&) = delete;
  ~DialogueLines() {
    login_secret_clear(first, sizeof first);
    login_secret_clear(second, sizeof second);
  }
};

// Writes the label and a blank, then reads a masked line; null when the
// session ended. Leading tabs are not part of the answer.
const char* ask(const char* label, char* line) {
  con_printf("%s ", label);
  if (password_line_read(line, kDialogueLine, 1) != 1) return nullptr;
  while (*line == '\t') ++line;
  return line;
}

// ---- rows ---------------------------------------------------------------------------

const XcmdRow kGlobalRows[] = {
    {kGlobalShowHttps,
     {xkw("show", "Show configured data"), xkw("https", "Display https information")},
     xchandler_global_show},
};

const XcmdRow kConfigureRows[] = {
    {kConfigureSshEnable,
     {xkw("ssh", "Configure SSH"), xkw("enable", "Enable SSH function")},
     xchandler_configure_ssh,
     xcsave_configure_ssh},
    {kConfigureSshDisable,
     {xkw("ssh", "Configure SSH"), xkw("disable", "Disable SSH function")},
     xchandler_configure_ssh,
     xcsave_configure_ssh},
    {kConfigureSshChangekey,
     {xkw("ssh", "Configure SSH"), xkw("changekey", "Change Key function")},
     xchandler_configure_ssh,
     xcsave_configure_ssh},
    {kConfigureHttpsEnable,
     {xkw("https", "Configure SSL"), xkw("enable", "Enable HTTPS")},
     xchandler_configure_https,
     xcsave_configure_https},
    {kConfigureHttpsDisable,
     {xkw("https", "Configure SSL"), xkw("disable", "Disable HTTPS")},
     xchandler_configure_https,
     xcsave_configure_https},
    {kConfigureUserPassword,
     {xkw("user", "Change user password"), xkw("password", "Change user password")},
     xchandler_configure_user,
     xcsave_configure_user},
};

}  // namespace

const XcmdGroup xc_remote_access_global = {"remote-access", XcmdModeId::global, kGlobalRows, kShowBranches};
const XcmdGroup xc_remote_access_configure = {"remote-access", XcmdModeId::configure, kConfigureRows};

// ---- ssh --------------------------------------------------------------------------------

uint32_t xchandler_configure_ssh(uint32_t id, xcmd_ctx*) {
  switch (id) {
    case kConfigureSshEnable:
      ssh_enabled_set(1);
      return XCMD_OK;
    case kConfigureSshDisable:
      ssh_enabled_set(0);
      return XCMD_OK;
    case kConfigureSshChangekey:
      switch (ssh_host_key_regenerate()) {
        case kSshKeyBusy:
          con_puts("There's a connection(s) held, can not change the key!");
          break;
        case kSshKeyFailed:
          con_puts("Failed to manually generate host key!");
          break;
        default:
          break;
      }
      return XCMD_OK;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t xcsave_configure_ssh(uint32_t id, uint32_t, xcmd_ctx*) {
  switch (id) {
    case kConfigureSshEnable:
      return ssh_enabled_get() == 1 ? XCMD_SAVE_LAST : XCMD_SAVE_END;
    case kConfigureSshDisable:
      // SSH is on at the factory: a text without this line would turn it on.
      return ssh_enabled_get() == 0 ? XCMD_SAVE_LAST : XCMD_SAVE_END;
    case kConfigureSshChangekey:
      return XCMD_SAVE_END;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

// ---- https --------------------------------------------------------------------------

uint32_t xchandler_configure_https(uint32_t id, xcmd_ctx*) {
  if (id != kConfigureHttpsEnable && id != kConfigureHttpsDisable) return XCMD_E_WRONG_COMMAND;
  const uint32_t mode = id == kConfigureHttpsEnable ? 1 : 0;
  if (https_get_mode() == mode) return XCMD_OK;
  https_set_mode(mode);
  con_puts("Please save configuration and reboot the switch!");
  return XCMD_OK;
}

uint32_t xcsave_configure_https(uint32_t id, uint32_t, xcmd_ctx*) {
  switch (id) {
    case kConfigureHttpsEnable:
      return https_get_mode() == 1 ? XCMD_SAVE_LAST : XCMD_SAVE_END;
    case kConfigureHttpsDisable:
      return XCMD_SAVE_END;
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

// ---- user password ----------------------------------------------------------------

// The stored password is a salted hash: the old one is checked against it,
// never read back.
uint32_t xchandler_configure_user(uint32_t id, xcmd_ctx* ctx) {
  if (id != kConfigureUserPassword) return XCMD_E_WRONG_COMMAND;
  // Only an operator's session can answer the dialogue: a configuration text
  // being read back has nobody at the console it would wait on.
  if (!xcmd_interactive(ctx)) return XCMD_OK;
  DialogueLines lines;
  char user[kAccountTextMax + 1] = "";
  user_get_name(user, sizeof user);

  const char* old_password = ask("Old Password:", lines.first);
  if (old_password == nullptr) return XCMD_OK;
  const bool old_ok = account_check_password(user, old_password) == 1;
  login_secret_clear(lines.first, sizeof lines.first);
  if (!old_ok) {
    con_puts("Incorrect old password!");
    return XCMD_OK;
  }

  const char* new_password = ask("New Password:", lines.first);
  if (new_password == nullptr) return XCMD_OK;
  if (std::strlen(new_password) > kAccountTextMax) {
    con_printf("Password cannot exceed %d characters!\n", static_cast<int>(kAccountTextMax));
    return XCMD_OK;
  }
  // The login prompts drop tabs, so a password holding one could never be
  // typed again.
  if (std::strchr(new_password, '\t') != nullptr) {
    con_puts("Password cannot contain tab characters!");
    return XCMD_OK;
  }

  const char* confirmed = ask("Confirm New Password:", lines.second);
  if (confirmed == nullptr) return XCMD_OK;
  if (std::strcmp(new_password, confirmed) != 0) {
    con_puts("New password unmatched!");
    return XCMD_OK;
  }

  if (user_set_password(new_password) != 1) return XCMD_OK;
  // In force, but a restart would bring the old one back: the operator is told.
  if (config_save_item("password") != 1) xc_warn("Warning :Can't save to nvram!");
  return XCMD_OK;
}

uint32_t xcsave_configure_user(uint32_t id, uint32_t, xcmd_ctx*) {
  return id == kConfigureUserPassword ? XCMD_SAVE_END : XCMD_E_WRONG_COMMAND;
}
