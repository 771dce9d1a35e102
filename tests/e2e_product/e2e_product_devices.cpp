// The real product runs our device programs as a player's disc would be run: each waits on the
// devices' busy and ready bits (CD-ROM, MDEC and GPU DMA, the SPU's transfer status), decodes
// through its own MDEC tables, reads a root counter written equal to its target and loads I/O
// registers at every width; each must end by itself with the results the machine suites hold it
// to. Then the console's line pixels through every renderer, and a mirrored sprite on the screen
// across a quick save and a quick load.
#include "tests/support/product_harness.h"
#include "tests/core/console_timing.h"
#include "tests/support/console_pass_log.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {


// The guest program dir()/iso/MAIN.EXE on dir()/<name>.iso, booted by its SYSTEM.CNF.
::testing::AssertionResult make_disc(ProductRun& run, const std::string& program) {
    const fs::path exe = binary_dir() / "guest" / program / (program + ".exe");
    if (!fs::exists(exe)) return ::testing::AssertionFailure() << exe << " (the MIPS cross compiler builds it)";
    const fs::path iso = run.dir() / "iso";
    fs::remove_all(iso);
    fs::create_directories(iso);
    fs::copy_file(exe, iso / "MAIN.EXE");
    write_file(iso / "SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n");
    if (!run.make_iso("iso", program + ".iso")) return ::testing::AssertionFailure() << "genisoimage is needed";
    return ::testing::AssertionSuccess();
}

// The program booted from its disc without a window to show, run until it ends by itself.
ProductRunResult play_to_end(ProductRun& run, const std::string& program) {
    return run.run({"--no-launcher", "--hidden-window", "--disc", (run.dir() / (program + ".iso")).string()},
                   {"SDL_VIDEODRIVER=dummy"});
}

// The guest's text lines from the product's log ("tty: " dropped).
std::vector<std::string> tty_lines(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("tty: ");
        if (at != std::string::npos) out.push_back(line.substr(at + 5));
    }
    return out;
}

bool has_line(const std::vector<std::string>& lines, const std::string& want) {
    for (const std::string& l : lines)
        if (l == want) return true;
    return false;
}

struct DeviceProgram {
    const char* name;
    // Lines the program must print; any line ending in one of `bad` fails the run.
    std::vector<std::string> must;
    std::vector<std::string> bad;
};

class ProductDevices : public ::testing::TestWithParam<DeviceProgram> {};

TEST_P(ProductDevices, ProgramEndsByItselfWithItsResults) {
    const DeviceProgram& p = GetParam();
    ProductRun run;
    ASSERT_TRUE(make_disc(run, p.name));
    const ProductRunResult r = play_to_end(run, p.name);
    ASSERT_EQ(r.code, 0) << r.out;
    const std::vector<std::string> lines = tty_lines(r.out);
    for (const std::string& want : p.must) EXPECT_TRUE(has_line(lines, want)) << "no line \"" << want << "\"\n" << r.out;
    for (const std::string& l : lines)
        for (const std::string& b : p.bad)
            EXPECT_FALSE(l.size() >= b.size() && l.compare(l.size() - b.size(), b.size(), b) == 0) << l;
}

