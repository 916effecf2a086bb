// The configuration item "LLDP": whether LLDP runs and every LLDP setting,
// in a 188-byte record (multi-byte numbers least significant byte first).
// Loading it is what starts and stops LLDP.
#include <array>
#include <cstdio>
#include <cstring>

#include "core/proto/byte_order.h"
#include "lldp/lldp_api.h"
#include "lldp/lldp_engine.h"

namespace {

constexpr uint32_t kPorts = 26;
constexpr uint32_t kGlobalSize = 14;
constexpr uint32_t kPortSize = 6;
constexpr uint32_t kTailSize = 18;
static_assert(kGlobalSize + kPorts * kPortSize + kTailSize == kLldpItemSize);
constexpr uint8_t kMagic[4] = {'L', 'L', 'D', 'P'};

using Record = std::array<uint8_t, kLldpItemSize>;

uint16_t record_ports() {
  const uint32_t n = g_lldp.port_count < kPorts ? g_lldp.port_count : kPorts;
  return static_cast<uint16_t>(n);
}

void build(Record& r) {
  r.fill(0);
  std::memcpy(r.data(), kMagic, 4);
  if (FG_LLDP_IsRunning() == 0) {
    FG_LLDP_SetDefaultConfig(static_cast<uint16_t>(g_lldp.port_count));
    return;
  }
  r[4] = 1;
  uint16_t interval = 0;
  uint8_t hold = 0;
  if (FE_LLDP_GetTTL(&interval, &hold) == 0) {
    le16_put(&r[5], interval);
    r[7] = hold;
  }
  uint16_t u16 = 0;
  uint8_t u8 = 0;
  if (FE_LLDP_GetTxDelay(&u16) == 0) le16_put(&r[8], u16);
  if (FE_LLDP_GetReInitDelay(&u8) == 0) r[10] = u8;
  if (FE_LLDP_GetNotificationInterval(&u16) == 0) le16_put(&r[11], u16);
  if (FE_LLDP_GetPortMedFastStartConfig(&u8) == 0) r[13] = u8;
  for (uint16_t p = 0; p < record_ports(); ++p) {
    uint8_t* rec = &r[kGlobalSize + kPortSize * p];
    uint32_t v = 0;
    if (FE_LLDP_GetPortEnableTxManAddr(p, &v) == 0 && v == 1) rec[0] |= 1;
    if (FE_LLDP_GetPortNotifyEnable(p, &v) == 0 && v == 1) rec[0] |= 2;
    if (FE_LLDP_GetPortMedNotifyEnable(p, &v) == 0 && v == 1) rec[0] |= 4;
    if (FE_LLDP_GetPortAdminState(p, &v) == 0) rec[1] = static_cast<uint8_t>(v);
    FE_LLDP_GetPortEnableTxTLVs(p, &rec[2]);
    FE_LLDP_GetPortEnable8021TxTLVs(p, &rec[3]);
    FE_LLDP_GetPortEnable8023TxTLVs(p, &rec[4]);
    FE_LLDP_GetPortEnableMedTxTLVs(p, &rec[5]);
  }
}

void apply(const Record& r) {
  if (r[4] == 0) {
    if (FG_LLDP_IsRunning() == 1) FE_LLDP_Stop();
    FG_LLDP_SetDefaultConfig(static_cast<uint16_t>(g_lldp.port_count));
    return;
  }
  if (FG_LLDP_IsRunning() == 0) FE_LLDP_Start();
  // msgTxInterval and txDelay are checked against each other: set them in
  // the order that lets a valid stored pair pass from any previous one.
  const bool delay_set = FE_LLDP_SetTxDelay(le16_get(&r[8])) == 0;
  FE_LLDP_SetTTL(le16_get(&r[5]), r[7]);
  if (!delay_set) FE_LLDP_SetTxDelay(le16_get(&r[8]));
  FE_LLDP_SetReInitDelay(r[10]);
  FE_LLDP_SetNotificationInterval(le16_get(&r[11]));
  FE_LLDP_SetPortMedFastStartConfig(r[13]);
  for (uint16_t p = 0; p < record_ports(); ++p) {
    const uint8_t* rec = &r[kGlobalSize + kPortSize * p];
    FE_LLDP_SetPortEnableTxManAddr(p, rec[0] & 1);
    FE_LLDP_SetPortNotifyEnable(p, (rec[0] >> 1) & 1);
    FE_LLDP_SetPortMedNotifyEnable(p, (rec[0] >> 2) & 1);
    FE_LLDP_SetPortAdminState(p, rec[1]);
    FE_LLDP_SetPortEnableTxTLVs(p, rec[2]);
    FE_LLDP_SetPortEnable8021TxTLVs(p, rec[3]);
    FE_LLDP_SetPortEnable8023TxTLVs(p, rec[4]);
    FE_LLDP_SetPortEnableMedTxTLVs(p, rec[5]);
  }
}

}  // namespace

