// HD movies from a movie folder of our own: which indexes load, which source frame a displayed
// picture matches (its luma grid, the disc sectors being streamed), which HD frame is shown as
// guest time passes within that source frame, and the restart after a state load.
#include <gtest/gtest.h>

#include "content/gpu_fmv_hd.h"
#include "content/png_writer.h"
#include "tests/support/doc_examples.h"
#include "tests/support/state_records.h"
#include "tests/support/test_paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes a file, making its folders first.
void put_file(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    psx_test::write_file(p, bytes);
}

struct Index {
    const char* magic = "FMVHD003";
    uint32_t frames = 3, grid_w = 2, grid_h = 2, per_source = 2, rate_num = 15, rate_den = 1;
    uint32_t pic_w = 320, pic_h = 240, ref_w = 320, ref_h = 240;
    int32_t pic_x = 0, pic_y = 0, first_sector = 100, last_sector = 200;
    std::vector<uint8_t> lumas = {10, 128, 240};  // each frame's whole grid
    std::vector<uint32_t> timeline = {100, 110, 120};
};

void le32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; i++) s.push_back(static_cast<char>(v >> (8 * i)));
}
std::string index_bytes(const Index& x) {
    std::string s(x.magic, 8);
    for (uint32_t v : {x.frames, x.grid_w, x.grid_h, x.per_source, x.rate_num, x.rate_den, x.pic_w, x.pic_h, x.ref_w,
                       x.ref_h, static_cast<uint32_t>(x.pic_x), static_cast<uint32_t>(x.pic_y)})
        le32(s, v);
    const bool v3 = std::string(x.magic) == "FMVHD003";
    if (v3) {
        le32(s, static_cast<uint32_t>(x.first_sector));
        le32(s, static_cast<uint32_t>(x.last_sector));
    }
    for (uint8_t l : x.lumas) s += std::string(x.grid_w * x.grid_h, static_cast<char>(l));
    if (v3)
        for (uint32_t t : x.timeline) le32(s, t);
    return s;
}

// HD frames 0 .. n - 1 of a movie, 4 x 2 pixels each, told apart by their red: 40 per frame number.
void put_hd_frames(const fs::path& movie, int n) {
    for (int i = 0; i < n; i++) {
        std::vector<uint8_t> px(4 * 2 * 4, 255);
        for (int p = 0; p < 8; p++) px[p * 4] = static_cast<uint8_t>(i * 40);
        char name[32];
        std::snprintf(name, sizeof name, "frames/%06d.png", i);
        put_file(movie / name, png_encode_rgba(4, 2, px.data()));
    }
}

constexpr uint64_t kCycles = 33868800;

struct FmvHd : ::testing::Test {
    psx_test::TempDir dir;
    std::vector<uint32_t> grey = std::vector<uint32_t>(320 * 240, 0x808080);  // luma 128
    void TearDown() override {
        gpu_fmv_hd_shutdown();
        unsetenv("PSX_FMV_HD_DIR");
        unsetenv("PSX_FMV_HD_LEGACY");
    }
    void movie(const std::string& name, const Index& x) { put_file(dir / name / "index.bin", index_bytes(x)); }
    std::string json() {
        char buf[1024];
        gpu_fmv_hd_debug_json(buf, sizeof buf);
        return buf;
    }
    // A lookup after the loaders have caught up with what the previous one asked for.
    int look(const GpuFmvHdQuery& q, GpuFmvHdFrame* out) {
        gpu_fmv_hd_lookup(grey.data(), 320, 240, 0, &q, out);
        gpu_fmv_hd_wait_loaders();
        return gpu_fmv_hd_lookup(grey.data(), 320, 240, 0, &q, out);
    }
};

}  // namespace