// The figures are those the machine suites work out (e2e_dev_poll, e2e_mdec_tables and mdec_port,
// e2e_timer_target, e2e_gouraud_dither, e2e_line_rules, e2e_access_time, e2e_dma_chop,
// e2e_timer_sync, e2e_timer_reset, e2e_chain_loop, the io_width case of e2e_guest_cpu); here they show the
// product's own start and settings give the same.
INSTANTIATE_TEST_SUITE_P(
    Programs, ProductDevices,
    ::testing::Values(
        DeviceProgram{"dev_poll",
                      {"cd-dma-word0 30444301", "cd-dma-halves-first-diff FFFFFFFF", "mdec-out-block15 88888888",
                       "gpu-ll-madr 00FFFFFF", "spu-read-first-diff FFFFFFFF", "done"},
                      {" timeout", "no sector"}},
        DeviceProgram{"mdec_tables",
                      {"mdec tables ok", "A4999480", "80809E80", "80908380", "9E809480", "808F8080"},
                      {" timeout"}},
        DeviceProgram{"mdec_port",
                      {"PASS port words ready", "PASS dma words ready", "PASS port block lit pixels differ",
                       "PASS port blocks dark elsewhere", "PASS dma rows hold the port blocks",
                       "PASS dma row 1 right half", "DONE 6 checks, 0 failed"},
                      {}},
        DeviceProgram{"gouraud_dither",
                      {"PASS plain ramp pixels wrong", "PASS plain ramp top level", "PASS dithered ramp pixels wrong",
                       "PASS dithered ramp top level", "DONE 4 checks, 0 failed"},
                      {}},
        DeviceProgram{"line_rules",
                      {"PASS steep line halfway row on its start column", "PASS ramp of 14 steps, half level at step 7",
                       "PASS ramp of 34 steps, exact half level at step 17", "PASS dithered ramp of 4 steps, step 1",
                       "PASS polyline ramp half level at step 7", "DONE 10 checks, 0 failed"},
                      {}},
        // Bus cycles by region (e2e_access_time): the console's main-RAM, CD-ROM and sound-unit
        // rows, and a delay/size word the program rewrites.
        DeviceProgram{"access_time",
                      {"RAM (0x80000000)    5.00    5.00    5.00", "CDROM_STAT (0x1F801800)    8.00    14.00    26.00", "SPUCNT (0x1F801DAA)    18.00    18.00    39.00",
                       "EXPANSION1_SLOW (0x1F000000)    19.00    42.00    88.00",
                       "EXPANSION1_AGAIN (0x1F000000)    7.00    13.00    25.00", "Done."},
                      {}},
        // GPU uploads (e2e_dma_chop): 17 cycles every 16 words; 10 cycles between blocks; chopped
        // uploads give the CPU its window (at most 32 clocks a DMA word) and 6 more after each DMA
        // window; one not chopped holds the CPU until its last word, one in blocks for each block.
        // The console's: 22,819, 2,998, 7,314 and 80,007 (ours at a word a cycle: 22,529, 2,692,
        // 7,181 and 79,857; held 2,053 and 133).
        DeviceProgram{"dma_chop",
                      {"DMA2, SyncMode: 1, 8192 bytes, blockSize: 1 took 22657 CPU cycles.",
                       "DMA2, SyncMode: 1, 8192 bytes, blockSize: 32 took 2820 CPU cycles.",
                       "DMA2, SyncMode: 0, 8192 bytes, dmaWindow: 4 words, cpuWindow: 4 clks took 7309 CPU cycles.",
                       "DMA2, SyncMode: 0, 8192 bytes, dmaWindow: 1 words, cpuWindow: 128 clks took 79977 CPU cycles.",
                       "DMA2, SyncMode: 0, 8192 bytes, no chopping, CPU held 2181 cycles.",
                       "DMA2, SyncMode: 1, 8192 bytes, blockSize: 128, CPU held 141 cycles.", "Done."},
                      {}},
        DeviceProgram{"timer_target",
                      {"equal counter-after-write above", "equal irq ok", "equal mode 00001C18 restarted", "done"},
                      {" timeout"}},
        // Sync modes (e2e_timer_sync): counter 2 stops in modes 0 and 3 and runs in 1 and 2, 123
        // cycles a reading; counter 1 on the system clock sees no VBlank in its ten readings, so
        // mode 3 waits throughout. Counter 0, its modes written where the console's were, gives
        // the console's rows: restarted at an HBlank (368 wide), counting only in one (320 wide)
        // and on the dot clock in the shorter HBlank at 368 pixels. (The product's frame clock
        // lagged behind counter reads: counter 0 never restarted and the scanline read 0.)
        DeviceProgram{"timer_sync",
                      {"1 = Reset counter to 0 at Hblanks                                242,    365,    488,    611,     46,"
                       "    169,    292,    415,    538,    661, ",
                       "2 = Reset counter to 0 at Hblanks and pause outside of Hblank     36,    159,    282,    405,    528,"
                       "      0,      0,      0,      0,      0, ",
                       "2 = Reset counter to 0 at Hblanks and pause outside of Hblank      0,      0,      0,      0,      0,"
                       "     16,     43,     71,     99,      0, ",
                       "scanline 2146 cycles",
                       "0 = Stop counter at current value                                  0,      0,      0,      0,      0,"
                       "      0,      0,      0,      0,      0, ",
                       "1 = Free Run                                                     248,    371,    494,    617,    740,"
                       "    863,    986,   1109,   1232,   1355, ",
                       "3 = Pause until Vblank occurs once, then switch to Free Run        0,      0,      0,      0,      0,"
                       "      0,      0,      0,      0,      0, ",
                       "done"},
                      {}},
        // A counter resetting at its target (e2e_timer_reset): the target shows for a cycle and 0
        // for two, so 10,000 reads find 0 twice as often as 10.
        DeviceProgram{"timer_reset",
                      {"counter ==  0,  1667 ticks  ", "counter == 10,   834 ticks  <<<< This value should be non-zero",
                       "counter == 11,     0 ticks  ", "Counter reset AFTER reaching target: 1 (ok)", "done"},
                      {"(fail)"}},
        // Linked lists (e2e_chain_loop): an empty chain ends and interrupts; chains that link to
        // themselves run on, and the work beside them ends.
        DeviceProgram{"chain_loop", {"  Work took 16111 ticks, finished = true, irq = true", "Done."}, {"finished = true, irq = false"}}),
    [](const ::testing::TestParamInfo<DeviceProgram>& i) { return std::string(i.param.name); });

