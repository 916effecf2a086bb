// The RMON forms from anyone: any body posted to any RMON handler over the
// real page tables and probe, the page rendered after it. Nothing may
// crash, every request gets a reply, and a form refused for its index,
// port or operation changes no row.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_pages.h"
#include "managers/rmon/rmon_probe.h"
#include "platform/board/nvram.h"
#include "platform/os/os.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"
#include "web/pages/rmon_pages.h"
#include "web/server/ssp.h"

using namespace rmon_pages;

namespace {

const char* const kPaths[] = {
    "/rmonlite_alarm_create.cgi",    "/rmonlite_alarm_modify.cgi",  "/rmonlite_alarm_delete.cgi",
    "/rmonlite_event_create.cgi",    "/rmonlite_event_modify.cgi",  "/rmonlite_event_delete.cgi",
    "/rmonlite_stat_port.cgi",       "/rmonlite_histctrl_modify.cgi", "/rmonlite_histstat_index.cgi",
    "/rmonlite_eventlog_index.cgi",  "/rmonlite_alarm_overview.htm", "/rmonlite_histstat_indexview.htm",
};
constexpr size_t kPathCount = sizeof kPaths / sizeof kPaths[0];

// Every cell of the first rows of the control tables.
std::string snapshot() {
  std::string out;
  const struct {
    TableRef t;
    uint32_t cols;
  } tables[] = {{kAlarm, 12}, {kEvent, 7}, {kHistControl, 7}, {kEtherStats, 21}};
  for (const auto& tc : tables) {
    for (uint32_t i = 1; i <= 4; ++i) {
      for (uint32_t col = 1; col <= tc.cols; ++col) {
        if (tc.t.group == 1 && col >= 3 && col <= 19) continue;  // counters move on their own
        Cell c;
        cell_read(tc.t, col, i, 0, 1, &c);
        out += std::to_string(c.rc) + "/" + std::to_string(c.status) + ":" +
               std::string(reinterpret_cast<const char*>(c.value), c.length * (c.type == kRmonAsnOid ? 4u : 1u)) + ";";
      }
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDir dir{"switchd-fuzz-rmon", fuzz_state_root()};
  static bool ready = [] {
    if (os_state_dir_set(dir.path()) != 0 || nvram_init() != 0) std::abort();
    if (rmon_probe_init(false) != 0) std::abort();
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 2048) return 0;
  static const SspRealm realms[] = {{"/", ssp_realms_main[0].urls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string raw = std::string("POST ") + kPaths[data[0] % kPathCount] +
                          " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  static RefusalCheck<std::string> check(snapshot);
  check.before();
  const WebReply r = web_drive(realms, raw);
  if (!r.replied) {
    std::fprintf(stderr, "rmon pages fuzz: no reply\n");
    std::abort();
  }
  // An index, port or operation refused before anything is written.
  if (!check.after(r.body.find("Tentar Novamente") != std::string::npos &&
                   r.body.find("inv\xe1lid") != std::string::npos)) {
    std::fprintf(stderr, "rmon pages fuzz: a refused form changed a row\n");
    std::abort();
  }
  return 0;
}
