// TCP sockets for the debug server: a non-blocking listener, non-blocking connections, a poll
// over many of them, and a wake-up channel another thread can signal into that poll. Every
// descriptor is close-on-exec, so child processes never inherit a connection.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// True for an IPv4 text address inside 127.0.0.0/8 ("localhost" included).
int psx_tcp_is_loopback(const char* address);
// Listens on address:port (IPv4 text, "localhost" taken as 127.0.0.1), backlog 16, non-blocking.
// Returns the descriptor, or -1 with *err = errno (EINVAL for an address that does not parse).
int psx_tcp_listen(const char* address, int port, int* err);
// The port a listener is bound to (0 when unknown); for listeners started on port 0.
int psx_tcp_local_port(int fd);
// Accepts one pending connection, made non-blocking; -1 when none is waiting (or on an error).
int psx_tcp_accept(int listener);
// Reads what is there: bytes read, 0 when the peer closed, -1 when nothing is waiting (EAGAIN),
// -2 on an error.
long psx_tcp_recv(int fd, void* buf, size_t cap);
// Sends what the socket takes now: bytes sent (possibly 0 when the buffer is full), -1 on an error.
long psx_tcp_send(int fd, const void* data, size_t len);
void psx_tcp_close(int fd);

// One entry of a poll: want_read/want_write in, readable/writable/failed out.
typedef struct PsxTcpPollItem {
    int fd;
    int want_read, want_write;
    int readable, writable, failed;
} PsxTcpPollItem;
// Waits at most timeout_ms (-1: no limit) for any item; returns how many are ready (0 on time-out).
int psx_tcp_poll(PsxTcpPollItem* items, int count, int timeout_ms);

// A wake-up channel: the read side joins a poll, wake() may be called from any thread.
typedef struct PsxTcpWaker {
    int read_fd, write_fd;
} PsxTcpWaker;
int psx_tcp_waker_open(PsxTcpWaker* w);
void psx_tcp_waker_wake(PsxTcpWaker* w);
// Empties the channel after a poll saw it readable.
void psx_tcp_waker_drain(PsxTcpWaker* w);
void psx_tcp_waker_close(PsxTcpWaker* w);

#ifdef __cplusplus
}
#endif
