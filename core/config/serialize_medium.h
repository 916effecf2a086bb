// Storage media of the configuration store. A medium is a table of sixteen
// operations followed by its own state, so that the store and the item
// callbacks never know where the bytes go:
//   "NVRAM" one NVRAM variable per item (the saved settings),
//   "RAM"   the factory-defaults image (a length word, then every item's
//           record back to back in registration order),
//   "DUMP"  the console, printing items as hexadecimal byte lists in the
//           image's layout.
// A medium is used by one store operation at a time, under the store's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/config/config_item.h"

// Capability bits (slot 13).
inline constexpr uint32_t kMediumPositional = 1u << 0;   // items lie at byte positions; the store seeks
inline constexpr uint32_t kMediumStoredSizes = 1u << 1;  // the stored size of an item is known
inline constexpr uint32_t kMediumTotalSize = 1u << 2;    // the total size of the medium is known

struct SerializeMedium {
  // Slots 0..15, in this order.
  void (*construct)(const void* arg, SerializeMedium* m);
  int32_t (*open)(int for_write, SerializeMedium* m);  // start position, or -1
  int32_t (*close)(SerializeMedium* m);                // 0 or -1
  int32_t (*begin_item)(const char* name, SerializeMedium* m, uint32_t version);  // 1 or 0
  int32_t (*end_item)(SerializeMedium* m);                                        // 1 or 0
  int32_t (*stored_size)(SerializeMedium* m);
  int32_t (*stored_version)(SerializeMedium* m);
  int32_t (*read_bytes)(uint32_t count, uint8_t* buffer, SerializeMedium* m);
  int32_t (*write_bytes)(uint32_t count, const uint8_t* buffer, SerializeMedium* m);
  const char* (*read_text)(SerializeMedium* m);
  int32_t (*write_text)(const char* text, SerializeMedium* m);  // 1, 0 or -1
  int32_t (*seek)(int32_t position, SerializeMedium* m);        // 1, 0 or -1
  const char* (*name)(SerializeMedium* m);
  uint32_t (*capabilities)(SerializeMedium* m);
  int32_t (*total_size)(SerializeMedium* m);
  ConfigGroupMask (*accepted_mask)(SerializeMedium* m);

  const void* arg = nullptr;
  ConfigGroupMask accepted = 0xffffffffu;
  // Set by the store before each begin_item: the item is a text item. The
  // NVRAM medium uses it so that a text that happens to begin with "#" is
  // never taken for an encoded record.
  bool item_is_string = false;
};

// ---- NVRAM -------------------------------------------------------------------

inline constexpr size_t kNvramMediumBufferSize = 131072;

struct NvramMedium : SerializeMedium {
  const char* prefix = "";
  char item[64] = {};
  bool item_open = false;
  uint8_t* buffer = nullptr;  // work buffer (tag "nvram_medium"), only while open
  uint32_t text_len = 0;      // writing: characters in buffer
  int32_t position = 0;       // reading: position in the decoded bytes
  int32_t decoded_len = -1;   // reading: -1 until decoded, -2 when undecodable
  uint32_t version = 0;
  int mode = 0;  // 0 closed, 1 reading, 2 writing
  bool written = false;
  bool encoded = false;  // the value was written as bytes ("#" text)
  uint32_t acc = 0;
  int acc_bits = 0;
  // Writing: every variable this session changed, with its value before
  // (absent: second is false), so that a failed commit can put them back.
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> journal;
  // Null: the board's NVRAM. Otherwise the variables are this table's, and
  // a commit stores nothing anywhere else.
  std::map<std::string, std::string>* vars = nullptr;
};

// prefix: put before every variable name ("" for the system's medium).
void serialize_medium_nvram_setup(NvramMedium* m, const char* prefix, ConfigGroupMask accepted);
// The same layout of variables, kept in vars instead of the NVRAM (copies of
// the running settings). The medium counts in no NVRAM figure.
void serialize_medium_memory_setup(NvramMedium* m, std::map<std::string, std::string>* vars,
                                   ConfigGroupMask accepted);

// What NVRAM writes cost, counted over the life of the process.
struct ConfigNvramStats {
  uint64_t commits = 0;
  uint64_t failed_commits = 0;
  uint64_t values_set = 0;       // variables written (changed or not)
  uint64_t value_bytes_set = 0;  // their name and value bytes
};
ConfigNvramStats config_nvram_stats();

// The text that "firmware_version" holds on this board.
// "<board name>/1.0.3/sdk-robo-5.4.4".
void config_firmware_version_text(char* out, size_t size);

// ---- RAM (the factory-defaults image) ---------------------------------------

struct RamMedium : SerializeMedium {
  const uint8_t* image = nullptr;  // reading
  uint8_t* wimage = nullptr;       // writing (null for a read-only image)
  size_t capacity = 0;             // bytes the image span holds
  int mode = 0;
  bool item_open = false;
  uint32_t position = 0;
};

// A read-only image.
void serialize_medium_ram_setup(RamMedium* m, std::span<const uint8_t> image, ConfigGroupMask accepted);
// An image that may also be written (its span is the room available).
void serialize_medium_ram_setup_writable(RamMedium* m, std::span<uint8_t> image, ConfigGroupMask accepted);

// ---- DUMP ----------------------------------------------------------------------

struct DumpMedium : SerializeMedium {
  int mode = 0;
  bool item_open = false;
  char item[64] = {};
  uint32_t position = 0;
  uint32_t item_bytes = 0;
};

void serialize_medium_dump_setup(DumpMedium* m, ConfigGroupMask accepted);
