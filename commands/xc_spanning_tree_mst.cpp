#include "commands/xc_spanning_tree_mst.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/xc_session.h"
#include "core/log/event_log.h"
#include "core/log/printable.h"
#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "managers/vlan/vlanmgr.h"
#include "platform/os/printf.h"
#include "stp/mstp_intf.h"

namespace {

constexpr uint32_t U = kMstpUnchanged;
constexpr const char* kCheckBridge = " Warning : Check Bridge Parameters: 2*(fwdDelay-1)>=maxAge";

using stp_cmd::for_listed;
using stp_cmd::user_ports;

MstpBridgeInfo bridge_info() {
  MstpBridgeInfo b{};
  FE_Mstp_GetBridgeParam(0, &b);
  return b;
}

MstpPortInfo port_info(int32_t p, int32_t slot) {
  MstpPortInfo i{};
  FE_Mstp_GetPortInstInfo(static_cast<int16_t>(p - 1), slot, &i);
  return i;
}

// Checks a VLAN list before the engine sees it. strict: check A (command
// 13), else check B (command 78). False when the command stops.
bool check_vlan_list(const char* text, bool strict) {
  const char* p = text;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  bool have = false;  // a number waits to be closed
  uint32_t first = 0;
  uint32_t number = 0;
  bool range = false;
  auto close = [&]() -> bool {
    if (!have) return true;
    have = false;
    if (!range) {
      if (wss_vlanmgr_exists(number) == 0) {
        xc_warnf(strict ? "Warning :  Vlan id %d is not existed !\n" : "Warning :  Vlan %d does not exist !\n",
                   static_cast<int>(number));
        return false;
      }
      return true;
    }
    range = false;
    for (uint32_t v = first; v <= number; ++v) {
      if (wss_vlanmgr_exists(v) == 0) {
        xc_warnf("Warning :  Vlan id %d is not existed !\n", static_cast<int>(v));
        return false;
      }
    }
    return true;
  };
  while (*p != '\0') {
    if (blank(*p)) {
      ++p;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(*p)) != 0) {
      uint32_t v = 0;
      while (std::isdigit(static_cast<unsigned char>(*p)) != 0) {
        if (v < 100000) v = v * 10 + static_cast<uint32_t>(*p - '0');
        ++p;
      }
      if (have && range) {
        number = v;
      } else {
        have = true;
        number = v;
      }
      continue;
    }
    if (*p == ',' || *p == '-') {
      const bool before = p != text && std::isdigit(static_cast<unsigned char>(p[-1])) != 0;
      const bool after = std::isdigit(static_cast<unsigned char>(p[1])) != 0 || (!strict && *p == '-' && blank(p[1]));
      if (!before || !after) {
        if (strict) {
          xc_warn("Error, please double check VLAN list!");
          return false;
        }
        return true;  // left to the engine
      }
      if (*p == '-') {
        first = number;
        range = true;
      } else if (!close()) {
        return false;
      }
      ++p;
      continue;
    }
    if (strict) {
      xc_warn("Sorry, only numbers, ',' and '-' are allowed in VLAN list!");
      return false;
    }
    return true;
  }
  return close();
}

// The slot of an MST ID: slot 0 for 0, else the slot holding it; -1 none.
int32_t slot_of(uint32_t id) { return FE_Mstp_SlotOfMsti(id); }

// The VLAN list text of a bitmap: runs as "a-b", joined by ",".
std::string vlan_text(const uint8_t* map) {
  std::string out;
  for (uint32_t v = 1; v <= 4094; ++v) {
    if ((map[v / 8] & (1u << (v % 8))) == 0) continue;
    uint32_t end = v;
    while (end + 1 <= 4094 && (map[(end + 1) / 8] & (1u << ((end + 1) % 8))) != 0) ++end;
    if (!out.empty()) out += ",";
    out += std::to_string(v);
    if (end > v) out.append(1, '-').append(std::to_string(end));
    v = end;
  }
  return out;
}

// The region's configuration identifier, kept off the session's stack (it
// holds every instance's VLAN map).
std::unique_ptr<MstpConfigIdInfo> config_id() {
  auto info = std::make_unique<MstpConfigIdInfo>();
  FE_Mstp_GetConfigIdInfo(info.get());
  return info;
}

