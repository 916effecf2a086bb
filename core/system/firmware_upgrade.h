// One firmware upgrade at a time, whichever front end received the image
// (the command line's copy, the web's upload and TFTP pages), and the one
// way a received image reaches the flash: held whole, checked (size, header,
// length field, gzip CRC-32 and ISIZE) before the first sector is erased.
#pragma once

#include <cstdint>
#include <span>

// Takes the upgrade lock: true when no other upgrade runs.
bool firmware_upgrade_begin();
void firmware_upgrade_end();
bool firmware_upgrade_running();

enum class FirmwareApply {
  ok,
  no_flash,      // the flash driver could not start
  bad_size,      // shorter than a sector, or past the end of the flash
  bad_header,    // magic, product tag, or a length field that lies
  bad_vendor,
  bad_body,      // the gzip member does not check
  write_failed,  // a whole sector failed: the image is partly written
  last_failed,   // the last piece failed (its event is logged)
};

// Checks the whole image and programs it over the running one. The caller
// holds the upgrade lock.
FirmwareApply firmware_upgrade_apply(std::span<const uint8_t> image);

// The image in flash, found by scanning every sector from the first for the
// magic and the product tag: its start offset in *offset and its length as
// its header tells, or -1 when no sector has the header or the length would
// pass the end of the flash.
int64_t firmware_stored_image(uint32_t* offset);
