#include "managers/port/port_settings.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/log/event_log.h"
#include "core/ports/board.h"
#include "core/proto/sys_events.h"
#include "platform/kit/bcm_port.h"

namespace {

// One word per value: readers and writers are the threads that own a change.
std::array<std::atomic<uint8_t>, kPortSettingsSlots> g_flow{};
std::array<std::atomic<int32_t>, kPortSettingsSlots> g_speed{};
std::array<std::atomic<int32_t>, kPortSettingsSlots> g_duplex{};

// Changes read, modify and write the port's records: one at a time, whichever
// front end (console, Telnet, SSH, web, SNMP) asks.
std::mutex g_change;

constexpr uint32_t kPauseBits = BCM_PORT_ABIL_PAUSE_TX | BCM_PORT_ABIL_PAUSE_RX;
constexpr int kComboFirst = 25;

bool fast(int32_t p) { return p < kComboFirst; }
uint32_t index_of(int32_t p) { return static_cast<uint32_t>(p - 1); }

const char* duplex_text(int d) { return d == BCM_PORT_DUPLEX_FULL ? "Full-Duplex" : "Half-Duplex"; }

// The port word: "1".."24", "g1", "g2".
struct Word {
  char text[16];
  explicit Word(int32_t p) {
    if (p > 24 && p <= 26) std::snprintf(text, sizeof text, "g%d", static_cast<int>(p - 24));
    else std::snprintf(text, sizeof text, "%d", static_cast<int>(p));
  }
};

void port_error(const char* origin, int32_t p, const char* what) { port_settings_log_error(origin, p, what); }
void autoneg_info(const char* origin, int32_t p, int an) {
  event_logf(LOG_INFO, LOGMOD_PORT, "%s #%d %s %s\n", origin, static_cast<int>(p), "auto-negociacao",
             an == 1 ? "ligado" : "desligado");
}

// Replaces the speed bits of the advertisement (and the pause bits when
// pause >= 0). 0, or 1 when the read failed, 2 when the write failed.
int advert_update(bcmx_lport_t lp, uint32_t speed_bits, int pause) {
  uint32_t adv = 0;
  int rv = 0;
  if (bcmx_port_advert_get(lp, &adv) != BCM_E_NONE) {
    adv = 0;
    rv = 1;
  }
  adv = (adv & ~static_cast<uint32_t>(BCM_PORT_ABIL_SPEED_MASK)) | speed_bits;
  if (pause == 1) adv |= kPauseBits;
  else if (pause == 0) adv &= ~kPauseBits;
  if (bcmx_port_advert_set(lp, adv) != BCM_E_NONE) return 2;
  return rv;
}

void report_advert(int result, const char* origin, int32_t p) {
  if (result == 0) return;
  port_error(origin, p, result == 1 ? "obter anuncio da porta falhou.\n" : "definir anuncio da porta falhou.\n");
}

// The forced mode in the chip: the port's for ports 1..24, the copper
// medium's for the combo ports.
void chip_mode(int32_t p, bcmx_lport_t lp, int* speed, int* duplex) {
  *speed = 0;
  *duplex = 0;
  if (fast(p)) {
    bcmx_port_speed_get(lp, speed);
    bcmx_port_duplex_get(lp, duplex);
  } else {
    bcm_phy_config_t cu;
    if (bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_COPPER, &cu) == BCM_E_NONE) {
      *speed = cu.force_speed;
      *duplex = cu.force_duplex;
    }
  }
}

}  // namespace

// "%s #%s: %s" with the port's word: "1".."24", "g1", "g2".
void port_settings_log_error(const char* origin, int32_t uport, const char* what) {
  event_logf(LOG_ERROR, LOGMOD_PORT, "%s #%s: %s", origin, Word(uport).text, what);
}

// ---- the stored values -------------------------------------------------------------

// Indexes beyond the table are ignored (reads give 0).
void port_flowctrl_set(uint32_t i, uint8_t value) {
  if (i < kPortSettingsSlots) g_flow[i].store(value);
}
uint8_t port_flowctrl_get(uint32_t i) { return i < kPortSettingsSlots ? g_flow[i].load() : 0; }
void port_speed_duplex_set(uint32_t i, int32_t speed, int32_t duplex) {
  if (i >= kPortSettingsSlots) return;
  g_speed[i].store(speed);
  g_duplex[i].store(duplex);
}
int32_t port_speed_get(uint32_t i) { return i < kPortSettingsSlots ? g_speed[i].load() : 0; }
int32_t port_duplex_get(uint32_t i) { return i < kPortSettingsSlots ? g_duplex[i].load() : 0; }

