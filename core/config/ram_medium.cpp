// The RAM medium over the factory-defaults image: a u32 length word
// (little-endian, counting itself), then the items' records back to back.
// Every access is checked against the bytes the image really has, so a
// short or damaged image is refused, never read past.
#include <cstring>

#include "core/config/serialize_medium.h"
#include "core/proto/byte_order.h"

namespace {

constexpr uint32_t kLengthWordSize = 4;

RamMedium* self(SerializeMedium* m) { return static_cast<RamMedium*>(m); }

uint32_t length_word(const RamMedium* m) { return le32_get(m->image); }

void set_length_word(RamMedium* m, uint32_t v) { le32_put(m->wimage, v); }

// Reading: the length word, which open has checked against the capacity.
uint32_t readable_end(const RamMedium* m) { return length_word(m); }

int32_t ram_open(int for_write, SerializeMedium* sm) {
  RamMedium* m = self(sm);
  if (m->mode != 0 || m->image == nullptr || m->capacity < kLengthWordSize) return -1;
  if (for_write) {
    if (m->wimage == nullptr) return -1;
    set_length_word(m, kLengthWordSize);
    m->mode = 2;
  } else {
    uint32_t len = length_word(m);
    if (len < kLengthWordSize || len > m->capacity) return -1;
    m->mode = 1;
  }
  m->item_open = false;
  m->position = kLengthWordSize;
  return static_cast<int32_t>(kLengthWordSize);
}

int32_t ram_close(SerializeMedium* sm) {
  RamMedium* m = self(sm);
  m->mode = 0;
  m->item_open = false;
  return 0;
}

int32_t ram_begin_item(const char*, SerializeMedium* sm, uint32_t) {
  self(sm)->item_open = true;
  return 1;
}

int32_t ram_end_item(SerializeMedium* sm) {
  self(sm)->item_open = false;
  return 1;
}

int32_t ram_stored(SerializeMedium*) { return -1; }

int32_t ram_read_bytes(uint32_t count, uint8_t* out, SerializeMedium* sm) {
  RamMedium* m = self(sm);
  if (count == 0) return 0;
  if (out == nullptr || m->mode != 1 || !m->item_open) return -1;
  uint32_t end = readable_end(m);
  if (m->position > end || end - m->position < count) return -1;
  std::memcpy(out, m->image + m->position, count);
  m->position += count;
  return static_cast<int32_t>(count);
}

int32_t ram_write_bytes(uint32_t count, const uint8_t* in, SerializeMedium* sm) {
  RamMedium* m = self(sm);
  if (count == 0) return 0;
  if (in == nullptr || m->mode != 2 || !m->item_open) return -1;
  if (m->position > m->capacity || m->capacity - m->position < count) return -1;
  std::memcpy(m->wimage + m->position, in, count);
  m->position += count;
  if (length_word(m) < m->position) set_length_word(m, m->position);
  return static_cast<int32_t>(count);
}

const char* ram_read_text(SerializeMedium* sm) {
  RamMedium* m = self(sm);
  if (m->mode != 1 || !m->item_open) return nullptr;
  uint32_t end = readable_end(m);
  if (m->position >= end) return nullptr;
  const void* nul = std::memchr(m->image + m->position, 0, end - m->position);
  if (nul == nullptr) return nullptr;
  return reinterpret_cast<const char*>(m->image + m->position);
}

int32_t ram_write_text(const char* text, SerializeMedium* sm) {
  RamMedium* m = self(sm);
  if (m->mode != 2 || !m->item_open) return 0;
  if (text == nullptr) text = "";
  size_t len = std::strlen(text) + 1;
  if (m->position > m->capacity || m->capacity - m->position < len) return -1;
  std::memcpy(m->wimage + m->position, text, len);
  uint32_t end = m->position + static_cast<uint32_t>(len);
  if (length_word(m) < end) set_length_word(m, end);
  return 1;
}

int32_t ram_seek(int32_t position, SerializeMedium* sm) {
  RamMedium* m = self(sm);
  if (m->mode == 0 || position < 0 || static_cast<size_t>(position) > m->capacity) return -1;
  m->position = static_cast<uint32_t>(position);
  if (m->mode == 2 && length_word(m) < m->position) {
    // Bytes stepped over while writing are zero, not what the buffer held.
    uint32_t old_end = length_word(m);
    std::memset(m->wimage + old_end, 0, m->position - old_end);
    set_length_word(m, m->position);
  }
  return 1;
}

const char* ram_name(SerializeMedium*) { return "RAM"; }
uint32_t ram_capabilities(SerializeMedium*) { return kMediumPositional | kMediumTotalSize; }

int32_t ram_total_size(SerializeMedium* sm) {
  RamMedium* m = self(sm);
  return m->mode == 1 ? static_cast<int32_t>(length_word(m)) : -1;
}

ConfigGroupMask ram_accepted(SerializeMedium* sm) { return sm->accepted; }

void ram_construct(const void* arg, SerializeMedium* sm) {
  RamMedium* m = self(sm);
  m->construct = ram_construct;
  m->open = ram_open;
  m->close = ram_close;
  m->begin_item = ram_begin_item;
  m->end_item = ram_end_item;
  m->stored_size = ram_stored;
  m->stored_version = ram_stored;
  m->read_bytes = ram_read_bytes;
  m->write_bytes = ram_write_bytes;
  m->read_text = ram_read_text;
  m->write_text = ram_write_text;
  m->seek = ram_seek;
  m->name = ram_name;
  m->capabilities = ram_capabilities;
  m->total_size = ram_total_size;
  m->accepted_mask = ram_accepted;
  m->arg = arg;
  m->mode = 0;
  m->item_open = false;
  m->position = 0;
}

}  // namespace

void serialize_medium_ram_setup(RamMedium* m, std::span<const uint8_t> image, ConfigGroupMask accepted) {
  m->accepted = accepted;
  m->image = image.data();
  m->wimage = nullptr;
  m->capacity = image.size();
  ram_construct(image.data(), m);
}

void serialize_medium_ram_setup_writable(RamMedium* m, std::span<uint8_t> image, ConfigGroupMask accepted) {
  m->accepted = accepted;
  m->image = image.data();
  m->wimage = image.data();
  m->capacity = image.size();
  ram_construct(image.data(), m);
}