// The programs that repeat a console log's named checks (e2e_console_passes): from their discs in
// the product, each prints the console's lines.
class ProductConsolePasses : public ::testing::TestWithParam<PassProgram> {};

TEST_P(ProductConsolePasses, EveryCheckIsTheConsoles) {
    const PassProgram& p = GetParam();
    ProductRun run;
    ASSERT_TRUE(make_disc(run, p.name));
    const ProductRunResult r = play_to_end(run, p.name);
    ASSERT_EQ(r.code, 0) << r.out;
    std::string ours;
    for (const std::string& l : tty_lines(r.out)) ours += l + "\n";
    const std::vector<std::string> console = pass_log_expected(p, testdata_file);
    ASSERT_GT(console.size(), 2u);
    EXPECT_EQ(pass_log_lines(ours, p.checks_only), console) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Programs, ProductConsolePasses, ::testing::ValuesIn(pass_programs()),
                         [](const ::testing::TestParamInfo<PassProgram>& i) { return std::string(i.param.name); });

// The GPU takes its drawing time in the product as on the machine (e2e_gpu_bandwidth): the
// transfers, fills, rectangles and quads within the console's figures for the same work.
TEST(ProductGpuBandwidth, DrawingTakesTheConsolesTime) {
    ProductRun run;
    ASSERT_TRUE(make_disc(run, "gpu_bandwidth"));
    const ProductRunResult r = play_to_end(run, "gpu_bandwidth");
    std::string tty;
    for (const std::string& l : tty_lines(r.out)) tty += l + "\n";
    ASSERT_NE(tty.find("Done\n"), std::string::npos) << r.out;
    std::ifstream console_file(testdata_file("ps1-tests/gpu/bandwidth/psx.log"));
    std::stringstream console_text;
    console_text << console_file.rdbuf();
    std::stringstream console_in(console_text.str()), ours_in(tty);
    const auto console = core_test::bandwidth_hblanks(console_in), ours = core_test::bandwidth_hblanks(ours_in);
    for (const char* name : core_test::kBandwidthFollowed) {
        ASSERT_TRUE(ours.count(name) && console.count(name)) << name << "\n" << tty;
        EXPECT_TRUE(core_test::bandwidth_within(ours.at(name), core_test::bandwidth_mib(tty), console.at(name),
                                                core_test::bandwidth_mib(console_text.str())))
            << name << "\n" << tty;
    }
}

// io_width's summary: it must have run its checks and found none failed.
TEST(ProductDevicesIoWidth, EveryCheckPasses) {
    ProductRun run;
    ASSERT_TRUE(make_disc(run, "io_width"));
    const ProductRunResult r = play_to_end(run, "io_width");
    const std::vector<std::string> lines = tty_lines(r.out);
    int pass = 0;
    bool done = false;
    for (const std::string& l : lines) {
        if (l.rfind("DONE ", 0) == 0) done = l.find(" 0 failed") != std::string::npos;
        else EXPECT_EQ(l.rfind("PASS ", 0), 0u) << l;
        pass += l.rfind("PASS ", 0) == 0;
    }
    EXPECT_TRUE(done) << r.out;
    EXPECT_GT(pass, 10) << r.out;
}

// io_bitwidth's table of stores and loads by region, line for line the console's, but for the
// cells no rule of ours gives: what the bus or the ROM happened to hold there. Each such cell is
// held to what ours reads instead.
struct BusLeftover {
    int read_bits;
    const char* row;
    std::vector<std::string> ours;  // the row's cells, stores of 8, 16 and 32 bits
};
const BusLeftover kBusLeftovers[] = {
    // The ROM's own words: the console's begins 0x3C080013; the product's built-in BIOS has no
    // ROM image, which reads 0.
    {32, "BIOS", {"0", "0", "0"}},
    {16, "BIOS", {"0", "0"}},
    {8, "BIOS", {"0"}},
    // Nothing drives the third expansion area's lines: on the console they hold the last value
    // written, the upper byte drifting to ones at its own pace (0xff78 in one cell, 0x7f78 in the
    // next). No rule gives that drift; ours read 0, as the unmapped space around it.
    {32, "EXPANSION3", {"0", "0", "0"}},
    {16, "EXPANSION3", {"0", "0"}},
    {8, "EXPANSION3", {"0"}},
    // The upper half of this unaligned word is the second port's 0x1F80105C, 0xC0C0 on the
    // console; nothing is behind that port here and the Parts give it no value.
    {32, "SIO_CTRL", {"0", "0", "--CRASH--"}},
    // These 16-bit registers drive only the low half of a word load; the upper half is what the
    // bus last carried: the stored value (0x1234), or after the word store an instruction the CPU
    // fetched (0x3C04, LUI $a0). Ours has no record of the bus's traffic and reads 0 there.
    {32, "I_MASK", {"0x678", "0x678", "0x678"}},
    {32, "T0_TARGET", {"0x5678", "0x5678", "0x5678"}},
};

