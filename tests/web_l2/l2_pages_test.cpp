// The address-table and port security forms in-process: the switch's own
// static entry and the entries copied to it shown as "HOST", sixteen entries
// on two pages, and the port a form names winning over the port another
// browser chose.
#include <gtest/gtest.h>

#include <string>

#include "core/config/serialize.h"
#include "core/ports/board.h"
#include "managers/l2/l2_items.h"
#include "managers/l2/l2static.h"
#include "managers/portsec/lockport_item.h"
#include "managers/portsec/portsec.h"
#include "platform/board/nvram.h"
#include "platform/kit/bcm_l2.h"
#include "platform/kit/bcmx_lport.h"
#include "platform/os/os.h"
#include "tests/support/fresh_vlans.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_driver.h"
#include "tests/web_l2/l2_realm.h"

namespace {

using l2_realm::kRealm;
using l2_realm::post;

bcmx_lport_t lp(int uport) {
  uint32_t l = 0;
  uport_to_ulpm(uport, &l);
  return static_cast<bcmx_lport_t>(l);
}

// The rows of a table page (each ends in the type column's "&nbsp;;").
size_t rows(const std::string& page) {
  size_t n = 0;
  for (size_t at = page.find("&nbsp;;"); at != std::string::npos; at = page.find("&nbsp;;", at + 1)) ++n;
  return n;
}

std::string body_of(const char* path, const std::string& form) {
  const WebReply r = web_drive(kRealm, post(path, form));
  EXPECT_TRUE(r.replied) << path << " " << form;
  return r.body;
}

class L2Pages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(os_state_dir_set(dir_.path()), 0);
    ASSERT_EQ(nvram_init(), 0);
    // The items the pages save, as the switch registers them.
    static const bool registered = [] {
      config_register_item("l2", 0x0000fffe, l2_item_cb, 0, 0);
      config_register_item("aging", 0x0000fffe, aging_item_cb, 0, 0);
      config_register_item("lockport", 0x0000fffe, lockport_item_cb, 0, 0);
      return true;
    }();
    (void)registered;
    fresh_vlans_8021q();
    l2static_init();
    l2table_snapshot_clear();
    portsec_init();
  }
  void TearDown() override {
    l2static_init();
    portsec_init();
  }
  TempDir dir_{"switchd-web-l2"};
};

TEST_F(L2Pages, SwitchEntryAndEntriesCopiedToItShowAsHost) {
  EXPECT_EQ(body_of("/l2add.cgi", "mac=00-10-18-00-00-01&port=0&vid=1&tgid=&rtag=0&mode=0"),
            "0 HOST 00-10-18-00-00-01 1;");
  l2static_entry e;
  ASSERT_EQ(l2static_get_by_index(0, &e), 1);
  EXPECT_EQ(e.addr.lport, bcmx_lport_local_cpu_get(0));
  EXPECT_EQ(e.addr.flags, static_cast<uint32_t>(BCM_L2_SETPRI | BCM_L2_STATIC));
  EXPECT_EQ(e.addr.cos_dst, 7);

  // Mode 3 copies frames to the switch: "HOST" in the table, its port in
  // the static list.
  EXPECT_EQ(body_of("/l2add.cgi", "mac=00-10-18-00-00-02&port=3&vid=1&tgid=&rtag=2&mode=3"),
            "0 HOST 00-10-18-00-00-01 1;1 3 00-10-18-00-00-02 1;");
  const std::string table = body_of("/l2dump.cgi", "");
  EXPECT_NE(table.find("HOST 00-10-18-00-00-02 1 est\xe1tico&nbsp;;"), std::string::npos) << table;
  EXPECT_NE(table.find("HOST 00-10-18-00-00-01 1 est\xe1tico&nbsp;;"), std::string::npos) << table;
  ASSERT_EQ(l2static_get_by_index(1, &e), 1);
  EXPECT_EQ(e.addr.flags, static_cast<uint32_t>(BCM_L2_COPY_TO_CPU | BCM_L2_STATIC));
  EXPECT_EQ(e.addr.rtag, 2);
}

TEST_F(L2Pages, SixteenEntriesMakeTwoPages) {
  for (uint8_t i = 0; i < 16; ++i) {
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x20, i};
    bcmx_l2_addr_t a;
    bcmx_l2_addr_init(&a, mac, 1);
    a.lport = lp(2);
    ASSERT_EQ(bcmx_l2_addr_add(&a, nullptr), BCM_E_NONE);
  }
  const std::string first = body_of("/l2dump.cgi", "");
  ASSERT_EQ(l2table_snapshot_count(0), 16);
  EXPECT_EQ(rows(first), 15u) << first;
  EXPECT_NE(first.find("|prev=disabled|next=|"), std::string::npos) << first;
  const std::string second = body_of("/pagel2dump.cgi", "curpage=0&pagemode=1");
  EXPECT_EQ(second.substr(0, 3), "15 ") << second;
  EXPECT_EQ(rows(second), 1u) << second;
  EXPECT_NE(second.find(" 2 02-00-00-00-20-"), std::string::npos) << second;
  EXPECT_NE(second.find("|prev=|next=disabled|"), std::string::npos) << second;
}

