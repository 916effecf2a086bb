// The switch kit's chip API: unit bring-up, the logical-port layer and every
// feature area. Include the area headers directly where only one is needed.
#pragma once

#include "platform/kit/bcm_auth.h"
#include "platform/kit/bcm_cosq.h"
#include "platform/kit/bcm_drv.h"
#include "platform/kit/bcm_field.h"
#include "platform/kit/bcm_l2.h"
#include "platform/kit/bcm_mcast.h"
#include "platform/kit/bcm_mirror.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_rate.h"
#include "platform/kit/bcm_stat.h"
#include "platform/kit/bcm_stg.h"
#include "platform/kit/bcm_switch.h"
#include "platform/kit/bcm_trunk.h"
#include "platform/kit/bcm_types.h"
#include "platform/kit/bcm_unit.h"
#include "platform/kit/bcm_vlan.h"
#include "platform/kit/bcmx_lport.h"
