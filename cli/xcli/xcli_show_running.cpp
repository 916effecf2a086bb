#include "cli/xcli/xcli_show_running.h"

#include <array>

#include "cli/xcli/xcli_keys.h"
#include "cli/xcli/xcli_worker.h"
#include "cli/xcli/xcmd.h"
#include "platform/kit/sal.h"
#include "platform/os/printf.h"

namespace {

constexpr uint32_t kTextSize = 1048576;
constexpr size_t kPageSize = 2048;
constexpr int kPageLines = 20;

// false when the listing is to stop.
bool more() {
  con_puts("\n--- More <space>--- or (q)uit ");
  for (;;) {
    uint8_t key = 0;
    if (xcli_key_wait(&key) == 0) {
      xcli_worker_note_input_ended();
      return false;
    }
    if (key == ' ') return true;
    if (key == 'q') return false;
  }
}

void list_pages(const char* text, uint32_t length) {
  std::array<char, kPageSize> page;
  size_t used = 0;
  int lines = 0;
  for (uint32_t i = 0; i < length; ++i) {
    page[used++] = text[i];
    if (text[i] == '\n') ++lines;
    if (lines == kPageLines && i + 1 < length) {
      page[used] = '\0';
      con_printf("%s", page.data());
      used = 0;
      lines = 0;
      if (!more()) return;
    } else if (used == kPageSize - 1) {
      // Long lines: the page is flushed before it overflows.
      page[used] = '\0';
      con_printf("%s", page.data());
      used = 0;
    }
  }
  if (used > 0) {
    page[used] = '\0';
    con_printf("%s", page.data());
    con_write("\n", 1);
  }
}

}  // namespace

void show_running_config(void*) {
  auto* text = static_cast<char*>(sal_alloc(kTextSize, "xcmd_build_show_running_config"));
  if (text == nullptr) {
    con_puts("Warning: out of memory!");
    return;
  }
  uint32_t length = kTextSize;
  uint32_t r = xcli_config_build(text, &length);
  if (r != XCMD_OK) {
    con_printf("return: ERROR %d!\n", static_cast<int>(r));
  } else {
    con_puts("OUTPUT:");
    list_pages(text, length);
  }
  sal_free(text);
}

uint32_t show_running_config_start() {
  return xcli_worker_run("show_running_config", 65535, show_running_config, nullptr);
}