// ---- settings ----------------------------------------------------------------------

uint32_t port_settings_speed_abilities(int speed, int duplex) {
  if (speed == 10) return duplex == 1 ? 0x03 : 0x01;
  if (speed == 100) return duplex == 1 ? 0x0f : 0x07;
  if (speed == 1000) return duplex == 1 ? 0x2f : 0x00;
  return 0;
}

bool port_settings_is_combo(int32_t uport) { return !fast(uport); }

int port_settings_admin_set(int32_t p, int enable, bool refresh_fibre) {
  const int want = enable != 0 ? 1 : 0;
  int was = -1;
  {
    std::lock_guard<std::mutex> lk(g_change);
    bcmx_lport_t lp = 0;
    if (!uport_lport(p, &lp)) return -18;
    if (bcmx_port_enable_get(lp, &was) != BCM_E_NONE) was = -1;
    if (int rv = bcmx_port_enable_set(lp, want); rv != BCM_E_NONE) return rv;
    if (refresh_fibre) {
      bcm_phy_config_t fi;
      if (bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_FIBER, &fi) == BCM_E_NONE) {
        bcmx_port_medium_config_set(lp, BCM_PORT_MEDIUM_FIBER, &fi);
      }
    }
  }
  // Told at the change, as a link change is: listeners time it now rather
  // than whenever they next look at the port.
  if (was != want) sys_event_post_port_admin(static_cast<uint32_t>(p), want == 1);
  return 0;
}

int port_settings_admin_get(int32_t p, int* enable) {
  bcmx_lport_t lp = 0;
  if (!uport_lport(p, &lp)) return -18;
  return bcmx_port_enable_get(lp, enable);
}

int port_settings_speed_set(int32_t p, int speed, int duplex, const char* origin, uint32_t flags, int* autoneg) {
  std::lock_guard<std::mutex> lk(g_change);
  bcmx_lport_t lp = 0;
  if (!uport_lport(p, &lp)) return -18;
  const uint32_t bits = port_settings_speed_abilities(speed, duplex);
  if (fast(p)) {
    if (bcmx_port_speed_set(lp, speed) != BCM_E_NONE) {
      if ((flags & kPortSpeedLogComma) != 0) {
        event_logf(LOG_ERROR, LOGMOD_PORT, "%s, #%d: %s", "Definir Porta", static_cast<int>(p),
                   "Definir velocidade falhou.\n");
      } else {
        port_error(origin, p, "Definir velocidade falhou.\n");
      }
    }
    if (bcmx_port_duplex_set(lp, duplex) != BCM_E_NONE) port_error(origin, p, "Definir duplex falhou");
    event_logf(LOG_INFO, LOGMOD_PORT, "%s #%d %dMbps %s\n", origin, static_cast<int>(p), speed, duplex_text(duplex));
    port_speed_duplex_set(index_of(p), speed, duplex);
    int an = 0;
    if (bcmx_port_autoneg_get(lp, &an) != BCM_E_NONE) {
      port_error(origin, p, "Definir auto-negociacao falhou.\n");
    } else {
      autoneg_info(origin, p, an);
    }
    if (autoneg != nullptr) *autoneg = an;
    if (an == 1) {
      const int r = advert_update(lp, bits, -1);
      report_advert(r, origin, p);
      if (r != 0) return -11;
    }
    return 0;
  }
  bcm_phy_config_t cu;
  bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_COPPER, &cu);
  cu.force_speed = speed;
  cu.force_duplex = duplex;
  bcmx_port_medium_config_set(lp, BCM_PORT_MEDIUM_COPPER, &cu);
  if (cu.autoneg_enable == 1) {
    const int r = advert_update(lp, bits, -1);
    report_advert(r, origin, p);
    if (r != 0) return -11;
  }
  return 0;
}

