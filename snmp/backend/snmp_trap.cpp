#include "snmp/backend/snmp_trap.h"

#include <arpa/inet.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/agent/agent_callbacks.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/net/service_listener.h"
#include "core/ports/board.h"
#include "core/proto/sys_events.h"
#include "managers/snmpcfg/snmpcfg.h"
#include "managers/snmpcfg/snmpcfg_internal.h"
#include "platform/board/board.h"
#include "platform/kit/linkscan.h"
#include "platform/kit/sal.h"
#include "snmp/agent/snmpcfg_apply.h"
#include "snmp/agent/snmpd.h"
#include "snmp/backend/snmpapp.h"
#include "snmp/backend/snmpapp_system.h"

namespace {

// The enterprise of the generic traps, the agent's own authenticationFailure
// included (the library would send it with its own enterprise).
const oid kEnterprise[] = {1, 3, 6, 1, 4, 1, 2021, 250, 255};
const oid kSnmpTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
const oid kSnmpTrapEnterprise[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 3, 0};
const oid kGenericTrapPrefix[] = {1, 3, 6, 1, 6, 3, 1, 1, 5};
const oid kIfIndex[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1};
constexpr uint16_t kTrapPort = 162;

constexpr uint32_t kTrapColdStart = 0;
constexpr uint32_t kTrapWarmStart = 1;
constexpr uint32_t kTrapLinkDown = 2;
constexpr uint32_t kTrapLinkUp = 3;
constexpr uint32_t kTrapAuthFailure = 4;

constexpr int kStartTrapDelayUs = 6000000;
constexpr int kFirstLinkTrapDelayUs = 7000000;
constexpr int kLinkTrapDelayUs = 1000000;

// The stations' sessions: touched only on the "snmpd" thread.
struct Station {
  netsnmp_session* ss = nullptr;
  uint8_t filter = 0;
  uint8_t version = 0;
  std::string community;
};
std::array<Station, kSnmpcfgRows> g_stations;

std::atomic<bool> g_start_pending{true};
std::atomic<bool> g_start_due{false};
std::atomic<bool> g_callbacks{false};

void close_station(Station& s) {
  if (s.ss != nullptr) snmp_close(s.ss);
  s = Station{};
}

// Generic trap number of a trap PDU, -1 for any other trap.
int generic_of(const netsnmp_pdu* pdu) {
  if (pdu->command == SNMP_MSG_TRAP) return pdu->trap_type <= 4 ? static_cast<int>(pdu->trap_type) : -1;
  for (netsnmp_variable_list* v = pdu->variables; v != nullptr; v = v->next_variable) {
    if (snmp_oid_compare(v->name, v->name_length, kSnmpTrapOid, OID_LENGTH(kSnmpTrapOid)) != 0) continue;
    if (v->type != ASN_OBJECT_ID || v->val_len != (OID_LENGTH(kGenericTrapPrefix) + 1) * sizeof(oid)) return -1;
    if (snmp_oid_ncompare(v->val.objid, OID_LENGTH(kGenericTrapPrefix) + 1, kGenericTrapPrefix,
                          OID_LENGTH(kGenericTrapPrefix), OID_LENGTH(kGenericTrapPrefix)) != 0)
      return -1;
    oid last = v->val.objid[OID_LENGTH(kGenericTrapPrefix)];
    return last >= 1 && last <= 5 ? static_cast<int>(last - 1) : -1;
  }
  return -1;
}

bool station_takes(const Station& s, int generic) {
  if (generic == static_cast<int>(kTrapColdStart) || generic == static_cast<int>(kTrapWarmStart))
    return (s.filter & kSnmpTrapFilterStart) != 0;
  if (generic == static_cast<int>(kTrapLinkDown) || generic == static_cast<int>(kTrapLinkUp))
    return (s.filter & kSnmpTrapFilterLink) != 0;
  return true;
}

// The library's trap path hands us its two templates; each station gets the
// one of its version, when its filters let the trap through.
int on_send_trap(int, int minor, void* server_arg, void*) {
  auto* tmpl = static_cast<netsnmp_pdu*>(server_arg);
  if (tmpl == nullptr) return 0;
  const uint8_t version = minor == SNMPD_CALLBACK_SEND_TRAP1 ? 1 : 2;
  const int generic = generic_of(tmpl);
  netsnmp_pdu* pdu = nullptr;
  for (Station& s : g_stations) {
    if (s.ss == nullptr || s.version != version || !station_takes(s, generic)) continue;
    if (pdu == nullptr) {
      pdu = snmp_clone_pdu(tmpl);
      if (pdu == nullptr) return 0;
      if (generic >= 0) {
        // Generic traps carry the product's enterprise.
        if (pdu->command == SNMP_MSG_TRAP) {
          SNMP_FREE(pdu->enterprise);
          pdu->enterprise = snmp_duplicate_objid(kEnterprise, OID_LENGTH(kEnterprise));
          pdu->enterprise_length = pdu->enterprise != nullptr ? OID_LENGTH(kEnterprise) : 0;
        } else {
          for (netsnmp_variable_list* v = pdu->variables; v != nullptr; v = v->next_variable) {
            if (snmp_oid_compare(v->name, v->name_length, kSnmpTrapEnterprise, OID_LENGTH(kSnmpTrapEnterprise)) == 0)
              snmp_set_var_value(v, kEnterprise, sizeof kEnterprise);
          }
        }
      }
    }
    send_trap_to_sess(s.ss, pdu);
  }
  if (pdu != nullptr) snmp_free_pdu(pdu);
  return 0;
}

void send_on_agent(uint32_t trap, uint32_t if_index) {
  netsnmp_variable_list* vars = nullptr;
  if (trap == kTrapLinkDown || trap == kTrapLinkUp) {
    oid name[OID_LENGTH(kIfIndex) + 1];
    std::memcpy(name, kIfIndex, sizeof kIfIndex);
    name[OID_LENGTH(kIfIndex)] = if_index;
    long value = static_cast<long>(if_index);
    snmp_varlist_add_variable(&vars, name, OID_LENGTH(name), ASN_INTEGER, &value, sizeof value);
  }
  send_enterprise_trap_vars(static_cast<int>(trap), 0, kEnterprise, OID_LENGTH(kEnterprise), vars);
  if (vars != nullptr) snmp_free_varbind(vars);
}

const oid kRmonEnterprise[] = {1, 3, 6, 1, 2, 1, 16};
const oid kSysUpTime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};

