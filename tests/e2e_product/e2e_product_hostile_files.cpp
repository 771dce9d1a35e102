// Files a clumsy or hostile player hands the real executable: keys of thousands of dotted parts in
// settings.toml and game.toml are refused at once with the line named (the rest of the settings
// still apply), FIFOs where the launcher looks for its remembered disc, BIOS and card are passed
// over instead of waited on, and a disc whose program asks the DMA for an impossible transfer
// ends as a guest crash whose report never writes through a link planted at the crash file's name.
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// "a.a.a...a" of `parts` parts: the parser reads such a key in time quadratic in its parts.
std::string dotted(size_t parts) {
    std::string key = "a";
    for (size_t i = 1; i < parts; ++i) key += ".a";
    return key;
}

// A PS-X EXE at 0x80010000 whose code is `words` followed by a branch to itself.
std::string exe_of(std::vector<uint32_t> words) {
    words.push_back(0x1000FFFFu);  // beq $zero, $zero, -1
    words.push_back(0);
    std::string exe(2048 + 0x800, '\0');
    const uint32_t header[] = {0x80010000u, 0, 0x80010000u, 0x800u};  // entry, gp, load address, size
    std::memcpy(exe.data(), "PS-X EXE", 8);
    std::memcpy(exe.data() + 0x10, header, sizeof header);
    std::memcpy(exe.data() + 2048, words.data(), words.size() * 4);
    return exe;
}

}  // namespace

TEST(ProductHostileFiles, KeysOfThousandsOfPartsAreRefusedByLine) {
    ProductRun run;
    const std::string key = dotted(20000);
    const std::string skip = "[launcher]\nskip_launcher = true\n";
    struct Case {
        const char* what;
        std::string settings;
        std::string line;  // the refused line as the player reads it
    } cases[] = {
        {"dotted key", key + " = 1\n" + skip, "line 1: "},
        {"table header", "[" + key + "]\nx = 1\n" + skip, "line 1: "},
        {"array-of-tables header", "title = 1\n[[" + key + "]]\nx = 1\n" + skip, "line 2: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run.write_settings(c.settings);
        // No --no-launcher: only the setting after the refused line keeps the launcher away.
        const ProductRunResult r = run.run({"--headless", "--bios", run.make_bios()});
        EXPECT_EQ(r.code, 0) << r.out.substr(0, 4000);
        EXPECT_TRUE(has(r.out, "Settings file partly read: settings.toml has lines that could not be read"))
            << r.out.substr(0, 4000);
        EXPECT_TRUE(has(r.out, c.line + "has a key or table name of more than 32 dotted parts"))
            << r.out.substr(0, 4000);
        EXPECT_FALSE(has(r.out, "Settings file ignored")) << r.out.substr(0, 4000);
        EXPECT_EQ(read_file(run.dir() / "settings.toml"), c.settings);
    }

    // The same key in game.toml refuses the game file and names why.
    write_file(run.dir() / "long.game.toml", "[game]\n" + key + " = 1\n");
    const ProductRunResult r = run.run({"--headless", "--no-launcher", "--game", "long.game.toml"});
    EXPECT_EQ(r.code, 1) << r.out.substr(0, 4000);
    EXPECT_TRUE(has(r.out, "ambertide: failed to load --game " + (run.dir() / "long.game.toml").string()))
        << r.out.substr(0, 4000);
    EXPECT_TRUE(has(r.out, "has a key or table name of more than 32 dotted parts (line 2)")) << r.out.substr(0, 4000);
}

TEST(ProductHostileFiles, AnImpossibleDmaTransferIsAGuestCrashWrittenBesideALink) {
    ProductRun run;
    // DPCR enables channel 2, then channel 2 starts a block transfer of 0x100 blocks of 0x1000
    // words: twice the words main RAM holds.
    const std::string exe = exe_of({
        0x3C081F80u,  // lui  $t0, 0x1F80
        0x34090800u,  // ori  $t1, $zero, 0x0800
        0xAD0910F0u,  // sw   $t1, 0x10F0($t0)   DPCR
        0xAD0010A0u,  // sw   $zero, 0x10A0($t0) MADR
        0x3C090100u,  // lui  $t1, 0x0100
        0x35291000u,  // ori  $t1, $t1, 0x1000
        0xAD0910A4u,  // sw   $t1, 0x10A4($t0)   BCR
        0x3C090100u,  // lui  $t1, 0x0100
        0x35290201u,  // ori  $t1, $t1, 0x0201   start, block mode, from RAM
        0xAD0910A8u,  // sw   $t1, 0x10A8($t0)   CHCR
    });
    fs::create_directories(run.dir() / "iso");
    write_file(run.dir() / "iso" / "DMA.EXE", exe);
    write_file(run.dir() / "iso" / "SYSTEM.CNF", "BOOT = cdrom:\\DMA.EXE;1\r\n");
    ASSERT_TRUE(run.make_iso("iso", "dma.iso")) << "genisoimage is needed";
    // The crash file's name is a link to a file of the player's.
    write_file(run.dir() / "keep.txt", "the player's own text\n");
    fs::create_symlink(run.dir() / "keep.txt", run.dir() / "psx_crash.txt");

    const ProductRunResult r = run.run({"--headless", "--no-launcher", "--disc", "dma.iso"});
    EXPECT_EQ(r.code, 3) << r.out;
    EXPECT_TRUE(has(r.out, "DMA ch2 insane transfer length 0x100000 words")) << r.out;
    EXPECT_EQ(read_file(run.dir() / "keep.txt"), "the player's own text\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(run.dir() / "psx_crash.txt")));
    EXPECT_TRUE(has(read_file(run.dir() / "psx_crash.txt"), "DMA ch2 insane transfer length 0x100000 words"));
}

// The launcher (hidden, on an X server of the test's own) opens and is closed by its script while
// the remembered disc, the BIOS and the first card all name FIFOs that no one writes, and the key
// binding, pad mapping and window files beside it are FIFOs too.
TEST(ProductHostileFiles, TheLauncherOpensBesideFifosItWouldWaitOn) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    for (const char* name :
         {"disc.cfg", "rom.cfg", "pipe.bin", "pipe.mcd", "keybinds.ini", "input.ini", "launcher-window.ini"})
        ASSERT_EQ(::mkfifo((run.dir() / name).c_str(), 0600), 0) << name;
    run.write_settings("[bios]\npath = \"" + (run.dir() / "pipe.bin").string() + "\"\n[memcard]\ncard1 = \"" +
                       (run.dir() / "pipe.mcd").string() + "\"\n");
    const ProductRunResult r = run.run({}, {"VIZ_TEST_HIDDEN=1", "VIZ_SCRIPT=wait:5;quit"}, &x);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r.out, "ambertide: launcher closed; exiting.")) << r.out;
    // The binding files are the player's: nothing is written over them (the window file is ours,
    // replaced at close).
    for (const char* name : {"keybinds.ini", "input.ini"}) EXPECT_TRUE(fs::is_fifo(run.dir() / name)) << name;
}

