#include "core/kit/ramfs_flash.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/proto/byte_order.h"
#include "core/kit/flash_layout.h"
#include "platform/board/crc32.h"
#include "platform/board/flash.h"
#include "platform/board/nvram.h"
#include "platform/os/os.h"
#include "platform/os/printf.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kFormat[4] = {'R', 'F', 'S', 'I'};
constexpr uint32_t kCrcOffset = 16;
constexpr uint32_t kEntryHead = 8;
constexpr uint8_t kKindFile = 1;
constexpr uint8_t kKindDir = 2;
constexpr size_t kPathMax = 1024;

// Until the image has been loaded into "/", a write-back would replace the
// files in flash with an empty directory.
std::atomic<bool> g_mounted{false};

OsMutex& sync_mutex() {
  static OsMutex* m = new OsMutex(true, "flashsync");
  return *m;
}

uint32_t image_crc(std::span<const uint8_t> used) {
  // Callers pass at least a header; a shorter span has no CRC field to skip.
  if (used.size() < kCrcOffset + 4) return crc32_of(used.data(), used.size());
  std::vector<uint8_t> copy(used.begin(), used.end());
  le32_put(copy.data() + kCrcOffset, 0);
  return crc32_of(copy.data(), copy.size());
}

// A relative path of plain names: nothing that could climb out of "/".
bool path_safe(const std::string& path) {
  if (path.empty() || path.size() > kPathMax || path.front() == '/' || path.back() == '/') return false;
  if (path.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

bool is_temp_name(const std::string& path) { return path.ends_with(kRamfsTempSuffix); }

int write_host_file(const std::string& host_path, const std::vector<uint8_t>& data) {
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  if (!out) return -1;
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return out ? 0 : -1;
}

int load_entries(const std::vector<RamfsEntry>& entries) {
  for (const RamfsEntry& e : entries) {
    std::string host;
    if (os_fs_resolve(("/" + e.path).c_str(), host) != 0) return -1;
    std::error_code ec;
    if (e.directory) {
      fs::create_directories(host, ec);
      if (ec) return -1;
      continue;
    }
    fs::create_directories(fs::path(host).parent_path(), ec);
    if (ec || write_host_file(host, e.data) != 0) return -1;
  }
  return 0;
}

// Sync lock held.
int write_image(const std::vector<uint8_t>& image) {
  const uint32_t sector = flash_sector_size();
  std::vector<uint8_t> region(kRamfsImageSize, 0xff);
  std::copy(image.begin(), image.end(), region.begin());
  uint32_t err = 0;
  // The header's sector goes first and comes back last: until the whole
  // image is in place no valid header exists.
  if (flash_erase(kRamfsImageAddress, sector, &err) != 0) {
    con_printf("flashFsSync: Can't erase region at %d\n", static_cast<int>(err));
    return -1;
  }
  for (uint32_t off = sector; off < kRamfsImageSize; off += sector) {
    if (flash_erase(kRamfsImageAddress + off, sector, &err) != 0) {
      con_printf("flashFsSync: Can't erase region at %d\n", static_cast<int>(err));
      return -1;
    }
    if (flash_program(kRamfsImageAddress + off, region.data() + off, sector, &err) != 0) {
      con_printf("flashFsSync: Can't program region at %d\n", static_cast<int>(err));
      return -1;
    }
  }
  if (flash_program(kRamfsImageAddress, region.data(), sector, &err) != 0) {
    con_printf("flashFsSync: Can't program region at %d\n", static_cast<int>(err));
    return -1;
  }
  return 0;
}

}  // namespace

int ramfs_image_build(const std::vector<RamfsEntry>& entries, std::vector<uint8_t>& image) {
  image.assign(kRamfsImageHeaderSize, 0);
  for (const RamfsEntry& e : entries) {
    if (!path_safe(e.path)) return -1;
    size_t need = kEntryHead + e.path.size() + (e.directory ? 0 : e.data.size());
    if (need > kRamfsImageSize - image.size()) return -2;
    uint8_t head[kEntryHead] = {e.directory ? kKindDir : kKindFile, 0, static_cast<uint8_t>(e.path.size()),
                                static_cast<uint8_t>(e.path.size() >> 8)};
    le32_put(head + 4, e.directory ? 0 : static_cast<uint32_t>(e.data.size()));
    image.insert(image.end(), head, head + kEntryHead);
    image.insert(image.end(), e.path.begin(), e.path.end());
    if (!e.directory) image.insert(image.end(), e.data.begin(), e.data.end());
  }
  std::memcpy(image.data(), kFormat, sizeof kFormat);
  le32_put(image.data() + 4, static_cast<uint32_t>(image.size()));
  le32_put(image.data() + 8, static_cast<uint32_t>(entries.size()));
  le32_put(image.data() + 12, kRamfsImageMagic);
  le32_put(image.data() + kCrcOffset, image_crc(image));
  return 0;
}

int ramfs_image_parse(std::span<const uint8_t> image, std::vector<RamfsEntry>& entries) {
  entries.clear();
  if (image.size() < kRamfsImageHeaderSize || le32_get(image.data() + 12) != kRamfsImageMagic) return -1;
  if (std::memcmp(image.data(), kFormat, sizeof kFormat) != 0) return -1;
  uint32_t used = le32_get(image.data() + 4);
  uint32_t count = le32_get(image.data() + 8);
  if (used < kRamfsImageHeaderSize || used > image.size() || used > kRamfsImageSize) return -1;
  std::span<const uint8_t> body = image.first(used);
  if (image_crc(body) != le32_get(image.data() + kCrcOffset)) return -1;

  size_t pos = kRamfsImageHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    if (used - pos < kEntryHead) return -1;
    const uint8_t* h = body.data() + pos;
    uint8_t kind = h[0];
    size_t path_len = static_cast<size_t>(h[2]) | static_cast<size_t>(h[3]) << 8;
    size_t data_len = le32_get(h + 4);
    pos += kEntryHead;
    if ((kind != kKindFile && kind != kKindDir) || (kind == kKindDir && data_len != 0)) return -1;
    if (path_len > used - pos || data_len > used - pos - path_len) return -1;
    RamfsEntry e;
    e.path.assign(reinterpret_cast<const char*>(body.data() + pos), path_len);
    e.directory = kind == kKindDir;
    if (!path_safe(e.path)) return -1;
    pos += path_len;
    e.data.assign(body.begin() + static_cast<std::ptrdiff_t>(pos),
                  body.begin() + static_cast<std::ptrdiff_t>(pos + data_len));
    pos += data_len;
    entries.push_back(std::move(e));
  }
  if (pos != used) return -1;
  return 0;
}

