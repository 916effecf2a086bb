// The one row in creation of a bridge table whose rows are made over several
// SETs (the static address table, the VLAN static table). A manager writes
// the columns of a new row one SET after another; the module keeps them here
// until the row status makes the back end apply them.
//
// One row per table: a SET for another instance is refused while a row is
// held. A row whose writes stopped is dropped after five minutes (RFC 2579's
// notReady / notInService clean-up), so a manager that went away never blocks
// the others; every claim of the same row starts the five minutes again. The
// module releases the row when the back end applied it or refused it.
//
// Used on the agent's one thread only; times are the platform clock's
// microseconds (passed in, so that tests choose them).
#pragma once

#include <cstdint>

template <typename Key, typename Record>
class SnmpPendingRow {
 public:
  static constexpr uint64_t kLifetimeUs = 300ull * 1000 * 1000;

  // The row of key, made (cleared) when no row is held; null when another
  // instance's row is held. *made tells whether it is new.
  Record* claim(const Key& key, uint64_t now_us, bool* made = nullptr) {
    expire(now_us);
    if (made != nullptr) *made = false;
    if (used_ && !(key_ == key)) return nullptr;
    if (!used_) {
      used_ = true;
      key_ = key;
      record_ = Record{};
      if (made != nullptr) *made = true;
    }
    since_us_ = now_us;
    return &record_;
  }
  // The held row when it belongs to key, else null (nothing is made).
  Record* find(const Key& key, uint64_t now_us) {
    expire(now_us);
    return used_ && key_ == key ? &record_ : nullptr;
  }
  // The held row whatever its instance (for the table walks), else null.
  const Record* held(uint64_t now_us) {
    expire(now_us);
    return used_ ? &record_ : nullptr;
  }
  const Key* key(uint64_t now_us) {
    expire(now_us);
    return used_ ? &key_ : nullptr;
  }
  void release() {
    used_ = false;
    record_ = Record{};
  }
  // Drops a row untouched for the lifetime.
  void expire(uint64_t now_us) {
    if (used_ && now_us >= since_us_ && now_us - since_us_ >= kLifetimeUs) release();
  }

 private:
  bool used_ = false;
  Key key_{};
  Record record_{};
  uint64_t since_us_ = 0;
};
