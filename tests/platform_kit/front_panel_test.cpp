#include <gtest/gtest.h>

#include "platform/wire/front_panel.h"

namespace {

TEST(FrontPanel, LabelsMapToTheChipPortsTheBoardWires) {
  struct Case {
    int label;
    int chip_port;
  };
  const Case cases[] = {{1, 1},  {2, 3},   {12, 23}, {13, 0},  {14, 2},
                        {24, 22}, {25, 25}, {26, 26}, {0, -1}, {27, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(front_panel_chip_port(c.label), c.chip_port) << "label " << c.label;
    if (c.chip_port >= 0) {
      EXPECT_EQ(front_panel_label(c.chip_port), c.label);
    }
  }
  EXPECT_EQ(front_panel_label(24), -1);  // the CPU port has no socket
  // Every chip front port has exactly one label.
  bool seen[27] = {};
  for (int label = 1; label <= kFrontPanelPorts; ++label) {
    const int p = front_panel_chip_port(label);
    ASSERT_GE(p, 0);
    EXPECT_FALSE(seen[p]);
    seen[p] = true;
  }
}

TEST(FrontPanel, LabelTexts) {
  struct Case {
    const char* text;
    int label;
  };
  const Case cases[] = {{"1", 1},   {"26", 26}, {"g1", 25}, {"G2", 26}, {"g3", -1}, {"0", -1},
                        {"27", -1}, {"01", -1}, {"", -1},   {"1x", -1}, {"-1", -1}, {"100", -1}};
  for (const Case& c : cases) EXPECT_EQ(front_panel_label_parse(c.text), c.label) << c.text;
  EXPECT_STREQ(front_panel_name(7).c_str(), "7");
  EXPECT_STREQ(front_panel_name(25).c_str(), "G1");
}

}  // namespace
