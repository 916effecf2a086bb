// How the board's front panel is wired to the switch chip. Labels are what
// is printed next to the sockets: 1-24 for the Fast Ethernet ports and
// 25/26 (also written g1/g2) for the Gigabit combo ports.
#pragma once

#include <array>
#include <cstdio>
#include <string_view>

inline constexpr int kFrontPanelPorts = 26;

// Chip port behind each label (index = label - 1). The two rows of the
// panel alternate between the chip's odd and even ports.
inline constexpr std::array<int, kFrontPanelPorts> kFrontPanelChipPort = {
    1,  3,  5,  7,  9,  11, 13, 15, 17, 19, 21, 23,  // labels 1-12
    0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22,  // labels 13-24
    25, 26,                                          // g1, g2
};

// Chip port of a label, or -1.
constexpr int front_panel_chip_port(int label) {
  return label >= 1 && label <= kFrontPanelPorts ? kFrontPanelChipPort[label - 1] : -1;
}

// Label of a chip port, or -1 (the CPU port has none).
constexpr int front_panel_label(int chip_port) {
  for (int i = 0; i < kFrontPanelPorts; ++i) {
    if (kFrontPanelChipPort[i] == chip_port) return i + 1;
  }
  return -1;
}

// Parses "1".."26", "g1"/"G1", "g2"/"G2". Returns the label or -1.
constexpr int front_panel_label_parse(std::string_view text) {
  if (text.size() == 2 && (text[0] == 'g' || text[0] == 'G')) {
    if (text[1] == '1') return 25;
    if (text[1] == '2') return 26;
    return -1;
  }
  if (text.empty() || text.size() > 2) return -1;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  if (text[0] == '0') return -1;
  return v >= 1 && v <= kFrontPanelPorts ? v : -1;
}

// "7", "G1", "G2".
struct FrontPanelName {
  std::array<char, 8> text{};
  const char* c_str() const { return text.data(); }
};
inline FrontPanelName front_panel_name(int label) {
  FrontPanelName n;
  if (label == 25 || label == 26) {
    std::snprintf(n.text.data(), n.text.size(), "G%d", label - 24);
  } else {
    std::snprintf(n.text.data(), n.text.size(), "%d", label);
  }
  return n;
}
