#include "snmp/agent/snmpd.h"

// Before the library's headers: they bring syslog's LOG_ macros, which would
// clash with the event log's levels (only LOG_ERROR is used below).
#include "core/log/event_log.h"
namespace {
constexpr uint32_t kEventDebug = LOG_DEBUG;
}  // namespace
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/config/boot_settings.h"
#include "core/net/service_listener.h"
#include "platform/board/manufacture.h"
#include "platform/kit/sal.h"
#include "platform/os/os.h"
#include "snmp/agent/engine_boots.h"
#include "snmp/agent/snmp_agent_hooks.h"
#include "snmp/mibs/mib_modules.h"
#include "snmp/mibs/mib_util.h"

// The session of the agent's first listening transport: exported by the
// library, declared in none of its headers.
extern "C" {
extern netsnmp_session* main_session;
}

namespace {

constexpr int kThreadStack = 65536;
constexpr int kThreadPriority = 5;
constexpr uint16_t kSnmpPort = 161;
// How often a wait for the saved settings looks again.
constexpr int kHeldPollMs = 20;

enum class State { idle, starting, running, stopped };

std::mutex g_lock;
std::deque<std::function<void()>> g_queue;  // guarded by g_lock
State g_state = State::idle;                // guarded by g_lock
int g_wake[2] = {-1, -1};                   // self-pipe: [0] read by "snmpd"
std::atomic<uint64_t> g_agent_thread{0};    // os_thread_self_id() of "snmpd"

void wake_agent() {
  if (g_wake[1] < 0) return;
  const char b = 1;
  // A full pipe already wakes the loop: a failed write loses nothing.
  [[maybe_unused]] ssize_t n = write(g_wake[1], &b, 1);
}

// Runs everything queued so far, in order, outside the lock.
void run_queue() {
  for (;;) {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard<std::mutex> g(g_lock);
      work.swap(g_queue);
    }
    if (work.empty()) return;
    for (auto& fn : work)
      if (fn) fn();
  }
}

void on_wake(int fd, void*) {
  char buf[64];
  while (read(fd, buf, sizeof buf) > 0) {
  }
  run_queue();
}

// Work that can no longer run is dropped; its destructors wake any waiter.
void stop_for_good() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_state = State::stopped;
    dropped.swap(g_queue);
  }
}

// The port spec the agent listens on, where the service listener places
// the switch's UDP 161.
std::string agent_ports() {
  const char* addr = service_bind_address();
  const unsigned port = service_port_number(kSnmpPort);
  char spec[64];
  if (addr[0] != '\0')
    std::snprintf(spec, sizeof spec, "udp:%.40s:%u", addr, port);
  else
    std::snprintf(spec, sizeof spec, "udp:%u", port);
  return spec;
}

// The library's messages (its warnings about a configuration it never
// reads, its notes at start) are not the firmware's: they go to the event
// log at the debug level, which no sink takes by default, never to the
// console.
int library_log(int, int, void* server_arg, void*) {
  const auto* m = static_cast<const snmp_log_message*>(server_arg);
  if (m != nullptr && m->msg != nullptr) event_logf(kEventDebug, LOGMOD_SNMPD, "snmpd: %s", m->msg);
  return SNMPERR_SUCCESS;
}

void library_log_setup() {
  snmp_disable_stderrlog();
  netsnmp_register_loghandler(NETSNMP_LOGHANDLER_CALLBACK, LOG_DEBUG);
  snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, library_log, nullptr);
}

// This start's snmpEngineBoots and the tag of its engine ID; set on "snmpd"
// before the agent exists, read only there afterwards.
EngineBootsRun g_engine_run;

// The library keeps its persistent store (never written: persistence is
// off) in a directory of its own under the state directory, never in the
// host's.
std::string persistent_dir() {
  const std::string& state = os_state_dir();
  std::string dir = state.empty() ? std::string("./snmp") : state + "/snmp";
  mkdir(dir.c_str(), 0700);
  return dir;
}

// ---- one request: its saves, its answer, what waits for the answer ----

// The library's handler of a received request, which the agent wraps.
netsnmp_callback g_library_handler = nullptr;

bool g_in_request = false;                      // "snmpd" only
std::vector<std::function<void()>> g_after;     // "snmpd" only: after the answer

