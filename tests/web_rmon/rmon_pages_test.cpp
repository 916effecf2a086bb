// The RMON pages over the real page tables and the real probe (no threads):
// the free index choice, the row loops, the alarm variable names, the
// two-column statistics list, and that every refused form changes nothing.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/log/log_core.h"
#include "managers/rmon/rmon_probe.h"
#include "core/config/serialize.h"
#include "managers/rmon/rmon_record.h"
#include "platform/board/nvram.h"
#include "platform/os/os.h"
#include "tests/support/capture_sink.h"
#include "tests/support/fresh_chip.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"
#include "web/pages/rmon_pages.h"

using namespace rmon_pages;

namespace {

class RmonPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(os_state_dir_set(dir_.path()), 0);
    ASSERT_EQ(nvram_init(), 0);
    fresh_chip_and_board();
    rmon_probe_fini();
    ASSERT_EQ(rmon_probe_init(false), 0);
    logcore_init();
    ASSERT_EQ(logcore_register(&sink_), 1);
    sink_.ops.set_mask(0xffffffffu, &sink_);
  }
  void TearDown() override {
    logcore_unregister(&sink_);
    rmon_probe_fini();
  }

  std::string request(const std::string& method, const std::string& path, const std::string& form = "") {
    sink_.events.clear();
    const SspRealm realms[] = {{"/", ssp_realms_main[0].urls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
    std::string raw;
    if (method == "GET") {
      raw = "GET " + path + (form.empty() ? "" : "?" + form) + " HTTP/1.1\r\n\r\n";
    } else {
      raw = "POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form;
    }
    const WebReply r = web_drive(realms, raw);
    EXPECT_TRUE(r.replied) << path;
    return r.body;
  }
  std::string get(const std::string& path, const std::string& query = "") { return request("GET", path, query); }
  std::string post(const std::string& path, const std::string& form) { return request("POST", path, form); }

  bool saved() const {
    for (const auto& e : sink_.events) {
      if (e.text.find("'rmon' salva") != std::string::npos) return true;
    }
    return false;
  }

  // Makes alarm `index` valid: created, then the page's form (port, counter,
  // interval).
  void make_alarm(uint32_t index, uint32_t port, uint32_t counter, uint32_t interval) {
    ASSERT_EQ(rmonlite_entry_status_set(3, 1, index, 2), 0) << index;
    post("/rmonlite_alarm_modify.cgi", alarm_form(index, interval, port, counter));
    ASSERT_EQ(status_of(kAlarm, 12, index), kValid) << index;
  }
  static std::string alarm_form(uint32_t index, uint32_t interval, uint32_t port, uint32_t counter,
                                const std::string& rest = "1&sel_alarm_startup=3&input_alarm_rising_threshold=100"
                                                          "&input_alarm_falling_threshold=10&sel_rising_event=0"
                                                          "&sel_falling_event=0&input_owner=web") {
    return "ctrl_id=" + std::to_string(index) + "&input_interval=" + std::to_string(interval) +
           "&sel_var_interface=" + std::to_string(port) + "&sel_alarm_var=" + std::to_string(counter) +
           "&sel_alarm_sample_type=" + rest;
  }
  static uint32_t status_of(TableRef t, uint32_t col, uint32_t index) {
    Cell c;
    if (cell_read(t, col, index, 0, 1, &c) != 0 || !c.ok()) return 0;
    return c.u32();
  }
  // Every cell of the alarm and event rows 1..8, as text.
  static std::string snapshot() {
    std::string out;
    for (const auto& [t, cols] : {std::pair{kAlarm, 12u}, std::pair{kEvent, 7u}, std::pair{kHistControl, 7u}}) {
      for (uint32_t i = 1; i <= 8; ++i) {
        for (uint32_t col = 1; col <= cols; ++col) {
          Cell c;
          cell_read(t, col, i, 0, 1, &c);
          out += std::to_string(c.rc) + "/" + std::to_string(c.status) + ":" +
                 std::string(reinterpret_cast<const char*>(c.value), c.length * (c.type == kRmonAsnOid ? 4 : 1)) +
                 ";";
        }
      }
    }
    return out;
  }
  // The values of every <input name="name" ... value="v"> of a page.
  static std::string field(const std::string& body, const std::string& name) {
    const std::regex re("name=\"" + name + "\"[^>]*value=\"([^\"]*)\"");
    std::smatch m;
    return std::regex_search(body, m, re) ? m[1].str() : "?";
  }
  // The first cell of each row of a table: the row index.
  static std::vector<std::string> first_cells(const std::string& body, const std::string& table_id) {
    std::vector<std::string> out;
    const size_t at = body.find("id=\"" + table_id + "\"");
    const size_t end = body.find("</table>", at);
    if (at == std::string::npos) return out;
    const std::string t = body.substr(at, end - at);
    const std::regex re("<tr><td>(?:<a [^>]*>)?([^<]*)");
    for (auto it = std::sregex_iterator(t.begin(), t.end(), re); it != std::sregex_iterator(); ++it) {
      out.push_back((*it)[1].str());
    }
    return out;
  }

  TempDir dir_{"switchd-web-rmon"};
  CaptureSink sink_;
};

TEST_F(RmonPages, CreateTakesTheFirstGapAndReusesARowUnderCreation) {
  make_alarm(1, 1, 2, 10);
  make_alarm(2, 2, 2, 10);
  make_alarm(4, 4, 2, 10);
  const std::string body = get("/rmonlite_alarm_create.cgi", "ctrl_id=0");
  EXPECT_EQ(field(body, "ctrl_id"), "3");
  EXPECT_NE(body.find("Create New Alarm"), std::string::npos);
  EXPECT_EQ(status_of(kAlarm, 12, 3), kUnderCreation);

  // Alarm 2 under creation after a valid alarm 1: index 2 again, no new row.
  ASSERT_EQ(rmonlite_entry_status_set(3, 1, 3, 4), 0);
  ASSERT_EQ(rmonlite_entry_status_set(3, 1, 2, 3), 0);
  const uint32_t rows = rmon_table_get(3, 1)->row_count;
  EXPECT_EQ(field(get("/rmonlite_alarm_create.cgi", "ctrl_id=0"), "ctrl_id"), "2");
  EXPECT_EQ(rmon_table_get(3, 1)->row_count, rows);
  EXPECT_EQ(status_of(kAlarm, 12, 2), kUnderCreation);

  // Events: the same search over their own table.
  EXPECT_EQ(field(get("/rmonlite_event_create.cgi", "ctrl_id=0"), "ctrl_id"), "1");
  EXPECT_EQ(status_of(kEvent, 7, 1), kUnderCreation);
}

TEST_F(RmonPages, ListShowsValidRowsEachWithItsOwnData) {
  make_alarm(1, 1, 2, 11);
  make_alarm(2, 7, 2, 12);
  make_alarm(3, 25, 2, 13);
  make_alarm(5, 26, 3, 15);
  ASSERT_EQ(rmonlite_entry_status_set(3, 1, 4, 2), 0);  // under creation: not listed
  const std::string body = get("/rmonlite_alarm_overview.htm");
  EXPECT_EQ(first_cells(body, "rmon_alarms"), (std::vector<std::string>{"1", "2", "3", "5"}));
  for (const char* row : {"<td>2</td><td>12</td><td>Bytes.7</td>", "<td>3</td><td>13</td><td>Bytes.G1</td>",
                          "<td>5</td><td>15</td><td>Pacotes.G2</td>", "<td>1</td><td>11</td><td>Bytes.1</td>"}) {
    EXPECT_NE(body.find(row), std::string::npos) << row << "\n" << body;
  }
  EXPECT_NE(body.find("rmonlite_alarm_modify.cgi?ctrl_id=3"), std::string::npos);
  EXPECT_NE(body.find("rmonlite_alarm_delete.cgi?ctrl_id=5"), std::string::npos);
}

TEST_F(RmonPages, ModifyWithOnlyTheIndexShowsThatAlarm) {
  make_alarm(6, 7, 2, 30);
  const std::string before = snapshot();
  const std::string body = post("/rmonlite_alarm_modify.cgi", "ctrl_id=6");
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(saved());
  EXPECT_NE(body.find("Modify, Index 06"), std::string::npos);
  EXPECT_EQ(field(body, "input_interval"), "30");
  EXPECT_NE(body.find("rmonSelect(f.sel_var_interface, 7);"), std::string::npos);
  EXPECT_NE(body.find("rmonSelect(f.sel_alarm_var, 2);"), std::string::npos);
  EXPECT_EQ(field(body, "input_owner"), "web");
}

TEST_F(RmonPages, RefusedFormsChangeNothing) {
  make_alarm(1, 3, 2, 10);
  ASSERT_EQ(rmonlite_entry_status_set(9, 1, 1, 2), 0);
  post("/rmonlite_event_modify.cgi", "ctrl_id=1&input_Desc=d&input_type=4&input_community=public&input_owner=o");
  ASSERT_EQ(status_of(kEvent, 7, 1), kValid);
  const std::string long_text(128, 'a');
  const struct {
    const char* path;
    std::string form;
    const char* message;
  } cases[] = {
      {"/rmonlite_alarm_modify.cgi", alarm_form(1, 0, 3, 2), "RMON_Alarm.Interval"},
      {"/rmonlite_alarm_modify.cgi", alarm_form(1, 3601, 3, 2), "RMON_Alarm.Interval"},
      {"/rmonlite_alarm_modify.cgi", alarm_form(1, 10, 27, 2), "RMON_Alarm.Variable"},
      {"/rmonlite_alarm_modify.cgi", alarm_form(1, 10, 3, 18), "RMON_Alarm.Variable"},
      {"/rmonlite_alarm_modify.cgi", alarm_form(1, 10, 0, 2), "RMON_Alarm.Variable"},
      {"/rmonlite_alarm_modify.cgi", alarm_form(1, 10, 3, 2, "3&sel_alarm_startup=1"), "RMON_Alarm.SampleType"},
      {"/rmonlite_alarm_modify.cgi",
       alarm_form(1, 10, 3, 2, "1&sel_alarm_startup=1&input_alarm_rising_threshold=65537"),
       "RMON_Alarm.RisingThreshold"},
      {"/rmonlite_alarm_modify.cgi",
       alarm_form(1, 10, 3, 2, "1&sel_alarm_startup=1&input_alarm_rising_threshold=5&input_alarm_falling_threshold=-1"),
       "RMON_Alarm.FallingThreshold"},
      {"/rmonlite_alarm_modify.cgi",
       alarm_form(1, 10, 3, 2, "1&sel_alarm_startup=1&input_alarm_rising_threshold=5&input_alarm_falling_threshold=1"
                               "&sel_rising_event=65536"),
       "RMON_Alarm.RisingEventIndex"},
      {"/rmonlite_alarm_modify.cgi",
       alarm_form(1, 10, 3, 2, "1&sel_alarm_startup=1&input_alarm_rising_threshold=5&input_alarm_falling_threshold=1"
                               "&sel_rising_event=1&sel_falling_event=1&input_owner=" + long_text),
       "RMON_Alarm.Owner"},
      {"/rmonlite_alarm_modify.cgi", "ctrl_id=abc&input_interval=10", "RMON_Alarm.Interval"},
      {"/rmonlite_alarm_modify.cgi", "ctrl_id=65536&input_interval=10", "RMON_Alarm.Interval"},
      {"/rmonlite_event_modify.cgi", "ctrl_id=1&input_Desc=x&input_type=5&input_community=c&input_owner=o",
       "RMON_Event.EventType"},
      {"/rmonlite_event_modify.cgi", "ctrl_id=1&input_Desc=" + long_text + "&input_type=1&input_community=c&input_owner=o",
       "RMON_Event.Description"},
      {"/rmonlite_event_modify.cgi", "ctrl_id=1&input_Desc=x&input_type=1&input_community=a%0db&input_owner=o",
       "RMON_Event.Community"},
      {"/rmonlite_event_modify.cgi", "ctrl_id=1&input_Desc=x&input_type=1&input_community=c", "RMON_Event.Owner"},
      {"/rmonlite_alarm_delete.cgi", "ctrl_id=0", "ndice de alarme inv"},
      {"/rmonlite_alarm_delete.cgi", "ctrl_id=x1", "ndice de alarme inv"},
      {"/rmonlite_event_delete.cgi", "ctrl_id=", "ndice de evento inv"},
      {"/rmonlite_histctrl_modify.cgi", "ctrl_id=1&entry_status=3&input_interval=0&input_owner=o&histctrl_enable=1",
       "RMON_HistCtrl.Interval"},
      {"/rmonlite_histctrl_modify.cgi",
       "ctrl_id=1&entry_status=3&input_interval=30&input_owner=" + long_text + "&histctrl_enable=1",
       "RMON_HistCtrl.Owner"},
      {"/rmonlite_histctrl_modify.cgi", "ctrl_id=1&entry_status=1&histctrl_enable=7", "RMON_HistCtrl.Interval"},
      {"/rmonlite_stat_port.cgi", "port_id=0&set_row_sts=1", "Porta inv"},
      {"/rmonlite_stat_port.cgi", "port_id=27&set_row_sts=1", "Porta inv"},
      {"/rmonlite_stat_port.cgi", "port_id=3&set_row_sts=4", "Opera"},
  };
  for (const auto& c : cases) {
    const std::string before = snapshot();
    const uint32_t stats3 = status_of(kEtherStats, 21, 3);
    const std::string body = post(c.path, c.form);
    EXPECT_NE(body.find(c.message), std::string::npos) << c.path << " " << c.form << "\n" << body;
    EXPECT_EQ(snapshot(), before) << c.path << " " << c.form;
    EXPECT_EQ(status_of(kEtherStats, 21, 3), stats3);
    EXPECT_FALSE(saved()) << c.path << " " << c.form;
  }
  EXPECT_EQ(status_of(kAlarm, 12, 1), kValid);
}

TEST_F(RmonPages, DeleteRemovesTheRowAndSaves) {
  make_alarm(2, 3, 2, 10);
  post("/rmonlite_alarm_delete.cgi", "ctrl_id=2");
  EXPECT_EQ(status_of(kAlarm, 12, 2), 0u);
  EXPECT_TRUE(saved());
  // A row that is not there: nothing to delete, the list comes back.
  EXPECT_NE(post("/rmonlite_event_delete.cgi", "ctrl_id=9").find("rmon_events"), std::string::npos);
}

// An event that a valid alarm names stays: the alarm's line in the
// running configuration could not be read back without it.
TEST_F(RmonPages, EventNamedByAnAlarmIsNotDeleted) {
  for (uint32_t ev : {4u, 5u}) {
    ASSERT_EQ(rmonlite_entry_status_set(9, 1, ev, 2), 0);
    ASSERT_EQ(rmonlite_entry_status_set(9, 1, ev, 1), 0);
  }
  ASSERT_EQ(rmonlite_entry_status_set(3, 1, 2, 2), 0);
  post("/rmonlite_alarm_modify.cgi",
       alarm_form(2, 10, 3, 2, "1&sel_alarm_startup=3&input_alarm_rising_threshold=100"
                               "&input_alarm_falling_threshold=10&sel_rising_event=0&sel_falling_event=4"
                               "&input_owner=web"));
  ASSERT_EQ(status_of(kAlarm, 12, 2), kValid);
  const std::string before = snapshot();
  const std::string body = post("/rmonlite_event_delete.cgi", "ctrl_id=4");
  EXPECT_NE(body.find("O evento 4 \xe9 usado pelo alarme 2"), std::string::npos) << body;
  EXPECT_EQ(snapshot(), before);
  post("/rmonlite_event_delete.cgi", "ctrl_id=5");
  EXPECT_EQ(status_of(kEvent, 7, 5), 0u);
}

TEST_F(RmonPages, EventFormRoundTripEscapesOutsideText) {
  const std::string body = get("/rmonlite_event_create.cgi", "ctrl_id=0");
  EXPECT_NE(body.find("Create New Event"), std::string::npos);
  post("/rmonlite_event_modify.cgi", "ctrl_id=1&input_Desc=a%3Cb%22&input_type=3&input_community=pub&input_owner=me");
  EXPECT_TRUE(saved());
  EXPECT_EQ(status_of(kEvent, 7, 1), kValid);
  const std::string list = get("/rmonlite_event_overview.htm");
  EXPECT_NE(list.find("<td>1</td><td>a&lt;b&quot;</td><td>Trap</td><td>pub</td><td>0D: 0H: 0M: 0S</td><td>me</td>"),
            std::string::npos)
      << list;
  const std::string form = post("/rmonlite_event_modify.cgi", "ctrl_id=1");
  EXPECT_NE(form.find("Modify, Index 01"), std::string::npos);
  EXPECT_NE(form.find("value=\"3\" Checked"), std::string::npos);
  EXPECT_EQ(field(form, "input_Desc"), "a&lt;b&quot;");
  EXPECT_EQ(field(form, "input_community"), "pub");
}

TEST_F(RmonPages, StatisticsListHasTwoColumnsAndThePortFormActs) {
  const std::string body = get("/rmonlite_stat_overview.htm");
  std::vector<std::string> ports;
  const std::regex re("port_id=([0-9]+)");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), re); it != std::sregex_iterator(); ++it) {
    ports.push_back((*it)[1].str());
  }
  ASSERT_EQ(ports.size(), 26u);
  for (uint32_t row = 0; row < 13; ++row) {
    EXPECT_EQ(ports[2 * row], std::to_string(row + 1));
    EXPECT_EQ(ports[2 * row + 1], std::to_string(row + 14));
  }
  EXPECT_NE(body.find(">G1</a>"), std::string::npos);
  EXPECT_NE(body.find(">G2</a>"), std::string::npos);

  const uint32_t before = status_of(kEtherStats, 21, 5);
  post("/rmonlite_stat_port.cgi", "port_id=5&set_row_sts=0");  // refresh: no change, still saved
  EXPECT_TRUE(saved());
  EXPECT_EQ(status_of(kEtherStats, 21, 5), before);
  std::string page = post("/rmonlite_stat_port.cgi", "port_id=5&set_row_sts=1");
  EXPECT_EQ(status_of(kEtherStats, 21, 5), kValid);
  EXPECT_NE(page.find("value='Desativar'"), std::string::npos) << page;
  EXPECT_NE(get("/rmonlite_stat_overview.htm").find("<FONT color=green>Ativado"), std::string::npos);
  page = post("/rmonlite_stat_port.cgi", "port_id=5&set_row_sts=2");
  EXPECT_NE(status_of(kEtherStats, 21, 5), kValid);
  EXPECT_NE(page.find("value='Ativar'"), std::string::npos);
}