int port_settings_autoneg_set(int32_t p, int an, bool mode_first, const char* origin) {
  std::lock_guard<std::mutex> lk(g_change);
  bcmx_lport_t lp = 0;
  if (!uport_lport(p, &lp)) return -18;
  const int mdix = bcmx_port_mdix_set(lp, an == 1 ? 0 : 1);
  if (mdix != BCM_E_NONE && mdix != BCM_E_UNAVAIL) port_error(origin, p, "Definir MDI-X falhou.\n");
  int speed = 0;
  int duplex = 0;
  chip_mode(p, lp, &speed, &duplex);
  int rv = 0;
  if (fast(p)) {
    if (mode_first) {
      bcmx_port_speed_set(lp, speed);
      bcmx_port_duplex_set(lp, duplex);
    }
    rv = bcmx_port_autoneg_set(lp, an);
    if (rv != BCM_E_NONE) port_error(origin, p, "Definir auto-negociacao falhou.\n");
    else autoneg_info(origin, p, an);
    if (!mode_first) {
      bcmx_port_speed_set(lp, speed);
      bcmx_port_duplex_set(lp, duplex);
    }
  } else {
    bcm_phy_config_t cu;
    bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_COPPER, &cu);
    cu.autoneg_enable = an;
    cu.force_speed = speed;
    cu.force_duplex = duplex;
    rv = bcmx_port_medium_config_set(lp, BCM_PORT_MEDIUM_COPPER, &cu);
    event_logf(LOG_INFO, LOGMOD_PORT, "%s #g%d %dMbps %s\n", origin, static_cast<int>(p - 24), speed,
               duplex_text(duplex));
  }
  if (an == 1) {
    const int pause = port_flowctrl_get(index_of(p)) == 1 ? 1 : 0;
    const int r = advert_update(lp, port_settings_speed_abilities(speed, duplex), pause);
    report_advert(r, origin, p);
    if (r != 0 && rv == 0) rv = -11;
  }
  return rv;
}

int port_settings_autoneg_get(int32_t p, int* an) {
  bcmx_lport_t lp = 0;
  if (!uport_lport(p, &lp)) return -18;
  int v = 1;
  int rv = 0;
  if (fast(p)) {
    rv = bcmx_port_autoneg_get(lp, &v);
  } else {
    bcm_phy_config_t cu;
    rv = bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_COPPER, &cu);
    if (rv == BCM_E_NONE) v = cu.autoneg_enable;
  }
  if (an != nullptr) *an = v;
  return rv;
}

int port_settings_flow_set(int32_t p, int fc, const char* origin) {
  std::lock_guard<std::mutex> lk(g_change);
  bcmx_lport_t lp = 0;
  if (!uport_lport(p, &lp)) return -18;
  int an = 0;
  bcmx_port_autoneg_get(lp, &an);
  port_flowctrl_set(index_of(p), static_cast<uint8_t>(fc));
  event_logf(LOG_INFO, LOGMOD_PORT, "%s #%s %s %s\n", origin, Word(p).text, "Controle de Fluxo",
             fc == 1 ? "Ativado" : "Desativado");
  int speed = 0;
  int duplex = 0;
  bcmx_port_speed_get(lp, &speed);
  bcmx_port_duplex_get(lp, &duplex);
  int rv = 0;
  if (an == 1) {
    const int r = advert_update(lp, port_settings_speed_abilities(speed, duplex), fc);
    report_advert(r, origin, p);
    if (r != 0) rv = -11;
  }
  if (int r = bcmx_port_pause_set(lp, fc, fc); r != BCM_E_NONE) {
    port_error(origin, p, "Definir pausa falhou.\n");
    rv = r;
  }
  return rv;
}

int port_settings_pause_refresh(int32_t p, bool* on) {
  std::lock_guard<std::mutex> lk(g_change);
  bcmx_lport_t lp = 0;
  if (!uport_lport(p, &lp)) return -18;
  const bool v = port_flowctrl_get(index_of(p)) == 1;
  if (on != nullptr) *on = v;
  return bcmx_port_pause_set(lp, v ? 1 : 0, v ? 1 : 0);
}

int port_settings_forced_get(int32_t p, int* speed, int* duplex) {
  bcmx_lport_t lp = 0;
  if (!uport_lport(p, &lp)) return -18;
  if (fast(p)) {
    *speed = port_speed_get(index_of(p));
    *duplex = port_duplex_get(index_of(p));
    return 0;
  }
  bcm_phy_config_t cu;
  if (int rv = bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_COPPER, &cu); rv != BCM_E_NONE) return rv;
  *speed = cu.force_speed;
  *duplex = cu.force_duplex;
  return 0;
}

