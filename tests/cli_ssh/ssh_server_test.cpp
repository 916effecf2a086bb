// The SSH server itself over loopback, in this process: a client's group
// exchange through the server's connection thread takes the program's DH
// peer check (the range check), as the server's own threads must.
#include <gtest/gtest.h>
#include <libssh/libssh.h>

#include <memory>

#include "cli/ssh/ssh_dh_peer.h"
#include "cli/ssh/sshd.h"
#include "platform/net/netmode.h"
#include "platform/os/os.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

struct SessionFree {
  void operator()(ssh_session s) const { ssh_free(s); }
};
using Session = std::unique_ptr<ssh_session_struct, SessionFree>;

TEST(SshServer, AGroupExchangeThroughTheServerTakesTheRangeCheck) {
  static TempDir dir;
  ASSERT_EQ(os_state_dir_set(dir.path()), 0);
  const uint16_t port = loopback_free_port();
  NetMode m;
  m.port_offset = static_cast<uint16_t>(port - 22);
  net_mode_set(m);
  ssh_server_start();
  ASSERT_TRUE(test_wait::wait_until([port] { return sshd_port() == port; }));

  const uint64_t before = dh_peer_range_checked();
  Session client(ssh_new());
  ASSERT_TRUE(client);
  const int no = 0;
  const unsigned int server_port = port;
  // The client's thread is no SSH server's: its own check is the library's.
  ASSERT_EQ(ssh_options_set(client.get(), SSH_OPTIONS_PROCESS_CONFIG, &no), SSH_OK);
  ASSERT_EQ(ssh_options_set(client.get(), SSH_OPTIONS_HOST, "127.0.0.1"), SSH_OK);
  ASSERT_EQ(ssh_options_set(client.get(), SSH_OPTIONS_PORT, &server_port), SSH_OK);
  ASSERT_EQ(ssh_options_set(client.get(), SSH_OPTIONS_KEY_EXCHANGE, "diffie-hellman-group-exchange-sha1"), SSH_OK);
  ASSERT_EQ(ssh_options_set(client.get(), SSH_OPTIONS_HOSTKEYS, "ssh-rsa"), SSH_OK);
  ASSERT_EQ(ssh_options_set(client.get(), SSH_OPTIONS_HMAC_C_S, "hmac-sha1"), SSH_OK);
  ASSERT_EQ(ssh_options_set(client.get(), SSH_OPTIONS_HMAC_S_C, "hmac-sha1"), SSH_OK);
  ASSERT_EQ(ssh_connect(client.get()), SSH_OK) << ssh_get_error(client.get());
  // The server's check of the client's value, and only that one.
  EXPECT_EQ(dh_peer_range_checked(), before + 1);
  ssh_disconnect(client.get());
  // The server's side ends before the process (and its crypto library) does.
  EXPECT_TRUE(test_wait::wait_until([] { return ssh_active_connections_get() == 0; }));
}

}  // namespace
