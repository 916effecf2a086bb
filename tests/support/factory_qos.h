// The QoS manager's maps and scheduling as the factory's "qos" item loads
// them, for tests that write the running configuration without that item
// (the manager starts with its maps cleared, which is no factory state).
#pragma once

#include "managers/qos/qos_items.h"
#include "tests/support/factory_items.h"

inline void load_factory_qos() { load_factory_item("qos", qos_item_cb); }
