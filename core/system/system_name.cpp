#include "core/system/system_name.h"

#include <array>
#include <cstring>
#include <mutex>

#include "core/config/serialize.h"
#include "platform/kit/sal.h"

namespace {

constexpr uint32_t kItemVersion = 1;
constexpr int32_t kItemSize = static_cast<int32_t>(kSysTextSize - 1);

enum Text { kName, kLocation, kContact };
constexpr std::array<const char*, 3> kItemNames = {"sysname", "syslocate", "syscontact"};

// One lock for the three texts. Waits are unbounded: going on without the
// lock after a time-out would tear the text.
std::mutex g_mu;
std::array<std::array<char, kSysTextSize>, 3> g_texts{};

// A null text or buffer is a caller's fault: the system stops the thread.
#define SYSNAME_CHECK(str)                                                  \
  do {                                                                      \
    if ((str) == nullptr) sal_assert("(str) != NULL", "system_name", __LINE__); \
  } while (0)

void copy_in(std::array<char, kSysTextSize>& dst, const char* text) {
  dst.fill('\0');
  std::strncpy(dst.data(), text, kSysTextSize - 1);
}

int get(Text t, char* buf) {
  SYSNAME_CHECK(buf);
  std::lock_guard<std::mutex> lk(g_mu);
  std::memcpy(buf, g_texts[t].data(), kSysTextSize);
  return 1;
}

int set(Text t, const char* text) {
  SYSNAME_CHECK(text);
  {
    std::lock_guard<std::mutex> lk(g_mu);
    copy_in(g_texts[t], text);
  }
  // The item's save takes the lock again.
  return config_save_item(kItemNames[t]) == 1 ? 1 : 0;
}

int32_t item(Text t, uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kItemVersion);
    case SERIALIZE_OP_LOAD: {
      if (io == nullptr || io->load_string == nullptr) return -1;
      std::lock_guard<std::mutex> lk(g_mu);
      const char* text = io->load_string();
      if (text != nullptr) copy_in(g_texts[t], text);
      return kItemSize;
    }
    case SERIALIZE_OP_SAVE: {
      if (io == nullptr || io->save_string == nullptr) return -1;
      std::lock_guard<std::mutex> lk(g_mu);
      std::array<char, kSysTextSize> copy = g_texts[t];
      if (io->save_string(copy.data()) < 0) return -1;
      return kItemSize;
    }
    default:
      return kItemSize;
  }
}

}  // namespace

int sysname_get_name(char* buf) { return get(kName, buf); }
int sysname_get_location(char* buf) { return get(kLocation, buf); }
int sysname_get_contact(char* buf) { return get(kContact, buf); }
int sysname_set_name(const char* text) { return set(kName, text); }
int sysname_set_location(const char* text) { return set(kLocation, text); }
int sysname_set_contact(const char* text) { return set(kContact, text); }

int32_t sysname_item_cb(uint32_t op, const ConfigAccessors* io) { return item(kName, op, io); }
int32_t syslocate_item_cb(uint32_t op, const ConfigAccessors* io) { return item(kLocation, op, io); }
int32_t syscontact_item_cb(uint32_t op, const ConfigAccessors* io) { return item(kContact, op, io); }
