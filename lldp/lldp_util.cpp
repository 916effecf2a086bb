// The engine's memory, byte-order and bit-set helpers and its console
// diagnostics.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/log/event_log.h"
#include "core/log/log_repeat.h"
#include "core/proto/pdep_platform.h"
#include "core/proto/pdep_util.h"
#include "lldp/lldp_engine.h"
#include "platform/os/con_frame.h"
#include "platform/os/os.h"
#include "platform/os/printf.h"

namespace {

int32_t g_debug_level = 1;
constexpr size_t kDiagnosticMax = 512;

void show_diagnostic(uint8_t, uint32_t, uint32_t, const char* text, void*) {
  const size_t n = std::strlen(text);
  con_printf(n > 0 && text[n - 1] == '\n' ? "%s" : "%s\n", text);
}

// One failure repeats for each VLAN that does not fit an LLDPDU, at every
// transmission: the console shows it once and then a count.
struct DiagnosticFold {
  OsMutex lock{false, "lldp diag"};
  LogRepeat repeat{show_diagnostic, nullptr};
  bool started = false;
};

DiagnosticFold& fold() {
  static DiagnosticFold* f = new DiagnosticFold;
  return *f;
}

// The count is taken out under the lock and printed after it is released:
// the alarm thread holds no lock while the console writes.
void check_fold(void* arg) {
  auto* f = static_cast<DiagnosticFold*>(arg);
  LogRepeatNote note;
  bool due = false;
  {
    std::lock_guard<OsMutex> hold(f->lock);
    due = f->repeat.take_window_end(&note);
  }
  if (due) f->repeat.emit_note(note);
}

}  // namespace

void* FG_LLDP_Malloc(uint32_t size) { return sal_alloc(size, "Proto"); }

void FG_LLDP_Free(void* p) {
  if (p == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Attempting to free a NULL pointer\n", __func__);
    return;
  }
  sal_free(p);
}

void FG_LLDP_MemSet(void* p, int byte, uint32_t n) {
  if (p == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Attempting a Memset on a NULL ponter\n", __func__);
    return;
  }
  std::memset(p, byte, n);
}

void* FG_LLDP_MemCpy(void* dst, const void* src, uint32_t n) {
  if (dst == nullptr) {
    FG_LLDP_DebugPrintf(1, "%s: Attempting to copy data to a NULL pointer\n", __func__);
    return nullptr;
  }
  return std::memcpy(dst, src, n);
}

int FG_LLDP_MemCmp(const void* a, const void* b, uint32_t n) { return sal_memcmp(a, b, n); }

uint16_t FG_LLDP_Ntohs(uint16_t v) { return static_cast<uint16_t>(FE_PdepNtohs(v)); }
uint16_t FG_LLDP_Htons(uint16_t v) { return static_cast<uint16_t>(FE_PdepHtons(v)); }
uint32_t FG_LLDP_Ntohl(uint32_t v) { return FE_PdepNtohl(v); }
uint32_t FG_LLDP_Htonl(uint32_t v) { return FE_PdepHtonl(v); }

int FG_LLDP_BitTest(const uint8_t* set, uint16_t bit) { return wpBitTest(set, bit); }
void FG_LLDP_BitSet(uint8_t* set, uint16_t bit) { wpBitSet(set, bit); }
void FG_LLDP_BitClear(uint8_t* set, uint16_t bit) { wpBitClear(set, bit); }

int FG_LLDP_DebugPrintf(uint32_t level, const char* format, ...) {
  if (static_cast<int32_t>(level) > g_debug_level) return 0;
  char text[kDiagnosticMax];
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // A report on a frame from the network shows by the console's frame limit
  // (texts alternate frame by frame, which a fold of repeats cannot hold).
  if (con_in_frame()) {
    show_diagnostic(0, 0, 0, text, nullptr);
    return n;
  }
  DiagnosticFold& f = fold();
  std::lock_guard<OsMutex> hold(f.lock);
  if (!f.started) f.started = f.repeat.start(check_fold, &f) == 0;
  f.repeat.write(0, LOGMOD_LLDP, 0, text);
  return n;
}

void lldp_debug_level_set(int32_t level) { g_debug_level = level; }

uint32_t FG_LLDP_IsRunning() { return g_lldp.running; }
