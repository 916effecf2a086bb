// The RMON probe's write entry on bus channel (0,6) and the RMON module's
// write methods with any instance and value: the bytes choose the action,
// the table, column and index (mostly near real ones), the value's type,
// its length as the block claims it (and whether a later varbind fails the
// SET) and its octets; a get-next of the same column follows. Nothing may reach past a buffer, whatever the claim.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_chip.h"
#include "fuzz/fuzz_snmp_write.h"
#include "managers/rmon/rmon_probe.h"
#include "snmp/backend/snmp_bus.h"
#include "snmp/mibs/mib_rmon.h"
#include "snmp/rmon/rmon_bus.h"

namespace {

bool start() {
  fuzz_quiet_chip();
  rmon_probe_init(false);
  rmon_snmp_callbacks_register();
  return true;
}

constexpr uint32_t kPairs[][2] = {{1, 1}, {2, 1}, {2, 2}, {3, 1}, {9, 1}, {9, 2}, {4, 1}, {9, 3}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = start();
  (void)started;
  static unsigned runs = 0;
  if (++runs % 200 == 0) rmon_tables_reset();
  FuzzBytes in{data, size};
  const uint8_t how = in.take();
  const auto& pair = kPairs[in.take() % std::size(kPairs)];
  const uint32_t column = in.take() % 24;
  uint32_t index = in.take();
  if (how & 0x80) index |= static_cast<uint32_t>(in.take()) << 8 | static_cast<uint32_t>(in.take()) << 16;
  static constexpr uint8_t kTypes[] = {ASN_INTEGER, ASN_OCTET_STR, ASN_OBJECT_ID, ASN_COUNTER, ASN_TIMETICKS, 0};
  const uint8_t type = kTypes[in.take() % std::size(kTypes)];
  const uint8_t claim_low = in.take();
  const uint8_t claim_high = in.take();
  const uint16_t claim = static_cast<uint16_t>(claim_low | (claim_high & 0x3) << 8);
  const bool fail_later = (claim_high & 0x4) != 0;

  std::vector<uint8_t> bytes(in.p, in.p + in.n);
  // The block's value: the claimed length in units, a buffer that holds it.
  const size_t octets = type == ASN_OBJECT_ID ? static_cast<size_t>(claim) * 4 : claim;
  std::vector<uint8_t> buf(octets > bytes.size() ? octets : bytes.size(), 0);
  if (!bytes.empty()) std::memcpy(buf.data(), bytes.data(), bytes.size());
  oid_val val{type, claim, buf.data()};

  uint32_t instance[16] = {1, 3, 6, 1, 2, 1, 16, pair[0], pair[1], 1, column, index, in.take(), 0, 0, 0};
  const uint32_t instance_len = 11 + (how & 0x3);
  static constexpr uint32_t kActions[] = {0, 1, 3, 6, 2, 7};
  const uint32_t action = kActions[(how >> 2) % std::size(kActions)];
  int32_t status = 0, result = 0;
  RmonSnmpSetRequest w{action, instance, instance_len, &val, &status, &result};
  rmonprobe_snmpop_set_callback(0, 6, &w, nullptr);

  // The module's write methods with the library's form of the same value.
  std::vector<oid> name = {1, 3, 6, 1, 2, 1, 16, pair[0], pair[1], 1, column, index};
  std::vector<u_char> lib(bytes.begin(), bytes.end());
  if (type == ASN_OBJECT_ID) lib.resize(lib.size() / sizeof(oid) * sizeof(oid));
  if (type == ASN_INTEGER && (how & 0x40) == 0) lib.resize(sizeof(long));
  auto* method = (how & 0x20) ? swmib::write_rmonStatus : swmib::write_rmonColumn;
  FuzzSnmpValue value{type, fail_later, lib};
  fuzz_snmp_write_phases(method, value, name, (how & 0x10) != 0);

  // And a get-next of that column from the written instance.
  struct variable vp{};
  vp.type = static_cast<char>(type);
  const oid col[] = {1, 3, 6, 1, 2, 1, 16, pair[0], pair[1], 1, column};
  std::memcpy(vp.name, col, sizeof col);
  vp.namelen = static_cast<u_char>(std::size(col));
  std::vector<uint8_t> out(512, 0);
  oid_val answer{type, 512, out.data()};
  oid_val* answerp = &answer;
  uint16_t len = static_cast<uint16_t>(instance_len);
  uint32_t search[128] = {};
  std::memcpy(search, instance, sizeof instance);
  RmonSnmpRequest r{&vp, search, &len, (how & 0x8) ? 1u : 0u, &answerp, &status, &result};
  rmonprobe_snmpop_get_callback(0, 5, &r, nullptr);
  return 0;
}
