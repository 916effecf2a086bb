// The wire manager: which backend carries each front port's frames.
//
// A port's wire is "none" (link down) or a Linux interface used through a
// raw packet socket: frames read from it enter the chip on that port, frames
// the chip sends out of the port are written to it, and the interface's
// carrier (with admin up) is the port's link. An interface that vanishes
// takes the link down and is picked up again by name when it returns.
// Ports are front-panel labels (platform/wire/front_panel.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Attaches the Linux interface to the port, replacing what was there. The
// interface need not exist yet. Returns 0, BCM_E_PORT (bad label),
// BCM_E_PARAM (bad interface name) or BCM_E_MEMORY.
int wire_attach(int label, std::string_view ifname);
// Gives the port the "none" wire. Returns 0 or BCM_E_PORT.
int wire_detach(int label);
// Detaches every port (tests, shutdown).
void wire_detach_all();
// Parses and applies the command-line form "N=IFNAME". Returns as wire_attach.
int wire_port_option(std::string_view arg);
// True when the text is a usable Linux interface name.
bool wire_ifname_valid(std::string_view ifname);

enum class WireKind { kNone, kLinux };

struct WireStatus {
  int label = 0;
  int chip_port = 0;
  WireKind kind = WireKind::kNone;
  std::string ifname;
  bool present = false;  // the interface exists and its socket is open
  bool carrier = false;  // what the port's link follows
  uint64_t rx_frames = 0;
  uint64_t tx_frames = 0;
  uint64_t rx_drops = 0;  // truncated or runt frames read
  uint64_t tx_drops = 0;  // frames the socket refused
};

// One entry per front port, in label order.
std::vector<WireStatus> wire_list();
// One line per port: "<label> none" or "<label> if <ifname> <present|absent>
// link <up|down> rx <n> tx <n> rxdrop <n> txdrop <n>".
std::vector<std::string> wire_list_lines();
// Waits until the wire thread has looked at every socket and interface once
// more (tests).
void wire_sync();
