#include "core/kit/fcfg.h"

#include <cstring>

#include "core/kit/flash_layout.h"
#include "platform/board/flash.h"
#include "platform/board/nvram.h"
#include "platform/kit/sal.h"

namespace {

constexpr uint32_t kHeaderSize = 6;
constexpr uint32_t kEmptyUsed = 7;  // header and the closing empty string
constexpr const char* kTupleTag = "fcfg_tuple";

char* copy_text(const char* text, size_t len) {
  auto* out = static_cast<char*>(sal_alloc(static_cast<unsigned>(len + 1), kTupleTag));
  if (out != nullptr) {
    std::memcpy(out, text, len);
    out[len] = '\0';
  }
  return out;
}

bool add_tuple(FcfgHandle* h, const char* name, size_t name_len, const char* value, size_t value_len) {
  if (h->used + name_len + value_len + 2 > h->capacity) return false;
  auto* t = static_cast<FcfgTuple*>(sal_alloc(sizeof(FcfgTuple), kTupleTag));
  if (t == nullptr) return false;
  t->name = copy_text(name, name_len);
  t->value = copy_text(value, value_len);
  t->next = nullptr;
  if (t->name == nullptr || t->value == nullptr) {
    if (t->name != nullptr) sal_free(t->name);
    if (t->value != nullptr) sal_free(t->value);
    sal_free(t);
    return false;
  }
  FcfgTuple** at = &h->first;
  while (*at != nullptr) at = &(*at)->next;
  *at = t;
  h->used += static_cast<uint32_t>(name_len + value_len + 2);
  return true;
}

void free_tuples(FcfgHandle* h) {
  while (h->first != nullptr) {
    FcfgTuple* t = h->first;
    h->first = t->next;
    sal_free(t->name);
    sal_free(t->value);
    sal_free(t);
  }
  h->used = kEmptyUsed;
}

// Every string must end inside the block; the list ends with an empty one.
bool parse(FcfgHandle* h, const char* buf, uint32_t len) {
  uint32_t pos = kHeaderSize;
  for (;;) {
    if (pos >= len) return false;
    const char* s = buf + pos;
    const void* nul = std::memchr(s, 0, len - pos);
    if (nul == nullptr) return false;
    size_t s_len = static_cast<size_t>(static_cast<const char*>(nul) - s);
    if (s_len == 0) return true;
    const char* eq = static_cast<const char*>(std::memchr(s, '=', s_len));
    if (eq == nullptr) return false;
    size_t name_len = static_cast<size_t>(eq - s);
    if (!add_tuple(h, s, name_len, eq + 1, s_len - name_len - 1)) return false;
    pos += static_cast<uint32_t>(s_len + 1);
  }
}

}  // namespace

FcfgHandle* fcfg_open() {
  nvram_lock();
  uint8_t head[kHeaderSize];
  if (flash_read(kFcfgAddress, head, sizeof head) != 0 || std::memcmp(head, "FCFG", 4) != 0) {
    nvram_unlock();
    return nullptr;
  }
  uint32_t len = static_cast<uint32_t>(head[4]) | static_cast<uint32_t>(head[5]) << 8;
  auto* h = static_cast<FcfgHandle*>(sal_alloc(sizeof(FcfgHandle), "fcfg_block"));
  auto* buf = static_cast<char*>(sal_alloc(len > 0 ? len : 1, "fcfg_buf"));
  if (h == nullptr || buf == nullptr || flash_read(kFcfgAddress, buf, len) != 0) {
    if (h != nullptr) sal_free(h);
    if (buf != nullptr) sal_free(buf);
    nvram_unlock();
    return nullptr;
  }
  nvram_unlock();
  *h = FcfgHandle{nullptr, kEmptyUsed, len, 0};
  if (!parse(h, buf, len)) free_tuples(h);
  sal_free(buf);
  return h;
}

const char* fcfg_get(FcfgHandle* handle, const char* name) {
  if (handle == nullptr || name == nullptr) return nullptr;
  for (FcfgTuple* t = handle->first; t != nullptr; t = t->next) {
    if (std::strcmp(t->name, name) == 0) return t->value;
  }
  return nullptr;
}

int fcfg_close(FcfgHandle* handle, uint32_t) {
  if (handle == nullptr) return 1;
  free_tuples(handle);
  sal_free(handle);
  return 1;
}
