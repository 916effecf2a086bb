// TFTP client (RFC 1350, "octet" mode): reads a file from a server into a
// buffer, or writes a buffer to a server as a file. Both calls block the
// calling thread until the transfer ends and open their own UDP socket.
#pragma once

#include <netinet/in.h>

#include <cstdint>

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
