#include "core/config/held_item.h"

#include <cstring>
#include <vector>

#include "core/config/item_defaults.h"
#include "core/config/serialize.h"
#include "core/ports/board.h"

namespace {

struct Held {
  bool built = false;
  int32_t ports = 0;  // the port count the record was built for
  std::vector<uint8_t> bytes;
};

// One per row of the defaults table; only touched under the store's lock,
// as callbacks are.
std::vector<Held> g_held;

Held* held_for(const char* name, const ConfigItemDefaults** defaults) {
  auto table = config_item_defaults_table();
  if (g_held.size() != table.size()) g_held.resize(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    if (name != nullptr && std::strcmp(table[i].name, name) == 0) {
      *defaults = &table[i];
      Held& h = g_held[i];
      if (!h.built || h.ports != board_info().uport_count) {
        h.bytes.clear();
        table[i].record(board_info(), h.bytes);
        h.ports = board_info().uport_count;
        h.built = true;
      }
      return &h;
    }
  }
  return nullptr;
}

}  // namespace

int32_t config_held_item_cb(uint32_t op, const ConfigAccessors* io) {
  const ConfigItemDefaults* d = nullptr;
  Held* h = held_for(serialize_current_item(), &d);
  if (h == nullptr) return op == SERIALIZE_OP_VERSION ? static_cast<int32_t>(SERIALIZE_VERSION_MAGIC) : -1;
  const bool text = d->text_max > 0;
  const int32_t size = text ? d->text_max : static_cast<int32_t>(h->bytes.size());
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | d->version);
    case SERIALIZE_OP_LOAD:
      if (text) {
        const char* t = io->load_string();
        if (t != nullptr) h->bytes.assign(t, t + std::strlen(t));
        return size;
      } else {
        std::vector<uint8_t> in(h->bytes.size());
        if (io->load_bytes(in.data(), static_cast<uint32_t>(in.size())) != size) return -1;
        h->bytes = std::move(in);
        return size;
      }
    case SERIALIZE_OP_SAVE:
      if (text) {
        std::vector<char> t(h->bytes.begin(), h->bytes.end());
        t.push_back('\0');
        io->save_string(t.data());
        return size;
      }
      return io->save_bytes(h->bytes.data(), static_cast<uint32_t>(h->bytes.size())) == size ? size : -1;
    case SERIALIZE_OP_LOAD_DEFAULTS:
      h->bytes.clear();
      d->record(board_info(), h->bytes);
      return 0;
    default:
      return size;
  }
}

std::span<const uint8_t> config_held_record(const char* name) {
  const ConfigItemDefaults* d = nullptr;
  Held* h = held_for(name, &d);
  if (h == nullptr) return {};
  return h->bytes;
}
