#include "platform/board/flash.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/board/board_file.h"
#include "platform/os/os.h"

namespace {

struct Flash {
  std::mutex mu;  // held across the disk write of a sector, so writes are ordered
  std::vector<uint8_t> image = std::vector<uint8_t>(kFlashSize, 0xff);
  bool loaded = false;
  std::set<int> fail_erase;
  std::set<int> fail_program;
};

Flash& flash() {
  static Flash* f = new Flash;
  return *f;
}

std::string flash_dir() { return os_state_dir() + "/flash"; }

std::string sector_path(int sector) {
  char name[32];
  std::snprintf(name, sizeof name, "/sector-%02d.bin", sector);
  return flash_dir() + name;
}

void console_line(const std::string& text) { os_console_write(text.data(), text.size()); }

bool valid_sector(int sector) { return sector >= 0 && sector < kFlashSectorCount; }

// Uncached address -> flash offset; false outside the flash.
bool to_offset(uint32_t address, uint32_t size, uint32_t& offset) {
  uint32_t phys = address & 0x1fffffffU;
  uint32_t base = kFlashBase & 0x1fffffffU;
  if (phys < base || phys - base > kFlashSize || size > kFlashSize - (phys - base)) return false;
  offset = phys - base;
  return true;
}

// Lock held. Stores new contents of one sector on disk, then in memory.
int store_sector(Flash& f, int sector, const uint8_t* contents) {
  bool erased = true;
  for (uint32_t i = 0; i < kFlashSectorSize && erased; ++i) erased = contents[i] == 0xff;
  const std::string path = sector_path(sector);
  int rc = erased ? board_file_remove_durable(path) : board_file_write_atomic(path, contents, kFlashSectorSize);
  if (rc != 0) {
    console_line("flash: cannot store " + path + "\n");
    return -1;
  }
  std::memcpy(f.image.data() + static_cast<size_t>(sector) * kFlashSectorSize, contents, kFlashSectorSize);
  return 0;
}

// Lock held.
int erase_sector(Flash& f, int sector) {
  if (!f.loaded || !valid_sector(sector)) return -1;
  if (f.fail_erase.erase(sector) != 0) return -1;
  std::vector<uint8_t> blank(kFlashSectorSize, 0xff);
  return store_sector(f, sector, blank.data());
}

// Lock held. Programs count bytes at offset within one sector.
int program_sector(Flash& f, int sector, uint32_t offset, const uint8_t* data, uint32_t count) {
  if (!f.loaded || !valid_sector(sector) || offset > kFlashSectorSize || count > kFlashSectorSize - offset) {
    return -1;
  }
  if (count == 0) return 0;
  if (data == nullptr) return -1;
  if (f.fail_program.erase(sector) != 0) return -1;
  const uint8_t* cur = f.image.data() + static_cast<size_t>(sector) * kFlashSectorSize;
  std::vector<uint8_t> next(cur, cur + kFlashSectorSize);
  for (uint32_t i = 0; i < count; ++i) next[offset + i] &= data[i];
  return store_sector(f, sector, next.data());
}

// Lock held.
int load(Flash& f) {
  if (os_state_dir().empty() || board_dir_ensure(flash_dir()) != 0) {
    console_line("flash: no usable state directory\n");
    return -1;
  }
  for (int s = 0; s < kFlashSectorCount; ++s) {
    uint8_t* dst = f.image.data() + static_cast<size_t>(s) * kFlashSectorSize;
    std::vector<uint8_t> data;
    const std::string path = sector_path(s);
    int rc = board_file_read(path, data, kFlashSectorSize);
    if (rc == 0 && data.size() == kFlashSectorSize) {
      std::memcpy(dst, data.data(), kFlashSectorSize);
      continue;
    }
    std::memset(dst, 0xff, kFlashSectorSize);
    if (rc != 1) {
      std::string aside = board_file_keep_aside(path);
      console_line("flash: " + path + " is damaged; the sector reads as erased. The file was kept as " +
                   (aside.empty() ? std::string("is") : aside) + "\n");
    }
  }
  f.loaded = true;
  return 0;
}

}  // namespace

int flash_init() {
  Flash& f = flash();
  std::lock_guard<std::mutex> g(f.mu);
  return f.loaded ? 0 : load(f);
}