TEST_F(RmonPages, HistoryControlPagesAndIntervalOfAnInactiveRow) {
  // The choice page: valid rows in the select, every row in the table.
  std::string body = get("/rmonlite_histstat_indexview.htm");
  EXPECT_EQ(first_cells(body, "rmon_histctrl_all").size(), 52u);
  EXPECT_EQ(body.find("<option value="), std::string::npos);
  post("/rmonlite_histctrl_modify.cgi", "ctrl_id=3&entry_status=3&input_interval=120&input_owner=ops&histctrl_enable=1");
  EXPECT_EQ(status_of(kHistControl, 7, 3), kValid);
  EXPECT_TRUE(saved());
  body = get("/rmonlite_histstat_indexview.htm");
  EXPECT_NE(body.find("<option value=\"3\">3 (Porta 03)</option>"), std::string::npos) << body;
  body = post("/rmonlite_histctrl_modify.cgi", "ctrl_id=3");
  EXPECT_EQ(field(body, "input_interval"), "120");
  EXPECT_NE(body.find("Disabled"), std::string::npos);
  // An inactive row that stays inactive is saved with its new interval
  // (a restart would lose it otherwise).
  post("/rmonlite_histctrl_modify.cgi", "ctrl_id=4&entry_status=3&input_interval=60&input_owner=x&histctrl_enable=2");
  EXPECT_TRUE(saved());
  Cell c;
  ASSERT_EQ(cell_read(kHistControl, 5, 4, 0, 1, &c), 0);
  EXPECT_EQ(c.u32(), 60u);
  // An NVRAM that takes no more: the page says the change is not saved.
  static const bool registered = config_register_item("rmon", 0x00ff0000, rmon_item_cb, 1, 0) == 1;
  ASSERT_TRUE(registered);
  ASSERT_EQ(nvram_set("filler", std::string(kNvramPartitionSize, 'x').c_str()), 0);
  body = post("/rmonlite_histctrl_modify.cgi", "ctrl_id=4&entry_status=3&input_interval=90&input_owner=x&histctrl_enable=2");
  EXPECT_NE(body.find("N\xe3o \xe9 poss\xedvel salvar na nvram"), std::string::npos) << body;
  nvram_unset("filler");
  // The samples page of a row without samples, and of no row at all.
  EXPECT_TRUE(first_cells(get("/rmonlite_histstat_index.cgi", "ctrl_id=3"), "rmon_samples").empty());
  EXPECT_TRUE(first_cells(get("/rmonlite_histstat_index.cgi", "ctrl_id=zz"), "rmon_samples").empty());
  EXPECT_TRUE(first_cells(get("/rmonlite_eventlog_index.cgi", "ctrl_id=70000"), "rmon_log").empty());
}

