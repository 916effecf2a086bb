#pragma once

#include "platform/kit/sal.h"

// Creates the snooping lock "IGMP_SNOOP" that snooping's enable takes.
void igmp_lock_create();
sal_mutex_t igmp_lock();