// A cue sheet whose BINARY payload is missing mounts the image of the same name beside it: the
// player is told which image runs instead, once.
TEST(ProductHostileFiles, ACueSheetThatFallsBackSaysWhichImageItMounts) {
    ProductRun run;
    if (!fs::exists(ProductRun::demo_disc())) GTEST_SKIP() << "demo disc not built (needs the mipsel cross compiler)";
    fs::copy_file(ProductRun::demo_disc(), run.dir() / "game.iso");
    write_file(run.dir() / "game.cue", "FILE \"missing.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const ProductRunResult r = run.run({"--headless", "--no-launcher", "--disc", "game.cue"}, {"PSX_EXIT_AFTER_MS=1000"});
    const std::string told = "does not resolve to a usable BINARY payload; falling back to \"game.iso\"";
    EXPECT_TRUE(has(r.out, told)) << r.out.substr(0, 4000);
    EXPECT_EQ(r.out.find(told), r.out.rfind(told)) << "told more than once:\n" << r.out.substr(0, 4000);
}

// Many keys of 32 parts each (every key within its own bound) cost the parser a minute and a
// gigabyte: the whole document is bounded, and the game file is refused naming where it passed.
TEST(ProductHostileFiles, AGameFileOfManyLongKeysIsRefusedWhole) {
    ProductRun run;
    std::string text = "[game]\n";
    for (int i = 0; i < 20000; ++i) text += dotted(32) + " = 1\n";
    write_file(run.dir() / "long.game.toml", text);
    const ProductRunResult r = run.run({"--headless", "--no-launcher", "--game", "long.game.toml"});
    EXPECT_EQ(r.code, 1) << r.out.substr(0, 4000);
    EXPECT_TRUE(has(r.out, "has more than 65536 key and table name parts in all (line 2049)")) << r.out.substr(0, 4000);
}