// A GETBULK with more repeaters than the library answers would be answered
// with none of them (noError and an empty list): the request keeps its
// non-repeaters and the first repeaters that fit, each answered once.
void shorten_getbulk(netsnmp_pdu* pdu) {
  if (pdu == nullptr || pdu->command != SNMP_MSG_GETBULK) return;
  const long non_repeaters = pdu->errstat < 0 ? 0 : pdu->errstat;
  long kept = 0;
  netsnmp_variable_list* last = nullptr;
  for (netsnmp_variable_list* v = pdu->variables; v != nullptr; v = v->next_variable) {
    if (++kept > non_repeaters + kSnmpdBulkMaxRepeated) {
      last->next_variable = nullptr;
      snmp_free_varbind(v);
      return;
    }
    last = v;
  }
}

// What waits for the answer runs after it. (A SET's saves are made where
// its last COMMIT ends, by the write methods: swmib::set_write.)
int answer_request(int op, netsnmp_session* session, int reqid, netsnmp_pdu* pdu, void* magic) {
  if (op == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE) shorten_getbulk(pdu);
  g_in_request = true;
  const int rc = g_library_handler(op, session, reqid, pdu, magic);
  g_in_request = false;
  std::vector<std::function<void()>> after;
  after.swap(g_after);
  for (auto& fn : after)
    if (fn) fn();
  return rc;
}

// Puts answer_request around the library's handling of the agent's
// session, once it listens.
void wrap_agent_session() {
  if (main_session == nullptr || g_library_handler != nullptr) return;
  if (main_session->callback == nullptr) return;
  g_library_handler = main_session->callback;
  main_session->callback = answer_request;
}

int library_start() {
  netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 0);  // master
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_QUICK_PRINT, 1);
  // One log line per request would flood the console.
  netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_DONT_LOG_TCPWRAPPERS_CONNECTS, 1);
  netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_MAX_GETBULKRESPONSES, kSnmpdBulkMaxRepeated);
  const std::string dir = persistent_dir();
  netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, dir.c_str());
  netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CONFIGURATION_DIR, dir.c_str());
  const std::string ports = agent_ports();
  netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_PORTS, ports.c_str());
  // The trap sessions' sockets (which the library also reads) stay on the
  // services' address: beside other programs nothing listens elsewhere.
  if (const char* addr = service_bind_address(); addr[0] != '\0')
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CLIENT_ADDR, addr);
  // UDP 161 is the agent's only port: no SMUX listener beside it.
  char no_smux[] = "-smux";
  add_to_init_list(no_smux);
  // Counted before the port opens: no request is answered under the last
  // start's count.
  if (engine_boots_advance(dir, board_made_this_start(), &g_engine_run) != 0) return -1;

  if (init_agent("snmpd") != 0) {
    event_logf(LOG_ERROR, LOGMOD_SNMPD, "snmpd: agent initialisation failed");
    return -1;
  }
  swmib::init_mib_modules();
  snmp_agent_before_init();
  init_snmp("snmpd");
  snmpd_engine_boots_restore();
  return 0;
}

// The agent's port, which the library opens: a port another program holds
// is waited for as every management service waits (tried every 2 s, the
// wait and its end reported), while the agent serves its callers.
ServicePortWait g_port_wait({"snmpd", LOGMOD_SNMPD, kSnmpPort}, SOCK_DGRAM);
int g_port_alarm = 0;  // the retry alarm while the port is held, else 0

// 1 once the library listens (the stored settings go in then), 0 while the
// port is held, -1 when it cannot listen (logged).
int open_agent_port() {
  if (!g_port_wait.free_now()) return 0;
  if (init_master_agent() != 0) {
    // Taken again in between: wait on.
    if (!g_port_wait.free_now()) return 0;
    event_logf(LOG_ERROR, LOGMOD_SNMPD, "snmpd: cannot listen on %.60s", agent_ports().c_str());
    return -1;
  }
  g_port_wait.opened();
  wrap_agent_session();
  snmp_agent_after_init();
  return 1;
}

void retry_port(unsigned int, void*) {
  if (open_agent_port() == 0) return;
  snmp_alarm_unregister(static_cast<unsigned int>(g_port_alarm));
  g_port_alarm = 0;
}

// Until start-up has loaded the saved settings (the agent's users,
// communities, views and engine ID among them) the agent reads no request:
// they wait in the port's queue and are answered from the saved settings.
// Meanwhile it runs the work posted to it (the load applies the settings
// through it) and its library's alarms.
void hold_requests_until_loaded() {
  while (boot_settings_held()) {
    pollfd wake{g_wake[0], POLLIN, 0};
    {
      OsBlockingScope blocked;
      poll(&wake, 1, kHeldPollMs);
    }
    if ((wake.revents & POLLIN) != 0) on_wake(g_wake[0], nullptr);
    run_alarms();
  }
}

