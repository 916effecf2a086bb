// What the SSH server decides around its engine: the client's identification
// line, the check of its first key-exchange proposal, and the answers to its
// user-authentication requests.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "auth/radius/radius_login.h"
#include "auth/tacacs/tac_login.h"
#include "cli/shell/login_methods.h"
#include "cli/ssh/ssh_auth.h"
#include "cli/ssh/ssh_ident.h"
#include "cli/ssh/ssh_kex.h"
#include "core/system/account.h"

namespace {

// ---- identification ---------------------------------------------------------

TEST(SshIdent, VersionsAndMalformedLines) {
  const struct {
    const char* line;
    SshIdentVerdict want;
  } cases[] = {
      {"SSH-2.0-OpenSSH_9.2p1 Debian-2", SshIdentVerdict::ok},
      {"SSH-1.99-PuTTY", SshIdentVerdict::ok},
      {"SSH-2.5-future", SshIdentVerdict::ok},
      {"SSH-1.5-old", SshIdentVerdict::major_differs},
      {"SSH-3.0-x", SshIdentVerdict::major_differs},
      {"hello", SshIdentVerdict::mismatch},
      {"", SshIdentVerdict::mismatch},
      {"SSH-2.0-", SshIdentVerdict::mismatch},
      {"SSH-2-x", SshIdentVerdict::mismatch},
      {"SSH-.0-x", SshIdentVerdict::mismatch},
      {"SSH-99999999999999.0-x", SshIdentVerdict::mismatch},
      {"SSH-2.0-nmap SSH_Version_Mapper", SshIdentVerdict::scanner},
      {"SSH-2.0-Probe-scan", SshIdentVerdict::probe},
  };
  for (const auto& c : cases) EXPECT_EQ(ssh_ident_check(c.line), c.want) << c.line;
}

std::string read_line(const std::string& bytes, size_t* used = nullptr) {
  SshIdentReader r;
  size_t n = 0;
  while (n < bytes.size()) {
    if (r.add(bytes[n++])) break;
  }
  if (used != nullptr) *used = n;
  return std::string(r.text());
}

TEST(SshIdent, LineEndsAtLineFeedTextAtCarriageReturnAndLengthIsBounded) {
  size_t used = 0;
  EXPECT_EQ(read_line("SSH-2.0-a\r\nrest", &used), "SSH-2.0-a");
  EXPECT_EQ(used, 11u);
  EXPECT_EQ(read_line("SSH-2.0-a\rjunk\nrest"), "SSH-2.0-a");
  EXPECT_EQ(read_line("SSH-2.0-b\n"), "SSH-2.0-b");
  const std::string longer(400, 'x');
  EXPECT_EQ(read_line(longer, &used), std::string(255, 'x'));
  EXPECT_EQ(used, 255u);
}

// ---- key-exchange proposal ---------------------------------------------------

TEST(SshKex, FirstClientNameTheServerHoldsWins) {
  EXPECT_EQ(ssh_first_match("aes256-gcm@openssh.com,aes256-ctr,aes128-cbc", kSshCipherList), "aes256-ctr");
  EXPECT_EQ(ssh_first_match("chacha20-poly1305@openssh.com", kSshCipherList), "");
  EXPECT_EQ(ssh_first_match(",,ssh-rsa", kSshHostKeyList), "ssh-rsa");
  EXPECT_EQ(ssh_first_match("ssh-rsa-cert,ssh-rs", kSshHostKeyList), "");
  EXPECT_EQ(ssh_first_match("", kSshCompList), "");
}

SshProposal proposal(const std::string& kex, const std::string& hostkey, const std::string& cipher,
                     const std::string& mac = "hmac-sha1", const std::string& comp = "none") {
  return {kex, hostkey, cipher, cipher, mac, mac, comp, comp, "", ""};
}

void put_string(std::vector<uint8_t>& out, const std::string& s) {
  const uint32_t n = static_cast<uint32_t>(s.size());
  out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  out.insert(out.end(), s.begin(), s.end());
}

std::vector<uint8_t> kexinit_payload(const SshProposal& p) {
  std::vector<uint8_t> out{20};
  out.reserve(64);
  out.insert(out.end(), 16, 0xAB);
  for (const std::string& list : p) put_string(out, list);
  out.insert(out.end(), {0, 0, 0, 0, 0});
  return out;
}

// A packet in the clear: length, padding length, payload, padding.
std::vector<uint8_t> packet(const std::vector<uint8_t>& payload) {
  const uint8_t padding = static_cast<uint8_t>(8 - (payload.size() + 5) % 8 + 8);
  const uint32_t len = static_cast<uint32_t>(payload.size() + padding + 1);
  std::vector<uint8_t> out(5 + payload.size() + padding, 0);
  for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(len >> (24 - 8 * i));
  out[4] = padding;
  std::copy(payload.begin(), payload.end(), out.begin() + 5);
  return out;
}

TEST(SshKex, ProposalParsesAndShortOnesAreRefused) {
  const SshProposal p = proposal("diffie-hellman-group1-sha1", "ssh-rsa", "aes128-ctr");
  std::vector<uint8_t> bytes = kexinit_payload(p);
  SshProposal got;
  ASSERT_EQ(ssh_kexinit_parse(bytes, got), 0);
  EXPECT_EQ(got, p);
  for (size_t cut : {size_t{0}, size_t{10}, size_t{17}, bytes.size() - 1})
    EXPECT_EQ(ssh_kexinit_parse(std::span<const uint8_t>(bytes.data(), cut), got), -1) << cut;
  bytes[17 + 3] = 0xFF;  // the first list's length points past the end
  EXPECT_EQ(ssh_kexinit_parse(bytes, got), -1);
}

TEST(SshKex, NegotiationFailsOnTheFirstListWithoutACommonName) {
  const std::string kex = "diffie-hellman-group-exchange-sha1";
  EXPECT_EQ(ssh_kex_negotiate(proposal(kex, "ssh-rsa", "aes256-ctr")), 0);
  EXPECT_EQ(ssh_kex_negotiate(proposal(kex, "ssh-rsa", "nosuch-cipher")), -1);
  EXPECT_EQ(ssh_kex_negotiate(proposal(kex, "ssh-rsa", "aes128-ctr", "hmac-md5")), -1);
  EXPECT_EQ(ssh_kex_negotiate(proposal(kex, "ssh-rsa", "aes128-ctr", "hmac-sha1", "zlib@openssh.com")), -1);
  EXPECT_EQ(ssh_kex_negotiate(proposal("curve25519-sha256", "ssh-rsa", "aes128-ctr")), -1);
  EXPECT_EQ(ssh_kex_negotiate(proposal(kex, "ssh-dss", "aes128-ctr")), -1);
  EXPECT_EQ(ssh_kex_negotiate(proposal(kex, "ssh-rsa", "aes128-ctr", "hmac-sha1", "zlib")), 0);
}

std::vector<uint8_t> gex_request(uint32_t min, uint32_t preferred, uint32_t max) {
  std::vector<uint8_t> out{34};
  for (const uint32_t v : {min, preferred, max})
    out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  return out;
}

TEST(SshKex, AGroupRequestReachesTheEngineWholeAndOneNoOfferedGroupFitsIsRefused) {
  // engine_preferred: what the engine is handed, when it differs (the
  // engine takes no preferred size above 8192); 0: refused without the
  // restore of the exchange hash.
  const struct {
    uint32_t min, preferred, max;
    bool fits;
    uint32_t engine_preferred;
  } cases[] = {{1024, 2048, 8192, true},  {2048, 7680, 8192, true},   {1024, 2048, 3072, true},
               {1024, 3072, 3072, true},  {8192, 8192, 8192, true},   {3072, 3072, 3072, false},
               {1024, 1024, 1536, false}, {4097, 5000, 8191, false},  {4096, 2048, 8192, false},
               {2048, 8192, 4096, false}, {8193, 9000, 16384, false}, {2048, 9000, 16384, true, 8192},
               {8192, 8193, 8193, true, 8192}};
  const auto kexinit = packet(kexinit_payload(proposal("diffie-hellman-group-exchange-sha1", "ssh-rsa", "aes128-ctr")));
  for (const auto& c : cases) {
    for (const bool restorable : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.min << ":" << c.preferred << ":" << c.max << " " << restorable);
      EXPECT_EQ(ssh_gex_request_fits(c.min, c.preferred, c.max), c.fits);
      const bool taken = c.fits && (restorable || c.engine_preferred == 0);
      SshKexWatch w(restorable);
      ASSERT_EQ(w.feed(kexinit), SshKexWatch::pass);
      w.released().clear();
      const auto request = packet(gex_request(c.min, c.preferred, c.max));
      // In two pieces, as TCP may bring it: the engine gets it whole.
      ASSERT_EQ(w.feed(std::span<const uint8_t>(request.data(), 7)), SshKexWatch::hold);
      EXPECT_EQ(w.feed(std::span<const uint8_t>(request.data() + 7, request.size() - 7)),
                taken ? SshKexWatch::pass : SshKexWatch::refuse);
      if (taken) {
        EXPECT_TRUE(w.farewell().empty());
        auto handed = request;
        if (c.engine_preferred != 0) {
          for (int i = 0; i < 4; ++i) handed[10 + i] = uint8_t(c.engine_preferred >> (24 - 8 * i));
          EXPECT_EQ(w.gex_client().min, c.min);
          EXPECT_EQ(w.gex_client().preferred, c.preferred);
          EXPECT_EQ(w.gex_client().max, c.max);
        } else {
          EXPECT_EQ(w.gex_client().preferred, 0u);
        }
        EXPECT_EQ(w.released(), handed);
        continue;
      }
      // Nothing more of the request reaches the engine; the client gets a
      // DISCONNECT (1) with reason 3, key exchange failed, in a whole packet.
      EXPECT_TRUE(w.released().empty());
      const auto& f = w.farewell();
      ASSERT_GE(f.size(), 16u);
      const uint32_t len = uint32_t(f[0]) << 24 | uint32_t(f[1]) << 16 | uint32_t(f[2]) << 8 | f[3];
      EXPECT_EQ(len + 4, f.size());
      EXPECT_EQ(f.size() % 8, 0u);
      EXPECT_GE(f[4], 4);
      EXPECT_EQ(f[5], 1);
      EXPECT_EQ(f[9], 3);
      EXPECT_EQ(w.feed(packet({32, 0, 0, 0, 1, 2})), SshKexWatch::refuse);
    }
  }
}

