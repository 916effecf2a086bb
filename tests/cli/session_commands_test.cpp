// Session and mode commands beyond what the transcripts show: interface
// blocks, "show sysinfo", sessions running side by side, and the serial
// console's idle time-out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli/xcli/xcli_session.h"
#include "cli/xcli/xcmd.h"
#include "commands/xc_session.h"
#include "core/config/session_timeout.h"
#include "core/system/system_name.h"
#include "platform/board/board.h"
#include "platform/board/nvram.h"
#include "platform/clock/clock.h"
#include "platform/kit/sal.h"
#include "platform/os/os.h"
#include "tests/cli/cli_test_support.h"

namespace {

std::string build() {
  std::vector<char> buf(1 << 16);
  uint32_t len = static_cast<uint32_t>(buf.size());
  EXPECT_EQ(xcli_config_build(buf.data(), &len), XCMD_OK);
  return std::string(buf.data(), len);
}

// Runs a session on its own console with these keys; returns the output.
std::string session(const std::string& keys, uint32_t* result = nullptr) {
  MemConsole console;
  console.feed(keys);
  ConsoleScope scope(console);
  uint32_t r = xcli_session_run("Switch# ");
  if (result != nullptr) *result = r;
  return console.output();
}

TEST(CommandSet, BuildsWithoutRefusedRows) {
  EXPECT_EQ(xcmd_command_set_verify(&xcmd_command_set()), XCMD_OK);
  EXPECT_EQ(xcmd_command_set_verify(&test_command_set()), XCMD_OK);
}

TEST(InterfaceBlocks, OnlyPortsWithSettingsInPortOrder) {
  install_test_command_set();
  EXPECT_EQ(uport_has_interface_config(26), 0);
  test_feature().speed[26] = 10;
  EXPECT_EQ(uport_has_interface_config(26), 1);
  EXPECT_EQ(build(), "!\ninterface g2\n speed 10\n!\n");
  test_feature().description[5] = "x";
  EXPECT_EQ(build(), "!\ninterface 5\n description x\n!\ninterface g2\n speed 10\n!\n");
}

// The history is shared by every session: a line that reached a secret
// parameter never enters it, whether the command ran or was refused.
TEST(History, LinesWithASecretStayOut) {
  install_test_command_set();
  xcli_history_clear();
  const std::string out = session(
      "configuration\rtest secret hunter2\rtest vlan 5\rtest secret far-too-long-secret-text\r"
      "! note\rtest vlan 6\rexit\r");
  EXPECT_NE(out.find("test: secret of 7 characters"), std::string::npos) << out;
  EXPECT_NE(out.find("% Error: Incorrect length of parameter"), std::string::npos) << out;
  std::vector<std::string> kept;
  char line[256];
  for (uint32_t back = 0; xcli_history_get(back, line, sizeof line) && back < 10; ++back) kept.emplace_back(line);
  EXPECT_EQ(kept, (std::vector<std::string>{"exit", "test vlan 6", "! note", "test vlan 5", "configuration"}));
}

TEST(SessionHandlers, RefuseIdsOfOtherCommands) {
  install_test_command_set();
  xcmd_ctx ctx{};
  for (auto h : {xchandler_global_configuration, xchandler_global_exit, xchandler_global_logout, xchandler_global_help,
                 xchandler_global_reload, xchandler_global_save, xchandler_global_ping, xchandler_global_telnet,
                 xchandler_configure_exit, xchandler_configure_interface, xchandler_interface_exit,
                 xchandler_interface_interface})
    EXPECT_EQ(h(999, &ctx), XCMD_E_WRONG_COMMAND);
  for (auto s : {xcsave_configure_exit, xcsave_configure_interface, xcsave_interface_exit, xcsave_interface_interface})
    EXPECT_EQ(s(999, 0, &ctx), XCMD_E_WRONG_COMMAND);
  for (uint32_t id : {1u, 3u, 19u, 28u, 59u, 80u, 82u, 500u, 23u})
    EXPECT_EQ(xchandler_global_show(id, &ctx), XCMD_E_WRONG_COMMAND) << id;
}

TEST(ShowRunningConfig, WithoutMemoryForTheText) {
  install_test_command_set();
  sal_alloc_fail_next(1, "xcmd_build_show_running_config");
  EXPECT_EQ(render(session("show running-config\r")),
            "Switch# show running-config\nWarning: out of memory!\nSwitch# \n");
  sal_alloc_fail_next(0);
}

TEST(ShowSysinfo, PrintsTheSystemRecord) {
  install_test_command_set();
  nvram_unset("DEVICE_NAME");
  nvram_set("CFE_VERSION", "cfe-7");
  // The record's own texts, whatever the tests before left there; the
  // contact empty, as at the factory.
  sysname_set_name("lab-7");
  sysname_set_location("rack 3");
  sysname_set_contact("");
  std::string out = render(session("show sysinfo\r"));
  EXPECT_NE(out.find("Switch# show sysinfo\n"
                     "Device          Name:          N/A\n"
                     "Firmware     Version:          1.0.3\n"
                     "Boot         Version:          cfe-7\n"
                     "System          name:          lab-7\n"
                     "System        locate:          rack 3\n"
                     "System       contact:          \n"
                     "System           OID:          1.3.6.1.4.1.2021.10.5\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("CPU      utilization:          "), std::string::npos);
  EXPECT_NE(out.find("Memory   utilization:          "), std::string::npos);
  EXPECT_NE(out.find("%,(Total 16MB , Used "), std::string::npos);
  nvram_set("DEVICE_NAME", "KT4780VX");
  out = render(session("show sysinfo\r"));
  EXPECT_NE(out.find("Device          Name:          KT4780VX\n"), std::string::npos);
  nvram_unset("DEVICE_NAME");
  nvram_unset("CFE_VERSION");
}

// Sessions side by side each keep their own modes, current port, help state
// and worker output: every session prints what it prints alone.
TEST(Sessions, SideBySideEachKeepTheirOwnState) {
  install_test_command_set();
  test_feature().description[7] = "seven";
  for (size_t p = 1; p <= 24; ++p) test_feature().speed[p] = 10;  // a listing of several pages
  const std::vector<std::string> scripts = {
      "configuration\rinterface 3\r?interface g1\rhelp\rexit\rexit\rshow running-config\r \r \r help\rlogout\r",
      "help\rconfiguration\rinterface 9\rinterface 12\r?exit\r?exit\rshow running-config\r \r \r logout\r",
      "configuration\rinterface 5\rspeed ?exit\rbig ? \rexit\rshow sysinfo\rlogout\r",
  };
  std::vector<std::string> alone;
  for (const auto& s : scripts) alone.push_back(session(s));
  // Sysinfo shows live heap and CPU figures: compare up to them.
  auto stable = [](const std::string& out) { return out.substr(0, out.find("CPU      utilization")); };
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> got(scripts.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < scripts.size(); ++i) threads.emplace_back([&, i] { got[i] = session(scripts[i]); });
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < scripts.size(); ++i) EXPECT_EQ(stable(got[i]), stable(alone[i])) << "session " << i;
  }
}

// A line source that simply ends inside the "interface" block (no "exit",
// no less indented line) ends the block: the mode is not entered again.
TEST(InterfaceMode, EndsWhenTheInputEndsInsideIt) {
  install_test_command_set();
  struct OneLine {
    xcmd_reader base;
    int calls = 0;
  } r{};
  r.base.enter = [](xcmd_reader*, const char*) -> uint32_t { return XCMD_OK; };
  r.base.leave = [](xcmd_reader*) -> uint32_t { return XCMD_OK; };
  r.base.error = [](xcmd_reader*, uint32_t, const char*, uint32_t) {};
  r.base.next = [](xcmd_reader* b, char** line, uint32_t* length, uint32_t* action) -> uint32_t {
    static char text[] = "interface 5";
    if (reinterpret_cast<OneLine*>(b)->calls++ > 0) return XCMD_EXIT_MODE;
    *line = text;
    *length = sizeof text - 1;
    *action = XCMD_ACTION_EXECUTE;
    return XCMD_OK;
  };
  EXPECT_EQ(xcmd_session_loop(&r.base, nullptr, xcmd_mode_get(XcmdModeId::configure), nullptr), XCMD_OK);
  EXPECT_EQ(r.calls, 3);  // the line, the end inside the block, the end of the configure mode
}

TEST(ReloadDeathTest, ResetsTheBoardWithoutSaving) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  install_test_command_set();
  EXPECT_EXIT(session("reload\r"), testing::ExitedWithCode(kBoardResetExitCode), "");
}