// The console's lines from the first table's title to "Done.".
std::vector<std::string> bitwidth_tables(std::vector<std::string> lines) {
    auto from = std::find(lines.begin(), lines.end(), "Reading as 32bit, writing as:");
    auto to = std::find(from, lines.end(), "Done.");
    return {from, to == lines.end() ? to : to + 1};
}

// The console's line with the leftover cells put as ours (each cell right-aligned in ten
// columns, fourteen apart, after the address).
std::string with_our_leftovers(const std::string& line, int read_bits) {
    for (const BusLeftover& b : kBusLeftovers) {
        const std::string name = b.row;
        if (b.read_bits != read_bits || line.compare(0, name.size() + 1, name + " ") != 0) continue;
        std::string out = line.substr(0, 26);
        for (const std::string& cell : b.ours) {
            if (cell[0] == '-') out += cell + std::string(14 - cell.size(), ' ');
            else out += std::string(10 - cell.size(), ' ') + cell + "    ";
        }
        return out;
    }
    return line;
}

TEST(ProductIoBitwidth, EveryCellIsTheConsolesButTheBusLeftovers) {
    std::ifstream in(testdata_file("ps1-tests/cpu/io-access-bitwidth/psx.log"));
    std::vector<std::string> console;
    for (std::string l; std::getline(in, l);) console.push_back(l);
    console = bitwidth_tables(console);
    ASSERT_EQ(console.size(), 3u * 2u + 3u * 18u + 2u + 1u) << "three tables of 18 rows, two blank lines, Done.";
    int read_bits = 32;
    for (std::string& l : console) {
        if (l.rfind("Reading as ", 0) == 0) read_bits = std::stoi(l.substr(11));
        l = with_our_leftovers(l, read_bits);
    }
    ProductRun run;
    ASSERT_TRUE(make_disc(run, "io_bitwidth"));
    const ProductRunResult r = play_to_end(run, "io_bitwidth");
    ASSERT_EQ(r.code, 0) << r.out;
    const std::vector<std::string> ours = bitwidth_tables(tty_lines(r.out));
    ASSERT_EQ(ours.size(), console.size()) << r.out;
    for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], console[i]) << "line " << i;
}

// gpu_flip_shown draws a 64x64 sprite in the middle of a 320x240 picture: red while the draw
// mode's horizontal flip holds, blue once the program drops it (after five seconds of fields).
// The middle of the sprite, well inside its edges at any window size.
Rect sprite_middle(const Picture& p) { return {p.width * 45 / 100, p.height * 45 / 100, p.width / 10, p.height / 10}; }

// The renderers widen 5-bit channels to 8 bits each in their own way.
bool shows(const Picture& p, uint32_t colour) {
    return !p.empty() && p.share_near(colour, 8, sprite_middle(p)) > 0.95;
}

// A program that checks its own pixels, through each renderer the player can pick, in a window:
// every check passes.
void every_renderer_passes(const std::string& program, const std::string& done) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    for (const char* renderer : {"software", "opengl", "vulkan"}) {
        SCOPED_TRACE(renderer);
        ProductRun run;
        ASSERT_TRUE(make_disc(run, program));
        ASSERT_TRUE(run.start({"--no-launcher", "--renderer", renderer, "--disc", (run.dir() / (program + ".iso")).string()},
                              {}, &x));
        EXPECT_TRUE(run.wait_log("tty: " + done, kStartLimit)) << run.log();
        EXPECT_EQ(run.log().find("tty: FAIL"), std::string::npos) << run.log();
        EXPECT_EQ(run.log().find("tty: fail - "), std::string::npos) << run.log();
        EXPECT_EQ(run.log().find("falling back to software"), std::string::npos) << run.log();
        run.signal(SIGTERM);
        run.wait_exit(kReactLimit);
    }
}

