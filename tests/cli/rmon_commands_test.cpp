// RMON commands on the probe's own tables (no sampling threads): events and
// alarms with their refusals, deletes, the per-port statistics switch, the
// listings and the running-configuration lines, also when several passes
// write at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cli/xcli/xcli_session.h"
#include "cli/xcli/xcmd_tree.h"
#include "commands/xc_rmon.h"
#include "commands/xc_session.h"
#include "managers/rmon/rmon_probe.h"
#include "platform/clock/clock.h"
#include "tests/core_config/config_fixture.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/mem_console.h"
#include "tests/support/switch_session.h"

namespace {

class RmonCommands : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    clk_manual_enable(true);
    fresh_chip_and_board();
    ASSERT_EQ(rmon_probe_init(false), 0);
    rmon_tables_reset();
    xcmd_command_set_install(&xcmd_command_set());
    console();
  }
  void TearDown() override {
    rmon_tables_reset();
    // Later tests of this program sleep on the real clock.
    clk_manual_enable(false);
    ConfigTest::TearDown();
  }
  static std::string session(const std::string& keys) { return switch_session(keys + "exit\r"); }
  static std::string configure(const std::string& lines) { return session("configuration\r" + lines + "exit\r"); }
  static std::string running() {
    std::vector<char> buf(1 << 20);
    uint32_t len = static_cast<uint32_t>(buf.size());
    EXPECT_EQ(xcli_config_build(buf.data(), &len), XCMD_OK);
    return std::string(buf.data(), len);
  }
  // Tabs read as the renderer shows them.
  static bool has(const std::string& text, const std::string& part) {
    std::string shown;
    for (char ch : part) shown += ch == '\t' ? std::string("\\x09") : std::string(1, ch);
    return text.find(shown) != std::string::npos;
  }
  static bool alarm_exists(uint32_t index) {
    RmonColumnValue v;
    return xcrmon_alarm_column_get(index, &v, 11) == 0;
  }
  static bool alarm_valid(uint32_t index) {
    RmonColumnValue v;
    return xcrmon_alarm_column_get(index, &v, 11) == 0 && v.number == 1;
  }
  static std::string event_line(int index) {
    return "rmon event index " + std::to_string(index) + " event_type 4 community pub owner op desc event " +
           std::to_string(index) + "\r";
  }
  static std::string alarm_line(int index, const std::string& iface, const std::string& rest = "") {
    return "rmon alarm index " + std::to_string(index) + " interval 10 interface " + iface +
           " counter 2 sample_type delta start_type rising rthreshold 100 fthreshold 10 reindex " +
           (rest.empty() ? "1" : rest) + " feindex 0 owner op\r";
  }
};

TEST_F(RmonCommands, EventsCollideAndDelete) {
  std::string out = configure(event_line(1) + event_line(1) + "rmon del event index 3\r");
  EXPECT_TRUE(has(out, "Warning: Index collision, please select another one!\n")) << out;
  EXPECT_TRUE(has(out, "Warning: Event index 3 does not exist!\n")) << out;

  out = session("show rmon event\rshow rmon event index 1\rshow rmon event index 2\r");
  EXPECT_TRUE(has(out, "\nAll available index numbers:\n1\n\n")) << out;
  EXPECT_TRUE(has(out, "Index:           1\nDescription:     event 1\nEvent Type:      Log and Trap\n"
                       "Community:       pub\nLast Time Sent:  0D: 0H: 0M: 0S\nOwner:           op\n"))
      << out;
  EXPECT_TRUE(has(out, "Warning: Event index 2 does not exist!\n")) << out;

  // A row under creation (made elsewhere) is not shown and is taken over.
  ASSERT_EQ(rmonlite_entry_status_set(9, 1, 5, 2), 0);
  EXPECT_TRUE(has(session("show rmon event index 5\r"), "Warning: Event index 5 does not exist!\n"));
  out = configure(event_line(5));
  EXPECT_FALSE(has(out, "Warning")) << out;
  EXPECT_TRUE(has(session("show rmon event index 5\r"), "Description:     event 5\n"));

  out = configure("rmon del event index 1\rrmon del event index 1\r");
  EXPECT_TRUE(has(out, "Warning: Event index 1 does not exist!\n")) << out;
}