void FE_LLDP_UnwrittenSettings(std::vector<std::string>& out) {
  out.clear();
  if (FG_LLDP_IsRunning() == 0) return;  // off, as at the factory: every setting at its default
  Record now{};
  build(now);
  out.emplace_back("lldp (on)");
  char line[160];
  const uint16_t interval = le16_get(&now[5]);
  const uint16_t delay = le16_get(&now[8]);
  const uint16_t notify = le16_get(&now[11]);
  if (interval != kLldpDefaultTxInterval || now[7] != kLldpDefaultTxHold || delay != kLldpDefaultTxDelay ||
      now[10] != kLldpDefaultReinitDelay || notify != kLldpDefaultNotifyInterval ||
      now[13] != kLldpDefaultMedFastStart) {
    std::snprintf(line, sizeof line,
                  "lldp timers (msgTxInterval %u, msgTxHold %u, txDelay %u, reinitDelay %u, notificationInterval %u, "
                  "fastStartRepeatCount %u)",
                  interval, now[7], delay, now[10], notify, now[13]);
    out.emplace_back(line);
  }
  const LldpPortConfig& d = kLldpDefaultPortConfig;
  const uint8_t flags = static_cast<uint8_t>((d.notify_enable == 1 ? 2 : 0) | (d.med_notify_enable == 1 ? 4 : 0));
  const uint8_t dflt[kPortSize] = {flags, static_cast<uint8_t>(d.admin_status), d.basic_mask, d.ieee8021_mask,
                                   d.ieee8023_mask, d.med_mask};
  std::string admin;
  std::string other;
  for (uint16_t p = 0; p < record_ports(); ++p) {
    const uint8_t* rec = &now[kGlobalSize + kPortSize * p];
    auto add = [p](std::string& to) {
      if (!to.empty()) to += ',';
      to += std::to_string(p + 1);
    };
    if (rec[1] != dflt[1]) add(admin);
    if (rec[0] != dflt[0] || std::memcmp(rec + 2, dflt + 2, kPortSize - 2) != 0) add(other);
  }
  if (!admin.empty()) out.emplace_back("lldp admin status of ports " + admin);
  if (!other.empty()) out.emplace_back("lldp TLVs, notifications or management address of ports " + other);
}

int32_t FE_LLDP_Serializer(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | kLldpItemVersion);
    case SERIALIZE_OP_LOAD: {
      if (io == nullptr || io->load_bytes == nullptr) return -1;
      Record r{};
      if (io->load_bytes(r.data(), 4) < 0 || FG_LLDP_MemCmp(r.data(), kMagic, 4) != 0) return -1;
      if (io->load_bytes(r.data() + 4, kLldpItemSize - 4) < 0) return -1;
      apply(r);
      return static_cast<int32_t>(kLldpItemSize);
    }
    case SERIALIZE_OP_SAVE: {
      if (io == nullptr || io->save_bytes == nullptr) return -1;
      Record r{};
      build(r);
      if (io->save_bytes(r.data(), kLldpItemSize) < 0) return -1;
      return static_cast<int32_t>(kLldpItemSize);
    }
    default:
      return static_cast<int32_t>(kLldpItemSize);
  }
}
