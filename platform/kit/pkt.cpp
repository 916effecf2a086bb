// Packet descriptor helpers.
#include "platform/kit/pkt.h"

#include <cstring>
#include <new>

#include "platform/kit/sal.h"

void bcm_pkt_one_buf_setup(bcm_pkt_t* pkt, uint8_t* buf, int len) {
  if (pkt == nullptr) return;
  pkt->builtin_blk.data = buf;
  pkt->builtin_blk.len = len;
  pkt->pkt_data = &pkt->builtin_blk;
  pkt->blk_count = 1;
  pkt->pkt_len = len;
}

int bcm_pkt_alloc(int unit, int size, uint32_t flags, bcm_pkt_t** pkt_out) {
  if (pkt_out == nullptr || size <= 0) return BCM_E_PARAM;
  *pkt_out = nullptr;
  void* mem = sal_alloc(sizeof(bcm_pkt_t), "bcm_pkt");
  if (mem == nullptr) return BCM_E_MEMORY;
  auto* data = static_cast<uint8_t*>(soc_cm_salloc(unit, size, "bcm_pkt_data"));
  if (data == nullptr) {
    sal_free(mem);
    return BCM_E_MEMORY;
  }
  std::memset(data, 0, static_cast<size_t>(size));
  auto* pkt = new (mem) bcm_pkt_t{};
  pkt->unit = unit;
  pkt->flags = flags;
  bcm_pkt_one_buf_setup(pkt, data, size);
  *pkt_out = pkt;
  return BCM_E_NONE;
}

int bcm_pkt_free(int unit, bcm_pkt_t* pkt) {
  if (pkt == nullptr) return BCM_E_NONE;
  bcm_pkt_blk_t* blocks = pkt->pkt_data != nullptr ? pkt->pkt_data : &pkt->builtin_blk;
  for (int i = 0; i < pkt->blk_count; ++i) {
    if (blocks[i].data != nullptr) soc_cm_sfree(unit, blocks[i].data);
  }
  pkt->~bcm_pkt_t();
  sal_free(pkt);
  return BCM_E_NONE;
}
