// The engine's contracts: trees built from rows, matching, parameter access,
// per-command memory, the writer and the text reader, and lines of any bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli/xcli/xcli_config.h"
#include "cli/xcli/xcmd.h"
#include "cli/xcli/xcmd_tree.h"
#include "cli/xcli/xcmd_types.h"
#include "core/config/serialize.h"
#include "platform/kit/sal.h"
#include "tests/cli/cli_test_support.h"

namespace {

// ---- a small command set of its own ---------------------------------------------------

std::vector<uint32_t> g_ran;
uint32_t g_get_twice = 0;

uint32_t rec_exec(uint32_t id, xcmd_ctx* ctx) {
  g_ran.push_back(id);
  for (uint32_t p = 0; p < 4; ++p) {
    uint32_t v[4];
    xcmd_param_get(ctx, p, v);
  }
  if (g_get_twice != 0) {
    uint32_t v;
    g_get_twice = xcmd_param_get(ctx, 0, &v);
  }
  return XCMD_OK;
}

enum class Save { none, last, skip_then_last, unset, code22, newline_text, get_in_save };
Save g_save = Save::none;
uint32_t g_save_get = 0;

uint32_t knob_save(uint32_t id, uint32_t instance, xcmd_ctx* ctx) {
  switch (g_save) {
    case Save::none:
      return XCMD_SAVE_END;
    case Save::last:
      xcmd_param_set(ctx, 0, reinterpret_cast<xcmd_value>("value"));
      return XCMD_SAVE_LAST;
    case Save::skip_then_last:
      if (instance == 0) return XCMD_SAVE_SKIP;
      xcmd_param_set(ctx, 0, reinterpret_cast<xcmd_value>(instance == 1 ? "one" : "two"));
      return XCMD_SAVE_LAST;
    case Save::unset:
      return XCMD_SAVE_LAST;
    case Save::code22:
      xcmd_param_set(ctx, 0, reinterpret_cast<xcmd_value>("kept"));
      return XCMD_E_WRONG_COMMAND;
    case Save::newline_text: {
      // A line type takes a pointer it cannot refuse for its blanks; a line
      // end in the text must still never reach the written configuration.
      return xcmd_param_set(ctx, 0, reinterpret_cast<xcmd_value>("a\nb")) == XCMD_OK ? XCMD_SAVE_LAST : XCMD_SAVE_LAST;
    }
    case Save::get_in_save: {
      uint32_t v;
      g_save_get = xcmd_param_get(ctx, 0, &v);
      return XCMD_SAVE_END;
    }
  }
  return id == 0 ? XCMD_SAVE_END : XCMD_SAVE_END;
}

uint32_t no_save(uint32_t, uint32_t, xcmd_ctx*) { return XCMD_SAVE_END; }

constexpr xcmd_enum_choice kOnOff[] = {{"on", nullptr, 1}, {"off", nullptr, 0}};

const XcmdRow kRows[] = {
    {0, {xkw("knob"), xword(0, nullptr, nullptr, 1, 20)}, rec_exec, knob_save},
    {1, {xkw("alpha"), xkw("x")}, rec_exec, no_save},
    {2, {xkw("alpha"), xkw("y"), xint(0, nullptr, nullptr, 1, 9)}, rec_exec, no_save},
    {3, {xkw("chain"), xkw("one"), xkw("two")}, rec_exec, no_save},
    {4, {xkw("opt")}, rec_exec, no_save},
    {5, {xkw("opt"), xkw("more")}, rec_exec, no_save},
    {6, {xkw("flag"), xchoice(0, kOnOff), xint(1, nullptr, nullptr, 1, 9)}, rec_exec, no_save},
    {7, {xkw("range"), xkw("from"), xint(0, nullptr, nullptr, 1, 9)}, rec_exec, no_save},
    {8, {xkw("range"), xkw("to"), xint(0, nullptr, nullptr, 1, 9)}, rec_exec, no_save},
    // Refused: a keyword where "alpha y" has a parameter; a second id 1; no
    // save handler; a parameter first; the same words as row 4.
    {9, {xkw("alpha"), xkw("y"), xkw("z")}, rec_exec, no_save},
    {1, {xkw("other")}, rec_exec, no_save},
    {10, {xkw("nosave")}, rec_exec, nullptr},
    {11, {xint(0, nullptr, nullptr, 1, 9)}, rec_exec, no_save},
    {12, {xkw("opt")}, rec_exec, no_save},
    {13, {xkw("alpha"), xkw("y"), xint(0, nullptr, nullptr, 1, 8)}, rec_exec, no_save},
};

const XcmdGroup kGroups[] = {{"engine", XcmdModeId::configure, kRows}};
constexpr const char* kOrder[] = {"range", "opt"};
const XcmdCommandSet kSet = {kGroups, {{{}, kOrder, {}}}};

// A line source over fixed lines.
struct LineReader {
  xcmd_reader base;
  std::vector<std::string> lines;
  size_t next = 0;
  std::vector<uint32_t> errors;
  std::string current;
};

LineReader make_reader(std::vector<std::string> lines, uint32_t nul) {
  LineReader r{};
  r.base.enter = [](xcmd_reader*, const char*) -> uint32_t { return XCMD_OK; };
  r.base.leave = [](xcmd_reader*) -> uint32_t { return XCMD_OK; };
  r.base.error = [](xcmd_reader* b, uint32_t code, const char*, uint32_t) {
    reinterpret_cast<LineReader*>(b)->errors.push_back(code);
  };
  r.base.next = [](xcmd_reader* b, char** line, uint32_t* length, uint32_t* action) -> uint32_t {
    auto* lr = reinterpret_cast<LineReader*>(b);
    if (lr->next >= lr->lines.size()) return XCMD_EXIT_MODE;
    lr->current = lr->lines[lr->next++];
    *line = lr->current.data();
    *length = static_cast<uint32_t>(lr->current.size());
    *action = XCMD_ACTION_EXECUTE;
    return XCMD_OK;
  };
  r.base.lines_end_with_nul = nul;
  r.lines = std::move(lines);
  return r;
}

class Engine : public testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    installed_ = xcmd_command_set_install(&kSet);
    testing::internal::GetCapturedStdout();
    g_ran.clear();
    g_save = Save::none;
    g_get_twice = 0;
  }
  uint32_t run(const std::string& text, uint32_t nul = 1) {
    LineReader r = make_reader({}, nul);
    std::string line = text;
    return xcmd_execute_line(XCMD_ACTION_EXECUTE, xcmd_mode_get(XcmdModeId::configure), line.data(),
                             static_cast<uint32_t>(line.size()), 0, &r.base, nullptr);
  }
  uint32_t installed_ = 0;
};

