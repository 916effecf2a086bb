// Golden transcripts: a session on an in-memory console, driven by the keys
// of NAME.in, must print exactly NAME.out (beside this file). transcripts/
// holds those of the engine, on the test command set; transcripts/commands/
// those of the system's command groups, on the system's command set.
//
// NAME.in: one line of keys per line, in the notation of keys_from_notation
// (\r \n \t \b \e \\ \xNN, \u for 40 backspaces); Enter is added at the end of each line unless the
// line ends with "\c"; lines starting with "#" are comments. The session ends
// when the keys run out (the console then reports no more input).
// NAME.out: the console output rendered by render(), then "[result N]" with
// the session's result. XCLI_GOLDEN_UPDATE=1 rewrites the .out files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "auth/tacacs/tac_login.h"
#include "auth/tacacs/tac_servers.h"
#include "auth/dot1X_API.h"
#include "auth/dot1X_internal.h"
#include "cli/ssh/sshd.h"
#include "cli/xcli/xcli_session.h"
#include "cli/xcli/xcmd.h"
#include "cli/xcli/xcmd_tree.h"
#include "web/server/httpd_item.h"
#include "core/system/system_name.h"
#include "core/ports/board.h"
#include "core/system/account.h"
#include "tests/cli/cli_test_support.h"

#include "core/config/mgmtvlan.h"
#include "core/config/item_defaults.h"
#include "managers/l2/l2static.h"
#include "managers/mcast/mcastmgr.h"
#include "managers/portsec/portsec.h"
#include "managers/qos/qos_items.h"
#include "managers/qos/qosmgr.h"
#include "managers/vlan/vlan_items.h"
#include "managers/vlan/vlanmgr.h"
#include "tests/support/factory_items.h"
#include "tests/support/fake_accessors.h"
#include "tests/support/fresh_chip.h"

namespace {

namespace fs = std::filesystem;

// An absolute path set by the build: the program runs from any directory.
fs::path transcript_dir() { return fs::path(CLI_TRANSCRIPT_DIR); }

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string keys_of(const std::string& script) {
  std::string keys;
  std::istringstream in(script);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;
    bool no_enter = line.size() >= 2 && line.compare(line.size() - 2, 2, "\\c") == 0;
    if (no_enter) line.resize(line.size() - 2);
    keys += keys_from_notation(line);
    if (!no_enter) keys += '\r';
  }
  return keys;
}

std::vector<std::string> transcripts(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".in") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs NAME.in of dir on the installed command set and compares with NAME.out.
void check_transcript(const fs::path& dir, const std::string& name) {
  xcli_history_clear();
  const fs::path in = dir / (name + ".in");
  const fs::path out = dir / (name + ".out");
  MemConsole console;
  console.feed(keys_of(read_file(in)));
  uint32_t result;
  {
    ConsoleScope scope(console);
    result = xcli_session_run("Switch# ");
  }
  std::string got = render(console.output()) + "[result " + std::to_string(result) + "]\n";
  const char* update = std::getenv("XCLI_GOLDEN_UPDATE");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(out, std::ios::binary) << got;
    return;
  }
  ASSERT_TRUE(fs::exists(out)) << out;
  EXPECT_EQ(got, read_file(out));
}

std::string param_name(const testing::TestParamInfo<std::string>& info) { return info.param; }

// The engine and its frame, on the test command set.
class Transcript : public testing::TestWithParam<std::string> {};

TEST_P(Transcript, MatchesGoldenOutput) {
  install_test_command_set();
  check_transcript(transcript_dir(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cli, Transcript, testing::ValuesIn(transcripts(transcript_dir())), param_name);

// The system's own command groups (transcripts/commands/), each from the
// factory state of the settings they touch.
fs::path command_transcript_dir() { return transcript_dir() / "commands"; }

void factory_command_state() {
  account_reset();
  ssh_enabled_set(1);
  https_set_mode(0);
  fresh_chip_and_board();
  wss_vlanmgr_init();
  wss_vlanmgr_mode_set(0, 0);
  wss_vlanmgr_static_set(1, 1);  // as the factory "vlan" record leaves it
  mgmtvlan_set(1);
  // The system texts as the factory records leave them.
  sysname_set_name("KT4780VX");
  sysname_set_location("Brasil");
  sysname_set_contact("");
  // The ports as the factory "portconf" record sets them up.
  load_factory_ports();
  // Address tables and port security as the factory records leave them.
  l2static_init();
  l2table_snapshot_clear();
  portsec_init();
  mcastmgr_addr_clear_all();
  tac_set_login_method(0);
  tac_set_server_count(0);
  for (uint32_t a = 0, p = 0; dot1X_GetRadiusServerCount() != 0;) {
    char secret[kDot1xSecretMax + 1];
    uint16_t port = 0;
    if (dot1X_GetRadiusServer(0, &a, &port, secret) != 1 || ++p > 4) break;
    dot1X_DeleteRadiusServer(a);
  }
  // 802.1X off with no port enabled (its event system made once).
  if (dot1X_PortCount() == 0) dot1X_EventInit(static_cast<uint8_t>(board_info().uport_count + 2));
  dot1X_SetGlobalState(0);
  uint8_t all[kDot1xBitmapMax];
  std::fill(std::begin(all), std::end(all), 0xff);
  dot1X_DisablePorts(all);
  dot1X_ResetStaticConfig();
  // QoS, rates and mirroring as their factory records set them up.
  qosmgr_init();
  struct Item {
    const char* name;
    ConfigItemCallback cb;
  };
  for (const Item& item : {Item{"qos", qos_item_cb}, Item{"rate", rate_item_cb}, Item{"mirror", mirror_item_cb}}) {
    load_factory_item(item.name, item.cb);
  }
}

class CommandTranscript : public testing::TestWithParam<std::string> {};

TEST_P(CommandTranscript, MatchesGoldenOutput) {
  board_select_port_map(1u << 21);
  factory_command_state();
  xcmd_command_set_install(&xcmd_command_set());
  check_transcript(command_transcript_dir(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cli, CommandTranscript, testing::ValuesIn(transcripts(command_transcript_dir())), param_name);

}  // namespace
