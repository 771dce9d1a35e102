// Runs of the real product executable under the reference GPU service model: its selectors
// refused with their fatal halts before the guest runs, a tester's route run
// that leaves TAS capture sets at the asked frame returns, each set under a name of its own even
// when the state path is fixed, and never over an earlier run's set, and a route whose terminal
// frame ends the run in its frame return.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/psx_sha256.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

using RunResult = psx_test::ProductRunResult;

const char* const kModel = "PSX_GPU_DMA_MODEL=quartzline-2.2.2-bounded-quad";
const char* const kRaster = "PSX_INPUT_ROUTE_FIELD_MODEL=quartzline-2.2.2-ntsc-raster";

std::string sha256_hex(const std::string& bytes) {
    uint8_t d[32];
    psx_sha256_compute(bytes.data(), bytes.size(), d);
    static const char k[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) s += k[b >> 4], s += k[b & 15];
    return s;
}

std::string field(const std::string& json, const std::string& key) {
    const std::string tag = "\"" + key + "\": ";
    const size_t at = json.find(tag);
    if (at == std::string::npos) return "";
    size_t from = at + tag.size(), to = json.find_first_of(",\n", from);
    std::string v = json.substr(from, to - from);
    if (!v.empty() && v.front() == '"') v = v.substr(1, v.size() - 2);
    return v;
}

struct ReferenceGpuBinary : ::testing::Test, psx_test::ProductRun {};

}  // namespace

TEST_F(ReferenceGpuBinary, SelectorValuesOutsideTheirListsStopTheStart) {
    const fs::path route = dir() / "neutral.route";
    psx_test::write_file(route, psx_test::neutral_route(10));
    const std::string with_route = "PSX_INPUT_ROUTE_FILE=" + route.string();
    const struct {
        std::vector<std::string> env;
        const char* line;
    } cases[] = {
        {{"PSX_GPU_DMA_MODEL=quartzline-9", with_route}, "invalid source GPU configuration"},
        {{kModel, kRaster}, "invalid source GPU configuration"},  // no route to keep in step with
        {{kModel, with_route}, "source GPU model requires the source NTSC raster selector"},
        {{kModel, "PSX_INPUT_ROUTE_FIELD_MODEL=quartzline-2.2.2-pal", with_route},
         "source GPU model requires the source NTSC raster selector"},
    };
    for (const auto& c : cases) {
        const RunResult r = run({"--headless", "--no-launcher", "--disc", demo_disc().string()}, c.env);
        EXPECT_EQ(r.code, 1) << psx_test::words(c.env) << "\n" << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("tty: demo"), std::string::npos) << r.out;
    }
}

