#include "lldp/lldp_list.h"

#include <cstring>

namespace {

class SemGuard {
 public:
  explicit SemGuard(sal_sem_t s) : s_(s) { sal_sem_take(s_, sal_sem_FOREVER); }
  ~SemGuard() { sal_sem_give(s_); }
  SemGuard(const SemGuard&) = delete;
  SemGuard& operator=(const SemGuard&) = delete;

 private:
  sal_sem_t s_;
};

int queue_add(LldpQueue* q, void* message, bool at_head) {
  if (q == nullptr || q->lock == nullptr || q->alloc == nullptr) return -1;
  SemGuard guard(q->lock);
  auto* node = static_cast<LldpQueueNode*>(q->alloc(sizeof(LldpQueueNode)));
  if (node == nullptr) return -1;
  node->message = message;
  node->next = nullptr;
  if (q->head == nullptr) {
    q->head = q->tail = node;
  } else if (at_head) {
    node->next = q->head;
    q->head = node;
  } else {
    q->tail->next = node;
    q->tail = node;
  }
  sal_sem_give(q->available);
  return 0;
}

}  // namespace

int FG_LLDP_QueueInit(LldpQueue* q, LldpDestroyFn destroy, LldpVisitFn visit, LldpAllocFn alloc,
                      LldpReleaseFn release) {
  if (q == nullptr || alloc == nullptr || release == nullptr) return -1;
  std::memset(q, 0, sizeof(*q));
  q->lock = sal_sem_create("QueueLock", sal_sem_BINARY, 1);
  q->available = sal_sem_create("QueueDataAvLock", sal_sem_COUNTING, 0);
  if (q->lock == nullptr || q->available == nullptr) {
    if (q->lock != nullptr) sal_sem_destroy(q->lock);
    if (q->available != nullptr) sal_sem_destroy(q->available);
    std::memset(q, 0, sizeof(*q));
    return -1;
  }
  q->alloc = alloc;
  q->release = release;
  q->destroy = destroy;
  q->visit = visit;
  return 0;
}

int FG_LLDP_QueueAppend(LldpQueue* q, void* message) { return queue_add(q, message, false); }
int FG_LLDP_QueuePrepend(LldpQueue* q, void* message) { return queue_add(q, message, true); }

namespace {

void* queue_take(LldpQueue* q, int wait) {
  if (q == nullptr || q->lock == nullptr) return nullptr;
  if (sal_sem_take(q->available, wait) != 0) return nullptr;
  LldpQueueNode* node;
  {
    SemGuard guard(q->lock);
    node = q->head;
    if (node == nullptr) return nullptr;
    q->head = node->next;
    if (q->head == nullptr) q->tail = nullptr;
  }
  void* message = node->message;
  q->release(node);
  return message;
}

}  // namespace

void* FG_LLDP_QueueGet(LldpQueue* q) { return queue_take(q, sal_sem_FOREVER); }

void* FG_LLDP_QueueTryGet(LldpQueue* q) { return queue_take(q, 0); }

void FG_LLDP_QueueFlush(LldpQueue* q) {
  if (q == nullptr || q->lock == nullptr) return;
  SemGuard guard(q->lock);
  while (q->head != nullptr) {
    LldpQueueNode* node = q->head;
    q->head = node->next;
    if (q->destroy != nullptr) q->destroy(node->message);
    q->release(node);
  }
  q->tail = nullptr;
  sal_sem_destroy(q->available);
  q->available = sal_sem_create("QueueDataAvLock", sal_sem_COUNTING, 0);
}

void FG_LLDP_QueueDestroy(LldpQueue* q) {
  if (q == nullptr || q->lock == nullptr) return;
  FG_LLDP_QueueFlush(q);
  sal_sem_destroy(q->available);
  sal_sem_destroy(q->lock);
  std::memset(q, 0, sizeof(*q));
}

int FG_LLDP_QueueWalk(LldpQueue* q) {
  if (q == nullptr || q->lock == nullptr || q->visit == nullptr) return -1;
  SemGuard guard(q->lock);
  for (LldpQueueNode* n = q->head; n != nullptr; n = n->next) q->visit(n->message);
  return 0;
}

int FG_LLDP_ListInit(LldpList* l, LldpDestroyFn value_destroy, LldpDestroyFn key_destroy,
                     LldpVisitFn value_visit, LldpAllocFn alloc, LldpReleaseFn release,
                     LldpCompareFn compare, uint32_t order) {
  if (l == nullptr || alloc == nullptr || release == nullptr || compare == nullptr) return -1;
  std::memset(l, 0, sizeof(*l));
  l->lock = sal_sem_create("ListLock", sal_sem_BINARY, 1);
  if (l->lock == nullptr) return -1;
  l->alloc = alloc;
  l->release = release;
  l->value_destroy = value_destroy;
  l->key_destroy = key_destroy;
  l->value_visit = value_visit;
  l->compare = compare;
  l->order = order;
  return 0;
}

