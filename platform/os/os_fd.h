// Waiting on a host descriptor (a socket) as the RTOS's select does, with the
// time-out on the platform clock, so that protocol time-outs of socket code
// follow manual time in tests.
#pragma once

#include <cstdint>

// Waits until fd has input (or an error or end of stream, which a read then
// reports), for at most timeout_us on the platform clock (kOsForever: no
// limit; 0: looks once). Returns 1 ready, 0 timed out, -1 bad descriptor or
// failed wait.
int os_fd_wait_readable(int fd, int64_t timeout_us);

// The same for room to write (or an error, which a write then reports).
int os_fd_wait_writable(int fd, int64_t timeout_us);

// Waits until the platform clock reaches until_us, or less when the peer of
// a connected socket goes away first (it closed or reset the connection, or
// the socket's input was shut here). Returns 1 gone, 0 the time came, -1 bad
// descriptor.
int os_fd_wait_hangup(int fd, uint64_t until_us);

// Ends the sending side of a connected socket and reads and drops what the
// peer still sends, until it closes or drain_us pass on the platform clock:
// closing with unread input would reset the connection and lose what the
// peer has not read yet. The socket stays open.
void os_fd_finish_sending(int sock, int64_t drain_us);

// Whether the peer of a connected TCP socket has sent any data since the
// connection was set up, and if so how long ago (host time) the last of it
// came. False when nothing has come, or fd is no TCP socket.
bool os_fd_heard(int fd, uint64_t* ago_us);

// How long ago (host time) the last data went either way on a connected TCP
// socket: the later of the last that came from the peer and the last sent
// to it (the connection's set-up when neither). False when fd is no TCP
// socket.
bool os_fd_quiet(int fd, uint64_t* ago_us);

// Whether the peer of a connected socket has gone: it reset the connection,
// or closed it with nothing left unread here (a peer that sent its request
// and then ended its side still counts as there). Looks once.
bool os_fd_peer_gone(int fd);
