#include "cli/ssh/ssh_kex.h"

#include <cstdio>

#include "core/log/event_log.h"
#include "core/proto/byte_order.h"

namespace {

// A packet in the clear is at most this long (RFC 4253 6.1 asks for 35000).
constexpr uint32_t kMaxPacket = 35000;
constexpr uint8_t kMsgDisconnect = 1;
constexpr uint8_t kMsgKexinit = 20;
constexpr uint8_t kMsgNewkeys = 21;
constexpr uint8_t kMsgGexRequest = 34;
constexpr uint32_t kKeyExchangeFailed = 3;
constexpr size_t kCookie = 16;

bool list_holds(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    if (list.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Messages that may come during a key exchange: transport generic ones,
// KEXINIT, NEWKEYS and the key-exchange method's own.
bool kex_message(uint8_t type) { return (type >= 1 && type <= 4) || type == kMsgKexinit || type == kMsgNewkeys || (type >= 30 && type <= 49); }

void log_no_match(const char* what, std::string_view client, std::string_view server) {
  const std::string c(client);
  const std::string s(server);
  event_logf(LOG_ERROR, LOGMOD_SSHD, "%s: %s %s %s %s", what, "cliente", c.c_str(), "servidor", s.c_str());
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A DISCONNECT packet as sent before the first NEWKEYS: no MAC, padding to a
// multiple of 8 with at least 4 bytes.
std::vector<uint8_t> disconnect_packet(uint32_t reason, std::string_view text) {
  std::vector<uint8_t> payload{kMsgDisconnect};
  put32(payload, reason);
  put32(payload, static_cast<uint32_t>(text.size()));
  payload.insert(payload.end(), text.begin(), text.end());
  put32(payload, 0);  // language tag
  size_t padding = 8 - (5 + payload.size()) % 8;
  if (padding < 4) padding += 8;
  std::vector<uint8_t> packet;
  put32(packet, static_cast<uint32_t>(1 + payload.size() + padding));
  packet.push_back(static_cast<uint8_t>(padding));
  packet.insert(packet.end(), payload.begin(), payload.end());
  packet.insert(packet.end(), padding, 0);
  return packet;
}

}  // namespace

bool ssh_gex_request_fits(uint32_t min, uint32_t preferred, uint32_t max) {
  if (min > preferred || preferred > max) return false;
  for (const uint32_t bits : kSshGexGroupBits)
    if (bits >= min && bits <= max) return true;
  return false;
}

std::string ssh_first_match(std::string_view client, std::string_view server) {
  while (!client.empty()) {
    const size_t comma = client.find(',');
    const std::string_view name = client.substr(0, comma);
    if (!name.empty() && list_holds(server, name)) return std::string(name);
    if (comma == std::string_view::npos) break;
    client.remove_prefix(comma + 1);
  }
  return {};
}

int ssh_kexinit_parse(std::span<const uint8_t> payload, SshProposal& out) {
  if (payload.size() < 1 + kCookie || payload[0] != kMsgKexinit) return -1;
  size_t at = 1 + kCookie;
  for (std::string& list : out) {
    if (payload.size() - at < 4) return -1;
    const uint32_t len = be32(payload.data() + at);
    at += 4;
    if (len > payload.size() - at) return -1;
    list.assign(reinterpret_cast<const char*>(payload.data() + at), len);
    at += len;
  }
  // first_kex_packet_follows and the reserved word.
  return payload.size() - at >= 5 ? 0 : -1;
}

int ssh_kex_negotiate(const SshProposal& client) {
  for (size_t dir = 0; dir < 2; ++dir) {
    if (ssh_first_match(client[kSshEncC2S + dir], kSshCipherList).empty()) {
      log_no_match("Cifra correspondente nao encontrada", client[kSshEncC2S + dir], kSshCipherList);
      return -1;
    }
    if (ssh_first_match(client[kSshMacC2S + dir], kSshMacList).empty()) {
      log_no_match("MAC correspondente nao encontrado", client[kSshMacC2S + dir], kSshMacList);
      return -1;
    }
    if (ssh_first_match(client[kSshCompC2S + dir], kSshCompList).empty()) {
      log_no_match("comp nao correspondente encontrado", client[kSshCompC2S + dir], kSshCompList);
      return -1;
    }
  }
  if (ssh_first_match(client[kSshKexAlgs], kSshKexList).empty()) {
    event_logf(LOG_ERROR, LOGMOD_SSHD, "%s", "sem alg kex");
    return -1;
  }
  if (ssh_first_match(client[kSshHostKeyAlgs], kSshHostKeyList).empty()) {
    event_logf(LOG_ERROR, LOGMOD_SSHD, "%s", "sem alg hostkey");
    return -1;
  }
  return 0;
}

SshKexWatch::Verdict SshKexWatch::feed(std::span<const uint8_t> data) {
  if (refused_) return refuse;
  if (negotiated_) {
    if (done_) {
      out_.insert(out_.end(), data.begin(), data.end());
      return pass;
    }
    scan_.insert(scan_.end(), data.begin(), data.end());
    scan();
    if (refused_) return refuse;
    return out_.empty() ? hold : pass;
  }
  pending_.insert(pending_.end(), data.begin(), data.end());
  if (pending_.size() < 6) return hold;
  const uint32_t len = be32(pending_.data());
  const uint8_t padding = pending_[4];
  if (len > kMaxPacket || len < 2u + padding) {
    // Not a packet this check understands: the engine will say so.
    negotiated_ = done_ = true;
    out_.swap(pending_);
    return pass;
  }
  if (pending_.size() < 4u + len) return hold;
  SshProposal proposal;
  const std::span<const uint8_t> payload(pending_.data() + 5, len - 1u - padding);
  if (!payload.empty() && payload[0] == kMsgKexinit && payload.size() < 1 + kCookie) {
    event_logf(LOG_ERROR, LOGMOD_SSHD, "kex_send_kexinit: proposta de kex muito curta");
    return refuse;
  }
  if (ssh_kexinit_parse(payload, proposal) == 0 && ssh_kex_negotiate(proposal) != 0) return refuse;
  negotiated_ = true;
  seq_ = 1;
  scan_.assign(pending_.begin() + 4 + len, pending_.end());
  out_.assign(pending_.begin(), pending_.begin() + 4 + len);
  pending_.clear();
  scan();
  return refused_ ? refuse : pass;
}

// Each whole packet of scan_ moves to out_ (a packet still coming stays);
// once the exchange is done (or the stream is not understood), the rest
// too.
void SshKexWatch::scan() {
  while (!done_ && scan_.size() >= 6) {
    const uint32_t len = be32(scan_.data());
    if (len > kMaxPacket || len < 2) {
      done_ = true;
      break;
    }
    if (scan_.size() < 4u + len) break;
    const uint8_t type = scan_[5];
    const uint8_t padding = scan_[4];
    if (type == kMsgNewkeys) {
      done_ = true;
    } else if (type == kMsgGexRequest && len >= 1u + padding + 13u) {
      const uint32_t min = be32(scan_.data() + 6), preferred = be32(scan_.data() + 10), max = be32(scan_.data() + 14);
      const uint32_t largest = kSshGexGroupBits.back();
      if (!ssh_gex_request_fits(min, preferred, max) || (preferred > largest && !gex_restorable_)) {
        char text[80];
        std::snprintf(text, sizeof text, "no DH group fits the request [%u:%u:%u]", min, preferred, max);
        event_logf(LOG_ERROR, LOGMOD_SSHD, "%s", text);
        farewell_ = disconnect_packet(kKeyExchangeFailed, text);
        // Nothing of the request reaches the engine.
        refused_ = done_ = true;
        scan_.clear();
        break;
      }
      if (preferred > largest) {
        // The engine takes no preferred size above its largest group: it
        // gets the largest, which is what it picks for the client's
        // request too, and the client's own size goes back into the
        // exchange hash (ssh_gex_hash_restore).
        gex_client_ = {min, preferred, max};
        for (int i = 0; i < 4; ++i) scan_[10 + i] = static_cast<uint8_t>(largest >> (24 - 8 * i));
      }
    } else if (!kex_message(type)) {
      event_logf(LOG_WARNING, LOGMOD_SSHD, "%s: type %d seq %u", "Hm, erro de protocolo kex", type, seq_);
    }
    ++seq_;
    out_.insert(out_.end(), scan_.begin(), scan_.begin() + 4 + len);
    scan_.erase(scan_.begin(), scan_.begin() + 4 + len);
  }
  if (done_) {
    out_.insert(out_.end(), scan_.begin(), scan_.end());
    scan_.clear();
  }
}
