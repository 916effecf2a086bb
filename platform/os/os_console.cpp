// The serial console device: the process's stdin and stdout.
//
// A reader thread moves input bytes into a small buffer, as a UART's receive
// interrupt would, so that reads can honour their timeout on the platform
// clock. End of input is a line with nobody typing: reads then wait for ever.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

#include "platform/os/console_charset.h"
#include "platform/os/os.h"

namespace {

constexpr size_t kInputBufferSize = 4096;

// A serial line sends whether or not anybody listens: output that finds the
// device full for this long is dropped, and while the device stays full
// further output is dropped at once, so no thread ever waits on a terminal
// that nobody reads.
constexpr std::chrono::milliseconds kOutputStall{3000};

// The operator's line and the lines of other threads (an event, an engine's
// report) take turns by whole lines: another thread's output waits while a
// line is open on the screen and the key reader is busy with it (keys still
// queued, or one came within kQuietTurn), at most kLongestHold; then it goes
// out on lines of its own and the open line is drawn again after it. No
// thread but the key reader waits on the device: output of the others that
// does not go at once is held (at most kPendingMax bytes) and written by one
// flusher thread.
constexpr std::chrono::milliseconds kQuietTurn{300};
constexpr std::chrono::milliseconds kLongestHold{2000};
constexpr size_t kPendingMax = 64 * 1024;
constexpr size_t kLineMax = 1024;

struct ConsoleState {
  std::mutex m;
  std::condition_variable data_cv;   // platform readers (clk_wait_until)
  std::condition_variable space_cv;  // the reader thread
  std::deque<uint8_t> input;
  int in_fd = STDIN_FILENO;
  int out_fd = STDOUT_FILENO;
  uint64_t generation = 0;  // bumped by os_console_set_fds
  bool reader_started = false;
  int wake_pipe[2] = {-1, -1};

  std::mutex write_mu;       // the device: held while bytes go out
  int out_nb = -1;           // a non-blocking description of out_fd, or -1
  bool out_checked = false;  // out_nb was looked for since out_fd was set
  bool out_stalled = false;  // the last write was cut short by a full device

  // Turns on the screen line, under turn_mu (taken after write_mu, never
  // held while waiting on the device).
  std::mutex turn_mu;
  std::condition_variable turn_cv;  // the flusher thread
  // The screen line since its last line end (what the operator sees of the
  // line being typed); replaying it draws that line again.
  std::string line;
  bool line_too_long = false;  // not kept whole: not drawn again
  uint64_t line_writer = 0;    // the thread whose output the open line is
  bool typed = false;          // keys were read since the line was begun
  std::chrono::steady_clock::time_point line_at{};  // when it was last written
  // Output of other threads held back for its turn, oldest first.
  std::string pending;
  std::chrono::steady_clock::time_point pending_since{};
  size_t dropped = 0;  // bytes of held-back output that found no room
  // The held-back output begins with the rest of a line whose start went
  // out: it goes before anything else.
  bool pending_continues = false;
  uint64_t pending_writer = 0;  // the thread whose output the held text ends with
  bool flusher_started = false;
  // The thread that reads the keys, and when it last wrote or waited.
  std::atomic<uint64_t> owner{0};
  std::atomic<bool> owner_waiting{false};  // blocked in a read with no key queued
  std::chrono::steady_clock::time_point owner_active{};