const xcmd_link* find_alt(const xcmd_node_alt* alt, const char* name) {
  for (uint32_t i = 0; i < alt->count; ++i) {
    const xcmd_link& l = alt->alternatives[i];
    if (xcmd_link_kind(&l) == XCMD_KEYWORD &&
        std::strcmp(static_cast<const xcmd_node_keyword*>(l.node)->name, name) == 0)
      return &l;
  }
  return nullptr;
}

TEST_F(Engine, TreeShapeFollowsTheRows) {
  EXPECT_EQ(installed_, XCMD_E_TREE);  // the refused rows
  const xcmd_mode* m = xcmd_mode_get(XcmdModeId::configure);
  ASSERT_EQ(xcmd_link_kind(&m->root), XCMD_ALT);
  const auto* root = static_cast<const xcmd_node_alt*>(m->root.node);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < root->count; ++i)
    names.push_back(static_cast<const xcmd_node_keyword*>(root->alternatives[i].node)->name);
  EXPECT_EQ(names, (std::vector<std::string>{"range", "opt", "knob", "alpha", "chain", "flag"}));
  EXPECT_EQ(xcmd_mode_command_count(XcmdModeId::configure), 9u);

  // Where rows part on keywords: an ALT; a lone keyword: KEYWORD2; a row
  // that ends where another goes on: END_OPTIONAL in the ALT.
  const auto* alpha = static_cast<const xcmd_node_keyword*>(find_alt(root, "alpha")->node);
  EXPECT_EQ(alpha->flags, kXcmdFlagsConfig);
  EXPECT_EQ(xcmd_link_kind(&alpha->next), XCMD_ALT);
  const auto* chain = static_cast<const xcmd_node_keyword*>(find_alt(root, "chain")->node);
  ASSERT_EQ(xcmd_link_kind(&chain->next), XCMD_KEYWORD2);
  EXPECT_EQ(xcmd_link_kind(&static_cast<const xcmd_node_keyword2*>(chain->next.node)->next), XCMD_KEYWORD2);
  const auto* opt = static_cast<const xcmd_node_keyword*>(find_alt(root, "opt")->node);
  ASSERT_EQ(xcmd_link_kind(&opt->next), XCMD_ALT);
  const auto* opt_alt = static_cast<const xcmd_node_alt*>(opt->next.node);
  ASSERT_EQ(opt_alt->count, 2u);
  EXPECT_EQ(xcmd_link_kind(&opt_alt->alternatives[0]), XCMD_KEYWORD);
  EXPECT_EQ(xcmd_link_kind(&opt_alt->alternatives[1]), XCMD_END_OPTIONAL);
  const auto* knob = static_cast<const xcmd_node_keyword*>(find_alt(root, "knob")->node);
  EXPECT_EQ(xcmd_link_kind(&knob->next), XCMD_WORD);
}

