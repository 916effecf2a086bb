// The configuration store: the registry of items, the accessor table the
// item callbacks read and write through, and the walks of one operation over
// one item, a group or every item against one medium.
//
// Every walk holds the recursive lock "serialize" from before the medium
// opens until after it closes, so that two saves never mix their values in
// one NVRAM commit. A walk keeps the store's state (operation, item, medium)
// on entry and puts it back on exit, so an item callback may itself load or
// save another item.
#include "core/config/serialize.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/config/boot_settings.h"
#include "core/config/config_items.h"
#include "core/config/config_writer.h"
#include "core/config/serialize_medium.h"
#include "core/proto/byte_order.h"
#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "platform/board/nvram.h"
#include "platform/kit/sal.h"
#include "platform/os/printf.h"

namespace {

constexpr const char* kSourceName = "serialize";
constexpr ConfigGroupMask kAllGroups = 0xffffffffu;
constexpr std::array<const char*, 8> kOpNames{"COUNT", "LOAD", "SAVE", "VERSION", "LOAD_DEFAULTS",
                                              "SAVE_DEFAULTS", "VALIDATE", "VALIDATE_DEFAULTS"};

constexpr const char* kCurrentText = "Configuracao(oes) atual(is) para o(s) item(ns)";
constexpr const char* kItemFailText = "Falha ao carregar conf. atuais para o item";
constexpr const char* kGroupFailText = "Falha ao carregar conf. atuais para o grupo";
// A save that fails is named as a save: the loads keep their own words.
constexpr const char* kItemSaveFailText = "Falha ao salvar conf. atuais para o item";
constexpr const char* kGroupSaveFailText = "Falha ao salvar conf. atuais para o grupo";

std::array<SerializerEntry, MAX_NUMBER_SERIALIZERS> g_serializers{};
size_t g_count = 0;
sal_mutex_t g_lock = nullptr;

struct StoreState {
  uint32_t current_op = SERIALIZE_OP_COUNT;
  int32_t item_size = 0;
  bool is_string_type = false;
  SerializeMedium* pmedium = nullptr;
  const SerializerEntry* entry = nullptr;
};
StoreState g_state;

void check(bool ok, const char* expr, int line) {
  if (!ok) sal_assert(expr, kSourceName, line);
}
#define SERIALIZE_CHECK(cond, text) check((cond), (text), __LINE__)

const char* op_name(uint32_t op) { return op < kOpNames.size() ? kOpNames[op] : "?"; }

// Holds the store for one walk and restores its state afterwards.
class StoreSession {
 public:
  StoreSession() {
    if (g_lock != nullptr) sal_mutex_take(g_lock, sal_mutex_FOREVER);
    saved_ = g_state;
  }
  ~StoreSession() {
    g_state = saved_;
    if (g_lock != nullptr) sal_mutex_give(g_lock);
  }
  StoreSession(const StoreSession&) = delete;
  StoreSession& operator=(const StoreSession&) = delete;

