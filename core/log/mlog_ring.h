// The "MLOG" ring: the byte layout shared by the RAM log and the flash log,
// so that a flash region holds exactly the bytes of its ring.
//
// Buffer (little-endian, packed): "MLOG", u32 data size S, then S bytes of
// data: records {u32 sequence, u8 level, u32 module, u32 time, text, NUL}
// from the oldest to the newest (wrapping once to the data start), an
// 8-byte trailer {~next sequence, offset of the oldest} right after the
// newest, and at most one 4-byte wrap marker (~N ^ 0xffff) where a record
// did not fit before the end.
//
// Not thread-safe: the sink that owns the ring locks around it.
#pragma once

#include <cstdint>

#include "core/log/log_sink.h"

class MlogRing {
 public:
  static constexpr uint32_t kHeadSize = 8;
  static constexpr uint32_t kRecordFixed = 13;  // record bytes before the text
  static constexpr uint32_t kTrailerSize = 8;
  static constexpr uint32_t kMinBufferSize = 256;

  // Takes over what the buffer holds when it is a valid ring of this size;
  // otherwise the ring is empty. size must be at least kMinBufferSize.
  MlogRing(uint8_t* buffer, uint32_t size);

  // A text that cannot fit the data area with its trailer is cut.
  void append(uint8_t level, uint32_t module, uint32_t time, const char* text);
  // Empties the ring; sequence numbers go on from where they were.
  void clear();
  // Number of stored entries; *first (when given) the oldest one's sequence.
  uint32_t count(uint32_t* first) const;
  // Fills entry for entry->sequence; copies at most size - 1 text bytes.
  // true when that entry is stored.
  bool read(LogEntry* entry, char* buf, uint32_t size);

  uint32_t next_sequence() const { return next_; }
  uint8_t* buffer() const { return buf_; }
  uint32_t buffer_size() const { return size_ + kHeadSize; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  uint8_t* data() const { return buf_ + kHeadSize; }
  uint32_t word(uint32_t off) const;
  void put_word(uint32_t off, uint32_t value);
  uint32_t record_len(uint32_t rec) const;
  uint32_t next_record(uint32_t rec) const;
  // Length of a record that lies whole inside the data area, or 0.
  uint32_t checked_record_len(uint32_t rec) const;
  void restore();

  uint8_t* buf_;
  uint32_t size_;         // S
  uint32_t next_ = 0;     // N
  uint32_t oldest_ = kNone;
  uint32_t write_ = 0;    // W, where the trailer stands
  uint32_t newest_len_ = 0;
  uint32_t wrap_ = kNone;  // P
  uint32_t cursor_ = kNone;
  uint32_t cursor_seq_ = 0;
};
