// Port settings: administrative state, speed and duplex, auto-negotiation,
// flow control and the media of the combo ports, for every front end. Ports
// 1..24 are set through the port itself, the combo ports 25 and 26 through
// their copper and fibre media configurations.
//
// The chip cannot hold everything: the configured forced speed and duplex
// and the flow-control choice of every port are kept here, indexed by port
// index (user port - 1), filled by the "portconf" item's load and read back
// by its save.
//
// Changes log under the origin the caller names (its event-log prefix).
// Results are 0 or a negative code of the kit's set; a port that is no user
// port gives -18.
#pragma once

#include <cstdint>

inline constexpr uint32_t kPortSettingsSlots = 128;

// ---- the stored values (nothing here touches the chip) ----------------------------

void port_flowctrl_set(uint32_t port_index, uint8_t value);
uint8_t port_flowctrl_get(uint32_t port_index);
void port_speed_duplex_set(uint32_t port_index, int32_t speed, int32_t duplex);
int32_t port_speed_get(uint32_t port_index);
int32_t port_duplex_get(uint32_t port_index);

// ---- settings ----------------------------------------------------------------------

// The advertised speed abilities of a forced mode (speed 10/100/1000,
// duplex 1 full).
uint32_t port_settings_speed_abilities(int speed, int duplex);

// True for the combo ports (25 and up).
bool port_settings_is_combo(int32_t uport);

// Logs an error of a port change: "<origin> #<port word>: <what>".
void port_settings_log_error(const char* origin, int32_t uport, const char* what);
// Enables or disables the port; refresh_fibre writes the fibre medium's
// configuration back afterwards (it follows the port's state). A change is
// posted on the event bus (sys_event_post_port_admin).
int port_settings_admin_set(int32_t uport, int enable, bool refresh_fibre);
int port_settings_admin_get(int32_t uport, int* enable);

// Flags of port_settings_speed_set.
enum : uint32_t {
  kPortSpeedLogComma = 1,  // a failed speed is logged as the port command's, "Definir Porta, #p"
};
// Forces speed and duplex (stored too for ports 1..24) and, with
// auto-negotiation on, advertises just that mode. -11 when the advertisement
// could not be read or written (a walk over ports ends there). *autoneg
// (may be null) gets the port's auto-negotiation, 0 when it could not be
// read; combo ports leave it alone.
int port_settings_speed_set(int32_t uport, int speed, int duplex, const char* origin, uint32_t flags, int* autoneg);
// Switches auto-negotiation (and MDI-X with it) and puts the forced mode
// back; mode_first puts it back before the switch. With auto-negotiation on,
// the advertisement gets the forced mode and the stored pause choice.
int port_settings_autoneg_set(int32_t uport, int an, bool mode_first, const char* origin);
// The port's auto-negotiation: the port's for ports 1..24, the copper
// medium's for the combo ports (1 when that cannot be read).
int port_settings_autoneg_get(int32_t uport, int* an);
// Stores the flow-control choice, advertises it with auto-negotiation on and
// sets the port's pause.
int port_settings_flow_set(int32_t uport, int fc, const char* origin);
// Puts the stored flow-control choice into the port's pause; *on gets it.
int port_settings_pause_refresh(int32_t uport, bool* on);
// The forced mode as configured: stored for ports 1..24, the copper
// medium's for the combo ports.
int port_settings_forced_get(int32_t uport, int* speed, int* duplex);
// Combo ports: copper forced to 1000 full (advertised with auto-negotiation
// on), the fibre medium's speed (100 or 1000, fixed full duplex, no
// auto-negotiation), and its read-back. -16 for the other ports.
int port_settings_copper1000_set(int32_t uport);
int port_settings_fibre_set(int32_t uport, int speed);
int port_settings_fibre_get(int32_t uport, int* speed);

// What the port shows: each field with the code of its read.
struct port_status {
  int link = 0, link_rc = 0;
  int an = 0;
  int speed = 0, speed_rc = 0;
  int duplex = 0, duplex_rc = 0;
  int tx_pause = 0, rx_pause = 0, pause_rc = 0;
};
// Fills what can be read (fields whose read failed keep their value); 0, or
// -18 for a port that is no user port.
int port_settings_status_get(int32_t uport, port_status* out);

// What a list of the ports shows of one: its status (as
// port_settings_status_get) and its auto-negotiation as configured (as
// port_settings_autoneg_get), with one read of the chip for ports 1..24.
struct port_listing {
  port_status st;
  int an = 0;
};
int port_settings_listing_get(int32_t uport, port_listing* out);

// 1 when the port's settings are away from the factory state (flow control
// on, the port disabled, or a forced mode other than the port's own), else 0.
int port_settings_changed(int32_t uport);