 private:
  StoreState saved_;
};

// ---- accessors ---------------------------------------------------------------

void check_load(bool string_slot, int line) {
  check(g_state.pmedium != nullptr, "pmedium != NULL", line);
  if (string_slot) {
    check(g_state.is_string_type, "is_string_type", line);
  } else {
    check(!g_state.is_string_type, "!is_string_type", line);
  }
  check(g_state.current_op == SERIALIZE_OP_LOAD, "current_op == SERIALIZE_OP_LOAD", line);
}

void check_save(bool string_slot, int line) {
  check(g_state.pmedium != nullptr, "pmedium != NULL", line);
  if (string_slot) {
    check(g_state.is_string_type, "is_string_type", line);
  } else {
    check(!g_state.is_string_type, "!is_string_type", line);
  }
  check(g_state.current_op == SERIALIZE_OP_SAVE, "current_op == SERIALIZE_OP_SAVE", line);
}

const char* acc_load_string() {
  check_load(true, __LINE__);
  SerializeMedium* m = g_state.pmedium;
  const char* text = m->read_text(m);
  if (text == nullptr || std::strlen(text) > static_cast<size_t>(g_state.item_size)) return nullptr;
  return text;
}

int32_t acc_save_string(const char* text) {
  check_save(true, __LINE__);
  if (text == nullptr || std::strlen(text) > static_cast<size_t>(g_state.item_size)) return 0;
  SerializeMedium* m = g_state.pmedium;
  return m->write_text(text, m);
}

int32_t acc_load_bytes(uint8_t* buffer, uint32_t length) {
  check_load(false, __LINE__);
  if (length == 0) return 0;
  if (buffer == nullptr) return -1;
  SerializeMedium* m = g_state.pmedium;
  return m->read_bytes(length, buffer, m);
}

int32_t acc_save_bytes(const uint8_t* buffer, uint32_t length) {
  check_save(false, __LINE__);
  if (length == 0) return 0;
  if (buffer == nullptr) return -1;
  SerializeMedium* m = g_state.pmedium;
  return m->write_bytes(length, buffer, m);
}

int32_t acc_load_u32(uint32_t* out) {
  check_load(false, __LINE__);
  if (out == nullptr) return -1;
  uint8_t b[4];
  SerializeMedium* m = g_state.pmedium;
  int32_t r = m->read_bytes(4, b, m);
  if (r == 4) *out = le32_get(b);
  return r;
}

int32_t acc_save_u32(uint32_t value) {
  check_save(false, __LINE__);
  uint8_t b[4];
  le32_put(b, value);
  SerializeMedium* m = g_state.pmedium;
  return m->write_bytes(4, b, m);
}

int32_t acc_load_u16(uint16_t* out) {
  check_load(false, __LINE__);
  if (out == nullptr) return -1;
  uint8_t b[2];
  SerializeMedium* m = g_state.pmedium;
  int32_t r = m->read_bytes(2, b, m);
  if (r == 2) *out = static_cast<uint16_t>(b[0] | b[1] << 8);
  return r;
}

int32_t acc_save_u16(uint16_t value) {
  check_save(false, __LINE__);
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  SerializeMedium* m = g_state.pmedium;
  return m->write_bytes(2, b, m);
}

// Identical tables: one handed to text items, one to binary items.
constexpr ConfigAccessors kStringIo{acc_load_string, acc_save_string, acc_load_bytes, acc_save_bytes,
                                    acc_load_u32,    acc_save_u32,    acc_load_u16,   acc_save_u16};
constexpr ConfigAccessors kBinaryIo{acc_load_string, acc_save_string, acc_load_bytes, acc_save_bytes,
                                    acc_load_u32,    acc_save_u32,    acc_load_u16,   acc_save_u16};

int32_t call(const SerializerEntry& e, uint32_t op) { return e.callback(op, e.is_string ? &kStringIo : &kBinaryIo); }

uint32_t checked_version(const SerializerEntry& e) {
  uint32_t r = static_cast<uint32_t>(call(e, SERIALIZE_OP_VERSION));
  SERIALIZE_CHECK((r & ~SERIALIZE_VERSION_MASK) == SERIALIZE_VERSION_MAGIC,
                  "(uint32)(r & (~SERIALIZE_VERSION_MASK)) == SERIALIZE_VERSION_MAGIC");
  return r;
}

// ---- walks --------------------------------------------------------------------

bool is_defaults_op(uint32_t op) {
  return op == SERIALIZE_OP_LOAD_DEFAULTS || op == SERIALIZE_OP_SAVE_DEFAULTS || op == SERIALIZE_OP_VALIDATE_DEFAULTS;
}

// One entry at a position; the bytes it took in the medium, or -1.
int32_t entry_op(const SerializerEntry& e, int32_t position, uint32_t op) {
  SerializeMedium* m = g_state.pmedium;
  g_state.entry = &e;
  // A start whose load takes long says which item it is at.
  if (op == SERIALIZE_OP_LOAD || op == SERIALIZE_OP_LOAD_DEFAULTS) boot_settings_step(e.name);
  g_state.is_string_type = e.is_string != 0;
  switch (op) {
    case SERIALIZE_OP_LOAD_DEFAULTS:
      if (e.own_defaults) {
        g_state.current_op = SERIALIZE_OP_LOAD_DEFAULTS;
        int32_t r = call(e, SERIALIZE_OP_LOAD_DEFAULTS);
        SERIALIZE_CHECK(r == 0, "r == 0");
        return 0;
      }
      op = SERIALIZE_OP_LOAD;
      break;
    case SERIALIZE_OP_SAVE_DEFAULTS:
      if (e.own_defaults) return 0;
      op = SERIALIZE_OP_SAVE;
      break;
    case SERIALIZE_OP_VALIDATE_DEFAULTS:
      if (e.own_defaults) return 0;
      op = SERIALIZE_OP_VALIDATE;
      break;
    default:
      break;
  }
  g_state.current_op = op;
  uint32_t version = checked_version(e) & SERIALIZE_VERSION_MASK;
  m->item_is_string = e.is_string != 0;
  if (m->begin_item(e.name, m, version) != 1) {
    return call(e, SERIALIZE_OP_COUNT) == 0 ? 0 : -1;
  }
  const bool positional = (m->capabilities(m) & kMediumPositional) != 0;
  if (positional && m->seek(position, m) < 0) {
    m->end_item(m);
    return -1;
  }
  int32_t size = call(e, SERIALIZE_OP_COUNT);
  if (size < 0) {
    m->end_item(m);
    return -1;
  }
  g_state.item_size = size;
  if ((op == SERIALIZE_OP_LOAD || op == SERIALIZE_OP_VALIDATE) && (m->capabilities(m) & kMediumStoredSizes) != 0) {
    int32_t stored = m->stored_size(m);
    bool bad = e.is_string ? (stored < 0 || stored > size + 1) : (stored < 0 || stored != size);
    if (bad) {
      m->end_item(m);
      return -1;
    }
  }
  int32_t r = size;
  if (op != SERIALIZE_OP_VALIDATE) {
    r = call(e, op);
    if (r < 0) {
      m->end_item(m);
      return -1;
    }
  }
  int32_t taken = e.is_string ? size + 1 : r;
  if (positional && m->seek(position + taken, m) < 0) {
    m->end_item(m);
    return -1;
  }
  if (m->end_item(m) != 1) return -1;
  return taken;
}

const SerializerEntry* find_entry(const char* name, size_t* index) {
  if (name == nullptr) return nullptr;
  for (size_t i = 0; i < g_count; ++i) {
    if (std::strcmp(g_serializers[i].name, name) == 0) {
      if (index != nullptr) *index = i;
      return &g_serializers[i];
    }
  }
  return nullptr;
}

void log_open_failure(SerializeMedium* m, uint32_t op) {
  event_logf(LOG_WARNING, LOGMOD_PERSISTENCIA, "%s %s %s %s", "Falha ao abrir meio", m->name(m), "com op", op_name(op));
}

void log_close_failure(SerializeMedium* m, uint32_t op) {
  event_logf(LOG_WARNING, LOGMOD_PERSISTENCIA, "%s %s %s %s", "Falha ao fechar meio", m->name(m), "com op", op_name(op));
}

bool opens_for_write(uint32_t op) { return op == SERIALIZE_OP_SAVE || op == SERIALIZE_OP_SAVE_DEFAULTS; }

// How an entry takes part in a walk of `op` over `mask` on a medium that
// accepts `accepted`: skipped, stepped over (COUNT) or run with op.
enum class Part { kSkip, kStep, kRun };

bool named_in(const char* name, std::span<const char* const> names) {
  for (const char* n : names) {
    if (n != nullptr && std::strcmp(n, name) == 0) return true;
  }
  return false;
}

// An item named in `outside` takes part as if its groups were not in the
// mask, one named in `inside` as if they were; with groups false no group
// is in the walk (only `inside`).
Part part_of(const SerializerEntry& e, ConfigGroupMask mask, uint32_t op, ConfigGroupMask accepted,
             std::span<const char* const> outside = {}, std::span<const char* const> inside = {},
             bool groups = true) {
  if ((e.mask & accepted) == 0 && !(op == SERIALIZE_OP_LOAD_DEFAULTS && e.own_defaults)) return Part::kSkip;
  const bool in_groups = groups && (mask == 0 || (e.mask & mask) != 0) && !named_in(e.name, outside);
  if (!in_groups && !named_in(e.name, inside)) {
    // Own-defaults items have no room in the image: nothing to step over.
    if (is_defaults_op(op) && e.own_defaults) return Part::kSkip;
    return Part::kStep;
  }
  return Part::kRun;
}

int32_t nvram_group(ConfigGroupMask mask, uint32_t op) {
  NvramMedium m;
  serialize_medium_nvram_setup(&m, "", kAllGroups);
  return serialize_group_op(mask, op, &m);
}

int nvram_named(const char* name, uint32_t op) {
  NvramMedium m;
  serialize_medium_nvram_setup(&m, "", kAllGroups);
  return serialize_named_op(name, op, &m);
}

// What goes with an item when it is put back to its factory default.
struct DefaultsHook {
  const char* item = nullptr;
  void (*fn)() = nullptr;
};
std::array<DefaultsHook, 4> g_defaults_hooks{};
std::mutex g_defaults_hooks_lock;

// After a factory restore: the hook of every item the walk took in (the
// mask, less the kept items; or the one named item). Outside the store's
// lock, so a hook may use the store. Whether the walk succeeded or not:
// the item may have gone back to its default before a later one failed.
void run_defaults_hooks(ConfigGroupMask mask, std::span<const char* const> keep, const char* only) {
  std::array<void (*)(), g_defaults_hooks.size()> due{};
  {
    std::lock_guard<std::mutex> hold(g_defaults_hooks_lock);
    for (size_t i = 0; i < g_defaults_hooks.size(); ++i) {
      const DefaultsHook& h = g_defaults_hooks[i];
      if (h.fn == nullptr) continue;
      const SerializerEntry* e = find_entry(h.item, nullptr);
      if (e == nullptr) continue;
      const bool taken = only != nullptr ? std::strcmp(only, h.item) == 0
                                         : part_of(*e, mask, SERIALIZE_OP_LOAD_DEFAULTS, kAllGroups, keep) == Part::kRun;
      if (taken) due[i] = h.fn;
    }
  }
  for (auto fn : due)
    if (fn != nullptr) fn();
}

std::span<const uint8_t> factory_image_or_report(bool validate) {
  std::span<const uint8_t> image = board_info().factory_image;
  if (image.empty()) {
    con_printf("ERROR: Factory Defaults not supported for this board.\n");
    if (validate) {
      event_log(LOG_ERROR, LOGMOD_PERSISTENCIA, "Factory Defaults not supported for this board");
    } else {
      event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "%s", "Padrao de Fabrica nao suportado para esta placa");
    }
  }
  return image;
}

}  // namespace

