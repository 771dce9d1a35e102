// UDP port probe (see the header). BSD sockets stand in for Winsock.
#include "launcher/pages/launcher_udp_port.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

void viz_net_startup(void) {
    static bool started = false;
    if (started) return;
    started = true;
}

// The answer holds only for the moment of the call, as the port is free again once the socket is
// closed. A socket that cannot be created also counts as "not available".
int launcher_udp_port_available(int port) {
    if (port < 1 || port > 65535) return 0;
    viz_net_startup();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok ? 1 : 0;
}

int launcher_udp_find_free_port(int start, int span) {
    // Bad arguments fall back to 7777 and 32 ports instead of failing. Near the top the range is
    // cut: start 65530 with span 32 tries only the six ports 65530 to 65535.
    if (start < 1 || start > 65535) start = 7777;
    if (span <= 0) span = 32;
    for (int i = 0; i < span && start + i <= 65535; ++i)
        if (launcher_udp_port_available(start + i)) return start + i;
    return -1;
}

int launcher_udp_prepare_guest_bind(char* buf, size_t size) {
    for (int port = 7778; port <= 7809; ++port) {
        if (!launcher_udp_port_available(port)) continue;
        if (!buf || size < 16) return -1;
        const int n = std::snprintf(buf, size, "0.0.0.0:%d", port);
        return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
    }
    return -1;
}

int launcher_endpoint_port(const char* endpoint) {
    if (!endpoint || !*endpoint) return 7777;
    const char* colon = std::strrchr(endpoint, ':');
    if (!colon || !colon[1]) return 7777;
    // atoi stops at the first character that is no digit, so "host:80x" gives 80, while "host:abc"
    // gives 0 and so the default.
    const int port = std::atoi(colon + 1);
    return port >= 1 && port <= 65535 ? port : 7777;
}

int launcher_endpoint_set_port(char* endpoint, size_t size, int port) {
    if (!endpoint || size < 4 || port < 1 || port > 65535) return -1;
    const char* colon = std::strrchr(endpoint, ':');
    // The host is copied out first because the snprintf below writes into the same buffer it came
    // from.
    std::string host = colon ? std::string(endpoint, static_cast<size_t>(colon - endpoint)) : std::string(endpoint);
    if (host.size() > 63) host.resize(63);
    if (host.empty()) host = "0.0.0.0";
    const int n = std::snprintf(endpoint, size, "%s:%d", host.c_str(), port);
    return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
}