TEST(SshKex, WatchHoldsTheFirstPacketUntilWholeThenPassesOrRefuses) {
  const auto good = packet(kexinit_payload(proposal("diffie-hellman-group1-sha1", "ssh-rsa", "aes128-ctr")));
  SshKexWatch w;
  // Byte by byte: nothing leaves before the packet is whole.
  for (size_t i = 0; i + 1 < good.size(); ++i)
    ASSERT_EQ(w.feed(std::span<const uint8_t>(&good[i], 1)), SshKexWatch::hold) << i;
  ASSERT_EQ(w.feed(std::span<const uint8_t>(&good.back(), 1)), SshKexWatch::pass);
  EXPECT_EQ(w.released(), good);
  w.released().clear();
  // Later bytes (an unexpected message type included) pass at once.
  const auto later = packet({94, 1, 2, 3});
  EXPECT_EQ(w.feed(later), SshKexWatch::pass);
  EXPECT_EQ(w.released(), later);

  SshKexWatch bad;
  EXPECT_EQ(bad.feed(packet(kexinit_payload(proposal("curve25519-sha256", "ssh-rsa", "aes128-ctr")))),
            SshKexWatch::refuse);

  // A proposal shorter than its cookie.
  SshKexWatch short_one;
  EXPECT_EQ(short_one.feed(packet({20, 1, 2, 3})), SshKexWatch::refuse);

  // A stream this check does not understand goes to the engine as it is.
  SshKexWatch odd;
  const std::vector<uint8_t> junk = {0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 2};
  EXPECT_EQ(odd.feed(junk), SshKexWatch::pass);
  EXPECT_EQ(odd.released(), junk);
}