// ---- registration ------------------------------------------------------------------

int config_register_item(const char* name, ConfigGroupMask mask, ConfigItemCallback func, uint8_t own_defaults,
                         uint8_t is_string) {
  SERIALIZE_CHECK(func != nullptr, "func != NULL");
  SERIALIZE_CHECK(name != nullptr && name[0] != 0, "name != NULL && name[0] != 0");
  if (g_lock == nullptr) g_lock = sal_mutex_create("serialize");
  // Items are registered once, at start-up, before any walk: no lock, so a
  // failed check stops only the registering thread.
  size_t i = 0;
  for (; i < g_count; ++i) SERIALIZE_CHECK(std::strcmp(name, g_serializers[i].name) != 0, "strcmp(name, g_serializers[i].name)");
  SERIALIZE_CHECK(i < MAX_NUMBER_SERIALIZERS, "i < MAX_NUMBER_SERIALIZERS");
  g_serializers[i] = SerializerEntry{func, name, mask, is_string, own_defaults};
  ++g_count;
  return 1;
}

int config_register_binary_item(const char* name, ConfigGroupMask mask, ConfigItemCallback func,
                                uint8_t own_defaults) {
  return config_register_item(name, mask, func, own_defaults, 0);
}

int config_register_string_item(const char* name, ConfigGroupMask mask, ConfigItemCallback func,
                                uint8_t own_defaults) {
  return config_register_item(name, mask, func, own_defaults, 1);
}

