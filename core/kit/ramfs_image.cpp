// The kit's application start-up restores the RAM filesystem from flash
// here, before its console and file layers start.
#include "core/kit/ramfs_flash.h"
#include "platform/kit/sal.h"

void ramfs_flash_mount_hook() { ramfs_flash_mount(); }
