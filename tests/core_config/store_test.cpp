// The store and its media, with small items of the tests' own.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "config_fixture.h"
#include "core/config/nvram_item_text.h"
#include "core/config/serialize_medium.h"
#include "platform/kit/sal.h"

namespace {

constexpr ConfigGroupMask kGroupA = 0x00000010u;
constexpr ConfigGroupMask kGroupB = 0x00200000u;

struct BinItem {
  uint16_t version = 1;
  std::vector<uint8_t> value;
  int loads = 0;
  int saves = 0;
  int defaults = 0;
};

BinItem g_b1, g_b2;
std::string g_s1 = "abc";
int g_o1_defaults = 0, g_o2_defaults = 0;

int32_t bin_op(BinItem& it, uint32_t op, const ConfigAccessors* io) {
  const int32_t size = static_cast<int32_t>(it.value.size());
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | it.version);
    case SERIALIZE_OP_LOAD: {
      std::vector<uint8_t> in(it.value.size());
      if (io->load_bytes(in.data(), static_cast<uint32_t>(in.size())) != size) return -1;
      it.value = in;
      ++it.loads;
      return size;
    }
    case SERIALIZE_OP_SAVE:
      ++it.saves;
      return io->save_bytes(it.value.data(), static_cast<uint32_t>(it.value.size())) == size ? size : -1;
    case SERIALIZE_OP_LOAD_DEFAULTS:
      ++it.defaults;
      return 0;
    default:
      return size;
  }
}

int32_t b1_cb(uint32_t op, const ConfigAccessors* io) { return bin_op(g_b1, op, io); }
int32_t b2_cb(uint32_t op, const ConfigAccessors* io) { return bin_op(g_b2, op, io); }

int32_t s1_cb(uint32_t op, const ConfigAccessors* io) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 1u);
    case SERIALIZE_OP_LOAD: {
      const char* t = io->load_string();
      if (t == nullptr) return -1;
      g_s1 = t;
      return 15;
    }
    case SERIALIZE_OP_SAVE:
      io->save_string(g_s1.c_str());
      return 15;
    default:
      return 15;
  }
}

int32_t own_cb(int& counter, uint32_t op) {
  if (op == SERIALIZE_OP_VERSION) return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 1u);
  if (op == SERIALIZE_OP_LOAD_DEFAULTS) ++counter;
  return op == SERIALIZE_OP_COUNT ? 2 : (op == SERIALIZE_OP_LOAD_DEFAULTS ? 0 : 2);
}
int32_t o1_cb(uint32_t op, const ConfigAccessors* io) {
  if (op == SERIALIZE_OP_LOAD) {
    uint16_t v;
    return io->load_u16(&v) == 2 ? 2 : -1;
  }
  if (op == SERIALIZE_OP_SAVE) return io->save_u16(7) == 2 ? 2 : -1;
  return own_cb(g_o1_defaults, op);
}
int32_t o2_cb(uint32_t op, const ConfigAccessors* io) {
  if (op == SERIALIZE_OP_LOAD) {
    uint16_t v;
    return io->load_u16(&v) == 2 ? 2 : -1;
  }
  if (op == SERIALIZE_OP_SAVE) return io->save_u16(9) == 2 ? 2 : -1;
  return own_cb(g_o2_defaults, op);
}

std::string hash_text(std::vector<uint8_t> bytes) {
  std::array<char, 256> out{};
  nvram_text_encode(bytes, out);
  return out.data();
}

class StoreTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    g_b1 = BinItem{1, {0x01}};
    g_b2 = BinItem{1, {0xa0, 0xa1, 0xa2}};
    g_s1 = "abc";
    g_o1_defaults = g_o2_defaults = 0;
    config_register_binary_item("o1", kGroupA, o1_cb, 1);
    config_register_binary_item("b1", kGroupA, b1_cb, 0);
    config_register_string_item("s1", kGroupA, s1_cb, 0);
    config_register_binary_item("o2", kGroupB, o2_cb, 1);
    config_register_binary_item("b2", kGroupB, b2_cb, 0);
  }
};