void config_init() { config_register_items(); }

void config_registry_reset() {
  g_serializers.fill(SerializerEntry{});
  g_count = 0;
}

std::span<const SerializerEntry> serialize_entries() { return {g_serializers.data(), g_count}; }

const char* serialize_current_item() { return g_state.entry != nullptr ? g_state.entry->name : nullptr; }

// ---- walks ---------------------------------------------------------------------------

namespace {

int32_t group_walk(ConfigGroupMask mask, bool groups, std::span<const char* const> outside,
                   std::span<const char* const> inside, uint32_t op, SerializeMedium* m) {
  StoreSession session;
  int32_t position = m->open(opens_for_write(op) ? 1 : 0, m);
  if (position < 0) {
    log_open_failure(m, op);
    return -1;
  }
  g_state.pmedium = m;
  const bool positional = (m->capabilities(m) & kMediumPositional) != 0;
  const ConfigGroupMask accepted = m->accepted_mask(m);
  int32_t failures = 0;
  for (size_t i = 0; i < g_count; ++i) {
    const SerializerEntry& e = g_serializers[i];
    Part part = part_of(e, mask, op, accepted, outside, inside, groups);
    if (part == Part::kSkip) continue;
    int32_t r = entry_op(e, position, part == Part::kRun ? op : SERIALIZE_OP_COUNT);
    if (r < 0) {
      ++failures;
      if (positional) break;
    } else {
      position += r;
    }
  }
  g_state.pmedium = nullptr;
  g_state.entry = nullptr;
  if (m->close(m) != 0) {
    ++failures;
    log_close_failure(m, op);
  }
  return -failures;
}

}  // namespace

int32_t serialize_group_op(ConfigGroupMask mask, uint32_t op, SerializeMedium* m) {
  return serialize_group_op_except(mask, {}, op, m);
}

int32_t serialize_group_op_except(ConfigGroupMask mask, std::span<const char* const> except, uint32_t op,
                                  SerializeMedium* m) {
  return group_walk(mask, true, except, {}, op, m);
}

