// The sinks that start-up builds from NVRAM, the syslog slots, and what the
// console and syslog sinks send.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "core/kit/flash_layout.h"
#include "core/log/log_repeat.h"
#include "core/net/netif.h"
#include "platform/os/printf.h"
#include "tests/core_log/log_fixture.h"
#include "tests/support/mem_console.h"

namespace {

class LoggerTest : public LogTest {};

TEST_F(LoggerTest, InitBuildsTheSinksWithTheirNvramMasks) {
  nvram_set("conslogger", "0x3");
  nvram_set("ramlogger", "7");
  nvram_set("flashlogger", "011");
  logger_init();
  ASSERT_NE(logger_console(), nullptr);
  ASSERT_NE(logger_ram(), nullptr);
  ASSERT_NE(logger_flash(), nullptr);
  EXPECT_EQ(logger_console()->ops.get_mask(logger_console()), 0x3u);
  EXPECT_EQ(logger_ram()->ops.get_mask(logger_ram()), 7u);
  EXPECT_EQ(logger_flash()->ops.get_mask(logger_flash()), 011u);
  EXPECT_EQ(logcore_union_mask(), 0xfu);
  uint32_t size = 0;
  EXPECT_EQ(logger_flash_region(logger_flash(), &size), 0xbc020000u);
  EXPECT_EQ(size, 0x20000u);
  EXPECT_EQ(logger_syslog_get(0, nullptr), nullptr);
}

TEST_F(LoggerTest, MissingOrBadMasksAcceptNothing) {
  nvram_set("ramlogger", "seven");
  logger_init();
  EXPECT_EQ(logger_console()->ops.get_mask(logger_console()), 0u);
  EXPECT_EQ(logger_ram()->ops.get_mask(logger_ram()), 0u);
  EXPECT_NE(console_text().find("ramlogger"), std::string::npos) << "a bad value is reported";
  event_log(LOG_ERROR, LOGMOD_GERAL, "nobody listens");
  EXPECT_EQ(logger_ram()->ops.count(nullptr, logger_ram()), 0u);
}

TEST_F(LoggerTest, ABadMaskIsReportedWithoutItsControlCharacters) {
  nvram_set("conslogger", "7\x1b[2J\x9b" "31m");
  logger_init();
  EXPECT_NE(console_text().find("conslogger=\"7?[2J?31m\" is not a number"), std::string::npos) << console_text();
}

TEST_F(LoggerTest, RamLogSizeFromNvram) {
  struct Case {
    const char* value;
    uint32_t size;
  } cases[] = {{nullptr, 65536}, {"100", 65536}, {"4096", 4096}, {"0x1000", 4096}, {"-5", 65536},
               {"garbage", 65536}, {"256", 256}, {"99999999999", 65536}, {"0x7fffffff", 65536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(missing)");
    if (c.value != nullptr) {
      nvram_set("ramlog", c.value);
    } else {
      nvram_unset("ramlog");
    }
    logger_init();
    uint32_t size = 0;
    ASSERT_NE(logger_ram_buffer(logger_ram(), &size), nullptr);
    EXPECT_EQ(size, c.size);
    logger_teardown();
  }
}

TEST_F(LoggerTest, FlashLogRegionFromNvram) {
  struct Case {
    const char* address;
    const char* sectors;
    uint32_t region;  // 0: no flash log
    uint32_t size;
  } cases[] = {
      {nullptr, nullptr, 0xbc020000, 0x20000},
      {"0xbc010000", "0", 0xbc010000, 0x10000},
      {"0xbc010000", "64", 0xbc010000, 0x10000},
      {"0x9c060000", "2", 0xbc060000, 0x20000},
      {"0xbc010000", "3", 0xbc010000, 0x30000},
      {"0xbc020000", "3", 0, 0},                 // runs into the RAM filesystem image
      {"0x12345678", "2", 0xbc020000, 0x20000},  // outside the flash: the default
      {"rubbish", "2", 0xbc020000, 0x20000},
      {"0xbc000000", "1", 0, 0},                 // FCFG's sector
      {"0xbc040000", "1", 0, 0},                 // the RAM filesystem image
      {"0xbc030000", "2", 0, 0},                 // runs into it
      {"0xbc080000", "1", 0, 0},                 // firmware
      {"0xbc3f0000", "2", 0, 0},                 // past the end of the flash
      {"0xbc020100", "1", 0, 0},                 // not sector-aligned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.address ? c.address : "-") << " " << (c.sectors ? c.sectors : "-"));
    for (auto [name, value] : {std::pair{"flashlog_address", c.address}, std::pair{"flashlog_sectors", c.sectors}}) {
      if (value != nullptr) {
        nvram_set(name, value);
      } else {
        nvram_unset(name);
      }
    }
    logger_init();
    uint32_t size = 0;
    EXPECT_EQ(logger_flash_region(logger_flash(), &size), c.region);
    if (c.region != 0) {
      EXPECT_EQ(size, c.size);
    }
    EXPECT_NE(logger_ram(), nullptr) << "the other sinks do not depend on it";
    logger_teardown();
  }
}

TEST_F(LoggerTest, SyslogSlotRules) {
  logger_init();
  EXPECT_EQ(logger_syslog_add("a", "127.0.0.1", 514, 1), 0);
  EXPECT_EQ(logger_syslog_add("a", "127.0.0.1", 514, 1), -1) << "name in use";
  EXPECT_EQ(logger_syslog_add("", "127.0.0.1", 514, 1), -1);
  EXPECT_EQ(logger_syslog_add(nullptr, "127.0.0.1", 514, 1), -1);
  EXPECT_EQ(logger_syslog_add("thirteen_chr", "127.0.0.1", 514, 1), 1) << "12 characters";
  EXPECT_EQ(logger_syslog_add("thirteen_char", "127.0.0.1", 514, 1), -1) << "13 characters";
  EXPECT_EQ(logger_syslog_add("bad", "127.0.0.256", 514, 1), -1);
  EXPECT_EQ(logger_syslog_add("c", "192.0.2.1", 514, 1), 2);
  EXPECT_EQ(logger_syslog_add("d", "192.0.2.2", 600, 23), 3);
  EXPECT_EQ(logger_syslog_add("e", "192.0.2.3", 514, 1), -1) << "a fifth server";

  logger_syslog_delete(1);
  logger_syslog_delete(1);
  logger_syslog_delete(9);
  char* name = nullptr;
  EXPECT_EQ(logger_syslog_get(1, &name), nullptr);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(logger_syslog_add("e", "192.0.2.3", 514, 1), 1);

  uint16_t port = 0;
  uint8_t facility = 0;
  LogSink* d = logger_syslog_get(3, &name);
  EXPECT_STREQ(name, "d");
  EXPECT_STREQ(logger_syslog_server(d, &port, &facility), "192.0.2.2");
  EXPECT_EQ(port, 600);
  EXPECT_EQ(facility, 23);
  EXPECT_EQ(logger_syslog_server(logger_ram(), &port, &facility), nullptr);
}

TEST_F(LoggerTest, SyslogServerMustBeStrictDottedAddress) {
  for (const char* bad : {"256.1.1.1", "01.2.3.4", "1.2.3", "1.2.3.4.5", "a.b.c.d", " 1.2.3.4", "1.2.3.4 ",
                          "1..2.3", "", "1.2.3.0004"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(logger_syslog_create(bad, 514, 1), nullptr);
  }
  EXPECT_EQ(logger_syslog_create(nullptr, 514, 1), nullptr);
  for (const char* good : {"0.0.0.0", "255.255.255.255", "10.0.0.26", "192.0.2.10"}) {
    SCOPED_TRACE(good);
    LogSink* s = logger_syslog_create(good, 514, 1);
    EXPECT_NE(s, nullptr);
    logger_syslog_destroy(s);
  }
}

TEST_F(LoggerTest, ConsoleLineFormat) {
  // 3 March 2007 09:05:00 on the system clock (which holds local time).
  const uint32_t t = 1172912700;
  EXPECT_EQ(console_log_line("*** ", 2, 51, t, "x"), "*** INFO 3/3 9:5:0 VLAN: x\n");
  EXPECT_EQ(console_log_line("*** ", 9, 33, t, "ends\n"), "*** LOCAL4 3/3 9:5:0 GERAL: ends\n");
  EXPECT_EQ(console_log_line(nullptr, 0, 34, t, ""), "ERROR 3/3 9:5:0 SISTEMA: \n");
}

// A session thread (its console bound to a socket) still reports to the
// serial console, and keeps its binding.
TEST_F(LoggerTest, EventsOfASessionThreadReachTheSerialConsole) {
  nvram_set("conslogger", "0xff");
  logger_init();
  MemConsole session;
  std::thread t([&] {
    con_sink_set(session.sink());
    event_logf(LOG_WARNING, LOGMOD_TELNETD, "login of %s failed", "bob");
    EXPECT_EQ(con_sink_get(), session.sink());
    con_printf("prompt");
    con_sink_set(nullptr);
  });
  t.join();
  std::string serial = console_text();
  EXPECT_NE(serial.find("*** WARNING "), std::string::npos) << serial;
  EXPECT_NE(serial.find(" TELNETD: login of bob failed\n"), std::string::npos) << serial;
  EXPECT_EQ(session.output(), "prompt");
}

class UdpReceiver {
 public:
  UdpReceiver() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    timeval tv{2, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~UdpReceiver() { close(fd_); }
  uint16_t port() const { return port_; }
  // One datagram (empty on time-out) and the sender's port.
  std::string receive(uint16_t* from_port = nullptr) {
    char buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return "";
    if (from_port != nullptr) *from_port = ntohs(from.sin_port);
    return std::string(buf, static_cast<size_t>(n));
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

TEST_F(LoggerTest, SyslogDatagramPerEvent) {
  logger_init();
  UdpReceiver rx;
  int slot = logger_syslog_add("lab", "127.0.0.1", rx.port(), 1);
  ASSERT_EQ(slot, 0);
  LogSink* s = logger_syslog_get(0, nullptr);
  s->ops.set_mask(0xff, s);
  event_logf(LOG_INFO, LOGMOD_VLAN, "%s", "x");
  EXPECT_EQ(rx.receive(), "<14>INFO - VLAN: x");
  event_log(LOG_LOCAL2, LOGMOD_GERAL, "line\n");
  EXPECT_EQ(rx.receive(), "<15>LOCAL2 - GERAL: line\n");
  event_log(LOG_DEBUG, 99, "odd module");
  EXPECT_EQ(rx.receive(), "<15>DEBUG - : odd module");
}

TEST_F(LoggerTest, SyslogPriorityFromLevelAndFacility) {
  struct Case {
    uint8_t facility;
    uint8_t level;
    const char* head;
  } cases[] = {{1, 2, "<14>INFO"},    {23, 1, "<188>WARNING"}, {0, 0, "<3>ERROR"},
               {0, 5, "<7>LOCAL2"},   {0, 3, "<7>DEBUG"},      {31, 7, "<255>LOCAL4"},
               {32, 0, "<3>ERROR"},   {16, 0, "<131>ERROR"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    std::string msg = syslog_message(static_cast<uint8_t>(c.facility << 3), c.level, 51, "t");
    EXPECT_EQ(msg.substr(0, msg.find(' ')), c.head);
  }
}

TEST_F(LoggerTest, SyslogReopensWhenTheManagementAddressChanges) {
  netif_init();
  netif_configure("eth1", 1, "192.0.2.10", "255.255.255.0", "0.0.0.0");
  logger_init();
  UdpReceiver rx;
  ASSERT_EQ(logger_syslog_add("lab", "127.0.0.1", rx.port(), 1), 0);
  LogSink* s = logger_syslog_get(0, nullptr);
  s->ops.set_mask(0xff, s);
  uint16_t first_port = 0, second_port = 0, third_port = 0;
  event_log(LOG_INFO, LOGMOD_REDE, "a");
  ASSERT_EQ(rx.receive(&first_port), "<14>INFO - REDE: a");
  event_log(LOG_INFO, LOGMOD_REDE, "b");
  ASSERT_EQ(rx.receive(&second_port), "<14>INFO - REDE: b");
  EXPECT_EQ(first_port, second_port) << "same socket while the address stays";
  netif_configure("eth1", 1, "192.0.2.11", "255.255.255.0", "0.0.0.0");
  event_log(LOG_INFO, LOGMOD_REDE, "c");
  ASSERT_EQ(rx.receive(&third_port), "<14>INFO - REDE: c");
  EXPECT_NE(third_port, second_port) << "a new socket after the change";
  netif_init();
}

TEST_F(LoggerTest, UnreachableSyslogServerDropsOnlyThatEvent) {
  logger_init();
  UdpReceiver rx;
  ASSERT_EQ(logger_syslog_add("gone", "127.0.0.1", 9, 1), 0);  // nobody listens
  ASSERT_EQ(logger_syslog_add("lab", "127.0.0.1", rx.port(), 1), 1);
  for (uint32_t i = 0; i < 2; ++i) {
    LogSink* s = logger_syslog_get(i, nullptr);
    s->ops.set_mask(0xff, s);
  }
  for (int i = 0; i < 3; ++i) event_logf(LOG_ERROR, LOGMOD_GERAL, "n%d", i);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rx.receive(), "<11>ERROR - GERAL: n" + std::to_string(i));
}

// Lines of a text that contain a piece.
size_t lines_with(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(piece, at)) != std::string::npos; at += piece.size()) ++n;
  return n;
}

// A flood of one event: the console and a syslog server get the line once
// and one count when another line comes; the RAM log keeps every event.
TEST_F(LoggerTest, ConsoleAndSyslogFoldARepeatedEventTheRamLogKeepsEach) {
  clk_manual_enable(true);
  nvram_set("conslogger", "0xff");
  nvram_set("ramlogger", "0xff");
  nvram_set("ramlog", "262144");  // room for every event of the flood
  logger_init();
  UdpReceiver rx;
  ASSERT_EQ(logger_syslog_add("lab", "127.0.0.1", rx.port(), 1), 0);
  LogSink* s = logger_syslog_get(0, nullptr);
  s->ops.set_mask(0xff, s);

  const char* tlv = "Cannot Insert 802.1 VLAN name TLV";
  for (int i = 0; i < 1507; ++i) event_log(LOG_WARNING, LOGMOD_LLDP, tlv);
  // The same text from another module or at another level is another line.
  event_log(LOG_WARNING, LOGMOD_VLAN, tlv);
  event_log(LOG_ERROR, LOGMOD_VLAN, tlv);
  event_log(LOG_ERROR, LOGMOD_VLAN, tlv);

  // Each console line: its head, then its module and text after the time.
  const std::string console = console_text();
  const std::pair<std::string, std::string> expected[] = {
      {"*** WARNING ", std::string(" LLDP: ") + tlv},
      {"*** WARNING ", " LLDP: last message repeated 1506 times"},
      {"*** WARNING ", std::string(" VLAN: ") + tlv},
      {"*** ERROR ", std::string(" VLAN: ") + tlv},
  };
  size_t at = 0;
  for (const auto& [head, tail] : expected) {
    const size_t end = console.find('\n', at);
    ASSERT_NE(end, std::string::npos) << console;
    const std::string line = console.substr(at, end - at);
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    EXPECT_TRUE(line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
        << line;
    at = end + 1;
  }
  EXPECT_EQ(at, console.size()) << "the last line's repeat is still only counted: " << console;

  EXPECT_EQ(rx.receive(), std::string("<12>WARNING - LLDP: ") + tlv);
  EXPECT_EQ(rx.receive(), "<12>WARNING - LLDP: last message repeated 1506 times");
  EXPECT_EQ(rx.receive(), std::string("<12>WARNING - VLAN: ") + tlv);
  EXPECT_EQ(rx.receive(), std::string("<11>ERROR - VLAN: ") + tlv);

  EXPECT_EQ(logger_ram()->ops.count(nullptr, logger_ram()), 1510u);
}

// The count goes out when the window ends with no other event; the next
// equal event is shown again, and a window without repeats adds no note.
TEST_F(LoggerTest, TheRepeatCountGoesOutWhenTheWindowEnds) {
  clk_manual_enable(true);
  nvram_set("conslogger", "0xff");
  logger_init();
  for (int i = 0; i < 3; ++i) event_log(LOG_ERROR, LOGMOD_PORT, "link flaps");
  clk_advance_us(kLogRepeatWindowUs - 2'000'000);
  EXPECT_EQ(lines_with(console_text(), "PORT: "), 1u) << "the window is still open";
  clk_advance_us(3'000'000);
  std::string console = console_text();
  EXPECT_EQ(lines_with(console, " PORT: last message repeated 2 times\n"), 1u) << console;

  event_log(LOG_ERROR, LOGMOD_PORT, "link flaps");
  clk_advance_us(kLogRepeatWindowUs + 2'000'000);
  event_log(LOG_ERROR, LOGMOD_PORT, "link flaps");
  console = console_text();
  EXPECT_EQ(lines_with(console, " PORT: link flaps\n"), 2u) << console;
  EXPECT_EQ(lines_with(console, "repeated"), 0u) << console;
}

// A command typed since the line was shown: the equal event is that
// command's answer and shows again (the RAM log keeps each either way).
TEST_F(LoggerTest, AnEventAfterATypedCommandIsNotFolded) {
  clk_manual_enable(true);
  nvram_set("conslogger", "0xff");
  logger_init();
  const char* full = "Adicao de Endereco MAC Estatico Seguro esta cheio";
  for (int i = 0; i < 3; ++i) {
    log_repeat_command_typed();
    event_log(LOG_WARNING, LOGMOD_LOCKPORT, full);
  }
  event_log(LOG_WARNING, LOGMOD_LOCKPORT, full);
  event_log(LOG_WARNING, LOGMOD_PORT, "other");
  const std::string console = console_text();
  EXPECT_EQ(lines_with(console, std::string(" LOCKPORT: ") + full + "\n"), 3u) << console;
  EXPECT_EQ(lines_with(console, " LOCKPORT: last message repeated 1 times\n"), 1u) << console;
}

}  // namespace