TEST_F(StoreTest, SavedBinaryItemIsHashTextAndLoadsBack) {
  ASSERT_EQ(config_save_item("b1"), 1);
  EXPECT_EQ(nv("b1"), "#10g0");
  EXPECT_EQ(nv("b1_ver"), "<unset>");
  EXPECT_EQ(nv("firmware_version"), "Quelvarin KT4780VX/1.0.3/sdk-robo-5.4.4");
  EXPECT_NE(console().find("PERSIST\xca" "NCIA: Configuracao(oes) atual(is) para o(s) item(ns) 'b1' salva(s)"),
            std::string::npos);
  g_b1.value = {0x55};
  ASSERT_EQ(config_load_item("b1"), 1);
  EXPECT_EQ(g_b1.value, std::vector<uint8_t>{0x01});
  EXPECT_NE(console().find("'b1' carregada(s)"), std::string::npos);
}

TEST_F(StoreTest, VersionMismatchIsRefused) {
  g_b1.version = 2;
  ASSERT_EQ(config_save_item("b1"), 1);
  g_b1.version = 3;
  g_b1.value = {0x55};
  EXPECT_EQ(config_load_item("b1"), 0);
  EXPECT_EQ(g_b1.value, std::vector<uint8_t>{0x55});
  EXPECT_EQ(g_b1.loads, 0);
  EXPECT_NE(console().find("PERSIST\xca" "NCIA: Falha ao carregar conf. atuais para o item 'b1'"),
            std::string::npos);
  EXPECT_EQ(config_validate_nvram(), 0);
}

TEST_F(StoreTest, StoredRecordOfWrongLengthOrTextIsRefusedAndChangesNothing) {
  ASSERT_EQ(config_save_all(), 1);
  const std::string good = nv("b2");
  ASSERT_EQ(good, hash_text({1, 0, 0xa0, 0xa1, 0xa2}));
  const std::string bad[] = {
      hash_text({1, 0, 0xa0, 0xa1}),              // one byte short
      hash_text({1, 0, 0xa0, 0xa1, 0xa2, 0xa3}),  // one byte long
      hash_text({1}),                             // not even a version
      good.substr(0, good.size() - 1) + "!",      // a character outside the alphabet
      good.substr(1),                             // no "#"
      "",
  };
  g_b2.value = {1, 2, 3};
  for (const auto& value : bad) {
    nvram_set("b2", value.c_str());
    EXPECT_EQ(config_load_item("b2"), 0) << value;
    EXPECT_EQ(g_b2.value, (std::vector<uint8_t>{1, 2, 3})) << value;
    EXPECT_EQ(config_validate_nvram(), 0) << value;
  }
  nvram_set("b2", good.c_str());
  EXPECT_EQ(config_load_item("b2"), 1);
  EXPECT_EQ(config_validate_nvram(), 1);
}

TEST_F(StoreTest, TextItemNeedsItsVersionVariable) {
  g_s1 = "#10g0";  // a text that looks like an encoded record stays a text
  ASSERT_EQ(config_save_item("s1"), 1);
  EXPECT_EQ(nv("s1"), "#10g0");
  EXPECT_EQ(nv("s1_ver"), "1");
  g_s1 = "x";
  ASSERT_EQ(config_load_item("s1"), 1);
  EXPECT_EQ(g_s1, "#10g0");

  struct Case {
    const char* ver;  // null: missing
    const char* text;
    int loads;
  };
  const Case cases[] = {
      {nullptr, "abc", 0}, {"", "abc", 0},  {"2", "abc", 0},  {"1x", "abc", 0},
      {"65537", "abc", 1},  // the version is compared as a 16-bit number
      {"1", "", 1},         {"1", "0123456789abcde", 1}, {"1", "0123456789abcdef", 0},
  };
  for (const auto& c : cases) {
    g_s1 = "unchanged";
    nvram_set("s1", c.text);
    if (c.ver != nullptr) {
      nvram_set("s1_ver", c.ver);
    } else {
      nvram_unset("s1_ver");
    }
    EXPECT_EQ(config_load_item("s1"), c.loads) << (c.ver ? c.ver : "(none)") << " " << c.text;
    EXPECT_EQ(g_s1, c.loads ? c.text : "unchanged");
  }
}

TEST_F(StoreTest, UnregisteredNameSucceedsAndTouchesNothing) {
  ConfigNvramStats before = config_nvram_stats();
  EXPECT_EQ(config_load_item("nosuch"), 1);
  EXPECT_EQ(config_save_item("nosuch"), 1);
  EXPECT_EQ(config_nvram_stats().commits, before.commits);
  EXPECT_EQ(nv("nosuch"), "<unset>");
  EXPECT_EQ(nv("firmware_version"), "<unset>");
  EXPECT_EQ(g_b1.loads + g_b1.saves + g_b2.loads + g_b2.saves, 0);
}

