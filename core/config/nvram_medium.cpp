// The NVRAM medium: one variable per item. Binary items are stored as "#"
// text (nvram_item_text.h), text items as the text itself plus "<name>_ver"
// with the version in decimal. Writes stay in the NVRAM's memory until the
// medium is closed, which commits them all at once: a save of every item is
// one commit, and a commit that fails puts back every value this session
// changed, so that no later commit can store half of a save.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/config/nvram_item_text.h"
#include "core/config/serialize_medium.h"
#include "core/ports/board.h"
#include "platform/board/nvram.h"
#include "platform/kit/sal.h"

namespace {

constexpr const char* kFirmwareVersion = "1.0.3";
constexpr const char* kKitVersion = "sdk-robo-5.4.4";
constexpr size_t kVarNameSize = 160;

std::mutex g_stats_lock;
ConfigNvramStats g_stats;

NvramMedium* self(SerializeMedium* m) { return static_cast<NvramMedium*>(m); }

// The variables live in the board's NVRAM, or in the medium's own table when
// it has one (a copy of the settings held in memory).
const char* var_get(const NvramMedium* m, const char* name) {
  if (m->vars == nullptr) return nvram_get(name);
  const auto it = m->vars->find(name);
  return it != m->vars->end() ? it->second.c_str() : nullptr;
}

int var_set(NvramMedium* m, const char* name, const char* value) {
  if (m->vars == nullptr) return nvram_set(name, value);
  (*m->vars)[name] = value;
  return kNvramOk;
}

void var_unset(NvramMedium* m, const char* name) {
  if (m->vars == nullptr) {
    nvram_unset(name);
  } else {
    m->vars->erase(name);
  }
}

int var_commit(const NvramMedium* m) { return m->vars == nullptr ? nvram_commit() : kNvramOk; }

// prefix + base + suffix; false when it does not fit.
bool var_name(const NvramMedium* m, const char* base, const char* suffix, char (&out)[kVarNameSize]) {
  int n = std::snprintf(out, sizeof out, "%s%s%s", m->prefix, base, suffix);
  return n > 0 && static_cast<size_t>(n) < sizeof out;
}

int journaled_set(NvramMedium* m, const char* name, const char* value) {
  bool seen = false;
  for (const auto& j : m->journal) {
    if (j.first == name) {
      seen = true;
      break;
    }
  }
  if (!seen) {
    const char* old = var_get(m, name);
    m->journal.push_back({name, {old != nullptr, old != nullptr ? std::string(old) : std::string()}});
  }
  int rc = var_set(m, name, value);
  if (m->vars != nullptr) return rc;
  std::lock_guard<std::mutex> g(g_stats_lock);
  ++g_stats.values_set;
  g_stats.value_bytes_set += std::strlen(name) + std::strlen(value);
  return rc;
}

void journal_undo(NvramMedium* m) {
  for (auto it = m->journal.rbegin(); it != m->journal.rend(); ++it) {
    if (it->second.first) {
      var_set(m, it->first.c_str(), it->second.second.c_str());
    } else {
      var_unset(m, it->first.c_str());
    }
  }
  m->journal.clear();
}

// The "_ver" variable holds exactly the item's version in decimal.
bool version_var_matches(NvramMedium* m, int32_t* parsed) {
  char name[kVarNameSize];
  if (!var_name(m, m->item, "_ver", name)) return false;
  const char* v = var_get(m, name);
  if (v == nullptr || *v == '\0') return false;
  errno = 0;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  if (errno != 0 || end == v || *end != '\0' || n < INT32_MIN || n > INT32_MAX) return false;
  if (parsed != nullptr) *parsed = static_cast<int32_t>(n);
  return static_cast<uint16_t>(n) == static_cast<uint16_t>(m->version);
}

void decode(NvramMedium* m) {
  if (m->decoded_len != -1) return;
  m->decoded_len = -2;
  char name[kVarNameSize];
  if (!var_name(m, m->item, "", name)) return;
  const char* v = var_get(m, name);
  if (v == nullptr || v[0] != '#') return;
  int32_t n = nvram_text_decode(v + 1, std::strlen(v + 1), std::span<uint8_t>(m->buffer, kNvramMediumBufferSize));
  if (n < 0) return;
  m->decoded_len = n;
  m->position = 2;
}

// The decoded record is there and carries the item's version.
bool decoded_version_ok(NvramMedium* m) {
  decode(m);
  if (m->decoded_len < 2) return false;
  uint16_t v = static_cast<uint16_t>(m->buffer[0] | (m->buffer[1] << 8));
  return v == static_cast<uint16_t>(m->version);
}

int32_t nv_end_item(SerializeMedium* sm);

int32_t nv_open(int for_write, SerializeMedium* sm) {
  NvramMedium* m = self(sm);
  if (m->mode != 0) return -1;
  if (!for_write) {
    char name[kVarNameSize];
    if (!var_name(m, "firmware_version", "", name)) return -1;
    const char* fw = var_get(m, name);
    const char* board = board_info().name != nullptr ? board_info().name : "";
    if (fw == nullptr) return -1;
    const char* slash = std::strchr(fw, '/');
    size_t len = slash != nullptr ? static_cast<size_t>(slash - fw) : std::strlen(fw);
    if (len != std::strlen(board) || std::strncmp(fw, board, len) != 0) return -1;
  }
  m->mode = for_write ? 2 : 1;
  m->buffer = static_cast<uint8_t*>(sal_alloc(kNvramMediumBufferSize, "nvram_medium"));
  if (m->buffer == nullptr) {
    m->mode = 0;
    return -1;
  }
  m->item_open = false;
  m->journal.clear();
  return 0;
}

int32_t nv_close(SerializeMedium* sm) {
  NvramMedium* m = self(sm);
  if (m->mode == 0) return 0;
  int32_t rc = 0;
  if (m->item_open) nv_end_item(sm);
  if (m->mode == 2) {
    char name[kVarNameSize];
    char text[192];
    config_firmware_version_text(text, sizeof text);
    bool ok = var_name(m, "firmware_version", "", name) && journaled_set(m, name, text) == kNvramOk;
    if (ok) ok = var_commit(m) == kNvramOk;
    if (m->vars == nullptr) {
      std::lock_guard<std::mutex> g(g_stats_lock);
      if (ok) {
        ++g_stats.commits;
      } else {
        ++g_stats.failed_commits;
      }
    }
    if (!ok) rc = -1;
  }
  if (rc != 0) journal_undo(m);
  m->journal.clear();
  sal_free(m->buffer);
  m->buffer = nullptr;
  m->mode = 0;
  return rc;
}

int32_t nv_begin_item(const char* item, SerializeMedium* sm, uint32_t version) {
  NvramMedium* m = self(sm);
  if (item == nullptr || item[0] == '\0' || m->mode == 0) return 0;
  if (m->item_open) nv_end_item(sm);
  if (std::strlen(item) >= sizeof m->item) return 0;
  char name[kVarNameSize];
  if (!var_name(m, item, "_ver", name)) return 0;  // the longer of the two names
  if (m->mode == 1) {
    var_name(m, item, "", name);
    if (var_get(m, name) == nullptr) return 0;
  }
  std::snprintf(m->item, sizeof m->item, "%s", item);
  m->item_open = true;
  m->position = 0;
  m->decoded_len = -1;
  m->written = false;
  m->encoded = false;
  m->acc = 0;
  m->acc_bits = 0;
  m->text_len = 0;
  m->buffer[0] = 0;
  m->version = version;
  return 1;
}

int32_t nv_end_item(SerializeMedium* sm) {
  NvramMedium* m = self(sm);
  if (!m->item_open) return 0;
  m->item_open = false;
  if (m->mode != 2 || !m->written) return 1;
  char* text = reinterpret_cast<char*>(m->buffer);
  if (m->encoded) {
    NvramTextEncoder e{m->acc, m->acc_bits};
    char last[1];
    if (nvram_text_finish(e, last) == 1) text[m->text_len++] = last[0];
    text[m->text_len] = '\0';
  }
  char name[kVarNameSize];
  var_name(m, m->item, "", name);
  bool ok = journaled_set(m, name, text) == kNvramOk;
  if (!m->encoded) {
    char ver[16];
    std::snprintf(ver, sizeof ver, "%d", static_cast<int>(m->version));
    var_name(m, m->item, "_ver", name);
    ok = journaled_set(m, name, ver) == kNvramOk && ok;
  }
  return ok ? 1 : 0;
}

int32_t nv_stored_size(SerializeMedium* sm) {
  NvramMedium* m = self(sm);
  if (m->mode != 1 || !m->item_open) return -1;
  if (m->item_is_string) {
    char name[kVarNameSize];
    var_name(m, m->item, "", name);
    const char* v = var_get(m, name);
    if (v == nullptr || !version_var_matches(m, nullptr)) return -1;
    return static_cast<int32_t>(std::strlen(v) + 1);
  }
  if (!decoded_version_ok(m)) return -1;
  return m->decoded_len - 2;
}

int32_t nv_stored_version(SerializeMedium* sm) {
  NvramMedium* m = self(sm);
  if (m->mode != 1 || !m->item_open) return -1;
  if (m->item_is_string) {
    int32_t v = -1;
    version_var_matches(m, &v);
    return v;
  }
  decode(m);
  if (m->decoded_len < 2) return -1;
  return m->buffer[0] | (m->buffer[1] << 8);
}

int32_t nv_read_bytes(uint32_t count, uint8_t* out, SerializeMedium* sm) {
  NvramMedium* m = self(sm);
  if (count == 0) return 0;
  if (out == nullptr || m->mode != 1 || !m->item_open) return -1;
  if (!decoded_version_ok(m)) return -1;
  if (static_cast<uint32_t>(m->decoded_len - m->position) < count) return -1;
  std::memcpy(out, m->buffer + m->position, count);
  m->position += static_cast<int32_t>(count);
  return static_cast<int32_t>(count);
}

int32_t nv_write_bytes(uint32_t count, const uint8_t* in, SerializeMedium* sm) {
  NvramMedium* m = self(sm);
  if (count == 0) return 0;
  if (in == nullptr || m->mode != 2 || !m->item_open) return -1;
  if (m->written && !m->encoded) return -1;
  // Each byte makes at most 2 characters; keep room for the last one and NUL.
  uint64_t need = m->text_len + 1 + (m->encoded ? 0 : 4) + 2ull * count + 2;
  if (need > kNvramMediumBufferSize) return -1;
  char* text = reinterpret_cast<char*>(m->buffer);
  NvramTextEncoder e{m->acc, m->acc_bits};
  if (!m->encoded) {
    text[m->text_len++] = '#';
    const uint8_t ver[2] = {static_cast<uint8_t>(m->version & 0xff), static_cast<uint8_t>((m->version >> 8) & 0xff)};
    for (uint8_t b : ver) m->text_len += static_cast<uint32_t>(nvram_text_put_byte(e, b, &text[m->text_len]));
    m->encoded = true;
  }
  for (uint32_t i = 0; i < count; ++i)
    m->text_len += static_cast<uint32_t>(nvram_text_put_byte(e, in[i], &text[m->text_len]));
  text[m->text_len] = '\0';
  m->acc = e.acc;
  m->acc_bits = e.bits;
  m->written = true;
  return static_cast<int32_t>(count);
}

const char* nv_read_text(SerializeMedium* sm) {
  NvramMedium* m = self(sm);
  if (m->mode != 1 || !m->item_open) return nullptr;
  if (!version_var_matches(m, nullptr)) return nullptr;
  char name[kVarNameSize];
  var_name(m, m->item, "", name);
  const char* v = var_get(m, name);
  if (v == nullptr) return nullptr;
  // Copied: the NVRAM's own text may be replaced by another thread.
  std::snprintf(reinterpret_cast<char*>(m->buffer), kNvramMediumBufferSize, "%s", v);
  return reinterpret_cast<const char*>(m->buffer);
}

int32_t nv_write_text(const char* text, SerializeMedium* sm) {
  NvramMedium* m = self(sm);
  if (m->mode != 2) return 0;
  if (!m->item_open || m->encoded) return -1;
  if (text == nullptr) text = "";
  size_t len = std::strlen(text);
  if (len + 1 > kNvramMediumBufferSize) return -1;
  std::memcpy(m->buffer, text, len + 1);
  m->text_len = static_cast<uint32_t>(len);
  m->written = true;
  return 1;
}

int32_t nv_seek(int32_t, SerializeMedium*) { return 0; }
const char* nv_name(SerializeMedium*) { return "NVRAM"; }
uint32_t nv_capabilities(SerializeMedium*) { return kMediumStoredSizes; }
int32_t nv_total_size(SerializeMedium*) { return -1; }
ConfigGroupMask nv_accepted(SerializeMedium* sm) { return sm->accepted; }

void nv_construct(const void* arg, SerializeMedium* sm) {
  NvramMedium* m = self(sm);
  m->construct = nv_construct;
  m->open = nv_open;
  m->close = nv_close;
  m->begin_item = nv_begin_item;
  m->end_item = nv_end_item;
  m->stored_size = nv_stored_size;
  m->stored_version = nv_stored_version;
  m->read_bytes = nv_read_bytes;
  m->write_bytes = nv_write_bytes;
  m->read_text = nv_read_text;
  m->write_text = nv_write_text;
  m->seek = nv_seek;
  m->name = nv_name;
  m->capabilities = nv_capabilities;
  m->total_size = nv_total_size;
  m->accepted_mask = nv_accepted;
  m->arg = arg;
  m->prefix = arg != nullptr ? static_cast<const char*>(arg) : "";
  m->mode = 0;
  m->buffer = nullptr;
  m->item_open = false;
}

}  // namespace

void serialize_medium_nvram_setup(NvramMedium* m, const char* prefix, ConfigGroupMask accepted) {
  m->accepted = accepted;
  nv_construct(prefix, m);
}

void serialize_medium_memory_setup(NvramMedium* m, std::map<std::string, std::string>* vars,
                                   ConfigGroupMask accepted) {
  serialize_medium_nvram_setup(m, "", accepted);
  m->vars = vars;
}

ConfigNvramStats config_nvram_stats() {
  std::lock_guard<std::mutex> g(g_stats_lock);
  return g_stats;
}

void config_firmware_version_text(char* out, size_t size) {
  const char* board = board_info().name != nullptr ? board_info().name : "";
  std::snprintf(out, size, "%s/%s/%s", board, kFirmwareVersion, kKitVersion);
}
