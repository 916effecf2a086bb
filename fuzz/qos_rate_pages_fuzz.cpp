// The QoS, rate-limit and storm-control forms from anyone: a form text
// posted to each of their handlers, and the page that follows rendered with
// every tag. Nothing may crash, every request gets a reply, and a refused
// form leaves the queue map, the scheduling, the QoS tables, the port
// priorities, the rate limits and the storm control as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "core/ports/board.h"
#include "fuzz/fuzz_pages.h"
#include "managers/qos/qosmgr.h"
#include "managers/storm/storm.h"
#include "platform/board/nvram.h"
#include "platform/kit/bcm_cosq.h"
#include "platform/kit/bcm_rate.h"
#include "platform/kit/bcm_unit.h"
#include "platform/os/os.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"

namespace {

const char* const kPaths[] = {"/cos.cgi",
                              "/queue.cgi",
                              "/qos_enhance_mode.cgi",
                              "/qos_enhance_dscp.cgi",
                              "/qos_enhance_tos.cgi",
                              "/qos_enhance_port.cgi",
                              "/setrate_show.cgi",
                              "/setrate.cgi",
                              "/storm_show_per_port.cgi",
                              "/storm_per_port.cgi"};

// Everything the forms can change, as numbers.
std::vector<int64_t> snapshot() {
  std::vector<int64_t> s;
  int v = 0;
  for (int p = 0; p < 8; ++p) {
    bcmx_cosq_mapping_get(p, &v);
    s.push_back(v);
  }
  int mode = 0, delay = 0;
  int w[BCM_COS_COUNT] = {};
  bcmx_cosq_sched_get(&mode, w, &delay);
  s.insert(s.end(), {mode, delay, w[0], w[1], w[2], w[3]});
  uint32_t u = 0;
  qosmgr_mode_get(&u);
  s.push_back(u);
  for (uint32_t i = 0; i < 64; ++i) {
    qosmgr_dscp_base_get_by_index(i, &u);
    s.push_back(u);
  }
  for (uint32_t i = 0; i < 8; ++i) {
    qosmgr_tos_base_get_by_index(i, &u);
    s.push_back(u);
  }
  storm_global_get(&u);
  s.push_back(u);
  const int32_t n = board_info().uport_count;
  for (int32_t p = 1; p <= n; ++p) {
    qosmgr_port_priority_get_by_index(static_cast<uint32_t>(p - 1), &u);
    s.push_back(u);
    int lp = 0;
    if (!uport_lport(p, &lp)) continue;
    uint32_t rate = 0, burst = 0;
    bcmx_port_rate_ingress_get(lp, &rate, &burst);
    s.insert(s.end(), {rate, burst});
    bcmx_port_rate_egress_get(lp, &rate, &burst);
    s.insert(s.end(), {rate, burst});
    int r = 0, f = 0;
    bcmx_rate_mcast_get(&r, &f, lp);
    s.insert(s.end(), {r, f});
    bcmx_rate_bcast_get(&r, &f, lp);
    s.insert(s.end(), {r, f});
    bcmx_rate_dlfbc_get(&r, &f, lp);
    s.insert(s.end(), {r, f});
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDir dir{"switchd-fuzz-qos", fuzz_state_root()};
  static bool ready = [] {
    if (os_state_dir_set(dir.path()) != 0 || nvram_init() != 0) std::abort();
    if (bcmx_device_attach(0) != BCM_E_NONE || board_select_port_map(1u << 21) != 0) std::abort();
    if (bcmx_cosq_init() != BCM_E_NONE) std::abort();
    qosmgr_init();
    return true;
  }();
  (void)ready;
  static const SspRealm realms[] = {{"/", ssp_realms_main[0].urls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
  if (size < 1 || size > 4096) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const char* path = kPaths[(data[0] & 0x7f) % std::size(kPaths)];
  // A GET with the text as its query when the top bit is set.
  const std::string raw = (data[0] & 0x80) != 0
                              ? std::string("GET ") + path + "?" + body + " HTTP/1.1\r\n\r\n"
                              : std::string("POST ") + path + " HTTP/1.1\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
  static RefusalCheck<std::vector<int64_t>> check(snapshot);
  check.before();
  const WebReply r = web_drive(realms, raw);
  if (!r.replied) std::abort();
  if (!check.after(r.body.find("Tentar Novamente") != std::string::npos)) std::abort();
  return 0;
}
