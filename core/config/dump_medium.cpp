// The DUMP medium: items printed on the calling thread's console as
// "0x%02X, " byte lists, twelve to a line, in the factory-defaults image's
// layout (string items padded with zeros to their full size).
#include <cstdio>
#include <cstring>

#include "core/config/serialize_medium.h"
#include "platform/os/printf.h"

namespace {

DumpMedium* self(SerializeMedium* m) { return static_cast<DumpMedium*>(m); }

void put_byte(DumpMedium* m, uint8_t b) {
  con_printf("0x%02X, ", b);
  ++m->item_bytes;
  if (m->item_bytes % 12 == 0) con_printf("\n");
}

int32_t dump_open(int for_write, SerializeMedium* sm) {
  DumpMedium* m = self(sm);
  if (m->mode != 0) return -1;
  m->mode = for_write ? 2 : 1;
  m->item_open = false;
  m->position = 0;
  con_printf("\n");
  return 0;
}

int32_t dump_close(SerializeMedium* sm) {
  DumpMedium* m = self(sm);
  m->mode = 0;
  m->item_open = false;
  con_printf("\n");
  return 0;
}

int32_t dump_begin_item(const char* name, SerializeMedium* sm, uint32_t) {
  DumpMedium* m = self(sm);
  std::snprintf(m->item, sizeof m->item, "%s", name != nullptr ? name : "");
  con_printf("\n");
  con_printf("/* %s */\n", m->item);
  m->item_bytes = 0;
  m->item_open = true;
  return 1;
}

int32_t dump_end_item(SerializeMedium* sm) {
  DumpMedium* m = self(sm);
  if (m->item_bytes % 12 != 0) con_printf("\n");
  con_printf("/* size of '%s': 0x%X (%u) bytes */\n", m->item, m->item_bytes, m->item_bytes);
  m->item_open = false;
  return 1;
}

int32_t dump_none(SerializeMedium*) { return -1; }
int32_t dump_read_bytes(uint32_t count, uint8_t*, SerializeMedium*) { return count == 0 ? 0 : -1; }

int32_t dump_write_bytes(uint32_t count, const uint8_t* in, SerializeMedium* sm) {
  DumpMedium* m = self(sm);
  if (count == 0) return 0;
  if (in == nullptr || m->mode != 2 || !m->item_open) return -1;
  for (uint32_t i = 0; i < count; ++i) put_byte(m, in[i]);
  m->position += count;
  return static_cast<int32_t>(count);
}

const char* dump_read_text(SerializeMedium*) { return nullptr; }

int32_t dump_write_text(const char* text, SerializeMedium* sm) {
  DumpMedium* m = self(sm);
  if (m->mode != 2 || !m->item_open) return -1;
  if (text == nullptr) text = "";
  size_t len = std::strlen(text) + 1;
  for (size_t i = 0; i < len; ++i) put_byte(m, static_cast<uint8_t>(text[i]));
  m->position += static_cast<uint32_t>(len);
  return 1;
}

int32_t dump_seek(int32_t position, SerializeMedium* sm) {
  DumpMedium* m = self(sm);
  if (m->mode == 0 || position < 0) return -1;
  if (m->mode == 2) {
    while (m->position < static_cast<uint32_t>(position)) {
      put_byte(m, 0);
      ++m->position;
    }
  }
  m->position = static_cast<uint32_t>(position);
  return 1;
}

const char* dump_name(SerializeMedium*) { return "DUMP"; }
uint32_t dump_capabilities(SerializeMedium*) { return kMediumPositional; }
ConfigGroupMask dump_accepted(SerializeMedium* sm) { return sm->accepted; }

void dump_construct(const void* arg, SerializeMedium* sm) {
  DumpMedium* m = self(sm);
  m->construct = dump_construct;
  m->open = dump_open;
  m->close = dump_close;
  m->begin_item = dump_begin_item;
  m->end_item = dump_end_item;
  m->stored_size = dump_none;
  m->stored_version = dump_none;
  m->read_bytes = dump_read_bytes;
  m->write_bytes = dump_write_bytes;
  m->read_text = dump_read_text;
  m->write_text = dump_write_text;
  m->seek = dump_seek;
  m->name = dump_name;
  m->capabilities = dump_capabilities;
  m->total_size = dump_none;
  m->accepted_mask = dump_accepted;
  m->arg = arg;
  m->mode = 0;
  m->item_open = false;
  m->position = 0;
  m->item_bytes = 0;
}

}  // namespace

void serialize_medium_dump_setup(DumpMedium* m, ConfigGroupMask accepted) {
  m->accepted = accepted;
  dump_construct(nullptr, m);
}
