// Partition image: a 16-byte header (magic, total length, CRC-32 of the
// strings, reserved; little-endian) and then "name=value\0" strings ending
// with an empty string.
#include "platform/board/nvram.h"

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/board/board_file.h"
#include "platform/board/crc32.h"
#include "platform/os/os.h"

namespace {

constexpr uint32_t kNvramMagic = 0x4d52564e;  // "NVRM"
constexpr size_t kHeaderSize = 16;
constexpr size_t kRetiredKeepBytes = 1024 * 1024;

struct Nvram {
  std::mutex mu;
  std::map<std::string, std::unique_ptr<std::string>> vars;
  // Values replaced or removed, kept a while for readers still holding them.
  std::deque<std::unique_ptr<std::string>> retired;
  size_t retired_bytes = 0;
};

Nvram& nv() {
  static Nvram* n = new Nvram;
  return *n;
}

OsMutex& board_lock() {
  static OsMutex* m = new OsMutex(true, "nvram");
  return *m;
}

std::string file_path() {
  const std::string& dir = os_state_dir();
  return dir.empty() ? std::string() : dir + "/nvram.bin";
}

// Lock held.
void retire(Nvram& n, std::unique_ptr<std::string> old) {
  n.retired_bytes += old->size() + 1;
  n.retired.push_back(std::move(old));
  while (n.retired_bytes > kRetiredKeepBytes && n.retired.size() > 1) {
    n.retired_bytes -= n.retired.front()->size() + 1;
    n.retired.pop_front();
  }
}

void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Lock held.
size_t strings_size(const Nvram& n) {
  size_t total = 1;  // the closing empty string
  for (const auto& [name, value] : n.vars) total += name.size() + 1 + value->size() + 1;
  return total;
}

// Lock held.
void append_strings(const Nvram& n, std::vector<uint8_t>& out) {
  for (const auto& [name, value] : n.vars) {
    out.insert(out.end(), name.begin(), name.end());
    out.push_back('=');
    out.insert(out.end(), value->begin(), value->end());
    out.push_back(0);
  }
  out.push_back(0);
}

// Checks an image and fills vars. Returns null, or what is wrong.
const char* parse_image(const std::vector<uint8_t>& img, std::map<std::string, std::unique_ptr<std::string>>& vars) {
  if (img.size() < kHeaderSize + 1) return "too short";
  if (get_u32(img.data()) != kNvramMagic) return "bad magic";
  uint32_t len = get_u32(img.data() + 4);
  if (len != img.size()) return "length does not match the file";
  if (len > kNvramPartitionSize) return "larger than the partition";
  const uint8_t* data = img.data() + kHeaderSize;
  size_t data_len = len - kHeaderSize;
  if (crc32_of(data, data_len) != get_u32(img.data() + 8)) return "checksum mismatch";
  size_t pos = 0;
  for (;;) {
    const void* nul = std::memchr(data + pos, 0, data_len - pos);
    if (nul == nullptr) return "unterminated entry";
    size_t end = static_cast<size_t>(static_cast<const uint8_t*>(nul) - data);
    if (end == pos) {
      if (end + 1 != data_len) return "data after the last entry";
      return nullptr;
    }
    std::string entry(reinterpret_cast<const char*>(data + pos), end - pos);
    size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) return "entry without a name";
    vars[entry.substr(0, eq)] = std::make_unique<std::string>(entry.substr(eq + 1));
    pos = end + 1;
  }
}

bool valid_name(const char* name) { return name != nullptr && *name != '\0' && std::strchr(name, '=') == nullptr; }

}  // namespace

int nvram_init() {
  Nvram& n = nv();
  std::lock_guard<OsMutex> board(board_lock());
  std::map<std::string, std::unique_ptr<std::string>> loaded;
  const std::string path = file_path();
  if (!path.empty()) {
    std::vector<uint8_t> img;
    int rc = board_file_read(path, img, kNvramPartitionSize);
    const char* problem = nullptr;
    if (rc < 0) {
      problem = img.size() > kNvramPartitionSize ? "larger than the partition" : "unreadable";
    } else if (rc == 0) {
      problem = parse_image(img, loaded);
    }
    if (problem != nullptr) {
      loaded.clear();
      std::string aside = board_file_keep_aside(path);
      os_console_printf(
          "NVRAM: nvram.bin is damaged (%s); starting with an empty NVRAM. The file was kept as %s\n", problem,
          aside.empty() ? "is (it could not be renamed)" : aside.c_str());
    }
  }
  std::lock_guard<std::mutex> g(n.mu);
  for (auto& [name, value] : n.vars) retire(n, std::move(value));
  n.vars = std::move(loaded);
  return kNvramOk;
}

const char* nvram_get(const char* name) {
  if (name == nullptr) return nullptr;
  Nvram& n = nv();
  std::lock_guard<std::mutex> g(n.mu);
  auto it = n.vars.find(name);
  return it == n.vars.end() ? nullptr : it->second->c_str();
}

int nvram_set(const char* name, const char* value) {
  if (!valid_name(name) || value == nullptr) return kNvramInvalid;
  Nvram& n = nv();
  std::lock_guard<std::mutex> g(n.mu);
  auto& slot = n.vars[name];
  if (slot && *slot == value) return kNvramOk;
  if (slot) retire(n, std::move(slot));
  slot = std::make_unique<std::string>(value);
  return kNvramOk;
}

int nvram_unset(const char* name) {
  if (name == nullptr) return kNvramInvalid;
  Nvram& n = nv();
  std::lock_guard<std::mutex> g(n.mu);
  auto it = n.vars.find(name);
  if (it != n.vars.end()) {
    retire(n, std::move(it->second));
    n.vars.erase(it);
  }
  return kNvramOk;
}

int nvram_getall(char* buf, int size) {
  if (buf == nullptr || size <= 0) return -1;
  Nvram& n = nv();
  std::lock_guard<std::mutex> g(n.mu);
  if (strings_size(n) > static_cast<size_t>(size)) return -1;
  std::vector<uint8_t> out;
  append_strings(n, out);
  std::memcpy(buf, out.data(), out.size());
  return 0;
}

int nvram_commit() {
  Nvram& n = nv();
  std::lock_guard<OsMutex> board(board_lock());
  std::vector<uint8_t> img(kHeaderSize);
  {
    std::lock_guard<std::mutex> g(n.mu);
    size_t total = kHeaderSize + strings_size(n);
    if (total > kNvramPartitionSize) {
      os_console_printf("NVRAM: commit refused: %zu bytes do not fit the %zu-byte partition\n", total,
                        kNvramPartitionSize);
      return kNvramNoSpace;
    }
    img.reserve(total);
    append_strings(n, img);
  }
  put_u32(img.data(), kNvramMagic);
  put_u32(img.data() + 4, static_cast<uint32_t>(img.size()));
  put_u32(img.data() + 8, crc32_of(img.data() + kHeaderSize, img.size() - kHeaderSize));
  put_u32(img.data() + 12, 0);
  const std::string path = file_path();
  if (path.empty() || board_file_write_atomic(path, img.data(), img.size()) != 0) {
    os_console_printf("NVRAM: commit failed: cannot write %s%s\n", path.empty() ? "nvram.bin" : path.c_str(),
                      path.empty() ? " (no state directory)" : "");
    return kNvramIoError;
  }
  return kNvramOk;
}

void nvram_lock() { board_lock().lock(); }
void nvram_unlock() { board_lock().unlock(); }
