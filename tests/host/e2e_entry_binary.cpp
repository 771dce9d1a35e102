// Runs of the real product executable and setup host: exit codes, standard-error lines and the
// files start-up leaves. Each run uses a copy of the executable in a scratch folder, because
// settings.toml and the memory-card folder are found beside the executable.
#include "tests/support/discsel_fixtures.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using RunResult = psx_test::ProductRunResult;
using Args = std::vector<std::string>;

struct EntryBinary : ::testing::Test, psx_test::ProductRun {
    void make_iso(const std::string& from, const std::string& name) {
        ASSERT_TRUE(ProductRun::make_iso(from, name)) << "genisoimage is needed";
    }
    // dir()/hello.iso: guest/hello booted through SYSTEM.CNF from dir()/iso; it prints a line and ends.
    void make_hello_disc() {
        const fs::path hello = psx_test::binary_dir() / "guest" / "hello" / "hello.exe";
        ASSERT_TRUE(fs::exists(hello));
        fs::create_directories(dir() / "iso");
        fs::copy_file(hello, dir() / "iso" / "HELLO.EXE");
        psx_test::write_file(dir() / "iso" / "SYSTEM.CNF", "BOOT = cdrom:\\HELLO.EXE;1\r\n");
        make_iso("iso", "hello.iso");
    }
};

}  // namespace

TEST_F(EntryBinary, MissingGameFileIsRefused) {
    RunResult r = run({"--headless", "--game", "missing.toml"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("ambertide: failed to load --game missing.toml"), std::string::npos) << r.out;
}

TEST_F(EntryBinary, UnreadableSettingsAreSetAsideAndTheRunGoesOn) {
    const Args args{"--headless", "--no-launcher", "--bios", make_bios()};
    const std::string broken = "[video\nrenderer = 1\n", deep = "x = " + std::string(20000, '[');
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::function<void()> check;  // what is left at and beside settings.toml
        std::string message;          // a line the player is shown
    } cases[] = {
        {"syntax error beside an earlier copy",
         [&] {
             psx_test::write_file(dir() / "settings.toml", broken);
             psx_test::write_file(dir() / "settings.toml.bad", "old copy");
         },
         [&] {
             EXPECT_FALSE(fs::exists(dir() / "settings.toml"));
             EXPECT_EQ(psx_test::read_file(dir() / "settings.toml.bad"), "old copy");
             EXPECT_EQ(psx_test::read_file(dir() / "settings.toml.bad.2"), broken);
         },
         "The file was moved aside as:\n" + (dir() / "settings.toml.bad.2").string()},
        {"nesting deep enough to overflow the parser",
         [&] { psx_test::write_file(dir() / "settings.toml", deep); },
         [&] { EXPECT_EQ(psx_test::read_file(dir() / "settings.toml.bad"), deep); },
         "nests arrays or inline tables more than 64 deep (line 1): refused before parsing"},
        {"a folder", [&] { fs::create_directories(dir() / "settings.toml" / "keep"); },
         [&] {
             EXPECT_TRUE(fs::is_directory(dir() / "settings.toml" / "keep"));
             EXPECT_FALSE(fs::exists(dir() / "settings.toml.bad"));
         },
         "The file was left where it is:\n" + (dir() / "settings.toml").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"settings.toml", "settings.toml.bad", "settings.toml.bad.2"})
            fs::remove_all(dir() / name);
        c.plant();
        RunResult r = run(args, {"PSX_VERBOSE=1"});  // for the start line that shows the run went on
        EXPECT_EQ(r.code, 0) << r.out;
        c.check();
        EXPECT_NE(r.out.find("Settings file ignored: settings.toml could not be read, so none of "
                             "its settings were used this run"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("ambertide runtime: executing from PC=0xBFC00000"), std::string::npos);
    }
}

