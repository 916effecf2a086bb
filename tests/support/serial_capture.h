// The serial console captured in a pipe while the object lives: what the
// system writes to the serial line is read back with text(), and the
// console goes back to the standard descriptors afterwards.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/os/os.h"

class SerialCapture {
 public:
  SerialCapture() {
    if (pipe2(fds_, O_NONBLOCK) == 0) os_console_set_fds(STDIN_FILENO, fds_[1]);
  }
  ~SerialCapture() {
    os_console_set_fds(STDIN_FILENO, STDOUT_FILENO);
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  SerialCapture(const SerialCapture&) = delete;
  SerialCapture& operator=(const SerialCapture&) = delete;

  bool ok() const { return fds_[1] >= 0; }
  // What the serial console printed since the last call.
  std::string text() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }

 private:
  int fds_[2] = {-1, -1};
};
