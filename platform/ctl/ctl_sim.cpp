// The control socket's reach into the chip model, the kit and the board.
#include "platform/ctl/ctl_sim.h"

#include <array>
#include <cstdio>

#include "platform/board/board.h"
#include "platform/kit/bcm_port.h"
#include "platform/kit/bcm_trunk.h"
#include "platform/kit/pkt.h"
#include "platform/sim/sim.h"
#include "platform/wire/front_panel.h"

namespace {

constexpr int kUnit = 0;

std::string code_text(int rv) {
  std::array<char, 48> buf{};
  std::snprintf(buf.data(), buf.size(), "chip refused (%d)", rv);
  return buf.data();
}

// The kit's side of the CPU port: receive callbacks and packet counts.
void cpu_lines(std::vector<std::string>& lines) {
  std::array<char, 160> buf{};
  BcmRxStats rx;
  bcmx_rx_stats_get(&rx);
  BcmTxStats tx;
  bcm_tx_stats_get(&tx);
  std::snprintf(buf.data(), buf.size(), "rx received %llu queue_drops %llu handled %llu not_handled %llu",
                static_cast<unsigned long long>(rx.received),
                static_cast<unsigned long long>(rx.queue_drops),
                static_cast<unsigned long long>(rx.handled),
                static_cast<unsigned long long>(rx.not_handled));
  lines.emplace_back(buf.data());
  std::snprintf(buf.data(), buf.size(), "tx sent %llu refused %llu completions %llu",
                static_cast<unsigned long long>(tx.sent),
                static_cast<unsigned long long>(tx.refused),
                static_cast<unsigned long long>(tx.completions));
  lines.emplace_back(buf.data());
  for (const BcmRxRegistration& r : bcmx_rx_registrations()) {
    std::snprintf(buf.data(), buf.size(), "rx callback %s priority %d flags 0x%x", r.name.c_str(),
                  r.priority, static_cast<unsigned>(r.flags));
    lines.emplace_back(buf.data());
  }
}

// The chip's port table in front-panel order, each line led by its label
// ("5 chip 9: ..."); the CPU port comes last as "cpu".
void relabel_ports(std::vector<std::string>& lines) {
  std::vector<std::string> by_label(kFrontPanelPorts + 1);
  std::vector<std::string> other;
  for (std::string& line : lines) {
    size_t i = line.find_first_not_of(' ');
    size_t j = i;
    while (j < line.size() && line[j] >= '0' && line[j] <= '9') ++j;
    int chip = -1;
    if (i != std::string::npos && j > i && j - i <= 2) {
      chip = 0;
      for (size_t k = i; k < j; ++k) chip = chip * 10 + (line[k] - '0');
    }
    const int label = chip >= 0 ? front_panel_label(chip) : -1;
    const std::string rest = line.substr(j);
    if (label > 0) {
      by_label[label] = std::string(front_panel_name(label).c_str()) + " chip " + std::to_string(chip) + ":" + rest;
    } else if (chip == BCM_CPU_PORT) {
      by_label[0] = "cpu chip " + std::to_string(chip) + ":" + rest;
    } else {
      other.push_back(std::move(line));
    }
  }
  lines.clear();
  for (int label = 1; label <= kFrontPanelPorts; ++label) {
    if (!by_label[label].empty()) lines.push_back(std::move(by_label[label]));
  }
  if (!by_label[0].empty()) lines.push_back(std::move(by_label[0]));
  for (std::string& l : other) lines.push_back(std::move(l));
}

}  // namespace

int ctl_sim_link(const CtlLinkRequest& req, std::string& why) {
  const int port = front_panel_chip_port(req.label);
  if (port < 0) {
    why = "bad port";
    return -1;
  }
  sim::LinkForce force;
  force.link = req.mode == CtlLinkMode::kUp ? 1 : req.mode == CtlLinkMode::kDown ? 0 : -1;
  force.speed = req.speed;
  force.duplex = req.duplex;
  const int rv = sim::port_force_link(kUnit, port, force);
  if (rv != 0) {
    why = rv == BCM_E_PARAM ? "the port cannot take that speed or duplex" : code_text(rv);
    return -1;
  }
  return 0;
}

int ctl_sim_button_hold(int polls, std::string& why) {
  if (polls < 0) {
    why = "polls must not be negative";
    return -1;
  }
  board_button_hold(static_cast<uint32_t>(polls));
  return 0;
}

int ctl_sim_fault(std::string_view kind, uint32_t count, std::vector<std::string>& lines, std::string& why) {
  if (kind == "trunk-create") {
    bcm_trunk_fail_next_create(static_cast<int>(count));
    return 0;
  }
  if (kind == "port-priority") {
    bcm_port_fail_next_priority_set(static_cast<int>(count));
    return 0;
  }
  if (!kind.empty()) {
    why = "unknown fault (trunk-create port-priority)";
    return -1;
  }
  lines.push_back("trunk-create " + std::to_string(bcm_trunk_create_failures_left()));
  lines.push_back("port-priority " + std::to_string(bcm_port_priority_set_failures_left()));
  return 0;
}

int ctl_sim_show(std::string_view table, std::vector<std::string>& lines, std::string& why) {
  if (table == "cpu") {
    cpu_lines(lines);
    return 0;
  }
  // "counters" and "port" take a port argument; the counters command serves those.
  if (table == "counters" || table == "port") {
    why = "use: counters <port>";
    return -1;
  }
  std::vector<std::string> table_lines;
  const int rv = sim::dump(kUnit, table, "", table_lines);
  if (rv == 0 && table == "ports") relabel_ports(table_lines);
  for (std::string& l : table_lines) lines.push_back(std::move(l));
  if (rv == BCM_E_NOT_FOUND) {
    why = "unknown table (ports vlan l2 stg trunk mcast mirror auth cpu accesses)";
    return -1;
  }
  if (rv != 0) {
    why = code_text(rv);
    return -1;
  }
  return 0;
}

int ctl_sim_counters(int label, std::vector<std::string>& lines, std::string& why) {
  const int port = front_panel_chip_port(label);
  if (port < 0) {
    why = "bad port";
    return -1;
  }
  const int rv = sim::dump(kUnit, "counters", std::to_string(port), lines);
  if (rv != 0) {
    why = code_text(rv);
    return -1;
  }
  return 0;
}

int ctl_sim_learn(int label, uint32_t count, uint16_t vid, uint32_t* learned, std::string& why) {
  *learned = 0;
  const int port = front_panel_chip_port(label);
  if (port < 0) {
    why = "bad port";
    return -1;
  }
  sim::ChipAccess a(kUnit);
  for (uint32_t n = 0; n < count; ++n) {
    sim::L2Key key;
    key.vid = vid;
    key.mac = {0x02, 0x00, static_cast<uint8_t>(label), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
               static_cast<uint8_t>(n)};
    sim::L2Entry e;
    e.port = port;
    const int rv = sim::l2_insert(a, key, e);
    if (rv != BCM_E_NONE) {
      why = code_text(rv);
      return -1;
    }
    ++*learned;
  }
  return 0;
}