  // A terminal whose locale is UTF-8: output goes out as UTF-8 and input
  // comes back to Latin-1 (the firmware's texts are Latin-1).
  std::atomic<bool> utf8{false};
};

// Terminals and pipes are opened again without blocking: setting O_NONBLOCK
// on out_fd itself would change the description shared with the shell. A
// pseudo-terminal master would open a new terminal, and files and sockets
// never stay full, so those keep out_fd. Write lock held.
void open_output_twin(ConsoleState& s) {
  s.out_checked = true;
  struct stat st;
  if (fstat(s.out_fd, &st) != 0) return;
  if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) return;
  if (S_ISCHR(st.st_mode) && st.st_rdev == makedev(5, 2)) return;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", s.out_fd);
  s.out_nb = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

ConsoleState& console() {
  static ConsoleState* s = new ConsoleState;
  return *s;
}

// Terminal state, kept apart from the locks: the signal handler reads it.
struct TermState {
  struct termios saved;
  volatile sig_atomic_t raw = 0;
  int fd = STDIN_FILENO;
};
TermState g_term;

void reader_thread() {
  ConsoleState& s = console();
  uint64_t gen = 0;
  int fd = -1;
  bool eof = false;
  Utf8ToLatin1 decoder;
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(s.m);
      if (gen != s.generation || fd < 0) {
        gen = s.generation;
        fd = s.in_fd;
        eof = false;
        decoder = Utf8ToLatin1{};
      }
      s.space_cv.wait(lk, [&] { return s.input.size() < kInputBufferSize || gen != s.generation; });
      if (gen != s.generation) continue;
    }
    // At end of input only the wake pipe (a new descriptor) matters.
    struct pollfd fds[2] = {{s.wake_pipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
    if (poll(fds, eof ? 1 : 2, -1) < 0) continue;
    if ((fds[0].revents & POLLIN) != 0) {
      char drain[64];
      while (read(s.wake_pipe[0], drain, sizeof drain) > 0) {
      }
      continue;
    }
    if (!eof && (fds[1].revents & POLLNVAL) != 0) eof = true;
    if (eof) continue;
    uint8_t buf[256];
    size_t room;
    {
      std::lock_guard<std::mutex> g(s.m);
      room = kInputBufferSize - s.input.size();
    }
    ssize_t got = read(fd, buf, room < sizeof buf ? room : sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      eof = true;
      continue;
    }
    // A cut-short sequence and the byte after it give two bytes: room for
    // all of them.
    uint8_t latin1[2 * sizeof buf];
    const uint8_t* in = buf;
    size_t count = static_cast<size_t>(got);
    if (s.utf8.load()) {
      count = 0;
      for (ssize_t i = 0; i < got; ++i) count += decoder.feed(buf[i], latin1 + count);
      in = latin1;
    }
    std::lock_guard<std::mutex> g(console().m);
    if (gen != s.generation) continue;
    s.input.insert(s.input.end(), in, in + count);
    clk_notify_all(s.data_cv);
  }
}

// Console lock held.
void start_reader(ConsoleState& s) {
  if (s.reader_started) return;
  if (pipe2(s.wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  std::thread(reader_thread).detach();
  s.reader_started = true;
}

void restore_terminal() {
  if (g_term.raw != 0) {
    tcsetattr(g_term.fd, TCSANOW, &g_term.saved);
    g_term.raw = 0;
  }
}

void on_fatal_signal(int sig) {
  restore_terminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void install_restore_handlers() {
  for (int sig : {SIGQUIT, SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace

namespace {

// Writes what it can of len bytes by the deadline; the count written. Write
// lock held.
size_t write_until(int fd, const uint8_t* p, size_t len, std::chrono::steady_clock::time_point deadline) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = write(fd, p + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      struct pollfd pfd = {fd, POLLOUT, 0};
      (void)poll(&pfd, 1, static_cast<int>(left.count()));
      continue;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

// The UTF-8 form of Latin-1 output, a piece at a time; the count of input
// bytes whose whole character went out.
size_t write_utf8(int fd, const uint8_t* p, size_t len, std::chrono::steady_clock::time_point deadline) {
  constexpr size_t kPiece = 512;
  size_t taken = 0;
  while (taken < len) {
    const size_t piece = std::min(kPiece, len - taken);
    uint8_t out[2 * kPiece];
    const size_t n = console_latin1_to_utf8(p + taken, piece, out);
    const size_t written = write_until(fd, out, n, deadline);
    if (written == n) {
      taken += piece;
      continue;
    }
    for (size_t used = 0;; ++taken) {
      used += p[taken] < 0x80 ? 1 : 2;
      if (used > written) break;
    }
    return taken;
  }
  return taken;
}

// Puts bytes on the device by the deadline; the count written. Write lock
// held.
size_t put(ConsoleState& s, const uint8_t* p, size_t len, std::chrono::steady_clock::time_point deadline) {
  if (len == 0) return 0;
  if (!s.out_checked) open_output_twin(s);
  const int fd = s.out_nb >= 0 ? s.out_nb : s.out_fd;
  return s.utf8.load() ? write_utf8(fd, p, len, deadline) : write_until(fd, p, len, deadline);
}

// A write that may wait: a device that stays full for kOutputStall drops the
// rest, and while it stays full further output is dropped at once. Write
// lock held.
size_t put_waiting(ConsoleState& s, const uint8_t* p, size_t len) {
  if (len == 0) return 0;
  const auto deadline = std::chrono::steady_clock::now() + (s.out_stalled ? std::chrono::milliseconds(0) : kOutputStall);
  const size_t done = put(s, p, len, deadline);
  s.out_stalled = done < len;
  return done;
}

size_t put_waiting(ConsoleState& s, const std::string& text) {
  return put_waiting(s, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool line_open(const ConsoleState& s) { return !s.line.empty() || s.line_too_long; }

// Follows the screen line over bytes of the writer's that went out. Turn
// lock held.
void track_line(ConsoleState& s, const uint8_t* p, size_t len, uint64_t writer) {
  if (len == 0) return;
  const auto* nl = static_cast<const uint8_t*>(memrchr(p, '\n', len));
  if (nl != nullptr) {
    s.line.clear();
    s.line_too_long = false;
    s.typed = false;
    len -= static_cast<size_t>(nl + 1 - p);
    p = nl + 1;
  }
  if (s.line_too_long || s.line.size() + len > kLineMax) {
    s.line.clear();
    s.line_too_long = len > 0;
  } else {
    s.line.append(reinterpret_cast<const char*>(p), len);
  }
  s.line_writer = line_open(s) ? writer : 0;
  s.line_at = std::chrono::steady_clock::now();
}

// Held-back output may go now. Turn lock held.
bool turn_free(const ConsoleState& s, std::chrono::steady_clock::time_point now) {
  if (!line_open(s) || s.pending_continues) return true;
  if (now - s.pending_since >= kLongestHold) return true;
  // A line of another thread's that stays unfinished.
  if (s.line_writer != s.owner.load()) return now - s.line_at >= kQuietTurn;
  return s.owner_waiting.load() && now - s.owner_active >= kQuietTurn;
}

// Takes the held-back output as whole lines for the screen: on a line of
// its own when a line is open, and that line drawn again after it when keys
// were typed on it (a prompt alone is not: the keys typed next begin a fresh
// line). Turn lock held; the caller writes the text with the write lock
// held.
std::string take_pending(ConsoleState& s) {
  std::string out;
  if (s.pending.empty() && s.dropped == 0) return out;
  const bool open = line_open(s) && !s.pending_continues;
  if (open) out += '\n';
  out += s.pending;
  if (!out.empty() && out.back() != '\n') out += '\n';
  if (s.dropped > 0) {
    char note[64];
    std::snprintf(note, sizeof note, "(%zu bytes of console output dropped)\n", s.dropped);
    out += note;
    s.dropped = 0;
  }
  s.pending.clear();
  s.pending.shrink_to_fit();
  s.pending_continues = false;
  s.pending_writer = 0;
  if (open && !s.line_too_long && s.typed) out += s.line;
  return out;
}

// Holds output back for its turn; the count held (0: no room, dropped).
// A writer's text starts on a line of its own when the held text ends with
// another thread's unfinished line. Turn lock held.
size_t hold(ConsoleState& s, const uint8_t* p, size_t len, uint64_t writer) {
  if (s.pending.empty()) s.pending_since = std::chrono::steady_clock::now();
  s.turn_cv.notify_all();
  const bool apart = !s.pending.empty() && s.pending.back() != '\n' && s.pending_writer != writer;
  if (s.pending.size() + len + (apart ? 1 : 0) > kPendingMax) {
    s.dropped += len;
    return 0;
  }
  if (apart) s.pending += '\n';
  s.pending.append(reinterpret_cast<const char*>(p), len);
  s.pending_writer = writer;
  return len;
}

// Writes the held-back output: only in its turn when in_turn (false when
// the turn was not free). Write lock held.
bool write_held(ConsoleState& s, bool in_turn) {
  std::string out;
  // The open line drawn again stays its writer's, with its keys.
  uint64_t writer = 0;
  bool typed = false;
  {
    std::lock_guard<std::mutex> t(s.turn_mu);
    if (in_turn && !turn_free(s, std::chrono::steady_clock::now())) return false;
    writer = s.line_writer;
    typed = s.typed;
    out = take_pending(s);
  }
  const size_t done = put_waiting(s, out);
  std::lock_guard<std::mutex> t(s.turn_mu);
  track_line(s, reinterpret_cast<const uint8_t*>(out.data()), done, writer);
  if (line_open(s)) s.typed = typed;
  return true;
}

void flusher_thread() {
  ConsoleState& s = console();
  for (;;) {
    {
      std::unique_lock<std::mutex> t(s.turn_mu);
      for (;;) {
        if (s.pending.empty() && s.dropped == 0) {
          s.turn_cv.wait(t);
          continue;
        }
        if (turn_free(s, std::chrono::steady_clock::now())) break;
        s.turn_cv.wait_for(t, std::chrono::milliseconds(50));
      }
    }
    std::lock_guard<std::mutex> w(s.write_mu);
    write_held(s, true);
  }
}

// Turn lock held.
void start_flusher(ConsoleState& s) {
  if (s.flusher_started) return;
  s.flusher_started = true;
  std::thread(flusher_thread).detach();
}

// The key reader's output: it waits for the device, held-back output of
// others goes before it while no line is open, and after it once it ends
// the line.
int write_as_owner(ConsoleState& s, const uint8_t* p, size_t len, uint64_t self) {
  std::lock_guard<std::mutex> w(s.write_mu);
  std::string before;
  {
    std::lock_guard<std::mutex> t(s.turn_mu);
    if (!line_open(s) || s.pending_continues) before = take_pending(s);
  }
  const size_t went = put_waiting(s, before);
  const size_t done = put_waiting(s, p, len);
  std::string after;
  {
    std::lock_guard<std::mutex> t(s.turn_mu);
    track_line(s, reinterpret_cast<const uint8_t*>(before.data()), went, self);
    track_line(s, p, done, self);
    s.owner_active = std::chrono::steady_clock::now();
    if (!line_open(s)) after = take_pending(s);
  }
  const size_t late = put_waiting(s, after);
  if (late > 0) {
    std::lock_guard<std::mutex> t(s.turn_mu);
    track_line(s, reinterpret_cast<const uint8_t*>(after.data()), late, self);
  }
  return static_cast<int>(done);
}

// Any other thread's output: never waits for the device. It goes at once
// when no line is open (or the open line is its own), nothing is held back
// and the device takes it;
// otherwise (or what the device did not take) it waits for its turn. The
// count written or held.
int write_as_other(ConsoleState& s, const uint8_t* p, size_t len, uint64_t self) {
  std::lock_guard<std::mutex> t(s.turn_mu);
  size_t done = 0;
  if ((!line_open(s) || s.line_writer == self) && s.pending.empty() && s.write_mu.try_lock()) {
    done = put(s, p, len, std::chrono::steady_clock::now());
    track_line(s, p, done, self);
    s.write_mu.unlock();
  }
  if (done < len) {
    start_flusher(s);
    if (done > 0) s.pending_continues = true;
    done += hold(s, p + done, len - done, self);
  }
  return static_cast<int>(done);
}

}  // namespace

int os_console_write(const void* data, size_t len) {
  ConsoleState& s = console();
  const auto* p = static_cast<const uint8_t*>(data);
  if (len == 0) return 0;
  const uint64_t self = os_thread_self_id();
  if (self == s.owner.load()) return write_as_owner(s, p, len, self);
  return write_as_other(s, p, len, self);
}

int os_console_printf(const char* fmt, ...) {
  std::array<char, 1024> buf{};
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf.data(), buf.size(), fmt, ap);
  va_end(ap);
  if (n <= 0) return 0;
  return os_console_write(buf.data(), std::min(static_cast<size_t>(n), buf.size() - 1));
}

int os_console_read(void* data, size_t len, int64_t timeout_us) {
  if (data == nullptr || len == 0) return 0;
  ConsoleState& s = console();
  std::unique_lock<std::mutex> lk(s.m);
  start_reader(s);
  // The thread that reads the keys owns the screen line (see kQuietTurn).
  s.owner.store(os_thread_self_id());
  if (s.input.empty()) {
    {
      std::lock_guard<std::mutex> t(s.turn_mu);
      s.owner_active = std::chrono::steady_clock::now();
    }
    s.owner_waiting.store(true);
  }
  uint64_t deadline = timeout_us < 0 ? kClkForever : clk_deadline_after_us(static_cast<uint64_t>(timeout_us));
  const bool got = clk_wait_until(lk, s.data_cv, deadline, [&] { return !s.input.empty(); });
  s.owner_waiting.store(false);
  if (!got) return 0;
  {
    std::lock_guard<std::mutex> t(s.turn_mu);
    s.typed = true;
  }
  size_t n = 0;
  auto* out = static_cast<uint8_t*>(data);
  while (n < len && !s.input.empty()) {
    out[n++] = s.input.front();
    s.input.pop_front();
  }
  s.space_cv.notify_all();
  return static_cast<int>(n);
}

void os_console_set_fds(int in_fd, int out_fd) {
  ConsoleState& s = console();
  {
    std::lock_guard<std::mutex> w(s.write_mu);
    if (s.out_nb >= 0) close(s.out_nb);
    s.out_nb = -1;
    s.out_checked = false;
    s.out_stalled = false;
    s.out_fd = out_fd;
    s.utf8.store(false);
    std::lock_guard<std::mutex> t(s.turn_mu);
    s.line.clear();
    s.line_too_long = false;
    s.line_writer = 0;
    s.typed = false;
    s.pending.clear();
    s.pending_continues = false;
    s.pending_writer = 0;
    s.dropped = 0;
    s.owner.store(0);
  }
  std::lock_guard<std::mutex> g(s.m);
  s.in_fd = in_fd;
  s.input.clear();
  ++s.generation;
  s.space_cv.notify_all();
  if (s.wake_pipe[1] >= 0) {
    char c = 1;
    (void)!write(s.wake_pipe[1], &c, 1);
  }
}

void os_console_setup() {
  if (g_term.raw != 0) return;
  console().utf8.store(isatty(console().out_fd) != 0 && console_locale_is_utf8());
  int fd = console().in_fd;
  if (isatty(fd) == 0) return;
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return;
  g_term.saved = t;
  g_term.fd = fd;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  // Signals stay on for Ctrl-\ alone, so an operator can still stop the
  // program; Ctrl-C and Ctrl-Z reach the command session as bytes.
  t.c_lflag |= ISIG;
  t.c_cc[VINTR] = _POSIX_VDISABLE;
  t.c_cc[VSUSP] = _POSIX_VDISABLE;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return;
  g_term.raw = 1;
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(restore_terminal);
    install_restore_handlers();
  }
}

void os_console_restore() { restore_terminal(); }

void os_console_flush_held() {
  ConsoleState& s = console();
  std::unique_lock<std::mutex> w(s.write_mu, std::defer_lock);
  const auto give_up = std::chrono::steady_clock::now() + kOutputStall;
  while (!w.try_lock()) {
    if (std::chrono::steady_clock::now() >= give_up) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  write_held(s, false);
}
