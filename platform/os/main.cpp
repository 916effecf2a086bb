// The operating system's start: options, the state directory, the board, the
// chip's wires and the control socket, the console; then the application's
// entry. The initial thread afterwards only waits for a stop signal.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/board/board.h"
#include "platform/ctl/ctl.h"
#include "platform/net/netmode.h"
#include "platform/net/netns.h"
#include "platform/os/app_entry.h"
#include "platform/os/os.h"
#include "platform/wire/wire.h"

namespace {

constexpr int kExitStopped = 0;
constexpr int kExitState = 1;
constexpr int kExitUsage = 2;

struct Options {
  std::string state_dir = "./state";
  std::string control_path;
  std::vector<std::string> ports;
  bool no_reboot = false;
  NetMode net;
};

void usage(FILE* out) {
  std::fprintf(out,
               "usage: switchd [options]\n"
               "  --state DIR                 state directory (default ./state)\n"
               "  --port N=IFNAME             join front port N (1-24, 25/g1, 26/g2) to a Linux interface\n"
               "  --control PATH              open the simulation's control socket at PATH\n"
               "  --service-port-offset N     host mode: add N to every service port (default 8000)\n"
               "  --netns NAME                lab mode: run inside network namespace NAME (made with\n"
               "                              ip netns add), management interface on a TAP there\n"
               "  --no-reboot                 a board reset ends the process with exit code 3\n"
               "  --help                      this text\n");
}

bool parse_uint16(const char* text, uint16_t* out) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || v > 65535) return false;
  *out = static_cast<uint16_t>(v);
  return true;
}

// Returns -1 to go on, else the exit code.
int parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "switchd: %s needs a value\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return kExitStopped;
    } else if (a == "--state") {
      const char* v = value("--state");
      if (v == nullptr) return kExitUsage;
      o.state_dir = v;
    } else if (a == "--control") {
      const char* v = value("--control");
      if (v == nullptr) return kExitUsage;
      o.control_path = v;
    } else if (a == "--port") {
      const char* v = value("--port");
      if (v == nullptr) return kExitUsage;
      o.ports.emplace_back(v);
    } else if (a == "--service-port-offset") {
      const char* v = value("--service-port-offset");
      if (v == nullptr || !parse_uint16(v, &o.net.port_offset)) {
        std::fprintf(stderr, "switchd: --service-port-offset needs a number 0-65535\n");
        return kExitUsage;
      }
    } else if (a == "--netns") {
      const char* v = value("--netns");
      if (v == nullptr || !net_netns_name_valid(v)) {
        std::fprintf(stderr, "switchd: --netns needs a namespace name (letters, digits, '-', '_', '.')\n");
        return kExitUsage;
      }
      o.net.lab = true;
      o.net.netns = v;
    } else if (a == "--no-reboot") {
      o.no_reboot = true;
    } else {
      std::fprintf(stderr, "switchd: unknown option %s\n", argv[i]);
      usage(stderr);
      return kExitUsage;
    }
  }
  return -1;
}

[[noreturn]] void stop(int code) {
  ctl_stop();
  os_console_restore();
  std::fflush(stdout);
  // Service threads are still running: leave without unwinding the globals
  // they use.
  _exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  int rc = parse_options(argc, argv, opts);
  if (rc >= 0) return rc;
  // Before any thread exists, so that every thread (wires, control socket,
  // services) lives in the namespace; the front-port interfaces must be there.
  if (opts.net.lab) {
    std::string why;
    if (net_netns_enter(opts.net.netns, why) != 0) {
      std::fprintf(stderr, "switchd: --netns %s: %s\n", opts.net.netns.c_str(), why.c_str());
      return kExitState;
    }
  }

  // Stop signals are taken by this thread only; every thread made later
  // inherits the blocked mask.
  sigset_t stop_set;
  sigemptyset(&stop_set);
  sigaddset(&stop_set, SIGTERM);
  sigaddset(&stop_set, SIGINT);
  sigaddset(&stop_set, SIGQUIT);
  sigaddset(&stop_set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_set, nullptr);
  signal(SIGPIPE, SIG_IGN);

  board_reset_setup(std::vector<std::string>(argv, argv + argc), opts.no_reboot);
  // The state directory holds the password hash and, later, SNMP communities
  // and server keys: whatever the switch creates is its user's alone.
  umask(0077);
  if (os_state_dir_lock(opts.state_dir) != 0) return kExitState;
  if (os_state_dir_set(opts.state_dir) != 0) return kExitState;
  net_mode_set(opts.net);
  plf_board_init();

  for (const auto& p : opts.ports) {
    if (wire_port_option(p) != 0) {
      std::fprintf(stderr, "switchd: bad --port %s (want N=IFNAME, N 1-26, g1 or g2)\n", p.c_str());
      return kExitUsage;
    }
  }
  if (!opts.control_path.empty() && ctl_start(opts.control_path.c_str()) != 0) return kExitState;

  os_console_setup();
  cyg_user_start();

  for (;;) {
    int sig = 0;
    if (sigwait(&stop_set, &sig) == 0) stop(kExitStopped);
  }
}
