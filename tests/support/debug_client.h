// A debug-server client for tests: a socket connection on 127.0.0.1, one request sent, everything
// answered read until the server closes. The polling form plays the emulation thread meanwhile.
#pragma once
#include <string>

namespace psx_test {

// A loopback port nobody listens on right now (the system's choice for a socket bound to port 0).
int debug_free_port();
// A connected socket, or -1.
int debug_connect(int port);
void debug_send(int fd, const std::string& text);
// Reads until the peer closes.
std::string debug_read_to_close(int fd);
// The frame count of the server's "frame" answer, or -1 without one.
long long debug_frame(int port);
// One request on a fresh connection (`text` as sent, newline included), no polling.
std::string debug_ask(int port, const std::string& text);
// The same while this thread calls debug_server_poll (when `poll`) until the answer is complete.
std::string debug_ask_polling(int port, const std::string& text, bool poll = true);

}  // namespace psx_test