TEST_F(RmonCommands, AlarmRefusalsAndVariable) {
  configure(event_line(1));
  struct Case {
    const char* word;
    bool accepted;
  };
  const Case cases[] = {{"0", false},  {"25", false}, {"g3", false}, {"1x", false}, {"ga", false},
                        {"G1", false}, {"05", true},  {"g1", true},  {"g2", true},  {"24", true}};
  int index = 10;
  for (const Case& c : cases) {
    const std::string out = configure(alarm_line(index, c.word));
    EXPECT_EQ(has(out, "Warning: WRONG interface number entered!\n"), !c.accepted) << c.word << out;
    EXPECT_EQ(alarm_valid(static_cast<uint32_t>(index)), c.accepted) << c.word;
    ++index;
  }
  // "05" samples port 5; counter 17 on g2 names column 19 of port 26.
  RmonColumnValue v;
  ASSERT_EQ(xcrmon_alarm_column_get(16, &v, 2), 0);
  ASSERT_EQ(v.length, 12u);
  EXPECT_EQ(v.buffer.ids[10], 4u);
  EXPECT_EQ(v.buffer.ids[11], 5u);
  configure("rmon alarm index 30 interval 5 interface g2 counter 17 sample_type absolute start_type all "
            "rthreshold 9 fthreshold 1 reindex 0 feindex 0 owner x\r");
  ASSERT_EQ(xcrmon_alarm_column_get(30, &v, 2), 0);
  const std::vector<uint32_t> want = {1, 3, 6, 1, 2, 1, 16, 1, 1, 1, 19, 26};
  EXPECT_EQ(std::vector<uint32_t>(v.buffer.ids.begin(), v.buffer.ids.begin() + v.length), want);

  // A missing event is named and nothing is made; the collision comes after
  // the interface and event checks.
  std::string out = configure(alarm_line(40, "3", "7"));
  EXPECT_TRUE(has(out, "Warning: Event index 7 does not exist!\n")) << out;
  EXPECT_FALSE(alarm_exists(40));
  out = configure(alarm_line(30, "3") + alarm_line(30, "0"));
  EXPECT_TRUE(has(out, "Warning: Alarm index collision, please select another one!\n")) << out;
  EXPECT_TRUE(has(out, "Warning: WRONG interface number entered!\n")) << out;

  out = configure("rmon del alarm index 30\rrmon del alarm index 30\r");
  EXPECT_TRUE(has(out, "Warning: Alarm index 30 does not exist!\n")) << out;
  EXPECT_FALSE(alarm_exists(30));
}

TEST_F(RmonCommands, RefusedTextsLeaveNoRowUnderCreation) {
  // The probe takes printable ASCII only: a Latin-1 letter is refused.
  std::string out = configure("rmon event index 4 event_type 2 community pub owner op desc caf\xe9\r");
  EXPECT_TRUE(has(out, "error!\n")) << out;
  RmonInstance row{4, 0};
  uint8_t buf[8];
  oid_val v{kRmonAsnInteger, sizeof buf, buf};
  EXPECT_NE(xcrmon_column_read(9, 1, 7, &row, 1, &v), 0) << "event 4 left behind";

  configure(event_line(1));
  out = configure("rmon alarm index 8 interval 5 interface 1 counter 2 sample_type delta start_type rising "
                  "rthreshold 100 fthreshold 10 reindex 1 feindex 0 owner caf\xe9\r");
  EXPECT_FALSE(has(out, "error!")) << out;
  EXPECT_FALSE(alarm_exists(8));
  EXPECT_TRUE(has(session("show rmon alarm index 8\r"), "Warning: Alarm index 8 does not exist!\n"));
}

TEST_F(RmonCommands, AlarmDetailAndLists) {
  configure(event_line(1) + event_line(2) + alarm_line(3, "g1", "2"));
  const std::string out = session("show rmon alarm\rshow rmon alarm index 3\rshow rmon history\r");
  EXPECT_TRUE(has(out, "\nAll available index numbers:\n3\n\n")) << out;
  EXPECT_TRUE(has(out, "Index:              3\nInterval:           10\nVariable:           Octects.g1\n"
                       "Sample_type:        Delta\n"))
      << out;
  EXPECT_TRUE(has(out, "Startup Alarm:      Rising\nRthreshold:         100\nFthreshold:         10\n"
                       "Risingeventindex:   2\nFallingeventindex:  0\nOwner:              op\n"))
      << out;
  // History controls are made disabled at start: none is listed.
  EXPECT_TRUE(has(out, "\nall available index numbers:\n\n")) << out;
}

