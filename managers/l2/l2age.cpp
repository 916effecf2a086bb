#include "managers/l2/l2age.h"

#include <mutex>

#include "platform/kit/bcm_l2.h"

namespace {

std::mutex g_lock;
int g_rapid = 0;       // seconds of rapid ageing, 0 while it is off
int g_configured = 0;  // the operator's time while rapid ageing runs

// What the chip ages by while rapid ageing runs.
int effective(int configured, int rapid) { return configured == 0 || configured > rapid ? rapid : configured; }

}  // namespace

int l2_age_get(int* seconds) {
  if (seconds == nullptr) return BCM_E_PARAM;
  std::lock_guard<std::mutex> lk(g_lock);
  if (g_rapid != 0) {
    *seconds = g_configured;
    return BCM_E_NONE;
  }
  return bcmx_l2_age_timer_get(seconds);
}

int l2_age_set(int seconds) {
  std::lock_guard<std::mutex> lk(g_lock);
  if (g_rapid == 0) return bcmx_l2_age_timer_set(seconds);
  if (seconds < 0 || seconds > BCM_L2_AGE_MAX) return BCM_E_PARAM;
  const int rc = bcmx_l2_age_timer_set(effective(seconds, g_rapid));
  if (rc == BCM_E_NONE) g_configured = seconds;
  return rc;
}

void l2_age_rapid(int seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds > BCM_L2_AGE_MAX) seconds = BCM_L2_AGE_MAX;
  std::lock_guard<std::mutex> lk(g_lock);
  if (seconds == g_rapid) return;
  if (g_rapid == 0) {
    int now = 0;
    if (bcmx_l2_age_timer_get(&now) != BCM_E_NONE) return;
    g_configured = now;
  }
  if (seconds == 0) {
    bcmx_l2_age_timer_set(g_configured);
  } else {
    bcmx_l2_age_timer_set(effective(g_configured, seconds));
  }
  g_rapid = seconds;
}