// ---- the serial console ------------------------------------------------------------

std::string read_available(int fd) {
  std::string s;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

bool wait_for(int fd, std::string& seen, const std::string& text) {
  for (int i = 0; i < 2000; ++i) {
    seen += read_available(fd);
    if (seen.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST(SerialConsole, IdleLongerThanTheTimeoutEndsTheSessionWithoutRunningTheLine) {
  install_test_command_set();
  int in[2];
  int out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  os_console_set_fds(in[0], out[1]);
  clk_manual_enable(true);
  session_set_timeout(60);
  xcli_history_clear();
  std::atomic<uint32_t> result{~0u};
  OsThread* t = os_thread_create(
      "serial", 8, 65536, [](void* r) { static_cast<std::atomic<uint32_t>*>(r)->store(xcli_session_run("Switch# ")); },
      &result);
  ASSERT_NE(t, nullptr);
  os_thread_resume(t);
  std::string seen;
  ASSERT_TRUE(wait_for(out[0], seen, "Switch# "));
  clk_advance_us(60000000);  // exactly the time-out: the line still runs
  ASSERT_EQ(write(in[1], "help\r", 5), 5);
  ASSERT_TRUE(wait_for(out[0], seen, "Displays Help information\n  logout"));
  ASSERT_TRUE(wait_for(out[0], seen, "\n\nSwitch# "));
  seen.clear();
  clk_advance_us(61000000);
  // Whoever types on the expired session (a password, thinking it asks for
  // one) neither runs the line nor leaves it in the shared history.
  ASSERT_EQ(write(in[1], "help hunter2\r", 13), 13);
  for (int i = 0; i < 2000 && result.load() == ~0u; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(result.load(), XCMD_LOGOUT);
  seen += read_available(out[0]);
  EXPECT_EQ(seen.find("Displays"), std::string::npos) << seen;
  char line[256];
  ASSERT_TRUE(xcli_history_get(0, line, sizeof line));
  EXPECT_STREQ(line, "help");
  EXPECT_FALSE(xcli_history_get(1, line, sizeof line)) << line;
  session_set_timeout(300);
  clk_manual_enable(false);
  int null_in = open("/dev/null", O_RDONLY);
  os_console_set_fds(null_in, STDOUT_FILENO);
  for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

}  // namespace
