// The factory state of every command group, for the tests that read the
// system's commands' output (GoogleTest's checks: the test program only).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "auth/dot1X_API.h"
#include "auth/dot1X_internal.h"
#include "auth/tacacs/tac_login.h"
#include "auth/tacacs/tac_servers.h"
#include "cli/ssh/sshd.h"
#include "core/config/item_defaults.h"
#include "core/config/mgmtvlan.h"
#include "core/ports/board.h"
#include "core/system/account.h"
#include "core/system/datetime.h"
#include "core/system/system_name.h"
#include "managers/l2/l2static.h"
#include "managers/mcast/mcastmgr.h"
#include "managers/portsec/portsec.h"
#include "managers/qos/qos_items.h"
#include "managers/qos/qosmgr.h"
#include "managers/vlan/vlan_items.h"
#include "managers/vlan/vlanmgr.h"
#include "tests/cli/cli_test_support.h"
#include "tests/support/factory_items.h"
#include "tests/support/fake_accessors.h"
#include "tests/support/fresh_chip.h"
#include "web/server/httpd_item.h"

void factory_command_state() {
  account_reset();
  ssh_enabled_set(1);
  https_set_mode(0);
  fresh_chip_and_board();
  wss_vlanmgr_init();
  wss_vlanmgr_mode_set(0, 0);
  wss_vlanmgr_static_set(1, 1);  // as the factory "vlan" record leaves it
  mgmtvlan_set(1);
  // The system texts as the factory records leave them.
  sysname_set_name("KT4780VX");
  sysname_set_location("Brasil");
  sysname_set_contact("");
  // The ports as the factory "portconf" record sets them up.
  load_factory_ports();
  // Address tables and port security as the factory records leave them.
  l2static_init();
  l2table_snapshot_clear();
  portsec_init();
  mcastmgr_addr_clear_all();
  // The clock's zone as the program starts with it: none chosen, so the
  // first of offset 0 ("clear config" chooses the factory's).
  time_set_dst(0);
  for (uint32_t zone = 0; zone < time_zone_count(); ++zone) {
    if (time_zone_offset(zone) == 0) {
      time_set_zone(zone);
      break;
    }
  }
  tac_set_login_method(0);
  tac_set_server_count(0);
  for (uint32_t a = 0, p = 0; dot1X_GetRadiusServerCount() != 0;) {
    char secret[kDot1xSecretMax + 1];
    uint16_t port = 0;
    if (dot1X_GetRadiusServer(0, &a, &port, secret) != 1 || ++p > 4) break;
    dot1X_DeleteRadiusServer(a);
  }
  // 802.1X off with no port enabled (its event system made once).
  if (dot1X_PortCount() == 0) dot1X_EventInit(static_cast<uint8_t>(board_info().uport_count + 2));
  dot1X_SetGlobalState(0);
  uint8_t all[kDot1xBitmapMax];
  std::fill(std::begin(all), std::end(all), 0xff);
  dot1X_DisablePorts(all);
  dot1X_ResetStaticConfig();
  // QoS, rates and mirroring as their factory records set them up.
  qosmgr_init();
  struct Item {
    const char* name;
    ConfigItemCallback cb;
  };
  for (const Item& item : {Item{"qos", qos_item_cb}, Item{"rate", rate_item_cb}, Item{"mirror", mirror_item_cb}}) {
    load_factory_item(item.name, item.cb);
  }
}