int flash_reload() {
  Flash& f = flash();
  std::lock_guard<std::mutex> g(f.mu);
  f.loaded = false;
  return load(f);
}

const uint8_t* flash_memory() { return flash().image.data(); }

int flash_sector_count() {
  Flash& f = flash();
  std::lock_guard<std::mutex> g(f.mu);
  return f.loaded ? kFlashSectorCount : 0;
}

uint32_t flash_sector_size() { return kFlashSectorSize; }

int flash_sector_read(int sector, void* buf, uint32_t offset, uint32_t count) {
  Flash& f = flash();
  std::lock_guard<std::mutex> g(f.mu);
  if (!f.loaded || !valid_sector(sector) || buf == nullptr || offset > kFlashSectorSize ||
      count > kFlashSectorSize - offset) {
    return -1;
  }
  std::memcpy(buf, f.image.data() + static_cast<size_t>(sector) * kFlashSectorSize + offset, count);
  return 0;
}

int flash_bank_erase(int sector, int count) {
  Flash& f = flash();
  std::lock_guard<std::mutex> g(f.mu);
  if (count <= 0 || !valid_sector(sector) || count > kFlashSectorCount - sector) return -1;
  for (int s = sector; s < sector + count; ++s) {
    if (erase_sector(f, s) != 0) return -1;
  }
  return 0;
}

int flash_block_write(int sector, const void* data, uint32_t offset, uint32_t count) {
  Flash& f = flash();
  std::lock_guard<std::mutex> g(f.mu);
  return program_sector(f, sector, offset, static_cast<const uint8_t*>(data), count);
}

int flash_erase(uint32_t address, uint32_t size, uint32_t* err_address) {
  Flash& f = flash();
  std::lock_guard<std::mutex> g(f.mu);
  uint32_t offset;
  if (!to_offset(address, size, offset) || size == 0 || offset >= kFlashSize) {
    if (err_address != nullptr) *err_address = address;
    return -1;
  }
  int first = static_cast<int>(offset / kFlashSectorSize);
  int last = static_cast<int>((offset + size - 1) / kFlashSectorSize);
  for (int s = first; s <= last; ++s) {
    if (erase_sector(f, s) != 0) {
      if (err_address != nullptr) *err_address = kFlashBase + static_cast<uint32_t>(s) * kFlashSectorSize;
      return -1;
    }
  }
  return 0;
}

int flash_program(uint32_t address, const void* data, uint32_t size, uint32_t* err_address) {
  Flash& f = flash();
  std::lock_guard<std::mutex> g(f.mu);
  uint32_t offset;
  if (!to_offset(address, size, offset) || (size > 0 && data == nullptr)) {
    if (err_address != nullptr) *err_address = address;
    return -1;
  }
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t done = 0;
  while (done < size) {
    uint32_t at = offset + done;
    int sector = static_cast<int>(at / kFlashSectorSize);
    uint32_t in_sector = at % kFlashSectorSize;
    uint32_t piece = kFlashSectorSize - in_sector < size - done ? kFlashSectorSize - in_sector : size - done;
    if (program_sector(f, sector, in_sector, p + done, piece) != 0) {
      if (err_address != nullptr) *err_address = kFlashBase + at;
      return -1;
    }
    done += piece;
  }
  return 0;
}

int flash_read(uint32_t address, void* buf, uint32_t size) {
  Flash& f = flash();
  std::lock_guard<std::mutex> g(f.mu);
  uint32_t offset;
  if (!f.loaded || buf == nullptr || !to_offset(address, size, offset)) return -1;
  std::memcpy(buf, f.image.data() + offset, size);
  return 0;
}

void flash_fail_next_erase(int sector) {
  Flash& f = flash();
  std::lock_guard<std::mutex> g(f.mu);
  f.fail_erase.insert(sector);
}

void flash_fail_next_program(int sector) {
  Flash& f = flash();
  std::lock_guard<std::mutex> g(f.mu);
  f.fail_program.insert(sector);
}

void flash_fail_clear() {
  Flash& f = flash();
  std::lock_guard<std::mutex> g(f.mu);
  f.fail_erase.clear();
  f.fail_program.clear();
}
