// The routes the ip group shows for the management interface: one per
// destination, in ipRouteDest order, as walks need them.
#include "snmp/mibs/mib_ip.h"

#include <gtest/gtest.h>

namespace {

using swmib::IpIfAddress;
using swmib::IpRouteRow;
using swmib::ip_routes;

constexpr uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

TEST(IpRoutes, OnePerDestinationInOrder) {
  // The interface's subnet, then the default route through the gateway,
  // sorted by destination.
  std::vector<IpRouteRow> rows = ip_routes({{ip(192, 0, 2, 50), ip(255, 255, 255, 128)}}, ip(192, 0, 2, 1));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].dest, 0u);
  EXPECT_EQ(rows[0].next_hop, ip(192, 0, 2, 1));
  EXPECT_FALSE(rows[0].direct);
  EXPECT_EQ(rows[1].dest, ip(192, 0, 2, 0));
  EXPECT_EQ(rows[1].mask, ip(255, 255, 255, 128));
  EXPECT_EQ(rows[1].next_hop, ip(192, 0, 2, 50));
  EXPECT_TRUE(rows[1].direct);

  // No gateway, no default route; two addresses in one subnet, one route.
  rows = ip_routes({{ip(10, 0, 0, 26), ip(255, 255, 255, 0)}, {ip(10, 0, 0, 27), ip(255, 255, 255, 0)}}, 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].dest, ip(10, 0, 0, 0));

  // An address whose subnet is everything already is the route to 0.0.0.0.
  rows = ip_routes({{ip(10, 0, 0, 26), 0}}, ip(10, 0, 0, 1));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].direct);
}

}  // namespace
