#include "snmp/agent/engine_boots.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "core/config/serialize.h"
#include "core/log/event_log.h"
#include "platform/board/board_file.h"
#include "platform/board/nvram.h"

namespace {

constexpr std::array<const char*, 2> kFiles{"engine-boots", "engine-boots.copy"};
// "<count> <tag in hex>\n" at the longest.
constexpr size_t kMaxText = 10 + 1 + 2 * kEngineTagLen + 1;
constexpr uint8_t kTaggedPrefix[] = {0x80, 0x00, 0x07, 0xe5, 0x05};
constexpr size_t kTaggedHashLen = 16;

struct Record {
  uint32_t boots = 0;
  bool tagged = false;
  std::array<uint8_t, kEngineTagLen> tag{};
};

int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A record as written: decimal digits, 1..the maximum, then optionally a
// blank and the tag in lower-case hex, then an optional newline.
std::optional<Record> parse(std::span<const uint8_t> text) {
  size_t n = text.size();
  if (n > 0 && text[n - 1] == '\n') --n;
  size_t digits = 0;
  while (digits < n && text[digits] != ' ') ++digits;
  if (digits == 0 || digits > 10) return std::nullopt;
  uint64_t v = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  if (v == 0 || v > kEngineBootsMax) return std::nullopt;
  Record r;
  r.boots = static_cast<uint32_t>(v);
  if (digits == n) return r;
  if (n - digits - 1 != 2 * kEngineTagLen) return std::nullopt;
  const uint8_t* hex = text.data() + digits + 1;
  for (size_t i = 0; i < kEngineTagLen; ++i) {
    const int hi = hex_value(hex[2 * i]);
    const int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    r.tag[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  r.tagged = true;
  return r;
}

bool same(const Record& a, const Record& b) {
  return a.boots == b.boots && a.tagged == b.tagged && (!a.tagged || a.tag == b.tag);
}

// Fills buf (kMaxText + 1 bytes); the text's length.
size_t format(const Record& r, char (&buf)[kMaxText + 1]) {
  int len = std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(r.boots));
  if (r.tagged) {
    buf[len++] = ' ';
    for (uint8_t b : r.tag) len += std::snprintf(buf + len, sizeof buf - static_cast<size_t>(len), "%02x", b);
  }
  buf[len++] = '\n';
  buf[len] = '\0';
  return static_cast<size_t>(len);
}

// What one copy holds; present is false when the copy does not exist.
struct Copy {
  bool present = false;
  std::optional<Record> record;
};

Copy read_file(const std::string& path) {
  std::vector<uint8_t> text;
  const int rc = board_file_read(path, text, kMaxText);
  if (rc == 1) return {};
  return {true, rc == 0 ? parse(text) : std::nullopt};
}

Copy read_nvram() {
  const char* v = nvram_get(kEngineBootsVar);
  if (v == nullptr) return {};
  const std::string_view text(v);
  return {true, parse({reinterpret_cast<const uint8_t*>(text.data()), text.size()})};
}

bool random_tag(std::array<uint8_t, kEngineTagLen>& tag) {
  return RAND_bytes(tag.data(), static_cast<int>(tag.size())) == 1;
}

}  // namespace

int engine_boots_advance(const std::string& dir, bool new_board, EngineBootsRun* run) {
  if (run == nullptr) return -1;
  std::array<Copy, kFiles.size() + 1> copies{read_file(dir + "/" + kFiles[0]), read_file(dir + "/" + kFiles[1]),
                                             read_nvram()};
  bool any_present = false;
  bool all_readable = true;
  uint32_t highest = 0;
  for (const Copy& c : copies) {
    any_present = any_present || c.present;
    all_readable = all_readable && c.record.has_value();
    if (c.record) highest = std::max(highest, c.record->boots);
  }
  // A kill between two writes leaves one or two copies with the last count;
  // a copy damaged, deleted or put back from before may leave only an older
  // count readable, under which earlier messages would be in time again.
  std::optional<Record> last;
  for (size_t i = 0; i < copies.size() && !last; ++i) {
    const std::optional<Record>& r = copies[i].record;
    if (!r || r->boots != highest) continue;
    for (size_t j = i + 1; j < copies.size(); ++j)
      if (copies[j].record && same(*copies[j].record, *r)) last = r;
  }
  const bool trusted = all_readable && last.has_value();
  Record now;
  if (trusted) {
    now = *last;
    now.boots = last->boots < kEngineBootsMax ? last->boots + 1 : kEngineBootsMax;
  } else {
    now.boots = 1;
    // A board made at this start has a new engine ID of its own already.
    if (!new_board) {
      // What kept old messages out is gone: a new engine ID from now on,
      // kept with the count.
      if (!random_tag(now.tag)) {
        event_logf(LOG_ERROR, LOGMOD_SNMPD, "%s\n",
                   "Contagem de inicializacoes do SNMP perdida e sem EngineID novo: agente parado");
        return -1;
      }
      now.tagged = true;
      const char* why = highest != 0 ? "sem duas copias iguais" : any_present ? "ilegivel" : "perdida";
      event_logf(LOG_ERROR, LOGMOD_SNMPD, "Contagem de inicializacoes do SNMP %s: EngineID novo a partir de agora\n",
                 why);
    }
  }

  char text[kMaxText + 1];
  const size_t len = format(now, text);
  // One copy after the other: a kill between two writes leaves the copies
  // written with this count and the others with the last. A copy that cannot
  // be written does not stop the others: two of three still hold the count.
  const char* failed = nullptr;
  for (const char* name : kFiles)
    if (board_file_write_atomic(dir + "/" + name, text, len) != 0 && failed == nullptr) failed = "snmp/engine-boots";
  if (config_nvram_var_commit(kEngineBootsVar, text) != 0 && failed == nullptr) failed = "NVRAM";

  run->boots = now.boots;
  run->tagged = now.tagged;
  run->tag = now.tag;
  if (failed != nullptr) {
    // A copy left behind may be all that is read at the next start, which
    // would then count this start's number again: this run's engine ID is
    // one that no other run takes.
    if (!random_tag(run->tag)) {
      event_logf(LOG_ERROR, LOGMOD_SNMPD,
                 "Falha ao gravar a contagem de inicializacoes do SNMP em %s e sem EngineID novo: agente parado\n",
                 failed);
      return -1;
    }
    run->tagged = true;
    event_logf(LOG_ERROR, LOGMOD_SNMPD,
               "Falha ao gravar a contagem de inicializacoes do SNMP em %s: EngineID novo nesta execucao\n", failed);
  }
  return 0;
}

size_t engine_boots_engine_id(const EngineBootsRun& run, std::span<const uint8_t> configured,
                              std::span<uint8_t> out) {
  if (!run.tagged) {
    if (configured.size() > out.size()) return 0;
    std::copy(configured.begin(), configured.end(), out.begin());
    return configured.size();
  }
  if (out.size() < sizeof kTaggedPrefix + kTaggedHashLen) return 0;
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, run.tag.data(), run.tag.size()) == 1 &&
                  EVP_DigestUpdate(ctx, configured.data(), configured.size()) == 1 &&
                  EVP_DigestFinal_ex(ctx, digest, &digest_len) == 1 && digest_len >= kTaggedHashLen;
  EVP_MD_CTX_free(ctx);
  if (!ok) return 0;
  std::copy(std::begin(kTaggedPrefix), std::end(kTaggedPrefix), out.begin());
  std::copy(digest, digest + kTaggedHashLen, out.begin() + sizeof kTaggedPrefix);
  return sizeof kTaggedPrefix + kTaggedHashLen;
}