int port_settings_copper1000_set(int32_t p) {
  std::lock_guard<std::mutex> lk(g_change);
  if (fast(p)) return -16;
  bcmx_lport_t lp = 0;
  if (!uport_lport(p, &lp)) return -18;
  bcm_phy_config_t cu;
  bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_COPPER, &cu);
  cu.force_speed = 1000;
  cu.force_duplex = 1;
  bcmx_port_medium_config_set(lp, BCM_PORT_MEDIUM_COPPER, &cu);
  uint32_t adv = 0;
  if (int rv = bcmx_port_advert_get(lp, &adv); rv != BCM_E_NONE) {
    event_logf(LOG_ERROR, LOGMOD_PORT, "Set Port #g%d: port advert get failed.\n", static_cast<int>(p - 24));
    return rv;
  }
  adv = (adv & ~static_cast<uint32_t>(BCM_PORT_ABIL_SPEED_MASK)) | (cu.autoneg_enable == 1 ? 0x2fu : 0u);
  return bcmx_port_advert_set(lp, adv);
}

int port_settings_fibre_set(int32_t p, int speed) {
  std::lock_guard<std::mutex> lk(g_change);
  if (fast(p)) return -16;
  bcmx_lport_t lp = 0;
  if (!uport_lport(p, &lp)) return -18;
  bcm_phy_config_t fi;
  bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_FIBER, &fi);
  fi.force_speed = speed;
  fi.force_duplex = 1;
  fi.autoneg_enable = 0;
  return bcmx_port_medium_config_set(lp, BCM_PORT_MEDIUM_FIBER, &fi);
}

int port_settings_fibre_get(int32_t p, int* speed) {
  if (fast(p)) return -16;
  bcmx_lport_t lp = 0;
  if (!uport_lport(p, &lp)) return -18;
  bcm_phy_config_t fi;
  if (int rv = bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_FIBER, &fi); rv != BCM_E_NONE) return rv;
  *speed = fi.force_speed;
  return 0;
}

int port_settings_status_get(int32_t p, port_status* out) {
  bcmx_lport_t lp = 0;
  if (!uport_lport(p, &lp)) return -18;
  // One read of the port for every field: a page or a listing that shows
  // the ports reaches the chip once per port.
  bcm_port_info_t info;
  info.action_mask = BCM_PORT_ATTR_LINKSTAT_MASK | BCM_PORT_ATTR_AUTONEG_MASK | BCM_PORT_ATTR_SPEED_MASK |
                     BCM_PORT_ATTR_DUPLEX_MASK | BCM_PORT_ATTR_PAUSE_TX_MASK | BCM_PORT_ATTR_PAUSE_RX_MASK;
  const int rc = bcmx_port_selective_get(lp, &info);
  out->link_rc = rc;
  out->speed_rc = rc;
  out->duplex_rc = rc;
  out->pause_rc = rc;
  if (rc != BCM_E_NONE) return 0;
  out->link = info.linkstatus;
  out->an = info.autoneg;
  out->speed = info.speed;
  out->duplex = info.duplex;
  out->tx_pause = info.pause_tx;
  out->rx_pause = info.pause_rx;
  return 0;
}

int port_settings_listing_get(int32_t p, port_listing* out) {
  if (int rv = port_settings_status_get(p, &out->st); rv != 0) return rv;
  // A port of its own medium configures what its status shows.
  if (fast(p) && out->st.link_rc == BCM_E_NONE) {
    out->an = out->st.an;
    return 0;
  }
  return port_settings_autoneg_get(p, &out->an) == -18 ? -18 : 0;
}

int port_settings_changed(int32_t p) {
  bcmx_lport_t lp = 0;
  if (!uport_lport(p, &lp)) return 0;
  if (port_flowctrl_get(index_of(p)) == 1) return 1;
  int en = 1;
  bcmx_port_enable_get(lp, &en);
  if (en != 1) return 1;
  if (fast(p)) {
    int an = 1;
    bcmx_port_autoneg_get(lp, &an);
    // A store never filled (speed 0) holds no setting of its own.
    const int32_t speed = port_speed_get(index_of(p));
    if (speed == 0) return an == 0 ? 1 : 0;
    return an == 0 || speed != 100 || port_duplex_get(index_of(p)) == 0 ? 1 : 0;
  }
  bcm_phy_config_t cu;
  bcm_phy_config_t fi;
  bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_COPPER, &cu);
  bcmx_port_medium_config_get(lp, BCM_PORT_MEDIUM_FIBER, &fi);
  // The copper record's auto-negotiation flag is the combo port's own.
  return cu.enable == 0 || cu.autoneg_enable == 0 || cu.force_speed != 1000 || fi.enable == 0 ? 1 : 0;
}