void agent_thread(void*) {
  g_agent_thread = os_thread_self_id();
  library_log_setup();
  if (library_start() != 0) {
    stop_for_good();
    return;
  }
  const int opened = open_agent_port();
  if (opened < 0) {
    snmp_shutdown("snmpd");
    stop_for_good();
    return;
  }
  if (opened == 0) g_port_alarm = static_cast<int>(snmp_alarm_register(kServiceRetryS, SA_REPEAT, retry_port, nullptr));
  register_readfd(g_wake[0], on_wake, nullptr);
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_state = State::running;
  }
  hold_requests_until_loaded();
  run_queue();
  for (;;) {
    {
      OsBlockingScope blocked;
      agent_check_and_process(1);
    }
    // A SET the library ended without the last phase of each write method
    // (a message it dropped half-way) leaves no saves waiting.
    swmib::set_request_close();
    // Work posted while a request was served.
    run_queue();
  }
}

// Signals the waiter of snmpd_call when it is destroyed: after fn ran, or
// when the queued work was dropped without running.
struct CallWaiter {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool ran = false;
};
struct CallSignal {
  std::shared_ptr<CallWaiter> w;
  explicit CallSignal(std::shared_ptr<CallWaiter> waiter) : w(std::move(waiter)) {}
  CallSignal(const CallSignal&) = delete;
  CallSignal& operator=(const CallSignal&) = delete;
  ~CallSignal() {
    std::lock_guard<std::mutex> g(w->m);
    w->done = true;
    w->cv.notify_all();
  }
};

}  // namespace

void cyg_net_snmp_init() {
  {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_state != State::idle) return;
    g_state = State::starting;
  }
  // No MIB files are installed: numeric object identifiers only.
  setenv("MIBS", "", 1);
  setenv("MIBDIRS", "", 1);
  if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    event_logf(LOG_ERROR, LOGMOD_SNMPD, "snmpd: pipe failed");
    stop_for_good();
    return;
  }
  if (sal_thread_create("snmpd", kThreadStack, kThreadPriority, agent_thread, nullptr) == SAL_THREAD_ERROR) {
    event_logf(LOG_ERROR, LOGMOD_SNMPD, "snmpd: cannot create the agent thread");
    stop_for_good();
  }
}

int snmpd_post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_state == State::stopped) return -1;
    g_queue.push_back(std::move(fn));
  }
  wake_agent();
  return 0;
}

int snmpd_call(std::function<void()> fn) {
  if (snmpd_in_agent_thread()) {
    if (fn) fn();
    return 0;
  }
  {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_state != State::starting && g_state != State::running) return -1;
  }
  auto waiter = std::make_shared<CallWaiter>();
  auto signal = std::make_shared<CallSignal>(waiter);
  int rc = snmpd_post([fn = std::move(fn), signal]() {
    if (fn) fn();
    std::lock_guard<std::mutex> g(signal->w->m);
    signal->w->ran = true;
  });
  signal.reset();  // only the queued work holds it now
  if (rc != 0) return -1;
  std::unique_lock<std::mutex> lk(waiter->m);
  waiter->cv.wait(lk, [&] { return waiter->done; });
  return waiter->ran ? 0 : -1;
}

void snmpd_engine_boots_restore() {
  // The library's reader of a kept count (its persistent store is off)
  // takes the last start's count and adds one; the engine time runs on.
  char last[16];
  std::snprintf(last, sizeof last, "%u", static_cast<unsigned>(g_engine_run.boots - 1));
  engineBoots_conf("engineBoots", last);
  const u_long time = snmpv3_local_snmpEngineTime();
  u_char id[64];
  const size_t len = snmpv3_get_engineID(id, sizeof id);
  if (len > 0) set_enginetime(id, static_cast<u_int>(len), g_engine_run.boots, static_cast<u_int>(time), TRUE);
}

size_t snmpd_engine_id_for_run(std::span<const uint8_t> configured, std::span<uint8_t> out) {
  return engine_boots_engine_id(g_engine_run, configured, out);
}

void snmpd_after_answer(std::function<void()> fn) {
  if (!fn) return;
  if (g_in_request && snmpd_in_agent_thread()) {
    g_after.push_back(std::move(fn));
    return;
  }
  fn();
}

bool snmpd_in_agent_thread() {
  const uint64_t id = g_agent_thread.load();
  return id != 0 && id == os_thread_self_id();
}
