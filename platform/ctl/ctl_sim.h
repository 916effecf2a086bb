// What the control socket's commands ask of the chip model and the board.
// Kept apart from the line protocol so that the parser reads on its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class CtlLinkMode { kUp, kDown, kAuto };

struct CtlLinkRequest {
  int label = 0;
  CtlLinkMode mode = CtlLinkMode::kAuto;
  int speed = 0;    // Mb/s; 0 = leave as it is
  int duplex = -1;  // 0 half, 1 full; -1 = leave as it is
};

// Each returns 0, or -1 with a reason in why.
int ctl_sim_link(const CtlLinkRequest& req, std::string& why);
int ctl_sim_button_hold(int polls, std::string& why);
// Makes the chip's next `count` trunk creations fail (0 clears); the faults
// still pending, a line each, for an empty kind.
int ctl_sim_fault(std::string_view kind, uint32_t count, std::vector<std::string>& lines, std::string& why);
// Appends the table's text lines.
int ctl_sim_show(std::string_view table, std::vector<std::string>& lines, std::string& why);
int ctl_sim_counters(int label, std::vector<std::string>& lines, std::string& why);
// Learns count addresses on a port's VLAN vid as if frames from them had
// come in (02:00:<label>:<n, 24 bits>, n from 0): learned entries that age
// and are reported to the address-table callbacks. A full table stops it;
// *learned gets how many went in.
int ctl_sim_learn(int label, uint32_t count, uint16_t vid, uint32_t* learned, std::string& why);
