// A load client for the web benchmark: N connections side by side, each
// connects, (with --tls) runs a full TLS handshake, sends one HTTP/1.0
// request with "Connection: close", reads until the server closes and
// records the time from connect to close. Threads of their own epoll share
// the connections, so that the client is not what limits the rate.
//
// Prints one line of key=value figures; with --probe, one connection's
// TLS parameters instead.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string host = "127.0.0.1";
  uint16_t port = 0;
  std::string path = "/";
  std::string cookie;
  std::string expect_body;  // file whose bytes the body must equal
  bool check_body = false;
  int expect_status = 200;
  int clients = 1;
  int threads = 0;
  double seconds = 3.0;
  double warmup = 0.5;
  double timeout = 10.0;
  bool tls = false;
  bool probe = false;
  bool nagle = false;       // leave Nagle's algorithm on, as many clients do
  std::string tls_max;      // "1.2" or "1.3"
  std::string ciphers;      // TLS 1.2 cipher list
  std::string ciphersuites; // TLS 1.3 suites
  std::string groups;       // key exchange groups
};

enum class Phase { kIdle, kConnecting, kHandshake, kSending, kReading };

struct Conn {
  int fd = -1;
  SSL* ssl = nullptr;
  Phase phase = Phase::kIdle;
  Clock::time_point start{};
  size_t sent = 0;
  std::string response;
  uint32_t events = 0;
  uint32_t generation = 0;  // tells a closed socket's late events from the next one's
};

struct Totals {
  uint64_t done = 0;
  uint64_t errors = 0;
  uint64_t timeouts = 0;
  uint64_t bad_status = 0;
  uint64_t bad_body = 0;
  uint64_t reused = 0;
  uint64_t bytes = 0;
  std::vector<uint32_t> latency_us;
  std::string first_error;
};

const Options* g_opt = nullptr;
std::string g_request;
std::string g_body;
sockaddr_in g_addr{};
SSL_CTX* g_ctx = nullptr;

void usage() {
  std::fprintf(stderr,
               "usage: http_load --port P [--host A] [--path /x] [--cookie 'Name=value'] [--clients N]\n"
               "                 [--threads T] [--seconds S] [--warmup S] [--expect-status C]\n"
               "                 [--expect-body FILE] [--tls [--tls-max 1.2|1.3] [--ciphers L]\n"
               "                 [--ciphersuites L] [--groups L]] [--probe] [--nagle]\n");
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--tls") { o.tls = true; continue; }
    if (a == "--probe") { o.probe = true; continue; }
    if (a == "--nagle") { o.nagle = true; continue; }
    if ((v = value()) == nullptr) return false;
    if (a == "--host") o.host = v;
    else if (a == "--port") o.port = static_cast<uint16_t>(std::atoi(v));
    else if (a == "--path") o.path = v;
    else if (a == "--cookie") o.cookie = v;
    else if (a == "--clients") o.clients = std::atoi(v);
    else if (a == "--threads") o.threads = std::atoi(v);
    else if (a == "--seconds") o.seconds = std::atof(v);
    else if (a == "--warmup") o.warmup = std::atof(v);
    else if (a == "--timeout") o.timeout = std::atof(v);
    else if (a == "--expect-status") o.expect_status = std::atoi(v);
    else if (a == "--expect-body") { o.expect_body = v; o.check_body = true; }
    else if (a == "--tls-max") o.tls_max = v;
    else if (a == "--ciphers") o.ciphers = v;
    else if (a == "--ciphersuites") o.ciphersuites = v;
    else if (a == "--groups") o.groups = v;
    else return false;
  }
  return o.port != 0 && o.clients > 0 && o.seconds > 0;
}

