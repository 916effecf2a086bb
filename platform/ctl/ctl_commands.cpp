// The control socket's commands.
#include <array>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ctl/ctl.h"
#include "platform/ctl/ctl_packet.h"
#include "platform/ctl/ctl_sim.h"
#include "platform/kit/bcm_types.h"
#include "platform/wire/front_panel.h"
#include "platform/wire/wire.h"

namespace {

constexpr size_t kMaxArgs = 16;

using Args = std::vector<std::string_view>;
using Reply = std::vector<std::string>;

struct Command {
  std::string_view name;
  std::string_view usage;
  void (*run)(const Args& args, Reply& reply);
};

void err(Reply& reply, std::string_view reason) { reply.push_back("err " + std::string(reason)); }
void ok(Reply& reply) { reply.emplace_back("ok"); }

bool parse_uint(std::string_view text, unsigned long max, unsigned long& out) {
  if (text.empty() || text.size() > 10) return false;
  unsigned long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v > max) return false;
  out = v;
  return true;
}

// Front-panel label of an argument, or -1 after an error reply.
int port_arg(std::string_view text, Reply& reply) {
  const int label = front_panel_label_parse(text);
  if (label < 0) err(reply, "bad port (1-26, g1, g2)");
  return label;
}

void cmd_ping(const Args& args, Reply& reply) {
  if (args.size() != 1) return err(reply, "usage: ping");
  reply.emplace_back("pong");
  ok(reply);
}

void cmd_link(const Args& args, Reply& reply) {
  if (args.size() < 3) return err(reply, "usage: link <port> up|down|auto [speed 10|100|1000] [duplex half|full]");
  const int label = port_arg(args[1], reply);
  if (label < 0) return;
  CtlLinkRequest req;
  req.label = label;
  if (args[2] == "up") {
    req.mode = CtlLinkMode::kUp;
  } else if (args[2] == "down") {
    req.mode = CtlLinkMode::kDown;
  } else if (args[2] == "auto") {
    req.mode = CtlLinkMode::kAuto;
  } else {
    return err(reply, "link state must be up, down or auto");
  }
  for (size_t i = 3; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return err(reply, "missing value after " + std::string(args[i]));
    const std::string_view key = args[i];
    const std::string_view val = args[i + 1];
    if (key == "speed") {
      if (req.speed != 0) return err(reply, "speed given twice");
      if (val == "10") {
        req.speed = 10;
      } else if (val == "100") {
        req.speed = 100;
      } else if (val == "1000") {
        req.speed = 1000;
      } else {
        return err(reply, "speed must be 10, 100 or 1000");
      }
    } else if (key == "duplex") {
      if (req.duplex >= 0) return err(reply, "duplex given twice");
      if (val == "half") {
        req.duplex = 0;
      } else if (val == "full") {
        req.duplex = 1;
      } else {
        return err(reply, "duplex must be half or full");
      }
    } else {
      return err(reply, "unknown link option " + std::string(key));
    }
  }
  std::string why;
  if (ctl_sim_link(req, why) != 0) return err(reply, why);
  ok(reply);
}

void cmd_wire(const Args& args, Reply& reply) {
  if (args.size() >= 2 && args[1] == "list" && args.size() == 2) {
    for (std::string& l : wire_list_lines()) reply.push_back(std::move(l));
    return ok(reply);
  }
  if (args.size() == 4 && args[1] == "attach") {
    const int label = port_arg(args[2], reply);
    if (label < 0) return;
    if (!wire_ifname_valid(args[3])) return err(reply, "bad interface name");
    if (wire_attach(label, args[3]) != BCM_E_NONE) return err(reply, "cannot attach");
    return ok(reply);
  }
  if (args.size() == 3 && args[1] == "detach") {
    const int label = port_arg(args[2], reply);
    if (label < 0) return;
    if (wire_detach(label) != BCM_E_NONE) return err(reply, "cannot detach");
    return ok(reply);
  }
  err(reply, "usage: wire attach <port> <ifname> | wire detach <port> | wire list");
}

void cmd_button(const Args& args, Reply& reply) {
  unsigned long polls = 0;
  if (args.size() != 3 || args[1] != "hold") return err(reply, "usage: button hold <polls>");
  if (!parse_uint(args[2], 1000000, polls)) return err(reply, "polls must be 0-1000000");
  std::string why;
  if (ctl_sim_button_hold(static_cast<int>(polls), why) != 0) return err(reply, why);
  ok(reply);
}

