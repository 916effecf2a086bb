// The control socket's server: one thread "ctl" serving every client.
#include "platform/ctl/ctl.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <string>

#include "platform/os/os.h"

namespace {

constexpr size_t kMaxClients = 16;
// A client that does not read its replies is dropped before it costs much.
constexpr size_t kMaxPendingOutput = 1 << 20;
constexpr int kCtlThreadPriority = 8;
constexpr size_t kCtlStack = 131072;

struct Client {
  int fd = -1;
  std::string in;
  std::string out;
  bool discarding = false;  // inside an overlong line, until its newline
  bool closing = false;     // close once out is written
};

struct Server {
  std::mutex mu;
  std::condition_variable cv;
  bool running = false;
  bool stop = false;
  bool ended = false;
  std::string path;
  int listen_fd = -1;
  int wake_rd = -1;
  int wake_wr = -1;
  bool atexit_set = false;
};

// Never destroyed: the atexit handler and the thread may outlive statics.
Server& server() {
  static Server* s = new Server;
  return *s;
}

void queue_reply(Client& c, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) {
    c.out += l;
    c.out += '\n';
  }
}

bool line_printable(std::string_view line) {
  for (unsigned char ch : line) {
    if ((ch < 0x20 && ch != '\t') || ch == 0x7f) return false;
  }
  return true;
}

void handle_line(Client& c, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string> reply;
  if (!line_printable(line)) {
    reply.emplace_back("err control characters in line");
  } else {
    ctl_execute(line, reply);
  }
  queue_reply(c, reply);
}

// Splits what arrived into lines; an overlong line is answered once and
// skipped up to its newline.
void handle_input(Client& c, const char* data, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    const char ch = data[i];
    if (ch == '\n') {
      if (c.discarding) {
        c.discarding = false;
      } else {
        handle_line(c, c.in);
      }
      c.in.clear();
      continue;
    }
    if (c.discarding) continue;
    if (c.in.size() >= kCtlMaxLine + 1) {  // room for a trailing '\r'
      c.in.clear();
      c.discarding = true;
      queue_reply(c, {"err line too long"});
      continue;
    }
    c.in.push_back(ch);
  }
}

void flush_output(Client& c) {
  while (!c.out.empty()) {
    const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      c.out.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    c.closing = true;  // peer gone
    c.out.clear();
    return;
  }
}

void serve(Server& s) {
  std::list<Client> clients;
  std::vector<pollfd> fds;
  for (;;) {
    {
      std::lock_guard<std::mutex> lk(s.mu);
      if (s.stop) break;
    }
    fds.clear();
    fds.push_back(pollfd{s.wake_rd, POLLIN, 0});
    fds.push_back(pollfd{s.listen_fd, POLLIN, 0});
    for (Client& c : clients) {
      // A closing client is only waited on to take its last replies.
      short ev = c.closing ? 0 : POLLIN;
      if (!c.out.empty()) ev |= POLLOUT;
      fds.push_back(pollfd{c.fd, ev, 0});
    }
    int rv;
    {
      OsBlockingScope blocked;
      rv = ::poll(fds.data(), fds.size(), -1);
    }
    if (rv < 0) continue;
    if (fds[0].revents != 0) {
      std::array<char, 64> buf;
      while (::read(s.wake_rd, buf.data(), buf.size()) > 0) {
      }
    }
    size_t i = 2;
    for (Client& c : clients) {
      const short re = fds[i++].revents;
      if (!c.closing && (re & (POLLIN | POLLHUP | POLLERR)) != 0) {
        std::array<char, 4096> buf;
        const ssize_t n = ::recv(c.fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n > 0) {
          handle_input(c, buf.data(), static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          c.closing = true;
        }
      }
      if (!c.out.empty()) flush_output(c);
      if (c.out.size() > kMaxPendingOutput) c.closing = true;
    }
    for (auto it = clients.begin(); it != clients.end();) {
      if (it->closing && (it->out.empty() || it->out.size() > kMaxPendingOutput)) {
        ::close(it->fd);
        it = clients.erase(it);
      } else {
        ++it;
      }
    }
    if ((fds[1].revents & POLLIN) != 0) {
      const int fd = ::accept4(s.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        if (clients.size() >= kMaxClients) {
          static const char kBusy[] = "err too many clients\n";
          (void)!::send(fd, kBusy, sizeof kBusy - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
          ::close(fd);
        } else {
          Client c;
          c.fd = fd;
          clients.push_back(std::move(c));
        }
      }
    }
  }
  for (Client& c : clients) ::close(c.fd);
}

void ctl_thread(void* /*arg*/) {
  Server& s = server();
  serve(s);
  {
    std::lock_guard<std::mutex> lk(s.mu);
    s.ended = true;
  }
  s.cv.notify_all();
}

void unlink_at_exit() {
  Server& s = server();
  std::lock_guard<std::mutex> lk(s.mu);
  if (s.running && !s.path.empty()) ::unlink(s.path.c_str());
}

// Removes a socket file nobody listens on. Refuses anything else.
bool clear_stale(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISSOCK(st.st_mode)) {
    os_console_printf("ctl: %s exists and is not a socket\n", path.c_str());
    return false;
  }
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, path.c_str(), path.size());
  const bool live = ::connect(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(probe);
  if (live) {
    os_console_printf("ctl: %s is in use by another process\n", path.c_str());
    return false;
  }
  return ::unlink(path.c_str()) == 0;
}

}  // namespace

