// The algorithm lists the SSH server offers, and the check of a client's
// first key-exchange proposal against them: the first name of the client's
// list that the server's list holds wins; a list with no common name ends
// the connection with the event that names it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Indexes of the ten name lists of a key-exchange proposal.
enum SshProposalList : size_t {
  kSshKexAlgs,
  kSshHostKeyAlgs,
  kSshEncC2S,
  kSshEncS2C,
  kSshMacC2S,
  kSshMacS2C,
  kSshCompC2S,
  kSshCompS2C,
  kSshLangC2S,
  kSshLangS2C,
  kSshProposalLists,
};

// The server's lists. They are the engine's settings as well, so the check
// and the engine always agree.
inline constexpr std::string_view kSshKexList = "diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1";
inline constexpr std::string_view kSshHostKeyList = "ssh-rsa";
inline constexpr std::string_view kSshCipherList =
    "aes128-cbc,3des-cbc,aes192-cbc,aes256-cbc,aes128-ctr,aes192-ctr,aes256-ctr";
// hmac-md5 would come first, but the engine does not offer it.
inline constexpr std::string_view kSshMacList = "hmac-sha1";
inline constexpr std::string_view kSshCompList = "none,zlib";

using SshProposal = std::array<std::string, kSshProposalLists>;

// The sizes in bits of the groups the group exchange offers (RFC 3526 groups
// 14, 16 and 18).
inline constexpr std::array<uint32_t, 3> kSshGexGroupBits = {2048, 4096, 8192};

// True when a group-exchange request (min, preferred, max) is well formed
// (min <= preferred <= max) and an offered group lies within [min, max].
bool ssh_gex_request_fits(uint32_t min, uint32_t preferred, uint32_t max);

// The first name of client that server holds, or "" for none.
std::string ssh_first_match(std::string_view client, std::string_view server);

// Parses a KEXINIT message (its payload from the message number on) into the
// ten lists. 0, or -1 for a message that is not a whole KEXINIT.
int ssh_kexinit_parse(std::span<const uint8_t> payload, SshProposal& out);

// Negotiates the client's proposal against the server's lists, logging the
// event of the first list that fails. 0 when every list has a common name.
int ssh_kex_negotiate(const SshProposal& client);

// A group-exchange request as the client sent it (all 0: none changed).
struct SshGexRequest {
  uint32_t min = 0;
  uint32_t preferred = 0;
  uint32_t max = 0;
};

// Watches what the client sends after its identification line, up to the
// end of its first key exchange (the packets are in the clear until then):
// holds the bytes back until the first KEXINIT is whole and negotiated,
// then passes whole packets only, reports unexpected messages during the
// exchange, and refuses a group request that no offered group fits (the
// engine would wait on without an answer), with a disconnect message for
// the client. A request whose bounds hold the largest group but that
// prefers more (the engine refuses a preferred size above it) reaches the
// engine preferring the largest, and gex_client() keeps what the client
// sent; without the restore of the exchange hash (gex_restorable false) it
// is refused instead. Once the exchange is done (or the stream is not
// understood) everything passes untouched.
class SshKexWatch {
 public:
  explicit SshKexWatch(bool gex_restorable = true) : gex_restorable_(gex_restorable) {}
  enum Verdict { pass, hold, refuse };
  // Adds the bytes; pass: forward what released() holds now; hold: nothing
  // to forward yet; refuse: the negotiation failed (the event is logged).
  Verdict feed(std::span<const uint8_t> data);
  // The bytes to forward after a pass (then cleared by the caller).
  std::vector<uint8_t>& released() { return out_; }
  // What the client gets before the connection closes after a refuse (a
  // disconnect packet in the clear), or nothing.
  const std::vector<uint8_t>& farewell() const { return farewell_; }
  // The client's own request when the engine got another one.
  const SshGexRequest& gex_client() const { return gex_client_; }

 private:
  void scan();
  std::vector<uint8_t> pending_;  // the first packet, until it is whole
  std::vector<uint8_t> scan_;     // bytes of the packet being watched
  std::vector<uint8_t> out_;
  std::vector<uint8_t> farewell_;
  SshGexRequest gex_client_;
  bool gex_restorable_;
  bool negotiated_ = false;
  bool refused_ = false;
  bool done_ = false;
  uint32_t seq_ = 0;
};
