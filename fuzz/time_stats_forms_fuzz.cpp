// The forms of the time and port statistics pages from anyone: any body
// posted to settime.cgi, updatetime.cgi, counters.cgi and clear_counter.cgi,
// with the pages' tags printed afterwards. Nothing may crash, and a form
// that the time handler refuses changes no setting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/net/sntp.h"
#include "core/system/datetime.h"
#include "tests/support/web_driver.h"
#include "web/pages/web_common.h"

int ssphandler_settime_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_updatetime_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_counters_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_clear_counter_cgi(SspHandlerCall* call, WebRequest* req);
void sspvar_time_tag_clock(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_time_tag_sntp(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_counters_tag_value(const SspTagParams* params, SspTagResult* result, WebRequest* req);
void sspvar_statist_tag_packets(const SspTagParams* params, SspTagResult* result, WebRequest* req);

namespace {

const SspItem kTime[] = {
    {SSP_ITEM_VAR, 0, 0, 0, 0, SspItemTarget{.var = sspvar_time_tag_clock}},
    {SSP_ITEM_VAR, 0, 6, 0, 0, SspItemTarget{.var = sspvar_time_tag_clock}},
    {SSP_ITEM_VAR | SSP_ITEM_LAST, 0, 8, 0, 0, SspItemTarget{.var = sspvar_time_tag_sntp}},
};
const SspItem kCounters[] = {
    {SSP_ITEM_VAR, 0, 0, 0, 0, SspItemTarget{.var = sspvar_counters_tag_value}},
    {SSP_ITEM_VAR | SSP_ITEM_LAST, 0, 29, 0, 0, SspItemTarget{.var = sspvar_counters_tag_value}},
};
const SspItem kStatist[] = {
    {SSP_ITEM_VAR | SSP_ITEM_LAST, 0, 3, 12, 0, SspItemTarget{.var = sspvar_statist_tag_packets}},
};
const SspItem kError[] = {
    {SSP_ITEM_VAR, 0, 0, 0, 0, SspItemTarget{.var = sspvar_errormsg_tag_title}},
    {SSP_ITEM_VAR | SSP_ITEM_LAST, 0, 0, 0, 0, SspItemTarget{.var = sspvar_errormsg_tag_message}},
};
const SspUrl kUrls[] = {
    {"clear_counter.cgi", ssphandler_clear_counter_cgi, kStatist, 0x4000},
    {"counters.cgi", ssphandler_counters_cgi, kCounters, 0x4000},
    {"errormsg.htm", nullptr, kError, 0x301},
    {"settime.cgi", ssphandler_settime_cgi, kTime, 0x4000},
    {"updatetime.cgi", ssphandler_updatetime_cgi, kTime, 0x4000},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kRealm[] = {{"/", kUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};
const char* const kPaths[] = {"/settime.cgi", "/updatetime.cgi", "/counters.cgi", "/clear_counter.cgi"};

int32_t no_server(uint32_t, int32_t, int64_t*) { return -4; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    time_init();
    sntp_exchange_hook_set(no_server);
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 4096) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string raw = std::string("POST ") + kPaths[data[0] % 4] + " HTTP/1.1\r\n";
  raw += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  uint32_t zone = 0;
  uint32_t dst = 0;
  time_get_zone(&zone);
  time_get_dst(&dst);
  const WebReply r = web_drive(kRealm, raw, {});
  if (r.body.find("Erro ao Configurar Data e Hora.") != std::string::npos) {
    uint32_t zone2 = 0;
    uint32_t dst2 = 0;
    time_get_zone(&zone2);
    time_get_dst(&dst2);
    if (zone2 != zone || dst2 != dst) std::abort();
  }
  return 0;
}
