// The event log commands on the system's command set, and the deferred
// apply of a downloaded configuration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/bootp_apply.h"
#include "cli/xcli/xcli_session.h"
#include "cli/xcli/xcmd.h"
#include "cli/ssh/ssh_item.h"
#include "cli/ssh/sshd.h"
#include "commands/xc_copy.h"
#include "commands/xc_log.h"
#include "core/log/log_items.h"
#include "core/config/config_items.h"
#include "core/config/serialize.h"
#include "core/ports/board.h"
#include "core/system/system_name.h"
#include "core/system/account.h"
#include "core/system/datetime.h"
#include "core/config/ipaccess.h"
#include "platform/kit/sal.h"
#include "web/server/httpd_item.h"
#include "tests/core_log/log_fixture.h"
#include "tests/support/factory_items.h"
#include "tests/support/factory_qos.h"
#include "tests/support/mem_console.h"
#include "tests/support/switch_session.h"

namespace {

constexpr uint32_t kGmtZone = 25;  // offset 0, "sntp timezone 26"

class LogCommands : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    board_map_kt4780vx();
    // The system texts as the factory records leave them, the time zone
    // the clock's own offset gives and no management access list, whatever
    // the tests before loaded or set.
    sysname_set_name("KT4780VX");
    sysname_set_location("Brasil");
    time_set_zone(kGmtZone);
    const uint8_t no_list[kIpAccessListSize] = {};
    ipaccess_set_list(no_list);
    // The factory masks: RAM error, warning, info; flash and console error,
    // warning.
    nvram_set("ramlogger", "0x7");
    nvram_set("flashlogger", "0x3");
    nvram_set("conslogger", "0x3");
    logger_init();
    // SSH off: its line starts every running configuration here.
    ssh_enabled_set(0);
    https_set_mode(0);
    load_factory_qos();
    // The ports as start-up leaves them: a restore puts their record back.
    load_factory_ports();
    xcmd_command_set_install(&xcmd_command_set());
  }
  void TearDown() override {
    ssh_enabled_set(1);
    https_set_mode(0);
    LogTest::TearDown();
    board_info_reset();
  }
  static std::string session(const std::string& keys) { return switch_session(keys); }
  static std::string running() {
    std::vector<char> buf(65536);
    auto len = static_cast<uint32_t>(buf.size());
    EXPECT_EQ(xcli_config_build(buf.data(), &len), XCMD_OK);
    return std::string(buf.data(), len);
  }
  static uint32_t mask(LogSink* s) { return s->ops.get_mask(s); }
};

TEST_F(LogCommands, LevelsChangeMasksAndWriteTheirDifferences) {
  const std::string out = session(
      "configuration\r"
      "log logging-target memory enable log-level error\r"
      "log logging-target memory disable log-level error\r"
      "log logging-target memory disable log-level error\r"
      "log logging-target flash enable log-level debug\r"
      "log logging-target console disable log-level warning\r"
      "exit\r");
  EXPECT_NE(out.find("Warning : The log level has enabled! \n"), std::string::npos) << out;
  EXPECT_NE(out.find("Warning : The log level has disabled!  \n"), std::string::npos) << out;
  EXPECT_EQ(mask(logger_ram()), 6u);
  EXPECT_EQ(mask(logger_flash()), 0xbu);
  EXPECT_EQ(mask(logger_console()), 1u);
  EXPECT_EQ(running(),
            "!\nssh disable\n"
            "!\nlog logging-target memory disable log-level error\n"
            "!\nlog logging-target flash enable log-level debug\n"
            "!\nlog logging-target console disable log-level warning\n"
            "!\nsntp timezone 26\n!\n");
}

