// The login policy of the management services, one path for all of them:
// the place a new connection takes (login_guard.h, with the limits of
// login_limits.h), the time it has to log in, the turn its password check
// waits for, and the decision itself: the servers' verdict by the login
// method, then the local account. Telnet, SSH and the web go through all of
// it; the console only through the decision (it is never slowed and has no
// address).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

#include "core/net/login_guard.h"

enum class LoginService : uint8_t { telnet, ssh, web };

// ---- places -----------------------------------------------------------------------

// Decides on a new connection of the service from source (IPv4, network
// byte order); end ends it should another address take its place. The
// address of a connection whose place was taken for a handshake overdue or
// standing still takes a penalty strike, one whose place went to a cleaner
// record a mark.
// no_room: the server has no room for it but another connection's
// (StartupGate::take_over).
StartupVerdict login_admit(LoginService service, uint32_t source, StartupEnd end, StartupTicket* ticket,
                           bool no_room = false);
// The record of an address (SourcePenalties::standing; 0: clean), and a
// mark against it: one of its connections was refused or given up for want
// of room, or did not bring its request in time.
uint32_t login_standing(uint32_t source);
void login_mark(uint32_t source);
// How often a service gives the places that came free to its waiting
// connections (besides at every accept).
inline constexpr uint64_t kLoginLineTickUs = 200000;
// The connections an address that logged in before may have waiting in
// the service's line: as many as it may hold places (its windows opened at
// once while the places are taken).
uint32_t login_known_line_share(LoginService service);
// The gate of the service, and the service's row in it (tests, diagnostics).
StartupGate& login_gate(LoginService service);
size_t login_gate_row(LoginService service);

// An address refused at accept for now: its connections kept ending
// without a login (whether or not it logged in before).
bool login_source_penalized(uint32_t source);

class TerminalService;

// A Telnet or SSH connection from its accept to the end of its session
// thread: the socket and its place among the service's connections. When
// another address takes the place, the socket is shut and the connection
// stops counting against the service's session limit until this ends; so
// does a session that has ended (ended()) while its thread finishes. Its
// end gives the place back and ends its count.
class TerminalPlace {
 public:
  TerminalPlace(int socket, TerminalService* owner) : sock(socket), owner_(owner) {}
  ~TerminalPlace();
  TerminalPlace(const TerminalPlace&) = delete;
  TerminalPlace& operator=(const TerminalPlace&) = delete;

  bool displaced() const { return taken_.load(); }
  // The logged-in session is over (its end is on its way to the client):
  // the place and the count are free for the client's next session at
  // once, not once the thread has drained and closed the connection.
  void ended();

  const int sock;
  StartupTicket startup;

 private:
  friend class TerminalService;
  // Called under the gate's lock, while the place and so the socket exist.
  static void displace(void* self);
  void uncount();

  std::atomic<bool> taken_{false};
  std::atomic<bool> uncounted_{false};
  TerminalService* owner_;
};

// The admission of a terminal service (Telnet, SSH), one path for both: the
// management access list, the address's penalty, a place among the
// service's connections (or a turn in its line until one comes free), the
// count against its session limit, and the session's thread.
class TerminalService {
 public:
  enum class Take {
    started,     // the thread runs with the connection
    waiting,     // it waits in the line for a place (the line owns it)
    not_listed,  // the management access list does not name the address
    refused,     // penalized, or it holds its address's share already
    no_thread,   // the thread could not be made
  };
  struct Thread {
    const char* name;
    int stack;
    int priority;
    void (*fn)(void* place);  // owns the TerminalPlace it gets
    // Says that a waiting connection's thread could not be made (the
    // connection is closed); may be null.
    void (*failed)() = nullptr;
  };

  TerminalService(LoginService service, int max_sessions, Thread thread)
      : service_(service),
        max_(max_sessions),
        thread_(thread),
        line_(login_standing, login_known_line_share(service)) {}
  TerminalService(const TerminalService&) = delete;
  TerminalService& operator=(const TerminalService&) = delete;

  // Takes the connection c from peer. started and waiting: the service owns
  // c; anything else: nothing is held and c is still open, for the caller
  // to log and close. Called by the accept loop's thread only.
  Take take(int c, const sockaddr_in& peer);
  // Gives the places that came free, or that a waiting connection may take,
  // to the line; the accept loop's thread calls it every kLoginLineTickUs.
  void serve();
  // The connections counted now.
  int32_t active() const { return active_.load(); }

 private:
  friend class TerminalPlace;
  enum class Start { started, no_thread, full, refused };
  // A place and a thread for c, or why not (nothing held then, c open).
  Start start(int c, uint32_t source);
  // Starts the waiter of the row, or leaves it waiting (false).
  bool start_waiter(int row);

  LoginService service_;
  int32_t max_;
  Thread thread_;
  StartupLine line_;
  std::atomic<int32_t> active_{0};
  // The connections that count against the limit: active_ less those whose
  // place another address took, or whose session ended, while their
  // threads finish. Kept as a count of its own, each change one step, so
  // that the check never sees a connection that is going as still there.
  std::atomic<int32_t> counted_{0};
};

// 60 seconds, or the session time-out when that is set and shorter.
uint32_t login_grace_time_s();

