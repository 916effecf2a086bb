#include "core/system/firmware_upgrade.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "core/system/firmware_image.h"
#include "platform/board/flash.h"
#include "platform/kit/sal.h"

namespace {
std::atomic<bool> g_running{false};

struct KitFree {
  void operator()(uint8_t* p) const { sal_free(p); }
};
}  // namespace

bool firmware_upgrade_begin() {
  bool expected = false;
  return g_running.compare_exchange_strong(expected, true);
}

void firmware_upgrade_end() { g_running.store(false); }

bool firmware_upgrade_running() { return g_running.load(); }

FirmwareApply firmware_upgrade_apply(std::span<const uint8_t> image) {
  if (flash_sector_count() == 0 && flash_init() != 0) return FirmwareApply::no_flash;
  const uint32_t size = flash_sector_size();
  if (size == 0 || flash_sector_count() <= 0) return FirmwareApply::no_flash;
  const uint64_t n = image.size();
  if (firmware_image_offset() < 0)
    firmware_image_offset_set(firmware_image_locate(static_cast<int>(0x20000 / size + 1)));
  const uint32_t offset = static_cast<uint32_t>(firmware_image_offset());
  const uint64_t flash_bytes = static_cast<uint64_t>(flash_sector_count()) * size;
  if (offset >= flash_bytes || n > flash_bytes - offset) return FirmwareApply::bad_size;
  const std::span<const uint8_t> head = image.first(std::min<size_t>(image.size(), size));
  const FirmwareHeader h = firmware_header_check(head);
  if (h == FirmwareHeader::bad_vendor) return FirmwareApply::bad_vendor;
  if (h != FirmwareHeader::ok || firmware_image_length(head) != static_cast<int64_t>(n))
    return FirmwareApply::bad_header;
  if (!firmware_image_body_check(image)) return FirmwareApply::bad_body;
  std::unique_ptr<uint8_t, KitFree> sector(static_cast<uint8_t*>(sal_alloc(size, "firmware_upgrade")));
  if (!sector) return FirmwareApply::write_failed;
  const int32_t w = firmware_image_program(image, offset, sector.get());
  if (w == -1) return FirmwareApply::write_failed;
  if (w != 0) return FirmwareApply::last_failed;
  return FirmwareApply::ok;
}

int64_t firmware_stored_image(uint32_t* offset) {
  const uint32_t size = flash_sector_size();
  const int sectors = flash_sector_count();
  if (size == 0 || sectors <= 0) return -1;
  std::unique_ptr<uint8_t, KitFree> head(static_cast<uint8_t*>(sal_alloc(size, "firmware_stored_image")));
  if (!head) return -1;
  for (int s = 0; s < sectors; ++s) {
    if (flash_sector_read(s, head.get(), 0, size) != 0) return -1;
    const std::span<const uint8_t> h(head.get(), size);
    if (!firmware_header_found(h)) continue;
    const int64_t length = firmware_image_length(h);
    const uint64_t at = static_cast<uint64_t>(s) * size;
    // A length field that runs past the flash describes no image.
    if (length <= 0 || at + static_cast<uint64_t>(length) > static_cast<uint64_t>(sectors) * size) return -1;
    if (offset != nullptr) *offset = static_cast<uint32_t>(at);
    return length;
  }
  return -1;
}
