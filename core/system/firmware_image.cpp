#include "core/system/firmware_image.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cstring>

#include <zlib.h>

#include "core/log/event_log.h"
#include "platform/board/flash.h"
#include "platform/os/printf.h"

namespace {

std::atomic<int32_t> g_image_offset{-1};

}  // namespace

bool firmware_image_body_check(std::span<const uint8_t> image) {
  if (image.empty()) return false;
  z_stream z{};
  // 16 + 15: a gzip wrapper, whose CRC-32 and ISIZE zlib checks at the end.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  std::array<uint8_t, 4096> out;
  z.next_in = const_cast<Bytef*>(image.data());
  z.avail_in = static_cast<uInt>(image.size());
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    r = inflate(&z, Z_NO_FLUSH);
    // No progress with input left: the data is cut short.
    if (r == Z_BUF_ERROR || (r == Z_OK && z.avail_in == 0 && z.avail_out != 0)) break;
  }
  const bool ok = r == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return ok;
}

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

int32_t firmware_image_program(std::span<const uint8_t> image, uint32_t offset, uint8_t* sector_buf) {
  const uint32_t size = flash_sector_size();
  if (sector_buf == nullptr || size == 0) return -1;
  uint32_t fill = 0;
  int32_t current = static_cast<int32_t>(offset / size);
  for (size_t done = 0; done < image.size();) {
    const uint32_t at = offset + static_cast<uint32_t>(done);
    const uint32_t position = at % size;
    const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(image.size() - done, size - position));
    std::memcpy(sector_buf + position, image.data() + done, piece);
    done += piece;
    current = static_cast<int32_t>(at / size);
    fill = position + piece;
    if (fill == size) {
      if (firmware_sector_write(current, sector_buf, size) == -1) return -1;
      fill = 0;
    }
  }
  // An image that ends on a sector boundary leaves nothing here: the sector
  // after it is not erased.
  if (fill > 0 && firmware_sector_write(current, sector_buf, fill) == -1) return -2;
  return 0;
}
