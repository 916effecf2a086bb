// The RAM filesystem's flash image: restored into the filesystem when the
// kit's application layer starts.
#include "platform/kit/sal.h"

void ramfs_flash_mount_hook() {}