TEST_F(FmvHd, OnlyWholeValidIndexesLoad) {
    struct Case {
        const char* name;
        Index index;
        bool loads;
    } cases[] = {
        {"good", Index{}, true},
        {"no-frames", [] { Index x; x.frames = 0; x.lumas.clear(); x.timeline.clear(); return x; }(), false},
        {"wide-grid", [] { Index x; x.grid_w = 65; return x; }(), false},
        {"x-too-small", [] { Index x; x.pic_x = -2; return x; }(), false},
        {"centred", [] { Index x; x.pic_x = -1; return x; }(), true},
        {"timeline-back", [] { Index x; x.timeline = {100, 120, 110}; return x; }(), false},
        {"sectors-reversed", [] { Index x; x.first_sector = 300; return x; }(), false},
        {"short", [] { Index x; x.lumas.pop_back(); x.timeline.clear(); return x; }(), false},
        {"legacy", [] { Index x; x.magic = "FMVHD002"; return x; }(), false},
    };
    std::string list = "# movies\n../good\n";
    int loads = 0;
    for (const Case& c : cases) {
        movie(c.name, c.index);
        list += std::string(c.name) + "\r\n";
        loads += c.loads;
    }
    put_file(dir / "liste.txt", list);
    setenv("PSX_FMV_HD_DIR", dir.path().string().c_str(), 1);
    GpuFmvHdQuery q{};
    GpuFmvHdFrame f{};
    gpu_fmv_hd_lookup(grey.data(), 320, 240, 0, &q, &f);
    EXPECT_NE(json().find("\"movies\":" + std::to_string(loads) + ","), std::string::npos) << json();

    // The older format only when asked for.
    gpu_fmv_hd_shutdown();
    setenv("PSX_FMV_HD_LEGACY", "1", 1);
    gpu_fmv_hd_lookup(grey.data(), 320, 240, 0, &q, &f);
    EXPECT_NE(json().find("\"movies\":" + std::to_string(loads + 1) + ","), std::string::npos) << json();
    setenv("PSX_FMV_HD_DIR", "0", 1);
    gpu_fmv_hd_shutdown();
    EXPECT_EQ(gpu_fmv_hd_lookup(grey.data(), 320, 240, 0, &q, &f), 0);
    EXPECT_NE(json().find("\"enabled\":0,\"movies\":0"), std::string::npos);
}

// This process's threads that carry `name`.
static int threads_named(const std::string& name) {
    int n = 0;
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(t.path() / "comm");
        std::string line;
        n += std::getline(comm, line) && line == name;
    }
    return n;
}

// The loaders are named, so a thread listing of the running game says what they are.
TEST_F(FmvHd, TheLoaderThreadsCarryTheirName) {
    movie("m", Index{});
    put_file(dir / "liste.txt", "m\n");
    setenv("PSX_FMV_HD_DIR", dir.path().string().c_str(), 1);
    EXPECT_EQ(threads_named("psx-fmv-hd"), 0);
    GpuFmvHdQuery q{};
    GpuFmvHdFrame f{};
    gpu_fmv_hd_lookup(grey.data(), 320, 240, 0, &q, &f);
    EXPECT_EQ(threads_named("psx-fmv-hd"), 6);
    gpu_fmv_hd_shutdown();
    EXPECT_EQ(threads_named("psx-fmv-hd"), 0);
}

