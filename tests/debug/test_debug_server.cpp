// The debug server through a real socket client on 127.0.0.1: the request readers, the one-line
// protocol, many clients at once, the busy answer, the token, confined output paths, memory
// commands, PNG screenshots that decode to the displayed picture, and a fuzzed framing. The test
// thread plays the emulation thread: it polls while a client thread talks to the server.
#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/png_writer.h"
#include "diag/debug_recorders.h"
#include "exec/exec_hooks.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "tests/diag/json_check.h"
#include "tests/support/debug_client.h"
#include "tests/support/gpu_png.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class DebugServer : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    // The recorders keep the CPU record's address: it goes with this fixture.
    void TearDown() override {
        debug_server_shutdown();
        debug_server_set_cpu(nullptr);
    }

    void start(int busy_ms = 0, const char* token = nullptr, const char* address = nullptr) {
        debug_server_shutdown();
        psx_test::spine_machine_reset(cpu_);
        debug_server_set_cpu(&cpu_);
        DebugServerOptions o{};
        o.port = -1;
        o.address = address;
        o.token = token ? token : psx_test::kDebugTestToken;
        o.output_dir = dir_.path().c_str();
        o.busy_ms = busy_ms;
        ASSERT_EQ(debug_server_start(&o), 1);
        port_ = debug_server_bound_port();
    }

    // Sends `text` on a fresh connection and returns the whole answer, polling meanwhile.
    std::string request(const std::string& text, bool poll = true) { return psx_test::debug_ask_polling(port_, text, poll); }

    psx_test::TestCpu cpu_;
    psx_test::TempDir dir_;
    int port_ = 0;
};

}  // namespace

TEST(DebugJson, ReadersAndEscapingFollowTheRequestRules) {
    struct IntCase {
        const char* line;
        const char* key;
        int expect;
    } ints[] = {
        {R"({"id":7})", "id", 7},           {R"({"id":"0x10"})", "id", 16},    {R"({"id":"+5"})", "id", -1},
        {R"({"n": -3})", "n", -3},          {R"({"n":99999999999})", "n", 2147483647},
        {R"({"x":1})", "n", -1},            {R"({"n":010})", "n", 8},
    };
    for (const auto& c : ints) EXPECT_EQ(json_get_int(c.line, c.key, -1), c.expect) << c.line;
    struct StrCase {
        const char* line;
        const char* expect;  // null: absent
    } strs[] = {
        {R"({"a":1234})", "0x4D2"}, {R"({"a":"1234"})", "1234"}, {R"({"a":"x\"y"})", "x\\"},
        {R"({"a":,"b":1})", ""},   {R"({"a":}")", ""},          {R"({"b":1})", nullptr},
        {R"({"a":abc,"b":1})", "abc"},
    };
    for (const auto& c : strs) {
        char out[32];
        const char* r = json_get_str(c.line, "a", out, sizeof out);
        if (!c.expect) {
            EXPECT_EQ(r, nullptr) << c.line;
        } else {
            ASSERT_NE(r, nullptr) << c.line;
            EXPECT_STREQ(r, c.expect) << c.line;
        }
    }
    char out[32];
    json_escape_string(out, sizeof out, "a\tb\\");
    EXPECT_STREQ(out, "a\\u0009b\\\\");
    json_escape_string(out, 4, "ab\"");
    EXPECT_STREQ(out, "ab");  // the escape does not fit: never cut
}