int serialize_named_op(const char* name, uint32_t op, SerializeMedium* m) {
  StoreSession session;
  size_t index = 0;
  if (find_entry(name, &index) == nullptr) return 1;
  int32_t position = m->open(opens_for_write(op) ? 1 : 0, m);
  if (position < 0) {
    log_open_failure(m, op);
    return 0;
  }
  g_state.pmedium = m;
  const bool positional = (m->capabilities(m) & kMediumPositional) != 0;
  const ConfigGroupMask accepted = m->accepted_mask(m);
  bool ok = true;
  for (size_t i = 0; i <= index; ++i) {
    const SerializerEntry& e = g_serializers[i];
    bool named = i == index;
    // The named entry runs; the ones before it only step over their data.
    Part part = part_of(e, kAllGroups, op, accepted);
    if (part == Part::kSkip) continue;
    if (!named && is_defaults_op(op) && e.own_defaults) continue;
    int32_t r = entry_op(e, position, named ? op : SERIALIZE_OP_COUNT);
    if (r < 0) {
      if (named || positional) {
        ok = false;
        break;
      }
    } else {
      position += r;
    }
  }
  g_state.pmedium = nullptr;
  g_state.entry = nullptr;
  if (m->close(m) != 0) {
    ok = false;
    log_close_failure(m, op);
  }
  return ok ? 1 : 0;
}

int32_t serialize_validate_medium(SerializeMedium* m, int defaults) {
  StoreSession session;
  int32_t position = m->open(0, m);
  if (position < 0) {
    event_logf(LOG_WARNING, LOGMOD_PERSISTENCIA, "%s %s %s.", "Falha ao abrir meio", m->name(m), "para validacao");
    return -1;
  }
  g_state.pmedium = m;
  const bool positional = (m->capabilities(m) & kMediumPositional) != 0;
  const ConfigGroupMask accepted = m->accepted_mask(m);
  const uint32_t op = defaults ? SERIALIZE_OP_VALIDATE_DEFAULTS : SERIALIZE_OP_VALIDATE;
  int32_t failures = 0;
  for (size_t i = 0; i < g_count; ++i) {
    const SerializerEntry& e = g_serializers[i];
    if ((e.mask & accepted) == 0) continue;
    int32_t r = entry_op(e, position, op);
    if (r < 0) {
      ++failures;
      if (positional) break;
    } else {
      position += r;
    }
  }
  if ((m->capabilities(m) & kMediumTotalSize) != 0 && m->total_size(m) != position) {
    ++failures;
    event_logf(LOG_WARNING, LOGMOD_PERSISTENCIA, "%s %s!", "Falha ao verificar tamanho total do meio", m->name(m));
  }
  g_state.pmedium = nullptr;
  g_state.entry = nullptr;
  if (m->close(m) != 0) {
    ++failures;
    event_logf(LOG_WARNING, LOGMOD_PERSISTENCIA, "%s %s %s", "Falha ao fechar meio", m->name(m), "para validacao");
  }
  return -failures;
}

int32_t serialize_count(ConfigGroupMask mask, int skip_own_defaults) {
  StoreSession session;
  g_state.pmedium = nullptr;
  g_state.current_op = SERIALIZE_OP_COUNT;
  int32_t total = 0;
  for (size_t i = 0; i < g_count; ++i) {
    const SerializerEntry& e = g_serializers[i];
    if (mask != 0 && (e.mask & mask) == 0) continue;
    if (skip_own_defaults && e.own_defaults) continue;
    g_state.entry = &e;
    g_state.is_string_type = e.is_string != 0;
    int32_t r = call(e, SERIALIZE_OP_COUNT);
    if (r < 0) {
      event_logf(LOG_WARNING, LOGMOD_PERSISTENCIA, "%s %s %s COUNT", "Falha ao serializar", e.name, "com op");
      return -1;
    }
    total += e.is_string ? r + 1 : r;
  }
  return total;
}

int32_t serialize_item_count(const char* name) {
  StoreSession session;
  const SerializerEntry* e = find_entry(name, nullptr);
  if (e == nullptr) return -1;
  g_state.pmedium = nullptr;
  g_state.current_op = SERIALIZE_OP_COUNT;
  g_state.entry = e;
  g_state.is_string_type = e->is_string != 0;
  int32_t r = call(*e, SERIALIZE_OP_COUNT);
  return r < 0 ? -1 : r;
}

uint32_t serialize_item_version(const char* name) {
  StoreSession session;
  const SerializerEntry* e = find_entry(name, nullptr);
  if (e == nullptr) return 0;
  g_state.pmedium = nullptr;
  g_state.current_op = SERIALIZE_OP_VERSION;
  g_state.entry = e;
  g_state.is_string_type = e->is_string != 0;
  return checked_version(*e);
}