TEST_F(Engine, RefusedRowsLeaveTheOthersUsable) {
  EXPECT_EQ(run("alpha y 5"), XCMD_OK);
  EXPECT_EQ(run("alpha y 9"), XCMD_OK);
  EXPECT_EQ(run("alpha y z"), XCMD_E_NO_ALTERNATIVE);
  EXPECT_EQ(run("other"), XCMD_E_NO_ALTERNATIVE);
  EXPECT_EQ(run("nosave"), XCMD_E_NO_ALTERNATIVE);
  EXPECT_EQ(run("opt"), XCMD_OK);
  EXPECT_EQ(run("opt more"), XCMD_OK);
  EXPECT_EQ(g_ran, (std::vector<uint32_t>{2, 2, 4, 5}));
}

TEST_F(Engine, MatchingResults) {
  struct Case {
    const char* line;
    uint32_t result;
  };
  const Case cases[] = {
      {"", XCMD_E_NO_ALTERNATIVE},
      {"   ", XCMD_E_NO_ALTERNATIVE},
      {"nothing", XCMD_E_NO_ALTERNATIVE},
      {"alpha", XCMD_E_NO_ALTERNATIVE},
      {"alpha y", XCMD_E_NO_ALTERNATIVE},
      {"alpha y 10", XCMD_E_RANGE},
      {"alpha y 1x", XCMD_E_NO_ALTERNATIVE},
      {"alpha x extra", XCMD_E_NO_ALTERNATIVE},
      {"knob 123456789012345678901", XCMD_E_LENGTH},
      {"chain one", XCMD_E_NO_ALTERNATIVE},
      {"chain one two", XCMD_OK},
      {"\tchain  one\ttwo  ", XCMD_OK},
      {"flag on 3", XCMD_OK},
      {"flag of 3", XCMD_E_NO_ALTERNATIVE},
      {"?chain one two", XCMD_OK},
      {"Chain one two", XCMD_E_NO_ALTERNATIVE},
      {"chain one two\r\n", XCMD_OK},
      // The words of one alternative never feed the next one: "range to"
      // fails on "from 5" after "range" matched.
      {"range from 5", XCMD_OK},
      {"range to from 5", XCMD_E_NO_ALTERNATIVE},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.line), c.result) << '"' << c.line << '"';
}