// Save work table: (MST ID, value) pairs with their ports (or the VLAN list
// text of an instance), for commands 1, 28, 100, collected at index 0. Each
// session writes its running configuration on its own thread: the table is
// the thread's own.
struct Entry {
  uint32_t id;
  uint32_t value;
  std::vector<int32_t> ports;
  std::string text;
};
thread_local std::vector<Entry> t_entries;

void add_entry(uint32_t id, uint32_t value, int32_t port) {
  for (Entry& e : t_entries) {
    if (e.id == id && e.value == value) {
      e.ports.push_back(port);
      return;
    }
  }
  t_entries.push_back(Entry{id, value, {port}});
}

// A port's cost (or priority) in the instance in slot; setting the cost also
// writes back the port's priority, which the engine stores shifted for an MSTI.
void set_port_inst_param(bool cost, int32_t p, int32_t slot, uint32_t mstid, uint32_t v) {
  if (cost) {
    const MstpPortInfo i = port_info(p, slot);
    const uint32_t prio = mstid != 0 ? i.priority * 16u : i.priority;
    FE_Mstp_ConfigPortInstParam(static_cast<int16_t>(p - 1), prio, v, U, slot);
  } else {
    FE_Mstp_ConfigPortInstParam(static_cast<int16_t>(p - 1), v, U, U, slot);
  }
}

uint32_t next_or_last(uint32_t instance, size_t count) {
  return instance + 1 < count ? XCMD_SAVE_NEXT : XCMD_SAVE_LAST;
}

constexpr const char* kNotEnable2 = "Warning  : MSTP not Enable";
constexpr const char* kNotEnable1 = "Warning : MSTP not Enable";

}  // namespace

bool mst_on() { return FE_Mstp_IsEnabled() == 1; }

void mst_force_version_8021s() {
  if (mst_on()) return;
  const int rc = FE_Mstp_Enable();
  if (rc == kMstpErrMode) {
    xc_refuse(LOG_WARNING, LOGMOD_RSTP, "%s\n ", "802.1w ja esta ativo!");
  } else if (rc != 0) {
    xc_refuse(LOG_WARNING, LOGMOD_RSTP, "%s!\n ", "Falha ao ativar 802.1s");
  }
}

void mst_force_version_none() {
  if (!mst_on()) return;
  FE_Mstp_Disable();
  FE_Mstp_ResetToDefaults();
}

void mst_forward_time(uint32_t value) {
  const MstpBridgeInfo b = bridge_info();
  if (2u * (value - 1u) < b.maxAge) {
    xc_warn(kCheckBridge);
    return;
  }
  if (value == b.forwardDelay) return;
  if (FE_Mstp_ConfigBridgeParam(U, U, value, U, U, U) != 0) xc_warn(kCheckBridge);
}

void mst_max_age(uint32_t value) {
  const MstpBridgeInfo b = bridge_info();
  if (2u * (static_cast<uint32_t>(b.forwardDelay) - 1u) < value) {
    xc_warn(kCheckBridge);
    return;
  }
  if (value == b.maxAge) return;
  if (FE_Mstp_ConfigBridgeParam(value, U, U, U, U, U) != 0) {
    xc_warn("Warning : Check Bridge Parameters: 2*(fwdDelay-1)>=maxAge");
  }
}

void mst_port_setting(bool edge, uint32_t value, UserPortBitmap* list) {
  for_listed(list, [&](int32_t p) {
    if (edge) {
      FE_Mstp_ConfigPortParam(static_cast<int16_t>(p - 1), U, value, U, U, U);
    } else {
      FE_Mstp_ConfigPortParam(static_cast<int16_t>(p - 1), U, U, U, value, U);
    }
  });
}

uint16_t mst_hello_time() { return bridge_info().helloTime; }

void mst_bridge_times(uint16_t* delay, uint16_t* max_age) {
  const MstpBridgeInfo b = bridge_info();
  *delay = b.forwardDelay;
  *max_age = b.maxAge;
}

