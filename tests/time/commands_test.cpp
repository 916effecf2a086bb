// The time commands and the "time" item: every refusal and its text, what
// the commands change, "show sntp", and the running configuration.
#include <string>
#include <vector>

#include "cli/xcli/xcmd.h"
#include "cli/xcli/xcmd_tree.h"
#include "commands/xc_time.h"
#include "core/config/time_item.h"
#include "tests/support/fake_accessors.h"
#include "tests/support/mem_console.h"
#include "tests/time/time_fixture.h"

namespace {

class TimeCommands : public TimeTest {
 protected:
  void SetUp() override {
    TimeTest::SetUp();
    ASSERT_EQ(xcmd_command_set_install(&xcmd_command_set()), XCMD_OK);
    sntp_exchange_hook_set([](uint32_t, int32_t, int64_t*) -> int32_t { return -4; });
  }
  // Runs lines in the "configure" mode; returns what they printed.
  static std::string configure(const std::string& lines) {
    return session("configuration\r" + lines + "exit\r");
  }
  static std::string session(const std::string& keys) {
    MemConsole console;
    console.feed(keys);
    ConsoleScope scope(console);
    xcli_session_run("Switch# ");
    return render(console.output(), Render::plain);
  }
  // What one configure line printed, without the prompts and the echo.
  static std::string said(const std::string& line) {
    const std::string out = configure(line + "\r");
    const std::string echo = "Switch(Config)# " + line + "\n";
    const size_t from = out.find(echo);
    const size_t to = out.find("Switch(Config)# exit");
    if (from == std::string::npos || to == std::string::npos) return "<" + out + ">";
    return out.substr(from + echo.size(), to - from - echo.size());
  }
  // The running configuration's lines of this group (and error lines),
  // each after its "!".
  static std::string running() {
    std::vector<char> buf(1 << 16);
    uint32_t len = static_cast<uint32_t>(buf.size());
    EXPECT_EQ(xcli_config_build(buf.data(), &len), XCMD_OK);
    std::string out = "!\n";
    size_t at = 0;
    const std::string text(buf.data(), len);
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      if (line.rfind("sntp ", 0) == 0 || line.rfind("!ERROR", 0) == 0) out += line + "\n!\n";
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  }
  static uint32_t interval() {
    uint32_t v = 0;
    sntp_get_interval(&v);
    return v;
  }
};

TEST_F(TimeCommands, RefusalsBeforeTheirModeChangeNothing) {
  EXPECT_EQ(said("sntp server ipaddr 192.0.2.1"), "Please enable the sntp funtion in advance! \n");
  EXPECT_EQ(said("sntp server polling 6"), "Please enable sntp server in advance ! \n");
  char server[16];
  sntp_get_server(server, sizeof server);
  EXPECT_STREQ(server, "");
  EXPECT_EQ(interval(), 1440u);

  EXPECT_EQ(said("sntp server enable"), "Sntp server  is enabled! \n");
  EXPECT_EQ(said("sntp localtime localtime_date 2020 5 6 7 8 9"), "Warning : Please enable localtime! \n");
  EXPECT_EQ(time_clock_now(), kStart2007);
  // Out-of-range words never reach the handlers.
  for (const char* bad : {"sntp localtime localtime_date 2038 1 1 0 0 0", "sntp timezone 76", "sntp timezone 0",
                          "sntp server polling 10", "sntp server ipaddr 192.0.2.300"})
    EXPECT_NE(said(bad).find("% Error"), std::string::npos) << bad;
  uint32_t zone = 0;
  time_get_zone(&zone);
  EXPECT_EQ(zone, 25u);
}

TEST_F(TimeCommands, SettingsTakeEffectAtOnce) {
  EXPECT_EQ(said("sntp timezone 20"), "");  // index 19: GMT-03:00
  EXPECT_EQ(time_clock_now(), kStart2007 - 10800);
  EXPECT_EQ(said("sntp daylight enable"), "");
  EXPECT_EQ(time_clock_now(), kStart2007 - 7200);
  EXPECT_EQ(said("sntp daylight disable"), "");
  EXPECT_EQ(time_clock_now(), kStart2007 - 10800);
  EXPECT_EQ(said("sntp localtime localtime_date 2037 12 31 23 59 59"), "");
  EXPECT_EQ(time_clock_now(), 2145916799);

  configure("sntp server enable\rsntp server ipaddr 198.51.100.7\rsntp server polling 6\r");
  char server[16];
  sntp_get_server(server, sizeof server);
  EXPECT_STREQ(server, "198.51.100.7");
  EXPECT_EQ(interval(), 1440u);
  for (const auto& [word, minutes] : std::vector<std::pair<std::string, uint32_t>>{
           {"0", 10}, {"1", 30}, {"2", 60}, {"3", 120}, {"4", 300}, {"5", 720}, {"7", 2880}, {"8", 7200}, {"9", 10080}}) {
    said("sntp server polling " + word);
    EXPECT_EQ(interval(), minutes) << word;
  }
  EXPECT_EQ(said("sntp localtime enable"), "");
  uint32_t on = 1;
  sntp_get_enable(&on);
  EXPECT_EQ(on, 0u);
}

TEST_F(TimeCommands, ShowSntp) {
  EXPECT_EQ(session("show sntp\r"),
            "Switch# show sntp\n\n Local time  :\tMon Jan 01 00:00:00 2007\n Time  zone  :\t(GMT)       Casablanca, "
            "Monr\\xf3via  \nDaylightsave:\tDisabled\n\n SNTP server is not enabled! \nSwitch# \n");
  configure("sntp timezone 19\rsntp daylight enable\rsntp server enable\rsntp server ipaddr 192.0.2.1\r"
            "sntp server polling 6\r");
  const std::string head =
      "Switch# show sntp\n\n Local time  :\tSun Dec 31 21:30:00 2006\n Time  zone  :\t(GMT-03:30) Newfoundland  \n"
      "Daylightsave:\tEnabled\n SNTP server :\tEnabled\n  Server ip  :\t192.0.2.1 \n  Polling    :\t1 days \n";
  EXPECT_EQ(session("show sntp\r"), head + "  Last connected status:\toff \nSwitch# \n");
  EXPECT_EQ(sntp_query("192.0.2.1", 5), kSntpStatusTimeout);
  EXPECT_EQ(session("show sntp\r"),
            head + "\n  Last connected status Failed at  : \tSun Dec 31 21:30:00 2006\n \nSwitch# \n");
  EXPECT_EQ(sntp_query("192.0.2.300", 5), kSntpStatusBadServer);
  EXPECT_EQ(session("show sntp\r"), head + "  Last connected status:\tHost not found \nSwitch# \n");
  sntp_exchange_hook_set([](uint32_t, int32_t, int64_t* s) -> int32_t {
    *s = 1780000000;
    return 0;
  });
  EXPECT_EQ(sntp_query("192.0.2.1", 5), kSntpStatusOk);
  EXPECT_NE(session("show sntp\r").find("  Last connected OK at : \tThu May 28 17:56:40 2026\n \n"), std::string::npos);
  // An interval outside the table has no text.
  ASSERT_EQ(sntp_set_interval(11), 0);
  EXPECT_EQ(session("show sntp\r").find("Polling"), std::string::npos);
}

TEST_F(TimeCommands, RunningConfiguration) {
  // The zone line is always there, the factory zone included.
  ASSERT_EQ(time_set_zone(19), 0);
  EXPECT_EQ(running(), "!\nsntp timezone 20\n!\n");
  configure("sntp daylight enable\rsntp server enable\rsntp server polling 6\r");
  // No server stored: its line is an error line.
  EXPECT_EQ(running(),
            "!\nsntp daylight enable\n!\nsntp server enable\n!\n!ERROR(19): sntp server ipaddr <param>\n!\n"
            "sntp server polling 6\n!\nsntp timezone 20\n!\n");
  configure("sntp server ipaddr 192.0.2.123\r");
  const std::string text =
      "!\nsntp daylight enable\n!\nsntp server enable\n!\nsntp server ipaddr 192.0.2.123\n!\n"
      "sntp server polling 6\n!\nsntp timezone 20\n!\n";
  EXPECT_EQ(running(), text);
  // Read back on a factory switch, the text gives the same settings.
  time_reset_for_test();
  sntp_reset_for_test();
  ASSERT_EQ(xcli_config_load(text.data(), static_cast<uint32_t>(text.size())), XCMD_OK);
  EXPECT_EQ(running(), text);
  ASSERT_EQ(sntp_set_interval(11), 0);
  EXPECT_NE(running().find("!ERROR("), std::string::npos);
}

// Back to local time, the server and interval stay: the text writes them
// with SNTP on, then local time, and a factory switch takes every line.
TEST_F(TimeCommands, ServerKeptUnderLocalTimeReadsBack) {
  ASSERT_EQ(time_set_zone(19), 0);
  configure("sntp server enable\rsntp server ipaddr 192.0.2.123\rsntp server polling 3\rsntp localtime enable\r");
  const std::string text =
      "!\nsntp server enable\n!\nsntp server ipaddr 192.0.2.123\n!\nsntp server polling 3\n!\n"
      "sntp localtime enable\n!\nsntp timezone 20\n!\n";
  EXPECT_EQ(running(), text);
  time_reset_for_test();
  sntp_reset_for_test();
  uint32_t refused = 99;
  ASSERT_EQ(xcli_config_load_counted(text.data(), static_cast<uint32_t>(text.size()), &refused), XCMD_OK);
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(running(), text);
  EXPECT_EQ(interval(), 120u);
}

// A text read back over the factory default of its item leaves the clock
// where it was: the zone line is written only where it sets the offset the
// switch runs at (the factory zone stands at offset 0), else named as left out.
TEST_F(TimeCommands, OwnTextReadBackKeepsTheClock) {
  struct Case {
    uint32_t zone;
    int32_t offset;
    const char* zone_line;  // the text's zone line ("": none)
  };
  const Case cases[] = {{19, 0, ""},
                        {19, -10800, "sntp timezone 20"},
                        {32, 7200, "sntp timezone 33"},
                        {32, 3600, "! left out: sntp timezone 33 (the clock runs at offset 3600 s, not the zone's)"}};
  for (const Case& c : cases) {
    ASSERT_EQ(time_item_cb(SERIALIZE_OP_LOAD_DEFAULTS, nullptr), 0);
    ASSERT_EQ(time_set_zone(c.zone), 0);
    ASSERT_EQ(time_set_zone_offset(c.offset), 0);
    std::vector<char> buf(1 << 16);
    uint32_t len = static_cast<uint32_t>(buf.size());
    ASSERT_EQ(xcli_config_build(buf.data(), &len), XCMD_OK);
    const std::string text(buf.data(), len);
    const size_t at = text.find("timezone");
    const size_t from = at == std::string::npos ? at : text.rfind('\n', at) + 1;
    EXPECT_EQ(at == std::string::npos ? "" : text.substr(from, text.find('\n', at) - from), c.zone_line) << c.zone;
    const int64_t clock = time_clock_now();
    ASSERT_EQ(time_item_cb(SERIALIZE_OP_LOAD_DEFAULTS, nullptr), 0);
    uint32_t refused = 99;
    ASSERT_EQ(xcli_config_load_counted(text.data(), len, &refused), XCMD_OK);
    EXPECT_EQ(refused, 0u);
    int32_t offset = 1;
    time_get_zone_offset(&offset);
    if (c.zone_line[0] != '!') {
      EXPECT_EQ(time_clock_now(), clock) << c.zone;
      EXPECT_EQ(offset, c.offset) << c.zone;
    }
  }
}

TEST_F(TimeCommands, HandlersRefuseOtherIds) {
  xcmd_ctx ctx{};
  EXPECT_EQ(xchandler_configure_sntp(999, &ctx), XCMD_E_WRONG_COMMAND);
  EXPECT_EQ(xcsave_configure_sntp(999, 0, &ctx), XCMD_E_WRONG_COMMAND);
}

// ---- the "time" item -----------------------------------------------------------------

TEST_F(TimeTest, ItemRecordRoundTripsAndFactoryDefaults) {
  fake_medium::reset();
  ASSERT_EQ(time_set_zone(27), 0);
  ASSERT_EQ(time_set_dst(1), 0);
  ASSERT_EQ(sntp_set_interval(30), 0);
  ASSERT_EQ(sntp_set_server("192.0.2.44"), 0);
  ASSERT_EQ(sntp_set_enable(1), 0);
  EXPECT_EQ(time_item_cb(SERIALIZE_OP_COUNT, nullptr), 142);
  EXPECT_EQ(time_item_cb(SERIALIZE_OP_VERSION, nullptr), static_cast<int32_t>(0x88740001u));
  ASSERT_EQ(time_item_cb(SERIALIZE_OP_SAVE, &fake_medium::io), 142);
  const std::vector<uint8_t> rec = fake_medium::bytes;
  ASSERT_EQ(rec.size(), 142u);
  EXPECT_EQ(rec[0], 27);
  EXPECT_EQ(std::vector<uint8_t>(rec.begin() + 4, rec.begin() + 9), (std::vector<uint8_t>{0x10, 0x0e, 0, 0, 1}));
  EXPECT_EQ(rec[9], 30);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rec[13])), "192.0.2.44");
  EXPECT_EQ(rec[141], 1);

  // Factory defaults: zone 19 with offset 0, daylight saving and SNTP off.
  ASSERT_EQ(time_item_cb(SERIALIZE_OP_LOAD_DEFAULTS, nullptr), 0);
  uint32_t v = 0;
  time_get_zone(&v);
  EXPECT_EQ(v, 19u);
  int32_t offset = 1;
  time_get_zone_offset(&offset);
  EXPECT_EQ(offset, 0);
  time_get_dst(&v);
  EXPECT_EQ(v, 0u);
  sntp_get_enable(&v);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(time_clock_now(), kStart2007);

  // Load applies the stored record in its order: zone, then offset...
  fake_medium::rewind();
  ASSERT_EQ(time_item_cb(SERIALIZE_OP_LOAD, &fake_medium::io), 142);
  time_get_zone(&v);
  EXPECT_EQ(v, 27u);
  EXPECT_EQ(time_clock_now(), kStart2007 + 3600 + 3600);
  sntp_get_enable(&v);
  EXPECT_EQ(v, 1u);

  // A damaged record (zone out of the table, interval 0, server without a
  // terminator) changes only what is valid in it.
  std::vector<uint8_t> bad = rec;
  bad[0] = 200;
  bad[9] = 0;
  std::fill(bad.begin() + 13, bad.begin() + 141, '7');
  fake_medium::bytes = bad;
  fake_medium::rewind();
  ASSERT_EQ(time_item_cb(SERIALIZE_OP_LOAD, &fake_medium::io), 142);
  time_get_zone(&v);
  EXPECT_EQ(v, 27u);
  EXPECT_EQ(sntp_get_interval(&v), 0);
  EXPECT_EQ(v, 30u);
  char server[kSntpServerMax];
  sntp_get_server(server, sizeof server);
  EXPECT_STREQ(server, "192.0.2.44");
  // A short record is refused.
  fake_medium::bytes.resize(100);
  fake_medium::rewind();
  EXPECT_LT(time_item_cb(SERIALIZE_OP_LOAD, &fake_medium::io), 0);
}

}  // namespace
