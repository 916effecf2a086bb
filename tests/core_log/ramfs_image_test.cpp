// The RAM filesystem's flash image: files written through the file layer
// come back after a restart; an image cut short or damaged never loads.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/kit/flash_layout.h"
#include "core/kit/ramfs_file.h"
#include "core/kit/ramfs_flash.h"
#include "platform/board/crc32.h"
#include "tests/core_log/log_fixture.h"

namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

constexpr int kImageSector = static_cast<int>((kRamfsImageAddress - kFlashBase) / kFlashSectorSize);

class RamfsTest : public LogTest {
 protected:
  // A restart: "/" is emptied, the flash comes back from the state
  // directory and the image is mounted.
  void reboot() {
    ASSERT_EQ(os_state_dir_set(dir_.path()), 0);
    reload_flash();
    ASSERT_EQ(ramfs_flash_mount(), 0);
  }
  static Files files_in_root() {
    Files out;
    const std::string root = os_fs_root();
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      out[e.path().lexically_relative(root).generic_string()] =
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }
  static int put(const std::string& path, const std::string& data) {
    return ramfs_file_write(path.c_str(), data.data(), data.size());
  }
  static std::vector<uint8_t> sector_bytes(int sector) {
    std::vector<uint8_t> out(kFlashSectorSize);
    EXPECT_EQ(flash_sector_read(sector, out.data(), 0, kFlashSectorSize), 0);
    return out;
  }
  static void set_sector(int sector, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(flash_bank_erase(sector, 1), 0);
    ASSERT_EQ(flash_block_write(sector, bytes.data(), 0, kFlashSectorSize), 0);
  }
};

TEST_F(RamfsTest, FileWrittenThroughTheFileLayerSurvivesAReboot) {
  ASSERT_EQ(ramfs_flash_mount(), 0);
  EXPECT_TRUE(files_in_root().empty());
  std::string pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  ASSERT_EQ(put("/https.pem", pem), 0);
  ASSERT_EQ(put("/keys/host.key", std::string("\0\1\2", 3)), 0);
  ASSERT_EQ(put("/old", "x"), 0);
  ASSERT_EQ(ramfs_file_remove("/old"), 0);
  reboot();
  EXPECT_EQ(files_in_root(), (Files{{"https.pem", pem}, {"keys/host.key", std::string("\0\1\2", 3)}}));
  std::vector<uint8_t> back;
  ASSERT_EQ(ramfs_file_read("/https.pem", back), 0);
  EXPECT_EQ(std::string(back.begin(), back.end()), pem);
  EXPECT_EQ(ramfs_file_read("/old", back), -7);
  EXPECT_EQ(ramfs_file_remove("/old"), -7);
}

TEST_F(RamfsTest, PathsThatLeaveTheRootOrNameADirectoryAreRefused) {
  ASSERT_EQ(ramfs_flash_mount(), 0);
  ASSERT_EQ(put("/dir/f", "x"), 0);
  EXPECT_EQ(put("/../escape", "x"), -4);
  EXPECT_EQ(put("/", "x"), -4);
  EXPECT_EQ(put("", "x"), -4);
  EXPECT_EQ(put("/dir", "x"), -4);
  EXPECT_EQ(ramfs_file_write(nullptr, "x", 1), -4);
  EXPECT_FALSE(fs::exists(fs::path(dir_.path()) / "escape"));
}

TEST_F(RamfsTest, FilesThatDoNotFitAreRefusedAndTheOldContentStays) {
  ASSERT_EQ(ramfs_flash_mount(), 0);
  ASSERT_EQ(put("/a", "small"), 0);
  EXPECT_EQ(put("/a", std::string(kRamfsImageSize, 'x')), -2);
  EXPECT_EQ(put("/b", std::string(kRamfsImageSize - 40, 'x')), -2);
  reboot();
  EXPECT_EQ(files_in_root(), (Files{{"a", "small"}}));
  // Nearly all of the region is usable.
  EXPECT_EQ(put("/big", std::string(kRamfsImageSize - 100, 'y')), 0);
}

