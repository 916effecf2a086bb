// The LLDP engine's two containers: a blocking first-in first-out queue of
// messages between threads, and a keyed singly linked list in which a remote
// record keeps its variable parts. Both carry their own lock (a binary kit
// semaphore) and take their node memory from the allocator given at
// initialisation.
#pragma once

#include <cstdint>

#include "platform/kit/sal.h"

using LldpAllocFn = void* (*)(uint32_t size);
using LldpReleaseFn = void (*)(void* p);
using LldpDestroyFn = void (*)(void* data);
using LldpVisitFn = void (*)(void* data);
using LldpCompareFn = int (*)(const void* a, const void* b);

struct LldpQueueNode {
  void* message;
  LldpQueueNode* next;
};

struct LldpQueue {
  LldpQueueNode* head;
  LldpQueueNode* tail;
  sal_sem_t lock;       // "QueueLock"
  sal_sem_t available;  // "QueueDataAvLock", one count per queued message
  LldpAllocFn alloc;
  LldpReleaseFn release;
  LldpDestroyFn destroy;
  LldpVisitFn visit;
};

int FG_LLDP_QueueInit(LldpQueue* q, LldpDestroyFn destroy, LldpVisitFn visit, LldpAllocFn alloc,
                      LldpReleaseFn release);
int FG_LLDP_QueueAppend(LldpQueue* q, void* message);
int FG_LLDP_QueuePrepend(LldpQueue* q, void* message);
// Waits without time-out; null only for a queue that is not initialised.
void* FG_LLDP_QueueGet(LldpQueue* q);
// The first message without waiting; null when the queue is empty.
void* FG_LLDP_QueueTryGet(LldpQueue* q);
void FG_LLDP_QueueFlush(LldpQueue* q);
void FG_LLDP_QueueDestroy(LldpQueue* q);
int FG_LLDP_QueueWalk(LldpQueue* q);

enum : uint32_t {
  LLDP_LIST_ORDER_HEAD = 0,
  LLDP_LIST_ORDER_ASCENDING = 1,
  LLDP_LIST_ORDER_DESCENDING = 2,
};

struct LldpListNode {
  void* key;
  void* value;
  LldpListNode* next;
};

struct LldpList {
  LldpListNode* head;
  sal_sem_t lock;  // "ListLock"
  LldpAllocFn alloc;
  LldpReleaseFn release;
  LldpDestroyFn value_destroy;
  LldpDestroyFn key_destroy;
  LldpVisitFn value_visit;
  LldpCompareFn compare;
  uint32_t order;
};

int FG_LLDP_ListInit(LldpList* l, LldpDestroyFn value_destroy, LldpDestroyFn key_destroy,
                     LldpVisitFn value_visit, LldpAllocFn alloc, LldpReleaseFn release,
                     LldpCompareFn compare, uint32_t order);
int FG_LLDP_ListInsert(LldpList* l, void* key, void* value);
int FG_LLDP_ListDelete(LldpList* l, const void* key);
void* FG_LLDP_ListFind(LldpList* l, const void* key);
int FG_LLDP_ListGetNth(LldpList* l, uint32_t n, void** key, void** value);
uint32_t FG_LLDP_ListCount(LldpList* l);
void FG_LLDP_ListFlush(LldpList* l);
void FG_LLDP_ListDestroy(LldpList* l);
int FG_LLDP_ListWalk(LldpList* l);
int FG_LLDP_ListForEach(LldpList* l, void (*fn)(void* key, void* value, void* arg), void* arg);
int FG_LLDP_ListCompare(LldpList* a, LldpList* b, LldpCompareFn key_compare, LldpCompareFn value_compare);
