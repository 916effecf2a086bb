// The MSTP forms from anyone: any body posted to any of their handlers, and
// the page that follows rendered with its tags, on a running MSTP. Nothing
// may crash, every request gets a reply, and a refused form changes neither
// the engine's settings nor the saved items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_pages.h"
#include "platform/board/nvram.h"
#include "stp/mstp_intf.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"
#include "tests/web_mstp/mstp_realm.h"

namespace {

// What the forms change, as bytes to compare: the region and its maps, the
// bridge times, every slot's priority and every port's settings per slot.
std::vector<uint8_t> state() {
  std::vector<uint8_t> out;
  auto put = [&out](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  const int on = FE_Mstp_IsEnabled();
  put(&on, sizeof on);
  MstpConfigIdInfo id{};
  if (FE_Mstp_GetConfigIdInfo(&id) != 0) return out;
  put(&id, sizeof id);
  for (uint32_t s = 0; s < id.trees; ++s) {
    MstpBridgeInfo b{};
    FE_Mstp_GetBridgeParam(static_cast<int16_t>(s), &b);
    put(&b.maxAge, sizeof b.maxAge);
    put(&b.forwardDelay, sizeof b.forwardDelay);
    put(&b.maxHops, sizeof b.maxHops);
    put(&b.bridgeId.priority, sizeof b.bridgeId.priority);
    for (int16_t p = 0; p < 26; ++p) {
      MstpPortInfo i{};
      FE_Mstp_GetPortInstInfo(p, static_cast<int32_t>(s), &i);
      put(&i.adminEdge, sizeof i.adminEdge);
      put(&i.p2p, sizeof i.p2p);
      put(&i.mcheck, sizeof i.mcheck);
      put(&i.priority, sizeof i.priority);
      put(&i.internalCost, sizeof i.internalCost);
    }
  }
  return out;
}

// Every variable of the NVRAM as one text ("name=value" strings).
std::string saved() {
  static std::vector<char> buf(1 << 20);
  if (nvram_getall(buf.data(), static_cast<int>(buf.size())) != 0) return "?";
  size_t n = 0;
  while (buf[n] != '\0') n += std::strlen(buf.data() + n) + 1;
  return std::string(buf.data(), n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDir dir{"switchd-fuzz-mstp-pages", fuzz_state_root()};
  static bool ready = [] {
    mstp_realm::switch_up(dir.path().c_str());
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 4096) return 0;
  // An empty post may switch MSTP off: the next input finds it on again.
  if (FE_Mstp_IsEnabled() == 0 && FE_Mstp_Enable() != 0) std::abort();
  constexpr size_t kCgis = sizeof mstp_realm::kCgis / sizeof mstp_realm::kCgis[0];
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  static RefusalCheck<std::pair<std::vector<uint8_t>, std::string>> check([] { return std::pair(state(), saved()); });
  check.before();
  const WebReply r = web_drive(mstp_realm::kRealm, mstp_realm::post(mstp_realm::kCgis[data[0] % kCgis], body));
  if (!r.replied || r.status.rfind("200", 0) != 0) std::abort();
  if (!check.after(r.body.rfind("ERROR ", 0) == 0)) std::abort();
  return 0;
}
