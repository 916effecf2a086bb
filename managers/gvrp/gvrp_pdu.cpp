#include "managers/gvrp/gvrp_pdu.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/kit/sal_lock.h"
#include "core/proto/pdep_platform.h"
#include "managers/gvrp/gvrp.h"
#include "platform/os/printf.h"

namespace {

constexpr uint32_t kListOffset = 24;  // attribute list in a tagged frame
constexpr uint32_t kLengthOffset = 16;

// Wire event 0..5 -> GARP receive event.
constexpr std::array<uint32_t, 6> kRxEvent = {13, 4, 5, 1, 2, 3};

uint32_t length_field(const uint8_t* frame) {
  return (static_cast<uint32_t>(frame[kLengthOffset]) << 8) | frame[kLengthOffset + 1];
}

}  // namespace

// ---- database -----------------------------------------------------------------

int gvd_create_gvd(uint32_t entries, GvrpDatabase** out) {
  if (out == nullptr || entries == 0 || entries > kGvdEntries) return 0;
  auto* db = new (std::nothrow) GvrpDatabase;
  if (db == nullptr) {
    con_printf("gvd_create_gvd failed kmalloc get NULL pointer\n");
    return 0;
  }
  db->vid.fill(kGvdEmpty);
  *out = db;
  return 1;
}

void gvd_destroy_gvd(GvrpDatabase* db) { delete db; }

int gvd_find_entry(const GvrpDatabase* db, uint16_t vid, uint16_t* index) {
  if (db == nullptr || index == nullptr) {
    con_printf("gvd_find_entry failed input parameters have NULL pointer\n");
    return 0;
  }
  for (uint16_t i = 0; i < kGvdEntries; ++i) {
    if (db->vid[i] == vid && vid < kGvdEmpty) {
      *index = i;
      return 1;
    }
  }
  return 0;
}

int gvd_create_entry(GvrpDatabase* db, uint16_t vid, uint16_t* index) {
  if (db == nullptr || index == nullptr) {
    con_printf("gvd_create_entry input parameters has NULL pointer\n");
    return 0;
  }
  uint16_t at = *index;
  if (at >= kGvdEntries) {
    if (db->last_used >= kGvdEntries - 1) {
      con_printf("gvd_create_entry failed created_at_index = %d\n", db->last_used + 1);
      return 0;
    }
    at = static_cast<uint16_t>(db->last_used + 1);
  }
  db->vid[at] = vid;
  if (static_cast<int32_t>(at) > db->last_used) db->last_used = at;
  *index = at;
  return 1;
}

int gvd_delete_entry(GvrpDatabase* db, uint16_t index) {
  if (db == nullptr) {
    con_printf("gvd_delete_entry failed input parameters have NULL pointer\n");
    return 0;
  }
  if (index >= kGvdEntries) {
    con_printf("gvd_delete_entry failed the delete_at_index = %d\n", index);
    return 0;
  }
  SalLock lk(static_cast<sal_mutex_t>(db->lock));
  db->vid[index] = kGvdEmpty;
  if (static_cast<int32_t>(index) == db->last_used) --db->last_used;
  return 1;
}

int gvd_get_key(const GvrpDatabase* db, uint16_t index, uint16_t* vid) {
  if (db == nullptr || vid == nullptr) {
    con_printf("gvd_get_key input parameters have NULL pointer\n");
    return 0;
  }
  if (index >= kGvdEntries) {
    con_printf("gvd_get_key failed the index = %d\n", index);
    return 0;
  }
  *vid = db->vid[index];
  return 1;
}

int gvd_valid_key(const GvrpDatabase* db, uint16_t index) {
  if (db == nullptr) return 0;
  if (index >= kGvdEntries) {
    con_printf("gvd_valid_key failed the index = %d\n", index);
    return 0;
  }
  return db->vid[index] < kGvdEmpty ? 1 : 0;
}

// ---- reading --------------------------------------------------------------------

int gvf_frame_valid(const uint8_t* frame, uint32_t frame_len) {
  if (frame == nullptr || frame_len < kListOffset) return 0;
  const uint32_t pdu_len = length_field(frame);
  if (pdu_len < kGvrpHeaderLen || 18 + pdu_len > frame_len) return 0;
  if (std::memcmp(frame + 18, kGvrpPduHeader, kGvrpHeaderLen) != 0) return 0;
  const uint8_t* list = frame + kListOffset;
  const uint32_t n = pdu_len - kGvrpHeaderLen;
  uint32_t at = 0;
  while (at < n) {
    const uint8_t len = list[at];
    if (len == 0) return 1;  // end mark
    if (len < 2 || at + len > n) return 0;
    const uint8_t ev = list[at + 1];
    if (ev <= 5 && len != (ev == 0 ? 2 : 4)) return 0;
    at += len;
  }
  return 0;  // no end mark inside the PDU
}

int copy_skb_to_gvf(GvfReader* gvf, const uint8_t* frame, uint32_t frame_len) {
  if (gvf == nullptr || frame == nullptr) {
    con_printf("copy_skb_to_gvf gvf or skb is NULL\n");
    return 0;
  }
  gvf->cursor = 0;
  gvf->avail = 0;
  gvf->remaining = 0;
  if (frame_len < kListOffset) return 1;
  const uint32_t field = length_field(frame);
  if (field <= kGvrpHeaderLen) return 1;
  uint32_t n = field - kGvrpHeaderLen;
  if (n > frame_len - kListOffset) n = frame_len - kListOffset;
  if (n > kGvfAreaSize) n = kGvfAreaSize;
  std::memcpy(gvf->area.data(), frame + kListOffset, n);
  gvf->avail = n;
  gvf->remaining = static_cast<int16_t>(n);
  return 1;
}

