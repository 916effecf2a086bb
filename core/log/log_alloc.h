// Log objects live in the kit's tagged heap, so their memory is accounted
// under the tags the operator's memory report shows.
#pragma once

#include <new>
#include <utility>

#include "platform/kit/sal.h"

template <class T, class... Args>
T* log_new(const char* tag, Args&&... args) {
  void* p = sal_alloc(sizeof(T), tag);
  return p == nullptr ? nullptr : new (p) T(std::forward<Args>(args)...);
}

template <class T>
void log_delete(T* p) {
  if (p == nullptr) return;
  p->~T();
  sal_free(p);
}

// A private copy of a text in the tagged heap, or null.
char* log_strdup(const char* text, const char* tag);
