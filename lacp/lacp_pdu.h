// Slow-protocol frames of link aggregation: the LACPDU the engine sends and
// reads, and the marker response it answers a marker PDU with.
//
// Offsets count from the destination address of an untagged frame; 16-bit
// fields are big-endian on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr size_t kLacpduLen = 124;
// A marker or marker response PDU without the FCS, as a LACPDU.
inline constexpr size_t kMarkerRespLen = 124;
inline constexpr uint16_t kSlowProtoType = 0x8809;
inline constexpr uint8_t kSlowSubtypeLacp = 1;
inline constexpr uint8_t kSlowSubtypeMarker = 2;
inline constexpr uint8_t kLacpDestMac[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x02};
// A LACPDU is read up to its terminator length byte (offset 73).
inline constexpr size_t kLacpduMinLen = 74;
// Offset of the marker PDU's TLV type.
inline constexpr size_t kMarkerTlvOffset = 16;
// A marker PDU is read up to its terminator length byte (offset 33).
inline constexpr size_t kMarkerMinLen = 34;

// Actor and partner state bits.
enum : uint8_t {
  LACP_ST_ACTIVITY = 0x01,
  LACP_ST_TIMEOUT = 0x02,
  LACP_ST_AGGREGATION = 0x04,
  LACP_ST_SYNC = 0x08,
  LACP_ST_COLLECTING = 0x10,
  LACP_ST_DISTRIBUTING = 0x20,
  LACP_ST_DEFAULTED = 0x40,
  LACP_ST_EXPIRED = 0x80,
};

// One side's information of a LACPDU (host order).
struct LacpPduSide {
  uint16_t sys_pri = 0;
  uint8_t sys[6] = {};
  uint16_t key = 0;
  uint16_t port_pri = 0;
  uint16_t port = 0;
  uint8_t state = 0;
};

struct Lacpdu {
  uint8_t version = 0;
  LacpPduSide actor;
  LacpPduSide partner;
  uint16_t collector_max_delay = 0;
};

// Fills a whole 124-byte LACPDU: addresses, EtherType, subtype, version 1,
// the three TLVs with their lengths, collector delay 10, zero reserved bytes.
void lacp_build_pdu(std::span<uint8_t, kLacpduLen> out, const uint8_t src[6], const LacpPduSide& actor,
                    const LacpPduSide& partner);

// Reads a LACPDU (tag already removed). 0 when the frame holds the four TLV
// length bytes and they are 20, 20, 16 and 0; -1 otherwise (a short frame
// included). Version, TLV types and reserved bytes are not checked.
int lacp_parse_pdu(std::span<const uint8_t> frame, Lacpdu* out);

// The TLV type (1 marker information, 2 marker response information) of a
// well-formed marker PDU (tag already removed): it holds its terminator, the
// TLV type is 1 or 2 with length 16 and the terminator TLV is type 0,
// length 0 (802.1AX 6.5.3.3). -1 for anything else.
int lacp_marker_check(std::span<const uint8_t> frame);

// The marker response to a received marker information PDU: a whole
// 124-byte PDU to the slow-protocol address from src, version 1, TLV type 2
// carrying the requester's port, system and transaction id, zero pad,
// terminator and reserved bytes. 0, or -1 when the frame is not a
// well-formed marker information PDU (out is then untouched).
int lacp_marker_response(std::span<const uint8_t> frame, const uint8_t src[6],
                         std::span<uint8_t, kMarkerRespLen> out);

// Removes an 802.1Q tag that follows the source address, moving the twelve
// address bytes forward. Returns the untagged frame (a view into frame),
// and the tag's VLAN id in *vid (0 when untagged). A frame too short to hold
// a tag is returned unchanged.
std::span<uint8_t> lacp_strip_tag(std::span<uint8_t> frame, uint16_t* vid);
