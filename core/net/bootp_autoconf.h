// BOOTP/TFTP auto-configuration: with the "bootp" item on, a DHCP or BOOTP
// reply to the switch's own request that names a TFTP server and a file
// (options 66 and 67, or the server-address and boot-file fields) makes the
// switch fetch that file once and hand it, a second later, to the
// configuration apply that the application sets (app/bootp_apply.h:
// factory defaults, the file as configuration text, save). A server and file
// pair that was applied is not fetched again.
#pragma once

#include <cstdint>
#include <span>

#include "platform/kit/pkt.h"

inline constexpr uint32_t kBootpFileSize = 128;
inline constexpr uint32_t kBootpDownloadSize = 262144;

// What a reply asks the switch to fetch.
struct BootpTarget {
  uint32_t server = 0;               // IPv4 address, network order
  char file[kBootpFileSize + 1] = {};  // NUL-terminated
};

// Reads a frame as the kit hands it to the CPU (802.1Q-tagged, CRC
// excluded). True when it is a UDP reply from port 67 in VLAN vid whose
// BOOTP message carries the transaction id xid (network order) and the
// client hardware address mac, and names a usable server and file. Every
// read is bounded by the frame and by the IP datagram's own length.
bool bootp_reply_parse(std::span<const uint8_t> frame, const uint8_t mac[6], uint32_t xid, uint16_t vid,
                       BootpTarget* out);

void bootp_autoconf_start();
void bootp_autoconf_stop();
// The receive hook "bootp_thread" (priority 165); never takes the frame.
int bootp_rx_hook(int unit, bcm_pkt_t* pkt, void* cookie);
// The download thread "bootp_tftp".
void bootp_tftp_thread(void* arg);
// The apply of a downloaded text, run in the one-shot job "bootp_apply": it
// owns the text (sal_alloc), frees it and ends the run with
// bootp_run_finish. While none is set, a download is dropped.
using BootpApplyFn = void (*)(void* text);
void bootp_autoconf_apply_set(BootpApplyFn apply);
// Ends a run: its server and file pair is not fetched again, and the next
// reply may start a run.
void bootp_run_finish();
// 1 while a reply may start a download (tests).
uint32_t bootp_run_flag();