int gvf_rdmsg_init(GvfReader* gvf, const uint8_t* frame, uint32_t frame_len) {
  if (gvf == nullptr) {
    con_printf("gvf_rdmsg_init gvf is NULL pointer\n");
    return 0;
  }
  gvf->area.fill(0);
  return copy_skb_to_gvf(gvf, frame, frame_len);
}

int gvf_rdmsg(GvfReader* gvf, GvrpMsg* msg) {
  if (gvf == nullptr) {
    con_printf("gvf_rdmsg parameters gvf is NULL pointer\n");
    return 0;
  }
  if (msg == nullptr) {
    con_printf("gvf_rdmsg parameters msg is NULL pointer\n");
    return 0;
  }
  // Never past what was copied from the frame.
  if (gvf->cursor + 2 > gvf->avail) return 0;
  if (gvf->area[gvf->cursor] == 0) return 0;  // end of the list
  const uint8_t ev = gvf->area[gvf->cursor + 1];
  if (ev > 5) {
    con_printf("gvf_rdmsg got a invalid event\n");
    return 0;
  }
  msg->event = kRxEvent[ev];
  gvf->cursor += 2;
  gvf->remaining = static_cast<int16_t>(gvf->remaining - 2);
  msg->vid = 0;
  if (msg->event != 13) {
    if (gvf->cursor + 2 > gvf->avail) return 0;
    msg->vid = static_cast<uint16_t>((gvf->area[gvf->cursor] << 8) | gvf->area[gvf->cursor + 1]);
    gvf->cursor += 2;
    gvf->remaining = static_cast<int16_t>(gvf->remaining - 2);
  }
  return gvf->remaining >= 0 ? 1 : 0;
}

// ---- writing --------------------------------------------------------------------

int gvf_wrmsg_init(GvfWriter* gvf) {
  if (gvf == nullptr) {
    con_printf("gvf_wrmsg_init gvf is NULL pointer\n");
    return 0;
  }
  gvf->area.fill(0);
  gvf->length = 0;
  return 1;
}

int gvf_wrmsg(GvfWriter* gvf, const GvrpMsg* msg) {
  if (gvf == nullptr || msg == nullptr) {
    con_printf("gvf_wrmsg gvf pointer is NULL\n");
    return 0;
  }
  if (msg->event < 15 || msg->event > 20) {
    con_printf("gvf_wrmsg got an invalid event\n");
    return 0;
  }
  const int32_t need = msg->event == 20 ? 2 : 4;
  if (gvf->length + need >= kGvfWriteLimit) return 0;
  uint8_t* at = gvf->area.data() + gvf->length;
  if (msg->event == 20) {
    at[0] = 2;
    at[1] = 0;
  } else {
    // 15 LeaveEmpty 3, 16 LeaveIn 4, 17 Empty 5, 18 JoinEmpty 1, 19 JoinIn 2.
    static constexpr std::array<uint8_t, 5> kWire = {3, 4, 5, 1, 2};
    at[0] = 4;
    at[1] = kWire[msg->event - 15];
    at[2] = static_cast<uint8_t>(msg->vid >> 8);
    at[3] = static_cast<uint8_t>(msg->vid & 0xff);
  }
  gvf->length = static_cast<int16_t>(gvf->length + need);
  return 1;
}

int gvf_wrmsg_end(GvfWriter* gvf) {
  if (gvf == nullptr) {
    con_printf("gvf_wrmsg_end gvf pointer is NULL\n");
    return 0;
  }
  if (gvf->length + 2 >= kGvfWriteLimit) return 0;
  gvf->area[static_cast<size_t>(gvf->length)] = 0;
  gvf->area[static_cast<size_t>(gvf->length) + 1] = 0;
  gvf->length = static_cast<int16_t>(gvf->length + 2);
  return 1;
}

// ---- frames ---------------------------------------------------------------------

uint32_t gvr_build_frame(const uint8_t* pdu, uint32_t pdu_len, uint8_t* out) {
  uint32_t size = pdu_len + 18;
  if (size < kGvrpFrameMin) size = kGvrpFrameMin;
  if (size > kGvrpFrameMax) {
    con_printf("gvr_send_pdu too long size = %d\n", static_cast<int>(size));
    return 0;
  }
  std::memset(out, 0, size);
  std::memcpy(out, kGvrpGroupMac, 6);
  FE_PdepGetSwitchMac(0, out + 6);
  out[12] = 0x81;
  out[13] = 0x00;
  out[14] = 0x00;
  out[15] = 0x01;
  out[16] = static_cast<uint8_t>(pdu_len >> 8);
  out[17] = static_cast<uint8_t>(pdu_len & 0xff);
  std::memcpy(out + 18, pdu, pdu_len);
  return size;
}

void gvr_send_pdu(uint32_t uport, const uint8_t* pdu, uint32_t pdu_len) {
  std::vector<uint8_t> frame(kGvrpFrameMax);
  const uint32_t size = gvr_build_frame(pdu, pdu_len, frame.data());
  if (size != 0) gvrp_tx(uport, frame.data(), size);
}
