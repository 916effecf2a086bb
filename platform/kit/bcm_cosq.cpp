// Class-of-service queues.
#include "platform/kit/bcm_cosq.h"

#include "platform/kit/kit_internal.h"

using sim::ChipAccess;

int bcm_cosq_init(int unit) {
  return kit::with_chip(unit, [](ChipAccess& a) -> int {
    a.chip.cos = sim::Cos{};
    return BCM_E_NONE;
  });
}

int bcm_cosq_config_set(int unit, int numq) {
  if (numq < 1 || numq > BCM_COS_COUNT) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::Cos& c = a.chip.cos;
    c.queues = numq;
    // Priorities of queues that no longer exist go to the highest one left.
    for (int& q : c.map) {
      if (q >= numq) q = numq - 1;
    }
    return BCM_E_NONE;
  });
}

int bcm_cosq_config_get(int unit, int* numq) {
  if (numq == nullptr) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    *numq = a.chip.cos.queues;
    return BCM_E_NONE;
  });
}

int bcm_cosq_mapping_set(int unit, int priority, int cosq) {
  if (priority < 0 || priority >= BCM_PRIO_COUNT || cosq < 0) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    if (cosq >= a.chip.cos.queues) return BCM_E_PARAM;
    a.chip.cos.map[static_cast<size_t>(priority)] = cosq;
    return BCM_E_NONE;
  });
}

int bcm_cosq_mapping_get(int unit, int priority, int* cosq) {
  if (priority < 0 || priority >= BCM_PRIO_COUNT || cosq == nullptr) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    *cosq = a.chip.cos.map[static_cast<size_t>(priority)];
    return BCM_E_NONE;
  });
}

int bcm_cosq_sched_set(int unit, int mode, const int weights[BCM_COS_COUNT], int delay) {
  if (mode < BCM_COSQ_STRICT || mode > BCM_COSQ_WEIGHTED_ROUND_ROBIN || weights == nullptr || delay < 0) {
    return BCM_E_PARAM;
  }
  for (int i = 0; i < BCM_COS_COUNT; ++i) {
    if (weights[i] < 0 || weights[i] > BCM_COSQ_WEIGHT_MAX) return BCM_E_PARAM;
  }
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    sim::Cos& c = a.chip.cos;
    c.sched_mode = mode;
    for (int i = 0; i < BCM_COS_COUNT; ++i) c.weights[static_cast<size_t>(i)] = weights[i];
    c.delay = delay;
    return BCM_E_NONE;
  });
}

int bcm_cosq_sched_get(int unit, int* mode, int weights[BCM_COS_COUNT], int* delay) {
  if (mode == nullptr || weights == nullptr || delay == nullptr) return BCM_E_PARAM;
  return kit::with_chip(unit, [&](ChipAccess& a) -> int {
    const sim::Cos& c = a.chip.cos;
    *mode = c.sched_mode;
    for (int i = 0; i < BCM_COS_COUNT; ++i) weights[i] = c.weights[static_cast<size_t>(i)];
    *delay = c.delay;
    return BCM_E_NONE;
  });
}

int bcmx_cosq_init() { return bcm_cosq_init(kit::kBcmxUnit); }
int bcmx_cosq_config_set(int numq) { return bcm_cosq_config_set(kit::kBcmxUnit, numq); }
int bcmx_cosq_config_get(int* numq) { return bcm_cosq_config_get(kit::kBcmxUnit, numq); }
int bcmx_cosq_mapping_set(int priority, int cosq) { return bcm_cosq_mapping_set(kit::kBcmxUnit, priority, cosq); }
int bcmx_cosq_mapping_get(int priority, int* cosq) { return bcm_cosq_mapping_get(kit::kBcmxUnit, priority, cosq); }
int bcmx_cosq_sched_set(int mode, const int weights[BCM_COS_COUNT], int delay) {
  return bcm_cosq_sched_set(kit::kBcmxUnit, mode, weights, delay);
}
int bcmx_cosq_sched_get(int* mode, int weights[BCM_COS_COUNT], int* delay) {
  return bcm_cosq_sched_get(kit::kBcmxUnit, mode, weights, delay);
}
