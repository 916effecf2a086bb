// The device's TLS key file: a fresh pair each time, and the check that
// decides whether "https.pem" is kept or made again.
#include <gtest/gtest.h>

#include <string>

#include "web/server/httpd_tls.h"

namespace {

std::string block(const std::string& text, const char* kind) {
  const std::string begin = std::string("-----BEGIN ") + kind;
  const std::string end = std::string("-----END ") + kind;
  const size_t a = text.find(begin);
  const size_t b = text.find(end);
  if (a == std::string::npos || b == std::string::npos) return "";
  return text.substr(a, text.find('\n', b) + 1 - a);
}

TEST(HttpdTlsKeyFile, FreshPairsAreValidAndDifferAndMismatchesAreRefused) {
  std::string one, two;
  ASSERT_EQ(httpd_tls_keyfile_make("switch", one), 0);
  ASSERT_EQ(httpd_tls_keyfile_make("switch", two), 0);
  EXPECT_EQ(httpd_tls_keyfile_check(one), 0);
  EXPECT_EQ(httpd_tls_keyfile_check(two), 0);
  EXPECT_NE(one, two);
  const std::string key1 = block(one, "PRIVATE KEY");
  const std::string cert1 = block(one, "CERTIFICATE");
  const std::string cert2 = block(two, "CERTIFICATE");
  ASSERT_FALSE(key1.empty());
  ASSERT_FALSE(cert1.empty());
  EXPECT_EQ(httpd_tls_keyfile_check(key1 + cert1), 0);
  EXPECT_EQ(httpd_tls_keyfile_check(cert1 + key1), 0);  // order does not matter
  const std::string refused[] = {
      "",
      "not a key file at all",
      key1,                                   // no certificate
      cert1,                                  // no key
      key1 + cert2,                           // a certificate of another key
      key1.substr(0, key1.size() / 2) + cert1,  // a cut key
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_NE(httpd_tls_keyfile_check(text), 0);
  }
}

}  // namespace
