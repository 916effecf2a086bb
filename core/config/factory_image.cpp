#include "core/config/factory_image.h"

#include <cstdio>

#include "core/config/item_defaults.h"
#include "core/config/serialize.h"
#include "core/config/serialize_medium.h"
#include "core/ports/board.h"

// Generated at build time (factory_image_data.cpp).
extern const uint8_t kFactoryImageData[];
extern const size_t kFactoryImageSize;

namespace {

constexpr size_t kImageRoom = 256 * 1024;

int fail(std::string& error, const char* item, const char* what) {
  char msg[256];
  std::snprintf(msg, sizeof msg, "item \"%s\": %s", item, what);
  error = msg;
  return -1;
}

}  // namespace

std::span<const uint8_t> config_factory_image() { return {kFactoryImageData, kFactoryImageSize}; }

int config_factory_image_build(std::vector<uint8_t>& image, std::string& error) {
  std::vector<uint8_t> room(kImageRoom, 0);
  RamMedium m;
  serialize_medium_ram_setup_writable(&m, room, 0xffffffffu);
  int32_t position = m.open(1, &m);
  if (position < 0) return fail(error, "-", "the image cannot be opened");
  for (const SerializerEntry& e : serialize_entries()) {
    if (e.own_defaults) continue;
    const ConfigItemDefaults* d = config_item_defaults(e.name);
    if (d == nullptr) return fail(error, e.name, "no default record");
    int32_t size = serialize_item_count(e.name);
    uint32_t version = serialize_item_version(e.name) & SERIALIZE_VERSION_MASK;
    if (size < 0) return fail(error, e.name, "no size");
    if (version != d->version) return fail(error, e.name, "the default record's version is not the item's");
    std::vector<uint8_t> record;
    d->record(board_info(), record);
    int32_t taken = size;
    if (e.is_string) {
      if (d->text_max != size) return fail(error, e.name, "the default text's limit is not the item's");
      if (record.size() > static_cast<size_t>(size)) return fail(error, e.name, "default text too long");
      taken = size + 1;
    } else if (record.size() != static_cast<size_t>(size)) {
      return fail(error, e.name, "default record size differs from the item's size");
    }
    m.item_is_string = e.is_string != 0;
    m.begin_item(e.name, &m, version);
    bool ok = m.seek(position, &m) == 1;
    if (e.is_string) {
      record.push_back(0);
      ok = ok && m.write_text(reinterpret_cast<const char*>(record.data()), &m) == 1;
    } else {
      ok = ok && m.write_bytes(static_cast<uint32_t>(record.size()), record.data(), &m) == size;
    }
    ok = ok && m.seek(position + taken, &m) == 1 && m.end_item(&m) == 1;
    if (!ok) return fail(error, e.name, "does not fit the image");
    position += taken;
  }
  m.close(&m);
  room.resize(static_cast<size_t>(position));
  RamMedium check;
  serialize_medium_ram_setup(&check, room, 0xffffffffu);
  if (serialize_validate_medium(&check, 1) != 0) return fail(error, "-", "the image does not validate");
  image = std::move(room);
  return 0;
}
