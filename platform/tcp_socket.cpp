// TCP sockets (see the header): BSD sockets with poll(2), every descriptor O_CLOEXEC and
// O_NONBLOCK, SIGPIPE suppressed per send so a client that hangs up never ends the process.
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// Keeps no state of its own: descriptors are handed to the caller, who must close them. A server
// listens, polls the listener together with its connections and a waker's read side, then accepts,
// receives or sends as the poll reports. Calls that find nothing to do return at once, and each
// has its own code for that, so results can't be compared across functions.
bool parse_ipv4(const char* address, in_addr* out) {
    if (!address || !*address) return false;
    if (std::strcmp(address, "localhost") == 0) address = "127.0.0.1";
    return ::inet_pton(AF_INET, address, out) == 1;
}

}  // namespace

extern "C" int psx_tcp_is_loopback(const char* address) {
    in_addr a{};
    if (!parse_ipv4(address, &a)) return 0;
    return (ntohl(a.s_addr) >> 24) == 127;
}

extern "C" int psx_tcp_listen(const char* address, int port, int* err) {
    in_addr a{};
    if (!parse_ipv4(address, &a) || port < 0 || port > 65535) {
        if (err) *err = EINVAL;
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (err) *err = errno;
        return -1;
    }
    // Lets a restarted run take its port back from connections still in TIME_WAIT; a port that
    // another process listens on is still refused.
    const int one = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr = a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
        // errno is saved before close, which may change it.
        if (err) *err = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

extern "C" int psx_tcp_local_port(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

extern "C" int psx_tcp_accept(int listener) {
    if (listener < 0) return -1;
    // Linux does not pass the listener's non-blocking flag on to accepted sockets, so it is asked
    // for here.
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

extern "C" long psx_tcp_recv(int fd, void* buf, size_t cap) {
    for (;;) {
        const ssize_t r = ::recv(fd, buf, cap, 0);
        // cap must be above 0, or the 0 returned looks like a closed peer.
        if (r >= 0) return static_cast<long>(r);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : -2;
    }
}

extern "C" long psx_tcp_send(int fd, const void* data, size_t len) {
    for (;;) {
        const ssize_t r = ::send(fd, data, len, MSG_NOSIGNAL);
        if (r >= 0) return static_cast<long>(r);
        if (errno == EINTR) continue;
        // Here a full buffer gives 0 and -1 is a real error, unlike in psx_tcp_recv. After a
        // partial send the caller must keep the rest.
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

extern "C" void psx_tcp_close(int fd) {
    if (fd >= 0) ::close(fd);
}

extern "C" int psx_tcp_poll(PsxTcpPollItem* items, int count, int timeout_ms) {
    std::vector<pollfd> p(static_cast<size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) {
        // poll ignores a negative fd, so such an entry comes back with all results clear.
        p[i].fd = items[i].fd;
        p[i].events = short((items[i].want_read ? POLLIN : 0) | (items[i].want_write ? POLLOUT : 0));
        p[i].revents = 0;
    }
    int r;
    do r = ::poll(p.data(), nfds_t(count), timeout_ms); while (r < 0 && errno == EINTR);
    for (int i = 0; i < count; ++i) {
        // A hang-up counts as readable so that the caller goes on to read and meets the end of the
        // stream. poll reports hang-ups and errors even when neither direction was asked for.
        items[i].readable = (p[i].revents & (POLLIN | POLLHUP)) != 0;
        items[i].writable = (p[i].revents & POLLOUT) != 0;
        items[i].failed = (p[i].revents & (POLLERR | POLLNVAL)) != 0;
    }
    // A failed poll looks like a time-out; revents was zeroed beforehand, so no item appears
    // ready.
    return r < 0 ? 0 : r;
}

extern "C" int psx_tcp_waker_open(PsxTcpWaker* w) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        // With both ends at -1 the other waker calls do nothing.
        w->read_fd = w->write_fd = -1;
        return 0;
    }
    w->read_fd = fds[0];
    w->write_fd = fds[1];
    return 1;
}

extern "C" void psx_tcp_waker_wake(PsxTcpWaker* w) {
    const char b = 1;
    // A full pipe already holds a wake-up.
    if (w->write_fd >= 0) (void)!::write(w->write_fd, &b, 1);
}

extern "C" void psx_tcp_waker_drain(PsxTcpWaker* w) {
    char buf[64];
    // Reads until the pipe is empty, so several wake-ups merge into one. The loop ends because the
    // read side is non-blocking.
    while (w->read_fd >= 0 && ::read(w->read_fd, buf, sizeof buf) > 0) {
    }
}

extern "C" void psx_tcp_waker_close(PsxTcpWaker* w) {
    if (w->read_fd >= 0) ::close(w->read_fd);
    if (w->write_fd >= 0) ::close(w->write_fd);
    // Makes a second close harmless.
    w->read_fd = w->write_fd = -1;
}
