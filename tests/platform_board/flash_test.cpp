#include "platform/board/flash.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "board_fixture.h"

namespace {

class Flash : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    flash_fail_clear();
    ASSERT_EQ(flash_reload(), 0);
  }
  std::vector<uint8_t> sector(int s) {
    std::vector<uint8_t> out(kFlashSectorSize);
    EXPECT_EQ(flash_sector_read(s, out.data(), 0, kFlashSectorSize), 0);
    return out;
  }
};

TEST_F(Flash, GeometryAndErasedStart) {
  EXPECT_EQ(flash_sector_count(), 64);
  EXPECT_EQ(flash_sector_size(), 65536u);
  EXPECT_EQ(kFlashBase, 0xbc000000u);
  const uint8_t* mem = flash_memory();
  for (uint32_t i = 0; i < kFlashSize; i += 4099) EXPECT_EQ(mem[i], 0xff);
}

TEST_F(Flash, ProgramOnlyClearsBitsAndEraseRestores) {
  const uint8_t first[] = {0xf0, 0x0f, 0xaa};
  const uint8_t second[] = {0x3c, 0xff, 0x55};
  ASSERT_EQ(flash_block_write(5, first, 100, 3), 0);
  ASSERT_EQ(flash_block_write(5, second, 100, 3), 0);
  const uint8_t* at = flash_memory() + 5 * kFlashSectorSize + 100;
  EXPECT_EQ(at[0], 0x30);
  EXPECT_EQ(at[1], 0x0f);
  EXPECT_EQ(at[2], 0x00);
  EXPECT_EQ(at[3], 0xff);
  uint8_t back[3];
  ASSERT_EQ(flash_sector_read(5, back, 100, 3), 0);
  EXPECT_EQ(back[0], 0x30);
  ASSERT_EQ(flash_bank_erase(5, 1), 0);
  EXPECT_EQ(sector(5), std::vector<uint8_t>(kFlashSectorSize, 0xff));
}

TEST_F(Flash, SectorsPersistAndMissingFilesReadErased) {
  std::vector<uint8_t> data(kFlashSectorSize);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(flash_bank_erase(2, 2), 0);
  ASSERT_EQ(flash_block_write(2, data.data(), 0, kFlashSectorSize), 0);
  ASSERT_EQ(flash_block_write(3, data.data(), 0, 16), 0);
  ASSERT_EQ(flash_reload(), 0);
  EXPECT_EQ(sector(2), data);
  EXPECT_EQ(sector(3)[15], data[15]);
  EXPECT_EQ(sector(3)[16], 0xff);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/flash/sector-02.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/flash/sector-04.bin"));
  // An erased sector needs no file.
  ASSERT_EQ(flash_bank_erase(3, 1), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/flash/sector-03.bin"));
  // A damaged sector file is kept aside and reads as erased.
  std::ofstream(dir_ + "/flash/sector-07.bin") << "short";
  ASSERT_EQ(flash_reload(), 0);
  EXPECT_EQ(sector(7), std::vector<uint8_t>(kFlashSectorSize, 0xff));
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/flash/sector-07.bin.corrupt-1"));
  EXPECT_NE(console_text().find("sector-07.bin is damaged"), std::string::npos);
}

TEST_F(Flash, ByAddressInAnySegment) {
  const uint8_t data[] = {1, 2, 3, 4};
  // Cross the boundary between sectors 0x40000/64K = 4 and 5.
  uint32_t addr = 0xbc040000 + kFlashSectorSize - 2;
  uint32_t err = 0;
  ASSERT_EQ(flash_program(addr, data, 4, &err), 0);
  uint8_t back[4];
  ASSERT_EQ(flash_read(0x9c000000 + (addr - kFlashBase), back, 4), 0);  // cached segment
  EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(data, data + 4));
  ASSERT_EQ(flash_erase(0x1c040000 + kFlashSectorSize, 1, &err), 0);  // physical: erases sector 5 only
  ASSERT_EQ(flash_read(addr, back, 4), 0);
  EXPECT_EQ(back[1], 2);
  EXPECT_EQ(back[2], 0xff);

  struct Bad {
    uint32_t addr, size;
  };
  const Bad bad[] = {{0xbbffffff, 1}, {kFlashBase + kFlashSize, 1}, {kFlashBase + kFlashSize - 1, 2}};
  for (const Bad& b : bad) {
    EXPECT_EQ(flash_erase(b.addr, b.size, &err), -1) << std::hex << b.addr;
    EXPECT_EQ(flash_program(b.addr, data, b.size, &err), -1) << std::hex << b.addr;
    EXPECT_EQ(flash_read(b.addr, back, b.size), -1) << std::hex << b.addr;
  }
  EXPECT_EQ(flash_sector_read(64, back, 0, 1), -1);
  EXPECT_EQ(flash_sector_read(0, back, kFlashSectorSize - 1, 2), -1);
  EXPECT_EQ(flash_block_write(-1, data, 0, 1), -1);
  EXPECT_EQ(flash_bank_erase(63, 2), -1);
}

TEST_F(Flash, InjectedFailuresReportTheAddressAndChangeNothing) {
  const uint8_t data[] = {0, 0};
  ASSERT_EQ(flash_block_write(4, data, 0, 2), 0);
  uint32_t err = 0;
  flash_fail_next_erase(5);
  EXPECT_EQ(flash_erase(0xbc040000, 0x20000, &err), -1);  // sectors 4 and 5
  EXPECT_EQ(err, 0xbc050000u);
  EXPECT_EQ(flash_memory()[4 * kFlashSectorSize], 0xff);  // sector 4 was erased before the failure
  ASSERT_EQ(flash_block_write(5, data, 10, 2), 0);
  EXPECT_EQ(flash_erase(0xbc050000, 0x10000, &err), 0);  // the injection fires once

  flash_fail_next_program(6);
  EXPECT_EQ(flash_program(0xbc060000 + 8, data, 2, &err), -1);
  EXPECT_EQ(err, 0xbc060008u);
  EXPECT_EQ(flash_memory()[6 * kFlashSectorSize + 8], 0xff);
  flash_fail_next_program(6);
  EXPECT_EQ(flash_block_write(6, data, 0, 2), -1);
  flash_fail_next_erase(6);
  EXPECT_EQ(flash_bank_erase(6, 1), -1);
  EXPECT_EQ(flash_block_write(6, data, 0, 2), 0);
}

}  // namespace