// ---- user authentication -------------------------------------------------------

struct Servers {
  static inline uint8_t method = kLoginLocal;
  static inline int32_t tacacs_answer = kTacNoServer;
  static inline int32_t radius_answer = kRadiusNoServer;
  static inline std::string seen_user, seen_password;
  static int get_method(uint8_t* out) {
    *out = method;
    return 0;
  }
  static int32_t tacacs(const char* u, const char* p) {
    seen_user = u;
    seen_password = p;
    return tacacs_answer;
  }
  static int32_t radius(const char* u, const char* p) {
    seen_user = u;
    seen_password = p;
    return radius_answer;
  }
};
const LoginBackend kServers = {Servers::get_method, Servers::tacacs, Servers::radius};

class SshAuth : public ::testing::Test {
 protected:
  void SetUp() override {
    account_reset();
    Servers::method = kLoginLocal;
    Servers::tacacs_answer = kTacNoServer;
    Servers::radius_answer = kRadiusNoServer;
    login_backend_set(&kServers);
  }
  void TearDown() override {
    login_backend_set(nullptr);
    account_reset();
  }
  SshAuthResult request(const char* user, const char* method, const char* password) {
    return input_userauth_request(rec, user, "ssh-connection", method, password);
  }
  SshAuthRecord rec;
};

