#include "core/log/syslog_sink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/log/event_log.h"
#include "core/log/log_alloc.h"
#include "core/log/log_repeat.h"
#include "core/net/addr_parse.h"
#include "core/net/netif.h"
#include "platform/kit/sal.h"

namespace {

constexpr size_t kLocalLen = 16;

void send_line(uint8_t level, uint32_t module, uint32_t time, const char* text, void* ctx);

struct SyslogSink : LogSink {
  uint32_t mask = 0;
  char* server = nullptr;
  uint16_t port = 0;
  uint8_t facility_x8 = 0;
  int sock = -1;
  char local[kLocalLen] = {};
  sal_mutex_t mutex = nullptr;
  LogNotifier notifier = nullptr;
  // A flood of one event would flood the server and the network too.
  LogRepeat repeat{send_line, this};
};

SyslogSink* self_of(LogSink* s) { return static_cast<SyslogSink*>(s); }

class SinkLock {
 public:
  explicit SinkLock(SyslogSink* s) : m_(s->mutex) { sal_mutex_take(m_, sal_mutex_FOREVER); }
  ~SinkLock() { sal_mutex_give(m_); }
  SinkLock(const SinkLock&) = delete;
  SinkLock& operator=(const SinkLock&) = delete;

 private:
  sal_mutex_t m_;
};

uint8_t severity_of(uint8_t level) {
  switch (level) {
    case 0: return 3;
    case 1: return 4;
    case 2: return 6;
    default: return 7;
  }
}

// The management interface's address: "eth1" once it has one, else "eth0".
void management_address(char (&out)[kLocalLen]) {
  NetIfConfig cfg;
  netif_get_config("eth1", &cfg, 0);
  if (cfg.state < 2) {
    cfg = NetIfConfig{};
    netif_get_config("eth0", &cfg, 0);
  }
  std::snprintf(out, sizeof out, "%s", cfg.address);
}

// Sink lock held.
void open_socket(SyslogSink* s) {
  s->sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s->sock < 0) {
    s->sock = -1;
    return;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(s->port);
  if (inet_pton(AF_INET, s->server, &to.sin_addr) != 1 ||
      connect(s->sock, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    close(s->sock);
    s->sock = -1;
    return;
  }
  management_address(s->local);
}

const char* syslog_name() { return kLogSinkSyslog; }
uint32_t syslog_kind() { return 0; }

void syslog_set_mask(uint32_t mask, LogSink* s) {
  SyslogSink* y = self_of(s);
  y->mask = mask;
  if (y->notifier != nullptr) y->notifier();
}

uint32_t syslog_get_mask(LogSink* s) { return self_of(s)->mask; }

void syslog_write(uint8_t level, uint32_t module, uint32_t time, const char* text, LogSink* s) {
  if (s == nullptr || text == nullptr) return;
  self_of(s)->repeat.write(level, module, time, text);
}

void send_line(uint8_t level, uint32_t module, uint32_t, const char* text, void* ctx) {
  SyslogSink* y = static_cast<SyslogSink*>(ctx);
  if (y->sock == -1) {
    SinkLock lock(y);
    if (y->sock == -1) open_socket(y);
    if (y->sock == -1) return;
  }
  char now[kLocalLen];
  management_address(now);
  if (std::strcmp(now, y->local) != 0) {
    SinkLock lock(y);
    if (std::strcmp(now, y->local) != 0 && y->sock != -1) {
      close(y->sock);
      y->sock = -1;
      open_socket(y);
    }
    if (y->sock == -1) return;
  }

  // One datagram; a failed send only loses this event.
  std::string datagram = syslog_message(y->facility_x8, level, module, text);
  (void)send(y->sock, datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void syslog_clear(LogSink*) {}
uint32_t syslog_count(uint32_t* first, LogSink*) {
  if (first != nullptr) *first = 0;
  return 0;
}
int syslog_read(LogEntry*, char*, uint32_t, LogSink*) { return 0; }
void syslog_set_notifier(LogNotifier fn, LogSink* s) { self_of(s)->notifier = fn; }

constexpr LogSinkOps kSyslogOps{syslog_name,  syslog_kind,  syslog_set_mask, syslog_get_mask,    syslog_write,
                                syslog_clear, syslog_count, syslog_read,     syslog_set_notifier};

}  // namespace

std::string syslog_message(uint8_t facility_x8, uint8_t level, uint32_t module, const char* text) {
  char pri[8];
  std::snprintf(pri, sizeof pri, "<%d>", (severity_of(level) | facility_x8) & 0xff);
  std::string out = pri;
  out += event_level_name(level);
  out += " - ";
  out += event_module_name(module);
  out += ": ";
  out += text != nullptr ? text : "";
  return out;
}

LogSink* logger_syslog_create(const char* server, uint16_t port, uint8_t facility) {
  if (server == nullptr || ip_from_string_strict(server, nullptr) != 0) return nullptr;
  SyslogSink* y = log_new<SyslogSink>("SYSLOG-LOGGER");
  if (y == nullptr) return nullptr;
  y->ops = kSyslogOps;
  y->server = log_strdup(server, "SYSLOG-SERVER");
  y->mutex = y->server != nullptr ? sal_mutex_create("SYSLOG") : nullptr;
  if (y->mutex == nullptr) {
    if (y->server != nullptr) sal_free(y->server);
    log_delete(y);
    return nullptr;
  }
  y->port = port;
  y->facility_x8 = static_cast<uint8_t>(facility << 3);
  y->repeat.start(LogRepeat::check_in_log_core, &y->repeat);
  return y;
}

void logger_syslog_destroy(LogSink* sink) {
  if (!log_sink_is(sink, kLogSinkSyslog)) return;
  SyslogSink* y = self_of(sink);
  y->repeat.stop();
  if (y->sock != -1) close(y->sock);
  sal_mutex_destroy(y->mutex);
  sal_free(y->server);
  log_delete(y);
}

const char* logger_syslog_server(LogSink* sink, uint16_t* port, uint8_t* facility) {
  if (!log_sink_is(sink, kLogSinkSyslog)) return nullptr;
  SyslogSink* y = self_of(sink);
  if (port != nullptr) *port = y->port;
  if (facility != nullptr) *facility = static_cast<uint8_t>(y->facility_x8 >> 3);
  return y->server;
}
