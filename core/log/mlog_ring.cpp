#include "core/log/mlog_ring.h"

#include <cstring>

#include "core/proto/byte_order.h"

namespace {

constexpr uint8_t kMagic[4] = {'M', 'L', 'O', 'G'};
constexpr uint32_t kWrapXor = 0x0000ffff;

}  // namespace

MlogRing::MlogRing(uint8_t* buffer, uint32_t size) : buf_(buffer), size_(size - kHeadSize) { restore(); }

uint32_t MlogRing::word(uint32_t off) const { return le32_get(data() + off); }

void MlogRing::put_word(uint32_t off, uint32_t value) { le32_put(data() + off, value); }

uint32_t MlogRing::record_len(uint32_t rec) const {
  const char* text = reinterpret_cast<const char*>(data() + rec + kRecordFixed);
  return kRecordFixed + static_cast<uint32_t>(strnlen(text, size_ - rec - kRecordFixed)) + 1;
}

uint32_t MlogRing::checked_record_len(uint32_t rec) const {
  if (rec >= size_ || size_ - rec <= kRecordFixed) return 0;
  const uint8_t* text = data() + rec + kRecordFixed;
  const void* nul = std::memchr(text, 0, size_ - rec - kRecordFixed);
  if (nul == nullptr) return 0;
  return kRecordFixed + static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - text) + 1;
}

uint32_t MlogRing::next_record(uint32_t rec) const {
  uint32_t next = rec + record_len(rec);
  return next == size_ || next == wrap_ ? 0 : next;
}

void MlogRing::append(uint8_t level, uint32_t module, uint32_t time, const char* text) {
  if (text == nullptr) return;
  uint32_t text_len = static_cast<uint32_t>(strnlen(text, size_));
  const uint32_t room = size_ - kTrailerSize - kRecordFixed - 1;
  if (text_len > room) text_len = room;
  const uint32_t rec_len = kRecordFixed + text_len + 1;

  if (write_ + rec_len + kTrailerSize > size_) {
    if (oldest_ != kNone && oldest_ >= write_) oldest_ = 0;
    put_word(write_, ~next_ ^ kWrapXor);
    wrap_ = write_;
    write_ = 0;
  }

  if (oldest_ == kNone) {
    oldest_ = 0;
  } else {
    while (oldest_ >= write_ && oldest_ < write_ + rec_len + kTrailerSize) {
      oldest_ = next_record(oldest_);
      if (oldest_ == 0) {
        wrap_ = kNone;
        break;
      }
    }
  }

  if (write_ == 0) {
    std::memcpy(buf_, kMagic, sizeof kMagic);
    le32_put(buf_ + 4, size_);
  }

  uint8_t* rec = data() + write_;
  le32_put(rec, next_);
  rec[4] = level;
  le32_put(rec + 5, module);
  le32_put(rec + 9, time);
  std::memcpy(rec + kRecordFixed, text, text_len);
  rec[kRecordFixed + text_len] = 0;
  write_ += rec_len;
  ++next_;
  newest_len_ = rec_len;

  put_word(write_, ~next_);
  put_word(write_ + 4, oldest_);
}

void MlogRing::clear() {
  oldest_ = kNone;
  newest_len_ = 0;
  wrap_ = kNone;
  write_ = 0;
  cursor_ = kNone;
  buf_[0] = 0;
}

uint32_t MlogRing::count(uint32_t* first) const {
  if (oldest_ == kNone) {
    if (first != nullptr) *first = 0;
    return 0;
  }
  uint32_t oldest_seq = word(oldest_);
  uint32_t newest = write_ >= newest_len_ ? write_ - newest_len_ : write_ + size_ - newest_len_;
  if (first != nullptr) *first = oldest_seq;
  return word(newest) - oldest_seq + 1;
}

bool MlogRing::read(LogEntry* entry, char* buf, uint32_t size) {
  if (entry == nullptr) return false;
  uint32_t first = 0;
  uint32_t n = count(&first);
  uint32_t wanted = entry->sequence;
  if (wanted - first >= n) return false;

  uint32_t rec;
  if (cursor_ != kNone && cursor_seq_ + 1 == wanted && wanted != first) {
    // The record before the wanted one is still stored, so the cursor still
    // points at it.
    rec = next_record(cursor_);
  } else {
    rec = oldest_;
    for (uint32_t i = 0; i < n && word(rec) != wanted; ++i) rec = next_record(rec);
    if (word(rec) != wanted) return false;
  }
  cursor_ = rec;
  cursor_seq_ = wanted;

  const uint8_t* p = data() + rec;
  entry->level = p[4];
  entry->module = le32_get(p + 5);
  entry->time = le32_get(p + 9);
  if (buf != nullptr && size != 0) {
    uint32_t len = record_len(rec) - kRecordFixed - 1;
    if (len > size - 1) len = size - 1;
    std::memcpy(buf, p + kRecordFixed, len);
    buf[len] = 0;
    entry->text = buf;
  } else {
    entry->text = nullptr;
  }
  return true;
}

// Rebuilds the ring state from the buffer, trusting nothing: every word read
// lies inside the data area, every accepted record ends with its NUL inside
// it, and the walk ends after at most one pass over the area.
void MlogRing::restore() {
  if (std::memcmp(buf_, kMagic, sizeof kMagic) != 0) return;
  if (le32_get(buf_ + 4) != size_) {
    clear();
    return;
  }

  uint32_t pos = 0;
  uint32_t seq = word(0);
  const uint32_t seq_at_start = seq;
  uint32_t last = kNone;
  for (;;) {
    if (pos > size_ - 4) return clear();
    uint32_t v = word(pos);
    if (v == seq) {
      uint32_t len = checked_record_len(pos);
      if (len == 0) return clear();
      last = pos;
      ++seq;
      pos += len;
      continue;
    }
    if (v != ~seq || last == kNone || pos > size_ - kTrailerSize) return clear();
    break;
  }
  write_ = pos;
  next_ = seq;
  newest_len_ = write_ - last;
  uint32_t oldest = word(pos + 4);
  if (oldest >= size_) return clear();
  oldest_ = oldest;
  if (oldest_ == 0) return;

  // Older records lie beyond the trailer, up to a wrap marker (or round to
  // the trailer again).
  if (oldest_ < write_ + kTrailerSize) return clear();
  pos = oldest_;
  if (pos > size_ - 4) return clear();
  seq = word(pos);
  bool wrapped = false;
  for (;;) {
    if (pos == size_) {
      if (wrapped) return clear();
      wrapped = true;
      pos = 0;
    }
    if (!wrapped && pos < write_ + kTrailerSize) return clear();
    if (wrapped && pos > write_) return clear();
    if (pos > size_ - 4) return clear();
    uint32_t v = word(pos);
    if (v == seq && !(wrapped && pos == write_)) {
      uint32_t len = checked_record_len(pos);
      if (len == 0) return clear();
      ++seq;
      pos += len;
      continue;
    }
    if (v == ~seq && wrapped && pos == write_ && seq == next_) return;
    if (v == (~seq ^ kWrapXor) && !wrapped && seq == seq_at_start) {
      wrap_ = pos;
      return;
    }
    return clear();
  }
}