int ctl_start(const char* path) {
  Server& s = server();
  std::lock_guard<std::mutex> lk(s.mu);
  if (s.running) {
    os_console_printf("ctl: control socket already open\n");
    return -1;
  }
  const std::string p = path != nullptr ? path : "";
  sockaddr_un sa{};
  if (p.empty() || p.size() >= sizeof sa.sun_path) {
    os_console_printf("ctl: bad control socket path\n");
    return -1;
  }
  if (!clear_stale(p)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, p.c_str(), p.size());
  // The socket inode's mode is what bind gives the file, so nobody else can
  // connect even before the chmod below.
  (void)::fchmod(fd, 0600);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    os_console_printf("ctl: cannot bind %s: %s\n", p.c_str(), std::strerror(errno));
    ::close(fd);
    return -1;
  }
  if (::chmod(p.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    os_console_printf("ctl: cannot listen on %s: %s\n", p.c_str(), std::strerror(errno));
    ::close(fd);
    ::unlink(p.c_str());
    return -1;
  }
  std::array<int, 2> pipe_fds{};
  if (::pipe2(pipe_fds.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
    ::close(fd);
    ::unlink(p.c_str());
    return -1;
  }
  s.listen_fd = fd;
  s.wake_rd = pipe_fds[0];
  s.wake_wr = pipe_fds[1];
  s.path = p;
  s.stop = false;
  s.ended = false;
  OsThread* t = os_thread_create("ctl", kCtlThreadPriority, kCtlStack, ctl_thread, nullptr);
  if (t == nullptr) {
    ::close(fd);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::unlink(p.c_str());
    return -1;
  }
  s.running = true;
  if (!s.atexit_set) {
    s.atexit_set = true;
    std::atexit(unlink_at_exit);
  }
  os_thread_resume(t);
  return 0;
}

void ctl_stop() {
  Server& s = server();
  std::unique_lock<std::mutex> lk(s.mu);
  if (!s.running) return;
  s.stop = true;
  const char c = 1;
  (void)!::write(s.wake_wr, &c, 1);
  {
    OsBlockingScope blocked;
    s.cv.wait_for(lk, std::chrono::seconds(5), [&] { return s.ended; });
  }
  if (!s.ended) return;  // thread stuck in a command; leave everything to it
  ::close(s.listen_fd);
  ::close(s.wake_rd);
  ::close(s.wake_wr);
  s.listen_fd = s.wake_rd = s.wake_wr = -1;
  ::unlink(s.path.c_str());
  s.path.clear();
  s.running = false;
}