TEST_F(RmonCommands, RunningConfigurationLines) {
  EXPECT_EQ(running().find("rmon"), std::string::npos);
  configure(event_line(9) + event_line(2) + alarm_line(4, "05", "9") +
            "rmon alarm index 2 interval 3600 interface g2 counter 17 sample_type absolute start_type all "
            "rthreshold 65535 fthreshold 0 reindex 0 feindex 2 owner x\r");
  ASSERT_EQ(rmonlite_entry_status_set(9, 1, 5, 2), 0);  // under creation: never written
  std::string lines;
  const std::string cfg = running();
  for (size_t at = 0; (at = cfg.find("\nrmon ", at)) != std::string::npos; ++at) {
    lines += cfg.substr(at + 1, cfg.find('\n', at + 1) - at);
  }
  const std::string want =
      "rmon event index 2 event_type 4 community pub owner op desc event 2\n"
      "rmon event index 9 event_type 4 community pub owner op desc event 9\n"
      "rmon alarm index 2 interval 3600 interface g2 counter 17 sample_type absolute start_type all rthreshold "
      "65535 fthreshold 0 reindex 0 feindex 2 owner x\n"
      "rmon alarm index 4 interval 10 interface 5 counter 2 sample_type delta start_type rising rthreshold 100 "
      "fthreshold 10 reindex 9 feindex 0 owner op\n";
  EXPECT_EQ(lines, want) << cfg;
}

