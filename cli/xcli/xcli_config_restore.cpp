#include "cli/xcli/xcli_config_restore.h"

#include <cstring>

#include "cli/xcli/xcmd.h"
#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "core/system/deferred_job.h"
#include "platform/kit/sal.h"

namespace {
constexpr uint32_t kConfigBufferSize = 1048576;
constexpr uint32_t kRestoreDelaySeconds = 1;
}  // namespace

void xcli_config_restore_job(void* arg) {
  char* text = static_cast<char*>(arg);
  if (text == nullptr) return;
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  // What is running now, to put back when the text does not load.
  char* previous = static_cast<char*>(sal_alloc(kConfigBufferSize, "config_restore"));
  uint32_t previous_length = kConfigBufferSize;
  const bool have_previous = previous != nullptr && xcli_config_build(previous, &previous_length) == XCMD_OK;
  uint32_t failed = 0;
  const uint32_t r = xcli_config_load_counted(text, length, &failed);
  if (r == XCMD_OK && failed == 0) {
    config_save_all();
  } else {
    if (have_previous) xcli_config_load(previous, previous_length);
    // Logged once the previous settings are back, so the event tells the truth.
    event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "Restore settings: %u line(s) refused, settings kept",
               static_cast<unsigned>(failed == 0 ? 1 : failed));
  }
  if (previous != nullptr) sal_free(previous);
  sal_free(text);
}

int xcli_config_restore_later(char* text) {
  return deferred_job_add("config_restore", kRestoreDelaySeconds, xcli_config_restore_job, text);
}
