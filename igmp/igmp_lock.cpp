#include "igmp/igmp_lock.h"

namespace {
sal_mutex_t g_igmp_lock = nullptr;
}

void igmp_lock_create() {
  if (g_igmp_lock == nullptr) g_igmp_lock = sal_mutex_create("IGMP_SNOOP");
}

sal_mutex_t igmp_lock() { return g_igmp_lock; }
