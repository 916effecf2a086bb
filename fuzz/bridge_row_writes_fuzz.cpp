// SETs of one to three varbinds on the row tables that the bridge modules
// write over several phases (dot1dStaticTable, dot1qVlanStaticTable),
// against the real bridge back end and its managers: the bytes choose the
// table, each varbind's column, instance, type and value, and whether the
// SET fails after ACTION; the phases run as the library runs them (FREE
// after a refused check, UNDO after a failed ACTION, else COMMIT).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_chip.h"
#include "fuzz/fuzz_snmp_write.h"
#include "managers/l2/l2static.h"
#include "managers/trunk/trunkmgr.h"
#include "managers/vlan/vlanmgr.h"
#include "snmp/backend/snmp_bus.h"
#include "snmp/backend/snmpapp_bridge.h"
#include "snmp/backend/snmpapp_system.h"
#include "snmp/mibs/mib_dot1d.h"
#include "snmp/mibs/mib_dot1d_static.h"
#include "snmp/mibs/mib_dot1q.h"

namespace {

struct Varbind {
  std::vector<oid> name;
  u_char type = ASN_INTEGER;
  std::vector<u_char> value;
};

void reset() {
  wss_vlanmgr_init();
  wss_vlanmgr_mode_set(0, 0);
  l2static_init();
}

bool start() {
  fuzz_quiet_chip();
  reset();
  trunkmgr_init();
  snmp_bus_reset();
  snmpapp_bridge_mib_register();
  snmpapp_system_init();
  swmib::init_dot1dStatic();
  return true;
}

int phase(FuzzSnmpWrite w, int action, std::vector<Varbind>& vbs) {
  int err = SNMP_ERR_NOERROR;
  for (Varbind& vb : vbs) {
    const int rc = w(action, vb.value.empty() ? nullptr : vb.value.data(), vb.type, vb.value.size(), nullptr,
                     vb.name.data(), vb.name.size());
    if (err == SNMP_ERR_NOERROR) err = rc;
  }
  return err;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = start();
  (void)started;
  static unsigned runs = 0;
  if (++runs % 500 == 0) reset();
  FuzzBytes in{data, size};
  const uint8_t how = in.take();
  const bool vlan = (how & 1) != 0;
  const bool fail_later = (how & 2) != 0;
  const size_t count = 1 + (how >> 2) % 3;
  std::vector<Varbind> vbs;
  for (size_t i = 0; i < count; ++i) {
    Varbind vb;
    const oid column = 1 + in.take() % 6;
    if (vlan) {
      vb.name = {1, 3, 6, 1, 2, 1, 17, 7, 1, 4, 3, 1, column, static_cast<oid>(in.take() | (in.take() & 0x1f) << 8)};
    } else {
      vb.name = {1, 3, 6, 1, 2, 1, 17, 5, 1, 1, column, 2, 0, 0, 0, 0, in.take(), static_cast<oid>(in.take() % 30)};
    }
    const uint8_t kind = in.take();
    vb.type = (kind & 1) != 0 ? ASN_OCTET_STR : ASN_INTEGER;
    if (vb.type == ASN_INTEGER && (kind & 2) == 0) {
      const long v = static_cast<int8_t>(in.take());
      vb.value.resize(sizeof v);
      std::memcpy(vb.value.data(), &v, sizeof v);
    } else {
      const size_t len = in.take() % 40;
      for (size_t j = 0; j < len && in.n > 0; ++j) vb.value.push_back(in.take());
    }
    vbs.push_back(std::move(vb));
  }
  const FuzzSnmpWrite w = vlan ? swmib::write_dot1qVlanStaticTable : swmib::write_dot1dStaticTable;
  for (int action : {RESERVE1, RESERVE2}) {
    if (phase(w, action, vbs) != SNMP_ERR_NOERROR) {
      phase(w, FREE, vbs);
      return 0;
    }
  }
  const bool failed = phase(w, ACTION, vbs) != SNMP_ERR_NOERROR || fail_later;
  phase(w, failed ? UNDO : COMMIT, vbs);
  return 0;
}
