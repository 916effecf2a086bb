// The system back end's entry point and its non-port groups: system, SNMP
// and IP scalars, address translation, EGP, entity, RMON2 probe
// configuration, RADIUS client and 802.1X.
#include "snmp/backend/snmpapp_system.h"

#include <array>
#include <atomic>
#include <cstdio>

#include "auth/dot1X_API.h"
#include "core/config/serialize.h"
#include "core/net/addr_parse.h"
#include "core/net/ip_settings.h"
#include "core/ports/board.h"
#include "core/proto/sys_events.h"
#include "core/system/build_info.h"
#include "core/system/system_name.h"
#include "managers/snmpcfg/snmpcfg.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/board/nvram.h"
#include "platform/kit/sal.h"
#include "snmp/agent/snmpd.h"
#include "snmp/backend/snmpapp.h"
#include "snmp/backend/snmpapp_system_internal.h"

namespace snmpapp {

std::mutex& tables_lock() {
  static std::mutex m;
  return m;
}

bool port_lport(uint32_t uport, int* lport) {
  if (uport < 1 || uport > static_cast<uint32_t>(board_info().uport_count)) return false;
  return uport_lport(static_cast<int32_t>(uport), lport);
}

// The description buffer: the board name, replaceable through item 0 until
// the next start. Also the prefix of every ifDescr.
char g_description[256];

void description_get(char* out, size_t size) {
  std::lock_guard<std::mutex> g(tables_lock());
  std::snprintf(out, size, "%s", g_description);
}

}  // namespace snmpapp

using namespace snmpapp;

namespace {

constexpr uint32_t kSysObjectId[] = {1, 3, 6, 1, 4, 1, 2021, 10, 5};

// The entity record (one physical entity: the switch). The serial number is
// replaceable through SNMP and not saved.
constexpr size_t kEntityText = 33;  // SnmpAdminString (SIZE (0..32)) and the terminator
struct EntityRecord {
  char description[kEntityText];
  uint32_t vendor;
  uint32_t klass;
  uint32_t parent;
  char hw_revision[kEntityText];
  char fw_revision[kEntityText];
  char serial[kEntityText];
};
EntityRecord g_entity;

// The RMON2 probe-configuration record. Downloads are not supported: the
// file name, server and action are kept and answered, nothing starts.
constexpr size_t kProbeText = 128;
struct ProbeConfig {
  char download_file[kProbeText];
  char download_server[kProbeText];
  uint8_t reset_control;
  uint8_t download_action;
  uint8_t download_status;
  char software_revision[kEntityText];
};
ProbeConfig g_probe;

std::atomic<SnmpappRebootHook> g_reboot_hook{nullptr};

void reboot() {
  SnmpappRebootHook hook = g_reboot_hook.load();
  if (hook != nullptr) {
    hook();
    return;
  }
  sal_reboot();
}

std::atomic<bool> g_registered{false};

// ---- group 0: system, SNMP and IP ------------------------------------------------

int sysname_item(SnmpSystemRequest* req, int (*get)(char*), int (*set)(const char*)) {
  if (req->op == SNMP_OP_SET) {
    std::string_view s;
    if (!set_text(req, kSysTextSize - 1, &s)) return fail(req);
    char text[kSysTextSize];
    copy_text(text, sizeof text, s);
    set(text);
    return answer_value(req, static_cast<uint32_t>(s.size()));
  }
  char text[kSysTextSize] = {};
  get(text);
  text[sizeof text - 1] = '\0';
  return answer_text(req, text);
}

}  // namespace