TEST_F(Engine, ExSelectsTheFirstAlternativeOnlyOnInteractiveLines) {
  EXPECT_EQ(run("ex", 1), XCMD_E_NO_ALTERNATIVE);  // "range" needs more words
  EXPECT_EQ(run("ex", 0), XCMD_E_NO_ALTERNATIVE);
  EXPECT_EQ(run("opt ex", 1), XCMD_OK);  // "more", the only keyword after "opt"
  EXPECT_EQ(run("opt ex", 0), XCMD_E_NO_ALTERNATIVE);
  // "e" stands for the one-character keyword "x" after "alpha", but only on
  // an interactive line.
  EXPECT_EQ(run("alpha e", 1), XCMD_OK);
  EXPECT_EQ(run("alpha e", 0), XCMD_E_NO_ALTERNATIVE);
  EXPECT_EQ(g_ran, (std::vector<uint32_t>{5, 1}));
}

TEST_F(Engine, ParameterTakenTwiceGives17) {
  g_get_twice = 1;
  EXPECT_EQ(run("alpha y 3"), XCMD_OK);
  EXPECT_EQ(g_get_twice, XCMD_E_PARAM_GET);
}

TEST_F(Engine, ParameterGetInASaveHandlerGives17) {
  g_save = Save::get_in_save;
  char buf[64];
  uint32_t len = sizeof buf;
  EXPECT_EQ(xcli_config_build(buf, &len), XCMD_OK);
  EXPECT_EQ(g_save_get, XCMD_E_PARAM_GET);
}

TEST_F(Engine, EmptyRootRejectsEveryLine) {
  LineReader r = make_reader({}, 1);
  std::string line = "exit";
  EXPECT_EQ(
      xcmd_execute_line(XCMD_ACTION_EXECUTE, xcmd_mode_get(XcmdModeId::interface), line.data(), 4, 0, &r.base, nullptr),
      XCMD_E_NO_ALTERNATIVE);
}

TEST_F(Engine, DispatchAndModeEnterRefuseWhatTheyCannotUse) {
  xcmd_ctx ctx{};
  const xcmd_mode* m = xcmd_mode_get(XcmdModeId::configure);
  EXPECT_EQ(xcmd_link_dispatch(4, &m->root, &ctx), XCMD_E_ARGUMENT);
  EXPECT_EQ(xcmd_link_dispatch(0, nullptr, &ctx), XCMD_E_ARGUMENT);
  EXPECT_EQ(xcmd_link_dispatch(0, &m->root, nullptr), XCMD_E_ARGUMENT);
  xcmd_link no_kind{nullptr, m->root.node};
  EXPECT_EQ(xcmd_link_dispatch(0, &no_kind, &ctx), XCMD_E_NO_OPERATION);
  static const xcmd_enum_choice c{"x", nullptr, 0};
  xcmd_link choice{xcmd_kind(XCMD_CHOICE), &c};
  EXPECT_EQ(xcmd_link_dispatch(0, &choice, &ctx), XCMD_E_NO_OPERATION);
  ctx.action = 7;
  EXPECT_EQ(xcmd_link_dispatch(0, &m->root, &ctx), XCMD_E_NO_OPERATION);

  EXPECT_EQ(xcmd_mode_enter("p", nullptr), XCMD_E_NO_SESSION);
  xcmd_ctx write{};
  write.op = XCMD_CTX_WRITE;
  EXPECT_EQ(xcmd_mode_enter("p", &write), XCMD_E_NO_SESSION);
  xcmd_ctx exec{};
  exec.op = XCMD_CTX_EXEC;
  EXPECT_EQ(xcmd_mode_enter("p", &exec), XCMD_E_NO_SESSION);
  EXPECT_EQ(xcmd_param_get(&write, 0, nullptr), XCMD_E_PARAM_GET);
  EXPECT_EQ(xcmd_param_set(&exec, 0, 0), XCMD_E_PARAM_SET);
}