netsnmp_pdu* rmon_pdu(uint8_t version, int32_t specific, const netsnmp_variable_list* vars) {
  const long uptime = static_cast<long>(netsnmp_get_agent_uptime());
  netsnmp_pdu* pdu = nullptr;
  if (version == 1) {
    pdu = snmp_pdu_create(SNMP_MSG_TRAP);
    if (pdu == nullptr) return nullptr;
    pdu->enterprise = snmp_duplicate_objid(kRmonEnterprise, OID_LENGTH(kRmonEnterprise));
    pdu->enterprise_length = pdu->enterprise != nullptr ? OID_LENGTH(kRmonEnterprise) : 0;
    pdu->trap_type = SNMP_TRAP_ENTERPRISESPECIFIC;
    pdu->specific_type = specific;
    pdu->time = uptime;
    in_addr_t me = get_myaddr();
    std::memcpy(pdu->agent_addr, &me, sizeof pdu->agent_addr < sizeof me ? sizeof pdu->agent_addr : sizeof me);
  } else {
    // SNMPv2: sysUpTime.0 and snmpTrapOID.0 (enterprise.0.specific) first.
    pdu = snmp_pdu_create(SNMP_MSG_TRAP2);
    if (pdu == nullptr) return nullptr;
    snmp_varlist_add_variable(&pdu->variables, kSysUpTime, OID_LENGTH(kSysUpTime), ASN_TIMETICKS, &uptime,
                              sizeof uptime);
    oid trap_oid[OID_LENGTH(kRmonEnterprise) + 2];
    std::memcpy(trap_oid, kRmonEnterprise, sizeof kRmonEnterprise);
    trap_oid[OID_LENGTH(kRmonEnterprise)] = 0;
    trap_oid[OID_LENGTH(kRmonEnterprise) + 1] = static_cast<oid>(specific);
    snmp_varlist_add_variable(&pdu->variables, kSnmpTrapOid, OID_LENGTH(kSnmpTrapOid), ASN_OBJECT_ID, trap_oid,
                              sizeof trap_oid);
  }
  for (const netsnmp_variable_list* v = vars; v != nullptr; v = v->next_variable) {
    snmp_varlist_add_variable(&pdu->variables, v->name, v->name_length, v->type, v->val.string, v->val_len);
  }
  return pdu;
}

void send_rmon_now(int32_t specific, const std::string& community, const netsnmp_variable_list* vars) {
  for (Station& s : g_stations) {
    if (s.ss == nullptr) continue;
    // Exact: a station whose community is only the start of the event's
    // community does not match.
    if (!community.empty() && s.community != community) continue;
    netsnmp_pdu* pdu = rmon_pdu(s.version, specific, vars);
    if (pdu == nullptr) continue;
    send_trap_to_sess(s.ss, pdu);
    snmp_free_pdu(pdu);
  }
}

void trap_of_event(const SysEvent& event, void*) {
  if (event.kind == SYS_EVENT_AUTH_FAILURE) snmpapp_trap_send(kTrapAuthFailure, 0, 0);
}

void* as_arg(uint32_t v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(v)); }
uint32_t of_arg(void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

void link_trap_dpc(void* owner, void* up, void*, void*) { snmpapp_link_trap(of_arg(owner), of_arg(up)); }

void link_change(bcmx_lport_t lport, bcm_port_info_t* info) {
  uint32_t uport = 0;
  if (info == nullptr || ulpm_to_uport(static_cast<uint32_t>(lport), &uport) != 0) return;
  const uint32_t up = info->linkstatus != 0 ? 1 : 0;
  snmpapp_link_changed(uport, up != 0);
  if (g_start_pending.load()) {
    if (up) sal_dpc_time(kStartTrapDelayUs, snmpapp_start_trap, nullptr, nullptr, nullptr, nullptr);
    sal_dpc_time(kFirstLinkTrapDelayUs, link_trap_dpc, as_arg(uport), as_arg(up), nullptr, nullptr);
  } else {
    sal_dpc_time(kLinkTrapDelayUs, link_trap_dpc, as_arg(uport), as_arg(up), nullptr, nullptr);
  }
}

}  // namespace