int snmpapp_system_group0_request(uint32_t, uint32_t, SnmpSystemRequest* req) {
  switch (req->item) {
    case 0:
      if (req->op == SNMP_OP_SET) {
        std::string_view s;
        if (!set_text(req, sizeof g_description - 1, &s)) return fail(req);
        std::lock_guard<std::mutex> g(tables_lock());
        copy_text(g_description, sizeof g_description, s);
        return answer_value(req, static_cast<uint32_t>(s.size()));
      } else {
        char text[sizeof g_description];
        description_get(text, sizeof text);
        return answer_text(req, text);
      }
    case 1:
      return answer_oid(req, kSysObjectId, std::size(kSysObjectId));
    case 2:
      return fail(req);
    case 3:
      return sysname_item(req, sysname_get_contact, sysname_set_contact);
    case 4:
      return sysname_item(req, sysname_get_name, sysname_set_name);
    case 5:
      return sysname_item(req, sysname_get_location, sysname_set_location);
    case 6:
      return answer_value(req, 7);
    case 7: {
      uint32_t mode = 0;
      if (wss_vlanmgr_mode_get(&mode) != 0) return fail(req);
      return answer_value(req, mode == 0 ? 2 : 1);
    }
    case 8: {
      uint32_t traps = 0, auth = 0;
      if (req->op == SNMP_OP_SET) {
        if (req->value > 1) return fail(req);
        snmpcfg_traps_enable_get(&traps, nullptr);
        snmpcfg_traps_enable_set(traps, req->value);
        snmpcfg_auth_traps_enabled_set(static_cast<uint8_t>(req->value));
        config_save_item("snmp");
        return 0;
      }
      if (snmpcfg_traps_enable_get(&traps, &auth) != 0) return fail(req);
      return answer_value(req, auth != 0 ? 1 : 2);
    }
    case 9:
      if (req->op == SNMP_OP_SET) {
        if (req->value < 1 || req->value > 255 || ipconf_set_value(req->value) != 0) return fail(req);
        config_save_item("ipconf");
        return 0;
      } else {
        uint32_t ttl = 0;
        if (ipconf_get_value(&ttl) != 0) return fail(req);
        return answer_value(req, ttl);
      }
    case 10:
      if (req->op == SNMP_OP_SET) {
        if (req->value > 1 || ipconf_set_flag(req->value) != 0) return fail(req);
        config_save_item("ipconf");
        return 0;
      } else {
        uint32_t flag = 0;
        if (ipconf_get_flag(&flag) != 0) return fail(req);
        return answer_value(req, flag);
      }
    default:
      return 1;
  }
}

// ---- group 3: address translation --------------------------------------------------

