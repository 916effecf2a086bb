#include "core/system/pbkdf2.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> reference(const std::vector<uint8_t>& pw, const std::vector<uint8_t>& salt, int iter,
                               size_t len) {
  std::vector<uint8_t> out(len);
  EXPECT_EQ(1, PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(pw.data()), static_cast<int>(pw.size()),
                                 salt.data(), static_cast<int>(salt.size()), iter, EVP_sha256(),
                                 static_cast<int>(len), out.data()));
  return out;
}

// Passwords around the block size (a key longer than 64 bytes is hashed
// first), empty ones, salts of odd lengths and outputs of several blocks.
TEST(Pbkdf2, MatchesTheGenericDerivation) {
  struct Case {
    std::string password;
    size_t salt_len;
    int iterations;
    size_t out_len;
  } cases[] = {
      {"", 16, 1, 32},           {"admin", 16, 2, 32},       {"secret", 0, 3, 32},
      {std::string(63, 'p'), 16, 5, 32}, {std::string(64, 'p'), 16, 5, 32}, {std::string(65, 'p'), 16, 5, 32},
      {std::string(200, 'x'), 7, 4, 33}, {"pw", 16, 10, 100},     {"pw", 16, 1000, 1},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> salt(c.salt_len);
    for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<uint8_t>(i * 37 + 1);
    std::vector<uint8_t> out(c.out_len);
    ASSERT_EQ(0, pbkdf2_hmac_sha256(bytes(c.password), salt, c.iterations, out));
    EXPECT_EQ(reference(bytes(c.password), salt, c.iterations, c.out_len), out)
        << "password length " << c.password.size() << ", iterations " << c.iterations;
  }
}

// RFC 7914 section 11, PBKDF2-HMAC-SHA256 with 80000 iterations.
TEST(Pbkdf2, KnownVector) {
  std::vector<uint8_t> out(64);
  ASSERT_EQ(0, pbkdf2_hmac_sha256(bytes("Password"), bytes("NaCl"), 80000, out));
  const uint8_t expect[64] = {
      0x4d, 0xdc, 0xd8, 0xf6, 0x0b, 0x98, 0xbe, 0x21, 0x83, 0x0c, 0xee, 0x5e, 0xf2, 0x27, 0x01, 0xf9,
      0x64, 0x1a, 0x44, 0x18, 0xd0, 0x4c, 0x04, 0x14, 0xae, 0xff, 0x08, 0x87, 0x6b, 0x34, 0xab, 0x56,
      0xa1, 0xd4, 0x25, 0xa1, 0x22, 0x58, 0x33, 0x54, 0x9a, 0xdb, 0x84, 0x1b, 0x51, 0xc9, 0xb3, 0x17,
      0x6a, 0x27, 0x2b, 0xde, 0xbb, 0xa1, 0xd0, 0x78, 0x47, 0x8f, 0x62, 0xb3, 0x97, 0xf3, 0x3c, 0x8d};
  EXPECT_EQ(std::vector<uint8_t>(expect, expect + 64), out);
}

TEST(Pbkdf2, RefusesACountBelowOne) {
  std::vector<uint8_t> out(32, 0xaa);
  EXPECT_EQ(-1, pbkdf2_hmac_sha256(bytes("pw"), bytes("salt"), 0, out));
  EXPECT_EQ(-1, pbkdf2_hmac_sha256(bytes("pw"), bytes("salt"), -5, out));
}

}  // namespace
