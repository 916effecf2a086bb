// GVRP's VLAN database (attribute index 0..99 <-> VLAN id) and the codec of
// GVRP PDUs and the frames that carry them.
#pragma once
#include <array>
#include <cstdint>

inline constexpr uint16_t kGvdEntries = 100;
inline constexpr uint16_t kGvdEmpty = 4097;     // vid of an unused entry
inline constexpr uint16_t kGvdNextIndex = 100;  // gvd_create_entry: take the next index
inline constexpr uint32_t kGvfAreaSize = 1500;
inline constexpr int32_t kGvfWriteLimit = 1481;
inline constexpr uint32_t kGvrpHeaderLen = 6;   // 42 42 03 00 01 01
inline constexpr uint32_t kGvrpFrameMin = 60;
inline constexpr uint32_t kGvrpFrameMax = 1500;
inline constexpr uint8_t kGvrpGroupMac[6] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x21};
inline constexpr uint8_t kGvrpPduHeader[kGvrpHeaderLen] = {0x42, 0x42, 0x03, 0x00, 0x01, 0x01};

struct GvrpDatabase {
  std::array<uint16_t, kGvdEntries> vid{};
  int32_t last_used = -1;  // highest index handed out; -1 before the first
  void* lock = nullptr;    // the owning application's mutex (sal_mutex_t), if any
};

int gvd_create_gvd(uint32_t entries, GvrpDatabase** out);
void gvd_destroy_gvd(GvrpDatabase* db);
int gvd_find_entry(const GvrpDatabase* db, uint16_t vid, uint16_t* index);
int gvd_create_entry(GvrpDatabase* db, uint16_t vid, uint16_t* index);
int gvd_delete_entry(GvrpDatabase* db, uint16_t index);
int gvd_get_key(const GvrpDatabase* db, uint16_t index, uint16_t* vid);
int gvd_valid_key(const GvrpDatabase* db, uint16_t index);

// A message: the GARP event number (receive 1..5, 13; transmit 15..20) and
// the VLAN id (none for LeaveAll).
struct GvrpMsg {
  uint32_t event = 0;
  uint16_t vid = 0;
};

struct GvfReader {
  std::array<uint8_t, kGvfAreaSize> area{};
  uint32_t cursor = 0;
  uint32_t avail = 0;      // bytes of the attribute list really copied
  int16_t remaining = 0;
};

struct GvfWriter {
  std::array<uint8_t, kGvfAreaSize> area{};
  int16_t length = 0;
};

// 1 when a received frame (tagged, as the kit hands it) holds a well-formed
// GVRP PDU: 802.3 length inside the frame, LLC 42 42 03, protocol 1,
// attribute type 1, every attribute inside the PDU and an end mark.
int gvf_frame_valid(const uint8_t* frame, uint32_t frame_len);
int copy_skb_to_gvf(GvfReader* gvf, const uint8_t* frame, uint32_t frame_len);
int gvf_rdmsg_init(GvfReader* gvf, const uint8_t* frame, uint32_t frame_len);
int gvf_rdmsg(GvfReader* gvf, GvrpMsg* msg);
int gvf_wrmsg_init(GvfWriter* gvf);
int gvf_wrmsg(GvfWriter* gvf, const GvrpMsg* msg);
int gvf_wrmsg_end(GvfWriter* gvf);

// The frame for a PDU (header included) into out (at least kGvrpFrameMax
// bytes): its size, or 0 when it would be longer than 1500 bytes.
uint32_t gvr_build_frame(const uint8_t* pdu, uint32_t pdu_len, uint8_t* out);
// Builds the frame and hands it to the transmit routine for the user port.
void gvr_send_pdu(uint32_t uport, const uint8_t* pdu, uint32_t pdu_len);