int snmpapp_system_group3_request(uint32_t, uint32_t, SnmpSystemRequest* req) {
  static constexpr uint8_t kOnes[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  switch (req->item) {
    case 63:
      return answer_octets(req, kOnes, 6);
    case 64:
      return answer_octets(req, kOnes, 4);
    case 65:
      return answer_value(req, 10);
    default:
      return 1;
  }
}

// ---- group 4: EGP --------------------------------------------------------------------

int snmpapp_system_group4_request(uint32_t, uint32_t, SnmpSystemRequest* req) {
  if (req->item < 66 || req->item > 85) return 0;
  if (req->item != 72) req->value = 1;
  return 0;
}

// ---- group 7: entity -------------------------------------------------------------------

void snmpapp_entity_init() {
  std::lock_guard<std::mutex> g(tables_lock());
  g_entity = EntityRecord{};
  g_entity.vendor = 0;
  g_entity.klass = 1;
  g_entity.parent = 0xffffffffu;
  copy_text(g_entity.hw_revision, kEntityText, "Hardware rev.");
  copy_text(g_entity.fw_revision, kEntityText, build_info.firmware_version);
  copy_text(g_entity.serial, kEntityText, "Serial num.");
}

int snmpapp_system_group7_request(uint32_t, uint32_t, SnmpSystemRequest* req) {
  if (req->item < 100 || req->item > 106) return 1;
  std::lock_guard<std::mutex> g(tables_lock());
  if (req->item == 106 && req->op == SNMP_OP_SET) {
    std::string_view s;
    if (!set_text(req, kEntityText - 1, &s)) return refuse(req);
    copy_text(g_entity.serial, kEntityText, s);
    return 0;
  }
  switch (req->item) {
    case 100:
      return answer_text(req, g_entity.description);
    case 101:
      return answer_value(req, g_entity.vendor);
    case 102:
      return answer_value(req, g_entity.klass);
    case 103:
      return answer_value(req, g_entity.vendor == 0 ? 0xffffffffu : g_entity.parent);
    case 104:
      return answer_text(req, g_entity.hw_revision);
    case 105:
      return answer_text(req, g_entity.fw_revision);
    default:
      return answer_text(req, g_entity.serial);
  }
}

// ---- group 8: RMON2 probe configuration ------------------------------------------------

void snmpapp_probe_config_init() {
  std::lock_guard<std::mutex> g(tables_lock());
  g_probe = ProbeConfig{};
  copy_text(g_probe.download_server, kProbeText, "0.0.0.0");
  g_probe.reset_control = 1;
  g_probe.download_action = 1;
  g_probe.download_status = 2;
  copy_text(g_probe.software_revision, kEntityText, build_info.firmware_version);
}

void snmpapp_system_reboot_hook(SnmpappRebootHook hook) { g_reboot_hook.store(hook); }

int snmpapp_system_group8_request(uint32_t, uint32_t, SnmpSystemRequest* req) {
  const bool set = req->op == SNMP_OP_SET;
  switch (req->item) {
    case 107: {
      std::lock_guard<std::mutex> g(tables_lock());
      return answer_text(req, g_probe.software_revision);
    }
    case 108: {
      if (!set) {
        std::lock_guard<std::mutex> g(tables_lock());
        return answer_value(req, g_probe.reset_control);
      }
      // running(1), warmBoot(2), coldBoot(3): nothing else may restart or
      // wipe the switch.
      if (req->value < 1 || req->value > 3) return refuse(req);
      {
        std::lock_guard<std::mutex> g(tables_lock());
        g_probe.reset_control = static_cast<uint8_t>(req->value);
      }
      if (req->value == 1) return 0;
      // The manager hears that the restart was taken before it begins.
      snmpd_after_answer([cold = req->value == 3] {
        if (cold && config_restore_factory_all() == 1) config_save_group(0xffffffffu);
        reboot();
      });
      return 0;
    }
    case 109:
    case 110: {
      std::lock_guard<std::mutex> g(tables_lock());
      char* field = req->item == 109 ? g_probe.download_file : g_probe.download_server;
      if (!set) return answer_text(req, field);
      std::string_view s;
      if (!set_text(req, kProbeText - 1, &s)) return refuse(req);
      copy_text(field, kProbeText, s);
      return 0;
    }
    case 111: {
      std::lock_guard<std::mutex> g(tables_lock());
      if (!set) return answer_value(req, g_probe.download_action);
      // notDownloading(1), downloadToPROM(2), downloadToRAM(3); no download
      // is ever started.
      if (req->value < 1 || req->value > 3) return refuse(req);
      g_probe.download_action = static_cast<uint8_t>(req->value);
      return 0;
    }
    case 112: {
      std::lock_guard<std::mutex> g(tables_lock());
      return answer_value(req, g_probe.download_status);
    }
    case 113:
    case 114:
    case 115:
    case 116:
    case 117:
    case 118:
      return 0;
    default:
      return 1;
  }
}

// ---- group 10: RADIUS client ----------------------------------------------------------

int snmpapp_system_group10_request(uint32_t, uint32_t, SnmpSystemRequest* req) {
  if (req->item < 122 || req->item > 128) return 1;
  const uint32_t server = req->value & 0xffu;
  uint32_t address = 0;
  uint16_t port = 0;
  bool configured = false;
  if (req->item == 122 || req->item == 124) {
    char secret[kDot1xSecretMax + 1] = {};
    if (server >= 1 && server <= 127)
      configured = dot1X_GetRadiusServer(static_cast<int8_t>(server - 1), &address, &port, secret) == 1;
    volatile char* wipe = secret;
    for (size_t i = 0; i < sizeof secret; ++i) wipe[i] = 0;
  }
  switch (req->item) {
    case 122: {
      const uint8_t bytes[4] = {static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                                static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
      if (!configured) return answer_octets(req, std::array<uint8_t, 4>{}.data(), 4);
      return answer_octets(req, bytes, 4);
    }
    case 123:
      return answer_value(req, 2);
    case 124:
      return answer_value(req, configured ? port : 1812);
    case 127:
      return answer_value(req, 0);
    default:
      return 0;
  }
}

// ---- group 11: IEEE 802.1X ----------------------------------------------------------

int snmpapp_system_group11_request(uint32_t, uint32_t, SnmpSystemRequest* req) {
  if (req->item != 129 && req->item != 130) return 1;
  const bool port_ok = req->index >= 1 && req->index <= static_cast<uint32_t>(board_info().uport_count) &&
                       req->index <= 256;
  const auto port = static_cast<uint8_t>(req->index - 1);
  if (req->item == 129) {
    // The engine copies the user name with its terminator (at most
    // kDot1xIdentityMax bytes) into a word buffer.
    uint32_t name[(kDot1xIdentityMax + 3) / 4 + 1] = {};
    if (!port_ok || dot1X_GetPortSessionInfo(port, 8, name) != 0) return answer_text(req, "");
    const char* text = reinterpret_cast<const char*>(name);
    return answer_text(req, std::string_view(text, strnlen(text, kDot1xIdentityMax)));
  }
  uint32_t state = 0;
  if (!port_ok || dot1X_GetPortSessionInfo(port, 0, &state) != 0) return answer_value(req, 6);
  return answer_value(req, state);
}

// ---- the port MAC --------------------------------------------------------------------

void snmpapp_port_mac_get(uint32_t uport, uint8_t out[6]) {
  static std::mutex lock;
  static uint8_t last[6] = {};
  const char* text = nvram_get("et1macaddr");
  if (text == nullptr) text = nvram_get("et0macaddr");
  uint8_t mac[6];
  {
    std::lock_guard<std::mutex> g(lock);
    if (text != nullptr && mac_from_string(text, mac) == 0) std::memcpy(last, mac, 6);
    std::memcpy(mac, last, 6);
  }
  uint32_t carry = uport;
  for (int i = 5; i >= 1 && carry != 0; --i) {
    const uint32_t sum = mac[i] + (carry & 0xffu);
    mac[i] = static_cast<uint8_t>(sum);
    carry = (carry >> 8) + (sum >> 8);
  }
  std::memcpy(out, mac, 6);
}

// ---- entry point -------------------------------------------------------------------------

int snmpapp_system_handler(uint32_t major, uint32_t minor, void* block, void*) {
  auto* req = static_cast<SnmpSystemRequest*>(block);
  if (req == nullptr) return 1;
  switch (req->group) {
    case SNMPAPP_GROUP_SYSTEM:
      return snmpapp_system_group0_request(major, minor, req);
    case SNMPAPP_GROUP_IF:
      return snmpapp_system_group1_request(major, minor, req);
    case SNMPAPP_GROUP_ETHERLIKE:
      return snmpapp_system_group2_request(major, minor, req);
    case SNMPAPP_GROUP_AT:
      return snmpapp_system_group3_request(major, minor, req);
    case SNMPAPP_GROUP_EGP:
      return snmpapp_system_group4_request(major, minor, req);
    case SNMPAPP_GROUP_MAU:
      return snmpapp_system_group5_request(major, minor, req);
    case SNMPAPP_GROUP_DOT3AD:
      return snmpapp_system_group6_request(major, minor, req);
    case SNMPAPP_GROUP_ENTITY:
      return snmpapp_system_group7_request(major, minor, req);
    case SNMPAPP_GROUP_PROBE:
      return snmpapp_system_group8_request(major, minor, req);
    case SNMPAPP_GROUP_IFX:
      return snmpapp_system_group9_request(major, minor, req);
    case SNMPAPP_GROUP_RADIUS:
      return snmpapp_system_group10_request(major, minor, req);
    case SNMPAPP_GROUP_DOT1X:
      return snmpapp_system_group11_request(major, minor, req);
    default:
      return 1;
  }
}

void snmpapp_link_table_init();

namespace {

void port_admin_event(const SysEvent& event, void*) { snmpapp_port_admin_changed(event.port); }

}  // namespace

int snmpapp_system_init() {
  snmpapp_link_table_init();
  {
    std::lock_guard<std::mutex> g(tables_lock());
    const char* name = board_info().name;
    copy_text(g_description, sizeof g_description, name != nullptr ? name : "");
  }
  snmpapp_entity_init();
  snmpapp_probe_config_init();
  snmpapp_mau_port_init();
  if (!g_registered.exchange(true)) snmp_bus_register(SNMP_BUS_APP, SNMP_BUS_SYSTEM, snmpapp_system_handler, nullptr);
  sys_event_subscribe(sys_event_bit(SYS_EVENT_PORT_ENABLED) | sys_event_bit(SYS_EVENT_PORT_DISABLED), port_admin_event,
                      nullptr);
  return 0;
}
