// Debug-server test client (see debug_client.h).
#include "tests/support/debug_client.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "exec/exec_hooks.h"

namespace psx_test {

namespace {
// A blocking loopback client: debug_ask opens a connection, sends the token line and the request,
// and reads until the server closes, so each request has a connection of its own.
// debug_ask_polling does this on a second thread while the caller's thread serves the server. The
// token is one shared string, so change it only while no request is running.
std::string s_token = kDebugTestToken;
}

void debug_use_token(const std::string& token) { s_token = token; }
const std::string& debug_token() { return s_token; }

int debug_free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and the system picks one, which getsockname reads back.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

int debug_connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

void debug_send(int fd, const std::string& s) {
    for (size_t off = 0; off < s.size();) {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the test.
        const ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += size_t(n);
    }
}

std::string debug_read_to_close(int fd) {
    std::string out;
    char buf[65536];
    // Stops on close (0) or error (-1), keeping what had arrived.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, size_t(n));
    return out;
}

std::string debug_ask(int port, const std::string& text) {
    const int fd = debug_connect(port);
    if (fd < 0) return {};
    debug_send(fd, s_token.empty() ? text : "{\"token\":\"" + s_token + "\"}\n" + text);
    std::string out = debug_read_to_close(fd);
    ::close(fd);
    return out;
}

long long debug_frame(int port) {
    const std::string f = debug_ask(port, "frame\n");
    const size_t at = f.find("\"frame\":");
    // Skips the 8 characters of the key; atoll then stops at the first character after the digits.
    return at == std::string::npos ? -1 : std::atoll(f.c_str() + at + 8);
}

std::string debug_ask_polling(int port, const std::string& text, bool poll) {
    std::atomic<bool> done{false};
    std::string reply;
    std::thread client([&] {
        reply = debug_ask(port, text);
        // Set after the reply is stored, so the loop below ends only once the answer is complete.
        done = true;
    });
    while (!done) {
        if (poll) debug_server_poll();
        std::this_thread::yield();
    }
    client.join();
    return reply;
}

}  // namespace psx_test