TEST_F(StoreTest, ForeignOrMissingBoardNameRefusesReading) {
  ASSERT_EQ(config_save_all(), 1);
  ASSERT_EQ(config_validate_nvram(), 1);
  const char* const kForeign[] = {"BCM95398/1.0.3/sdk-robo-5.4.4", "Quelvarin KT4780VXX/1.0.3", "", nullptr};
  for (const char* fw : kForeign) {
    if (fw != nullptr) {
      nvram_set("firmware_version", fw);
    } else {
      nvram_unset("firmware_version");
    }
    g_b1.value = {0x77};
    EXPECT_EQ(config_validate_nvram(), 0);
    EXPECT_EQ(config_load_item("b1"), 0);
    EXPECT_EQ(g_b1.value, std::vector<uint8_t>{0x77});
    EXPECT_NE(console().find("Falha ao abrir meio NVRAM"), std::string::npos);
  }
  nvram_set("firmware_version", "Quelvarin KT4780VX");  // the name alone is enough
  EXPECT_EQ(config_validate_nvram(), 1);
}

TEST_F(StoreTest, GroupLoadGoesOnPastAFailedItem) {
  ASSERT_EQ(config_save_all(), 1);
  nvram_set("b1", "#zz!");
  g_s1 = "before";
  EXPECT_EQ(config_load_group(kGroupA), 0);
  EXPECT_EQ(g_s1, "abc");  // loaded although "b1" before it failed
  EXPECT_NE(console().find("Falha ao carregar conf. atuais para o grupo 0x10"), std::string::npos);
  // Group B steps over the group A items; a bad one there does not matter
  // to it, but a missing one does (stepping over needs the variable).
  EXPECT_EQ(config_load_group(kGroupB), 1);
  nvram_unset("s1");
  EXPECT_EQ(config_load_group(kGroupB), 0);
  EXPECT_EQ(g_b2.loads, 2);
}

TEST_F(StoreTest, SaveAllIsOneCommitAndAFailedCommitLeavesTheOldValues) {
  ConfigNvramStats before = config_nvram_stats();
  ASSERT_EQ(config_save_all(), 1);
  EXPECT_EQ(config_nvram_stats().commits, before.commits + 1);
  const std::string old_b1 = nv("b1"), old_s1 = nv("s1");

  // Fill the partition so that the next commit cannot fit.
  std::string junk(131000, 'x');
  ASSERT_EQ(nvram_set("junk", junk.c_str()), 0);
  g_b1.value = {0x42};
  g_s1 = "new text";
  EXPECT_EQ(config_save_all(), 0);
  EXPECT_EQ(config_nvram_stats().failed_commits, before.failed_commits + 1);
  EXPECT_EQ(nv("b1"), old_b1);
  EXPECT_EQ(nv("s1"), old_s1);
  EXPECT_NE(console().find("Falha ao fechar meio NVRAM com op SAVE"), std::string::npos);
  EXPECT_EQ(config_save_item("s1"), 0);
  EXPECT_EQ(nv("s1"), old_s1);

  nvram_unset("junk");
  ASSERT_EQ(config_save_all(), 1);
  EXPECT_EQ(nv("b1"), "#10wg");
  EXPECT_EQ(nv("s1"), "new text");
  // What was committed is what the next start reads.
  nvram_init();
  EXPECT_EQ(nv("b1"), "#10wg");
  EXPECT_EQ(nv("junk"), "<unset>");
}

// A hand-made image for the test items: b1, s1 (16 bytes), b2; the
// own-defaults items take no room.
std::vector<uint8_t> test_image() {
  std::vector<uint8_t> img{0, 0, 0, 0, 0xd1};
  const char text[16] = "dflt";
  img.reserve(img.size() + sizeof text + 3);  // keeps GCC 12 from a false -Warray-bounds
  img.insert(img.end(), text, text + 16);
  img.insert(img.end(), {0xd2, 0xd3, 0xd4});
  img[0] = static_cast<uint8_t>(img.size());
  return img;
}