// ---- operations on the saved settings --------------------------------------------

int config_load_item(const char* name) {
  if (nvram_named(name, SERIALIZE_OP_LOAD)) {
    event_logf(LOG_INFO, LOGMOD_PERSISTENCIA, "%s '%s' %s", kCurrentText, name, "carregada(s)");
    return 1;
  }
  event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "%s '%s'", kItemFailText, name);
  return 0;
}

namespace {

// The saves a thread's ConfigSaveBatch has noted: groups and item names.
struct SaveBatch {
  int depth = 0;
  ConfigGroupMask mask = 0;
  std::vector<std::string> names;
};
thread_local SaveBatch t_batch;

void note_item(const char* name) {
  if (name == nullptr) return;
  for (const std::string& n : t_batch.names) {
    if (n == name) return;
  }
  t_batch.names.emplace_back(name);
}

}  // namespace

ConfigSaveBatch::ConfigSaveBatch() { ++t_batch.depth; }

ConfigSaveBatch::~ConfigSaveBatch() {
  if (--t_batch.depth == 0) config_save_batch_flush();
}

int config_save_batch_flush() {
  SaveBatch& b = t_batch;
  if (b.mask == 0 && b.names.empty()) return 1;
  const ConfigGroupMask mask = std::exchange(b.mask, 0);
  const std::vector<std::string> names = std::exchange(b.names, {});
  // A save that an item's callback asks for during the walk is made at once.
  const int depth = std::exchange(b.depth, 0);
  std::vector<const char*> inside;
  inside.reserve(names.size());
  for (const std::string& n : names) inside.push_back(n.c_str());
  NvramMedium m;
  serialize_medium_nvram_setup(&m, "", kAllGroups);
  const bool ok = group_walk(mask, mask != 0, {}, inside, SERIALIZE_OP_SAVE, &m) == 0;
  b.depth = depth;
  if (mask != 0) {
    if (ok) {
      event_logf(LOG_INFO, LOGMOD_PERSISTENCIA, "%s 0x%x %s", "Configuracoes atuais para o grupo", mask, "salva(s)");
    } else {
      event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "%s 0x%x", kGroupSaveFailText, mask);
    }
  }
  for (const char* name : inside) {
    if (ok) {
      event_logf(LOG_INFO, LOGMOD_PERSISTENCIA, "%s '%s' %s", kCurrentText, name, "salva(s)");
    } else {
      event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "%s '%s'", kItemSaveFailText, name);
    }
  }
  return ok ? 1 : 0;
}

void config_save_batch_drop() {
  t_batch.mask = 0;
  t_batch.names.clear();
}

int config_save_item(const char* name) {
  if (t_batch.depth > 0) {
    note_item(name);
    return 1;
  }
  // A half-loaded text is never stored: made once the restore ends.
  if (config_restore_hold_save(name, 0)) return 1;
  if (nvram_named(name, SERIALIZE_OP_SAVE)) {
    event_logf(LOG_INFO, LOGMOD_PERSISTENCIA, "%s '%s' %s", kCurrentText, name, "salva(s)");
    return 1;
  }
  event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "%s '%s'", kItemSaveFailText, name);
  return 0;
}

int config_load_group(ConfigGroupMask mask) {
  if (nvram_group(mask, SERIALIZE_OP_LOAD) == 0) {
    event_logf(LOG_INFO, LOGMOD_PERSISTENCIA, "%s 0x%x %s", kCurrentText, mask, "carregada(s)");
    return 1;
  }
  event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "%s 0x%x", kGroupFailText, mask);
  return 0;
}

int config_save_group(ConfigGroupMask mask) {
  if (t_batch.depth > 0) {
    t_batch.mask |= mask == 0 ? kAllGroups : mask;
    return 1;
  }
  if (config_restore_hold_save(nullptr, mask == 0 ? kAllGroups : mask)) return 1;
  if (nvram_group(mask, SERIALIZE_OP_SAVE) == 0) {
    event_logf(LOG_INFO, LOGMOD_PERSISTENCIA, "%s 0x%x %s", "Configuracoes atuais para o grupo", mask, "salva(s)");
    return 1;
  }
  event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "%s 0x%x", kGroupSaveFailText, mask);
  return 0;
}

int config_save_all() { return config_save_group(kAllGroups); }
int config_save_group_request(ConfigGroupMask mask) { return config_save_group(mask); }
int config_save_all_request() { return config_save_all(); }

int config_nvram_var_commit(const char* name, const char* value) {
  StoreSession session;
  const int rc = nvram_set(name, value);
  return rc != kNvramOk ? rc : nvram_commit();
}

