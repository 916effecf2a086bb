// The device's TLS key file: a fresh pair each time with the device's names
// in its certificate, and the check that decides whether "https.pem" is kept
// or made again.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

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
  ASSERT_EQ(httpd_tls_keyfile_make("switch", {}, one), 0);
  ASSERT_EQ(httpd_tls_keyfile_make("switch", {}, two), 0);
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

// The subjectAltName entries of the certificate in text: "DNS:x", "IP:a.b.c.d".
std::vector<std::string> alt_names(const std::string& text) {
  std::vector<std::string> out;
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (cert == nullptr) return out;
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* n = sk_GENERAL_NAME_value(names, i);
    if (n->type == GEN_DNS) {
      out.push_back("DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(n->d.dNSName)),
                                         static_cast<size_t>(ASN1_STRING_length(n->d.dNSName))));
    } else if (n->type == GEN_IPADD && ASN1_STRING_length(n->d.iPAddress) == 4) {
      const unsigned char* a = ASN1_STRING_get0_data(n->d.iPAddress);
      out.push_back("IP:" + std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
                    std::to_string(a[3]));
    } else {
      out.push_back("other");
    }
  }
  GENERAL_NAMES_free(names);
  X509_free(cert);
  return out;
}

TEST(HttpdTlsKeyFile, CertificateNamesTheSwitchAndItsAddresses) {
  std::string text;
  // Texts that are no IPv4 address stay out, whatever they hold.
  ASSERT_EQ(httpd_tls_keyfile_make("switch", {"10.0.0.26", "", "10.0.0.300", "1.2.3.4,DNS:evil", "127.0.0.1", "10.0.0.26"},
                                   text),
            0);
  EXPECT_EQ(alt_names(text), (std::vector<std::string>{"DNS:switch", "IP:10.0.0.26", "IP:127.0.0.1"}));
  ASSERT_EQ(httpd_tls_keyfile_make("switch", {}, text), 0);
  EXPECT_EQ(alt_names(text), (std::vector<std::string>{"DNS:switch"}));
}

}  // namespace