// The time a Telnet or SSH connection has to log in, as OpenSSH's
// LoginGraceTime: the grace time from its start, cut to
// kTerminalCrowdedLoginUs after its accept while its service is more than
// half full and either its address never logged in or its client has sent
// nothing at all, and to its handshake's time (kSshHandshakeUs) while the
// handshake is not done. When it runs out before finish(), the input of sock is
// shut, so every read on it (and every wait for a turn) ends as on a
// closed connection, while what the session says on its way out still
// goes; the address takes a penalty strike, unless the time ran out while
// a password waited for its turn (LoginTry): that wait is the switch's.
class LoginGrace {
 public:
  LoginGrace(int sock, const StartupTicket& place);
  ~LoginGrace();
  LoginGrace(const LoginGrace&) = delete;
  LoginGrace& operator=(const LoginGrace&) = delete;

  int sock() const { return sock_; }
  // The end of the time now (platform clock).
  uint64_t deadline_us() const;
  // The login is over: stops the watch. true when it ended in time (the
  // connection was not shut).
  bool finish();

 private:
  friend class LoginTry;
  static void check(void* self);

  int sock_;
  uint32_t source_;
  StartupGate* gate_;
  uint64_t place_;
  uint64_t start_us_;
  uint64_t grace_us_;
  OsAlarm* alarm_ = nullptr;
  std::atomic<bool> expired_{false};
  // A password waits for its turn, or waited for it to the end of the time.
  mutable std::atomic<bool> queued_{false};
};

// A web connection whose request is not complete yet and whose time is up:
// its service is more than half full, its address never logged in, and
// kWebCrowdedLoginUs have passed since its accept.
bool login_web_overdue(const StartupTicket& place, uint64_t now_us);

// ---- the decision -----------------------------------------------------------------

enum class LoginVerdict { accept, reject, local };
// What the servers of the login method say (the layer that reaches them
// registers it); none registered: every method checks the local account.
using LoginRemoteFn = LoginVerdict (*)(uint8_t method, const char* user, const char* password);
void login_remote_register(LoginRemoteFn fn);

enum class LoginDecision { server_accepted, local_accepted, refused, local_refused };
inline bool login_accepted(LoginDecision d) {
  return d == LoginDecision::server_accepted || d == LoginDecision::local_accepted;
}
// The servers get server_password (null: password), the local account the
// password itself.
LoginDecision login_decide(uint8_t method, const char* user, const char* password,
                           const char* server_password = nullptr);

// ---- turns ------------------------------------------------------------------------

// A turn for a network attempt of source, not later than deadline_us (false
// and nothing taken otherwise; queued as LoginThrottle::reserve). An
// address that logged in before does not wait for the switch-wide budget.
// Every taken turn is either checked (login_result) or given back.
bool login_turn_take(uint32_t source, uint64_t deadline_us, LoginTurn* turn, bool* queued = nullptr);
void login_turn_give_back(LoginTurn* turn);
// The end of a checked attempt: the throttle hears of it; a success makes
// the address known (kept in the state directory) and forgives its
// penalty, a failure once the address waits the throttle's longest delay
// is a penalty strike. True when a failure starts a burst (the moment to
// report it).
bool login_result(LoginTurn* turn, uint32_t source, bool accepted);

// One network attempt of a terminal: waits for its turn, then checks; a
// turn never checked goes back when the attempt goes away.
class LoginTry {
 public:
  explicit LoginTry(uint32_t source) : source_(source) {}
  ~LoginTry() { login_turn_give_back(&turn_); }
  LoginTry(const LoginTry&) = delete;
  LoginTry& operator=(const LoginTry&) = delete;

  // Blocks until the turn (platform clock). False, with the turn given back,
  // when the peer on sock goes away (or its input is shut) meanwhile, and at
  // once when the address's own turn would come after deadline_us. While
  // only the switch-wide queue has no slot in time, it waits for one to
  // come free until deadline_us.
  bool wait(int sock, uint64_t deadline_us);
  // The same within a terminal connection's login time; should the time run
  // out meanwhile, the address takes no strike for it.
  bool wait(const LoginGrace& grace);
  // After wait: the decision, and the throttle told of it.
  LoginDecision check(uint8_t method, const char* user, const char* password, const char* server_password = nullptr);
  // After wait, for a check made elsewhere.
  void result(bool accepted) { login_result(&turn_, source_, accepted); }

 private:
  uint32_t source_;
  LoginTurn turn_{};
};

// The throttle, the penalties and the known addresses of every network
// login (web, Telnet, SSH): a source that guesses on one is slowed on all.
LoginThrottle& login_throttle();
SourcePenalties& login_penalties();
KnownSources& login_known_sources();
// The known addresses from the state directory (at start, once the RAM
// filesystem is up); every change is written back there.
void login_known_sources_load();
// Forgets every known address, in memory and in the state directory: the
// account they logged in with went back to its factory default.
void login_known_sources_forget();
// The file in the RAM filesystem that keeps them.
inline constexpr const char* kKnownSourcesFile = "login_known_sources";
// Tests: forgets every address and gives every place back (the file is
// left as it is).
void login_policy_reset();