int config_validate_nvram() {
  NvramMedium m;
  serialize_medium_nvram_setup(&m, "", kAllGroups);
  if (serialize_validate_medium(&m, 0) == 0) return 1;
  event_log(LOG_ERROR, LOGMOD_PERSISTENCIA, kCurrentText);
  return 0;
}

// ---- factory defaults ------------------------------------------------------------------

int config_validate_factory() {
  std::span<const uint8_t> image = factory_image_or_report(true);
  if (image.empty()) return 0;
  RamMedium m;
  serialize_medium_ram_setup(&m, image, kAllGroups);
  return serialize_validate_medium(&m, 1) == 0 ? 1 : 0;
}

int config_restore_factory_all() {
  std::span<const uint8_t> image = factory_image_or_report(false);
  if (image.empty()) return 0;
  bool ok = false;
  {
    RamMedium m;
    serialize_medium_ram_setup(&m, image, kAllGroups);
    ok = serialize_group_op(kAllGroups, SERIALIZE_OP_LOAD_DEFAULTS, &m) == 0;
  }
  if (ok) {
    event_logf(LOG_INFO, LOGMOD_PERSISTENCIA, "%s", "Padroes de fabrica restaurados");
  } else {
    event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "%s", "Falha ao restaurar padrao de fabrica");
  }
  run_defaults_hooks(kAllGroups, {}, nullptr);
  return ok ? 1 : 0;
}

int config_restore_factory_item(const char* name) {
  std::span<const uint8_t> image = factory_image_or_report(false);
  if (image.empty()) return 0;
  bool ok = false;
  {
    RamMedium m;
    serialize_medium_ram_setup(&m, image, kAllGroups);
    ok = serialize_named_op(name, SERIALIZE_OP_LOAD_DEFAULTS, &m) == 1;
  }
  if (ok) {
    event_logf(LOG_INFO, LOGMOD_PERSISTENCIA, "%s '%s'", "Padroes de fabrica restaurados para o item", name);
  } else {
    event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "%s '%s'", "Falha ao restaurar padrao de fabrica para o item", name);
  }
  if (name != nullptr) run_defaults_hooks(0, {}, name);
  return ok ? 1 : 0;
}

int config_restore_factory_group(ConfigGroupMask mask) { return config_restore_factory_group_except(mask, {}); }

int config_restore_factory_group_except(ConfigGroupMask mask, std::span<const char* const> keep) {
  std::span<const uint8_t> image = factory_image_or_report(false);
  if (image.empty()) return 0;
  bool ok = false;
  {
    RamMedium m;
    serialize_medium_ram_setup(&m, image, kAllGroups);
    ok = serialize_group_op_except(mask, keep, SERIALIZE_OP_LOAD_DEFAULTS, &m) == 0;
  }
  if (ok) {
    event_logf(LOG_INFO, LOGMOD_PERSISTENCIA, "%s 0x%x", "Padroes de fabrica restaurados para o grupo", mask);
  } else {
    event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "%s 0x%x", "Falha ao restaurar padrao de fabrica para o grupo", mask);
  }
  run_defaults_hooks(mask, keep, nullptr);
  return ok ? 1 : 0;
}

void config_defaults_hook_set(const char* item, void (*fn)()) {
  if (item == nullptr) return;
  std::lock_guard<std::mutex> hold(g_defaults_hooks_lock);
  DefaultsHook* free_row = nullptr;
  for (DefaultsHook& h : g_defaults_hooks) {
    if (h.item != nullptr && std::strcmp(h.item, item) == 0) {
      h.fn = fn;
      if (fn == nullptr) h.item = nullptr;
      return;
    }
    if (h.item == nullptr && free_row == nullptr) free_row = &h;
  }
  SERIALIZE_CHECK(free_row != nullptr || fn == nullptr, "defaults hook row free");
  if (free_row != nullptr && fn != nullptr) *free_row = DefaultsHook{item, fn};
}

int config_dump_group(ConfigGroupMask mask) {
  DumpMedium m;
  serialize_medium_dump_setup(&m, mask);
  return serialize_group_op(mask, SERIALIZE_OP_SAVE_DEFAULTS, &m) == 0 ? 1 : 0;
}

int32_t config_size_group(ConfigGroupMask mask) { return serialize_count(mask, 1); }

// ---- copies of the settings held in memory --------------------------------------

int config_image_take(ConfigImage* image) {
  if (image == nullptr) return 0;
  image->vars.clear();
  NvramMedium m;
  serialize_medium_memory_setup(&m, &image->vars, kAllGroups);
  return group_walk(kAllGroups, true, {}, {}, SERIALIZE_OP_SAVE, &m) == 0 ? 1 : 0;
}