TEST_F(LogCommands, SyslogServersAndTheirLevels) {
  const std::string out = session(
      "configuration\r"
      "log log-server name a add ipaddr 192.0.2.7 port 514 facility 0\r"
      "log log-server name b add ipaddr 192.0.2.8 port 1514 facility 7\r"
      "log log-server name a add ipaddr 192.0.2.9 port 514 facility 0\r"
      "log log-server name c add ipaddr 192.0.2.0 port 514 facility 0\r"
      "log log-server name c add ipaddr 192.0.2.10 port 514 facility 0\r"
      "log log-server name d add ipaddr 192.0.2.11 port 514 facility 0\r"
      "log log-server name e add ipaddr 192.0.2.12 port 514 facility 0\r"
      "log logging-target server name b enable log-level warning\r"
      "log logging-target server name z enable log-level warning\r"
      "log log-server name c delete\r"
      "log log-server name c delete\r"
      "exit\r");
  EXPECT_NE(out.find("Warning : This name has existed!\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Warning :Invalid IP address! \n"), std::string::npos) << out;
  EXPECT_NE(out.find("Warning : Failed to add server!\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Warning : This name z dosn't exist! \n"), std::string::npos) << out;
  EXPECT_NE(out.find("Warning : this name does not exist!\n"), std::string::npos) << out;
  EXPECT_EQ(running(),
            "!\nssh disable\n"
            "!\nlog log-server name a add ipaddr 192.0.2.7 port 514 facility 0\n"
            "!\nlog log-server name b add ipaddr 192.0.2.8 port 1514 facility 7\n"
            "!\nlog log-server name d add ipaddr 192.0.2.11 port 514 facility 0\n"
            "!\nlog logging-target server name b enable log-level warning\n"
            "!\nsntp timezone 26\n!\n");
  // The text loads back into the same servers and levels.
  const std::string text = running();
  for (uint32_t i = 0; i < kSyslogSlots; ++i) logger_syslog_delete(i);
  ASSERT_EQ(xcli_config_load(text.data(), static_cast<uint32_t>(text.size())), XCMD_OK);
  EXPECT_EQ(running(), text);
}

TEST_F(LogCommands, DisplayIndexSkipsMissingSinks) {
  EXPECT_EQ(logger_by_display_index(1), logger_ram());
  EXPECT_EQ(logger_by_display_index(2), logger_flash());
  EXPECT_EQ(logger_by_display_index(3), logger_console());
  EXPECT_EQ(logger_by_display_index(4), nullptr);
  EXPECT_EQ(logger_by_display_index(0), nullptr);
  ASSERT_GE(logger_syslog_add("s", "192.0.2.7", 514, 0), 0);
  EXPECT_EQ(logger_by_display_index(4), logger_syslog_get(0, nullptr));
  EXPECT_EQ(logger_by_display_index(8), nullptr);
}

