// A started debug server on a free loopback port with a fresh machine, for the command-family
// tests: requests go through a real socket while this thread serves them, and tables of
// {request, reply} pairs are checked line for line.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "debug/debug_input.h"
#include "debug/debug_probes.h"
#include "debug/debug_server.h"
#include "diag/debug_recorders.h"
#include "diag/debug_write_traces.h"
#include "sio/sio.h"
#include "tests/support/debug_client.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace psx_test {
// Starts the server on a free loopback port with the test token, writing its files into `dir`
// (which must outlive the server); debug_server_start's result.
inline int debug_test_server_start(const std::filesystem::path& dir) {
    DebugServerOptions o{};
    o.port = -1;
    o.token = kDebugTestToken;
    o.output_dir = dir.c_str();
    return debug_server_start(&o);
}
}  // namespace psx_test

class DebugServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        debug_server_shutdown();
        psx_test::spine_machine_reset(cpu_);
        sio_init();
        debug_input_reset();
        debug_route_reset();
        debug_probes_reset();
        debug_server_set_cpu(&cpu_);
        ASSERT_EQ(psx_test::debug_test_server_start(dir_.path()), 1);
        port_ = debug_server_bound_port();
    }
    // The recorders keep the CPU record's address: it goes with this fixture.
    void TearDown() override {
        debug_server_shutdown();
        debug_server_set_cpu(nullptr);
        debug_input_reset();
        debug_route_reset();
    }
    std::string ask(const std::string& line) { return psx_test::debug_ask_polling(port_, line + "\n"); }

    struct Exchange {
        const char* request;
        const char* reply;  // the whole reply, without its final newline
    };
    void run_table(const std::vector<Exchange>& table) {
        for (const Exchange& e : table) EXPECT_EQ(ask(e.request), std::string(e.reply) + "\n") << e.request;
    }

    psx_test::TestCpu cpu_;
    psx_test::TempDir dir_;
    int port_ = 0;
};

namespace psx_test {
// What a file writer (a freeze-dump section) puts in a fresh file.
template <class Fn>
std::string section_text(Fn fn) {
    TempDir dir;
    const std::filesystem::path p = dir.path() / "s.json";
    FILE* f = std::fopen(p.c_str(), "wb");
    fn(f);
    std::fclose(f);
    return read_file(p);
}
}  // namespace psx_test
