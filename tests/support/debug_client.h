// A debug-server client for tests: a socket connection on 127.0.0.1, the token line and one request
// sent, everything answered read until the server closes. The polling form plays the emulation
// thread meanwhile.
#pragma once
#include <string>

namespace psx_test {

// The token test servers are started with (ProductRun::start_debug passes it as PSX_DEBUG_TOKEN).
inline constexpr char kDebugTestToken[] = "ambertide-test-token";
// The token debug_ask sends first (kDebugTestToken at first); "" sends none.
void debug_use_token(const std::string& token);
const std::string& debug_token();

// A loopback port nobody listens on right now (the system's choice for a socket bound to port 0).
int debug_free_port();
// A connected socket, or -1.
int debug_connect(int port);
void debug_send(int fd, const std::string& text);
// Reads until the peer closes.
std::string debug_read_to_close(int fd);
// The frame count of the server's "frame" answer, or -1 without one.
long long debug_frame(int port);
// One request on a fresh connection (the token line, then `text` as sent, newline included), no polling.
std::string debug_ask(int port, const std::string& text);
// The same while this thread calls debug_server_poll (when `poll`) until the answer is complete.
std::string debug_ask_polling(int port, const std::string& text, bool poll = true);

}  // namespace psx_test
