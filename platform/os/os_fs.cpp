// The state directory and the RAM filesystem's root inside it.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/os/os.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRamfsDir = "ramfs";
// Held locked by the one process that runs on the directory.
constexpr const char* kLockFile = "switchd.lock";

std::string& state_dir_storage() {
  static std::string* s = new std::string;
  return *s;
}

// The RAM filesystem starts empty at every start: its contents come back
// only from the flash image the system restores.
int empty_ramfs(const std::string& root) {
  std::error_code ec;
  fs::path p(root);
  auto st = fs::symlink_status(p, ec);
  if (!ec && fs::exists(st) && !fs::is_directory(st)) fs::remove(p, ec);
  if (fs::is_directory(fs::symlink_status(p, ec))) {
    for (const auto& entry : fs::directory_iterator(p, ec)) {
      std::error_code rm;
      fs::remove_all(entry.path(), rm);  // does not follow symbolic links
      if (rm) {
        std::fprintf(stderr, "switchd: cannot empty %s: %s\n", root.c_str(), rm.message().c_str());
        return -1;
      }
    }
  }
  fs::create_directory(p, ec);
  if (ec || !fs::is_directory(fs::symlink_status(p, ec))) {
    std::fprintf(stderr, "switchd: cannot create %s\n", root.c_str());
    return -1;
  }
  return 0;
}

bool under_root(const std::string& real, const std::string& real_root) {
  return real == real_root ||
         (real.size() > real_root.size() && real.compare(0, real_root.size(), real_root) == 0 &&
          real[real_root.size()] == '/');
}

// Creates the directory when missing and checks that it can be used; abs is
// its absolute, normalised name. 0, or -1 after saying why on stderr.
int prepare_state_dir(const std::string& dir, std::string& abs) {
  if (dir.empty()) {
    std::fprintf(stderr, "switchd: the state directory name is empty\n");
    return -1;
  }
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(dir), ec);
  if (ec) {
    std::fprintf(stderr, "switchd: state directory %s: %s\n", dir.c_str(), ec.message().c_str());
    return -1;
  }
  const bool existed = fs::exists(p, ec);
  fs::create_directories(p, ec);
  // A new state directory is the switch's user's alone (see main's umask);
  // an existing one keeps the mode its owner gave it.
  if (!existed) fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (!fs::is_directory(p, ec)) {
    std::fprintf(stderr, "switchd: cannot create the state directory %s: %s\n", dir.c_str(),
                 ec ? ec.message().c_str() : "not a directory");
    return -1;
  }
  if (access(p.c_str(), W_OK | X_OK) != 0) {
    std::fprintf(stderr, "switchd: the state directory %s is not writable: %s\n", dir.c_str(),
                 std::strerror(errno));
    return -1;
  }
  abs = p.lexically_normal().string();
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
  return 0;
}

}  // namespace

namespace {

// The refusal of a start on a directory another switchd holds, with the
// holder's process id when its lock file still tells it (read only: a
// refused start creates nothing).
void refuse_in_use(const std::string& abs, const std::string& lock_path) {
  long pid = 0;
  if (const int fd = open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); fd >= 0) {
    char holder[24] = {};
    const ssize_t n = pread(fd, holder, sizeof holder - 1, 0);
    close(fd);
    if (n > 0) pid = std::strtol(holder, nullptr, 10);
  }
  if (pid > 0)
    std::fprintf(stderr,
                 "switchd: the state directory %s is in use by another switchd (process %ld); stop it first, "
                 "or give this one another directory with --state\n",
                 abs.c_str(), pid);
  else
    std::fprintf(stderr,
                 "switchd: the state directory %s is in use by another switchd; stop it first, "
                 "or give this one another directory with --state\n",
                 abs.c_str());
}

}  // namespace

int os_state_dir_lock(const std::string& dir) {
  std::string abs;
  if (prepare_state_dir(dir, abs) != 0) return -1;
  const std::string path = abs + "/" + kLockFile;
  // The directory itself is locked: unlike the lock file, nobody can delete
  // it from under a running switchd while a second one starts on it. Its
  // descriptor stays open (and the lock held) until the process ends.
  const int dir_fd = open(abs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    std::fprintf(stderr, "switchd: cannot open the state directory %s: %s\n", abs.c_str(), std::strerror(errno));
    return -1;
  }
  if (flock(dir_fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK) {
      close(dir_fd);
      refuse_in_use(abs, path);
      return -1;
    }
    // A file system without locks: the lock file below says so.
    close(dir_fd);
  }
  // Never truncated on open: a refused start leaves the holder's record as
  // it was.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "switchd: cannot open the lock file %s: %s\n", path.c_str(), std::strerror(errno));
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err != EWOULDBLOCK) {
      // A file system without locks: run as before, but say so.
      std::fprintf(stderr, "switchd: cannot lock %s (%s); another switchd on this directory would not be stopped\n",
                   path.c_str(), std::strerror(err));
      return 0;
    }
    close(fd);
    refuse_in_use(abs, path);
    return -1;
  }
  // The holder's process id, for the message a refused start prints. The
  // descriptor stays open (and the lock held) until the process ends.
  char pid[24];
  const int len = std::snprintf(pid, sizeof pid, "%ld\n", static_cast<long>(getpid()));
  const bool recorded = ftruncate(fd, 0) == 0 && pwrite(fd, pid, static_cast<size_t>(len), 0) == len;
  (void)recorded;  // without it only a refused start's message lacks the number
  return 0;
}

int os_state_dir_set(const std::string& dir) {
  std::string abs;
  if (prepare_state_dir(dir, abs) != 0) return -1;
  if (empty_ramfs(abs + "/" + kRamfsDir) != 0) return -1;
  state_dir_storage() = abs;
  return 0;
}

const std::string& os_state_dir() { return state_dir_storage(); }

std::string os_fs_root() {
  const std::string& dir = os_state_dir();
  if (dir.empty()) return std::string();
  return dir + "/" + kRamfsDir;
}

int os_fs_resolve(const char* path, std::string& host_path) {
  if (path == nullptr || *path == '\0') return -1;
  const std::string root = os_fs_root();
  if (root.empty()) return -1;
  std::string_view rest(path);
  if (rest.size() >= PATH_MAX) return -1;

  // Lexical walk: ".." may not climb above the root.
  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return -1;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out = root;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }

  // Symbolic links: the longest existing prefix must really lie under the
  // root (a dangling link at the end fails here too, since opening it could
  // create a file elsewhere).
  char real_root[PATH_MAX];
  if (realpath(root.c_str(), real_root) == nullptr) return -1;
  for (size_t n = parts.size() + 1; n-- > 0;) {
    std::string prefix = root;
    for (size_t i = 0; i < n; ++i) {
      prefix += '/';
      prefix += parts[i];
    }
    struct stat st;
    if (lstat(prefix.c_str(), &st) != 0) continue;
    char real[PATH_MAX];
    if (realpath(prefix.c_str(), real) == nullptr) return -1;
    if (!under_root(real, real_root)) return -1;
    break;
  }
  host_path = out;
  return 0;
}