TEST(PerCommandMemory, KeepsBlocksBySizeAndKey) {
  xcmd_pcmem* list = nullptr;
  xcmd_session session{nullptr, nullptr, &list};
  xcmd_ctx ctx{};
  ctx.op = XCMD_CTX_EXEC;
  ctx.session = &session;
  auto* a = static_cast<uint32_t*>(xcmd_pcmem_alloc(&ctx, 1, 8));
  ASSERT_NE(a, nullptr);
  a[0] = 42;
  EXPECT_EQ(xcmd_pcmem_alloc(&ctx, 1, 4), a);  // smaller: the same data, contents kept
  EXPECT_EQ(a[0], 42u);
  EXPECT_EQ(xcmd_pcmem_size(&ctx, 1), 8u);
  auto* b = static_cast<uint32_t*>(xcmd_pcmem_alloc(&ctx, 1, 64));  // larger: a new block
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(xcmd_pcmem_size(&ctx, 1), 64u);
  EXPECT_EQ(xcmd_pcmem_find(&ctx, 1), b);
  EXPECT_EQ(xcmd_pcmem_find(&ctx, 2), nullptr);
  EXPECT_EQ(xcmd_pcmem_size(&ctx, 2), 0u);
  ASSERT_NE(xcmd_pcmem_alloc(&ctx, 2, 4), nullptr);
  xcmd_pcmem_free(&ctx, 1);
  EXPECT_EQ(xcmd_pcmem_find(&ctx, 1), nullptr);
  xcmd_pcmem_free(&ctx, 1);
  EXPECT_NE(xcmd_pcmem_find(&ctx, 2), nullptr);
  sal_alloc_fail_next(1, "xcmd_pcmem");
  EXPECT_EQ(xcmd_pcmem_alloc(&ctx, 3, 4), nullptr);
  sal_alloc_fail_next(0);
  xcmd_pcmem_release(&list);
  EXPECT_EQ(list, nullptr);
  xcmd_ctx no_list{};
  EXPECT_EQ(xcmd_pcmem_alloc(&no_list, 1, 4), nullptr);
}

// ---- the writer -----------------------------------------------------------------------

std::string build(uint32_t size, uint32_t* result) {
  std::vector<char> buf(size + 1, '#');
  uint32_t len = size;
  *result = xcli_config_build(buf.data(), &len);
  EXPECT_EQ(buf[len], '\0');
  return std::string(buf.data(), len);
}

TEST_F(Engine, WriterFramesLinesAndErrors) {
  uint32_t r;
  EXPECT_EQ(build(64, &r), "!\n");
  EXPECT_EQ(r, XCMD_OK);
  g_save = Save::last;
  EXPECT_EQ(build(64, &r), "!\nknob value\n!\n");
  g_save = Save::skip_then_last;
  EXPECT_EQ(build(64, &r), "!\nknob one\n!\n");
  g_save = Save::unset;
  EXPECT_EQ(build(64, &r), "!\n!ERROR(18): knob <param>\n!\n");
  EXPECT_EQ(r, XCMD_OK);
  g_save = Save::code22;
  EXPECT_EQ(build(64, &r), "!\n!ERROR(22): knob kept\n!\n");
  g_save = Save::newline_text;
  EXPECT_EQ(build(64, &r), "!\n!ERROR(19): knob <param>\n!\n");
}

TEST_F(Engine, WriterNeedsRoomForTheNul) {
  g_save = Save::last;
  uint32_t r;
  const std::string full = "!\nknob value\n!\n";
  EXPECT_EQ(build(static_cast<uint32_t>(full.size() + 1), &r), full);
  EXPECT_EQ(r, XCMD_OK);
  std::string cut = build(static_cast<uint32_t>(full.size()), &r);
  EXPECT_EQ(r, XCMD_E_WRITER_FULL);
  EXPECT_EQ(cut, "!\nknob value\n");
  build(1, &r);
  EXPECT_EQ(r, XCMD_E_WRITER_FULL);
}

