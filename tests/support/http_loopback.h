// A small HTTP/1.1 server on 127.0.0.1 for tests of the launcher's downloads: each path answers
// with a fixed status and body, optionally without a length (the body ends with the connection)
// or stalled after the headers until the server stops. One thread serves one connection at a
// time; the destructor ends it.
#pragma once
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace psx_test {

struct HttpRoute {
    int status = 200;
    std::string body;
    bool announce_length = true;  // false: no Content-Length, the body runs to the close
    bool stall = false;           // send the headers and a few bytes, then nothing more
};

class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    void route(const std::string& path, HttpRoute r);
    int port() const { return port_; }
    std::string base() const;  // "http://127.0.0.1:<port>/"
    int requests() const { return requests_; }

private:
    void serve();
    void answer(int fd);
    int listen_fd_ = -1, port_ = 0;
    int stop_pipe_[2] = {-1, -1};
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::map<std::string, HttpRoute> routes_;
    std::thread thread_;
};

}  // namespace psx_test
