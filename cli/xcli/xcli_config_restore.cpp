#include "cli/xcli/xcli_config_restore.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "cli/xcli/xcmd.h"
#include "core/config/config_items.h"
#include "core/config/config_writer.h"
#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "core/system/deferred_job.h"
#include "platform/kit/sal.h"

namespace {

constexpr uint32_t kRestoreDelaySeconds = 1;

// One restore at a time, in the order they were accepted as far as the
// lock goes: each puts back what ran before it.
std::mutex g_restore_lock;

std::mutex g_last_lock;
XcliRestoreResult g_last;
uint32_t g_started = 0;
uint32_t g_finished = 0;

void remember(const XcliRestoreResult& result) {
  std::lock_guard<std::mutex> hold(g_last_lock);
  g_last = result;
  ++g_finished;
}

void log_result(const XcliRestoreResult& r) {
  switch (r.status) {
    case XcliRestoreStatus::taken:
      event_log(LOG_INFO, LOGMOD_PERSISTENCIA, "Restore settings: settings taken and saved");
      return;
    case XcliRestoreStatus::not_started:
      event_log(LOG_ERROR, LOGMOD_PERSISTENCIA, "Restore settings: no room to keep the settings in force, nothing changed");
      return;
    case XcliRestoreStatus::busy:
      event_log(LOG_ERROR, LOGMOD_PERSISTENCIA,
                "Restore settings: another operator's change did not end in time, nothing changed");
      return;
    case XcliRestoreStatus::not_saved:
      event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "Restore settings: the NVRAM did not take the settings, %s",
                 r.put_back ? "settings kept" : "the previous settings could not all be put back");
      return;
    case XcliRestoreStatus::refused:
      break;
  }
  if (r.first_number != 0) {
    event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "Restore settings: %u line(s) refused, %s (line %u: %s)",
               static_cast<unsigned>(r.refused),
               r.put_back ? "settings kept" : "the previous settings could not all be put back",
               static_cast<unsigned>(r.first_number), r.first_text);
  } else {
    event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "Restore settings: %u line(s) refused, %s",
               static_cast<unsigned>(r.refused),
               r.put_back ? "settings kept" : "the previous settings could not all be put back");
  }
}

}  // namespace

namespace {

XcliRestoreResult restore_owned(const char* text, uint32_t length, bool announced) {
  std::lock_guard<std::mutex> one_at_a_time(g_restore_lock);
  // No other writer from here to the save or the put-back: none of their
  // changes is undone by it, and no save stores a half-loaded text.
  ConfigRestoreOwner owner(announced);
  XcliRestoreResult result;
  if (!owner.owned()) {
    result.status = XcliRestoreStatus::busy;
    remember(result);
    log_result(result);
    return result;
  }
  // The whole configuration before the text: every item as it runs, and the
  // NVRAM as it stands.
  ConfigImage running;
  std::map<std::string, std::string> saved;
  if (text == nullptr || config_image_take(&running) != 1 || config_nvram_image_take(&saved) != 1) {
    result.status = XcliRestoreStatus::not_started;
    remember(result);
    log_result(result);
    return result;
  }
  bool loaded = false;
  bool stored = false;
  {
    // Every save asked for while the text loads (a command that saves its
    // item at once among them) waits here: one commit when the whole text
    // is taken, none when it is not.
    ConfigSaveBatch batch;
    XcliLoadReport report;
    const uint32_t r = xcli_config_load_reported(text, length, config_items_not_in_text(), &report);
    result.refused = report.refused;
    result.first_number = report.first_number;
    std::memcpy(result.first_text, report.first_text, sizeof result.first_text);
    loaded = r == XCMD_OK && report.refused == 0;
    if (loaded) {
      config_save_all();
      stored = config_save_batch_flush() == 1;
    } else {
      if (result.refused == 0) result.refused = 1;
      config_save_batch_drop();
    }
  }
  if (loaded && stored) {
    result.status = XcliRestoreStatus::taken;
  } else {
    result.status = loaded ? XcliRestoreStatus::not_saved : XcliRestoreStatus::refused;
    // Back as it was: the items the text changed, in the start-up's order,
    // then the NVRAM, should anything have reached it meanwhile. What the
    // items' loads ask to save is not stored: the NVRAM is put back whole.
    bool items_back = false;
    {
      ConfigSaveBatch batch;
      items_back = config_image_put_back(running, kConfigLoadPasses) >= 0;
      config_save_batch_drop();
    }
    const bool nvram_back = config_nvram_image_put_back(saved) == 0;
    result.put_back = items_back && nvram_back;
  }
  // The page shows the result by the time the log names it.
  remember(result);
  log_result(result);
  return result;
}

}  // namespace

XcliRestoreResult xcli_config_restore_now(const char* text, uint32_t length) {
  return restore_owned(text, length, false);
}

void xcli_config_restore_job(void* arg) {
  char* text = static_cast<char*>(arg);
  if (text == nullptr) return;
  restore_owned(text, static_cast<uint32_t>(std::strlen(text)), true);
  sal_free(text);
}

int xcli_config_restore_later(char* text) {
  if (text == nullptr) return -1;
  std::lock_guard<std::mutex> hold(g_last_lock);
  // Writers wait from the answer on: a change answered after the text was
  // taken is never replaced by it.
  config_restore_announce();
  const int rc = deferred_job_add("config_restore", kRestoreDelaySeconds, xcli_config_restore_job, text);
  if (rc == 0) {
    ++g_started;
  } else {
    config_restore_withdraw();
  }
  return rc;
}

XcliFileFault xcli_config_file_fault(const void* data, size_t length) {
  if (length > kXcliConfigFileMax) return XcliFileFault::too_large;
  if (length == 0 || data == nullptr) return XcliFileFault::empty;
  if (std::memchr(data, 0, length) != nullptr) return XcliFileFault::not_text;
  return XcliFileFault::none;
}

void xcli_config_file_refused(XcliFileFault fault) {
  switch (fault) {
    case XcliFileFault::none:
      return;
    case XcliFileFault::empty:
      event_log(LOG_ERROR, LOGMOD_PERSISTENCIA, "Restore settings: file is empty, settings kept");
      return;
    case XcliFileFault::too_large:
      event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "Restore settings: file is larger than %u bytes, settings kept",
                 static_cast<unsigned>(kXcliConfigFileMax));
      return;
    case XcliFileFault::not_text:
      event_log(LOG_ERROR, LOGMOD_PERSISTENCIA, "Restore settings: file is not text, settings kept");
      return;
  }
}

uint32_t xcli_config_restore_last(XcliRestoreResult* result, bool* pending) {
  std::lock_guard<std::mutex> hold(g_last_lock);
  if (result != nullptr) *result = g_last;
  if (pending != nullptr) *pending = g_started > g_finished;
  return g_finished;
}
