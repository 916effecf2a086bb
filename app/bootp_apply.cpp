#include "app/bootp_apply.h"

#include <array>
#include <cstring>
#include <span>

#include "cli/xcli/xcmd.h"
#include "core/config/config_items.h"
#include "core/config/config_writer.h"
#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "core/net/bootp_autoconf.h"
#include "platform/kit/sal.h"

namespace {

// Room for the names a BOOTP run keeps.
constexpr size_t kBootpKeptMax = 24;

std::span<const char* const> bootp_kept_items(std::array<const char*, kBootpKeptMax>& names) {
  size_t n = 0;
  for (const ConfigItemRow& row : config_item_rows()) {
    // Auto-configuration itself goes back to off: one run per configuration;
    // the interfaces' settings start from the factory's too.
    if (row.text != ConfigTextPart::kept || std::strcmp(row.name, "bootp") == 0 || (row.mask & 0x3fffffffu) == 0)
      continue;
    if (n < names.size()) names[n++] = row.name;
  }
  // A provisioning text must not silently open the management access that
  // the administrator closed.
  for (const char* name : {"ipaccesslist", "ipaccessifenabled"}) {
    if (n < names.size()) names[n++] = name;
  }
  return std::span<const char* const>(names.data(), n);
}

}  // namespace

void bootp_config_apply(void* arg) {
  char* text = static_cast<char*>(arg);
  std::array<const char*, kBootpKeptMax> names{};
  const std::span<const char* const> keep = bootp_kept_items(names);
  // It replaces the settings as a restore does: alone.
  ConfigRestoreOwner owner(false);
  bool ok = owner.owned() && config_restore_factory_group_except(0xffffffffu, keep) == 1;
  if (ok) {
    uint32_t failed = 0;
    ok = xcli_config_load_keeping(text, static_cast<uint32_t>(std::strlen(text)), keep, &failed) == 0 &&
         failed == 0;
  }
  if (ok) {
    config_save_all();
    event_logf(LOG_INFO, LOGMOD_PERSISTENCIA, "%s", "Restauracao do padrao de fabrica: processo completado");
  } else {
    event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "%s", "Restauracao do padrao de fabrica: ocorreu  um erro!");
    // Nothing was saved: the saved settings are the ones to run on.
    config_load_group(0xffffffffu);
  }
  sal_free(text);
  bootp_run_finish();
}