int FG_LLDP_ListInsert(LldpList* l, void* key, void* value) {
  if (l == nullptr || l->lock == nullptr) return -1;
  SemGuard guard(l->lock);
  auto* node = static_cast<LldpListNode*>(l->alloc(sizeof(LldpListNode)));
  if (node == nullptr) return -1;
  node->key = key;
  node->value = value;
  node->next = nullptr;
  LldpListNode** link = &l->head;
  if (l->order == LLDP_LIST_ORDER_ASCENDING) {
    while (*link != nullptr && l->compare(key, (*link)->key) >= 0) link = &(*link)->next;
  } else if (l->order == LLDP_LIST_ORDER_DESCENDING) {
    while (*link != nullptr && l->compare(key, (*link)->key) <= 0) link = &(*link)->next;
  }
  node->next = *link;
  *link = node;
  return 0;
}

namespace {

// The link that points at the first node whose key equals key, or null.
LldpListNode** list_find_link(LldpList* l, const void* key) {
  for (LldpListNode** link = &l->head; *link != nullptr; link = &(*link)->next) {
    const int c = l->compare((*link)->key, key);
    if (c == 0) return link;
    if ((l->order == LLDP_LIST_ORDER_ASCENDING && c > 0) || (l->order == LLDP_LIST_ORDER_DESCENDING && c < 0)) {
      return nullptr;
    }
  }
  return nullptr;
}

void list_free_node(LldpList* l, LldpListNode* node) {
  if (l->key_destroy != nullptr) l->key_destroy(node->key);
  if (l->value_destroy != nullptr) l->value_destroy(node->value);
  l->release(node);
}

}  // namespace

int FG_LLDP_ListDelete(LldpList* l, const void* key) {
  if (l == nullptr || l->lock == nullptr) return -1;
  SemGuard guard(l->lock);
  LldpListNode** link = list_find_link(l, key);
  if (link == nullptr) return -1;
  LldpListNode* node = *link;
  *link = node->next;
  list_free_node(l, node);
  return 0;
}

void* FG_LLDP_ListFind(LldpList* l, const void* key) {
  if (l == nullptr || l->lock == nullptr) return nullptr;
  SemGuard guard(l->lock);
  LldpListNode** link = list_find_link(l, key);
  return link == nullptr ? nullptr : (*link)->value;
}

int FG_LLDP_ListGetNth(LldpList* l, uint32_t n, void** key, void** value) {
  if (l == nullptr || l->lock == nullptr) return -1;
  SemGuard guard(l->lock);
  LldpListNode* node = l->head;
  for (uint32_t i = 0; node != nullptr && i < n; ++i) node = node->next;
  if (node == nullptr) return -1;
  if (key != nullptr) *key = node->key;
  if (value != nullptr) *value = node->value;
  return 0;
}

uint32_t FG_LLDP_ListCount(LldpList* l) {
  if (l == nullptr || l->lock == nullptr) return 0;
  SemGuard guard(l->lock);
  uint32_t count = 0;
  for (LldpListNode* n = l->head; n != nullptr; n = n->next) ++count;
  return count;
}

void FG_LLDP_ListFlush(LldpList* l) {
  if (l == nullptr || l->lock == nullptr) return;
  SemGuard guard(l->lock);
  while (l->head != nullptr) {
    LldpListNode* node = l->head;
    l->head = node->next;
    list_free_node(l, node);
  }
}

void FG_LLDP_ListDestroy(LldpList* l) {
  if (l == nullptr || l->lock == nullptr) return;
  FG_LLDP_ListFlush(l);
  sal_sem_destroy(l->lock);
  std::memset(l, 0, sizeof(*l));
}

int FG_LLDP_ListWalk(LldpList* l) {
  if (l == nullptr || l->lock == nullptr || l->value_visit == nullptr) return -1;
  SemGuard guard(l->lock);
  for (LldpListNode* n = l->head; n != nullptr; n = n->next) l->value_visit(n->value);
  return 0;
}

int FG_LLDP_ListForEach(LldpList* l, void (*fn)(void* key, void* value, void* arg), void* arg) {
  if (l == nullptr || l->lock == nullptr || fn == nullptr) return -1;
  SemGuard guard(l->lock);
  for (LldpListNode* n = l->head; n != nullptr; n = n->next) fn(n->key, n->value, arg);
  return 0;
}

int FG_LLDP_ListCompare(LldpList* a, LldpList* b, LldpCompareFn key_compare, LldpCompareFn value_compare) {
  if (a == nullptr || b == nullptr || a->lock == nullptr || b->lock == nullptr || key_compare == nullptr ||
      value_compare == nullptr) {
    return -1;
  }
  if (a->order != b->order) return -1;
  SemGuard guard_a(a->lock);
  SemGuard guard_b(b->lock);
  LldpListNode* x = a->head;
  LldpListNode* y = b->head;
  for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
    if (key_compare(x->key, y->key) != 0 || value_compare(x->value, y->value) != 0) return -1;
  }
  return x == nullptr && y == nullptr ? 0 : -1;
}