TEST_F(SshAuth, EmptyAdministratorPasswordLogsInAfterTheNoneProbe) {
  EXPECT_EQ(request("admin", "none", nullptr).kind, SshAuthResult::failure);
  EXPECT_EQ(request("admin", "password", "").kind, SshAuthResult::success);
  EXPECT_EQ(rec.success, 1);
  EXPECT_EQ(rec.failures, 1);
}

TEST_F(SshAuth, StyleAfterColonIsCutAndOtherUsersAreRefusedLocally) {
  user_set_password("pw");
  EXPECT_EQ(request("admin:anything", "password", "pw").kind, SshAuthResult::success);
  EXPECT_EQ(rec.user, "admin");
  EXPECT_EQ(rec.style, "anything");
  SshAuthRecord other;
  EXPECT_EQ(input_userauth_request(other, "root", "ssh-connection", "password", "pw").kind, SshAuthResult::failure);
  SshAuthRecord case_differs;
  EXPECT_EQ(input_userauth_request(case_differs, "Admin", "ssh-connection", "password", "pw").kind,
            SshAuthResult::failure);
}

TEST_F(SshAuth, FifthFailureDisconnectsWithTheUserName) {
  user_set_password("pw");
  EXPECT_EQ(request("admin", "none", nullptr).kind, SshAuthResult::failure);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(request("admin", "password", "wrong").kind, SshAuthResult::failure);
  // Three wrong passwords after "none" leave one attempt.
  const SshAuthResult last = request("admin", "password", "wrong");
  EXPECT_EQ(last.kind, SshAuthResult::disconnect);
  EXPECT_EQ(last.text, "Too many authentication failures for admin");
}

TEST_F(SshAuth, ChangeOfUserDisconnects) {
  EXPECT_EQ(request("admin", "none", nullptr).kind, SshAuthResult::failure);
  const SshAuthResult r = request("root", "password", "");
  EXPECT_EQ(r.kind, SshAuthResult::disconnect);
  EXPECT_EQ(r.text, "Change of username or service not allowed: (admin,ssh-connection) -> (root,ssh-connection)");
}