TEST_F(StoreTest, ABatchMakesItsThreadsSavesInOneCommitAtItsEnd) {
  const ConfigNvramStats before = config_nvram_stats();
  {
    ConfigSaveBatch batch;
    g_b1.value = {0x11};
    EXPECT_EQ(config_save_item("b1"), 1);
    EXPECT_EQ(config_save_item("b1"), 1);
    {
      ConfigSaveBatch inner;  // joins the outer one
      EXPECT_EQ(config_save_group(kGroupB), 1);
    }
    EXPECT_EQ(nv("b1"), "<unset>");
    EXPECT_EQ(config_nvram_stats().commits, before.commits);
    // Another thread saves at once, outside the batch.
    std::thread([] { EXPECT_EQ(config_save_item("s1"), 1); }).join();
    EXPECT_EQ(config_nvram_stats().commits, before.commits + 1);
    EXPECT_EQ(nv("s1"), "abc");
    g_b1.value = {0x22};  // the item is saved as it is when the batch ends
  }
  EXPECT_EQ(config_nvram_stats().commits, before.commits + 2);
  EXPECT_EQ(nv("b1"), hash_text({1, 0, 0x22}));
  EXPECT_EQ(nv("b2"), hash_text({1, 0, 0xa0, 0xa1, 0xa2}));
  EXPECT_EQ(g_b1.saves, 1);
  EXPECT_EQ(g_b2.saves, 1);
  const std::string said = console();
  EXPECT_NE(said.find("'b1' salva(s)"), std::string::npos);
  EXPECT_NE(said.find("grupo 0x200000 salva(s)"), std::string::npos);

  // Flushed early, the rest at the end: one commit each; nothing noted, none.
  {
    ConfigSaveBatch batch;
    config_save_item("b2");
    EXPECT_EQ(config_save_batch_flush(), 1);
    EXPECT_EQ(config_save_batch_flush(), 1);
    config_save_all();
  }
  EXPECT_EQ(config_nvram_stats().commits, before.commits + 4);
  { ConfigSaveBatch idle; }
  EXPECT_EQ(config_nvram_stats().commits, before.commits + 4);
}

TEST_F(StoreTest, ABatchWhoseCommitFailsSaysSoAndKeepsTheOldValues) {
  ASSERT_EQ(config_save_all(), 1);
  const std::string old_b1 = nv("b1");
  ASSERT_EQ(nvram_set("junk", std::string(131000, 'x').c_str()), 0);
  g_b1.value = {0x42};
  ConfigSaveBatch batch;
  EXPECT_EQ(config_save_item("b1"), 1);
  EXPECT_EQ(config_save_batch_flush(), 0);
  EXPECT_EQ(nv("b1"), old_b1);
  // Named as the save it was, not as a load.
  const std::string said = console();
  EXPECT_NE(said.find("Falha ao salvar conf. atuais para o item 'b1'"), std::string::npos);
  EXPECT_EQ(said.find("Falha ao carregar"), std::string::npos);
}

TEST_F(StoreTest, FactoryRestoreOfAGroupTouchesOnlyThatGroup) {
  std::vector<uint8_t> img = test_image();
  RamMedium m;
  serialize_medium_ram_setup(&m, img, 0xffffffffu);
  EXPECT_EQ(serialize_validate_medium(&m, 1), 0);

  ASSERT_EQ(serialize_group_op(kGroupB, SERIALIZE_OP_LOAD_DEFAULTS, &m), 0);
  EXPECT_EQ(g_b2.value, (std::vector<uint8_t>{0xd2, 0xd3, 0xd4}));
  EXPECT_EQ(g_o2_defaults, 1);
  EXPECT_EQ(g_o1_defaults, 0);
  EXPECT_EQ(g_b1.value, std::vector<uint8_t>{0x01});
  EXPECT_EQ(g_s1, "abc");

  ASSERT_EQ(serialize_group_op(kGroupA, SERIALIZE_OP_LOAD_DEFAULTS, &m), 0);
  EXPECT_EQ(g_b1.value, std::vector<uint8_t>{0xd1});
  EXPECT_EQ(g_s1, "dflt");
  EXPECT_EQ(g_o1_defaults, 1);
  EXPECT_EQ(g_o2_defaults, 1);

  g_b2.value = {0, 0, 0};
  EXPECT_EQ(serialize_named_op("b2", SERIALIZE_OP_LOAD_DEFAULTS, &m), 1);
  EXPECT_EQ(g_b2.value, (std::vector<uint8_t>{0xd2, 0xd3, 0xd4}));
  EXPECT_EQ(serialize_named_op("o1", SERIALIZE_OP_LOAD_DEFAULTS, &m), 1);
  EXPECT_EQ(g_o1_defaults, 2);
}

