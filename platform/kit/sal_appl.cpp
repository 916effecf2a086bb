// The kit's start-up of its application layer and configuration refresh.
// These are the places that call into the system's hooks, kept apart so that
// programs which never start the kit need not provide them.
#include "platform/board/flash.h"
#include "platform/kit/sal_internal.h"

int sal_config_refresh() {
  sal_config_clear();
  sal_config_board_defaults();
  return 0;
}

int sal_appl_init() {
  flash_init();
  ramfs_flash_mount_hook();
  return sal_config_refresh();
}
