// Checks that stop the system in the middle of a walk. The stopped thread
// keeps the store's lock for ever, as on the board, so each case runs in a
// child process that the test ends afterwards.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "config_fixture.h"

namespace {

int32_t saves_while_loading_cb(uint32_t op, const ConfigAccessors* io) {
  if (op == SERIALIZE_OP_VERSION) return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 1u);
  if (op == SERIALIZE_OP_LOAD) io->save_u32(1);
  if (op == SERIALIZE_OP_SAVE) io->save_u32(1);
  return 4;
}

int32_t text_accessor_on_binary_cb(uint32_t op, const ConfigAccessors* io) {
  if (op == SERIALIZE_OP_VERSION) return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 1u);
  if (op == SERIALIZE_OP_SAVE) io->save_string("x");
  return 4;
}

int32_t bad_magic_cb(uint32_t op, const ConfigAccessors*) { return op == SERIALIZE_OP_VERSION ? 0x12340001 : 4; }

int32_t own_default_fails_cb(uint32_t op, const ConfigAccessors* io) {
  if (op == SERIALIZE_OP_LOAD_DEFAULTS) return 1;
  return saves_while_loading_cb(op, io);
}

using StoreWalkAssertTest = ConfigTest;

// Runs fn in a child whose console is a pipe; returns what it printed up to
// the end of the check's line (or until a minute passed: a busy machine may
// start the child slowly).
std::string child_console(void (*fn)()) {
  int out[2];
  if (pipe(out) != 0) return "<no pipe>";
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    os_console_set_fds(STDIN_FILENO, out[1]);
    fn();
    _exit(0);  // not reached when the check fires
  }
  close(out[1]);
  std::string text;
  char buf[1024];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto line_done = [&text] {
    const size_t at = text.find("Assertion failed");
    return at != std::string::npos && text.find('\n', at) != std::string::npos;
  };
  while (!line_done() && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(out[0]);
  return text;
}

TEST_F(StoreWalkAssertTest, AccessorAndCallbackChecksStopTheWalk) {
  struct Case {
    void (*fn)();
    const char* text;
  };
  const Case cases[] = {
      {[] {
         config_register_binary_item("a", 1, saves_while_loading_cb, 0);
         config_save_item("a");
         config_load_item("a");
       },
       "(current_op == SERIALIZE_OP_SAVE) at serialize:"},
      {[] {
         config_register_binary_item("a", 1, text_accessor_on_binary_cb, 0);
         config_save_item("a");
       },
       "(is_string_type) at serialize:"},
      {[] {
         config_register_binary_item("a", 1, bad_magic_cb, 0);
         config_save_item("a");
       },
       "((uint32)(r & (~SERIALIZE_VERSION_MASK)) == SERIALIZE_VERSION_MAGIC) at serialize:"},
      {[] {
         config_register_binary_item("a", 1, own_default_fails_cb, 1);
         config_restore_factory_all();
       },
       "(r == 0) at serialize:"},
  };
  for (const auto& c : cases) {
    std::string text = child_console(c.fn);
    EXPECT_NE(text.find(std::string("ERROR: Assertion failed: ") + c.text), std::string::npos) << text;
  }
}

}  // namespace