TEST_F(ReferenceGpuBinary, TasCaptureSetsAtFrameReturnsEachGetTheirOwnName) {
    write_settings("settings_format = 2\n[controller]\np1_mode = \"digital\"\n");
    const fs::path route = dir() / "neutral.route", capture = dir() / "capture", sets = dir() / "sets";
    psx_test::write_file(route, psx_test::neutral_route(20));
    fs::create_directory(capture);
    fs::create_directory(sets);
    const std::string fixed = (sets / "run.pst").string();
    // A program that keeps the reset display range: the demo's vertical range ends past the last
    // NTSC line, so the reference raster never begins a VBlank for it.
    const fs::path exe = psx_test::binary_dir() / "guest" / "ref_frames" / "ref_frames.exe";
    ASSERT_TRUE(fs::exists(exe)) << exe << " (the MIPS cross compiler builds it)";
    const std::string disc = make_exe_disc(exe, "PROG.EXE");
    ASSERT_FALSE(disc.empty()) << "genisoimage is needed";
    const std::vector<std::string> env = {kModel, kRaster, "PSX_INPUT_ROUTE_FILE=" + route.string(),
                                          "PSX_INPUT_ROUTE_CAPTURE_DIR=" + capture.string(),
                                          "PSX_TAS_SAVE_STATE_AT=3,5", "PSX_TAS_SAVE_STATE_PATH=" + fixed};
    RunResult r = run({"--headless", "--no-launcher", "--disc", disc}, env);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("input_route_complete: frames=20 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[source-gpu-service] first quad at "), std::string::npos) << r.out;
    // The first capture takes the fixed name, the second the same with its return number.
    const struct {
        std::string path;
        const char* frame;
    } want[] = {{fixed, "3"}, {(sets / "run-000005.pst").string(), "5"}};
    for (const auto& w : want) {
        const std::string state = psx_test::read_file(w.path), manifest = psx_test::read_file(w.path + ".json");
        ASSERT_FALSE(state.empty()) << w.path << "\n" << r.out;
        EXPECT_EQ(field(manifest, "schema"), "psx-tas-stateio-v3") << manifest;
        EXPECT_EQ(field(manifest, "frame"), w.frame) << manifest;
        EXPECT_EQ(field(manifest, "state_path"), w.path) << manifest;
        EXPECT_EQ(field(manifest, "state_sha256"), sha256_hex(state)) << "the manifest describes the state beside it";
        EXPECT_EQ(field(manifest, "state_bytes"), std::to_string(state.size()));
        EXPECT_EQ(field(manifest, "card1_sha256"), sha256_hex(psx_test::read_file(w.path + ".card1.mcd")));
        EXPECT_EQ((fs::status(w.path + ".json").permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
    }
    const std::string first_state = psx_test::read_file(fixed), first_manifest = psx_test::read_file(fixed + ".json");

    // A second run with the same fixed path: its return-3 set gets a name of its own, and its
    // return-5 set, whose name the first run holds, is refused instead of written over it.
    fs::remove_all(capture);
    fs::create_directory(capture);
    r = run({"--headless", "--no-launcher", "--disc", disc}, env);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(fs::exists(sets / "run-000003.pst.json")) << r.out;
    EXPECT_NE(r.out.find("[tas-stateio] save refused: capture set " + (sets / "run-000005.pst").string() +
                         " already exists at return 5"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(psx_test::read_file(fixed), first_state);
    EXPECT_EQ(psx_test::read_file(fixed + ".json"), first_manifest);
}

// A route under observation that asks for a terminal frame instead of the observer's own exit:
// the model's CPU boundary ends the run with code 0 in the frame return of the route's last frame,
// after the completion record, whether the program's VBlank begins at the line of the model's
// frame return (the reset display range) or well before it (lines 16 to 200), when the host
// presents each frame before the model asks for its return. The route presses a button for a
// few frames: every word reaches the port (the observer stops the run otherwise).
TEST_F(ReferenceGpuBinary, TerminalFrameEndsTheRunInItsFrameReturn) {
    write_settings("settings_format = 2\n[controller]\np1_mode = \"digital\"\n");
    std::string route(psx_test::neutral_route(20));
    for (uint32_t k = 4; k <= 8; k++) route[24 + 8 * (k - 1) + 4] = char(0xEF);  // record k's word: 0xFFEF
    psx_test::write_file(dir() / "press.route", route);
    for (const char* program : {"ref_frames", "ref_frames_short"}) {
        SCOPED_TRACE(program);
        const fs::path exe = psx_test::binary_dir() / "guest" / "ref_frames" / (std::string(program) + ".exe");
        ASSERT_TRUE(fs::exists(exe)) << exe << " (the MIPS cross compiler builds it)";
        const std::string disc = make_exe_disc(exe, "PROG.EXE");
        ASSERT_FALSE(disc.empty()) << "genisoimage is needed";
        const fs::path capture = dir() / (std::string("capture-") + program);
        fs::create_directory(capture);
        const RunResult r = run({"--headless", "--no-launcher", "--disc", disc},
                                {kModel, kRaster, "PSX_INPUT_ROUTE_FILE=" + (dir() / "press.route").string(),
                                 "PSX_INPUT_ROUTE_CAPTURE_DIR=" + capture.string(), "PSX_SOURCE_TERMINAL_RETURN=1",
                                 "PSX_SOURCE_CPU_RETURN_PROBE=1"});
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("input_route_first_non_neutral: record=4 buttons=FFEF"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("input_route_complete: frames=20 "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("[source-gpu-service] terminal"), std::string::npos) << r.out;
        const std::string complete = psx_test::read_file(capture / "complete.json");
        EXPECT_EQ(complete.rfind("{\"frame\":20,\"input_frames\":20,", 0), 0u) << complete;
        // The return probe's rows: the header and one per return, the last the 20th.
        const std::string returns = psx_test::read_file(capture / "cpu-return.tsv");
        EXPECT_EQ(std::count(returns.begin(), returns.end(), '\n'), 21) << returns;
        EXPECT_NE(returns.find("\n20\t"), std::string::npos) << returns;
    }
}

// A tester's route run with the CPU return probe and a boundary window: one pipeline row per
// frame return and one boundary row per instruction boundary inside the window; a window whose
// bounds are equal stops the run at its first boundary, before any guest output, leaving no table.
TEST_F(ReferenceGpuBinary, CaptureProbesWriteTheBoundaryWindowAndPipelineTables) {
    write_settings("settings_format = 2\n[controller]\np1_mode = \"digital\"\n");
    const fs::path route = dir() / "neutral.route", capture = dir() / "capture";
    psx_test::write_file(route, psx_test::neutral_route(8));
    const fs::path exe = psx_test::binary_dir() / "guest" / "ref_frames" / "ref_frames.exe";
    ASSERT_TRUE(fs::exists(exe)) << exe << " (the MIPS cross compiler builds it)";
    const std::string disc = make_exe_disc(exe, "PROG.EXE");
    ASSERT_FALSE(disc.empty()) << "genisoimage is needed";
    const auto env = [&](const char* window) {
        return std::vector<std::string>{kModel, kRaster, "PSX_INPUT_ROUTE_FILE=" + route.string(),
                                        "PSX_INPUT_ROUTE_CAPTURE_DIR=" + capture.string(), "PSX_SOURCE_CPU_RETURN_PROBE=1",
                                        std::string("PSX_SOURCE_CPU_BOUNDARY_WINDOW=") + window};
    };
    fs::create_directory(capture);
    RunResult r = run({"--headless", "--no-launcher", "--disc", disc}, env("2000000,2000400"));
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string pipeline = psx_test::read_file(capture / "cpu-pipeline.tsv");
    ASSERT_EQ(pipeline.rfind("frame\tread_fudge\tld_absorb\tld_which\tread_absorb_which\tread_absorb_hex\n1\t", 0), 0u) << pipeline;
    const std::string returns = psx_test::read_file(capture / "cpu-return.tsv");
    EXPECT_EQ(std::count(pipeline.begin(), pipeline.end(), '\n'), std::count(returns.begin(), returns.end(), '\n'));
    const std::string boundary = psx_test::read_file(capture / "cpu-boundary.tsv");
    std::vector<unsigned long long> cycles;
    for (size_t at = boundary.find('\n'); at != std::string::npos && at + 1 < boundary.size(); at = boundary.find('\n', at + 1)) {
        const size_t tab = boundary.find('\t', at + 1);
        cycles.push_back(std::stoull(boundary.substr(tab + 1, boundary.find('\t', tab + 1) - tab - 1)));
    }
    ASSERT_GE(cycles.size(), 20u) << boundary.substr(0, 2000);
    for (size_t i = 0; i < cycles.size(); i++) {
        EXPECT_GE(cycles[i], 2000000u);
        EXPECT_LE(cycles[i], 2000400u);
        if (i) {
            EXPECT_GE(cycles[i], cycles[i - 1]) << "rows in boundary order";
        }
    }

    fs::remove_all(capture);
    fs::create_directory(capture);
    r = run({"--headless", "--no-launcher", "--disc", disc}, env("2000000,2000000"));
    EXPECT_EQ(r.code, 134) << r.out;
    EXPECT_EQ(r.out.find("ref_frames running"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(capture / "cpu-boundary.tsv"));
}
