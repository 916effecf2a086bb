// Figures of the configuration store on the product board: the time of a
// save of every item and of a load of every item, and what one save-all
// costs the NVRAM (commits, variables and bytes written). Prints figures;
// never passes or fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config/serialize.h"
#include "core/config/serialize_medium.h"
#include "core/net/netif.h"
#include "core/ports/board.h"
#include "platform/board/nvram.h"
#include "platform/os/os.h"

namespace {

struct Stats {
  double mean_ms, p50_ms, max_ms;
};

Stats summarize(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) sum += v;
  return {sum / static_cast<double>(ms.size()), ms[ms.size() / 2], ms.back()};
}

template <typename F>
std::vector<double> time_runs(int runs, F&& fn) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  char tmpl[] = "/tmp/switchd-bench-config-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (dir == nullptr || os_state_dir_set(dir) != 0) {
    std::fprintf(stderr, "no state directory\n");
    return 1;
  }
  // The store's events would flood the terminal.
  int devnull = open("/dev/null", O_WRONLY);
  os_console_set_fds(STDIN_FILENO, devnull);
  nvram_init();
  board_map_kt4780vx();
  netif_init();
  config_init();
  config_restore_factory_all();
  config_save_all();

  const ConfigNvramStats before = config_nvram_stats();
  int failures = 0;
  Stats save = summarize(time_runs(runs, [&] { failures += config_save_all() ? 0 : 1; }));
  const ConfigNvramStats after = config_nvram_stats();
  Stats load = summarize(time_runs(runs, [&] { failures += config_load_group(0xffffffffu) ? 0 : 1; }));
  Stats validate = summarize(time_runs(runs, [&] { failures += config_validate_nvram() ? 0 : 1; }));
  struct stat st {};
  stat((std::string(dir) + "/nvram.bin").c_str(), &st);

  os_console_set_fds(STDIN_FILENO, STDOUT_FILENO);
  close(devnull);
  const double n = static_cast<double>(runs);
  std::printf("configuration store, product board, %zu items, %d runs each%s\n", serialize_entries().size(), runs,
              failures ? " (SOME OPERATIONS FAILED)" : "");
  std::printf("  save-all      mean %8.3f ms   median %8.3f ms   max %8.3f ms\n", save.mean_ms, save.p50_ms,
              save.max_ms);
  std::printf("  load-all      mean %8.3f ms   median %8.3f ms   max %8.3f ms\n", load.mean_ms, load.p50_ms,
              load.max_ms);
  std::printf("  validate      mean %8.3f ms   median %8.3f ms   max %8.3f ms\n", validate.mean_ms,
              validate.p50_ms, validate.max_ms);
  std::printf("  per save-all: %.2f NVRAM commits, %.1f variables set, %.0f name+value bytes set,\n",
              static_cast<double>(after.commits - before.commits) / n,
              static_cast<double>(after.values_set - before.values_set) / n,
              static_cast<double>(after.value_bytes_set - before.value_bytes_set) / n);
  std::printf("                %lld bytes written (the whole partition image, one file per commit)\n",
              static_cast<long long>(st.st_size));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
