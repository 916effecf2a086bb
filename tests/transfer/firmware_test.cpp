// The firmware image format, the image a new board ships with, and the flash
// side of an upgrade: finding the image and writing it sector by sector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/system/firmware_image.h"
#include "platform/board/flash.h"
#include "platform/board/manufacture.h"
#include "platform/os/os.h"
#include "tests/support/serial_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An image of the given total length whose header describes it.
Bytes image_of(uint32_t total, const std::string& name = "PQW-BCM5324_Ostrel-k37_x") {
  Bytes b(total, 0x5a);
  std::memcpy(b.data(), kFirmwareMagic, 4);
  std::memcpy(b.data() + 10, name.c_str(), name.size() + 1);
  char field[9];
  std::snprintf(field, sizeof field, "%08x", static_cast<unsigned>(total - name.size() - kFirmwareLengthExtra));
  std::memcpy(b.data() + 10 + name.size() + 1, field, 8);
  return b;
}

TEST(FirmwareHeader, TagsAndLengthField) {
  const Bytes good = image_of(300);
  struct Case {
    const char* what;
    Bytes head;
    FirmwareHeader check;
    int64_t length;
  };
  auto with = [&](size_t at, const std::string& bytes) {
    Bytes b = good;
    for (size_t i = 0; i < bytes.size(); ++i) b.at(at + i) = static_cast<uint8_t>(bytes[i]);
    return b;
  };
  Bytes unterminated = with(10, "PQW-BCM5324_Ostrel-k37" + std::string(300 - 32, 'A'));
  const std::vector<Case> cases = {
      {"good", good, FirmwareHeader::ok, 300},
      {"magic", with(3, "\x08"), FirmwareHeader::bad_header, 300},
      {"product", with(20, "5"), FirmwareHeader::bad_header, 300},
      {"vendor", with(22, "X"), FirmwareHeader::bad_vendor, 300},
      {"free byte", with(21, "-"), FirmwareHeader::ok, 300},
      {"length not hex", with(35, "g"), FirmwareHeader::ok, -1},
      {"name never ends", unterminated, FirmwareHeader::ok, -1},
      {"too short for the vendor tag", Bytes(good.begin(), good.begin() + 30), FirmwareHeader::bad_header, -1},
      {"too short for the length", Bytes(good.begin(), good.begin() + 40), FirmwareHeader::ok, -1},
      {"empty", Bytes{}, FirmwareHeader::bad_header, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(firmware_header_check(c.head), c.check);
    EXPECT_EQ(firmware_image_length(c.head), c.length);
  }
}

TEST(FirmwareHeader, NewBoardImageDescribesItself) {
  const std::span<const uint8_t> image(kFactoryFirmwareImage, kFactoryFirmwareImageSize);
  ASSERT_GT(image.size(), 40u);
  EXPECT_EQ(firmware_header_check(image), FirmwareHeader::ok);
  EXPECT_EQ(firmware_image_length(image), static_cast<int64_t>(image.size()));
}

// Only an image whose deflate data, CRC-32 and ISIZE all agree goes to flash.
TEST(FirmwareHeader, BodyMustInflateToItsCrcAndLength) {
  const Bytes good(kFactoryFirmwareImage, kFactoryFirmwareImage + kFactoryFirmwareImageSize);
  ASSERT_GT(good.size(), 64u);
  auto flipped = [&](size_t at) {
    Bytes b = good;
    b.at(at) ^= 0x01;
    return b;
  };
  struct Case {
    const char* what;
    Bytes image;
    bool ok;
  };
  Bytes longer = good;
  longer.push_back(0);
  const std::vector<Case> cases = {
      {"whole", good, true},
      {"body byte", flipped(good.size() / 2), false},
      {"crc", flipped(good.size() - 8), false},
      {"isize", flipped(good.size() - 4), false},
      {"cut short", Bytes(good.begin(), good.end() - 1), false},
      {"trailer missing", Bytes(good.begin(), good.end() - 8), false},
      {"byte after the trailer", longer, false},
      {"empty", Bytes{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(firmware_image_body_check(c.image), c.ok);
  }
}

class FirmwareFlash : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(os_state_dir_set(dir_.path()), 0);
    ASSERT_EQ(flash_reload(), 0);
    flash_fail_clear();
    firmware_image_offset_set(-1);
  }
  void TearDown() override {
    flash_fail_clear();
    firmware_image_offset_set(-1);
  }
  static Bytes sector(int s) {
    Bytes b(kFlashSectorSize);
    EXPECT_EQ(flash_sector_read(s, b.data(), 0, kFlashSectorSize), 0);
    return b;
  }
  static void mark(int s) {
    const uint8_t m[4] = {1, 2, 3, 4};
    ASSERT_EQ(flash_block_write(s, m, 0, 4), 0);
  }
  static bool marked(int s) {
    const Bytes b = sector(s);
    return b[0] == 1 && b[1] == 2 && b[2] == 3 && b[3] == 4;
  }

  TempDir dir_{"switchd-firmware"};
  SerialCapture serial_;
  Bytes buf_ = Bytes(kFlashSectorSize);
};

TEST_F(FirmwareFlash, LocatesTheImageOrFallsBackToTheFirmwareArea) {
  EXPECT_EQ(firmware_image_locate(3), kFirmwareDefaultOffset);
  const Bytes img = image_of(100);
  ASSERT_EQ(flash_block_write(5, img.data(), 0, 100), 0);
  EXPECT_EQ(firmware_image_locate(3), 5 * static_cast<int32_t>(kFlashSectorSize));
  EXPECT_EQ(firmware_image_locate(6), kFirmwareDefaultOffset);
}

TEST_F(FirmwareFlash, SectorMultipleImageErasesNoFurtherSector) {
  mark(10);
  const Bytes img = image_of(2 * kFlashSectorSize);
  firmware_image_offset_set(0x80000);
  ASSERT_EQ(firmware_image_program(img, 0x80000, buf_.data()), 0);
  EXPECT_EQ(sector(8), Bytes(img.begin(), img.begin() + kFlashSectorSize));
  EXPECT_EQ(sector(9), Bytes(img.begin() + kFlashSectorSize, img.end()));
  EXPECT_TRUE(marked(10));
  EXPECT_NE(serial_.text().find("* Firmware write: sector=9 (image offset 65536) with len=65536"), std::string::npos);
}

TEST_F(FirmwareFlash, PartialLastSectorIsErasedAndWrittenAsFarAsTheImageGoes) {
  mark(9);
  const Bytes img = image_of(kFlashSectorSize + 100);
  ASSERT_EQ(firmware_image_program(img, 0x80000, buf_.data()), 0);
  const Bytes s9 = sector(9);
  EXPECT_TRUE(std::equal(img.begin() + kFlashSectorSize, img.end(), s9.begin()));
  EXPECT_EQ(s9[100], 0xff);
  EXPECT_FALSE(marked(9));
}

TEST_F(FirmwareFlash, WriteFailuresStopAndAreReported) {
  const Bytes img = image_of(2 * kFlashSectorSize + 10);
  flash_fail_next_erase(9);
  EXPECT_EQ(firmware_image_program(img, 0x80000, buf_.data()), -1);
  EXPECT_EQ(sector(8)[0], 0x1f);
  EXPECT_EQ(sector(10)[0], 0xff);
  flash_fail_next_program(10);
  EXPECT_EQ(firmware_image_program(img, 0x80000, buf_.data()), -2);
}

}  // namespace
