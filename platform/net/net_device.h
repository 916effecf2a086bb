// The network-device table of the stack and the Ethernet driver interface
// between the stack and a device.
//
// The system adds its devices (the management device "eth1") to the table;
// the stack runs the device's initialisation, which attaches it with its
// hardware address. Frames the stack sends reach the device's send
// operation; a device hands a received frame to the stack with
// net_stack_recv, and the stack copies it out through the device's receive
// operation. Every driver call is made under the stack's one driver lock,
// which also serialises them against the device's own receive path.
//
// Where the stack's frames go: in lab mode every attached device has a
// Linux TAP interface of the same name in the switch's namespace (frames the
// kernel sends are the stack's output, frames delivered are written to it);
// in host mode there is no TAP and delivered frames go to the receive sink
// (tests) or nowhere.
#pragma once

#include <cstddef>
#include <cstdint>

struct NetSg {
  uint8_t* buf = nullptr;
  int len = 0;
};

struct NetDevice;

struct NetDriverOps {
  void (*start)(NetDevice* dev, const uint8_t* enaddr, int flags) = nullptr;
  void (*stop)(NetDevice* dev) = nullptr;
  int (*control)(NetDevice* dev, unsigned long key, void* data, int len) = nullptr;
  int (*can_send)(NetDevice* dev) = nullptr;
  void (*send)(NetDevice* dev, NetSg* sg, int sg_len, int total_len, unsigned long key) = nullptr;
  void (*recv)(NetDevice* dev, NetSg* sg, int sg_len) = nullptr;
  void (*deliver)(NetDevice* dev) = nullptr;
  void (*poll)(NetDevice* dev) = nullptr;
  int (*int_vector)(NetDevice* dev) = nullptr;
};

// Driver control keys.
enum : unsigned long {
  ETH_DRV_SET_MAC_ADDRESS = 0x0100,
};

struct NetDevice {
  const char* dev_name = nullptr;  // table entry name, e.g. "dev_end0"
  const char* if_name = nullptr;   // interface name, e.g. "eth1"
  // Returns true when the device attached itself (net_stack_attach).
  bool (*init)(NetDevice* dev) = nullptr;
  NetDriverOps ops;
  void* priv = nullptr;
};

// Adds the device and runs its initialisation. Returns 0; -1 when the
// initialisation failed (the device stays out of the table); -2 for a null
// device or a full table. Adding a device that is already there returns 0
// and does nothing.
int net_device_add(NetDevice* dev);
// The attached device of that interface, or null.
NetDevice* net_device_find(const char* ifname);

// ---- called by drivers -------------------------------------------------------

// Attaches the device's interface with its hardware address.
void net_stack_attach(NetDevice* dev, const uint8_t enaddr[6]);
// The device holds a received frame of total_len bytes; the stack calls its
// recv operation (under the driver lock) to copy it out.
void net_stack_recv(NetDevice* dev, int total_len);
// A frame the stack handed to send with this key is done with.
void net_stack_tx_done(NetDevice* dev, unsigned long key, int status);

// ---- the stack's own side ------------------------------------------------------

// Sends a frame of the stack through the interface's device (the TAP reader
// in lab mode, tests otherwise). Returns 0, or -1 when the interface has no
// device, is not up, or the device has no room.
int net_stack_output(const char* ifname, const uint8_t* frame, size_t len);
// Brings the interface's device up (driver start) or down (driver stop);
// nothing for an interface without a device or already in that state.
void net_device_updown(const char* ifname, bool up);
// The interface's hardware address; false without a device.
bool net_device_enaddr(const char* ifname, uint8_t out[6]);
// Changes the stack's hardware address of the interface (driver control,
// and the TAP's address in lab mode). Returns 0 or -1.
int net_device_set_enaddr(const char* ifname, const uint8_t mac[6]);

// Receives every frame the stack takes from a device (tests; in lab mode the
// frames also go to the TAP). A null fn removes the sink.
using NetStackRxSink = void (*)(void* ctx, const char* ifname, const uint8_t* frame, size_t len);
void net_stack_rx_sink_set(NetStackRxSink fn, void* ctx);

struct NetDeviceStats {
  uint64_t rx_frames = 0;  // delivered to the stack
  uint64_t tx_frames = 0;  // handed to the device's send
  uint64_t tx_done = 0;    // completions reported by the device
};
NetDeviceStats net_device_stats(const char* ifname);