TEST_F(LogCommands, MemoryLogListsNewestFirstSevenAtATime) {
  EXPECT_NE(session("show logging memory-log\r").find("Warning : No entries are available!"), std::string::npos);
  logger_ram()->ops.clear(logger_ram());
  for (int i = 1; i <= 20; ++i) event_logf(LOG_INFO, LOGMOD_VLAN, "event %d", i);
  uint32_t first = 0;
  const uint32_t count = logger_ram()->ops.count(&first, logger_ram());
  ASSERT_EQ(count, 20u);
  const std::string out = session("show logging memory-log\rq");
  const std::string newest = "event 20\n\n";
  ASSERT_NE(out.find(newest), std::string::npos) << out;
  EXPECT_NE(out.find("Index Level   Time"), std::string::npos) << out;
  EXPECT_NE(out.find(std::string(80, '-')), std::string::npos) << out;
  EXPECT_NE(out.find("event 15\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find("event 14\n --- More <space> --   or (q)uit ---\n\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("event 13"), std::string::npos) << out;
  char line[128];
  std::snprintf(line, sizeof line, " %4u INFO    ", first + 19);
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_NE(out.find("VLAN          : event 20"), std::string::npos) << out;
}

// A downloaded configuration on the system's configuration store.
class RestoreJob : public LogCommands {
 protected:
  void SetUp() override {
    LogCommands::SetUp();
    config_registry_reset();
    config_init();
    nvram_unset("conslogger");
  }
  void TearDown() override {
    config_registry_reset();
    LogCommands::TearDown();
  }
  static void run_job(const std::string& text) {
    auto* buf = static_cast<char*>(sal_alloc(static_cast<uint32_t>(text.size() + 1), "test"));
    std::memcpy(buf, text.c_str(), text.size() + 1);
    MemConsole console;
    ConsoleScope scope(console);
    config_restore_job(buf);
  }
  static std::string nv(const char* name) {
    const char* v = nvram_get(name);
    return v != nullptr ? v : "<unset>";
  }
};

TEST_F(RestoreJob, TextThatLoadsReplacesAndIsSaved) {
  run_job("!\nssh enable\n!\nlog logging-target console enable log-level info\n!\n");
  EXPECT_EQ(ssh_enabled_get(), 1u);
  EXPECT_EQ(mask(logger_console()), 7u);
  EXPECT_EQ(nv("conslogger"), "0x7");
  EXPECT_NE(nv("ssh"), "<unset>");
}

TEST_F(RestoreJob, TextWithARefusedLineChangesAndSavesNothing) {
  ssh_enabled_set(1);  // the factory state, which the items the job touched load again
  session("configuration\rhttps enable\rexit\r");
  const std::string before = running();
  run_job("!\nssh disable\n!\nlog logging-target console enable log-level info\n!\nno such words\n");
  EXPECT_EQ(running(), before);
  EXPECT_EQ(ssh_enabled_get(), 1u);
  EXPECT_EQ(https_get_mode(), 1u);
  EXPECT_EQ(nv("conslogger"), "<unset>");
  EXPECT_EQ(nv("ssh"), "<unset>");
}

// A refused line is named by the words the command tree took, never by a
// secret nor what follows it, however early the line breaks.
TEST_F(RestoreJob, RefusedLineIsNamedWithoutItsSecret) {
  struct Case {
    const char* line;
    const char* named;
  } cases[] = {
      {"usernam admin password Xs3cret1", "usernam"},
      {"snmp communit add Xs3cret2 group rw mgmt-ip 0.0.0.0", "snmp"},
      {"snmp community add Xs3cret3 grop rw mgmt-ip 0.0.0.0", "snmp community add"},
      {"snmp community add Xs3cret4 group nosuch mgmt-ip 0.0.0.0", "snmp community add"},  // the command refuses
      // A value after the last keyword taken is not named: it may be a secret
      // typed out of place.
      {"radius-server ip 192.0.2.1 udpport 1812 ky Xs3cret5", "radius-server ip 192.0.2.1 udpport"},
      {"radius-server ip 192.0.2.1 udpport 1812 key Xs3cret6-longer-than-16", "radius-server ip 192.0.2.1 udpport 1812 key"},
      {"tacplus add server 192.0.2.1 priority 1 key Xs3cret7 port 49 timout 15",
       "tacplus add server 192.0.2.1 priority 1 key"},
      {"rmon event index 1 event_type 2 communty Xs3cret8 owner op desc d", "rmon event index 1 event_type"},
      {"vlan add number 99999", "vlan add number"},
      {"xyzzy ssh enable", "xyzzy"},  // no word taken: the first alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = std::string("!\nssh disable\n!\n") + c.line + "\n!\n";
    XcliLoadReport report;
    {
      MemConsole console;
      ConsoleScope scope(console);
      xcli_config_load_reported(text.data(), static_cast<uint32_t>(text.size()), config_items_not_in_text(), &report);
    }
    EXPECT_EQ(report.refused, 1u);
    EXPECT_EQ(report.first_number, 4u);
    EXPECT_STREQ(report.first_text, c.named);
  }
}

// The account is in no text: a restore keeps it running and saves it, and a
// refused one leaves it as it was.
TEST_F(RestoreJob, AccountKeepsItsPasswordThroughRestores) {
  ASSERT_EQ(user_set_password("s3cret-pw"), 1);
  ASSERT_EQ(config_save_item("password"), 1);
  const std::string saved = nv("password");
  const std::string backup = running();
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"own backup", backup},
      {"refused", backup + "no such words\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run_job(c.text);
    EXPECT_EQ(account_check_password("admin", "s3cret-pw"), 1);
    EXPECT_EQ(account_check_password("admin", ""), 0);
    EXPECT_EQ(nv("password"), saved);
  }
  account_reset();
}

// A BOOTP run keeps the account and the management access list, which its
// text does not mention, and saves them with what the text set.
TEST_F(RestoreJob, BootpRunKeepsAccountAndAccessList) {
  ASSERT_EQ(user_set_password("s3cret-pw"), 1);
  uint8_t list[kIpAccessListSize] = {};
  std::memcpy(list, "192.0.2.9", 10);
  ASSERT_EQ(ipaccess_set_list(list), 1);
  ASSERT_EQ(ipaccess_set_enabled(1), 1);
  const std::string text = "!\nlog logging-target console enable log-level info\n!\n";
  auto* buf = static_cast<char*>(sal_alloc(static_cast<uint32_t>(text.size() + 1), "test"));
  std::memcpy(buf, text.c_str(), text.size() + 1);
  {
    MemConsole console;
    ConsoleScope scope(console);
    bootp_config_apply(buf);
  }
  EXPECT_EQ(nv("conslogger"), "0x7");
  EXPECT_EQ(account_check_password("admin", "s3cret-pw"), 1);
  uint32_t enabled = 0;
  ASSERT_EQ(ipaccess_get_enabled(&enabled), 1);
  EXPECT_EQ(enabled, 1u);
  EXPECT_NE(running().find("192.0.2.9"), std::string::npos);
  // What was saved logs in after the running account is gone.
  account_reset();
  ASSERT_EQ(config_load_item("password"), 1);
  EXPECT_EQ(account_check_password("admin", "s3cret-pw"), 1);
  account_reset();
  ipaccess_set_enabled(0);
}

}  // namespace