TEST_F(L2Pages, AFormsPortWinsOverThePortAnotherBrowserChose) {
  EXPECT_EQ(body_of("/port_security.cgi", "port=3&staticaccept=2&sanum=10&save=Salvar"),
            "port=03 dyn=1 limit=10 static=0 page=0|");
  // The limit field is disabled for the other modes: the button comes third.
  EXPECT_EQ(body_of("/port_security.cgi", "port=4&staticaccept=1&save=Salvar"),
            "port=04 dyn=0 limit=0 static=1 page=0|");
  uint32_t mode = 0;
  uint32_t limit = 0;
  ASSERT_EQ(portsec_mode_get(lp(3), &mode, &limit), 0);
  EXPECT_EQ(mode, 3u);
  EXPECT_EQ(limit, 10u);

  // One browser shows port 3, another then chooses port 5: the first one's
  // add form still names port 3.
  body_of("/l2secmac_showport.cgi", "port=3");
  body_of("/l2secmac_showport.cgi", "port=5");
  EXPECT_EQ(web_portsec_current_port(), 5u);
  EXPECT_EQ(body_of("/l2add_static_secmac.cgi", "port=3&mac=02-00-00-00-00-42"),
            "port=03 dyn=1 limit=10 static=0 page=0|1 02-00-00-00-00-42 3;");
  EXPECT_EQ(portsec_port_record(lp(3))->mac_count, 1u);
  EXPECT_EQ(portsec_port_record(lp(5))->mac_count, 0u);
  EXPECT_EQ(portsec_secmac_total_get(), 1u);
  // The chip keeps one entry of an address: another port's is refused.
  EXPECT_EQ(body_of("/l2add_static_secmac.cgi", "port=5&mac=02-00-00-00-00-42"),
            "ERROR Erro ao inserir Endere\xe7o MAC na Tabela de Seguran\xe7" "a.: Endere\xe7o Est\xe1tico MAC "
            "Seguro j\xe1 existe em outra porta!");
  EXPECT_EQ(portsec_port_record(lp(5))->mac_count, 0u);
  EXPECT_EQ(portsec_secmac_total_get(), 1u);
  // The delete link names its port too; deleted twice: not found.
  EXPECT_EQ(body_of("/l2del_static_secmac.cgi", "mac=02-00-00-00-00-42&port=3"),
            "port=03 dyn=1 limit=10 static=0 page=0|");
  EXPECT_EQ(body_of("/l2del_static_secmac.cgi", "mac=02-00-00-00-00-42&port=3"),
            "ERROR Apagar Endere\xe7o MAC est\xe1tico seguro: Excluir Endere\xe7o Est\xe1tico MAC Seguro n\xe3o "
            "encontrado!");
  EXPECT_EQ(portsec_secmac_total_get(), 0u);
}

TEST_F(L2Pages, AChangeThatCannotBeSavedIsUndone) {
  ASSERT_EQ(body_of("/l2add.cgi", "mac=00-10-18-00-00-01&port=3&vid=1&tgid=&rtag=0&mode=0"),
            "0 3 00-10-18-00-00-01 1;");
  ASSERT_EQ(body_of("/port_security.cgi", "port=3&staticaccept=2&sanum=10&save=Salvar"),
            "port=03 dyn=1 limit=10 static=0 page=0|");
  ASSERT_EQ(body_of("/l2add_static_secmac.cgi", "port=3&mac=02-00-00-00-00-01"),
            "port=03 dyn=1 limit=10 static=0 page=0|1 02-00-00-00-00-01 3;");
  // A full NVRAM: no item can be written.
  ASSERT_EQ(nvram_set("filler", std::string(kNvramPartitionSize, 'x').c_str()), 0);
  const std::string nvram = "N\xe3o \xe9 poss\xedvel salvar na nvram";
  const struct {
    const char* path;
    const char* form;
    std::string reply;
  } cases[] = {
      {"/aging.cgi", "aging_en=1&aging_time=100", "ERROR ERRO AO DEFINIR AGING TIME: " + nvram},
      {"/l2add.cgi", "mac=00-10-18-00-00-02&port=4&vid=1&tgid=&rtag=0&mode=0",
       "ERROR Erro ao inserir uma entrada na tabela L2 : " + nvram},
      {"/l2del.cgi", "mac=00-10-18-00-00-01&vid=1", "ERROR Apagar entrada da tabela L2: Salvar na nvram falhou"},
      {"/port_security.cgi", "port=3&staticaccept=1&save=Salvar",
       "ERROR Salvar Altera\xe7\xf5" "es na Seguran\xe7" "a das Portas: " + nvram},
      {"/l2add_static_secmac.cgi", "port=3&mac=02-00-00-00-00-02",
       "ERROR Erro ao inserir Endere\xe7o MAC na Tabela de Seguran\xe7" "a.: " + nvram},
      {"/l2del_static_secmac.cgi", "mac=02-00-00-00-00-01&port=3",
       "ERROR Apagar Endere\xe7o MAC est\xe1tico seguro: Salvar na nvram falhou"},
  };
  for (const auto& c : cases) EXPECT_EQ(body_of(c.path, c.form), c.reply) << c.path;
  nvram_unset("filler");
  // Everything as it was.
  int age = 0;
  EXPECT_EQ(bcmx_l2_age_timer_get(&age), BCM_E_NONE);
  EXPECT_EQ(age, 300);
  EXPECT_EQ(body_of("/l2manage.htm", ""), "0 3 00-10-18-00-00-01 1;");
  EXPECT_EQ(body_of("/l2secmac_showport.cgi", "port=3"),
            "port=03 dyn=1 limit=10 static=0 page=0|1 02-00-00-00-00-01 3;");
  bcmx_l2_addr_t a;
  const uint8_t second[6] = {0x00, 0x10, 0x18, 0x00, 0x00, 0x02};
  EXPECT_NE(bcmx_l2_addr_get(second, 1, &a), BCM_E_NONE);
}

}  // namespace
