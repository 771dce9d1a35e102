// Loopback HTTP server for download tests (see the header).
#include "tests/support/http_loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace psx_test {

namespace {

// Serves canned responses from one background thread, which waits on the listening socket and a
// stop pipe together. Routes may be added while it runs, because the map is shared under a mutex.
// Each connection gets one request read, one answer sent, and is then closed. The loop here is
// needed because send may accept only part of the data.
bool send_all(int fd, const std::string& s) {
    size_t at = 0;
    while (at < s.size()) {
        // MSG_NOSIGNAL turns a client that has hung up into an error return; otherwise SIGPIPE
        // would end the test process.
        const ssize_t n = send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname below reads back which, so parallel
    // tests don't collide.
    a.sin_port = 0;
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_fd_, 8);
    socklen_t len = sizeof a;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (pipe2(stop_pipe_, O_CLOEXEC) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // The byte wakes the poll in serve or in a stalled answer. It must come before the join, and
    // the descriptors are closed only once the thread has stopped using them.
    if (stop_pipe_[1] >= 0) (void)!write(stop_pipe_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    close(listen_fd_);
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
}

void LoopbackHttpServer::route(const std::string& path, HttpRoute r) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(r);
}

std::string LoopbackHttpServer::base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void LoopbackHttpServer::serve() {
    for (;;) {
        pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        // Stop is checked before accept, so a pending connection cannot delay shutdown.
        if (p[1].revents) return;
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        answer(fd);
        close(fd);
    }
}

void LoopbackHttpServer::answer(int fd) {
    std::string req;
    char buf[1024];
    // Reads until the blank line that ends the headers, or until about 16 KB; a request body is
    // not waited for.
    while (req.find("\r\n\r\n") == std::string::npos && req.size() < 16384) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        req.append(buf, static_cast<size_t>(n));
    }
    requests_++;
    // "GET /a.bin HTTP/1.1" has spaces at 3 and 10, giving the path "/a.bin". Routes need that
    // leading slash to match.
    const size_t sp1 = req.find(' '), sp2 = req.find(' ', sp1 + 1);
    const std::string path = req.substr(sp1 + 1, sp2 - sp1 - 1);
    HttpRoute r{404, "not here", true, false};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copies the route, so the lock is not held during the slow sends.
        if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
    }
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Type: application/octet-stream\r\n";
    // A stalled route announces its full length regardless, so the client knows more bytes are due
    // and keeps waiting.
    if (r.announce_length || r.stall) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!send_all(fd, head)) return;
    if (r.stall) {
        send_all(fd, r.body.substr(0, 16));
        // Holds the connection until the client gives up or the server stops.
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        while (poll(p, 2, -1) > 0 && !p[1].revents)
            if (recv(fd, buf, sizeof buf, 0) <= 0) break;
        return;
    }
    send_all(fd, r.body);
}

}  // namespace psx_test
