// The ip group's tables (RFC 1213): ipAddrTable, ipRouteTable and
// ipNetToMediaTable describe the switch's management interface alone, as
// the switch's own stack holds it (its addresses, their subnets and its
// default route); the ARP cache is not published. They stand in for the
// library's tables, which read the stack of the machine the switch runs on.
// ifTable lists the front ports only: the management interface has the
// ifIndex after them.
#pragma once

#include <cstdint>
#include <vector>

#include "snmp/mibs/mib_util.h"

namespace swmib {

// One address of the management interface (host byte order).
struct IpIfAddress {
  uint32_t addr = 0;
  uint32_t mask = 0;
};

// A row of ipRouteTable as the module answers it (host byte order).
struct IpRouteRow {
  uint32_t dest = 0;
  uint32_t mask = 0;
  uint32_t next_hop = 0;
  bool direct = true;  // the interface's own subnet, else through a gateway
};

// The routes the interface's addresses and default route make, in
// ipRouteDest order, one per destination.
std::vector<IpRouteRow> ip_routes(const std::vector<IpIfAddress>& addrs, uint32_t gateway);

// The management interface's ifIndex: the one after the front ports.
long ip_mgmt_ifindex();

// Registers the three tables ahead of the library's.
void init_ip_tables();
u_char* var_ipAddrEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                        WriteMethod** write_method);
u_char* var_ipRouteEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                         WriteMethod** write_method);
u_char* var_ipNetToMediaEntry(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                              WriteMethod** write_method);

}  // namespace swmib