// The GPU's named checks (ProductConsolePasses) through the renderers that keep VRAM of their own:
// mask bits and the status word must not depend on the renderer.
TEST(ProductConsolePassesRenderers, GpuChecksPassInEveryRenderer) {
    for (const char* program : {"mask_bit", "gp0_e1", "gpustat"}) {
        SCOPED_TRACE(program);
        every_renderer_passes(program, "Done.");
    }
}

// line_rules reads its lines' pixels back and finds the console's in every one.
TEST(ProductLineRules, EveryRendererDrawsTheConsolesLines) { every_renderer_passes("line_rules", "DONE 10 checks, 0 failed"); }

// tex_modulate reads back textures modulated by 8-bit colours, plain and dithered.
TEST(ProductTexModulate, EveryRendererModulatesByTheColoursEightBits) {
    every_renderer_passes("tex_modulate", "DONE 9 checks, 0 failed");
}

// uv_interp reads back rows whose texels and shaded colours step where the console's truncated
// gradients put them.
TEST(ProductUvInterp, EveryRendererStepsTexelsAndColoursAsTheConsole) {
    every_renderer_passes("uv_interp", "DONE 9 checks, 0 failed");
}

// gouraud_tri reads back Gouraud triangles whose level boundaries fall where the console's
// truncated gradients put them, plain and dithered.
TEST(ProductGouraudTri, EveryRendererShadesAsTheConsole) {
    every_renderer_passes("gouraud_tri", "DONE 10 checks, 0 failed");
}

// rectangles reads back sums of the console's rectangle cells: every variant and size, flat,
// blended and textured, under four blending modes.
TEST(ProductRectangles, EveryRendererDrawsTheConsolesRectangles) {
    every_renderer_passes("rectangles", "DONE 17 checks, 0 failed");
}

// rect_flips reads back sums of the console's mirrored rectangles (in x, y and both, two cut by
// VRAM's last row) and of a quad and triangles the flip bits leave alone.
TEST(ProductRectFlips, EveryRendererMirrorsRectanglesAsTheConsole) {
    every_renderer_passes("rect_flips", "DONE 8 checks, 0 failed");
}

// clip_quad reads back the console's quad and clipping pixels: shared quad edges and the drawing
// area's last column and row.
TEST(ProductClipQuad, EveryRendererStopsAtTheDrawingAreasEdges) {
    every_renderer_passes("clip_quad", "DONE 13 checks, 0 failed");
}

// mdec_vram decodes the console's MDEC streams by DMA in and out, places them in VRAM by DMA and
// reads every region back: the sums are the console's pictures'.
TEST(ProductMdecVram, EveryRendererShowsTheConsolesDecodes) {
    every_renderer_passes("mdec_vram", "DONE 15 checks, 0 failed");
}

TEST(ProductFlipState, MirroredSpriteComesBackWithAQuickLoad) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    ASSERT_TRUE(make_disc(run, "gpu_flip_shown"));
    ASSERT_TRUE(run.start({"--no-launcher", "--disc", (run.dir() / "gpu_flip_shown.iso").string()}, {}, &x));
    ASSERT_NE(run.wait_window(kStartLimit), 0u) << "no game window\n" << run.log();
    const auto red = [](const Picture& p) { return shows(p, 0xFF0000); };
    const auto blue = [](const Picture& p) { return shows(p, 0x0000FF); };
    ASSERT_TRUE(red(run.wait_picture(red, kStartLimit))) << "the mirrored sprite never showed\n" << run.log();
    ASSERT_TRUE(run.press("F5"));
    ASSERT_TRUE(run.wait_log("savestate: SAVED", kReactLimit)) << run.log();
    ASSERT_FALSE(run.log().find("flip dropped") != std::string::npos) << "the save came after the mode change\n" << run.log();
    // The program drops the flip by itself; the sprite turns blue.
    ASSERT_TRUE(run.wait_log("tty: flip dropped", kStartLimit)) << run.log();
    ASSERT_TRUE(blue(run.wait_picture(blue, kReactLimit))) << "the sprite stayed mirrored without the flip\n" << run.log();
    // The state from before the change: the GPU's draw mode comes back with its flip, though the
    // program does not send it again until its count reaches the change once more.
    ASSERT_TRUE(run.press("Shift+F5"));
    ASSERT_TRUE(run.wait_log("savestate: LOADED quick slot", kReactLimit)) << run.log();
    EXPECT_TRUE(red(run.wait_picture(red, kReactLimit))) << "after the load the sprite drew unmirrored\n" << run.log();
}

}  // namespace
