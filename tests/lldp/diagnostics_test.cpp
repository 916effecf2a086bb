// The engine's console diagnostics: a failure reported again and again (one
// report per VLAN that does not fit an LLDPDU, at every transmission) shows
// once, then as a count of its repeats when another report comes.
#include <gtest/gtest.h>

#include <string>

#include "lldp/lldp_engine.h"
#include "tests/support/serial_capture.h"

namespace {

TEST(LldpDiagnostics, ARepeatedReportShowsOnceThenACount) {
  SerialCapture serial;
  ASSERT_TRUE(serial.ok());
  for (int i = 0; i < 150; ++i) FG_LLDP_DebugPrintf(1, "%s: Cannot Insert 802.1 VLAN name TLV\n", "fold_test");
  FG_LLDP_DebugPrintf(1, "%s: Cannot Insert 802.3 MAC/PHY TLV for port (%d)\n", "fold_test", 2);
  FG_LLDP_DebugPrintf(2, "%s: never shown\n", "fold_test");
  const std::string text = serial.text();
  EXPECT_NE(text.find("fold_test: Cannot Insert 802.1 VLAN name TLV\n"
                      "last message repeated 149 times\n"
                      "fold_test: Cannot Insert 802.3 MAC/PHY TLV for port (2)\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("never shown"), std::string::npos);
  EXPECT_EQ(text.find("VLAN name TLV", text.find("VLAN name TLV") + 1), std::string::npos) << text;
}

}  // namespace