TEST_F(DebugServer, ProtocolAnswersEveryRequestAndGoesOn) {
    EXPECT_EQ(request("{\"cmd\":\"nope\",\"id\":3}\n"), "{\"id\":3,\"ok\":false,\"error\":\"unknown command\"}\n");
    EXPECT_EQ(request("{\"cmd\":\"FRAME\"}\n"), "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}\n");
    EXPECT_EQ(request("{\"cmd\":\"ping\",\"id\":9}\n", false), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    psx_video_timing_set_frame_count(41);
    EXPECT_EQ(request("frame\r\n"), "{\"id\":0,\"ok\":true,\"frame\":41}\n");
    EXPECT_NE(request("ping\n").find("\"frame\":41,\"dispatch_miss_total\":0"), std::string::npos);
    EXPECT_EQ(request("\n"), "");
    // Oversized: past 8,191 bytes the line is refused whole (it never runs as its first part),
    // and it still gets a whole JSON answer.
    const std::string big = "{\"cmd\":\"" + std::string(9000, 'x');
    const std::string r = request(big);
    EXPECT_TRUE(diag_test::json_valid(r)) << r.substr(0, 200);
    EXPECT_EQ(r, "{\"id\":0,\"ok\":false,\"error\":\"request line longer than 8191 bytes\"}\n");
    EXPECT_EQ(request("{\"cmd\":\"pause\",\"frames\":3}\n"),
              "{\"id\":0,\"ok\":false,\"error\":\"pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, "
              "gpu_frame_dump, etc.) instead of synthesizing a snapshot\"}\n");
}

TEST_F(DebugServer, MemoryCommandsReadAndWriteGuestRam) {
    EXPECT_EQ(request("{\"cmd\":\"write_ram\",\"id\":1,\"addr\":\"80010000\",\"val\":\"1234\"}\n"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(psx_read_byte(0x80010000u), 0x34u);
    EXPECT_EQ(request("{\"cmd\":\"write_ram\",\"addr\":2147549185,\"val\":171}\n"), "{\"id\":0,\"ok\":true}\n");
    const std::string quoted = request("{\"cmd\":\"read_ram\",\"addr\":\"80010000\",\"len\":2}\n");
    EXPECT_EQ(quoted, "{\"id\":0,\"ok\":true,\"addr\":\"0x80010000\",\"len\":2,\"hex\":\"34ab\"}\n");
    EXPECT_EQ(request("{\"cmd\":\"dump_ram\",\"addr\":2147549184,\"len\":2}\n"), quoted);
    EXPECT_NE(request("{\"cmd\":\"read_ram\",\"addr\":\"80010000\",\"len\":0}\n").find("\"len\":1,\"hex\":\"34\""), std::string::npos);
    const std::string whole = request("{\"cmd\":\"read_ram\",\"addr\":\"80000000\",\"len\":99999999}\n");
    EXPECT_NE(whole.find("\"len\":2097152,"), std::string::npos);
    EXPECT_EQ(request("{\"cmd\":\"read_ram\"}\n"), "{\"id\":0,\"ok\":false,\"error\":\"missing addr\"}\n");
    EXPECT_EQ(request("{\"cmd\":\"write_ram\",\"addr\":1}\n"), "{\"id\":0,\"ok\":false,\"error\":\"missing val\"}\n");
    const std::string words = request("{\"cmd\":\"mem_words\",\"addr\":\"80010000\",\"count\":1000}\n");
    EXPECT_EQ(std::count(words.begin(), words.end(), 'x') - 1, 256);  // 256 words, plus the address
    cpu_.gpr[31] = 0x80012345u;
    const std::string regs = request("{\"cmd\":\"get_registers\",\"id\":4}\n");
    EXPECT_TRUE(diag_test::json_valid(regs)) << regs;
    EXPECT_NE(regs.find("\"0x80012345\"],\"hi\""), std::string::npos) << regs;
}

TEST_F(DebugServer, IdleAndHalfLineClientsNeverBlockAnother) {
    const int idle = psx_test::debug_connect(port_);
    const int half = psx_test::debug_connect(port_);
    psx_test::debug_send(half, std::string("{\"token\":\"") + psx_test::kDebugTestToken + "\"}\n{\"cmd\":\"fra");
    EXPECT_EQ(request("frame\n").rfind("{\"id\":0,\"ok\":true,\"frame\":", 0), 0u);
    psx_test::debug_send(half, "me\",\"id\":5}\n");
    std::string rest;
    std::atomic<bool> done{false};
    std::thread t([&] {
        rest = psx_test::debug_read_to_close(half);
        done = true;
    });
    while (!done) {
        debug_server_poll();
        std::this_thread::yield();
    }
    t.join();
    EXPECT_EQ(rest.rfind("{\"id\":5,\"ok\":true", 0), 0u);
    ::close(idle);
    ::close(half);
}

TEST_F(DebugServer, BusyAnswerNeverRunsTheCommandNorReachesTheNextClient) {
    start(30);
    psx_host_write_byte(0x80010000u, 0x11);
    // Nobody polls: the client waits its time and is told the emulation is busy.
    EXPECT_EQ(request("{\"cmd\":\"write_ram\",\"addr\":\"80010000\",\"val\":\"99\"}\n", false),
              "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
    debug_server_poll();
    EXPECT_EQ(psx_read_byte(0x80010000u), 0x11u) << "the withdrawn request ran";
    EXPECT_EQ(request("{\"cmd\":\"frame\",\"id\":8}\n").rfind("{\"id\":8,", 0), 0u);
}

TEST_F(DebugServer, TokenGuardsEveryCommand) {
    start(0, "s3cret");
    psx_test::debug_use_token("");  // these requests carry their own token lines
    EXPECT_EQ(request("{\"cmd\":\"frame\"}\n"), "{\"ok\":false,\"error\":\"token required\"}\n");
    EXPECT_EQ(request("{\"token\":\"wrong\"}\n{\"cmd\":\"frame\"}\n"), "{\"ok\":false,\"error\":\"token required\"}\n");
    EXPECT_EQ(request("{\"cmd\":\"ping\"}\n", false), "{\"ok\":false,\"error\":\"token required\"}\n");
    EXPECT_EQ(request("{\"token\":\"s3cret\"}\n{\"cmd\":\"frame\",\"id\":2}\n").rfind("{\"id\":2,\"ok\":true", 0), 0u);
    psx_test::debug_use_token(psx_test::kDebugTestToken);
}

TEST(DebugServerStart, WithNoTokenGivenAFreshOneGoesToAFileOnlyThePlayerReads) {
    debug_server_shutdown();
    psx_test::TempDir dir, elsewhere;
    // A link planted under the token file's name is replaced, never written through.
    psx_test::write_file(elsewhere / "victim", "keep");
    fs::create_symlink(elsewhere / "victim", dir / "debug-token");
    DebugServerOptions o{};
    o.port = -1;
    o.output_dir = dir.path().c_str();
    ASSERT_EQ(debug_server_start(&o), 1);
    const int port = debug_server_bound_port();
    EXPECT_EQ(psx_test::read_file(elsewhere / "victim"), "keep");
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "debug-token")));
    EXPECT_EQ(fs::status(dir / "debug-token").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(debug_server_token_file(), (dir / "debug-token").string());
    std::string token = psx_test::read_file(dir / "debug-token");
    ASSERT_EQ(token.size(), 33u);
    token.pop_back();
    psx_test::debug_use_token("");
    EXPECT_EQ(psx_test::debug_ask_polling(port, "{\"cmd\":\"frame\"}\n"), "{\"ok\":false,\"error\":\"token required\"}\n");
    psx_test::debug_use_token(psx_test::kDebugTestToken);
    EXPECT_EQ(psx_test::debug_ask_polling(port, "{\"cmd\":\"frame\"}\n"), "{\"ok\":false,\"error\":\"token required\"}\n");
    psx_test::debug_use_token(token);
    EXPECT_EQ(psx_test::debug_ask_polling(port, "{\"cmd\":\"frame\",\"id\":3}\n").rfind("{\"id\":3,\"ok\":true", 0), 0u);
    psx_test::debug_use_token(psx_test::kDebugTestToken);
    debug_server_shutdown();
}

TEST_F(DebugServer, LineCutShortNeverRunsWithDefaults) {
    psx_host_write_byte(0x80000000u, 0x5A);
    for (const char* line : {"{\"cmd\":\"read_ram\",\"addr\":", "{\"cmd\":\"write_ram\",\"addr\":\"80000000\",\"val\":",
                             "{\"cmd\":\"read_ram\",\"addr\":\"80000000\"} trailing"}) {
        EXPECT_EQ(request(std::string(line) + "\n"), "{\"id\":0,\"ok\":false,\"error\":\"request is not a whole JSON object\"}\n")
            << line;
    }
    EXPECT_EQ(psx_read_byte(0x80000000u), 0x5Au);
    EXPECT_EQ(request("{\"cmd\":\"read_ram\",\"addr\":\"80000000\",\"len\":1,\"id\":4}\n"),
              "{\"id\":4,\"ok\":true,\"addr\":\"0x80000000\",\"len\":1,\"hex\":\"5a\"}\n");
}

// A full table of clients that never finish a line (idle, or one byte now and then) must not
// lock out the next one: it takes the oldest one's slot, and the deadline frees the rest.
TEST_F(DebugServer, SixtyFourSilentClientsDoNotLockOutTheNext) {
    const uint64_t evicted_before = debug_server_get_evicted();
    std::vector<int> silent;
    for (int i = 0; i < 64; ++i) {
        silent.push_back(psx_test::debug_connect(port_));
        ASSERT_GE(silent.back(), 0);
        if (i % 2) psx_test::debug_send(silent.back(), "{");
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(request("{\"cmd\":\"frame\",\"id\":7}\n").rfind("{\"id\":7,\"ok\":true", 0), 0u) << i;
    EXPECT_GE(debug_server_get_evicted() - evicted_before, 1u);
    // Every silent client is closed unanswered, by eviction or by its deadline (5 s; the wait
    // below ends when the server closes it, whichever comes first).
    for (int fd : silent) {
        EXPECT_EQ(psx_test::debug_read_to_close(fd), "");
        ::close(fd);
    }
}

TEST_F(DebugServer, OutputNeverReplacesAFileTheServerDidNotWrite) {
    gpu_write_gp1(0x03000000u);  // display on: the pictures get as far as their files
    psx_test::write_file(dir_ / "card1.mcd", std::string(131072, 'C'));
    for (const char* cmd : {"screenshot", "screenshot_file"}) {
        EXPECT_EQ(request(std::string("{\"cmd\":\"") + cmd + "\",\"path\":\"card1.mcd\"}\n"),
                  "{\"id\":0,\"ok\":false,\"error\":\"a file of that name is already there (only files the server wrote are "
                  "replaced)\"}\n")
            << cmd;
    }
    EXPECT_EQ(psx_test::read_file(dir_ / "card1.mcd"), std::string(131072, 'C'));
    // Its own files it writes again: a second picture under one name.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(request("{\"cmd\":\"screenshot_file\",\"path\":\"again.png\"}\n").rfind("{\"id\":0,\"ok\":true", 0), 0u) << i;
}

TEST(DebugServerStart, OtherAddressWithoutTokenIsRefused) {
    debug_server_shutdown();
    DebugServerOptions o{};
    o.port = -1;
    o.address = "0.0.0.0";
    EXPECT_EQ(debug_server_start(&o), 0);
    int listening = 1;
    debug_server_get_status(&listening, nullptr, nullptr);
    EXPECT_EQ(listening, 0);
}

TEST_F(DebugServer, ScreenshotDecodesToTheDisplayedPictureInsideTheOutputFolder) {
    uint16_t* vram = gpu_get_vram();
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) vram[y * 1024 + x] = uint16_t((x & 31) | ((y & 31) << 5) | (((x + y) & 31) << 10));
    gpu_write_gp1(0x03000000u);  // display on
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    ASSERT_FALSE(d.disabled);
    const std::string r = request("{\"cmd\":\"screenshot_file\",\"path\":\"shot.png\"}\n");
    ASSERT_EQ(r, "{\"id\":0,\"ok\":true,\"path\":\"shot.png\",\"width\":" + std::to_string(d.width) + ",\"height\":" +
                     std::to_string(d.height) + "}\n");
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(psx_test::gpu_png_read(dir_ / "shot.png", &rgb, &w, &h));
    ASSERT_EQ(w, d.width);
    for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; x += 5) {
            uint8_t e[3];
            gpu_display_pixel_rgb(&d, x, y, &e[0], &e[1], &e[2]);
            ASSERT_EQ(0, std::memcmp(e, &rgb[(size_t(y) * w + x) * 3], 3)) << x << "," << y;
        }
    fs::create_directory(dir_ / "sub");
    fs::create_directory_symlink("/tmp", dir_ / "out");
    struct {
        const char* path;
        const char* error;
    } refused[] = {{"../escape.png", "'..' is not allowed in a path"},
                   {"/tmp/abs.png", "absolute paths are not allowed"},
                   {"out/link.png", "path leaves the output folder"},
                   {"sub/../../x.png", "'..' is not allowed in a path"}};
    for (const auto& c : refused)
        EXPECT_EQ(request(std::string("{\"cmd\":\"screenshot_file\",\"path\":\"") + c.path + "\"}\n"),
                  std::string("{\"id\":0,\"ok\":false,\"error\":\"") + c.error + "\"}\n");
    EXPECT_FALSE(fs::exists("/tmp/link.png"));
    // A name with a quote is echoed escaped: the reply stays JSON.
    const std::string q = request("{\"cmd\":\"screenshot\",\"path\":\"sub/a\\\"b.png\"}\n");
    EXPECT_TRUE(diag_test::json_valid(q)) << q;
}

TEST_F(DebugServer, FuzzedFramingAlwaysGetsJsonOrNothing) {
    std::mt19937 rng(63);
    const std::string alphabet = "{}\":,\\ \r\tabcdefghijklmnopqrstuvwxyz_0123456789-x";
    for (int i = 0; i < 60; ++i) {
        std::string line;
        const int len = int(rng() % 120);
        for (int k = 0; k < len; ++k) line += alphabet[rng() % alphabet.size()];
        if (i % 3 == 0) line = "{\"cmd\":\"read_ram\",\"addr\":" + line;
        const std::string r = request(line + "\n");
        if (!r.empty()) {
            EXPECT_TRUE(diag_test::json_valid(r)) << "request: " << line << "\nreply: " << r;
        }
    }
    EXPECT_EQ(request("frame\n").rfind("{\"id\":0,\"ok\":true", 0), 0u);
}

TEST(DebugPng, StoredBlocksOfA320x240Picture) {
    psx_test::TempDir dir;
    std::vector<uint8_t> rgb(320 * 240 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7);
    FILE* f = std::fopen((dir / "p.png").c_str(), "wb");
    ASSERT_EQ(png_write_channels(f, rgb.data(), 320, 240), 1);
    std::fclose(f);
    const std::vector<uint8_t> b = psx_test::read_bytes(dir / "p.png");
    const size_t idat = 8 + 25;  // signature, IHDR chunk
    ASSERT_EQ(std::string(b.begin() + idat + 4, b.begin() + idat + 8), "IDAT");
    const uint32_t len = uint32_t(b[idat]) << 24 | uint32_t(b[idat + 1]) << 16 | uint32_t(b[idat + 2]) << 8 | b[idat + 3];
    EXPECT_EQ(len, 230640u + 4 * 5 + 6);
    const uint8_t* z = &b[idat + 8];
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[1], 0x01);
    EXPECT_EQ(z[2], 0);                  // first of four stored blocks, not the last
    EXPECT_EQ(z[3] | z[4] << 8, 65535);
    const uint8_t* last = z + 2 + 3 * (65535 + 5);
    EXPECT_EQ(last[0], 1);
    EXPECT_EQ(last[1] | last[2] << 8, 34035);
    std::vector<uint8_t> back;
    int w = 0, h = 0;
    ASSERT_TRUE(psx_test::gpu_png_read(dir / "p.png", &back, &w, &h));
    EXPECT_EQ(back, rgb);
    EXPECT_EQ(std::vector<uint8_t>(b.end() - 4, b.end()), (std::vector<uint8_t>{0xAE, 0x42, 0x60, 0x82}));
}