TEST_F(StoreTest, DamagedImagesAreRefusedWithoutReadingPastThem) {
  const std::vector<uint8_t> good = test_image();
  std::vector<std::vector<uint8_t>> bad;
  bad.push_back({good.begin(), good.end() - 1});  // cut short: length word beyond the data
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  longer[0] = static_cast<uint8_t>(longer.size());  // one byte too many
  bad.push_back(longer);
  std::vector<uint8_t> shorter = good;
  shorter[0] = static_cast<uint8_t>(shorter.size() - 1);  // length word one short
  bad.push_back(shorter);
  bad.push_back({0x03, 0, 0});  // not even a length word
  bad.push_back({});
  for (const auto& img : bad) {
    RamMedium m;
    serialize_medium_ram_setup(&m, img, 0xffffffffu);
    EXPECT_LT(serialize_validate_medium(&m, 1), 0);
    g_b2.value = {1, 2, 3};
    serialize_group_op(kGroupB, SERIALIZE_OP_LOAD_DEFAULTS, &m);
    // Whatever was readable may load; nothing past the image is read (the
    // sanitizers would say so) and a record cut short does not load.
    if (img.size() < good.size()) {
      EXPECT_EQ(g_b2.value, (std::vector<uint8_t>{1, 2, 3}));
    }
  }
  const std::string out = console();
  EXPECT_NE(out.find("Falha ao verificar tamanho total do meio RAM!"), std::string::npos);
  EXPECT_NE(out.find("Falha ao abrir meio RAM para validacao."), std::string::npos);
}