TEST_F(SshAuth, ClientNamesGoBackWithoutControlCharacters) {
  // The client's own terminal shows the text: an ESC or a CSI in a name it
  // sent comes back as "?".
  const std::string name = "ad\x1b]0;x\x07m\x9b" "2J\xe9";
  EXPECT_EQ(request(name.c_str(), "none", nullptr).kind, SshAuthResult::failure);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(request(name.c_str(), "password", "wrong").kind, SshAuthResult::failure);
  EXPECT_EQ(request(name.c_str(), "password", "wrong").text, "Too many authentication failures for ad?]0;x?m?2J\xe9");
  SshAuthRecord other;
  EXPECT_EQ(input_userauth_request(other, "admin", "ssh-connection", "none", nullptr).kind, SshAuthResult::failure);
  const SshAuthResult r = input_userauth_request(other, name, "ssh\x1b-connection", "none", nullptr);
  EXPECT_EQ(r.text,
            "Change of username or service not allowed: (admin,ssh-connection) -> "
            "(ad?]0;x?m?2J\xe9,ssh?-connection)");
}

TEST_F(SshAuth, RemoteMethodsAndTheirFallBacks) {
  user_set_password("local");
  const std::string long_password(30, 'p');
  const struct {
    uint8_t method;
    int32_t tacacs, radius;
    const char* user;
    std::string password;
    SshAuthResult::Kind want;
  } cases[] = {
      {kLoginRadius, kTacNoServer, kRadiusAccepted, "operator", "x", SshAuthResult::success},
      {kLoginRadius, kTacNoServer, kRadiusNoServer, "admin", "local", SshAuthResult::failure},
      {kLoginRadiusThenLocal, kTacNoServer, kRadiusNoServer, "admin", "local", SshAuthResult::success},
      {kLoginRadiusThenLocal, kTacNoServer, kRadiusNoServer, "operator", "local", SshAuthResult::failure},
      {kLoginTacacs, kTacAccepted, kRadiusNoServer, "operator", long_password, SshAuthResult::success},
      {kLoginTacacsThenLocal, kTacNoServer, kRadiusNoServer, "admin", "local", SshAuthResult::success},
      {kLoginTacacsThenLocal, 2, kRadiusNoServer, "admin", "local", SshAuthResult::failure},
  };
  for (const auto& c : cases) {
    Servers::method = c.method;
    Servers::tacacs_answer = c.tacacs;
    Servers::radius_answer = c.radius;
    SshAuthRecord r;
    EXPECT_EQ(input_userauth_request(r, c.user, "ssh-connection", "password", c.password.c_str()).kind, c.want)
        << int(c.method) << " " << c.user;
  }
  // The servers get the password cut to 23 characters.
  Servers::method = kLoginTacacs;
  Servers::tacacs_answer = kTacAccepted;
  SshAuthRecord r;
  input_userauth_request(r, "operator", "ssh-connection", "password", long_password.c_str());
  EXPECT_EQ(Servers::seen_password, std::string(23, 'p'));
  EXPECT_EQ(Servers::seen_user, "operator");
}

// CPU time of this thread for one refused password, median of three.
double refusal_cpu_ms(const char* user) {
  std::array<double, 3> ms{};
  for (double& m : ms) {
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    SshAuthRecord r;
    EXPECT_EQ(input_userauth_request(r, user, "ssh-connection", "password", "wrong").kind, SshAuthResult::failure);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    m = static_cast<double>(b.tv_sec - a.tv_sec) * 1e3 + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e6;
  }
  std::sort(ms.begin(), ms.end());
  return ms[1];
}

// A wrong password costs the same hashing whatever the name, so the time of
// a refusal does not tell whether the name is the administrator's. (Thread
// CPU time, so a busy machine does not blur it. The margin is very wide:
// measured runs vary by a factor of four, and a skipped hashing is
// thousands of times cheaper.)
TEST_F(SshAuth, RefusalDoesTheSameWorkForEveryName) {
  user_set_password("pw");
  refusal_cpu_ms("admin");  // the first runs of the hashing are slower
  const double admin = refusal_cpu_ms("admin");
  for (const char* user : {"root", "a-name-longer-than-fifteen"}) {
    const double other = refusal_cpu_ms(user);
    EXPECT_GT(other, admin / 20) << user << ": " << other << " ms, admin " << admin << " ms";
  }
}

}  // namespace
