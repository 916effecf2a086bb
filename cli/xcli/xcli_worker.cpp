#include "cli/xcli/xcli_worker.h"

#include <atomic>
#include <memory>

#include "cli/xcli/xcmd.h"
#include "platform/kit/sal.h"
#include "platform/os/os.h"
#include "platform/os/printf.h"

namespace {

constexpr int kWorkerPriority = 127;

struct WorkerState {
  const ConsoleSink* console = nullptr;
  void (*body)(void*) = nullptr;
  void* arg = nullptr;
  std::atomic<bool> input_ended{false};
  OsSemaphore done{0, 1, "xcli_worker"};
};

thread_local WorkerState* t_worker = nullptr;

// The state is shared with the requester until both are done with it.
void worker_entry(void* arg) {
  std::unique_ptr<std::shared_ptr<WorkerState>> holder(static_cast<std::shared_ptr<WorkerState>*>(arg));
  std::shared_ptr<WorkerState> state = *holder;
  con_sink_set(state->console);
  t_worker = state.get();
  state->body(state->arg);
  t_worker = nullptr;
  con_sink_set(nullptr);
  state->done.post();
}

}  // namespace

uint32_t xcli_worker_run(const char* name, int stack_size, void (*body)(void*), void* arg) {
  if (body == nullptr) return XCMD_E_ARGUMENT;
  auto state = std::make_shared<WorkerState>();
  state->console = con_sink_get();
  state->body = body;
  state->arg = arg;
  auto holder = std::make_unique<std::shared_ptr<WorkerState>>(state);
  sal_thread_t t = sal_thread_create(name, stack_size, kWorkerPriority, worker_entry, holder.get());
  if (t == SAL_THREAD_ERROR) return XCMD_E_NOMEM;
  holder.release();  // the worker owns it now
  state->done.wait(kOsForever);
  return state->input_ended.load() ? XCMD_LOGOUT : XCMD_OK;
}

void xcli_worker_note_input_ended() {
  if (t_worker != nullptr) t_worker->input_ended.store(true);
}
