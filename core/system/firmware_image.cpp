#include "core/system/firmware_image.h"

#include <atomic>
#include <cstring>

#include "core/log/event_log.h"
#include "platform/board/flash.h"
#include "platform/os/printf.h"

namespace {

std::atomic<int32_t> g_image_offset{-1};

}  // namespace

int32_t firmware_image_offset() { return g_image_offset.load(); }
void firmware_image_offset_set(int32_t offset) { g_image_offset.store(offset); }

int32_t firmware_image_locate(int first) {
  const uint32_t size = flash_sector_size();
  uint8_t head[256];
  for (int s = first; s < flash_sector_count(); ++s) {
    if (flash_sector_read(s, head, 0, sizeof head) != 0) return static_cast<int32_t>(s * size);
    if (firmware_header_found(head)) return static_cast<int32_t>(s * size);
  }
  return kFirmwareDefaultOffset;
}

int32_t firmware_sector_write(int32_t sector, const uint8_t* data, uint32_t length) {
  const uint32_t size = flash_sector_size();
  con_printf("* Firmware write: sector=%d (image offset %d) with len=%d\n", static_cast<int>(sector),
             static_cast<int>(static_cast<int64_t>(sector) * size - firmware_image_offset()),
             static_cast<int>(length));
  if (data == nullptr || length > size || flash_bank_erase(sector, 1) == -1) {
    event_logf(LOG_ERROR, LOGMOD_SISTEMA, "%s %d %s", "Falha ao apagar setor da flash", static_cast<int>(sector),
               "quando atualizando o firmware");
    return -1;
  }
  if (flash_block_write(sector, data, 0, length) == -1) {
    event_logf(LOG_ERROR, LOGMOD_SISTEMA, "%s %d %s", "Falha ao programar setor da flash", static_cast<int>(sector),
               "quando atualizando o firmware");
    return -1;
  }
  return 0;
}