// Rows made through SNMP or the web with values the commands cannot type
// are left out, each named by a comment line, and the rows after them are
// written; so is an alarm whose event has no line (left out, or deleted
// through SNMP: the command line keeps an event that a valid alarm names).
TEST_F(RmonCommands, RowsTheCommandsCannotTypeAgain) {
  configure(event_line(1) + event_line(4) + event_line(6) + event_line(8) + alarm_line(2, "1") + alarm_line(3, "2") +
            alarm_line(5, "3") + alarm_line(7, "4", "4") + alarm_line(9, "5", "8"));
  std::string out = configure("rmon del event index 8\r");
  EXPECT_TRUE(has(out, "Warning: Event index 8 is used by alarm index 9!\n")) << out;
  ASSERT_EQ(rmonlite_entry_status_set(9, 1, 8, 4), 0);  // as an SNMP manager may
  const std::string long_owner(30, 'o');
  oid_val owner{kRmonAsnOctetStr, static_cast<uint16_t>(long_owner.size()), const_cast<char*>(long_owner.data())};
  int32_t status = 0;
  ASSERT_EQ(rmon_intf_set(9, 1, 5, 4, &owner, 3, &status), 0);
  ASSERT_EQ(rmon_intf_set(3, 1, 10, 3, &owner, 3, &status), 0);
  const std::string cfg = running();
  EXPECT_NE(cfg.find("\nrmon event index 1 "), std::string::npos) << cfg;
  EXPECT_EQ(cfg.find("\nrmon event index 4 "), std::string::npos) << cfg;
  EXPECT_EQ(cfg.find("ERROR"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("\nrmon event index 6 "), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("\nrmon alarm index 2 "), std::string::npos) << cfg;
  EXPECT_EQ(cfg.find("\nrmon alarm index 3 "), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("\nrmon alarm index 5 "), std::string::npos) << cfg;
  EXPECT_EQ(cfg.find("\nrmon alarm index 7 "), std::string::npos) << cfg;
  EXPECT_EQ(cfg.find("\nrmon alarm index 9 "), std::string::npos) << cfg;
  for (const char* note : {"rmon event index 4 (its type or texts do not fit the command)",
                           "rmon alarm index 3 (its variable or values do not fit the command)",
                           "rmon alarm index 7 (its event 4 is left out)",
                           "rmon alarm index 9 (its event 8 does not exist)"}) {
    EXPECT_NE(cfg.find("\n! left out: " + std::string(note) + "\n"), std::string::npos) << note << "\n" << cfg;
  }
  // The show commands still list them.
  EXPECT_TRUE(has(session("show rmon alarm index 3\r"), "Owner:              " + long_owner + "\n"));
}

// An event stays while a valid alarm names it, as rising or falling event;
// once the alarm is gone (or names another event) it can be deleted.
TEST_F(RmonCommands, EventNamedByAnAlarmStays) {
  configure(event_line(1) + event_line(2) + event_line(3) + alarm_line(6, "1", "1") +
            "rmon alarm index 4 interval 10 interface 2 counter 2 sample_type delta start_type rising "
            "rthreshold 100 fthreshold 10 reindex 0 feindex 2 owner op\r");
  ASSERT_EQ(rmonlite_entry_status_set(3, 1, 8, 2), 0);  // an alarm under creation names nothing yet
  int32_t status = 0;
  uint32_t three = 3;
  oid_val v{kRmonAsnInteger, sizeof three, &three};
  ASSERT_EQ(rmon_intf_set(3, 1, 8, 8, &v, 3, &status), 0);
  const std::string out = configure("rmon del event index 1\rrmon del event index 2\rrmon del event index 3\r");
  EXPECT_TRUE(has(out, "Warning: Event index 1 is used by alarm index 6!\n")) << out;
  EXPECT_TRUE(has(out, "Warning: Event index 2 is used by alarm index 4!\n")) << out;
  EXPECT_FALSE(has(out, "Event index 3")) << out;
  const std::string shown = session("show rmon event\r");
  EXPECT_TRUE(has(shown, "\nAll available index numbers:\n1\n2\n\n")) << shown;
  configure("rmon del alarm index 6\rrmon del event index 1\r");
  EXPECT_TRUE(has(session("show rmon event\r"), "\nAll available index numbers:\n2\n\n"));
}

TEST_F(RmonCommands, PassesWritingAtOnceKeepTheirOwnCursor) {
  std::string lines;
  for (int i = 1; i <= 40; ++i) lines += event_line(i * 3);
  for (int i = 1; i <= 20; ++i) lines += alarm_line(i * 7, std::to_string(i), std::to_string(i * 3));
  configure(lines);
  const std::string alone = running();
  ASSERT_NE(alone.find("rmon alarm index 140 "), std::string::npos) << alone;
  std::vector<std::string> texts(4);
  std::vector<std::thread> threads;
  for (auto& t : texts) {
    threads.emplace_back([&t, &alone] {
      for (int round = 0; round < 5; ++round) {
        std::vector<char> buf(1 << 20);
        uint32_t len = static_cast<uint32_t>(buf.size());
        if (xcli_config_build(buf.data(), &len) != XCMD_OK) return;
        t = std::string(buf.data(), len);
        if (t != alone) return;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& t : texts) EXPECT_EQ(t, alone);
}

TEST_F(RmonCommands, StatisticsSwitchPerPortAndForAll) {
  EXPECT_EQ(uport_has_interface_config(3), 0);
  configure("interface 3\rrmon-counter enable\rexit\r");
  EXPECT_EQ(xcrmon_port_counter_enabled(3), 1);
  EXPECT_EQ(uport_has_interface_config(3), 1);
  std::string cfg = running();
  EXPECT_NE(cfg.find("interface 3\n rmon-counter enable\n"), std::string::npos) << cfg;
  configure("interface 3\rrmon-counter disable\rexit\r");
  EXPECT_EQ(xcrmon_port_counter_enabled(3), 0);
  EXPECT_EQ(running().find("rmon-counter"), std::string::npos);

  configure("port-all rmon-counter enable\r");
  for (uint32_t p = 1; p <= 26; ++p) EXPECT_EQ(rmon_port_stats_valid(p), 1) << p;
  session("clear counters\r");
  for (uint32_t p = 1; p <= 26; ++p) EXPECT_EQ(rmon_port_stats_valid(p), 1) << p;
  configure("port-all rmon-counter disable\r");
  for (uint32_t p = 1; p <= 26; ++p) EXPECT_EQ(rmon_port_stats_valid(p), 0) << p;
  // Nothing to restart: the rows stay off.
  session("clear counters\r");
  for (uint32_t p = 1; p <= 26; ++p) EXPECT_EQ(rmon_port_stats_valid(p), 0) << p;
}

}  // namespace