TEST(Writer, ContractsOfItsOperations) {
  XcliConfigWriter w;
  char buf[32];
  EXPECT_EQ(xcli_config_writer_init(nullptr, buf, 8), XCMD_E_ARGUMENT);
  EXPECT_EQ(xcli_config_writer_init(&w, buf, 0), XCMD_E_ARGUMENT);
  EXPECT_EQ(xcli_config_writer_init(&w, nullptr, 8), XCMD_E_ARGUMENT);
  ASSERT_EQ(xcli_config_writer_init(&w, buf, sizeof buf), XCMD_OK);
  EXPECT_EQ(w.write(&w, "a", 1), XCMD_E_STREAM);  // before enter
  EXPECT_EQ(w.newline(&w), XCMD_E_STREAM);
  EXPECT_EQ(w.leave(&w), XCMD_E_STREAM);
  ASSERT_EQ(w.enter(&w), XCMD_OK);
  EXPECT_EQ(w.write(&w, "a\rb", 3), XCMD_E_STREAM);
  EXPECT_EQ(w.write(&w, "ab", 0), XCMD_OK);
  EXPECT_EQ(w.write(&w, "top", 3), XCMD_OK);
  ASSERT_EQ(w.enter(&w), XCMD_OK);
  EXPECT_EQ(w.write(&w, "in", 2), XCMD_OK);
  EXPECT_EQ(w.leave(&w), XCMD_OK);
  EXPECT_EQ(w.leave(&w), XCMD_OK);
  EXPECT_EQ(std::string(buf, w.used), "!\ntop\n in\n!\n");
}

// ---- the reader -----------------------------------------------------------------------

class Loading : public testing::Test {
 protected:
  void SetUp() override {
    install_test_command_set();
    scope_ = std::make_unique<ConsoleScope>(console_);
  }
  void TearDown() override { scope_.reset(); }
  uint32_t load(const std::string& text) { return xcli_config_load(text.data(), static_cast<uint32_t>(text.size())); }
  MemConsole console_;
  std::unique_ptr<ConsoleScope> scope_;
};

TEST_F(Loading, IndentationGivesTheNesting) {
  TestFeature& f = test_feature();
  EXPECT_EQ(load("!\ninterface 3\n speed 10\n  speed 100\n!\ninterface 4\n description four\ntest vlan 7\n"), XCMD_OK);
  EXPECT_EQ(f.speed[3], 10u);  // the block indented by two was ignored
  EXPECT_EQ(f.description[4], "four");
  EXPECT_EQ(f.vlan, 7u);  // after an implicit exit from port 4's block
  // Errors are not reported and do not stop the load.
  EXPECT_EQ(load("test vlan 9999\ntest bogus\n\r\n\n? test name q\r\n"), XCMD_OK);
  EXPECT_EQ(f.name, "q");
  EXPECT_EQ(console_.output().find("% Error"), std::string::npos);
}

TEST_F(Loading, TextEndingInsideABlockEndsTheBlock) {
  EXPECT_EQ(load("interface 5\n speed 100"), XCMD_OK);
  EXPECT_EQ(test_feature().speed[5], 100u);
  EXPECT_EQ(load("interface 5\n"), XCMD_OK);
}