TEST_F(RmonPages, EventLogListsRowsPastIndex65535OnceAndEnds) {
  rmon_table* log = rmon_table_get(9, 2);
  ASSERT_NE(log, nullptr);
  const int32_t indexes[] = {3, 65534, 65535, 65536, 70000, 2147483647};
  for (int32_t i : indexes) {
    rmon_entry* row = rmon_row_data_create(log, 1, i, 0);
    ASSERT_NE(row, nullptr) << i;
    const std::string text = "entrada " + std::to_string(i);
    ASSERT_EQ(rmon_cell_set(row, 3, text.data(), static_cast<uint16_t>(text.size())), 0);
  }
  ASSERT_NE(rmon_row_data_create(log, 2, 1, 0), nullptr);  // another event's row
  const std::string body = get("/rmonlite_eventlog_index.cgi", "ctrl_id=1");
  std::vector<std::string> shown;
  const std::regex re("<tr><td>1</td><td>([0-9]+)</td><td>[^<]*</td><td>entrada ([0-9]+)</td>");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), re); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ((*it)[1].str(), (*it)[2].str());
    shown.push_back((*it)[1].str());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"3", "65534", "65535", "65536", "70000", "2147483647"})) << body;
  EXPECT_EQ(first_cells(body, "rmon_log").size(), 6u);
}

TEST(RmonPageText, VariableNamesAndTicks) {
  char out[64];
  const struct {
    uint32_t counter, port;
    const char* text;
  } cases[] = {{2, 25, "Bytes.G1"}, {2, 26, "Bytes.G2"}, {2, 7, "Bytes.7"}, {17, 24, "Pac. de 1024 a 1518 Bytes.24"},
               {0, 3, "(N\xe3o Atribu\xed" "da)"}, {18, 3, "(Outra)"}};
  for (const auto& c : cases) {
    alarm_variable_text(out, sizeof out, c.counter, c.port, 26);
    EXPECT_STREQ(out, c.text);
  }
  ticks_text(out, sizeof out, 100u * (2 * 86400 + 3 * 3600 + 4 * 60 + 5) + 99);
  EXPECT_STREQ(out, "2D: 3H: 4M: 5S");
}

}  // namespace