void cmd_fault(const Args& args, Reply& reply) {
  unsigned long count = 0;
  const bool listing = args.size() == 1;
  if (!listing && (args.size() != 3 || !parse_uint(args[2], 1000, count))) {
    return err(reply, "usage: fault [trunk-create|port-priority <count 0-1000>]");
  }
  std::string why;
  if (ctl_sim_fault(listing ? std::string_view{} : args[1], static_cast<uint32_t>(count), reply, why) != 0) {
    return err(reply, why);
  }
  ok(reply);
}

void cmd_show(const Args& args, Reply& reply) {
  if (args.size() != 2) return err(reply, "usage: show ports|vlan|l2|stg|trunk|mcast|mirror|auth|cpu|accesses");
  std::string why;
  if (ctl_sim_show(args[1], reply, why) != 0) return err(reply, why);
  ok(reply);
}

void cmd_counters(const Args& args, Reply& reply) {
  if (args.size() != 2) return err(reply, "usage: counters <port>");
  const int label = port_arg(args[1], reply);
  if (label < 0) return;
  std::string why;
  if (ctl_sim_counters(label, reply, why) != 0) return err(reply, why);
  ok(reply);
}

void cmd_learn(const Args& args, Reply& reply) {
  if (args.size() != 3 && args.size() != 4) return err(reply, "usage: learn <port> <count> [vid]");
  const int label = port_arg(args[1], reply);
  if (label < 0) return;
  unsigned long count = 0;
  unsigned long vid = 1;
  if (!parse_uint(args[2], 8192, count)) return err(reply, "bad count (0-8192)");
  if (args.size() == 4 && (!parse_uint(args[3], 4094, vid) || vid == 0)) return err(reply, "bad vid (1-4094)");
  std::string why;
  uint32_t learned = 0;
  const int rv = ctl_sim_learn(label, static_cast<uint32_t>(count), static_cast<uint16_t>(vid), &learned, why);
  reply.push_back("learned " + std::to_string(learned));
  if (rv != 0) return err(reply, why);
  ok(reply);
}

void cmd_rx(const Args& args, Reply& reply) {
  if (args.size() != 2) return err(reply, "usage: rx start|stop|clear|show");
  std::string why;
  if (ctl_rx_watch(args[1], reply, why) != 0) return err(reply, why);
  ok(reply);
}

void cmd_tx(const Args& args, Reply& reply) {
  if (args.size() < 3 || args.size() > 4 || (args.size() == 4 && args[3] != "tagged"))
    return err(reply, "usage: tx <port> <hex frame> [tagged]");
  const int label = port_arg(args[1], reply);
  if (label < 0) return;
  std::string why;
  if (ctl_tx(label, args[2], args.size() == 4, why) != 0) return err(reply, why);
  ok(reply);
}

void cmd_help(const Args& args, Reply& reply);

constexpr std::array<Command, 12> kCommands = {{
    {"ping", "ping", cmd_ping},
    {"link", "link <port> up|down|auto [speed 10|100|1000] [duplex half|full]", cmd_link},
    {"wire", "wire attach <port> <ifname> | wire detach <port> | wire list", cmd_wire},
    {"button", "button hold <polls>", cmd_button},
    {"fault",
     "fault [trunk-create|port-priority <count>] (the chip's next trunk creations or port priority sets fail; "
     "alone: those pending)",
     cmd_fault},
    {"show", "show ports|vlan|l2|stg|trunk|mcast|mirror|auth|cpu|accesses", cmd_show},
    {"counters", "counters <port>", cmd_counters},
    {"learn", "learn <port> <count> [vid] (addresses learned as if seen)", cmd_learn},
    {"rx", "rx start|stop|clear|show (watch what the CPU receives)", cmd_rx},
    {"tx", "tx <port> <hex frame> [tagged] (send a frame out of a port)", cmd_tx},
    {"help", "help", cmd_help},
    {"?", "?", cmd_help},
}};

void cmd_help(const Args& /*args*/, Reply& reply) {
  for (const Command& c : kCommands) {
    if (c.name != "?") reply.emplace_back(c.usage);
  }
  reply.emplace_back("ports: 1-26, g1 (= 25), g2 (= 26); \"show ports\" lists them by label,");
  reply.emplace_back("the other tables by chip port (labels 1-12: chip 1,3..23; 13-24: chip 0,2..22;");
  reply.emplace_back("g1, g2: chip 25, 26; the CPU: chip 24)");
  ok(reply);
}

}  // namespace

void ctl_execute(std::string_view line, std::vector<std::string>& reply) {
  if (line.size() > kCtlMaxLine) return err(reply, "line too long");
  Args args;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (args.size() == kMaxArgs) return err(reply, "too many arguments");
    args.push_back(line.substr(start, i - start));
  }
  if (args.empty()) return err(reply, "empty command");
  for (const Command& c : kCommands) {
    if (c.name == args[0]) return c.run(args, reply);
  }
  err(reply, "unknown command (try help)");
}
