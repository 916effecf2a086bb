#include "core/system/account.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/kit/sal_lock.h"
#include "core/system/pbkdf2.h"
#include "platform/kit/sal.h"

namespace {

constexpr uint8_t kKindEmpty = 0;
constexpr uint8_t kKindPbkdf2 = 1;
constexpr uint32_t kUsernameVersion = 1;
constexpr int32_t kUsernameSize = 15;

struct PasswordRecord {
  uint8_t kind = kKindEmpty;
  std::array<uint8_t, kPasswordSaltLen> salt{};
  std::array<uint8_t, kPasswordHashLen> hash{};
};

struct Account {
  char name[kAccountTextMax + 1] = "admin";
  PasswordRecord password;
};

Account g_account;
std::atomic<uint32_t> g_generation{0};

// "net_util_userinfo"
sal_mutex_t userinfo_lock() {
  static sal_mutex_t m = sal_mutex_create("net_util_userinfo");
  return m;
}

bool fits(const char* text) { return text != nullptr && std::strlen(text) <= kAccountTextMax; }

bool derive(const char* password, const uint8_t* salt, uint8_t* out) {
  return pbkdf2_hmac_sha256({reinterpret_cast<const uint8_t*>(password), std::strlen(password)},
                            {salt, kPasswordSaltLen}, kPasswordIterations, {out, kPasswordHashLen}) == 0;
}

void to_bytes(const PasswordRecord& r, uint8_t* out) {
  out[0] = r.kind;
  std::memcpy(out + 1, r.salt.data(), kPasswordSaltLen);
  std::memcpy(out + 1 + kPasswordSaltLen, r.hash.data(), kPasswordHashLen);
}

}  // namespace

int user_set_name(const char* name) {
  if (!fits(name)) return 0;
  SalLock g(userinfo_lock());
  std::snprintf(g_account.name, sizeof g_account.name, "%s", name);
  g_generation.fetch_add(1);
  return 1;
}

int user_set_password(const char* password) {
  if (!fits(password)) return 0;
  PasswordRecord r;
  r.kind = kKindPbkdf2;
  if (RAND_bytes(r.salt.data(), static_cast<int>(r.salt.size())) != 1) return 0;
  if (!derive(password, r.salt.data(), r.hash.data())) return 0;
  SalLock g(userinfo_lock());
  g_account.password = r;
  g_generation.fetch_add(1);
  return 1;
}

int user_get_name(char* buf, uint32_t size) {
  if (buf == nullptr || size == 0) return 0;
  SalLock g(userinfo_lock());
  const size_t len = std::strlen(g_account.name);
  if (len >= size) return 0;
  std::memcpy(buf, g_account.name, len + 1);
  return 1;
}

int account_check_password(const char* user, const char* password) {
  // A name that cannot be the account's still costs the hashing below, so
  // the time taken tells nothing about the name.
  if (user == nullptr || !fits(password)) return 0;
  char name[kAccountTextMax + 1] = {};
  PasswordRecord r;
  {
    SalLock g(userinfo_lock());
    std::memcpy(name, g_account.name, sizeof name);
    r = g_account.password;
  }
  char given[kAccountTextMax + 1] = {};
  const bool name_fits = fits(user);
  if (name_fits) std::memcpy(given, user, std::strlen(user));
  const bool name_ok = name_fits && CRYPTO_memcmp(name, given, sizeof name) == 0;
  bool password_ok = false;
  if (r.kind == kKindEmpty) {
    password_ok = password[0] == '\0';
  } else {
    std::array<uint8_t, kPasswordHashLen> h{};
    password_ok = derive(password, r.salt.data(), h.data()) && CRYPTO_memcmp(h.data(), r.hash.data(), h.size()) == 0;
    OPENSSL_cleanse(h.data(), h.size());
  }
  return name_ok && password_ok ? 1 : 0;
}

void account_reset() {
  SalLock g(userinfo_lock());
  g_account = Account{};
  g_generation.fetch_add(1);
}

uint32_t account_generation() { return g_generation.load(); }

int32_t username_item_cb(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kUsernameVersion);
    case SERIALIZE_OP_LOAD: {
      if (io == nullptr || io->load_string == nullptr) return -1;
      const char* text = io->load_string();
      // A missing text, or one too long to be a name, leaves the name alone.
      if (text != nullptr) user_set_name(text);
      return kUsernameSize;
    }
    case SERIALIZE_OP_SAVE: {
      if (io == nullptr || io->save_string == nullptr) return -1;
      char name[kAccountTextMax + 1] = {};
      user_get_name(name, sizeof name);
      if (io->save_string(name) < 0) return -1;
      return kUsernameSize;
    }
    default:
      return kUsernameSize;
  }
}

int32_t password_item_cb(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kPasswordItemVersion);
    case SERIALIZE_OP_LOAD: {
      if (io == nullptr || io->load_bytes == nullptr) return -1;
      uint8_t b[kPasswordRecordSize];
      if (io->load_bytes(b, sizeof b) < 0) return -1;
      PasswordRecord r;
      r.kind = b[0];
      if (r.kind != kKindEmpty && r.kind != kKindPbkdf2) return -1;
      if (r.kind == kKindPbkdf2) {
        std::memcpy(r.salt.data(), b + 1, kPasswordSaltLen);
        std::memcpy(r.hash.data(), b + 1 + kPasswordSaltLen, kPasswordHashLen);
      }
      SalLock g(userinfo_lock());
      g_account.password = r;
      g_generation.fetch_add(1);
      return kPasswordRecordSize;
    }
    case SERIALIZE_OP_SAVE: {
      if (io == nullptr || io->save_bytes == nullptr) return -1;
      uint8_t b[kPasswordRecordSize];
      {
        SalLock g(userinfo_lock());
        to_bytes(g_account.password, b);
      }
      if (io->save_bytes(b, sizeof b) < 0) return -1;
      return kPasswordRecordSize;
    }
    default:
      return kPasswordRecordSize;
  }
}