std::string ssl_error_text() {
  char buf[256];
  unsigned long e = ERR_get_error();
  if (e == 0) return std::string("errno ") + std::strerror(errno);
  ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

SSL_CTX* make_ctx(const Options& o) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return nullptr;
  // Every connection is a full handshake: no session cache, no tickets.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET | SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // Both servers use self-signed certificates; the figures, not the peer's
  // identity, are what this client is for.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  bool ok = true;
  if (o.tls_max == "1.2") ok = ok && SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION) == 1;
  else if (o.tls_max == "1.3") ok = ok && SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) == 1;
  if (!o.ciphers.empty()) ok = ok && SSL_CTX_set_cipher_list(ctx, o.ciphers.c_str()) == 1;
  if (!o.ciphersuites.empty()) ok = ok && SSL_CTX_set_ciphersuites(ctx, o.ciphersuites.c_str()) == 1;
  if (!o.groups.empty()) ok = ok && SSL_CTX_set1_groups_list(ctx, o.groups.c_str()) == 1;
  if (!ok) {
    std::fprintf(stderr, "http_load: TLS options refused: %s\n", ssl_error_text().c_str());
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

class Worker {
 public:
  Worker(int clients, Clock::time_point measure_from, Clock::time_point stop_at)
      : conns_(static_cast<size_t>(clients)), from_(measure_from), stop_(stop_at) {}

  Totals& totals() { return totals_; }

  void run() {
    ep_ = epoll_create1(EPOLL_CLOEXEC);
    if (ep_ < 0) {
      fail(nullptr, "epoll_create1");
      return;
    }
    for (size_t i = 0; i < conns_.size(); ++i) open_conn(i);
    std::vector<epoll_event> evs(conns_.size() + 1);
    const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(g_opt->timeout));
    while (true) {
      const auto now = Clock::now();
      if (now >= stop_) break;
      int wait_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(stop_ - now).count()) + 1;
      int n = epoll_wait(ep_, evs.data(), static_cast<int>(evs.size()), std::min(wait_ms, 100));
      if (n < 0 && errno != EINTR) break;
      for (int k = 0; k < n; ++k) {
        const uint64_t d = evs[static_cast<size_t>(k)].data.u64;
        const size_t i = static_cast<size_t>(d & 0xffffffffu);
        if (conns_[i].phase != Phase::kIdle && conns_[i].generation == static_cast<uint32_t>(d >> 32)) step(i);
      }
      const auto t = Clock::now();
      for (size_t i = 0; i < conns_.size(); ++i) {
        Conn& c = conns_[i];
        if (c.phase != Phase::kIdle && t - c.start > limit) {
          if (t >= from_) ++totals_.timeouts;
          close_conn(c);
          open_conn(i);
        } else if (c.phase == Phase::kIdle) {
          open_conn(i);  // its last connect failed at once
        }
      }
    }
    // What is still open at the end is left uncounted.
    for (Conn& c : conns_) close_conn(c);
    close(ep_);
  }

 private:
  void fail(Conn* c, const std::string& what) {
    if (c == nullptr || c->start >= from_) {
      ++totals_.errors;
      if (totals_.first_error.empty()) totals_.first_error = what;
    }
  }

  void watch(Conn& c, size_t i, uint32_t events) {
    if (events == c.events) return;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = static_cast<uint64_t>(c.generation) << 32 | i;
    epoll_ctl(ep_, c.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c.fd, &ev);
    c.events = events;
  }

  void close_conn(Conn& c) {
    if (c.ssl != nullptr) {
      SSL_free(c.ssl);
      c.ssl = nullptr;
    }
    if (c.fd >= 0) close(c.fd);  // closing also leaves the epoll set
    c.fd = -1;
    c.events = 0;
    c.phase = Phase::kIdle;
    ++c.generation;
  }

  void open_conn(size_t i) {
    Conn& c = conns_[i];
    if (Clock::now() >= stop_) return;
    c.start = Clock::now();
    c.sent = 0;
    c.response.clear();
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) {
      fail(&c, std::string("socket: ") + std::strerror(errno));
      return;
    }
    int one = 1;
    if (!g_opt->nagle) setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(c.fd, reinterpret_cast<const sockaddr*>(&g_addr), sizeof g_addr) < 0 && errno != EINPROGRESS) {
      fail(&c, std::string("connect: ") + std::strerror(errno));
      close_conn(c);
      // A refused connect is retried on the next turn, not at once.
      return;
    }
    c.phase = Phase::kConnecting;
    watch(c, i, EPOLLOUT);
  }

  // Moves connection i on as far as it goes without blocking.
  void step(size_t i) {
    Conn& c = conns_[i];
    if (c.phase == Phase::kConnecting) {
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) return restart(i, std::string("connect: ") + std::strerror(err));
      if (g_opt->tls) {
        c.ssl = SSL_new(g_ctx);
        if (c.ssl == nullptr || SSL_set_fd(c.ssl, c.fd) != 1) return restart(i, "SSL_new: " + ssl_error_text());
        SSL_set_tlsext_host_name(c.ssl, g_opt->host.c_str());
        c.phase = Phase::kHandshake;
      } else {
        c.phase = Phase::kSending;
      }
    }
    if (c.phase == Phase::kHandshake) {
      int r = SSL_connect(c.ssl);
      if (r != 1) {
        int e = SSL_get_error(c.ssl, r);
        if (e == SSL_ERROR_WANT_READ) return watch(c, i, EPOLLIN);
        if (e == SSL_ERROR_WANT_WRITE) return watch(c, i, EPOLLOUT);
        return restart(i, "handshake: " + ssl_error_text());
      }
      if (SSL_session_reused(c.ssl)) ++totals_.reused;
      c.phase = Phase::kSending;
    }
    if (c.phase == Phase::kSending) {
      while (c.sent < g_request.size()) {
        const char* p = g_request.data() + c.sent;
        const size_t left = g_request.size() - c.sent;
        if (c.ssl != nullptr) {
          int r = SSL_write(c.ssl, p, static_cast<int>(left));
          if (r <= 0) {
            int e = SSL_get_error(c.ssl, r);
            if (e == SSL_ERROR_WANT_READ) return watch(c, i, EPOLLIN);
            if (e == SSL_ERROR_WANT_WRITE) return watch(c, i, EPOLLOUT);
            return restart(i, "SSL_write: " + ssl_error_text());
          }
          c.sent += static_cast<size_t>(r);
        } else {
          ssize_t r = send(c.fd, p, left, MSG_NOSIGNAL);
          if (r < 0) {
            if (errno == EAGAIN) return watch(c, i, EPOLLOUT);
            return restart(i, std::string("send: ") + std::strerror(errno));
          }
          c.sent += static_cast<size_t>(r);
        }
      }
      c.phase = Phase::kReading;
    }
    if (c.phase == Phase::kReading) {
      char buf[16384];
      while (true) {
        if (c.ssl != nullptr) {
          int r = SSL_read(c.ssl, buf, sizeof buf);
          if (r > 0) {
            c.response.append(buf, static_cast<size_t>(r));
            continue;
          }
          int e = SSL_get_error(c.ssl, r);
          if (e == SSL_ERROR_WANT_READ) return watch(c, i, EPOLLIN);
          if (e == SSL_ERROR_WANT_WRITE) return watch(c, i, EPOLLOUT);
          if (e == SSL_ERROR_ZERO_RETURN) return finish(i);
          return restart(i, "SSL_read: " + ssl_error_text());
        }
        ssize_t r = recv(c.fd, buf, sizeof buf, 0);
        if (r > 0) {
          c.response.append(buf, static_cast<size_t>(r));
          continue;
        }
        if (r == 0) return finish(i);
        if (errno == EAGAIN) return watch(c, i, EPOLLIN);
        // A reset after the whole answer still counts as its end.
        if (errno == ECONNRESET && !c.response.empty()) return finish(i);
        return restart(i, std::string("recv: ") + std::strerror(errno));
      }
    }
  }

  void restart(size_t i, const std::string& why) {
    fail(&conns_[i], why);
    close_conn(conns_[i]);
    open_conn(i);
  }

  void finish(size_t i) {
    Conn& c = conns_[i];
    const auto end = Clock::now();
    const bool counted = c.start >= from_ && end <= stop_;
    if (counted) {
      const std::string_view r = c.response;
      const size_t head_end = r.find("\r\n\r\n");
      int status = 0;
      if (r.size() > 12 && r.substr(0, 5) == "HTTP/") status = std::atoi(std::string(r.substr(9, 3)).c_str());
      if (status != g_opt->expect_status || head_end == std::string_view::npos) {
        ++totals_.bad_status;
        if (totals_.first_error.empty())
          totals_.first_error = "answer: " + std::string(r.substr(0, std::min<size_t>(r.size(), 60)));
      } else if (g_opt->check_body && r.substr(head_end + 4) != g_body) {
        ++totals_.bad_body;
        if (totals_.first_error.empty())
          totals_.first_error = "body of " + std::to_string(r.size() - head_end - 4) + " bytes differs";
      } else {
        ++totals_.done;
        totals_.bytes += r.size();
        totals_.latency_us.push_back(static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(end - c.start).count()));
      }
    }
    close_conn(c);
    open_conn(i);
  }

  std::vector<Conn> conns_;
  Clock::time_point from_, stop_;
  int ep_ = -1;
  Totals totals_;
};