TEST_F(StoreTest, ImageWrittenThroughTheRamMediumReadsBack) {
  std::vector<uint8_t> room(64, 0xee);
  RamMedium w;
  serialize_medium_ram_setup_writable(&w, room, 0xffffffffu);
  g_s1 = "ab";
  ASSERT_EQ(serialize_group_op(0xffffffffu, SERIALIZE_OP_SAVE_DEFAULTS, &w), 0);
  std::vector<uint8_t> want{24, 0, 0, 0, 0x01, 'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xa0, 0xa1, 0xa2};
  room.resize(want.size());
  EXPECT_EQ(room, want);
  RamMedium r;
  serialize_medium_ram_setup(&r, room, 0xffffffffu);
  EXPECT_EQ(serialize_validate_medium(&r, 1), 0);
}

TEST_F(StoreTest, DumpPrintsTheImageLayout) {
  console();
  ASSERT_EQ(config_dump_group(kGroupA), 1);
  EXPECT_EQ(console(),
            "\n"
            "\n/* b1 */\n"
            "0x01, \n"
            "/* size of 'b1': 0x1 (1) bytes */\n"
            "\n/* s1 */\n"
            "0x61, 0x62, 0x63, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, \n"
            "0x00, 0x00, 0x00, 0x00, \n"
            "/* size of 's1': 0x10 (16) bytes */\n"
            "\n");
  EXPECT_EQ(config_size_group(kGroupA), 1 + 16);
  EXPECT_EQ(config_size_group(0xffffffffu), 1 + 16 + 3);
  EXPECT_EQ(serialize_count(kGroupA, 0), 2 + 1 + 16);
}

// An engine whose load restarts it with default times, kept by another item
// that compared equal before anything was put back (a spanning tree's mode
// and its times): putting the engine back must bring its times back too.
struct Engine {
  uint16_t mode = 0;
  uint16_t times = 15;
};
Engine g_engine;

int32_t engine_record(uint32_t op, const ConfigAccessors* io, uint16_t* field, bool restarts) {
  switch (op) {
    case SERIALIZE_OP_VERSION:
      return static_cast<int32_t>(SERIALIZE_VERSION_MAGIC | 1u);
    case SERIALIZE_OP_LOAD: {
      uint16_t v = 0;
      if (io->load_u16(&v) != 2) return -1;
      if (restarts && v != *field) g_engine.times = 15;
      *field = v;
      return 2;
    }
    case SERIALIZE_OP_SAVE:
      return io->save_u16(*field) == 2 ? 2 : -1;
    case SERIALIZE_OP_LOAD_DEFAULTS:
      if (restarts && *field != 0) g_engine.times = 15;
      if (restarts) *field = 0;
      return 0;
    default:
      return 2;
  }
}
int32_t engine_cb(uint32_t op, const ConfigAccessors* io) { return engine_record(op, io, &g_engine.mode, true); }
int32_t times_cb(uint32_t op, const ConfigAccessors* io) { return engine_record(op, io, &g_engine.times, false); }

TEST_F(StoreTest, PutBackReachesWhatPuttingAnotherItemBackMoved) {
  config_register_binary_item("engine", kGroupB, engine_cb, 1);
  config_register_binary_item("times", kGroupB, times_cb, 1);
  g_engine = Engine{2, 18};
  ConfigImage running;
  ASSERT_EQ(config_image_take(&running), 1);
  // A text changes the mode (the engine restarts) and sets the same times.
  g_engine.mode = 3;
  g_engine.times = 18;
  EXPECT_EQ(config_image_put_back(running, {}), 2);
  EXPECT_EQ(g_engine.mode, 2);
  EXPECT_EQ(g_engine.times, 18);
  EXPECT_EQ(config_image_put_back(running, {}), 0);
}

class StoreAssertTest : public ConfigTest {
 protected:
  // Runs fn in a kit thread; returns what the console shows once it stopped
  // on an assertion.
  std::string assertion_of(void (*fn)(void*)) {
    sal_thread_t th = sal_thread_create("asserting", 65536, 0, fn, nullptr);
    std::string out;
    for (int i = 0; i < 1000 && out.find("Assertion failed") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      out += console();
    }
    sal_thread_destroy(th);
    return out;
  }
};

TEST_F(StoreAssertTest, RegistrationStopsOnDuplicateNameAndFullRegistry) {
  static std::atomic<int> after{0};
  config_register_binary_item("b1", kGroupA, b1_cb, 0);
  std::string out = assertion_of([](void*) {
    config_register_binary_item("b1", kGroupB, b2_cb, 0);
    after = 1;
  });
  EXPECT_NE(out.find("ERROR: Assertion failed: (strcmp(name, g_serializers[i].name)) at serialize:"),
            std::string::npos);
  EXPECT_EQ(after.load(), 0);
  EXPECT_EQ(serialize_entries().size(), 1u);

  static std::array<std::string, 64> names;
  for (size_t i = 1; i < 64; ++i) {
    names[i] = "item" + std::to_string(i);
    config_register_binary_item(names[i].c_str(), kGroupA, b1_cb, 0);
  }
  ASSERT_EQ(serialize_entries().size(), 64u);
  out = assertion_of([](void*) { config_register_binary_item("one-too-many", kGroupA, b1_cb, 0); });
  EXPECT_NE(out.find("ERROR: Assertion failed: (i < MAX_NUMBER_SERIALIZERS) at serialize:"), std::string::npos);
  out = assertion_of([](void*) { config_register_binary_item("", kGroupA, b1_cb, 0); });
  EXPECT_NE(out.find("(name != NULL && name[0] != 0)"), std::string::npos);
  out = assertion_of([](void*) { config_register_binary_item("x", kGroupA, nullptr, 0); });
  EXPECT_NE(out.find("(func != NULL)"), std::string::npos);
}

}  // namespace

// A membership refused while the engine it names is not back yet (a LAG's
// VLAN before the VLAN): the put-back's next round takes it, and the
// put-back has not failed.
uint16_t g_member = 0;
int32_t member_cb(uint32_t op, const ConfigAccessors* io) {
  if (op == SERIALIZE_OP_LOAD && g_engine.mode == 0) return -1;
  return engine_record(op, io, &g_member, false);
}

TEST_F(StoreTest, PutBackTriesARefusedLoadAgainInTheNextRound) {
  config_register_binary_item("member", kGroupB, member_cb, 1);
  config_register_binary_item("engine", kGroupB, engine_cb, 1);
  g_engine = Engine{2, 15};
  g_member = 5;
  ConfigImage running;
  ASSERT_EQ(config_image_take(&running), 1);
  g_engine.mode = 3;
  g_member = 0;
  EXPECT_EQ(config_image_put_back(running, {}), 2);
  EXPECT_EQ(g_engine.mode, 2);
  EXPECT_EQ(g_member, 5);
  EXPECT_EQ(console().find("Falha ao repor"), std::string::npos);
}
