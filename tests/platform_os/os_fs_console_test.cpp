#include <fcntl.h>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/os/con_frame.h"
#include "platform/os/os.h"
#include "platform/os/printf.h"
#include "tests/support/serial_capture.h"

namespace fs = std::filesystem;

namespace {


TEST(StateDir, CreatedAndRamfsEmptiedAtStart) {
  TempDir tmp("switchd-os");
  std::string dir = tmp.path() + "/nested/state";
  ASSERT_EQ(os_state_dir_set(dir), 0);
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(os_fs_root(), os_state_dir() + "/ramfs");
  ASSERT_TRUE(fs::is_directory(os_fs_root()));
  fs::create_directories(os_fs_root() + "/sub");
  std::ofstream(os_fs_root() + "/https.pem") << "x";
  std::ofstream(tmp.path() + "/outside") << "keep";
  fs::create_symlink(tmp.path() + "/outside", os_fs_root() + "/link");
  ASSERT_EQ(os_state_dir_set(dir), 0);  // the next start
  EXPECT_TRUE(fs::is_empty(os_fs_root()));
  EXPECT_TRUE(fs::exists(tmp.path() + "/outside"));  // links are removed, not followed
}

TEST(StateDir, UnusableDirectoryIsRefused) {
  TempDir tmp("switchd-os");
  std::ofstream(tmp.path() + "/file") << "x";
  testing::internal::CaptureStderr();
  EXPECT_EQ(os_state_dir_set(tmp.path() + "/file/state"), -1);
  EXPECT_EQ(os_state_dir_set(""), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("state directory"), std::string::npos) << err;
}

// The directory itself is locked: with its lock file deleted, another
// start on it is still refused, and creates no new lock file. (Locks are
// per open file, so this one process stands in for two.)
TEST(StateDir, LockHoldsWithoutItsLockFile) {
  TempDir tmp("switchd-os");
  const std::string dir = tmp.path() + "/state";
  ASSERT_EQ(os_state_dir_lock(dir), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(os_state_dir_lock(dir), -1);
  ASSERT_TRUE(fs::remove(dir + "/switchd.lock"));
  EXPECT_EQ(os_state_dir_lock(dir), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(dir + "/switchd.lock"));
  EXPECT_NE(err.find("in use by another switchd (process " + std::to_string(getpid()) + ")"), std::string::npos)
      << err;
  EXPECT_NE(err.find("in use by another switchd; stop it first"), std::string::npos) << err;
}

TEST(Ramfs, ResolveStaysUnderTheRoot) {
  TempDir tmp("switchd-os");
  ASSERT_EQ(os_state_dir_set(tmp.path() + "/state"), 0);
  const std::string root = os_fs_root();
  fs::create_directories(root + "/dir");
  fs::create_directories(tmp.path() + "/elsewhere");
  fs::create_symlink(tmp.path() + "/elsewhere", root + "/out");
  fs::create_symlink(root + "/dir", root + "/in");
  fs::create_symlink(tmp.path() + "/missing", root + "/dangling");

  struct Case {
    const char* path;
    const char* expect;  // relative to the root, or null when refused
  };
  const Case cases[] = {
      {"/https.pem", "/https.pem"},
      {"https.pem", "/https.pem"},
      {"/dir/./a//b", "/dir/a/b"},
      {"/dir/../x", "/x"},
      {"/", ""},
      {"", nullptr},
      {"..", nullptr},
      {"/../etc/passwd", nullptr},
      {"/dir/../../x", nullptr},
      {"/out", nullptr},
      {"/out/new-file", nullptr},
      {"/in/file", "/in/file"},
      {"/dangling", nullptr},
  };
  for (const Case& c : cases) {
    std::string host;
    int rc = os_fs_resolve(c.path, host);
    if (c.expect == nullptr) {
      EXPECT_EQ(rc, -1) << c.path << " -> " << host;
    } else {
      EXPECT_EQ(rc, 0) << c.path;
      EXPECT_EQ(host, root + c.expect) << c.path;
    }
  }
  std::string host;
  EXPECT_EQ(os_fs_resolve(nullptr, host), -1);
}

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(in_), 0);
    ASSERT_EQ(pipe(out_), 0);
    os_console_set_fds(in_[0], out_[1]);
    clk_manual_enable(true);
  }
  void TearDown() override {
    clk_manual_enable(false);
    os_console_set_fds(STDIN_FILENO, STDOUT_FILENO);
    for (int fd : {in_[0], in_[1], out_[0], out_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
};

TEST_F(Console, WriteReachesTheOutput) {
  EXPECT_EQ(os_console_write("hello\n", 6), 6);
  char buf[16] = {};
  EXPECT_EQ(read(out_[0], buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "hello\n");
}

TEST_F(Console, ReadHonoursTimeoutOnThePlatformClock) {
  std::atomic<int> got{-2};
  char buf[8] = {};
  OsSemaphore done;
  auto* ctx = new std::function<void()>([&] {
    got = os_console_read(buf, sizeof buf, 200000);
    done.post();
  });
  OsThread* t = os_thread_create("reader", 8, 4096, [](void* p) {
    std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
    (*f)();
  }, ctx);
  ASSERT_NE(t, nullptr);
  os_thread_resume(t);
  clk_advance_us(199999);
  EXPECT_EQ(got.load(), -2);
  clk_advance_us(1);
  ASSERT_TRUE(done.wait(5000000));
  EXPECT_EQ(got.load(), 0);

  ASSERT_EQ(write(in_[1], "ab", 2), 2);
  EXPECT_EQ(os_console_read(buf, sizeof buf, kOsForever), 2);
  EXPECT_EQ(std::string(buf, 2), "ab");
}

// End of input is a quiet line, not an error.
TEST_F(Console, EndOfInputReadsAsNothing) {
  ASSERT_EQ(write(in_[1], "z", 1), 1);
  close(in_[1]);
  in_[1] = -1;
  char c = 0;
  EXPECT_EQ(os_console_read(&c, 1, kOsForever), 1);
  EXPECT_EQ(c, 'z');
  EXPECT_EQ(os_console_read(&c, 1, 0), 0);
  std::atomic<int> got{-2};
  OsSemaphore done;
  auto* ctx = new std::function<void()>([&] {
    got = os_console_read(&c, 1, 50000);
    done.post();
  });
  OsThread* t = os_thread_create("reader", 8, 4096, [](void* p) {
    std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
    (*f)();
  }, ctx);
  ASSERT_NE(t, nullptr);
  os_thread_resume(t);
  clk_advance_us(50000);
  ASSERT_TRUE(done.wait(5000000));
  EXPECT_EQ(got.load(), 0);
}

// What the console wrote, read until it holds want or 10 s passed.
std::string read_until(int fd, const std::string& want) {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return got;
}

// The key reader at its prompt with the first of keys echoed (the line
// open and typed on), then a line of another thread's.
void typed_line_then_other_thread(int in_fd, const std::string& keys, const char* other) {
  ASSERT_EQ(write(in_fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  os_console_write("COMMAND> ", 9);
  char c = 0;
  ASSERT_EQ(os_console_read(&c, 1, kOsForever), 1);
  os_console_write(&c, 1);
  std::thread([other] { os_console_write(other, std::strlen(other)); }).join();
}

// The thread that reads the keys owns the line it types on: another
// thread's line waits while keys are being echoed and goes out whole after
// the typed line ends.
TEST_F(Console, AnotherThreadsLineWaitsForTheTypedLineToEnd) {
  typed_line_then_other_thread(in_[1], "abc\r", "*** event\n");
  char c = 0;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(os_console_read(&c, 1, kOsForever), 1);
    os_console_write(&c, 1);
  }
  ASSERT_EQ(os_console_read(&c, 1, kOsForever), 1);
  os_console_write("\n", 1);
  EXPECT_EQ(read_until(out_[0], "event\n"), "COMMAND> abc\n*** event\n");
}

// Held output of two threads: the second thread's line does not continue
// the first one's unfinished line, and the first one's rest stays with it.
TEST_F(Console, HeldLinesOfTwoThreadsStayApart) {
  typed_line_then_other_thread(in_[1], "ab\r", "Init sshd...");
  std::thread([] { os_console_write("*** ERROR port busy\n", 20); }).join();
  std::thread([] { os_console_write("Init web...", 11); }).join();
  std::thread([] { os_console_write("*** ERROR again\n", 16); }).join();
  char c = 0;
  ASSERT_EQ(os_console_read(&c, 1, kOsForever), 1);
  os_console_write(&c, 1);
  ASSERT_EQ(os_console_read(&c, 1, kOsForever), 1);
  os_console_write("\n", 1);
  EXPECT_EQ(read_until(out_[0], "again\n"),
            "COMMAND> ab\nInit sshd...\n*** ERROR port busy\nInit web...\n*** ERROR again\n");
}

// Output held for its turn goes out at once when the board resets, not
// with the flusher's turn that a reset would never see.
TEST_F(Console, HeldOutputGoesOutBeforeAReset) {
  typed_line_then_other_thread(in_[1], "a", "*** going to reboot\n");
  os_console_flush_held();
  fcntl(out_[0], F_SETFL, O_NONBLOCK);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = read(out_[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  EXPECT_NE(got.find("COMMAND> a\n*** going to reboot\n"), std::string::npos) << got;
}

// A key reader idle at its prompt: the other thread's line goes out on a
// line of its own soon; a prompt with keys typed on it is drawn again after
// it, a prompt alone is not (the keys typed next begin a fresh line).
TEST_F(Console, AnIdlePromptGivesWayToAnotherThreadsLine) {
  ASSERT_EQ(write(in_[1], "x", 1), 1);
  char c = 0;
  ASSERT_EQ(os_console_read(&c, 1, kOsForever), 1);
  os_console_write("\nCOMMAND> ", 10);
  std::string seen;
  std::thread other([&] {
    os_console_write("*** event\n", 10);
    seen = read_until(out_[0], "event\n");
    (void)!write(in_[1], "y", 1);
  });
  ASSERT_EQ(os_console_read(&c, 1, kOsForever), 1);
  other.join();
  EXPECT_EQ(seen, "\nCOMMAND> \n*** event\n");
  os_console_write("\nCOMMAND> ", 10);
  ASSERT_EQ(write(in_[1], "w", 1), 1);
  ASSERT_EQ(os_console_read(&c, 1, kOsForever), 1);
  os_console_write(&c, 1);
  std::thread again([&] {
    os_console_write("*** again\n", 10);
    seen = read_until(out_[0], "again\nCOMMAND> w");
    (void)!write(in_[1], "z", 1);
  });
  ASSERT_EQ(os_console_read(&c, 1, kOsForever), 1);
  again.join();
  EXPECT_EQ(seen, "\nCOMMAND> w\n*** again\nCOMMAND> w");
}

// What the capture got until it holds want (the counts may come from the
// alarm thread), or 10 s passed.
std::string text_until(SerialCapture& serial, const std::string& want) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (text.find(want) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    text += serial.text();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return text;
}

// Frame output: each text once per window, then one count line.
TEST(ConsoleFrames, EachTextShowsOncePerWindowThenItsCount) {
  SerialCapture serial;
  ASSERT_TRUE(serial.ok());
  clk_manual_enable(true);
  con_frame_windows_check();
  serial.text();
  {
    ConFrameScope frame;
    for (int i = 0; i < 300; ++i) {
      con_printf("FG_LLDP_GetTLV: Invalid TLV Info\n");
      con_printf("End of LLDPDU TLV missing\n");
      con_printf("%s: frame %d\n", "unique", i);  // beyond the table: counted together
    }
  }
  con_printf("not a frame's\n");
  std::string text = serial.text();
  EXPECT_EQ(text.find("Invalid TLV Info\n"), text.rfind("Invalid TLV Info\n")) << text;
  EXPECT_NE(text.find("End of LLDPDU TLV missing\n"), std::string::npos) << text;
  EXPECT_NE(text.find("not a frame's\n"), std::string::npos) << text;
  EXPECT_LE(std::count(text.begin(), text.end(), '\n'), static_cast<long>(kConFrameTexts + 1)) << text;
  clk_advance_us(kConFrameWindowUs);
  con_frame_windows_check();
  text = text_until(serial, "other texts\n");
  EXPECT_NE(text.find("299 similar messages suppressed: FG_LLDP_GetTLV: Invalid TLV Info\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("299 similar messages suppressed: End of LLDPDU TLV missing\n"), std::string::npos) << text;
  EXPECT_NE(text.find("similar messages suppressed: other texts\n"), std::string::npos) << text;
  {
    ConFrameScope frame;
    con_printf("End of LLDPDU TLV missing\n");
  }
  EXPECT_EQ(serial.text(), "End of LLDPDU TLV missing\n");
  clk_advance_us(kConFrameWindowUs);
  con_frame_windows_check();
  EXPECT_EQ(serial.text(), "") << "a window without repeats ends without a count";
  clk_manual_enable(false);
}

// A terminal nobody reads (a pseudo-terminal whose master side is never
// read) fills up: output is then dropped instead of stopping the writer, and
// the line works again once it is read.
TEST(ConsoleTerminal, FullTerminalDropsOutputInsteadOfBlocking) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  os_console_set_fds(STDIN_FILENO, slave);
  const std::string line(1024, 'x');
  auto writer = std::async(std::launch::async, [&] {
    size_t dropped = 0;
    for (int i = 0; i < 512; ++i) dropped += line.size() - static_cast<size_t>(os_console_write(line.data(), line.size()));
    return dropped;
  });
  const bool finished = writer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!finished) {
    // Unblock the writer so the test can end.
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buf[4096];
    while (writer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      while (read(master, buf, sizeof buf) > 0) {
      }
    }
  }
  ASSERT_TRUE(finished) << "a write to a full terminal never returned";
  EXPECT_GT(writer.get(), 0u);

  // Read again, the line takes output again: what was held back goes out,
  // then a new line.
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::string seen;
  bool taken = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (seen.find("ok\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      seen.append(buf, static_cast<size_t>(n));
      if (seen.size() > 8192) seen.erase(0, seen.size() - 8192);
    } else {
      if (!taken) taken = os_console_write("ok\n", 3) == 3;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_NE(seen.find("ok\r\n"), std::string::npos);
  os_console_set_fds(STDIN_FILENO, STDOUT_FILENO);
  close(master);
  close(slave);
}

TEST(ConsoleTerminal, RawModeKeepsQuitKeyAndOutputNewlines) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  os_console_set_fds(slave, slave);
  struct termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  os_console_setup();
  struct termios raw;
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_NE(raw.c_lflag & ISIG, 0u);
  EXPECT_EQ(raw.c_cc[VINTR], _POSIX_VDISABLE);
  EXPECT_EQ(raw.c_cc[VSUSP], _POSIX_VDISABLE);
  EXPECT_EQ(raw.c_cc[VQUIT], before.c_cc[VQUIT]);
  EXPECT_NE(raw.c_oflag & OPOST, 0u);
  EXPECT_NE(raw.c_oflag & ONLCR, 0u);
  os_console_restore();
  struct termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  os_console_set_fds(STDIN_FILENO, STDOUT_FILENO);
  close(master);
  close(slave);
}

// A terminal whose locale is UTF-8 shows the firmware's Latin-1 texts and
// types back in Latin-1; any other locale gets the bytes as they are.
TEST(ConsoleTerminal, Utf8LocaleConvertsBothWays) {
  const char* had = getenv("LC_ALL");
  const std::string saved = had != nullptr ? had : "";
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    const bool utf8 = std::string(locale) == "C.UTF-8";
    setenv("LC_ALL", locale, 1);
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    os_console_set_fds(slave, slave);
    os_console_setup();
    EXPECT_EQ(os_console_write("PERSIST\xCANCIA", 12), 12);
    char buf[64] = {};
    const ssize_t n = read(master, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), utf8 ? "PERSIST\xC3\x8ANCIA" : "PERSIST\xCANCIA");
    const std::string typed = utf8 ? "a\xC3\xA7\xE2\x82\xAC" : "a\xE7";
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::string got;
    char c;
    while (got.size() < (utf8 ? 3u : 2u) && os_console_read(&c, 1, 2000000) == 1) got += c;
    EXPECT_EQ(got, utf8 ? "a\xE7?" : "a\xE7");
    os_console_restore();
    os_console_set_fds(STDIN_FILENO, STDOUT_FILENO);
    close(master);
    close(slave);
  }
  if (had != nullptr) {
    setenv("LC_ALL", saved.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

}  // namespace
