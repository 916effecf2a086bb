// Tagged allocation from one bounded heap, with per-tag accounting and
// failure injection for tests.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/kit/sal.h"
#include "platform/os/os.h"

namespace {

constexpr size_t kDefaultHeapLimit = size_t{256} * 1024 * 1024;
constexpr uint32_t kBlockMagic = 0x5a1a110c;
constexpr uint32_t kFreedMagic = 0xdeadf7ee;

struct TagStats {
  size_t blocks = 0;
  size_t bytes = 0;
};

// Placed before every block; 16 bytes keep the caller's block aligned.
struct alignas(16) BlockHeader {
  size_t size;
  TagStats* tag;
  uint32_t magic;
};

struct Heap {
  std::mutex mu;
  std::map<std::string, TagStats> tags;  // nodes never move: headers point at them
  size_t live_blocks = 0;
  size_t live_bytes = 0;
  size_t limit = kDefaultHeapLimit;
  int fail_count = 0;
  std::string fail_tag;  // empty: any tag
};

Heap& heap() {
  static Heap* h = new Heap;
  return *h;
}

void* allocate(size_t size, const char* tag) {
  const std::string name = tag != nullptr ? tag : "";
  Heap& h = heap();
  TagStats* stats;
  {
    std::lock_guard<std::mutex> g(h.mu);
    if (h.fail_count > 0 && (h.fail_tag.empty() || h.fail_tag == name)) {
      --h.fail_count;
      return nullptr;
    }
    if (size > h.limit || h.live_bytes > h.limit - size) return nullptr;
    stats = &h.tags[name];
    // Reserve before the host allocation so the limit holds across threads.
    h.live_bytes += size;
    ++h.live_blocks;
    stats->bytes += size;
    ++stats->blocks;
  }
  auto* hdr = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + (size == 0 ? 1 : size)));
  if (hdr == nullptr) {
    std::lock_guard<std::mutex> g(h.mu);
    h.live_bytes -= size;
    --h.live_blocks;
    stats->bytes -= size;
    --stats->blocks;
    return nullptr;
  }
  hdr->size = size;
  hdr->tag = stats;
  hdr->magic = kBlockMagic;
  return hdr + 1;
}

void release(void* ptr) {
  if (ptr == nullptr) return;
  auto* hdr = static_cast<BlockHeader*>(ptr) - 1;
  if (hdr->magic != kBlockMagic) {
    static const char msg[] = "sal_free: not a kit block (freed twice?)\n";
    os_console_write(msg, sizeof msg - 1);
    return;
  }
  Heap& h = heap();
  {
    std::lock_guard<std::mutex> g(h.mu);
    h.live_bytes -= hdr->size;
    --h.live_blocks;
    hdr->tag->bytes -= hdr->size;
    --hdr->tag->blocks;
  }
  hdr->magic = kFreedMagic;
  std::free(hdr);
}

}  // namespace

void* sal_alloc(unsigned int size, const char* tag) { return allocate(size, tag); }

void sal_free(void* ptr) { release(ptr); }

void* soc_cm_salloc(int /*unit*/, int size, const char* tag) {
  if (size < 0) return nullptr;
  return allocate(static_cast<size_t>(size), tag);
}

void soc_cm_sfree(int /*unit*/, void* ptr) { release(ptr); }

SalAllocStats sal_alloc_stats(const char* tag) {
  Heap& h = heap();
  std::lock_guard<std::mutex> g(h.mu);
  auto it = h.tags.find(tag != nullptr ? tag : "");
  if (it == h.tags.end()) return {};
  return {it->second.blocks, it->second.bytes};
}

SalAllocStats sal_alloc_total() {
  Heap& h = heap();
  std::lock_guard<std::mutex> g(h.mu);
  return {h.live_blocks, h.live_bytes};
}

void sal_alloc_limit_set(size_t bytes) {
  Heap& h = heap();
  std::lock_guard<std::mutex> g(h.mu);
  h.limit = bytes;
}

size_t sal_alloc_limit() {
  Heap& h = heap();
  std::lock_guard<std::mutex> g(h.mu);
  return h.limit;
}

void sal_alloc_fail_next(int count, const char* tag) {
  Heap& h = heap();
  std::lock_guard<std::mutex> g(h.mu);
  h.fail_count = count > 0 ? count : 0;
  h.fail_tag = tag != nullptr ? tag : "";
}
