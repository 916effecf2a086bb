#include "tests/cli/cli_test_support.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/xcli/xcli_session.h"
#include "cli/xcli/xcmd.h"
#include "commands/xc_clear.h"
#include "commands/xc_session.h"
#include "core/ports/board.h"
#include "core/ports/upbmp.h"
#include "tests/support/switch_session.h"

std::string keys_from_notation(const std::string& text) {
  std::string s;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      s += text[i];
      continue;
    }
    char e = text[++i];
    switch (e) {
      case 'r':
        s += '\r';
        break;
      case 'n':
        s += '\n';
        break;
      case 't':
        s += '\t';
        break;
      case 'b':
        s += '\b';
        break;
      case 'e':
        s += '\x1b';
        break;
      case 'u':
        s.append(40, '\b');
        break;
      case '\\':
        s += '\\';
        break;
      case 'x':
        if (i + 2 < text.size()) {
          s += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
          i += 2;
        }
        break;
      default:
        s += '\\';
        s += e;
        break;
    }
  }
  return s;
}

// ---- the test feature ----------------------------------------------------------

void TestFeature::reset() { *this = TestFeature{}; }

TestFeature& test_feature() {
  static TestFeature f;
  return f;
}

namespace {

enum : uint32_t {
  kName = 200,
  kVlan,
  kOffset,
  kMask,
  kMac,
  kIp,
  kPorts,
  kMode,
  kNote,
  kStats,
  kStatsDetail,
  kEntry,
  kLevel,
  kRoute,
  kUntaken,
  kSetInExec,
  kWrongId,
  kFailCode,
  kSecret,
  kBigFirst = 230,
  kSpeed = 300,
  kDescription,
};
constexpr int kBigCount = 50;

constexpr xcmd_enum_choice kModes[] = {{"fast", "Fast mode", 1}, {"slow", "Slow mode", 2}};
constexpr xcmd_enum_choice kSpeeds[] = {{"10", "10 Mb/s", 10}, {"100", "100 Mb/s", 100}, {"auto", "Negotiate", 0}};
// 33 choices: the '?' listing pauses before the 16th and the 32nd.
constexpr xcmd_enum_choice kLevels[] = {
    {"l01", "Level 1", 1}, {"l02", "Level 2", 2}, {"l03", "Level 3", 3}, {"l04", "Level 4", 4},
    {"l05", "Level 5", 5}, {"l06", "Level 6", 6}, {"l07", "Level 7", 7}, {"l08", "Level 8", 8},
    {"l09", "Level 9", 9}, {"l10", "Level 10", 10}, {"l11", "Level 11", 11}, {"l12", "Level 12", 12},
    {"l13", "Level 13", 13}, {"l14", "Level 14", 14}, {"l15", "Level 15", 15}, {"l16", "Level 16", 16},
    {"l17", "Level 17", 17}, {"l18", "Level 18", 18}, {"l19", "Level 19", 19}, {"l20", "Level 20", 20},
    {"l21", "Level 21", 21}, {"l22", "Level 22", 22}, {"l23", "Level 23", 23}, {"l24", "Level 24", 24},
    {"l25", "Level 25", 25}, {"l26", "Level 26", 26}, {"l27", "Level 27", 27}, {"l28", "Level 28", 28},
    {"l29", "Level 29", 29}, {"l30", "Level 30", 30}, {"l31", "Level 31", 31}, {"l32", "Level 32", 32},
    {"l33", "Level 33", 33}};

std::string mac_text(const uint8_t* m) {
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  return buf;
}

uint32_t test_exec(uint32_t id, xcmd_ctx* ctx) {
  TestFeature& f = test_feature();
  uint32_t r = XCMD_OK;
  switch (id) {
    case kName: {
      const char* s = nullptr;
      if ((r = xcmd_param_get(ctx, 0, &s)) != XCMD_OK) return r;
      f.name = s;
      con_printf("test: name \"%s\"\n", s);
      return XCMD_OK;
    }
    case kVlan:
      if ((r = xcmd_param_get(ctx, 0, &f.vlan)) != XCMD_OK) return r;
      con_printf("test: vlan %u\n", f.vlan);
      return XCMD_OK;
    case kOffset: {
      uint32_t v = 0;
      if ((r = xcmd_param_get(ctx, 0, &v)) != XCMD_OK) return r;
      f.offset = static_cast<int32_t>(v);
      con_printf("test: offset %d\n", f.offset);
      return XCMD_OK;
    }
    case kMask:
      if ((r = xcmd_param_get(ctx, 0, &f.mask)) != XCMD_OK) return r;
      con_printf("test: mask %u\n", f.mask);
      return XCMD_OK;
    case kMac:
      if ((r = xcmd_param_get(ctx, 0, f.mac.data())) != XCMD_OK) return r;
      con_printf("test: mac %s\n", mac_text(f.mac.data()).c_str());
      return XCMD_OK;
    case kIp: {
      char ip[16];
      if ((r = xcmd_param_get(ctx, 0, ip)) != XCMD_OK) return r;
      f.ip = ip;
      con_printf("test: ip %s\n", ip);
      return XCMD_OK;
    }
    case kPorts: {
      UserPortBitmap* set = nullptr;
      if ((r = xcmd_param_get(ctx, 0, &set)) != XCMD_OK) return r;
      con_printf("test: ports");
      for (int32_t p = 1; p <= 26; ++p) {
        f.ports[static_cast<size_t>(p)] = upbmp_test(set, p) == 1;
        if (f.ports[static_cast<size_t>(p)]) con_printf(" %d", p);
      }
      con_printf("\n");
      return XCMD_OK;
    }
    case kMode:
      if ((r = xcmd_param_get(ctx, 0, &f.mode)) != XCMD_OK) return r;
      con_printf("test: mode %u\n", f.mode);
      return XCMD_OK;
    case kNote: {
      char note[41];
      if ((r = xcmd_param_get(ctx, 0, note)) != XCMD_OK) return r;
      f.note = note;
      con_printf("test: note \"%s\"\n", note);
      return XCMD_OK;
    }
    case kStats:
      con_printf("test: stats\n");
      return XCMD_OK;
    case kStatsDetail:
      con_printf("test: stats detail\n");
      return XCMD_OK;
    case kEntry: {
      uint32_t index = 0;
      const char* s = nullptr;
      if ((r = xcmd_param_get(ctx, 0, &index)) != XCMD_OK) return r;
      if ((r = xcmd_param_get(ctx, 1, &s)) != XCMD_OK) return r;
      f.entries[index - 1] = s;
      con_printf("test: entry %u \"%s\"\n", index, s);
      return XCMD_OK;
    }
    case kLevel: {
      uint32_t v = 0;
      if ((r = xcmd_param_get(ctx, 0, &v)) != XCMD_OK) return r;
      con_printf("test: level %u\n", v);
      return XCMD_OK;
    }
    case kRoute: {
      char ip[16];
      if ((r = xcmd_param_get(ctx, 0, ip)) != XCMD_OK) return r;
      con_printf("test: route %s\n", ip);
      return XCMD_OK;
    }
    case kUntaken:
      con_printf("test: acted without reading\n");
      return XCMD_OK;
    case kSetInExec: {
      uint32_t v = 0;
      if ((r = xcmd_param_get(ctx, 0, &v)) != XCMD_OK) return r;
      con_printf("test: set gives %u\n", xcmd_param_set(ctx, 0, 1));
      return XCMD_OK;
    }
    case kFailCode: {
      uint32_t v = 0;
      if ((r = xcmd_param_get(ctx, 0, &v)) != XCMD_OK) return r;
      return v;
    }
    case kSecret: {
      const char* s = nullptr;
      if ((r = xcmd_param_get(ctx, 0, &s)) != XCMD_OK) return r;
      con_printf("test: secret of %zu characters\n", std::strlen(s));
      return XCMD_OK;
    }
    default:
      if (id >= kBigFirst && id < kBigFirst + kBigCount) {
        con_printf("test: big %u\n", id - kBigFirst + 1);
        return XCMD_OK;
      }
      return XCMD_E_WRONG_COMMAND;
  }
}

uint32_t set_text(xcmd_ctx* ctx, uint32_t id, const std::string& s) {
  return xcmd_param_set(ctx, id, reinterpret_cast<xcmd_value>(s.c_str()));
}

uint32_t test_save(uint32_t id, uint32_t instance, xcmd_ctx* ctx) {
  TestFeature& f = test_feature();
  uint32_t r;
  switch (id) {
    case kName:
      if (f.name.empty()) return XCMD_SAVE_END;
      return (r = set_text(ctx, 0, f.name)) != XCMD_OK ? r : XCMD_SAVE_LAST;
    case kVlan:
      if (f.vlan == 1) return XCMD_SAVE_END;
      return (r = xcmd_param_set(ctx, 0, f.vlan)) != XCMD_OK ? r : XCMD_SAVE_LAST;
    case kOffset:
      if (f.offset == 0) return XCMD_SAVE_END;
      return (r = xcmd_param_set(ctx, 0, static_cast<uint32_t>(f.offset))) != XCMD_OK ? r : XCMD_SAVE_LAST;
    case kMask:
      if (f.mask == 0) return XCMD_SAVE_END;
      return (r = xcmd_param_set(ctx, 0, f.mask)) != XCMD_OK ? r : XCMD_SAVE_LAST;
    case kMac:
      if (f.mac == std::array<uint8_t, 6>{}) return XCMD_SAVE_END;
      return (r = xcmd_param_set(ctx, 0, reinterpret_cast<xcmd_value>(f.mac.data()))) != XCMD_OK ? r : XCMD_SAVE_LAST;
    case kIp:
      if (f.ip.empty()) return XCMD_SAVE_END;
      return (r = set_text(ctx, 0, f.ip)) != XCMD_OK ? r : XCMD_SAVE_LAST;
    case kPorts: {
      bool any = false;
      for (bool b : f.ports) any = any || b;
      if (!any) return XCMD_SAVE_END;
      UserPortBitmap set;
      upbmp_alloc(&set, 26);
      for (int32_t p = 1; p <= 26; ++p)
        if (f.ports[static_cast<size_t>(p)]) upbmp_add(&set, p);
      r = xcmd_param_set(ctx, 0, reinterpret_cast<xcmd_value>(&set));
      upbmp_free(&set);
      return r != XCMD_OK ? r : XCMD_SAVE_LAST;
    }
    case kMode:
      if (f.mode == 0) return XCMD_SAVE_END;
      return (r = xcmd_param_set(ctx, 0, f.mode)) != XCMD_OK ? r : XCMD_SAVE_LAST;
    case kNote:
      if (f.note.empty()) return XCMD_SAVE_END;
      return (r = set_text(ctx, 0, f.note)) != XCMD_OK ? r : XCMD_SAVE_LAST;
    case kEntry: {
      // One line per used slot.
      if (instance >= f.entries.size()) return XCMD_SAVE_END;
      const bool last = instance + 1 == f.entries.size();
      if (f.entries[instance].empty()) return last ? XCMD_SAVE_END : XCMD_SAVE_SKIP;
      if ((r = xcmd_param_set(ctx, 0, instance + 1)) != XCMD_OK) return r;
      if ((r = set_text(ctx, 1, f.entries[instance])) != XCMD_OK) return r;
      return last ? XCMD_SAVE_LAST : XCMD_SAVE_NEXT;
    }
    default:
      return XCMD_SAVE_END;
  }
}

uint32_t test_interface_exec(uint32_t id, xcmd_ctx* ctx) {
  TestFeature& f = test_feature();
  auto port = static_cast<size_t>(xc_interface_port(ctx));
  uint32_t r;
  if (id == kSpeed) {
    uint32_t v = 0;
    if ((r = xcmd_param_get(ctx, 0, &v)) != XCMD_OK) return r;
    f.speed[port] = v;
    con_printf("test: port %zu speed %u\n", port, v);
    return XCMD_OK;
  }
  if (id == kDescription) {
    const char* s = nullptr;
    if ((r = xcmd_param_get(ctx, 0, &s)) != XCMD_OK) return r;
    f.description[port] = s;
    con_printf("test: port %zu description \"%s\"\n", port, s);
    return XCMD_OK;
  }
  return XCMD_E_WRONG_COMMAND;
}

uint32_t test_interface_save(uint32_t id, uint32_t, xcmd_ctx* ctx) {
  TestFeature& f = test_feature();
  auto port = static_cast<size_t>(xc_interface_save_port(ctx));
  uint32_t r;
  if (id == kSpeed) {
    if (f.speed[port] == 0) return XCMD_SAVE_END;
    return (r = xcmd_param_set(ctx, 0, f.speed[port])) != XCMD_OK ? r : XCMD_SAVE_LAST;
  }
  if (id == kDescription) {
    if (f.description[port].empty()) return XCMD_SAVE_END;
    return (r = set_text(ctx, 0, f.description[port])) != XCMD_OK ? r : XCMD_SAVE_LAST;
  }
  return XCMD_E_WRONG_COMMAND;
}

int test_interface_probe(int32_t uport) {
  const TestFeature& f = test_feature();
  auto p = static_cast<size_t>(uport);
  return p < f.speed.size() && (f.speed[p] != 0 || !f.description[p].empty()) ? 1 : 0;
}

// Save handler of commands that never appear in the running configuration.
uint32_t never_saved(uint32_t, uint32_t, xcmd_ctx*) { return XCMD_SAVE_END; }

const XcmdRow kTestRows[] = {
    {kName,
     {xkw("test", "Test settings"), xkw("name", "Set the name"), xword(0, nullptr, "Enter a name", 1, 8)},
     test_exec,
     test_save},
    {kVlan,
     {xkw("test", "Test settings"), xkw("vlan", "Set the VLAN"), xint(0, "<1..4094>", "Enter a VLAN ID", 1, 4094)},
     test_exec,
     test_save},
    {kOffset,
     {xkw("test", "Test settings"), xkw("offset", "Set the offset"),
      xint(0, "<-100..100>", "Enter an offset", -100, 100, kXcmdSigned)},
     test_exec,
     test_save},
    {kMask,
     {xkw("test", "Test settings"), xkw("mask", "Set the mask"),
      xint(0, "<0x0..0xffff>", nullptr, 0, 0xffff, kXcmdHex)},
     test_exec,
     test_save},
    {kMac,
     {xkw("test", "Test settings"), xkw("mac", "Set the MAC address"),
      xtyped(0, "mac address", "Enter a MAC address", &xc_type_macaddr)},
     test_exec,
     test_save},
    {kIp,
     {xkw("test", "Test settings"), xkw("ip", "Set the address"),
      xtyped(0, "A.B.C.D", "Enter an address", &xc_type_ipstr)},
     test_exec,
     test_save},
    {kPorts,
     {xkw("test", "Test settings"), xkw("ports", "Set the ports"),
      xtyped(0, "1-24,g1-g2", "Enter ports list(1,3-5,7,9-11)", &xc_type_uportlist)},
     test_exec,
     test_save},
    {kMode, {xkw("test", "Test settings"), xkw("mode", "Set the mode"), xchoice(0, kModes)}, test_exec, test_save},
    {kNote,
     {xkw("test", "Test settings"), xkw("note", "Set the note"),
      xline(0, nullptr, "Enter a note", 1, 40, kXcmdIntoBuffer)},
     test_exec,
     test_save},
    {kStats, {xkw("test", "Test settings"), xkw("stats", "Show counters")}, test_exec, never_saved},
    {kStatsDetail,
     {xkw("test", "Test settings"), xkw("stats", "Show counters"), xkw("detail", "Every counter")},
     test_exec,
     never_saved},
    {kEntry,
     {xkw("test", "Test settings"), xkw("entry", "Set a table entry"), xint(0, "<1..8>", "Entry index", 1, 8),
      xkw("name", "Entry name"), xword(1, nullptr, "Enter a name", 1, 16)},
     test_exec,
     test_save},
    {kLevel, {xkw("test", "Test settings"), xkw("level", "Set a level"), xchoice(0, kLevels)}, test_exec, never_saved},
    {kRoute,
     {xkw("test", "Test settings"), xkw("route", "Add a route"),
      xtyped(0, nullptr, "Enter the gateway", &xc_type_ipstr, kXcmdRestOfLine)},
     test_exec,
     never_saved},
    {kUntaken,
     {xkw("test", "Test settings"), xkw("untaken", "Leaves its parameter"), xint(0, nullptr, nullptr, 1, 9)},
     test_exec,
     never_saved},
    {kSetInExec,
     {xkw("test", "Test settings"), xkw("setinexec", "Sets a parameter"), xint(0, nullptr, nullptr, 1, 9)},
     test_exec,
     never_saved},
    {kFailCode,
     {xkw("test", "Test settings"), xkw("fail", "Returns a code"), xint(0, nullptr, nullptr, 0, 99)},
     test_exec,
     never_saved},
    {kSecret,
     {xkw("test", "Test settings"), xkw("secret", "Set a secret"),
      xword(0, "<secret>", "Enter the secret", 1, 16, kXcmdSecret)},
     test_exec,
     never_saved},
};

// 50 alternatives: the '?' listing pauses before the 22nd and the 45th.
constexpr const char* kBigNames[kBigCount] = {
    "k01", "k02", "k03", "k04", "k05", "k06", "k07", "k08", "k09", "k10",
    "k11", "k12", "k13", "k14", "k15", "k16", "k17", "k18", "k19", "k20",
    "k21", "k22", "k23", "k24", "k25", "k26", "k27", "k28", "k29", "k30",
    "k31", "k32", "k33", "k34", "k35", "k36", "k37", "k38", "k39", "k40",
    "k41", "k42", "k43", "k44", "k45", "k46", "k47", "k48", "k49", "k50"};
#define BIG_ROW(i) \
  { kBigFirst + (i), {xkw("big", "Many keywords"), xkw(kBigNames[i], "A keyword")}, test_exec, never_saved }
const XcmdRow kBigRows[] = {
    BIG_ROW(0), BIG_ROW(1), BIG_ROW(2), BIG_ROW(3), BIG_ROW(4), BIG_ROW(5), BIG_ROW(6),
    BIG_ROW(7), BIG_ROW(8), BIG_ROW(9), BIG_ROW(10), BIG_ROW(11), BIG_ROW(12), BIG_ROW(13),
    BIG_ROW(14), BIG_ROW(15), BIG_ROW(16), BIG_ROW(17), BIG_ROW(18), BIG_ROW(19), BIG_ROW(20),
    BIG_ROW(21), BIG_ROW(22), BIG_ROW(23), BIG_ROW(24), BIG_ROW(25), BIG_ROW(26), BIG_ROW(27),
    BIG_ROW(28), BIG_ROW(29), BIG_ROW(30), BIG_ROW(31), BIG_ROW(32), BIG_ROW(33), BIG_ROW(34),
    BIG_ROW(35), BIG_ROW(36), BIG_ROW(37), BIG_ROW(38), BIG_ROW(39), BIG_ROW(40), BIG_ROW(41),
    BIG_ROW(42), BIG_ROW(43), BIG_ROW(44), BIG_ROW(45), BIG_ROW(46), BIG_ROW(47), BIG_ROW(48),
    BIG_ROW(49)};
#undef BIG_ROW

const XcmdRow kTestInterfaceRows[] = {
    {kSpeed, {xkw("speed", "Set the speed"), xchoice(0, kSpeeds)}, test_interface_exec, test_interface_save},
    {kDescription,
     {xkw("description", "Describe the port"), xline(0, nullptr, "Enter a text", 1, 32)},
     test_interface_exec,
     test_interface_save},
};

}  // namespace

