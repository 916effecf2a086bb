// The port statistics pages: good frames sent and received per port, the
// 29 counters of one port, and clearing every port's counters (what the
// pages show restarts; the chip's counters, which SNMP and RMON read, go on).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/kit/bcm_errmsg.h"
#include "core/ports/board.h"
#include "managers/port/port_counters.h"
#include "platform/kit/bcm_stat.h"
#include "web/pages/statist.h"
#include "web/pages/web_common.h"
#include "web/server/ssp.h"

int ssphandler_counters_cgi(SspHandlerCall* call, WebRequest* req);

namespace {

// The counter that each value of the detail page shows (index = p0 - 1).
constexpr bcm_stat_val_t kDetailCounters[29] = {
    snmpIfOutOctets,
    snmpIfOutUcastPkts,
    snmpIfOutNUcastPkts,
    snmpIfOutDiscards,
    snmpIfOutErrors,
    snmpIfOutQLen,
    snmpIfInOctets,
    snmpIfInUcastPkts,
    snmpIfInNUcastPkts,
    snmpIfInDiscards,
    snmpIfInErrors,
    snmpIfInUnknownProtos,
    snmpEtherStatsDropEvents,
    snmpEtherStatsMulticastPkts,
    snmpEtherStatsBroadcastPkts,
    snmpEtherStatsUndersizePkts,
    snmpEtherStatsOversizePkts,
    snmpEtherStatsFragments,
    snmpEtherStatsJabbers,
    snmpEtherStatsCollisions,
    snmpEtherStatsCRCAlignErrors,
    snmpEtherStatsOctets,
    snmpEtherStatsPkts,
    snmpEtherStatsPkts64Octets,
    snmpEtherStatsPkts65to127Octets,
    snmpEtherStatsPkts128to255Octets,
    snmpEtherStatsPkts256to511Octets,
    snmpEtherStatsPkts512to1023Octets,
    snmpEtherStatsPkts1024to1518Octets,
};


}  // namespace

uint32_t web_stats_parse_port(const char* text) {
  if (text == nullptr) return 0;
  uint64_t v = 0;
  size_t len = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p, ++len) {
    if (len >= 10) return 0;
    v = v * 10 + static_cast<uint64_t>(*p - '0');
  }
  return v > 0xffffffffu ? 0 : static_cast<uint32_t>(v);
}

int web_stats_column_port(uint32_t ports, uint32_t row, uint32_t column) {
  const uint32_t half = (ports + 1) / 2;
  if (row >= half) return 0;
  if (column == 0) return static_cast<int>(row + 1);
  if (ports % 2 == 1 && row + 1 == half) return -1;  // the empty cell of an odd count
  return static_cast<int>(row + 1 + half);
}

int web_stats_error_page(SspHandlerCall* call, WebRequest* req, int code) {
  return web_error_page(call, req, "STATISTICS", bcm_errmsg(code), kWebRetryText, kWebRetryAction);
}

// ---- statist.htm ------------------------------------------------------------------------

void sspvar_statist_tag_packets(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const uint32_t code = params->p[0];
  if (code > 3) return;
  const int port = web_stats_column_port(web_port_count(), params->p[1], code / 2);
  if (port < 0) {
    ssp_tag_string(result, "&nbsp;");
    return;
  }
  uint32_t value = 0;
  if (port == 0 ||
      port_counters_get32(port, code % 2 == 0 ? snmpEtherStatsTXNoErrors : snmpEtherStatsRXNoErrors, &value) != 0) {
    ssp_tag_string(result, "--");
    return;
  }
  ssp_tag_printf(req, result, "%u", value);
}

int ssphandler_clear_counter_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  if (call->count < 1 || call->vars == nullptr || call->vars[0].value == nullptr ||
      std::strcmp(call->vars[0].value, "all") != 0) {
    return 0;
  }
  const uint32_t n = web_port_count();
  for (uint32_t u = 1; u <= n; ++u) {
    const int rc = port_counters_clear(static_cast<int32_t>(u));
    if (rc != 0) return web_stats_error_page(call, req, rc);
  }
  return 0;
}

// ---- counters.cgi -----------------------------------------------------------------------

int ssphandler_counters_cgi(SspHandlerCall* call, WebRequest* req) {
  if (call->op != SSP_OP_CGI) return 0;
  const char* text = call->count >= 1 && call->vars != nullptr ? call->vars[0].value : nullptr;
  auto* port = static_cast<uint32_t*>(ssp_private_alloc(req, ssp_key(ssphandler_counters_cgi), sizeof(uint32_t)));
  if (port != nullptr) *port = web_stats_parse_port(text);
  return 0;
}

void sspvar_counters_tag_value(const SspTagParams* params, SspTagResult* result, WebRequest* req) {
  const auto* kept = static_cast<const uint32_t*>(ssp_private_get(req, ssp_key(ssphandler_counters_cgi)));
  const uint32_t port = kept != nullptr ? *kept : 0;
  const uint32_t code = params->p[0];
  if (code == 0) {
    ssp_tag_printf(req, result, "%02u", port);
    return;
  }
  if (code > 29) return;
  uint64_t value = 0;
  if (port < 1 || port > web_port_count() ||
      port_counters_get(static_cast<int32_t>(port), kDetailCounters[code - 1], &value) != 0) {
    ssp_tag_string(result, "--");
    return;
  }
  ssp_tag_printf(req, result, "%llu", static_cast<unsigned long long>(value));
}