TEST_F(EntryBinary, SettingsBootLinesNeedFormatTwo) {
    const Args bios{"--headless", "--bios", make_bios()};
    psx_test::write_file(dir() / "settings.toml", "[video]\nbios_hle = true\nfast_boot = true\n");
    RunResult r = run(bios);
    EXPECT_NE(r.out.find("ambertide: settings.toml has fast_boot or bios_hle lines but no "
                         "settings_format = 2 line."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("kernel-call tier unavailable"), std::string::npos) << r.out;
    psx_test::write_file(dir() / "settings.toml", "settings_format = 2\n[video]\nbios_hle = true\n");
    r = run(bios);
    EXPECT_EQ(r.out.find("no settings_format = 2 line"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("kernel-call tier unavailable"), std::string::npos) << r.out;
}

TEST_F(EntryBinary, UncreatableMemcardDirIsRefused) {
    psx_test::write_file(dir() / "plainfile", "x");
    RunResult r = run({"--headless", "--memcard-dir", "plainfile/cards"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("ambertide: cannot create --memcard-dir"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ambertide: start refused (memcard_dir)"), std::string::npos);
}

TEST_F(EntryBinary, RefusalsEndWithCodeOne) {
    const std::string bios = make_bios();
    fs::create_directories(dir() / "iso");
    psx_test::write_file(dir() / "iso" / "SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\r\n");
    make_iso("iso", "disc.iso");
    const std::string disc = (dir() / "disc.iso").string();
    struct Case {
        Args args;
        std::string kind;
    } cases[] = {
        // A BIOS that was named and is missing is refused for what it is, not as "none selected".
        {{"--headless", "--bios", (dir() / "none.bin").string()}, "bios_unusable"},
        {{"--headless"}, "no_bios"},
        {{"--headless", "--netplay", "--bios", bios}, "netplay_disc"},
        {{"--headless", "--netplay", "--net-bind", "", "--disc", disc, "--bios", bios}, "netplay_address"},
        {{"--headless", "--netplay", "--disc", disc, "--bios", bios}, "netplay_start"},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.code, 1) << psx_test::words(c.args) << "\n" << r.out;
        EXPECT_NE(r.out.find("ambertide: start refused (" + c.kind + ")"), std::string::npos)
            << psx_test::words(c.args) << "\n" << r.out;
        // This build links no netplay library, and the player is told so.
        if (c.kind == "netplay_start") {
            EXPECT_NE(r.out.find("This build has no netplay: it was built without the netplay library."),
                      std::string::npos)
                << r.out;
        }
    }
}

TEST_F(EntryBinary, NormalEndWritesTheExitTraceAndReturnsZero) {
    RunResult r = run({"--headless", "--no-launcher", "--bios", make_bios()});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("ambertide runtime: execution completed, PC="), std::string::npos);
    const std::string trace = psx_test::read_file(dir() / "psx_cps_exit_trace.json");
    EXPECT_EQ(trace.rfind("{\n  \"final_pc\": \"0x", 0), 0u) << trace;
    EXPECT_NE(trace.find("\"stack\": [\n"), std::string::npos);
}

// A BIOS-sized file that is not a BIOS (text here: its words are coprocessor instructions the
// console has not) is named as such, not reported as a game that crashed, and the run fails.
TEST_F(EntryBinary, BiosSizedFileThatIsNoBiosIsNamedAsSuch) {
    std::string text;
    while (text.size() < 524288) text += "ABCDEFGH";
    psx_test::write_file(dir() / "notes.bin", text);
    RunResult r = run({"--headless", "--no-launcher", "--bios", (dir() / "notes.bin").string()});
    EXPECT_NE(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("ambertide: the BIOS image is not a PlayStation BIOS: its code at the reset address cannot run"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("the guest program crashed"), std::string::npos) << r.out;
}

TEST_F(EntryBinary, GameConfigurationIsReadBesideTheExecutable) {
    psx_test::write_file(dir() / "game.toml", R"([game]
name = "Test Game"
id = "SLUS_000.01"
exe = "SLUS_000.01"
load_address = "80010000"
entry_pc = "80010000"
text_size = "88000"
[recompiler]
seeds = "seeds"
[runtime]
turbo_loads = true
aspect_ratio = "16:9"
)");
    psx_test::write_file(dir() / "game_options.toml",
                         "[[option]]\nname = \"speed\"\naddr = \"800A0000\"\nsize = 1\n");
    // A game without a disc image cannot start. The verbose switch shows the start-up internals.
    RunResult r = run({"--headless", "--bios", make_bios()}, {"PSX_VERBOSE=1"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("ambertide: no disc image selected; exiting."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ambertide: start refused (no_disc)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ambertide: loaded game config " + (dir() / "game.toml").string() +
                         " (Test Game, SLUS_000.01)"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ambertide: game.toml [runtime] turbo_loads is DEPRECATED"), std::string::npos);
    EXPECT_NE(r.out.find("ambertide: overlay_region_floor = 0x98000 (game text end)"), std::string::npos);
    EXPECT_NE(r.out.find("ambertide: idle_skip disabled"), std::string::npos);
    EXPECT_NE(r.out.find("ambertide: game options persistence armed (1 field(s)) -> " +
                         (dir() / "SLUS_000.01.options").string()),
              std::string::npos) << r.out;

    // Without it they stay out of the player's view; the deprecated and the misplaced key are
    // still named, the latter with the file in front.
    r = run({"--headless", "--bios", make_bios()});
    EXPECT_EQ(r.code, 1) << r.out;
    for (const char* internal : {"ambertide: loaded game config", "overlay_region_floor =", "ambertide: idle_skip"})
        EXPECT_EQ(r.out.find(internal), std::string::npos) << internal << "\n" << r.out;
    EXPECT_NE(r.out.find("ambertide: game.toml [runtime] turbo_loads is DEPRECATED"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find((dir() / "game.toml").string() +
                         ": key \"aspect_ratio\" in [runtime] ignored: it belongs in [video]"),
              std::string::npos) << r.out;

    r = run({"--headless", "--bios", make_bios()}, {"PSX_VERBOSE=1", "PSX_IDLE_SKIP=1", "PSX_GUEST_CYCLE_SCALE=3"});
    EXPECT_NE(r.out.find("ambertide: idle_skip enabled"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[timing] guest_cycle_scale 3 (instructions charge 1/3 of their guest cycles"),
              std::string::npos) << r.out;
}

TEST_F(EntryBinary, EarlyEndsAndSwitchTable) {
    psx_test::write_file(dir() / "manifest.toml", "");
    std::filesystem::create_directories(dir() / "audit/p/1.0.0");
    psx_test::write_file(dir() / "audit/p/1.0.0/manifest.toml",
                         "format_version = 4\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n[[target]]\ngame_id = \"*\"\n");
    const std::string bios = make_bios();
    const Args headless{"--headless", "--bios", bios};
    struct Case {
        Args args;
        std::vector<std::string> env;
        int code;
        std::string line;
    } cases[] = {
        {{"--headless", "--audit-mod-plugins"}, {}, 1, "mod plugin audit: FAIL"},
        {{"--game", "missing.toml", "--audit-mod-plugins", "audit", "--headless"}, {}, 0,
         "mod plugin audit: 1 manifest(s), 0 declared id(s), 0 registered id(s)"},
        // The audit walks folders; a file given as a root is named as an error.
        {{"--audit-mod-plugins", "manifest.toml", "--headless"}, {}, 1, "  manifest error: manifest.toml: not a directory"},
        {{"--launcher", "--bios", bios}, {"VIZ_SCRIPT=quit"}, 0, "ambertide: launcher closed; exiting."},
        {headless, {"PSX_EXIT_HALT=1"}, 1, "top-level dispatch returned PC=0"},
        // Slot numbers are the save-state panel's, 1..12.
        {headless, {"PSX_LOAD_SLOT=13"}, 0, "ambertide: PSX_LOAD_SLOT=13 ignored (expected 1..12"},
        {headless, {"PSX_LOAD_SLOT=0"}, 0, "ambertide: PSX_LOAD_SLOT=0 ignored (expected 1..12"},
        {headless, {"PSX_LOAD_SLOT=3x"}, 0, "ambertide: PSX_LOAD_SLOT=3x ignored (expected 1..12"},
        {headless, {"PSX_PARITY_TRACE=1", "PSX_PARITY_WATCH=,,1,2"}, 0,
         "ambertide: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (2 watch)"},
        {headless, {"PSX_DEVTRACE=1"}, 0, "ambertide: device-event trace ARMED"},
        {headless, {"PSX_BIOS_HLE=1"}, 0, "ambertide: bios_hle kernel-call tier unavailable on ? (no DeliverEvent anchor)"},
        {headless, {"PSX_LOAD_SLOT=1"}, 0, "ambertide: PSX_LOAD_SLOT=1 could not be staged (slot 1 is empty"},
        {headless, {"PSX_LOAD_SLOT=12"}, 0, "ambertide: PSX_LOAD_SLOT=12 could not be staged (slot 12 is empty"},
        // Rewind switches not taken as given say what is used instead.
        {headless, {"PSX_REWIND=1", "PSX_REWIND_DEPTH=999999"}, 0,
         "ambertide: PSX_REWIND_DEPTH=999999 is not one of 50, 100, 150 or 200; using 200"},
        {headless, {"PSX_REWIND=1", "PSX_REWIND_DEPTH=-5"}, 0, "ambertide: PSX_REWIND_DEPTH=-5 is negative; using 50"},
        {headless, {"PSX_REWIND=1", "PSX_REWIND_INTERVAL=fast"}, 0,
         "ambertide: PSX_REWIND_INTERVAL=fast is not a number; using 15"},
        {{"--no-launcher", "--setup-selfcheck", "--collect-diagnostics"}, {}, 1,
         "{\"error\": \"no codegen host config linked\"}"},
        {{"--collect-diagnostics"}, {}, 1, "ambertide-codegen: no codegen host config linked"},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args, c.env);
        EXPECT_EQ(r.code, c.code) << psx_test::words(c.args) << "\n" << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << psx_test::words(c.args) << "\n" << r.out;
    }
}

TEST_F(EntryBinary, SetupHostRefusesToStartAGame) {
    psx_test::ProductRun setup("ambertide_codegen_host");
    RunResult r = setup.run({"--headless", "--bios", setup.make_bios()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("ambertide: start refused (setup_program)"), std::string::npos) << r.out;
}

TEST_F(EntryBinary, BootsHelloFromADiscImage) {
    // A disc image holding guest/hello (SYSTEM.CNF BOOT line), started with --headless
    // --no-launcher and no BIOS file: the minimal kernel runs it, its "tty: ..." line appears and
    // the run ends with the program.
    ASSERT_NO_FATAL_FAILURE(make_hello_disc());
    const std::string disc = (dir() / "hello.iso").string();
    RunResult r = run({"--headless", "--no-launcher", "--disc", disc});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("tty: Hello from the guest"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ambertide runtime: execution completed"), std::string::npos) << r.out;
    // A zeroed BIOS file holds no ROM code either: the same boot.
    r = run({"--headless", "--no-launcher", "--bios", make_bios(), "--disc", disc});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("tty: Hello from the guest"), std::string::npos) << r.out;
    // A disc without a boot file cannot start a program.
    fs::remove(dir() / "iso" / "SYSTEM.CNF");
    make_iso("iso", "empty.iso");
    r = run({"--headless", "--no-launcher", "--disc", (dir() / "empty.iso").string()});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("ambertide: start refused (boot_file)"), std::string::npos) << r.out;
}

TEST_F(EntryBinary, LauncherDiscCheckEndsTheRunWithItsVerdict) {
    const fs::path disc = psx_test::make_ps1_disc(dir(), "check.iso", "SLUS_000.01");
    ASSERT_FALSE(disc.empty()) << "genisoimage is needed";
    const fs::path raw = psx_test::make_headerless_image(dir(), "raw.bin");
    struct Case {
        Args args;
        int code;
        std::string line;
    } cases[] = {
        // It ends before the launcher decision, even with --launcher.
        {{"--launcher-disc-check", "--launcher", "--disc", disc.string()}, 0,
         "launcher-disc-check expected= serial=SLUS-00001 verdict=1 iso=1 handoff=0 crc_required=0 config=\n"},
        {{"--launcher-disc-check", "--disc", raw.string()}, 1, " iso=0 handoff=0 crc_required=0 config=\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.code, c.code) << psx_test::words(c.args) << "\n" << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << psx_test::words(c.args) << "\n" << r.out;
        EXPECT_EQ(r.out.find("ambertide runtime:"), std::string::npos) << r.out;
    }
}

TEST_F(EntryBinary, RegionalCatalogHandsTheRunToTheDiscsBuild) {
    // Two copies of the product in one package, each declared for its own disc; A is the one
    // started (the copy installed last).
    ASSERT_TRUE(install_as("b/Gale_Harbor"));
    ASSERT_TRUE(install_as("a/Gale_Harbor"));
    const fs::path disc_a = psx_test::make_ps1_disc(dir(), "a.iso", "SLES_111.11");
    const fs::path disc_b = psx_test::make_ps1_disc(dir(), "b.iso", "SLES_222.22");
    ASSERT_FALSE(disc_b.empty()) << "genisoimage is needed";
    auto profile = [](const std::string& id, const fs::path& d, const std::string& backend) {
        return "[[profile]]\nid = \"" + id + "\"\nsha256 = \"" + psx_test::sha256sum_of(d) + "\"\nsize = " +
               std::to_string(fs::file_size(d)) + "\nbackend = \"" + backend + "\"\n";
    };
    psx_test::write_file(dir() / "regional-launch.toml",
                         profile("SLES-11111", disc_a, "a/Gale_Harbor") + profile("SLES-22222", disc_b, "b/Gale_Harbor"));
    // B's configuration is broken on purpose: its complaint names B's own game.toml.
    psx_test::write_file(dir() / "b" / "game.toml", "[game\n");
    // A waits for B and ends with B's code: B refused its broken configuration.
    RunResult r = run({"--headless", "--disc", disc_b.string()});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("ambertide: failed to load --game " + (dir() / "b" / "game.toml").string()),
              std::string::npos) << r.out;
    // Its own disc: A runs, and a regional build without its game.toml cannot.
    r = run({"--headless", "--disc", disc_a.string()});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("Missing regional backend game.toml\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("failed to load --game"), std::string::npos) << r.out;
}

// The product on the demo disc, stopped by a signal once the guest reports that it runs: the
// run ends with 128 + the signal, never with the success code.
TEST_F(EntryBinary, SignalledRunEndsWithTheSignalsCode) {
    const fs::path demo = psx_test::binary_dir() / "guest" / "demo" / "demo.iso";
    ASSERT_TRUE(fs::exists(demo)) << demo;
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        ASSERT_TRUE(start({"--headless", "--no-launcher", "--disc", demo.string()}));
        // Readiness: the demo's own line, polled for; never a sleep.
        const bool ready = wait_log("tty: demo: cube running", psx_test::kStartLimit);
        EXPECT_TRUE(ready) << log();
        signal(ready ? sig : SIGKILL);
        wait_exit(psx_test::kReactLimit);
        ASSERT_EQ(end_signal(), 0) << "ended by signal " << end_signal() << "\n" << log();
        EXPECT_EQ(exit_status(), 128 + sig) << log();
    }
}

// Reference-timing switches with a value this build does not know end the run with code 2 (the
// root counters' comparison models with code 4) before the guest runs.
TEST_F(EntryBinary, UnknownReferenceModelsEndWithCodeTwo) {
    const fs::path demo = psx_test::binary_dir() / "guest" / "demo" / "demo.iso";
    ASSERT_TRUE(fs::exists(demo)) << demo;
    const struct {
        std::vector<std::string> env;
        const char* line;
        int code = 2;
    } cases[] = {
        {{"PSX_MDEC_SOURCE_MODEL=quartzline-9"}, "[mdec-source] unknown model"},
        {{"PSX_CD_DMA_MODEL=quartzline-2.2.2"}, "[dma-model] invalid source CD model or missing route"},
        {{"PSX_INPUT_ROUTE_DMA_MODEL=otc", "PSX_INPUT_ROUTE_FILE=route.txt"},
         "[dma-model] invalid source OTC model or missing route"},
        {{"PSX_CD_FIRMWARE_MODEL=quartzline-9"}, "[CDROM] Unsupported PSX_CD_FIRMWARE_MODEL=quartzline-9"},
        {{"PSX_CD_DRIVE_MODEL=nimbusline-1.29.0"}, "[CDROM] PSX_CD_DRIVE_MODEL needs the source clock tape"},
        {{"PSX_CD_SOURCE_CLOCK_TAPE=drive.tape"},
         "[CDROM] Source clock needs a valid tape, source seek models and source pipeline"},
        {{"PSX_TIMER2_MODEL=quartzline-2.2.2"}, "[timer2-source-clock] requires named model and source timer1 profile", 4},
        {{"PSX_TIMER1_MODEL=quartzline-2.2.2", "PSX_INPUT_ROUTE_FILE=route.txt"},
         "[timer1-source-clock] requires named model, file route and NTSC raster clock", 4},
        {{"PSX_INPUT_ROUTE_FIELD_MODEL=quartzline-2.2.2-pal-raster", "PSX_INPUT_ROUTE_FILE=route.txt"},
         "[input-field-clock] invalid model or missing input route", 4},
        {{"PSX_GPU_STATUS_MODEL=quartzline-2.2.2-raster"},
         "[input-raster-status] invalid model or missing NTSC raster clock", 4},
    };
    for (const auto& c : cases) {
        const RunResult r = run({"--headless", "--no-launcher", "--disc", demo.string()}, c.env);
        EXPECT_EQ(r.code, c.code) << psx_test::words(c.env) << "\n" << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("tty: demo"), std::string::npos) << r.out;
    }
}

// A disc booting guest/cd_timing, which measures drive command latencies through the drive's
// registers: under the replica seek and TOC models with the source clock (every tape word 100)
// the product reports the reference drive's figures, and a tape that runs out ends the run as a
// failed drive-timing qualification.
TEST_F(EntryBinary, DriveTimingProgramRunsOnTheReplicaDriveUnderTheSourceClock) {
    const fs::path exe = psx_test::binary_dir() / "guest" / "cd_timing" / "cd_timing.exe";
    ASSERT_TRUE(fs::exists(exe)) << exe;
    fs::create_directories(dir() / "cdt");
    fs::copy_file(exe, dir() / "cdt" / "CDTIME.EXE");
    psx_test::write_file(dir() / "cdt" / "SYSTEM.CNF", "BOOT = cdrom:\\CDTIME.EXE;1\r\n");
    make_iso("cdt", "cdt.iso");
    auto tape = [&](const char* name, uint32_t words) {
        std::string t("PSX-CD-RNG1\0\0\0\0\0", 16);
        for (int i = 0; i < 4; ++i) t.push_back(char(words >> (8 * i)));
        for (uint32_t w = 0; w < words; ++w) t += std::string("\x64\0\0\0", 4);
        psx_test::write_file(dir() / name, t);
        return "PSX_CD_SOURCE_CLOCK_TAPE=" + (dir() / name).string();
    };
    std::vector<std::string> env = {"PSX_CD_TOC_SEEK_MODEL=quartzline-2.2.2", "PSX_CD_EXPLICIT_SEEK_MODEL=quartzline-2.2.2",
                                    "PSX_CD_READ_START_MODEL=quartzline-2.2.2-pipeline", tape("drive.tape", 4096)};
    RunResult r = run({"--headless", "--no-launcher", "--disc", (dir() / "cdt.iso").string()}, env);
    EXPECT_EQ(r.code, 0) << r.out;
    // Accepted 12,315 + 100 + 8,500 cycles after the write; the paused drive's spin-up; SeekL's
    // extra sector; each seek with the tape's 100 cycles. The guest polls the flag register in a
    // loop of some 60 cycles with an 8-cycle timer, so each figure may be off by one loop.
    const struct {
        const char* name;
        long cycles;
    } want[] = {{"getstat", 12315 + 100 + 8500},
                {"seekp-paused", 20000 + 2475904 + 100},
                {"seekl-100", 20000 + 451584 + 100},
                {"readtoc", 20000 + 2475904 + 100 + 30000000}};
    for (const auto& w : want) {
        const std::string key = std::string("tty: ") + w.name + " ";
        const size_t at = r.out.find(key);
        ASSERT_NE(at, std::string::npos) << w.name << "\n" << r.out;
        EXPECT_NEAR(std::stol(r.out.substr(at + key.size())), w.cycles, 100) << w.name;
    }
    env.back() = tape("short.tape", 4);
    r = run({"--headless", "--no-launcher", "--disc", (dir() / "cdt.iso").string()}, env);
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("[CDROM] Source clock random tape exhausted at word 4"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("tty: getstat"), std::string::npos) << r.out;
}

TEST_F(EntryBinary, BadCommandLinesDiscsAndBiosesAreRefusedForWhatTheyAre) {
    psx_test::write_bytes(dir() / "short.bin", std::vector<uint8_t>(2352 * 20, 0));
    psx_test::write_file(dir() / "short.cue", "FILE short.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                                            "TRACK 02 AUDIO\nINDEX 01 01:00:00\n");
    psx_test::write_file(dir() / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    ASSERT_EQ(mkfifo((dir() / "pipe.iso").c_str(), 0600), 0);
    psx_test::write_file(dir() / "big.bin", std::string(1048576, '\0'));
    psx_test::write_file(dir() / "over.bin", std::string(524289, '\0'));
    psx_test::write_file(dir() / "tiny.bin", std::string(100, '\x5A'));
    fs::create_directories(dir() / "folder.bin");
    // An image cut short before its SYSTEM.CNF: the boot names the cut, not a missing file.
    fs::create_directories(dir() / "iso");
    psx_test::write_file(dir() / "iso" / "AAA.BIN", std::string(200000, 'A'));
    psx_test::write_file(dir() / "iso" / "SYSTEM.CNF", "BOOT = cdrom:\\HELLO.EXE;1\r\n");
    make_iso("iso", "full.iso");
    psx_test::write_file(dir() / "cut.iso", psx_test::read_file(dir() / "full.iso").substr(0, 2048 * 40));
    struct Case {
        Args args;
        std::string kind, line;
    } cases[] = {
        {{"--headless", "--no-launcher", "--disc", "cut.iso"}, "boot_file",
         "the image holds 40 sectors but its volume declares"},
        {{"--headless", "--dsic", "x.iso"}, "command_line", "ambertide: unknown option --dsic\n\nusage: "},
        {{"--headless", "--disc"}, "command_line", "ambertide: option --disc needs a value (FILE)\n"},
        // A bare cue sheet is the disc, not a BIOS: its missing BIN is what is wrong.
        {{"--headless", "game.cue"}, "disc_unusable", "references files that are not next to it: \"game.bin\""},
        {{"--headless", "--disc", "short.cue"}, "disc_unusable",
         "track 2 begins at 01:00:00 (sector 4500), but short.bin holds only 20 sectors"},
        {{"--headless", "--disc", "pipe.iso"}, "disc_unusable", "pipe.iso is not a regular file"},
        {{"--headless", "--bios", "big.bin"}, "bios_unusable",
         "big.bin is 1048576 bytes; a PlayStation BIOS image is exactly 524288 bytes (512 KiB)"},
        {{"--headless", "--bios", "over.bin"}, "bios_unusable", "over.bin is 524289 bytes"},
        {{"--headless", "--bios", "tiny.bin"}, "bios_unusable", "tiny.bin is 100 bytes"},
        {{"--headless", "--bios", "folder.bin"}, "bios_unusable", "folder.bin is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(psx_test::words(c.args));
        RunResult r = run(c.args);
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.out.find("ambertide: start refused (" + c.kind + ")"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(dir() / "psx_crash.txt")) << r.out;
    }
    RunResult r = run({"--help"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("  --disc FILE"), std::string::npos) << r.out;
}

TEST_F(EntryBinary, AGuestThatCrashesDoesNotEndAsASuccess) {
    // A ROM whose first instruction jumps to address 0 (jr $zero), and a program on a disc that
    // does the same under the minimal kernel.
    std::string rom(524288, '\0');
    rom[0] = 0x08;
    psx_test::write_file(dir() / "jump0.bin", rom);
    std::string exe(2048 + 0x800, '\0');
    const uint32_t words[] = {0x80010000u, 0, 0x80010000u, 0x800u};  // entry, gp, load address, size
    std::memcpy(exe.data(), "PS-X EXE", 8);
    std::memcpy(exe.data() + 0x10, words, sizeof words);
    exe[2048] = 0x08;
    fs::create_directories(dir() / "iso");
    psx_test::write_file(dir() / "iso" / "CRASH.EXE", exe);
    psx_test::write_file(dir() / "iso" / "SYSTEM.CNF", "BOOT = cdrom:\\CRASH.EXE;1\r\n");
    make_iso("iso", "crash.iso");
    for (const Args& args : {Args{"--headless", "--no-launcher", "--bios", "jump0.bin"},
                             Args{"--headless", "--no-launcher", "--disc", "crash.iso"}}) {
        SCOPED_TRACE(psx_test::words(args));
        RunResult r = run(args);
        EXPECT_EQ(r.code, 3) << r.out;
        EXPECT_NE(r.out.find("ambertide: the guest program crashed: guest code ended with PC 0"), std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("execution completed"), std::string::npos) << r.out;
    }
}

// Names from outside that hold no file (a folder, a FIFO without a writer) are refused at once and
// named: the run ends by itself with the feature's own code instead of aborting or waiting for a
// writer that never comes. Each run is bounded by the harness.
TEST_F(EntryBinary, OutsidePathsThatAreNoFilesAreRefusedWithoutWaiting) {
    ASSERT_NO_FATAL_FAILURE(make_hello_disc());
    const Args hello_run{"--headless", "--no-launcher", "--disc", (dir() / "hello.iso").string()};
    const Args demo_run{"--headless", "--no-launcher", "--disc", demo_disc().string()};
    fs::create_directory(dir() / "folder");
    ASSERT_EQ(::mkfifo((dir() / "pipe").c_str(), 0600), 0);
    const std::string folder = (dir() / "folder").string(), pipe = (dir() / "pipe").string();
    struct Case {
        Args args;
        std::vector<std::string> env;
        int code;
        std::string line;
    } cases[] = {
        {hello_run, {"PSX_INPUT_ROUTE_FILE=" + folder}, 2, "input route rejected: the name is a folder, not a file"},
        {hello_run, {"PSX_INPUT_ROUTE_FILE=" + pipe}, 2,
         "input route rejected: the name is a named pipe (FIFO), not a file"},
        {demo_run, {"PSX_REPLAY_FILE=" + folder, "PSX_REPLAY_EXIT_AT_END=1"}, 4,
         "Replay not played: the name is a folder, not a file"},
        {demo_run, {"PSX_REPLAY_FILE=" + pipe, "PSX_REPLAY_EXIT_AT_END=1"}, 4,
         "Replay not played: the name is a named pipe (FIFO), not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.front());
        const RunResult r = run(c.args, c.env);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    }
    // A FIFO as the remembered BIOS path's sidecar is passed over with a word; the disc runs.
    ASSERT_EQ(::mkfifo((dir() / "bios.cfg").c_str(), 0600), 0);
    const RunResult r = run(hello_run);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find((dir() / "bios.cfg").string() + " is a named pipe (FIFO), not a file; it is not read"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tty: Hello from the guest"), std::string::npos) << r.out;
}

// A BIOS image of zeros is run past with a word: the player named it, and the built-in kernel
// serves in its place.
TEST_F(EntryBinary, ABiosImageWithoutCodeIsNamed) {
    const RunResult r = run({"--headless", "--no-launcher", "--bios", make_bios()});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("ambertide: the BIOS image " + (dir() / "bios.bin").string() +
                         " holds no code (its first instruction, at the reset address, is zero), so the built-in "
                         "minimal kernel serves the BIOS calls instead\n"),
              std::string::npos) << r.out;
}

// One damaged line in settings.toml costs only its own setting: the others apply, the line is
// named, and the file stays where it is.
TEST_F(EntryBinary, DamagedSettingsLineCostsOnlyItsOwnSetting) {
    const std::string text = "[video]\nrenderer = \"soft\xffware\"\n[launcher]\nskip_launcher = true\n";
    psx_test::write_file(dir() / "settings.toml", text);
    const RunResult r = run({"--headless", "--bios", make_bios()});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("Settings file partly read: settings.toml has lines that could not be read; their "
                         "settings were not used this run, every other setting was:\nline 2: "),
              std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Settings file ignored"), std::string::npos) << r.out;
    EXPECT_EQ(psx_test::read_file(dir() / "settings.toml"), text);
    EXPECT_FALSE(fs::exists(dir() / "settings.toml.bad"));
}

// A cut-short image gets one verdict from the launcher's disc check and the start: refused by
// both when the boot program is cut off, let through by both (with the damage named) when the
// program is whole, and good for the whole image.
TEST_F(EntryBinary, LauncherDiscCheckAndTheStartAgreeOnCutShortImages) {
    ASSERT_NO_FATAL_FAILURE(make_hello_disc());
    const fs::path hello = psx_test::binary_dir() / "guest" / "hello" / "hello.exe";
    const std::string image = psx_test::read_file(dir() / "hello.iso");
    const size_t exe = image.find("PS-X EXE"), cnf = image.find("BOOT = cdrom:");
    ASSERT_NE(exe, std::string::npos);
    ASSERT_NE(cnf, std::string::npos);
    const size_t exe_end = exe + fs::file_size(hello), files_end = std::max(exe_end, cnf + 2048) / 2048 * 2048;
    ASSERT_LT(files_end, image.size()) << "the image must go on past its files for this test";
    struct Case {
        const char* what;
        size_t bytes;
        int verdict, check_code, start_code;
        std::string start_line;
    } cases[] = {
        {"whole", image.size(), 1, 0, 0, "tty: Hello from the guest"},
        {"program cut off", exe / 2048 * 2048 + 2048, 3, 1, 1, "ambertide: start refused (boot_file)"},
        {"files whole, image short", files_end, 2, 1, 0, "ambertide: The disc image is damaged (the image holds "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        psx_test::write_file(dir() / "cut.iso", image.substr(0, c.bytes));
        const std::string disc = (dir() / "cut.iso").string();
        RunResult r = run({"--launcher-disc-check", "--disc", disc});
        EXPECT_EQ(r.code, c.check_code) << r.out;
        EXPECT_NE(r.out.find(" verdict=" + std::to_string(c.verdict) + " "), std::string::npos) << r.out;
        r = run({"--headless", "--no-launcher", "--disc", disc});
        EXPECT_EQ(r.code, c.start_code) << r.out;
        EXPECT_NE(r.out.find(c.start_line), std::string::npos) << r.out;
    }
}

// PSX_LOAD_SLOT names what is wrong with the slot's file, kind by kind; a damaged mods/state.toml
// turns mods off for the run but leaves save states working (the slot is only empty).
TEST_F(EntryBinary, LoadSlotAtStartSaysWhatIsWrongWithTheSlot) {
    const Args args{"--headless", "--bios", make_bios()};
    // The zeroed BIOS holds no code, so the minimal kernel serves and its states are OpenBIOS's.
    const fs::path slot = dir() / "states" / "openbios" / "state_BFC00000_slot00.pst";
    const struct {
        const char* what;
        std::function<void()> plant;
        std::string line;
    } cases[] = {
        {"no file", [] {}, "(slot 1 is empty)"},
        {"empty file", [&] { psx_test::write_file(slot, ""); }, "(slot 1 cannot be used: the file is empty)"},
        {"10 bytes", [&] { psx_test::write_file(slot, "0123456789"); },
         "(slot 1 cannot be used: the file is too short to be a save state (10 bytes))"},
        {"folder", [&] { fs::create_directory(slot); }, "(slot 1 cannot be used: the file is a folder)"},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(slot.c_str(), 0644), 0); },
         "(slot 1 cannot be used: the file is not a regular file (a FIFO, device or socket))"},
        {"dangling link", [&] { fs::create_symlink(dir() / "gone.pst", slot); },
         "(slot 1 cannot be used: the file is a link to something that does not exist)"},
        {"damaged mods/state.toml",
         [&] { psx_test::write_file(dir() / "mods" / "state.toml", "format_version = 2\n[[feature]\n"); },
         "(slot 1 is empty)"},
    };
    ASSERT_EQ(run(args).code, 0);  // makes the save folder
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(slot);
        c.plant();
        RunResult r = run(args, {"PSX_LOAD_SLOT=1"});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("ambertide: PSX_LOAD_SLOT=1 could not be staged " + c.line), std::string::npos) << r.out;
    }
    RunResult r = run(args, {"PSX_LOAD_SLOT=1"});
    EXPECT_NE(r.out.find("ambertide: the game runs without mods this time; save states work as they do without mods"),
              std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("cannot establish save-state scope"), std::string::npos) << r.out;
}