int probe(const Options& o) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&g_addr), sizeof g_addr) < 0) {
    std::fprintf(stderr, "http_load: connect: %s\n", std::strerror(errno));
    return 1;
  }
  SSL* ssl = SSL_new(g_ctx);
  SSL_set_fd(ssl, fd);
  SSL_set_tlsext_host_name(ssl, o.host.c_str());
  if (SSL_connect(ssl) != 1) {
    std::fprintf(stderr, "http_load: handshake: %s\n", ssl_error_text().c_str());
    return 1;
  }
  const char* group = "-";
  int nid = SSL_get_negotiated_group(ssl);
  if (nid != 0 && OBJ_nid2sn(nid & ~TLSEXT_nid_unknown) != nullptr) group = OBJ_nid2sn(nid & ~TLSEXT_nid_unknown);
  const char* key = "-";
  int bits = 0;
  if (X509* cert = SSL_get1_peer_certificate(ssl)) {
    if (EVP_PKEY* pk = X509_get0_pubkey(cert)) {
      key = EVP_PKEY_get0_type_name(pk);
      bits = EVP_PKEY_get_bits(pk);
    }
    X509_free(cert);
  }
  std::printf("protocol=%s cipher=%s group=%s key=%s bits=%d\n", SSL_get_version(ssl), SSL_get_cipher_name(ssl),
              group, key, bits);
  SSL_free(ssl);
  close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    usage();
    return 2;
  }
  g_opt = &o;
  g_addr.sin_family = AF_INET;
  g_addr.sin_port = htons(o.port);
  if (inet_pton(AF_INET, o.host.c_str(), &g_addr.sin_addr) != 1) {
    std::fprintf(stderr, "http_load: %s is not an IPv4 address\n", o.host.c_str());
    return 2;
  }
  if (o.tls || o.probe) {
    o.tls = true;
    g_ctx = make_ctx(o);
    if (g_ctx == nullptr) return 1;
  }
  if (o.probe) return probe(o);
  if (o.check_body) {
    std::ifstream f(o.expect_body, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "http_load: cannot read %s\n", o.expect_body.c_str());
      return 2;
    }
    g_body.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  g_request = "GET " + o.path + " HTTP/1.0\r\nHost: " + o.host + ":" + std::to_string(o.port) +
              "\r\nUser-Agent: http_load\r\nAccept: */*\r\nConnection: close\r\n";
  if (!o.cookie.empty()) g_request += "Cookie: " + o.cookie + "\r\n";
  g_request += "\r\n";

  int threads = o.threads > 0 ? o.threads : std::min(o.clients, 4);
  threads = std::clamp(threads, 1, o.clients);
  const auto t0 = Clock::now();
  const auto from = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.warmup));
  const auto stop = from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  std::vector<Worker> workers;
  workers.reserve(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t) workers.emplace_back(o.clients / threads + (t < o.clients % threads), from, stop);
  std::vector<std::thread> running;
  for (Worker& w : workers) running.emplace_back([&w] { w.run(); });
  for (std::thread& t : running) t.join();

  Totals all;
  for (Worker& w : workers) {
    Totals& t = w.totals();
    all.done += t.done;
    all.errors += t.errors;
    all.timeouts += t.timeouts;
    all.bad_status += t.bad_status;
    all.bad_body += t.bad_body;
    all.reused += t.reused;
    all.bytes += t.bytes;
    all.latency_us.insert(all.latency_us.end(), t.latency_us.begin(), t.latency_us.end());
    if (all.first_error.empty()) all.first_error = t.first_error;
  }
  std::sort(all.latency_us.begin(), all.latency_us.end());
  auto pct = [&](double p) -> double {
    if (all.latency_us.empty()) return 0;
    size_t k = static_cast<size_t>(p * static_cast<double>(all.latency_us.size() - 1) + 0.5);
    return all.latency_us[k] / 1000.0;
  };
  std::printf("requests=%llu rps=%.1f p50_ms=%.3f p99_ms=%.3f errors=%llu timeouts=%llu bad_status=%llu "
              "bad_body=%llu reused=%llu bytes=%llu threads=%d\n",
              static_cast<unsigned long long>(all.done), static_cast<double>(all.done) / o.seconds, pct(0.5),
              pct(0.99), static_cast<unsigned long long>(all.errors), static_cast<unsigned long long>(all.timeouts),
              static_cast<unsigned long long>(all.bad_status), static_cast<unsigned long long>(all.bad_body),
              static_cast<unsigned long long>(all.reused), static_cast<unsigned long long>(all.bytes), threads);
  if (!all.first_error.empty()) std::printf("first_error=%s\n", all.first_error.c_str());
  SSL_CTX_free(g_ctx);
  return 0;
}