// Whatever mix of old, new and erased sectors a write cut short leaves, the
// mount finds the whole old image, the whole new one, or nothing.
TEST_F(RamfsTest, ImageCutBetweenSectorsNeverLoadsTorn) {
  ASSERT_EQ(ramfs_flash_mount(), 0);
  const Files old_files{{"f", std::string(90000, 'o')}};
  const Files new_files{{"f", std::string(90000, 'n')}};
  ASSERT_EQ(put("/f", old_files.at("f")), 0);
  const auto old0 = sector_bytes(kImageSector), old1 = sector_bytes(kImageSector + 1);
  ASSERT_EQ(put("/f", new_files.at("f")), 0);
  const auto new0 = sector_bytes(kImageSector), new1 = sector_bytes(kImageSector + 1);
  const std::vector<uint8_t> erased(kFlashSectorSize, 0xff);
  const std::vector<uint8_t>* choices[] = {&old0, &new0, &erased};
  const std::vector<uint8_t>* choices1[] = {&old1, &new1, &erased};
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      SCOPED_TRACE(testing::Message() << "first sector " << a << ", second " << b);
      set_sector(kImageSector, *choices[a]);
      set_sector(kImageSector + 1, *choices1[b]);
      ASSERT_EQ(os_state_dir_set(dir_.path()), 0);
      reload_flash();
      ASSERT_EQ(ramfs_flash_mount(), 0);
      Files got = files_in_root();
      if (a == 0 && b == 0) {
        EXPECT_EQ(got, old_files);
      } else if (a == 1 && b == 1) {
        EXPECT_EQ(got, new_files);
      } else {
        EXPECT_TRUE(got.empty());
      }
    }
  }
}

TEST_F(RamfsTest, FlashFailuresDuringWriteBackNeverLeaveAValidTornImage) {
  struct Case {
    const char* what;
    bool erase;
    int sector;
  } cases[] = {{"erase of the header sector", true, kImageSector},
               {"erase of the second sector", true, kImageSector + 1},
               {"program of the second sector", false, kImageSector + 1},
               {"program of the header sector", false, kImageSector}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reboot();
    for (const auto& [path, data] : files_in_root()) ASSERT_EQ(ramfs_file_remove(("/" + path).c_str()), 0);
    ASSERT_EQ(put("/f", std::string(80000, 'o')), 0);
    if (c.erase) {
      flash_fail_next_erase(c.sector);
    } else {
      flash_fail_next_program(c.sector);
    }
    console_text();
    EXPECT_EQ(put("/f", std::string(80000, 'n')), -1);
    EXPECT_NE(console_text().find(c.erase ? "flashFsSync: Can't erase region at " : "flashFsSync: Can't program region at "),
              std::string::npos);
    reboot();
    Files got = files_in_root();
    EXPECT_TRUE(got.empty() || got == (Files{{"f", std::string(80000, 'o')}})) << got.size();
  }
}

TEST_F(RamfsTest, ImageWithoutTheMagicOrWithABadChecksumIsIgnored) {
  ASSERT_EQ(ramfs_flash_mount(), 0);
  ASSERT_EQ(put("/f", "data"), 0);
  auto good = sector_bytes(kImageSector);

  auto bad_magic = good;
  bad_magic[12] ^= 1;
  set_sector(kImageSector, bad_magic);
  reboot();
  EXPECT_TRUE(files_in_root().empty());

  auto flipped = good;
  flipped[42] ^= 0x40;  // inside the file's bytes
  set_sector(kImageSector, flipped);
  console_text();
  reboot();
  EXPECT_TRUE(files_in_root().empty());
  EXPECT_NE(console_text().find("damaged"), std::string::npos);
}

// A well-formed image (right checksum) that names paths outside "/" is
// refused as a whole.
TEST_F(RamfsTest, ImageNamingPathsOutsideTheRootIsRefused) {
  std::vector<uint8_t> image;
  ASSERT_EQ(ramfs_image_build({{"ab", false, {'x'}}}, image), 0);
  image[32 + 8] = '.';
  image[32 + 9] = '.';
  image[16] = image[17] = image[18] = image[19] = 0;
  uint32_t crc = crc32_of(image.data(), image.size());
  for (int i = 0; i < 4; ++i) image[16 + i] = static_cast<uint8_t>(crc >> (8 * i));
  std::vector<RamfsEntry> entries;
  EXPECT_EQ(ramfs_image_parse(image, entries), -1);
  // The same image with its original name parses.
  image[32 + 8] = 'a';
  image[32 + 9] = 'b';
  image[16] = image[17] = image[18] = image[19] = 0;
  crc = crc32_of(image.data(), image.size());
  for (int i = 0; i < 4; ++i) image[16 + i] = static_cast<uint8_t>(crc >> (8 * i));
  ASSERT_EQ(ramfs_image_parse(image, entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "ab");
  EXPECT_EQ(ramfs_image_build({{"../x", false, {}}}, image), -1);
}

}  // namespace
