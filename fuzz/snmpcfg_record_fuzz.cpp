// The "snmp" item's record as a restored configuration file brings it, and
// the MAC and hex texts the front ends hand the store.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "managers/snmpcfg/snmpcfg.h"
#include "managers/snmpcfg/snmpcfg_internal.h"
#include "managers/snmpcfg/snmpcfg_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> rec(kSnmpcfgRecordFixed + 26, 0);
  std::memcpy(rec.data(), data, size < rec.size() ? size : rec.size());
  snmpcfg_record_read(rec.data(), 26);
  std::vector<uint8_t> out(rec.size());
  snmpcfg_record_write(out.data(), 26);
  // Rows handed to the (absent) agent still build their lines.
  snmpcfg_apply_all();
  std::string text(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
  uint8_t mac[6];
  mac_text_parse(text.c_str(), mac);
  hex_text_to_mac(text.c_str(), mac);
  snmpcfg_check_engineid_hex(text.c_str());
  snmpcfg_engineid_set(text.c_str());
  return 0;
}