// A word or a line the switch keeps and shows again: with a control
// character (C0, DEL, C1) in it, read from a text (a restore, a received
// file) or typed, the line is refused whole; with printable Latin-1
// characters alone it is taken. Cases drawn from a fixed seed.
TEST_F(Loading, AKeptTextWithAControlCharacterIsRefused) {
  constexpr uint32_t kSeed = 103;
  std::mt19937 rng(kSeed);
  std::string letters;  // no blank (it ends a word) and no '?' (help)
  for (int c = 0x21; c < 0x7f; ++c) {
    if (c != '?') letters += static_cast<char>(c);
  }
  for (int c = 0xa0; c <= 0xff; ++c) letters += static_cast<char>(c);
  std::string controls;  // inside a line: not its ends, nor NUL
  for (int c = 1; c < 0x20; ++c) {
    if (c != '\n' && c != '\r') controls += static_cast<char>(c);
  }
  for (int c = 0x7f; c < 0xa0; ++c) controls += static_cast<char>(c);
  auto one_of = [&](const std::string& from) { return from[rng() % from.size()]; };
  TestFeature& f = test_feature();
  for (int n = 0; n < 400; ++n) {
    const bool line = n % 2 == 1;  // "test note LINE" (blanks inside) or "test name WORD"
    std::string clean;
    for (size_t k = 1 + rng() % 6; k > 0; --k) clean += one_of(letters);
    std::string dirty = clean;
    for (size_t k = 1 + rng() % 2; k > 0; --k) {
      char c = one_of(controls);
      if (!line && c == '\t') c = '\x1b';  // a tab would end the word
      dirty.insert(rng() % (dirty.size() + 1), 1, c);
    }
    const std::string command = line ? "test note " : "test name ";
    const std::string what = "seed " + std::to_string(kSeed) + " case " + std::to_string(n) + ": " + command + dirty;
    f.reset();
    uint32_t refused = 0;
    const std::string text = command + dirty + "\n";
    EXPECT_EQ(xcli_config_load_counted(text.data(), static_cast<uint32_t>(text.size()), &refused), XCMD_OK) << what;
    EXPECT_EQ(refused, 1u) << what;
    EXPECT_TRUE(f.name.empty() && f.note.empty()) << what;
    const std::string taken = command + clean + "\n";
    EXPECT_EQ(xcli_config_load_counted(taken.data(), static_cast<uint32_t>(taken.size()), &refused), XCMD_OK) << what;
    EXPECT_EQ(refused, 0u) << what;
    EXPECT_EQ(line ? f.note : f.name, clean) << what;
  }
  // Typed: the line editor takes C1 bytes as characters (C0 and DEL edit the
  // line), and the line is refused as any invalid input.
  for (int n = 0; n < 40; ++n) {
    f.reset();
    std::string dirty(1, static_cast<char>(0x80 + rng() % 0x20));
    dirty.insert(0, 1, one_of(letters));
    const std::string out = configure_lines("test name " + dirty + "\r");
    EXPECT_NE(out.find("% Error: Invalid command input"), std::string::npos) << n << out;
    EXPECT_TRUE(f.name.empty()) << n;
  }
}

// Loading a configuration starts from the factory defaults of every group
// below 0x40000000, so that what the text leaves out is the factory setting.
int g_defaults_loaded = 0;
int32_t defaults_counter(uint32_t op, const ConfigAccessors*) {
  if (op == SERIALIZE_OP_VERSION) return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 1);
  if (op == SERIALIZE_OP_LOAD_DEFAULTS) ++g_defaults_loaded;
  return 0;
}
int g_outside_loaded = 0;
int32_t outside_counter(uint32_t op, const ConfigAccessors*) {
  if (op == SERIALIZE_OP_VERSION) return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 1);
  if (op == SERIALIZE_OP_LOAD_DEFAULTS) ++g_outside_loaded;
  return 0;
}

TEST_F(Loading, StartsFromTheFactoryDefaults) {
  config_registry_reset();
  config_register_binary_item("inside", 0x00010000, defaults_counter, 1);
  config_register_binary_item("outside", 0x40000000, outside_counter, 1);
  g_defaults_loaded = g_outside_loaded = 0;
  EXPECT_EQ(load("test vlan 3\n"), XCMD_OK);
  EXPECT_EQ(g_defaults_loaded, 1);
  EXPECT_EQ(load(""), XCMD_E_ARGUMENT);  // restored all the same
  EXPECT_EQ(g_defaults_loaded, 2);
  EXPECT_EQ(g_outside_loaded, 0);
  config_registry_reset();
}

TEST_F(Loading, StopsAtAResultThatEndsTheSession) {
  TestFeature& f = test_feature();
  EXPECT_EQ(load("test vlan 3\ntest fail 24\ntest vlan 4\n"), XCMD_E_ARGUMENT);
  EXPECT_EQ(f.vlan, 3u);
  EXPECT_EQ(load("test vlan 5\nexit\ntest vlan 6\n"), XCMD_OK);  // "exit" ends the configure mode
  EXPECT_EQ(f.vlan, 5u);
  EXPECT_EQ(load(""), XCMD_E_ARGUMENT);
  EXPECT_EQ(xcli_config_load(nullptr, 5), XCMD_E_ARGUMENT);
}

