/* A fast flood of one Ethernet frame from a packet socket, in batches of one
 * system call: as fast as the kernel takes them, or paced to a frame rate.
 * The system tests build it with the machine's C compiler.
 *
 *   flood_sender IFNAME DST-MAC SIZE SECONDS [FRAMES-PER-SECOND]
 *
 * SIZE is the frame's length without FCS (60 for the smallest frame). The
 * source is the interface's own address, the type 0x88B5. Prints the frames
 * the kernel took and the seconds taken. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#ifndef PACKET_QDISC_BYPASS
#define PACKET_QDISC_BYPASS 20
#endif

enum { kBatch = 64, kMaxSize = 9216 };

static double now_s(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static int parse_mac(const char* text, unsigned char* mac) {
  unsigned v[6];
  if (sscanf(text, "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return -1;
  for (int i = 0; i < 6; ++i) {
    if (v[i] > 0xff) return -1;
    mac[i] = (unsigned char)v[i];
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6) {
    fprintf(stderr, "usage: %s IFNAME DST-MAC SIZE SECONDS [FRAMES-PER-SECOND]\n", argv[0]);
    return 2;
  }
  static unsigned char frame[kMaxSize];
  const long size = strtol(argv[3], NULL, 10);
  const double seconds = strtod(argv[4], NULL);
  const double pace = argc == 6 ? strtod(argv[5], NULL) : 0;
  if (size < 60 || size > kMaxSize || seconds <= 0 || pace < 0 || parse_mac(argv[2], frame) != 0) {
    fprintf(stderr, "bad arguments\n");
    return 2;
  }
  const int s = socket(AF_PACKET, SOCK_RAW, 0);
  if (s < 0) {
    perror("socket");
    return 1;
  }
  struct ifreq ifr;
  memset(&ifr, 0, sizeof ifr);
  snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", argv[1]);
  struct ifreq hw = ifr;
  if (ioctl(s, SIOCGIFINDEX, &ifr) < 0 || ioctl(s, SIOCGIFHWADDR, &hw) < 0) {
    perror(argv[1]);
    return 1;
  }
  memcpy(frame + 6, hw.ifr_hwaddr.sa_data, 6);
  frame[12] = 0x88;
  frame[13] = 0xb5;
  const int one = 1;
  (void)setsockopt(s, SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof one);
  struct sockaddr_ll to;
  memset(&to, 0, sizeof to);
  to.sll_family = AF_PACKET;
  to.sll_ifindex = ifr.ifr_ifindex;
  to.sll_halen = 6;
  memcpy(to.sll_addr, frame, 6);

  struct iovec iov = {frame, (size_t)size};
  struct mmsghdr msgs[kBatch];
  memset(msgs, 0, sizeof msgs);
  for (int i = 0; i < kBatch; ++i) {
    msgs[i].msg_hdr.msg_name = &to;
    msgs[i].msg_hdr.msg_namelen = sizeof to;
    msgs[i].msg_hdr.msg_iov = &iov;
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  unsigned long long sent = 0;
  const double t0 = now_s();
  double t = t0;
  while (t - t0 < seconds) {
    unsigned n = kBatch;
    if (pace > 0) {
      /* Behind the pace by at most one batch; otherwise wait a little. */
      const double due = (t - t0) * pace - (double)sent;
      if (due < 1) {
        const struct timespec nap = {0, 100000};
        nanosleep(&nap, NULL);
        t = now_s();
        continue;
      }
      if (due < kBatch) n = (unsigned)due;
    }
    const int got = sendmmsg(s, msgs, n, 0);
    if (got > 0) {
      sent += (unsigned long long)got;
    } else if (errno != ENOBUFS && errno != EAGAIN && errno != EINTR) {
      perror("sendmmsg");
      return 1;
    }
    t = now_s();
  }
  printf("%llu %.6f\n", sent, now_s() - t0);
  close(s);
  return 0;
}
