// Packet descriptor helpers.
#include "platform/kit/pkt.h"

void bcm_pkt_one_buf_setup(bcm_pkt_t* pkt, uint8_t* buf, int len) {
  if (pkt == nullptr) return;
  pkt->builtin_blk.data = buf;
  pkt->builtin_blk.len = len;
  pkt->pkt_data = &pkt->builtin_blk;
  pkt->blk_count = 1;
  pkt->pkt_len = len;
}
