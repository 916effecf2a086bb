// The address table's ageing time. The operator's setting is what every
// front end reads and writes and what is saved; while spanning tree runs a
// topology change in STP-compatible mode it asks for rapid ageing, and the
// chip then ages by the shorter of the two until that ends.
//
// Results are the kit's (BCM_E_NONE, BCM_E_PARAM for a time outside
// 0..BCM_L2_AGE_MAX).
#pragma once

// The operator's ageing time in seconds (0: no ageing).
int l2_age_get(int* seconds);
int l2_age_set(int seconds);

// Rapid ageing: entries age out after this many seconds (at most the
// operator's time, and also when ageing is off); 0 ends it.
void l2_age_rapid(int seconds);
