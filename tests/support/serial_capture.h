// The serial console captured in memory while the object lives: what the
// system writes to the serial line is read back with text(), and the
// console goes back to the standard descriptors afterwards. A memory file,
// not a pipe, so that a test that prints much never blocks or loses output.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/os/os.h"

class SerialCapture {
 public:
  SerialCapture() : fd_(memfd_create("serial-console", MFD_CLOEXEC)) {
    if (fd_ >= 0) os_console_set_fds(STDIN_FILENO, fd_);
  }
  ~SerialCapture() {
    os_console_set_fds(STDIN_FILENO, STDOUT_FILENO);
    if (fd_ >= 0) close(fd_);
  }
  SerialCapture(const SerialCapture&) = delete;
  SerialCapture& operator=(const SerialCapture&) = delete;

  bool ok() const { return fd_ >= 0; }
  // The descriptor the console writes to, for a test that binds other input.
  int fd() const { return fd_; }
  // What the serial console printed since the last call.
  std::string text() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = pread(fd_, buf, sizeof buf, seen_)) > 0) {
      out.append(buf, static_cast<size_t>(n));
      seen_ += n;
    }
    return out;
  }

 private:
  int fd_;
  off_t seen_ = 0;
};