const XcmdCommandSet& test_command_set() {
  static const XcmdGroup groups[] = {
      xc_session_global,
      xc_clear_global,
      xc_session_configure,
      {"test", XcmdModeId::configure, kTestRows},
      {"big", XcmdModeId::configure, kBigRows},
      xc_session_interface,
      {"test-interface", XcmdModeId::interface, kTestInterfaceRows, {}, test_interface_probe},
  };
  static constexpr const char* kGlobalRoot[] = {"clear", "configuration", "copy", "exit", "help",  "logout",
                                                "ping",  "reload",        "save", "show", "telnet"};
  static constexpr const char* kConfigRoot[] = {"exit"};
  static const XcmdCommandSet set = {groups, {kGlobalRoot, kConfigRoot, kConfigRoot}};
  return set;
}

void install_test_command_set() {
  board_select_port_map(1u << 21);
  test_feature().reset();
  xcmd_command_set_install(&test_command_set());
}

std::string configure_lines(const std::string& lines) {
  return switch_session("configuration\r" + lines + "exit\rexit\r");
}

std::string running_config_text() {
  std::vector<char> buf(65536);
  auto len = static_cast<uint32_t>(buf.size());
  // (No test framework here: the fuzz targets link this file too.)
  if (xcli_config_build(buf.data(), &len) != XCMD_OK) return "<running configuration not built>";
  return std::string(buf.data(), len);
}
