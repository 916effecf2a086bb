// TFTP client (RFC 1350, "octet" mode): reads a file from a server into a
// buffer, or writes a buffer to a server as a file. Both calls block the
// calling thread until the transfer ends and open their own UDP socket.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <span>

// Error words written by tftp_get and tftp_put (0: no error).
inline constexpr uint32_t kTftpErrServer = 5;      // the server sent an error packet
inline constexpr uint32_t kTftpErrTimeout = 8;
inline constexpr uint32_t kTftpErrSocket = 9;      // socket, bind, send or receive failed
inline constexpr uint32_t kTftpErrUnexpected = 11;  // a packet other than the one expected
inline constexpr uint32_t kTftpErrTooLarge = 12;   // the file does not fit the buffer

inline constexpr uint32_t kTftpBlockSize = 512;
// One wait for a packet.
inline constexpr uint64_t kTftpWaitUs = 5000000;
// Time-outs a transfer survives; the next one ends it.
inline constexpr uint32_t kTftpMaxTimeouts = 50;

// Reads the file from the server (address and port, normally 69) into buffer.
// Returns the byte count, or -1 with *error set. A file larger than size gives
// kTftpErrTooLarge (the bytes that fit have been written). `ignored` is
// unused.
int32_t tftp_get(const char* file, const struct sockaddr_in* server, uint8_t* buffer, uint32_t size,
                 uint32_t ignored, uint32_t* error);
// Writes length bytes of data to the server as the file. Returns length, or
// -1 with *error set. `ignored` is unused.
int32_t tftp_put(const char* file, const struct sockaddr_in* server, const uint8_t* data,
                 uint32_t length, uint32_t ignored, uint32_t* error);

// ---- one received packet, without the socket ---------------------------------

// Where a read stands: the block awaited, the last one taken, the bytes held.
struct TftpReadState {
  uint16_t expected = 1;
  uint16_t last = 0;
  bool got_data = false;
  size_t total = 0;
};

// A read's step on one packet of its transfer: `held` is what the receive
// buffer got of it, `wire_len` its real length (larger when cut). Data goes
// into buffer (room bytes). 0: acknowledge st.last and go on; 1: the same,
// and the file is complete; -1: the transfer fails with *error.
int tftp_read_step(TftpReadState& st, std::span<const uint8_t> held, size_t wire_len, uint8_t* buffer, size_t room,
                   uint32_t* error);
// A write's check of a packet awaited as the acknowledgement of block (any
// block when block < 0): 0 it is; 1 a stale acknowledgement (wait on);
// otherwise the error word.
uint32_t tftp_ack_check(std::span<const uint8_t> held, int32_t block, uint16_t* acked);