uint32_t mst_configure(uint32_t id, xcmd_ctx* ctx) {
  uint32_t value = 0;
  uint32_t value2 = 0;
  uint32_t choice = 0;
  char* word = nullptr;
  UserPortBitmap* list = nullptr;
  uint32_t r = XCMD_OK;
  switch (id) {
    case kMstConfigName:
    case kMstConfigRevision: {
      if (id == kMstConfigName) {
        r = xcmd_param_get(ctx, 1, &word);
      } else {
        r = xcmd_param_get(ctx, 2, &value);
      }
      if (r != XCMD_OK) return r;
      if (!mst_on()) {
        xc_warn("Warning : MSTP not Enable");
        return XCMD_OK;
      }
      const auto id_info = config_id();
      const MstpConfigIdInfo& info = *id_info;
      char name[kMstpNameLen + 1] = {};
      std::memcpy(name, info.name, strnlen(info.name, kMstpNameLen));
      uint32_t revision = info.revision;
      if (id == kMstConfigName) {
        if (word == nullptr || std::strcmp(name, word) == 0) return XCMD_OK;
        std::memset(name, 0, sizeof name);
        std::memcpy(name, word, strnlen(word, kMstpNameLen));
      } else {
        if (revision == value) return XCMD_OK;
        revision = value;
      }
      FE_Mstp_ConfigBridgeConfigId(name, revision);
      return XCMD_OK;
    }
    case kMstMaxHops: {
      if ((r = xcmd_param_get(ctx, 5, &value)) != XCMD_OK) return r;
      if (!mst_on()) {
        xc_warn(kNotEnable2);
        return XCMD_OK;
      }
      if (value != bridge_info().maxHops) FE_Mstp_ConfigBridgeParam(U, U, U, U, value, U);
      return XCMD_OK;
    }
    case kMstPortMigration: {
      if ((r = xcmd_param_get(ctx, 13, &choice)) != XCMD_OK || (r = xcmd_param_get(ctx, 8, &list)) != XCMD_OK) return r;
      if (choice != kMstMigrationEnable && choice != kMstMigrationDisable) return 23;
      if (!mst_on()) {
        xc_warn(kNotEnable2);
        return XCMD_OK;
      }
      const uint32_t on = choice == kMstMigrationEnable ? 1 : 0;
      for_listed(list, [&](int32_t p) { FE_Mstp_ConfigPortParam(static_cast<int16_t>(p - 1), U, U, U, U, on); });
      return XCMD_OK;
    }
    case kMstInstanceAdd: {
      if ((r = xcmd_param_get(ctx, 15, &word)) != XCMD_OK || (r = xcmd_param_get(ctx, 16, &value)) != XCMD_OK) return r;
      if (!mst_on()) {
        xc_warn(kNotEnable2);
        return XCMD_OK;
      }
      const uint32_t count = FE_Mstp_InstanceCount();
      if (count >= 15) {
        xc_warn("Warning  : The max number of mstp instance is 15 !");
        return XCMD_OK;
      }
      if (word == nullptr || !check_vlan_list(word, true)) return XCMD_OK;
      if (value < 1 || value > 4094) {
        xc_warn("Warning  : Invalid MSTP ID!");
        return XCMD_OK;
      }
      const char* msg = nullptr;
      switch (FE_Mstp_MapVlansToInst(word, count + 1, value)) {
        case 0: break;
        case kMstpErrInstance: msg = "This mstp ID have been used!."; break;
        case kMstpErrNotRunning: msg = "Mstp is not enabled!"; break;
        case kMstpErrStg: msg = "Mstp instance is not configured"; break;
        case kMstpErrVlanText:
          msg = "Invalid vlans list/number in range\n\r                e.g. 1,1008,2,4-5,8,1001,1009-1015";
          break;
        case kMstpErrVlan: msg = "Failed to set configuration!"; break;
        default: msg = "Failed to add vlan"; break;
      }
      if (msg != nullptr) xc_warnf("Warning : %s \n", msg);
      return XCMD_OK;
    }
    case kMstInstanceDelete:
      if (!mst_on()) {
        xc_warn(kNotEnable2);
        return XCMD_OK;
      }
      if (mstp_instance_destroy(FE_Mstp_InstanceCount()) != 0) xc_warn("Warning  : Remove MST instance failed!");
      return XCMD_OK;
    case kMstVlan: {
      if ((r = xcmd_param_get(ctx, 17, &value)) != XCMD_OK || (r = xcmd_param_get(ctx, 15, &word)) != XCMD_OK ||
          (r = xcmd_param_get(ctx, 18, &choice)) != XCMD_OK) {
        return r;
      }
      if (choice != kMstVlanAdd && choice != kMstVlanDelete) return 23;
      if (!mst_on()) {
        xc_warn(kNotEnable1);
        return XCMD_OK;
      }
      const int32_t slot = slot_of(value);
      if (slot < 0) {
        xc_warn("Warning : The MST ID is not exist!");
        return XCMD_OK;
      }
      if (word == nullptr || !check_vlan_list(word, false)) return XCMD_OK;
      const int32_t rc = choice == kMstVlanAdd ? FE_Mstp_MapVlansToInst(word, static_cast<uint32_t>(slot), value)
                                               : FE_Mstp_UnmapVlansFromInst(slot, word);
      if (rc != 0) xc_warn("Warning : Configuration vlan is failed!");
      return XCMD_OK;
    }
    case kMstBridgePri: {
      if ((r = xcmd_param_get(ctx, 17, &value)) != XCMD_OK || (r = xcmd_param_get(ctx, 9, &value2)) != XCMD_OK) return r;
      if (!mst_on()) {
        xc_warn(kNotEnable1);
        return XCMD_OK;
      }
      if (value2 % 4096 != 0) {
        xc_warn("Warning : Priority must be multiples of 4096!");
        return XCMD_OK;
      }
      const int32_t slot = slot_of(value);
      if (slot < 0) {
        xc_warn("Warning : The MST ID is not  exist!");
        return XCMD_OK;
      }
      if (FE_Mstp_ConfigBridgePriority(value2, slot) != 0) xc_warn("Warning : Failed to set configuration!");
      return XCMD_OK;
    }
    case kMstCost:
    case kMstPriority: {
      if ((r = xcmd_param_get(ctx, 17, &value)) != XCMD_OK ||
          (r = xcmd_param_get(ctx, id == kMstCost ? 7 : 9, &value2)) != XCMD_OK ||
          (r = xcmd_param_get(ctx, 8, &list)) != XCMD_OK) {
        return r;
      }
      if (id == kMstPriority && value2 % 16 != 0) {
        xc_warn("Warning  : priority must be multiple of 16!");
        return XCMD_OK;
      }
      if (!mst_on()) {
        xc_warn(id == kMstCost ? kNotEnable2 : kNotEnable1);
        return XCMD_OK;
      }
      const int32_t slot = slot_of(value);
      if (slot < 0) {
        xc_warn(id == kMstCost ? "Warning  : The MST ID is not  exist!" : "Warning : The MST ID is not  exist!");
        return XCMD_OK;
      }
      for_listed(list, [&](int32_t p) { set_port_inst_param(id == kMstCost, p, slot, value, value2); });
      return XCMD_OK;
    }
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t mst_interface(uint32_t id, int32_t port, xcmd_ctx* ctx) {
  uint32_t value = 0;
  uint32_t value2 = 0;
  uint32_t r = XCMD_OK;
  switch (id) {
    case kMstIfMigration:
      if ((r = xcmd_param_get(ctx, 3, &value)) != XCMD_OK) return r;
      if (value != kMstIfMigrationEnable && value != kMstIfMigrationDisable) return 23;
      if (!mst_on()) {
        xc_warn(kNotEnable1);
        return XCMD_OK;
      }
      if (port >= 1) {
        FE_Mstp_ConfigPortParam(static_cast<int16_t>(port - 1), U, U, U, U, value == kMstIfMigrationEnable ? 1 : 0);
      }
      return XCMD_OK;
    case kMstIfCost:
    case kMstIfPriority: {
      if ((r = xcmd_param_get(ctx, 4, &value)) != XCMD_OK ||
          (r = xcmd_param_get(ctx, id == kMstIfCost ? 0 : 5, &value2)) != XCMD_OK) {
        return r;
      }
      if (!mst_on()) {
        xc_warn(kNotEnable1);
        return XCMD_OK;
      }
      const int32_t slot = slot_of(value);
      if (slot < 0) {
        xc_warn("Warning : The MST ID is not  exist!");
        return XCMD_OK;
      }
      if (port < 1) return XCMD_OK;
      set_port_inst_param(id == kMstIfCost, port, slot, value, value2);
      return XCMD_OK;
    }
    default:
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t mst_configure_save(uint32_t id, uint32_t instance, xcmd_ctx* ctx) {
  if (!mst_on()) return XCMD_SAVE_END;
  switch (id) {
    case kMstConfigName: {
      const auto id_info = config_id();
      const MstpConfigIdInfo& info = *id_info;
      if (std::memcmp(info.name, "Region_One", 11) == 0) return XCMD_SAVE_END;
      const std::string name(info.name, strnlen(info.name, kMstpNameLen));
      const uint32_t r = xcmd_param_set(ctx, 1, reinterpret_cast<xcmd_value>(name.c_str()));
      return r != XCMD_OK ? r : XCMD_SAVE_LAST;
    }
    case kMstConfigRevision: {
      const auto id_info = config_id();
      const MstpConfigIdInfo& info = *id_info;
      if (info.revision == 0) return XCMD_SAVE_END;
      const uint32_t r = xcmd_param_set(ctx, 2, info.revision);
      return r != XCMD_OK ? r : XCMD_SAVE_LAST;
    }
    case kMstMaxHops: {
      const MstpBridgeInfo b = bridge_info();
      if (b.maxHops == 7) return XCMD_SAVE_END;
      const uint32_t r = xcmd_param_set(ctx, 5, b.maxHops);
      return r != XCMD_OK ? r : XCMD_SAVE_LAST;
    }
    case kMstInstanceAdd: {
      // One line per MSTI with VLANs; the instance index counts lines.
      if (instance == 0) {
        const auto id_info = config_id();
        const MstpConfigIdInfo& info = *id_info;
        t_entries.clear();
        for (uint32_t s = 1; s < info.trees; ++s) {
          std::string text = vlan_text(info.vlanMap[s]);
          if (text.empty()) continue;
          uint32_t msti = 0;
          FE_Mstp_GetInstId(static_cast<int32_t>(s), &msti);
          t_entries.push_back(Entry{msti, s, {}, std::move(text)});
        }
      }
      if (instance >= t_entries.size()) return XCMD_SAVE_END;
      uint32_t r = xcmd_param_set(ctx, 15, reinterpret_cast<xcmd_value>(t_entries[instance].text.c_str()));
      if (r == XCMD_OK) r = xcmd_param_set(ctx, 16, t_entries[instance].id);
      return r != XCMD_OK ? r : next_or_last(instance, t_entries.size());
    }
    case kMstBridgePri: {
      if (instance == 0) {
        t_entries.clear();
        const uint32_t count = FE_Mstp_InstanceCount();
        for (uint32_t s = 0; s <= count; ++s) {
          MstpBridgeInfo b{};
          FE_Mstp_GetBridgeParam(static_cast<int16_t>(s), &b);
          const uint32_t prio = s == 0 ? b.bridgeId.priority : (b.bridgeId.priority & 0xF000u);
          // Only the CIST starts at 32768. An MSTI starts at 4096, so its
          // line is written whatever its priority: without it, an MSTI set
          // to 32768 would come back from the text at 4096.
          if (s == 0 && prio == 32768) continue;
          uint32_t msti = 0;
          FE_Mstp_GetInstId(static_cast<int32_t>(s), &msti);
          t_entries.push_back(Entry{msti, prio, {}});
        }
      }
      if (instance >= t_entries.size()) return XCMD_SAVE_END;
      uint32_t r = xcmd_param_set(ctx, 17, t_entries[instance].id);
      if (r == XCMD_OK) r = xcmd_param_set(ctx, 9, t_entries[instance].value);
      return r != XCMD_OK ? r : next_or_last(instance, t_entries.size());
    }
    case kMstCost:
    case kMstPriority:
    case kMstPortMigration: {
      if (instance == 0) {
        t_entries.clear();
        const uint32_t count = id == kMstPortMigration ? 0 : FE_Mstp_InstanceCount();
        for (uint32_t s = 0; s <= count; ++s) {
          uint32_t msti = 0;
          FE_Mstp_GetInstId(static_cast<int32_t>(s), &msti);
          for (int32_t p = 1; p <= user_ports(); ++p) {
            const MstpPortInfo i = port_info(p, static_cast<int32_t>(s));
            if (id == kMstCost && i.internalCost != 2000000) add_entry(msti, i.internalCost, p);
            if (id == kMstPriority) {
              const uint32_t prio = s == 0 ? i.priority : i.priority * 16u;
              if (prio != (s == 0 ? 128u : 16u)) add_entry(msti, prio, p);
            }
            if (id == kMstPortMigration && i.mcheck != 0) add_entry(0, kMstMigrationEnable, p);
          }
        }
      }
      if (instance >= t_entries.size()) return XCMD_SAVE_END;
      const Entry& e = t_entries[instance];
      uint32_t r = XCMD_OK;
      if (id == kMstPortMigration) {
        r = xcmd_param_set(ctx, 13, e.value);
      } else {
        r = xcmd_param_set(ctx, 17, e.id);
        if (r == XCMD_OK) r = xcmd_param_set(ctx, id == kMstCost ? 7 : 9, e.value);
      }
      if (r == XCMD_OK) r = stp_cmd::set_port_list(ctx, e.ports);
      return r != XCMD_OK ? r : next_or_last(instance, t_entries.size());
    }
    default:
      return XCMD_SAVE_END;
  }
}

// ---- show ----------------------------------------------------------------------

namespace {

// Display form: every element followed by ",", but one ending at 4094.
std::string vlan_display(const uint8_t* map) {
  std::string out;
  for (uint32_t v = 1; v <= 4094; ++v) {
    if ((map[v / 8] & (1u << (v % 8))) == 0) continue;
    uint32_t end = v;
    while (end + 1 <= 4094 && (map[(end + 1) / 8] & (1u << ((end + 1) % 8))) != 0) ++end;
    out += std::to_string(v);
    if (end > v) out.append(1, '-').append(std::to_string(end));
    if (end != 4094) out += ",";
    v = end;
  }
  return out;
}

uint32_t instance_priority(int32_t slot) {
  MstpBridgeInfo b{};
  FE_Mstp_GetBridgeParam(static_cast<int16_t>(slot), &b);
  return slot == 0 ? b.bridgeId.priority : (b.bridgeId.priority & 0xF000u);
}

struct PortRow {
  uint32_t cost, priority;
  const char* edge;
  const char* p2p;
  const char* state;
  const char* role;
};

PortRow port_row(int32_t p, int32_t slot) {
  static const char* kStates[] = {"Disabled", "Discarding", "Learning", "Forwarding"};
  static const char* kRoles[] = {"Disabled", "Root", "Designated", "Alternate", "Backup", "Master"};
  const MstpPortInfo cist = port_info(p, 0);
  const MstpPortInfo i = port_info(p, slot);
  return PortRow{i.internalCost, slot == 0 ? i.priority : i.priority * 16u, cist.operEdge != 0 ? "Yes" : "No",
                 cist.operP2P != 0 ? "Yes" : "No", kStates[i.state < 4 ? i.state : 0],
                 kRoles[i.role < 6 ? i.role : 0]};
}

}  // namespace

void mst_show_status() {
  const auto id_info = config_id();
  const MstpConfigIdInfo& info = *id_info;
  const MstpBridgeInfo b = bridge_info();
  con_puts("MSTP Enable ! ");
  stp_cmd::dashes(30);
  con_printf("Region Name    : \t%s \n", PrintableText(info.name).c_str());
  con_printf("Revision Level : \t%lu \n", static_cast<unsigned long>(info.revision));
  con_printf("Max Age        : \t%d \n", b.maxAge);
  con_printf("Forward Delay  : \t%d \n", b.forwardDelay);
  con_printf("Max Hops       : \t%d \n", b.maxHops);
  con_puts(" ");
}

uint32_t mst_show(uint32_t id, xcmd_ctx* ctx) {
  uint32_t msti = 0;
  const char* word = nullptr;
  uint32_t r = XCMD_OK;
  if (id != kMstShowSummary && (r = xcmd_param_get(ctx, 5, &msti)) != XCMD_OK) return r;
  if (id == kMstShowPort && (r = xcmd_param_get(ctx, 0, &word)) != XCMD_OK) return r;
  if (id == kMstShowSummary) {
    if (!mst_on()) {
      con_puts("Warning: MSTP is disabled!");
      return XCMD_OK;
    }
    const auto id_info = config_id();
    const MstpConfigIdInfo& info = *id_info;
    for (int32_t s = 0; s < info.trees; ++s) {
      uint32_t m = 0;
      FE_Mstp_GetInstId(s, &m);
      con_puts(" ");
      con_printf("Instance        :\t%-2d \n", s);
      con_printf("MST ID          :\t%-4d \n", static_cast<int>(m));
      con_printf("VLAN numbers    :\t%4s \n", vlan_display(info.vlanMap[s]).c_str());
      con_printf("Bridge Priority :\t%4d \n", static_cast<int>(instance_priority(s)));
      con_puts(" ");
    }
    return XCMD_OK;
  }
  if (!mst_on()) {
    con_puts("  Warning: MSTP is disabled !");
    return XCMD_OK;
  }
  const int32_t slot = slot_of(msti);
  if (id == kMstShowDetailed) {
    if (slot < 0) {
      con_puts("  Warning: MSTP Instance does not exist !");
      return XCMD_OK;
    }
    const auto id_info = config_id();
    const MstpConfigIdInfo& info = *id_info;
    con_puts(" ");
    con_printf("Instance       :\t%-2d\n", slot);
    con_printf("MST ID         :\t%-4d\n", static_cast<int>(msti));
    con_printf("VLAN numbers   :\t%-4s\n", vlan_display(info.vlanMap[slot]).c_str());
    con_printf("Bridge Priority:\t%-4d\n", static_cast<int>(instance_priority(slot)));
    return XCMD_OK;
  }
  if (id == kMstShowAll) {
    con_printf("\n");
    con_printf("Instance%2cPort%2cPath_Cost%2cPriority%2cEdge      %2cP2P %2cStatus%6cRole\n", ' ', ' ', ' ', ' ', ' ', ' ',
               ' ');
    stp_cmd::dashes(82);
    if (slot < 0) {
      con_puts("Warning: MSTP does not exist!");
      return XCMD_OK;
    }
    for (int32_t p = 1; p <= user_ports(); ++p) {
      const PortRow row = port_row(p, slot);
      if (p <= kXcFastPorts) {
        con_printf("%-8d%2c%-4d%2c%-9d%2c%-8d%2c%-9s%2c%-4s%2c%-10s%3c%6s\n", static_cast<int>(msti), ' ', p, ' ',
                   static_cast<int>(row.cost), ' ', static_cast<int>(row.priority), ' ', row.edge, ' ', row.p2p, ' ',
                   row.state, ' ', row.role);
      } else {
        con_printf("%-8d%2cg%-3d%2c%-9d%2c%-8d%2c%-9s%2c%-4s%2c%-10s%3c%6s\n", static_cast<int>(msti), ' ',
                   p - kXcFastPorts, ' ', static_cast<int>(row.cost), ' ', static_cast<int>(row.priority), ' ',
                   row.edge, ' ', row.p2p, ' ', row.state, ' ', row.role);
      }
    }
    return XCMD_OK;
  }
  const int32_t p = xcmd_uport_parse(word);
  if (p == 0) {
    con_printf(" Warning: Invalid input, please input 1-%d,g1-g2!\n", kXcFastPorts);
    return XCMD_OK;
  }
  if (slot < 0) {
    con_puts("  Warning: MSTP does not exist !");
    return XCMD_OK;
  }
  con_printf("\n");
  con_printf("Instance%2cPort%2cPath_Cost%2cPriority%2cEdge      %2cP2P %2cStatus\tRole\n", ' ', ' ', ' ', ' ', ' ', ' ');
  stp_cmd::dashes(82);
  const PortRow row = port_row(p, slot);
  con_printf("%8d%2c%4s%2c%-9d%2c%-8d%2c%-10s%2c%-4s%2c%-10s%3c%6s\n", static_cast<int>(msti), ' ', word, ' ',
             static_cast<int>(row.cost), ' ', static_cast<int>(row.priority), ' ', row.edge, ' ', row.p2p, ' ',
             row.state, ' ', row.role);
  return XCMD_OK;
}

namespace stp_cmd {

int32_t user_ports() { return board_info().uport_count > 0 ? board_info().uport_count : kXcUserPorts; }

uint32_t set_port_list(xcmd_ctx* ctx, const std::vector<int32_t>& ports) {
  UserPortBitmap bmp{};
  if (upbmp_alloc(&bmp, user_ports()) != 0) return XCMD_E_NOMEM;
  for (int32_t p : ports) upbmp_add(&bmp, p);
  const uint32_t r = xcmd_param_set(ctx, 8, reinterpret_cast<xcmd_value>(&bmp));
  upbmp_free(&bmp);
  return r;
}

void dashes(int n) {
  std::string d(static_cast<size_t>(n), '-');
  con_puts(d.c_str());
}

}  // namespace stp_cmd
