#include "tests/cli_shell/shell_fixture.h"

#include <fcntl.h>
#include <unistd.h>


#include "auth/tacacs/tac_login.h"
#include "cli/shell/cli_shell.h"
#include "cli/shell/shell_line.h"
#include "core/config/serialize.h"
#include "core/log/console_sink.h"
#include "core/log/log_core.h"
#include "core/ports/board.h"
#include "core/system/account.h"
#include "platform/board/nvram.h"
#include "platform/kit/bcm_unit.h"
#include "platform/kit/bcmx.h"
#include "platform/os/os.h"
#include "platform/sim/sim.h"
#include "platform/wire/pair.h"
#include "tests/support/fresh_chip.h"

FakeServers& fake_servers() {
  static FakeServers f;
  return f;
}

namespace {

int fake_method(uint8_t* out) {
  FakeServers& f = fake_servers();
  ++f.method_reads;
  if (f.change_after >= 0 && f.method_reads > f.change_after) f.method = f.method_later;
  *out = f.method;
  return 0;
}
int32_t fake_tacacs(const char*, const char*) {
  ++fake_servers().tacacs_calls;
  return fake_servers().tacacs;
}
int32_t fake_radius(const char*, const char*) {
  ++fake_servers().radius_calls;
  return fake_servers().radius;
}
const LoginBackend kFake = {fake_method, fake_tacacs, fake_radius};

}  // namespace

void install_fake_servers() {
  fake_servers() = FakeServers{};
  login_backend_set(&kFake);
}

void ShellTest::SetUp() {
  ASSERT_EQ(os_state_dir_set(dir_.path()), 0);
  nvram_init();
  serial_path_ = dir_.path() + "/serial.txt";
  serial_fd_ = open(serial_path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND, 0600);
  ASSERT_GE(serial_fd_, 0);
  os_console_set_fds(STDIN_FILENO, serial_fd_);
  logcore_init();
  log_sink_ = logger_console_create("*** ");
  ASSERT_NE(log_sink_, nullptr);
  logcore_register(log_sink_);
  log_sink_->ops.set_mask(0xff, log_sink_);

  fresh_chip_and_board();
  account_reset();
  tac_set_login_method(0);
  login_backend_set(nullptr);
  shell_history_clear();
}

void ShellTest::TearDown() {
  login_backend_set(nullptr);
  for (int p = 0; p < sim::kPorts; ++p) {
    if (sim::is_front_port(p)) sim::port_force_link(0, p, sim::LinkForce{});
  }
  sim::chip_reset(0);
  board_info_reset();
  config_registry_reset();
  // The sink's repeat check goes through the core: the sink goes first.
  logcore_unregister(log_sink_);
  logger_console_destroy(log_sink_);
  logcore_shutdown();
  os_console_set_fds(STDIN_FILENO, STDOUT_FILENO);
  close(serial_fd_);
}

std::string ShellTest::run_shell(const std::string& keys, uint32_t skip_login) {
  MemConsole c;
  c.feed(keys);
  {
    ConsoleScope scope(c);
    cli_shell_run(skip_login);
  }
  return render(c.output(), Render::plain);
}

std::string ShellTest::serial() {
  std::string all;
  char buf[4096];
  ssize_t n;
  off_t pos = 0;
  while ((n = pread(serial_fd_, buf, sizeof buf, pos)) > 0) {
    all.append(buf, static_cast<size_t>(n));
    pos += n;
  }
  std::string fresh = all.substr(serial_seen_ < all.size() ? serial_seen_ : all.size());
  serial_seen_ = all.size();
  return fresh;
}

void ShellTest::start_store() {
  config_registry_reset();
  config_init();
}

void ShellTest::link(int32_t uport, int up, int speed, int duplex) { force_front_link(uport, up, speed, duplex); }
