#include "core/config/mgmtvlan.h"

#include <atomic>

#include "core/log/event_log.h"
#include "platform/kit/bcm_vlan.h"
#include "platform/kit/bcmx_lport.h"

namespace {

std::atomic<uint32_t> g_mgmt_vid{0};

// A list holding only the CPU port of unit 0.
int cpu_list(bcmx_lplist_t* list, const char* failure) {
  if (bcmx_lplist_init(list, 1, 0) != BCM_E_NONE) {
    event_logf(LOG_WARNING, LOGMOD_VLAN, "%s", failure);
    return BCM_E_MEMORY;
  }
  bcmx_lplist_add(list, bcmx_lport_local_cpu_get(0));
  return BCM_E_NONE;
}

}  // namespace

int mgmtvlan_get(uint32_t* out) {
  if (out != nullptr) *out = g_mgmt_vid.load();
  return 0;
}

int mgmtvlan_set(uint32_t vid) {
  g_mgmt_vid.store(vid);
  return 0;
}

int cpuport_vlan_add(uint32_t vid) {
  bcmx_lplist_t members;
  int rv = cpu_list(&members, "Definir Vlan: nao foi possivel iniciar lista de portas com tag");
  if (rv != BCM_E_NONE) return rv;
  bcmx_lplist_t untagged;
  if (bcmx_lplist_init(&untagged, 1, 0) != BCM_E_NONE) {
    event_logf(LOG_WARNING, LOGMOD_VLAN, "%s", "Definir Vlan: nao foi possivel iniciar lista de portas sem tag");
    bcmx_lplist_free(&members);
    return BCM_E_MEMORY;
  }
  rv = bcmx_vlan_port_add(static_cast<bcm_vlan_t>(vid & 0xffff), &members, &untagged);
  if (rv != BCM_E_NONE) event_logf(LOG_WARNING, LOGMOD_VLAN, "%s : bcmx_vlan_port_add %s", "Configurar VLAN ", "falhou");
  bcmx_lplist_free(&members);
  bcmx_lplist_free(&untagged);
  return rv;
}

int cpuport_vlan_remove(uint32_t vid) {
  bcmx_lplist_t ports;
  int rv = cpu_list(&ports, "Definir Vlan: nao foi possivel iniciar lista de portas com tag");
  if (rv != BCM_E_NONE) return rv;
  rv = bcmx_vlan_port_remove(static_cast<bcm_vlan_t>(vid & 0xffff), &ports);
  if (rv != BCM_E_NONE)
    event_logf(LOG_WARNING, LOGMOD_VLAN, "%s : bcmx_vlan_port_remove %s", "Configurar VLAN ", "falhou");
  bcmx_lplist_free(&ports);
  return rv;
}