void snmp_trap_station_open(uint32_t slot, const SnmpTrapStationRow& row) {
  if (slot >= g_stations.size()) return;
  Station& st = g_stations[slot];
  close_station(st);
  // Only a plain IPv4 address: the host text must not choose the transport
  // or the port.
  char host[sizeof row.host + 1] = {};
  std::memcpy(host, row.host, sizeof row.host);
  in_addr addr{};
  if (inet_pton(AF_INET, host, &addr) != 1) return;
  if (row.version != 1 && row.version != 2) return;
  char community[sizeof row.community + 1] = {};
  std::memcpy(community, row.community, sizeof row.community);
  if (community[0] == 0) return;
  char peer[48];
  std::snprintf(peer, sizeof peer, "udp:%s:%u", host, static_cast<unsigned>(service_peer_port(kTrapPort)));
  netsnmp_transport* t = netsnmp_transport_open_client("snmptrap", peer);
  if (t == nullptr) {
    snmp_log(LOG_ERR, "cannot open the trap session to %s\n", host);
    return;
  }
  netsnmp_session sess;
  snmp_sess_init(&sess);
  sess.version = row.version == 1 ? SNMP_VERSION_1 : SNMP_VERSION_2c;
  sess.community = reinterpret_cast<u_char*>(community);
  sess.community_len = std::strlen(community);
  sess.callback = nullptr;
  netsnmp_session* ss = snmp_add(&sess, t, nullptr, nullptr);
  if (ss == nullptr) return;
  st.ss = ss;
  st.filter = row.filter;
  st.version = row.version;
  st.community = std::string(community, std::strlen(community));
}

void snmp_trap_send_rmon(int32_t specific, const char* community, const struct variable_list* vars) {
  if (specific != 1 && specific != 2) return;
  if (!snmpcfg_agent_running()) return;
  std::string comm = community != nullptr ? std::string(community) : std::string();
  netsnmp_variable_list* copy = vars != nullptr ? snmp_clone_varbind(const_cast<netsnmp_variable_list*>(vars)) : nullptr;
  std::shared_ptr<netsnmp_variable_list> held(copy, [](netsnmp_variable_list* v) {
    if (v != nullptr) snmp_free_varbind(v);
  });
  snmpd_post([specific, comm, held] { send_rmon_now(specific, comm, held.get()); });
}

void snmp_trap_stations_close() {
  for (Station& s : g_stations) close_station(s);
}

void snmp_trap_agent_started() {
  if (g_callbacks.exchange(true)) return;
  snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_SEND_TRAP1, on_send_trap, nullptr);
  snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_SEND_TRAP2, on_send_trap, nullptr);
}

void snmp_trap_send_due_start() {
  if (g_start_due.exchange(false) && g_start_pending.exchange(false)) send_on_agent(snmpapp_start_trap_kind(), 0);
}

uint32_t snmpapp_start_trap_kind() { return sb_gpiocore_status_get() < 0 ? kTrapWarmStart : kTrapColdStart; }

void snmpapp_trap_send(uint32_t trap, uint32_t if_index, uint32_t quiet) {
  if (trap > kTrapAuthFailure) return;
  if (quiet != 0 && (trap == kTrapColdStart || trap == kTrapWarmStart || trap == kTrapAuthFailure)) return;
  if (!snmpcfg_agent_running()) return;
  if (trap == kTrapAuthFailure && !snmpcfg_agent_auth_traps()) return;
  snmpd_post([trap, if_index] { send_on_agent(trap, if_index); });
}

void snmpapp_link_trap(uint32_t uport, uint32_t up) {
  uint8_t flag = 0;
  snmpcfg_port_linktrap_get(uport, &flag);
  if (flag & 1) snmpapp_trap_send(up ? kTrapLinkUp : kTrapLinkDown, uport, 0);
}

void snmpapp_start_trap(void*, void*, void*, void*) {
  if (!g_start_pending.load()) return;
  if (!snmpcfg_agent_running()) {
    // Sent once the agent runs and has its stations.
    g_start_due.store(true);
    return;
  }
  if (!g_start_pending.exchange(false)) return;
  const uint32_t kind = snmpapp_start_trap_kind();
  snmpd_post([kind] { send_on_agent(kind, 0); });
}

void snmpapp_start() {
  snmpcfg_agent_ops_setup();
  snmpcfg_agent_clear();
  snmpcfg_set_defaults();
  snmpcfg_linktrap_all_enable();
  sys_event_subscribe(sys_event_bit(SYS_EVENT_AUTH_FAILURE), trap_of_event, nullptr);
  bcmx_linkscan_register(link_change);
}
