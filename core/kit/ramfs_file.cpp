#include "core/kit/ramfs_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include "core/kit/ramfs_flash.h"
#include "platform/os/os.h"

namespace fs = std::filesystem;

namespace {

struct SyncGuard {
  SyncGuard() { ramfs_sync_lock(); }
  ~SyncGuard() { ramfs_sync_unlock(); }
  SyncGuard(const SyncGuard&) = delete;
  SyncGuard& operator=(const SyncGuard&) = delete;
};

int resolve_file(const char* path, std::string& host) {
  if (os_fs_resolve(path, host) != 0 || host == os_fs_root()) return kRamfsBadPath;
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(host, ec))) return kRamfsBadPath;
  return 0;
}

std::optional<std::vector<uint8_t>> read_host(const std::string& host) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(host, ec))) return std::nullopt;
  std::ifstream in(host, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file whole: readers never see half of it.
int write_host(const std::string& host, const void* data, size_t len) {
  std::error_code ec;
  fs::create_directories(fs::path(host).parent_path(), ec);
  if (ec) return -1;
  const std::string tmp = host + kRamfsTempSuffix;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return -1;
    if (len > 0) out.write(static_cast<const char*>(data), static_cast<std::streamsize>(len));
    if (!out) {
      fs::remove(tmp, ec);
      return -1;
    }
  }
  fs::rename(tmp, host, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return -1;
  }
  return 0;
}

}  // namespace

int ramfs_file_write(const char* path, const void* data, size_t len) {
  if (data == nullptr && len > 0) return kRamfsBadPath;
  SyncGuard guard;
  std::string host;
  if (int rc = resolve_file(path, host); rc != 0) return rc;
  std::optional<std::vector<uint8_t>> old = read_host(host);
  if (write_host(host, data, len) != 0) return -1;
  int rc = flashFsSync();
  if (rc == kRamfsNoRoom) {
    std::error_code ec;
    if (old) {
      write_host(host, old->data(), old->size());
    } else {
      fs::remove(host, ec);
    }
  }
  return rc;
}

int ramfs_file_read(const char* path, std::vector<uint8_t>& out) {
  std::string host;
  if (int rc = resolve_file(path, host); rc != 0) return rc;
  std::optional<std::vector<uint8_t>> data = read_host(host);
  if (!data) return kRamfsNotFound;
  out = std::move(*data);
  return 0;
}

int ramfs_file_remove(const char* path) {
  SyncGuard guard;
  std::string host;
  if (int rc = resolve_file(path, host); rc != 0) return rc;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(host, ec))) return kRamfsNotFound;
  if (!fs::remove(host, ec) || ec) return -1;
  return flashFsSync();
}
