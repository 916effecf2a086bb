// Which entries of the navigation menu (and of the VLAN pages' sections)
// are shown: the features this firmware lacks are hidden, and the log
// viewers appear only for the event-log sinks that were made at start-up.
#include "web/pages/menu.h"

#include "core/log/logger.h"

int ssploop_menu_tag_index(const SspTagParams* params, uint32_t index, WebRequest* /*req*/) {
  if (index != 0) return 0;
  switch (params->p[0]) {
    case MENU_USER_ACCOUNT:
    case MENU_MAC_LOCK:
    case MENU_MLD_SNOOPING:
    case MENU_ACL:
    case MENU_AUTO_DOS:
    case MENU_AUTO_VOIP:
    case MENU_DYNAMIC_ARP:
    case MENU_WEB_GUARD:
      return 0;
    case MENU_RAM_LOGS:
      return logger_ram() != nullptr ? 1 : 0;
    case MENU_FLASH_LOGS:
      return logger_flash() != nullptr ? 1 : 0;
    default:
      return 1;
  }
}