TEST(Reader, LinesByIndentation) {
  XcliConfigReader r;
  EXPECT_EQ(xcli_config_reader_init(&r, nullptr, 4), XCMD_E_ARGUMENT);
  EXPECT_EQ(xcli_config_reader_init(&r, "x", 0), XCMD_E_ARGUMENT);
  const std::string text = "a\n b\n!\n  c\nd\r\n";
  ASSERT_EQ(xcli_config_reader_init(&r, text.data(), static_cast<uint32_t>(text.size())), XCMD_OK);
  char* line;
  uint32_t len, action;
  EXPECT_EQ(r.base.next(&r.base, &line, &len, &action), XCMD_E_STREAM);  // before enter
  r.base.enter(&r.base, nullptr);
  ASSERT_EQ(r.base.next(&r.base, &line, &len, &action), XCMD_OK);
  EXPECT_EQ(std::string(line, len), "a\n");
  r.base.enter(&r.base, nullptr);
  ASSERT_EQ(r.base.next(&r.base, &line, &len, &action), XCMD_OK);
  EXPECT_EQ(std::string(line, len), "b\n");
  ASSERT_EQ(r.base.next(&r.base, &line, &len, &action), XCMD_OK);
  EXPECT_EQ(std::string(line, len), "exit");  // "!" at level 0 ends the block
  r.base.leave(&r.base);
  ASSERT_EQ(r.base.next(&r.base, &line, &len, &action), XCMD_OK);
  EXPECT_EQ(std::string(line, len), "d\r\n");
  EXPECT_EQ(action, XCMD_ACTION_EXECUTE);
  EXPECT_EQ(r.base.next(&r.base, &line, &len, &action), XCMD_EXIT_MODE);
}

// ---- lines of any bytes ------------------------------------------------------------

// Lines made of the command set's words, numbers, long words and random bytes,
// each in a heap buffer of exactly its size, through every action: a read
// past a line shows as an AddressSanitizer report.
TEST(AnyLine, NeverReadsPastTheLine) {
  install_test_command_set();
  MemConsole console;
  ConsoleScope scope(console);
  const std::vector<std::string> words = {"test",
                                          "name",
                                          "vlan",
                                          "mac",
                                          "ip",
                                          "ports",
                                          "mode",
                                          "fast",
                                          "note",
                                          "entry",
                                          "level",
                                          "route",
                                          "stats",
                                          "detail",
                                          "interface",
                                          "exit",
                                          "ex",
                                          "e",
                                          "big",
                                          "k01",
                                          "5",
                                          "4094",
                                          "0x1f",
                                          "-3",
                                          "1-3,g1",
                                          "g1",
                                          "00:11:22:33:44:55",
                                          "10.0.0.1",
                                          "?",
                                          "!",
                                          "\t",
                                          "\r",
                                          "\n",
                                          std::string(1, '\0'),
                                          std::string(300, 'w'),
                                          "configuration",
                                          "show",
                                          "speed",
                                          "description"};
  std::mt19937 rng(12345);
  for (int i = 0; i < 4000; ++i) {
    std::string line;
    int n = static_cast<int>(rng() % 20);
    for (int w = 0; w < n; ++w) {
      if (rng() % 5 == 0) {
        int m = static_cast<int>(rng() % 8);
        for (int k = 0; k < m; ++k) line += static_cast<char>(rng() % 256);
      } else {
        line += words[rng() % words.size()];
      }
      if (rng() % 4 != 0) line += ' ';
    }
    for (uint32_t action = 0; action <= 2; ++action) {
      const xcmd_mode* mode = xcmd_mode_get(static_cast<XcmdModeId>(rng() % 3));
      uint32_t capacity = action == XCMD_ACTION_COMPLETE ? static_cast<uint32_t>(line.size()) + 1 + rng() % 8 : 0;
      size_t size = std::max<size_t>(capacity, line.size());
      std::unique_ptr<char[]> buf(new char[size == 0 ? 1 : size]);
      std::memcpy(buf.get(), line.data(), line.size());
      if (capacity > line.size()) buf[line.size()] = '\0';
      LineReader r = make_reader({}, action == XCMD_ACTION_COMPLETE ? 1 : 0);
      xcmd_execute_line(action, mode, buf.get(), static_cast<uint32_t>(line.size()), capacity, &r.base, nullptr);
    }
    console.take_output();
  }
}

}  // namespace
