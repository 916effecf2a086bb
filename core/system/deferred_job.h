// One-shot jobs that must run a little after the code that asks for them has
// finished (a configuration restore after the command that received it). Each
// runs in a thread of its own, whatever services are switched on; jobs run
// one at a time.
#pragma once

#include <cstdint>

using DeferredJobFn = void (*)(void* arg);

// Runs fn(arg) once, delay_s seconds from now, in the thread `name`. 0, or
// -1 (nothing will run; the caller still owns arg) when no thread could be
// made.
int deferred_job_add(const char* name, uint32_t delay_s, DeferredJobFn fn, void* arg);
