// Class-of-service queues: the number of queues, the mapping of 802.1p
// priorities to queues and the scheduling between queues. Stored; the model
// does not queue frames.
#pragma once

#include "platform/kit/bcm_types.h"

inline constexpr int BCM_COS_COUNT = 4;     // queues of the chip
inline constexpr int BCM_PRIO_COUNT = 8;    // 802.1p priorities

// Scheduling modes.
enum : int {
  BCM_COSQ_STRICT = 1,
  BCM_COSQ_ROUND_ROBIN = 2,
  BCM_COSQ_WEIGHTED_ROUND_ROBIN = 3,
};
inline constexpr int BCM_COSQ_WEIGHT_MAX = 255;

// Unit level.
int bcm_cosq_init(int unit);
int bcm_cosq_config_set(int unit, int numq);
int bcm_cosq_config_get(int unit, int* numq);
int bcm_cosq_mapping_set(int unit, int priority, int cosq);
int bcm_cosq_mapping_get(int unit, int priority, int* cosq);
int bcm_cosq_sched_set(int unit, int mode, const int weights[BCM_COS_COUNT], int delay);
int bcm_cosq_sched_get(int unit, int* mode, int weights[BCM_COS_COUNT], int* delay);

// Logical-port layer (unit 0).
//
// Back to 4 queues, priorities 0-1, 2-3, 4-5, 6-7 to queues 0..3, weighted
// round-robin scheduling with weights 1, 2, 4, 8 and delay 0 (also the
// power-on state).
int bcmx_cosq_init();
// 1..4 queues; BCM_E_PARAM.
int bcmx_cosq_config_set(int numq);
int bcmx_cosq_config_get(int* numq);
// Priority 0..7 to a queue below the queue count; BCM_E_PARAM.
int bcmx_cosq_mapping_set(int priority, int cosq);
int bcmx_cosq_mapping_get(int priority, int* cosq);
// Mode BCM_COSQ_*; weights 0..BCM_COSQ_WEIGHT_MAX; delay >= 0 (kept as given).
int bcmx_cosq_sched_set(int mode, const int weights[BCM_COS_COUNT], int delay);
int bcmx_cosq_sched_get(int* mode, int weights[BCM_COS_COUNT], int* delay);
