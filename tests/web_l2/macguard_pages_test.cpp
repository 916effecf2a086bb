// The MAC guard forms in-process with an NVRAM that takes no more: each
// change the page makes says that it was not saved.
#include <gtest/gtest.h>

#include <string>

#include "core/config/serialize.h"
#include "core/ports/board.h"
#include "managers/macguard/secmacmgr.h"
#include "managers/qos/qos_items.h"
#include "platform/board/nvram.h"
#include "platform/os/os.h"
#include "tests/support/fresh_vlans.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"
#include "tests/web_l2/l2_realm.h"

int ssphandler_macguard_mode_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_macguard_ports_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_secmacadd_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_secmacdel_cgi(SspHandlerCall* call, WebRequest* req);
int ssphandler_secmacnum_cgi(SspHandlerCall* call, WebRequest* req);

namespace {

using l2_realm::post;
using l2_realm::text;

const SspItem kDone[] = {text("done", SSP_ITEM_LAST)};
const SspUrl kUrls[] = {
    {"errormsg.htm", nullptr, l2_realm::kError, 0x301},
    {"macguard_mode.cgi", ssphandler_macguard_mode_cgi, kDone, 0x4000},
    {"macguard_ports.cgi", ssphandler_macguard_ports_cgi, kDone, 0x4000},
    {"secmacadd.cgi", ssphandler_secmacadd_cgi, kDone, 0x4000},
    {"secmacdel.cgi", ssphandler_secmacdel_cgi, kDone, 0x4000},
    {"secmacnum.cgi", ssphandler_secmacnum_cgi, kDone, 0x4000},
    {nullptr, nullptr, nullptr, 0},
};
const SspRealm kRealm[] = {{"/", kUrls, nullptr, 0}, {nullptr, nullptr, nullptr, 0}};

std::string body_of(const char* path, const std::string& form) {
  const WebReply r = web_drive(kRealm, post(path, form));
  EXPECT_TRUE(r.replied) << path << " " << form;
  return r.body;
}

class MacGuardPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(os_state_dir_set(dir_.path()), 0);
    ASSERT_EQ(nvram_init(), 0);
    static const bool registered = [] {
      config_register_item("macguard", 0x0000fffe, macguard_item_cb, 0, 0);
      return true;
    }();
    (void)registered;
    fresh_vlans_8021q();
    wss_secmacmgr_reset();
  }
  void TearDown() override {
    nvram_unset("filler");
    wss_secmacmgr_reset();
  }
  TempDir dir_{"switchd-web-macguard"};
};

TEST_F(MacGuardPages, AChangeTheNvramDoesNotTakeSaysSo) {
  ASSERT_EQ(body_of("/secmacadd.cgi", "mac=00-10-18-00-00-01&vid=1&port=3"), "done");
  ASSERT_EQ(nvram_set("filler", std::string(kNvramPartitionSize, 'x').c_str()), 0);
  const std::string not_saved = "ERROR MAC Guard: N\xe3o \xe9 poss\xedvel salvar na nvram";
  const struct {
    const char* path;
    std::string form;
  } cases[] = {
      {"/macguard_mode.cgi", "mode=1"},
      {"/macguard_ports.cgi", "p=" + std::string(26, '0')},
      {"/secmacadd.cgi", "mac=00-10-18-00-00-02&vid=1&port=4"},
      {"/secmacdel.cgi", "mac=00-10-18-00-00-01&vid=1"},
      {"/secmacnum.cgi", "n=10"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.path, c.form), not_saved) << c.path;
  nvram_unset("filler");
  EXPECT_EQ(body_of("/secmacnum.cgi", "n=20"), "done");
}

}  // namespace