TEST_F(FmvHd, ThePictureAndTheStreamChooseTheFrameAndGuestTimeTheStep) {
    movie("m", Index{});
    uint64_t frames0 = 0, queries0 = 0, misses0 = 0;
    gpu_fmv_hd_stats(&frames0, &queries0, &misses0);  // the counters last the whole run
    put_hd_frames(dir / "m", 6);
    put_file(dir / "liste.txt", "m\n");
    setenv("PSX_FMV_HD_DIR", dir.path().string().c_str(), 1);

    // Source frame 1 (luma 128, sectors 110..119) lasts 1/15 s: two HD frames 2 and 3.
    const uint64_t t0 = 1000 * kCycles;
    struct Step {
        const char* what;
        uint64_t cycle, epoch;
        int32_t stream_lba, delivered_lba;
        int found;
        int red;  // the HD frame's red: 40 per frame number
        uint64_t serial;
    } steps[] = {
        {"source frame 1 begins", t0, 0, 150, 115, 1, 80, 1},
        {"the same moment", t0, 0, 150, 115, 1, 80, 1},
        {"a 30th of a second on", t0 + kCycles / 30 + 1000, 0, 150, 115, 1, 120, 2},
        {"past the source frame: its last step", t0 + kCycles, 0, 150, 115, 1, 120, 2},
        {"a state was loaded: the frame starts over", t0 + kCycles, 1, 150, 115, 1, 80, 3},
        {"sectors of frame 2 do not match the picture", t0 + kCycles, 1, 150, 125, 0, 0, 3},
        {"streaming outside the movie", t0 + kCycles, 1, 300, 115, 0, 0, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        GpuFmvHdQuery q{};
        q.guest_cycle = s.cycle;
        q.epoch = s.epoch;
        q.stream_lba = s.stream_lba;
        q.delivered_lba = s.delivered_lba;
        GpuFmvHdFrame f{};
        ASSERT_EQ(look(q, &f), s.found);
        if (!s.found) continue;
        EXPECT_EQ(f.width, 4u);
        EXPECT_EQ(f.height, 2u);
        EXPECT_EQ(f.pixels[0], s.red);
        EXPECT_EQ(f.serial, s.serial);
    }
    uint64_t frames = 0, queries = 0, misses = 0;
    gpu_fmv_hd_stats(&frames, &queries, &misses);
    EXPECT_EQ(misses - misses0, 4u);
    EXPECT_EQ(queries - queries0, 14u);
}

// A reset after lookups that found frames and missed leaves every record but the loaders' as
// a fresh process has it, and the loaded movie still serves the next lookup.
TEST_F(FmvHd, AResetClearsTheTrackingAndCountsAndKeepsTheLoadedMovie) {
    movie("m", Index{});
    put_hd_frames(dir / "m", 6);
    put_file(dir / "liste.txt", "m\n");
    setenv("PSX_FMV_HD_DIR", dir.path().string().c_str(), 1);
    gpu_fmv_hd_state_reset();
    size_t n = 0;
    const PsxStateRecord* records = gpu_fmv_hd_state_records(&n);
    const auto fresh = psx_test::take_records(records, n, [](const PsxStateRecord& r) {
        return r.kind != PSX_STATE_SESSION;
    });
    ASSERT_FALSE(fresh.empty());

    GpuFmvHdQuery q{};
    q.guest_cycle = 1000 * kCycles;
    q.stream_lba = 150;
    q.delivered_lba = 115;
    GpuFmvHdFrame f{};
    ASSERT_EQ(look(q, &f), 1);
    q.delivered_lba = 125;  // sectors of another source frame: a miss
    ASSERT_EQ(look(q, &f), 0);
    ASSERT_NE(psx_test::records_differing(fresh), "") << "the lookups changed nothing the reset must clear";

    gpu_fmv_hd_state_reset();
    EXPECT_EQ(psx_test::records_differing(fresh), "");
    q.delivered_lba = 115;
    ASSERT_EQ(look(q, &f), 1);
    EXPECT_EQ(f.pixels[0], 80);  // HD frame 2, the first of source frame 1
}

// The modding guide's example index, written as a modder runs it: it loads, the grey picture while
// the first source frame's sectors stream shows HD frame 0, and the darker one at the second
// frame's sectors HD frame 2.
TEST_F(FmvHd, TheGuidesExampleIndexLoadsAndFindsItsFrames) {
    std::string script;
    for (const psx_test::DocBlock& b : psx_test::read_doc("docs/modding.md").blocks)
        if (b.tag == "sh" && b.text.find("FMVHD003") != std::string::npos) script = b.text;
    ASSERT_FALSE(script.empty()) << "no example that writes an index in docs/modding.md";
    psx_test::write_file(dir / "example.sh", script);
    ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && sh example.sh").c_str()), 0);
    const fs::path root = dir / "build/host/app/fmv_hd";
    put_hd_frames(root / "intro", 4);
    setenv("PSX_FMV_HD_DIR", root.string().c_str(), 1);
    const std::vector<uint32_t> dark(320 * 240, 0x404040);  // luma 64
    struct Step {
        const char* what;
        const std::vector<uint32_t>* picture;
        int32_t delivered_lba;
        int red;  // -1: no HD frame
    } steps[] = {
        {"first source frame", &grey, 105, 0},
        {"second source frame", &dark, 115, 80},
        {"the grey picture at the second frame's sectors", &grey, 115, -1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        GpuFmvHdQuery q{};
        q.guest_cycle = 1000 * kCycles;
        q.stream_lba = 100;
        q.delivered_lba = s.delivered_lba;
        GpuFmvHdFrame f{};
        gpu_fmv_hd_lookup(s.picture->data(), 320, 240, 0, &q, &f);
        gpu_fmv_hd_wait_loaders();
        const int found = gpu_fmv_hd_lookup(s.picture->data(), 320, 240, 0, &q, &f);
        ASSERT_EQ(found, s.red >= 0 ? 1 : 0) << json();
        if (found) {
            EXPECT_EQ(f.pixels[0], s.red);
        }
    }
    EXPECT_NE(json().find("\"movies\":1,"), std::string::npos) << json();
}