namespace {

const std::string* var_of(const ConfigImage& image, const std::string& name) {
  const auto it = image.vars.find(name);
  return it != image.vars.end() ? &it->second : nullptr;
}

bool same_var(const ConfigImage& a, const ConfigImage& b, const std::string& name) {
  const std::string* x = var_of(a, name);
  const std::string* y = var_of(b, name);
  return x == nullptr ? y == nullptr : y != nullptr && *x == *y;
}

// Factory default, then the image's record, for the named items.
int32_t put_back_items(std::span<const uint8_t> factory, ConfigImage& image, std::span<const char* const> names) {
  if (names.empty()) return 0;
  int32_t failures = 0;
  {
    RamMedium m;
    serialize_medium_ram_setup(&m, factory, kAllGroups);
    failures -= group_walk(0, false, {}, names, SERIALIZE_OP_LOAD_DEFAULTS, &m);
  }
  for (const char* name : names) run_defaults_hooks(0, {}, name);
  NvramMedium m;
  serialize_medium_memory_setup(&m, &image.vars, kAllGroups);
  failures -= group_walk(0, false, {}, names, SERIALIZE_OP_LOAD, &m);
  return failures;
}

}  // namespace

int32_t config_image_put_back(const ConfigImage& image, std::span<const ConfigGroupMask> passes) {
  ConfigImage from = image;
  std::span<const uint8_t> factory = factory_image_or_report(false);
  if (factory.empty()) {
    event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "%s", "Falha ao repor as configuracoes anteriores");
    return -1;
  }
  // Putting an item back may move another that already matched (an engine
  // restarted with its defaults, whose times another item keeps): the items
  // are compared again after each round and the ones that differ put back
  // in another, until none does. Items that kept moving one another would
  // still differ after as many rounds as there are items: that fails. A
  // load refused in one round (a LAG's VLAN membership before the VLAN is
  // back) is tried again in the next: the put-back has failed only when the
  // items still differ at the end.
  const std::span<const SerializerEntry> entries = serialize_entries();
  std::vector<bool> ever(entries.size(), false);
  for (size_t round = 0;; ++round) {
    ConfigImage now;
    if (config_image_take(&now) != 1) break;
    std::vector<size_t> due;
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string name = entries[i].name;
      if (!same_var(from, now, name) || !same_var(from, now, name + "_ver")) due.push_back(i);
    }
    if (due.empty()) return static_cast<int32_t>(std::count(ever.begin(), ever.end(), true));
    if (round == entries.size()) break;
    std::vector<bool> done(due.size(), false);
    auto run_pass = [&](ConfigGroupMask mask, bool rest) {
      std::vector<const char*> names;
      for (size_t k = 0; k < due.size(); ++k) {
        const SerializerEntry& e = entries[due[k]];
        if (done[k] || (!rest && (e.mask & mask) == 0)) continue;
        done[k] = true;
        ever[due[k]] = true;
        names.push_back(e.name);
      }
      (void)put_back_items(factory, from, names);
    };
    for (ConfigGroupMask mask : passes) run_pass(mask, false);
    run_pass(0, true);
  }
  event_logf(LOG_ERROR, LOGMOD_PERSISTENCIA, "%s", "Falha ao repor as configuracoes anteriores");
  return -1;
}

int config_nvram_image_take(std::map<std::string, std::string>* image) {
  if (image == nullptr) return 0;
  image->clear();
  std::vector<char> all(kNvramPartitionSize * 2);
  nvram_lock();
  const int rc = nvram_getall(all.data(), static_cast<int>(all.size()));
  nvram_unlock();
  if (rc != 0) return 0;
  for (size_t at = 0; at < all.size() && all[at] != '\0';) {
    const std::string pair(all.data() + at);
    at += pair.size() + 1;
    const size_t eq = pair.find('=');
    if (eq != std::string::npos) (*image)[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  return 1;
}

int config_nvram_image_put_back(const std::map<std::string, std::string>& image) {
  StoreSession session;
  nvram_lock();
  std::map<std::string, std::string> now;
  int rc = config_nvram_image_take(&now) == 1 ? kNvramOk : kNvramIoError;
  if (rc == kNvramOk && now != image) {
    for (const auto& [name, value] : now) {
      if (image.find(name) == image.end()) nvram_unset(name.c_str());
    }
    for (const auto& [name, value] : image) {
      const auto it = now.find(name);
      if (it == now.end() || it->second != value) rc = nvram_set(name.c_str(), value.c_str());
      if (rc != kNvramOk) break;
    }
    if (rc == kNvramOk) rc = nvram_commit();
  }
  nvram_unlock();
  return rc;
}