int ramfs_snapshot(std::vector<RamfsEntry>& entries) {
  entries.clear();
  const std::string root = os_fs_root();
  if (root.empty()) return -1;
  std::error_code ec;
  size_t total = kRamfsImageHeaderSize;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path rel = it->path().lexically_relative(root);
    RamfsEntry e;
    e.path = rel.generic_string();
    if (is_temp_name(e.path)) continue;
    fs::file_status st = it->symlink_status(ec);
    if (ec) return -1;
    if (fs::is_directory(st)) {
      e.directory = true;
    } else if (fs::is_regular_file(st)) {
      uintmax_t size = it->file_size(ec);
      if (ec) return -1;
      if (size > kRamfsImageSize) return -2;
      std::ifstream in(it->path(), std::ios::binary);
      if (!in) return -1;
      e.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      continue;  // links and devices have no place in the image
    }
    total += kEntryHead + e.path.size() + e.data.size();
    if (total > kRamfsImageSize) return -2;
    entries.push_back(std::move(e));
  }
  if (ec) return -1;
  std::sort(entries.begin(), entries.end(), [](const RamfsEntry& a, const RamfsEntry& b) { return a.path < b.path; });
  return 0;
}

void ramfs_sync_lock() { sync_mutex().lock(); }
void ramfs_sync_unlock() { sync_mutex().unlock(); }

int ramfs_flash_mount() {
  std::lock_guard<OsMutex> lock(sync_mutex());
  std::vector<uint8_t> image(kRamfsImageSize);
  nvram_lock();
  int rc = flash_read(kRamfsImageAddress, image.data(), kRamfsImageSize);
  nvram_unlock();
  if (os_fs_root().empty()) {
    con_printf("mount ramfs failed\n");
    return -1;
  }
  g_mounted = true;
  if (rc != 0 || le32_get(image.data() + 12) != kRamfsImageMagic) return 0;
  std::vector<RamfsEntry> entries;
  if (ramfs_image_parse(image, entries) != 0) {
    con_printf("ramfs: the flash image is damaged; \"/\" starts empty\n");
    return 0;
  }
  if (load_entries(entries) != 0) con_printf("ramfs: the flash image could not be restored whole\n");
  return 0;
}

int flashFsSync() {
  std::lock_guard<OsMutex> lock(sync_mutex());
  if (!g_mounted) return -1;
  std::vector<RamfsEntry> entries;
  std::vector<uint8_t> image;
  int rc = ramfs_snapshot(entries);
  if (rc == 0) rc = ramfs_image_build(entries, image);
  if (rc == -2) {
    con_printf("flashFsSync: the files do not fit the %u-byte flash image; flash unchanged\n", kRamfsImageSize);
    return -2;
  }
  if (rc != 0) return -1;
  return write_image(image);
}

int flash_sync_hook() { return flashFsSync(); }
