// Replays across host set-ups, with the real product: a replay recorded in a window (OpenGL
// renderer, its own X server, an audio device) is played back headless, with no window and no audio device, and
// must end in sync with exit code 0, as a scripted check of a good recording expects.
#include "tests/support/debug_client.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {

struct Playback {
    const char* name;
    std::vector<std::string> args;  // after the demo's own
    bool window;
    bool from_command_line;  // --replay and --replay-verdict instead of their switches
};

TEST(ReplayAcrossSetups, RecordedInAWindowPlaysBackInSyncElsewhere) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun rec;
    const fs::path replay = rec.dir() / "window.psxrpl";
    // Past the second state digest (every 60 frames), so more than the anchor's frame is compared.
    ASSERT_TRUE(rec.start(ProductRun::demo_args(),
                          {"PSX_REPLAY_RECORD_FILE=" + replay.string(), "PSX_REPLAY_RECORD_AT=30",
                           "PSX_REPLAY_RECORD_FRAMES=150", "PSX_REPLAY_EXIT_AT_END=1", "SDL_AUDIODRIVER=disk",
                           "SDL_DISK_AUDIO_FILE=" + (rec.dir() / "audio.raw").string()},
                          &x));
    ASSERT_EQ(rec.wait_exit(ProductRun::kRunBound), 0) << rec.log();
    ASSERT_TRUE(fs::exists(replay)) << rec.log();

    const Playback cases[] = {
        {"headless", {"--headless"}, false, false},
        {"in a window again", {}, true, false},
        {"headless, named on the command line, unpaced", {"--headless", "--replay-fast"}, false, true},
    };
    for (const Playback& c : cases) {
        SCOPED_TRACE(c.name);
        ProductRun play;
        const fs::path verdict = play.dir() / "verdict.json";
        std::vector<std::string> args = ProductRun::demo_args();
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<std::string> env = {"PSX_REPLAY_EXIT_AT_END=1"};
        if (c.from_command_line) {
            args.insert(args.end(), {"--replay", replay.string(), "--replay-verdict", verdict.string()});
        } else {
            env.push_back("PSX_REPLAY_FILE=" + replay.string());
            env.push_back("PSX_REPLAY_VERDICT=" + verdict.string());
        }
        ASSERT_TRUE(play.start(args, env, c.window ? &x : nullptr));
        EXPECT_EQ(play.wait_exit(ProductRun::kRunBound), 0) << play.log() << "\n" << read_file(verdict);
        const std::string v = read_file(verdict);
        EXPECT_NE(v.find("\"result\": \"in_sync\""), std::string::npos) << v;
        EXPECT_NE(v.find("\"digests_checked\": 3,"), std::string::npos) << v;
        EXPECT_NE(v.find("\"differing_ram_pages\": 0,"), std::string::npos) << v;
    }
}

}  // namespace

namespace {

// An observed route on the demo disc, as a tester runs one: the run ends by itself when the
// observation does, and its capture folder holds the drive's histories and the device events the
// session's own trace recorded; the log names the executable and its build.
TEST(ObservedRoute, LeavesTheDriveAndDeviceHistories) {
    ProductRun run;
    // A digital route is delivered to the player's pad as the player set it up: a digital one.
    run.write_settings("settings_format = 2\n[controller]\np1_mode = \"digital\"\n");
    const fs::path route = run.dir() / "neutral.route";
    write_file(route, psx_test::neutral_route(90));
    const fs::path capture = run.dir() / "capture";
    fs::create_directory(capture);
    std::vector<std::string> args = ProductRun::demo_args();
    args.push_back("--headless");
    const ProductRunResult r = run.run(args, {"PSX_INPUT_ROUTE_FILE=" + route.string(),
                                              "PSX_INPUT_ROUTE_CAPTURE_DIR=" + capture.string(),
                                              "PSX_INPUT_ROUTE_TRACE=1"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("input_route_complete: frames=90 "), std::string::npos) << r.out;
    const std::string tag = "input_route_capture: product=Gale_Harbor build=";
    const size_t at = r.out.find(tag);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string build = r.out.substr(at + tag.size(), 64);
    EXPECT_EQ(build.find_first_not_of("0123456789abcdef"), std::string::npos) << "a SHA-256 of the executable: " << build;
    EXPECT_EQ(r.out.find("product=release"), std::string::npos) << r.out;

    const std::string events = read_file(capture / "device-events.json");
    EXPECT_EQ(events.rfind("[{\"seq\":", 0), 0u) << events.substr(0, 200);
    EXPECT_NE(events.find("\"kind\":\"ISTAT_RAISE\""), std::string::npos) << "each VBlank raises its interrupt";
    EXPECT_NE(events.find("\"kind\":\"DMA_KICK\""), std::string::npos) << "the demo draws through DMA";
    // The kernel loads the demo without the drive's commands: the history is there and empty.
    EXPECT_TRUE(fs::exists(capture / "cd-commands.jsonl"));
}

}  // namespace

namespace {

// The launcher's "Record replay" choice, ticked and played as a player would: the session records
// from power-on into the replays folder, and closing the window keeps the whole replay.
TEST(LauncherRecordReplay, TheTickedChoiceRecordsTheSessionFromPowerOn) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    // A digital pad: a power-on replay of an analog pad diverges at its first frame (the playback
    // puts the port in analog mode at once, the recording's guest saw it still digital).
    run.write_settings("settings_format = 2\n[controller]\np1_mode = \"digital\"\n");
    // The launcher at 1100 x 1000, tall enough that the dashboard's column shows "Record replay"
    // (under the start-from list's replays) without scrolling; PLAY at the bottom right.
    ASSERT_TRUE(run.start({"--launcher", "--disc", ProductRun::demo_disc().string()},
                          {"VIZ_TEST_HIDDEN=1", "VIZ_SCRIPT=size:1100x1000;wait:5;click:469,801;wait:5;click:966,958;wait:600"},
                          &x));
    ASSERT_TRUE(run.wait_log("replay_recording: path=", kStartLimit)) << run.log();
    EXPECT_NE(run.log().find(" power_on=1 "), std::string::npos) << run.log();
    ASSERT_NE(run.wait_window(kStartLimit), 0u) << run.log();
    // Frames are on the screen (the cube's colours over the black backdrop): some were recorded.
    const Picture shown = run.wait_picture([](const Picture& p) { return !p.empty() && p.share(0x000000, p.whole()) < 0.95; }, kStartLimit);
    ASSERT_LT(shown.share(0x000000, shown.whole()), 0.95) << run.log();
    ASSERT_TRUE(run.close_window());
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
    std::vector<fs::path> kept;
    for (const fs::path& p : run.files_ending(".psxrpl"))
        if (p.filename().string().find(".partial.") == std::string::npos) kept.push_back(p);
    ASSERT_EQ(kept.size(), 1u) << run.log();
    EXPECT_EQ(kept[0].parent_path().filename(), "replays");
    // What was kept is a whole replay: it plays back to its end in sync.
    ProductRun play;
    play.write_settings("settings_format = 2\n[controller]\np1_mode = \"digital\"\n");
    std::vector<std::string> args = ProductRun::demo_args();
    args.push_back("--headless");
    const fs::path verdict = play.dir() / "verdict.json";
    const ProductRunResult r = play.run(
        args, {"PSX_REPLAY_FILE=" + kept[0].string(), "PSX_REPLAY_EXIT_AT_END=1", "PSX_REPLAY_VERDICT=" + verdict.string()});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(read_file(verdict).find("\"result\": \"in_sync\""), std::string::npos) << read_file(verdict);
}

}  // namespace

namespace {

// A recording aimed at a name that is taken (a file, a folder, a link, a FIFO) leaves it as it is
// and says why before the run ends with 5.
TEST(ReplayRecording, ATakenNameIsRefusedAloud) {
    ProductRun run;
    write_file(run.dir() / "taken.psxrpl", "the player's file");
    fs::create_directory(run.dir() / "folder.psxrpl");
    fs::create_symlink(run.dir() / "elsewhere", run.dir() / "link.psxrpl");
    ASSERT_EQ(::mkfifo((run.dir() / "fifo.psxrpl").c_str(), 0600), 0);
    struct Case {
        const char* name;
        const char* kind;
    } cases[] = {{"taken.psxrpl", "a file"}, {"folder.psxrpl", "a folder"}, {"link.psxrpl", "a link"}, {"fifo.psxrpl", "not a file"}};
    std::vector<std::string> args = ProductRun::demo_args();
    args.insert(args.begin(), "--headless");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = run.dir() / c.name;
        const ProductRunResult r = run.run(args, {"PSX_REPLAY_RECORD_FILE=" + target.string(), "PSX_REPLAY_RECORD_AT=5",
                                                  "PSX_REPLAY_EXIT_AT_END=1"});
        EXPECT_EQ(r.code, 5) << r.out;
        EXPECT_NE(r.out.find("replay: Replay not recorded: " + target.string() + " is already there (" + c.kind +
                             "), and a replay never replaces anything"),
                  std::string::npos)
            << r.out;
    }
    EXPECT_EQ(read_file(run.dir() / "taken.psxrpl"), "the player's file");
    EXPECT_FALSE(fs::exists(run.dir() / "elsewhere"));
}

// A player recording a replay sees the red REC indicator at the top right of the window, blinking
// (lit half of each second): the grabs wait for it lit and then for it dark, so a red patch of the
// game's own picture there would never pass the second wait.
TEST(ReplayRecording, TheWindowShowsABlinkingRecIndicator) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    ASSERT_TRUE(run.start(ProductRun::demo_args(),
                          {"PSX_REPLAY_RECORD_FILE=" + (run.dir() / "rec.psxrpl").string(), "PSX_REPLAY_RECORD_AT=5"}, &x));
    const auto rec_red = [](const Picture& p) {
        if (p.empty()) return -1.0;
        return p.share_near(0xE8262A, 24, Rect{p.width * 3 / 5, 0, p.width - p.width * 3 / 5, p.height / 8});
    };
    const Picture lit = run.wait_picture([&](const Picture& p) { return rec_red(p) > 0.01; }, kReactLimit);
    EXPECT_GT(rec_red(lit), 0.01) << run.log();
    const Picture dark = run.wait_picture([&](const Picture& p) { return rec_red(p) >= 0 && rec_red(p) < 0.001; },
                                          kReactLimit);
    EXPECT_LT(rec_red(dark), 0.001) << run.log();
    run.signal(SIGTERM);
    run.wait_exit(ProductRun::kRunBound);
}

// A replay whose whole-file checksum entry lost its name to one damaged byte (it would read as an
// entry to skip) is refused as damaged instead of playing; the intact file plays in sync.
TEST(ReplayPlayback, AChecksumEntryWithADamagedTagIsRefused) {
    ProductRun run;
    const std::string digital = "settings_format = 2\n[controller]\np1_mode = \"digital\"\n";
    run.write_settings(digital);
    std::vector<std::string> args = ProductRun::demo_args();
    args.insert(args.begin(), "--headless");
    const ProductRunResult rec =
        run.run(args, {"PSX_REPLAY_RECORD_BOOT=1", "PSX_REPLAY_RECORD_FRAMES=40", "PSX_REPLAY_EXIT_AT_END=1"});
    ASSERT_EQ(rec.code, 0) << rec.out;
    const std::vector<fs::path> made = run.files_ending(".psxrpl");
    ASSERT_EQ(made.size(), 1u) << rec.out;
    const std::string good = read_file(made[0]);
    ASSERT_GT(good.size(), 28u) << rec.out;
    // The checksum entry: tag 0x8000030A, four bytes of payload, the last entry of the extension.
    const auto le32 = [&](size_t at) {
        return uint32_t((uint8_t)good[at] | (uint8_t)good[at + 1] << 8 | (uint8_t)good[at + 2] << 16 |
                        (uint32_t)(uint8_t)good[at + 3] << 24);
    };
    size_t tag_at = 0;
    for (size_t at = 28, end = 28 + le32(24); at + 8 <= end; at += 8 + ((le32(at + 4) + 3u) & ~3u))
        if (le32(at) == 0x8000030Au) tag_at = at;
    ASSERT_NE(tag_at, 0u);
    std::string damaged = good;
    damaged[tag_at] ^= 0x04;  // 0x8000030E, a tag nobody knows
    write_file(run.dir() / "damaged.psxrpl", damaged);
    struct Case {
        fs::path file;
        int code;
        const char* said;
    } cases[] = {{made[0], 0, "\"result\": \"in_sync\""},
                 {run.dir() / "damaged.psxrpl", 4, "replay: Replay not played: file checksum missing (the file is damaged)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        ProductRun play;
        play.write_settings(digital);
        const fs::path verdict = play.dir() / "verdict.json";
        const ProductRunResult r = play.run(args, {"PSX_REPLAY_FILE=" + c.file.string(), "PSX_REPLAY_EXIT_AT_END=1",
                                                   "PSX_REPLAY_VERDICT=" + verdict.string()});
        const std::string v = read_file(verdict);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_NE((r.out + v).find(c.said), std::string::npos) << r.out << "\n" << v;
        if (c.code != 0) {
            EXPECT_EQ(v.find("in_sync"), std::string::npos) << v;
        }
    }
}

}  // namespace

namespace {

// A scripted power-on recording with the testers' switches: a seeded test pattern drives player
// 1 and is named in the replay's product text, the state digests are printed part by part with
// their times, and every frame's host time and guest cycles reach the frame-time log at exit;
// the recording then plays back in sync.
TEST(ReplayRecording, TestersSwitchesSeedInputSplitDigestsAndLogFrameTimes) {
    ProductRun run;
    // A digital pad, as a power-on replay needs (see TheTickedChoiceRecordsTheSessionFromPowerOn).
    const std::string digital = "settings_format = 2\n[controller]\np1_mode = \"digital\"\n";
    run.write_settings(digital);
    const fs::path times = run.dir() / "times.csv";
    std::vector<std::string> args = ProductRun::demo_args();
    args.insert(args.begin(), "--headless");
    const ProductRunResult r =
        run.run(args, {"PSX_REPLAY_RECORD_BOOT=1", "PSX_REPLAY_RECORD_FRAMES=130", "PSX_REPLAY_EXIT_AT_END=1",
                       "PSX_REPLAY_TEST_INPUT_SEED=12345", "PSX_REPLAY_DIGEST_PARTS=1",
                       "PSX_REPLAY_FRAME_TIMES=" + times.string()});
    ASSERT_EQ(r.code, 0) << r.out;
    const std::vector<fs::path> replays = run.files_ending(".psxrpl");
    ASSERT_EQ(replays.size(), 1u) << r.out;
    const fs::path replay = replays[0];
    EXPECT_NE(read_file(replay).find("input_seed=12345\n"), std::string::npos);
    EXPECT_NE(r.out.find("replay_digest_parts: cpu="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" clock_irq="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("replay_digest_us: core="), std::string::npos) << r.out;

    const std::string log = read_file(times);
    ASSERT_EQ(log.rfind("vblank,us,state,cycles,pal\n", 0), 0u) << log.substr(0, 200);
    size_t rows = 0, recording = 0, with_cycles = 0, at = log.find('\n') + 1;
    for (size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        unsigned long long index = 0, us = 0, cycles = 0;
        unsigned state = 9, pal = 9;
        ASSERT_EQ(std::sscanf(log.c_str() + at, "%llu,%llu,%u,%llu,%u", &index, &us, &state, &cycles, &pal), 5)
            << log.substr(at, end - at);
        EXPECT_EQ(index, rows);
        EXPECT_EQ(pal, 0u) << "the demo is NTSC";
        recording += state == 2;
        with_cycles += cycles > 0;
        rows++;
    }
    EXPECT_GE(rows, 129u) << "the boundaries after the first, up to the recording's end";
    EXPECT_GE(recording, 120u) << "the frames recorded carry the recording state";
    EXPECT_GE(with_cycles, rows - 1) << "the guest ran between boundaries";

    ProductRun play;
    play.write_settings(digital);
    const fs::path verdict = play.dir() / "verdict.json";
    ASSERT_TRUE(play.start(args, {"PSX_REPLAY_FILE=" + replay.string(), "PSX_REPLAY_EXIT_AT_END=1",
                                  "PSX_REPLAY_VERDICT=" + verdict.string()}));
    EXPECT_EQ(play.wait_exit(ProductRun::kRunBound), 0) << play.log();
    EXPECT_NE(read_file(verdict).find("\"result\": \"in_sync\""), std::string::npos) << read_file(verdict);
}

// The rollback self-check on the running demo: before each load it names the interrupt check the
// guest last made (a RAM address, a real cycle) and the counters since; the two later passes of a
// window resume from the same restored state, so they report the same interrupt counters, and the
// window passes.
TEST(RollbackSelfCheckRun, EachLoadReportsTheGuestsInterruptChecks) {
    ProductRun run;
    std::vector<std::string> args = ProductRun::demo_args();
    args.insert(args.begin(), "--headless");
    ASSERT_TRUE(run.start(args, {"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_SPAN=4", "PSX_RB_SELFCHECK_PRIME=0"}));
    const bool passed = run.wait_log("ambertide: selfcheck win#1 PASS", kStartLimit);
    run.signal(SIGTERM);
    run.wait_exit(kReactLimit);
    ASSERT_TRUE(passed) << run.log();
    const std::string log = run.log();
    std::string counters[4];
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE(pass);
        const std::string head = "ambertide: selfcheck win#1 load ambient pre pass=" + std::to_string(pass) + " via=present ";
        const size_t at = log.find(head);
        ASSERT_NE(at, std::string::npos) << log;
        const std::string line = log.substr(at, log.find('\n', at) - at);
        unsigned dirty = 0, resume = 0, pc = 0, fast = 0;
        unsigned long long cycle = 0, checks = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + head.size(),
                              "dirty_resume=%x irq_resume=%x irq_chk_pc=%x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u", &dirty,
                              &resume, &pc, &cycle, &checks, &fast),
                  6)
            << line;
        EXPECT_EQ(pc >> 24, 0x80u) << "a check point in the demo's code: " << line;
        EXPECT_GT(cycle, 0u) << line;
        EXPECT_NE(cycle, ~0ull) << "the guest made checks since the last load: " << line;
        EXPECT_GT(fast, 0u) << line;
        // The code generation is the host's own count (each load's RAM restore moves it).
        counters[pass] = line.substr(head.size(), line.find(" code_gen=") - head.size());
    }
    EXPECT_EQ(counters[2], counters[3]);
}

// A tool-assisted run resumed where its disc set lies in another folder: the relocation document
// names the moved cue sheet by the digest of its tracks (SHA-256 over the sheet's digest and each
// track file's, in hex, one per line), and the run resumes from its state on the moved disc; the
// same document naming the disc by another digest ends the run with code 2.
TEST(ResumedRoute, AMovedDiscIsNamedByItsDigest) {
    ProductRun run;
    run.write_settings("settings_format = 2\n[controller]\np1_mode = \"digital\"\n");
    const fs::path old_dir = run.dir() / "old", new_dir = run.dir() / "new";
    fs::create_directory(old_dir);
    fs::copy_file(ProductRun::demo_disc(), old_dir / "demo.iso");
    write_file(old_dir / "demo.cue", "FILE \"demo.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    write_file(run.dir() / "game.toml", "[game]\nname = \"Demo\"\nid = \"demo\"\nexe = \"" +
                                            (ProductRun::demo_disc().parent_path() / "demo.exe").string() + "\"\ndiscs = [\"" +
                                            (old_dir / "demo.cue").string() + "\"]\n\n[recompiler]\nseeds = \"seeds.toml\"\n");
    const fs::path route = run.dir() / "neutral.route", state = run.dir() / "resume.state";
    write_file(route, neutral_route(90));
    const std::string route_env = "PSX_INPUT_ROUTE_FILE=" + route.string();
    auto args = [](const fs::path& disc) {
        return std::vector<std::string>{"--headless", "--no-launcher", "--game", "game.toml", "--disc", disc.string()};
    };
    ASSERT_TRUE(run.start(args(old_dir / "demo.cue"),
                          {route_env, "PSX_TAS_SAVE_STATE_AT=30", "PSX_TAS_SAVE_STATE_PATH=" + state.string()}));
    const bool saved = run.wait_log("tas-stateio: resume state saved at route frame 30", kStartLimit);
    run.signal(SIGTERM);
    run.wait_exit(kReactLimit);
    ASSERT_TRUE(saved) << run.log();
    fs::rename(old_dir, new_dir);

    auto sha = [](const fs::path& p) { return run_capture("sha256sum '" + p.string() + "' | cut -c1-64 | tr -d '\\n'"); };
    const std::string tracks = run_capture("{ printf %s " + sha(new_dir / "demo.cue") + "; printf '\\n%s' " +
                                           sha(new_dir / "demo.iso") + "; } | sha256sum | cut -c1-64 | tr -d '\\n'");
    ASSERT_EQ(tracks.size(), 64u) << tracks;
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right ? "named by its tracks' digest" : "named by the image file's own digest");
        write_file(run.dir() / "relocation.txt", "PSX-ROSTER-RELOCATION-1\n" + sha(run.dir() / "game.toml") + "\n" + sha(route) +
                                                     "\n1\n1\t" + (right ? tracks : sha(new_dir / "demo.iso")) + "\t" +
                                                     (old_dir / "demo.cue").string() + "\t" + (new_dir / "demo.cue").string() + "\n");
        const std::vector<std::string> env = {route_env, "PSX_TAS_RESUME_STATE=" + state.string(),
                                              "PSX_TAS_RESUME_COMPATIBLE_BUILD=1",
                                              "PSX_TAS_RESUME_DISC_RELOCATION=" + (run.dir() / "relocation.txt").string()};
        if (!right) {
            const ProductRunResult r = run.run(args(new_dir / "demo.cue"), env);
            EXPECT_EQ(r.code, 2) << r.out;
            EXPECT_NE(r.out.find("tas-stateio: disc resource relocation rejected\n"), std::string::npos) << r.out;
            continue;
        }
        ASSERT_TRUE(run.start(args(new_dir / "demo.cue"), env));
        const bool resumed = run.wait_log("tas-stateio: resuming at route frame 30", kStartLimit) &&
                             run.wait_log("savestate: LOADED an image in memory", kReactLimit);
        run.signal(SIGTERM);
        run.wait_exit(kReactLimit);
        EXPECT_TRUE(resumed) << run.log();
        EXPECT_EQ(run.log().find("relocation rejected"), std::string::npos) << run.log();
    }
}

}  // namespace

namespace {

// The length in characters of the notice the save-state panel shows, read off the window: the
// notice band (its colour spans the panel's width) gives the panel's place and scale, and the
// notice's accent-coloured text ends 8 panel pixels a character after x = 32. -1 without a band.
int panel_notice_chars(const Picture& p) {
    if (p.empty()) return -1;
    constexpr uint32_t kBand = 0x3A3218, kAccent = 0xFFD24D;
    auto near = [](uint32_t a, uint32_t b, int tol) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tol) return false;
        return true;
    };
    int top = -1, bottom = -1, left = p.width, right = -1;
    for (int y = p.height / 2; y < p.height; ++y) {
        int n = 0, l = p.width, r = -1;
        for (int x = 0; x < p.width; ++x)
            if (near(p.at(x, y), kBand, 10)) ++n, l = std::min(l, x), r = std::max(r, x);
        if (n > p.width / 3) {
            if (top < 0) top = y;
            bottom = y, left = std::min(left, l), right = std::max(right, r);
        }
    }
    if (top < 0) return -1;
    const double scale = (right - left + 1) / 640.0;
    int text_right = -1;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (near(p.at(x, y), kAccent, 48)) text_right = std::max(text_right, x);
    if (text_right < 0) return 0;
    return (int)std::ceil(((text_right - left + 1) / scale - 32) / 8.0);
}

// The notice `text` on the window's panel (its length, give or take the last glyph's margin).
bool shows_notice(ProductRun& run, const std::string& text) {
    const int want = (int)text.size();
    const Picture p = run.wait_picture([&](const Picture& q) { return std::abs(panel_notice_chars(q) - want) <= 1; },
                                       kReactLimit);
    return std::abs(panel_notice_chars(p) - want) <= 1;
}

std::vector<fs::path> exports(const ProductRun& run) {
    std::vector<fs::path> out;
    for (const fs::path& p : run.files_ending(".psxrpl"))
        if (p.parent_path().filename() == "replays") out.push_back(p);
    return out;
}

// Records a slot replay with the record key, pressed twice; `meanwhile` runs between the presses.
void record_slot_replay(ProductRun& run, const std::function<void()>& meanwhile = {}) {
    ASSERT_TRUE(run.press("F12"));
    ASSERT_TRUE(run.wait_log("replay_recording: path=", kReactLimit)) << run.log();
    if (meanwhile) {
        ASSERT_NO_FATAL_FAILURE(meanwhile());
    }
    ASSERT_TRUE(run.press("F12"));
    ASSERT_TRUE(run.wait_log("replay_recorded: path=", kReactLimit)) << run.log();
}

// Starts the demo in a window and records a slot replay with the record key, pressed twice.
void start_and_record_slot_replay(ProductRun& run, const XServer& x, const std::vector<std::string>& env) {
    ASSERT_TRUE(run.start(ProductRun::demo_args(), env, &x));
    ASSERT_NE(run.wait_window(kStartLimit), 0u) << run.log();
    const Picture shown = run.wait_picture([](const Picture& p) { return !p.empty() && p.share(0x000000, p.whole()) < 0.95; }, kStartLimit);
    ASSERT_LT(shown.share(0x000000, shown.whole()), 0.95) << run.log();
    ASSERT_NO_FATAL_FAILURE(record_slot_replay(run));
}

// A player records a replay with the record key, then on the save-state panel's replay page
// plays it (in sync), exports it, renames it (the next export takes the new name) and deletes
// it, with each step's notice on the panel.
TEST(ReplayPage, APlayerPlaysExportsRenamesAndDeletesASlotReplay) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    ASSERT_NO_FATAL_FAILURE(start_and_record_slot_replay(
        run, x, {"SDL_AUDIODRIVER=disk", "SDL_DISK_AUDIO_FILE=" + (run.dir() / "audio.raw").string()}));
    std::vector<fs::path> slots = run.files_ending("_slot01.psxrpl");
    ASSERT_EQ(slots.size(), 1u) << run.log();
    const fs::path slot = slots[0];

    ASSERT_TRUE(run.press("F7"));
    ASSERT_TRUE(run.press("Tab"));
    ASSERT_TRUE(run.press("Return"));
    ASSERT_TRUE(run.wait_log("replay_playing: path=" + slot.string(), kReactLimit)) << run.log();
    ASSERT_TRUE(run.wait_log("replay_end: ", kReactLimit)) << run.log();
    EXPECT_NE(run.log().find("replay_end: frames="), std::string::npos);
    EXPECT_NE(run.log().find(" result=in_sync "), std::string::npos) << run.log();

    ASSERT_TRUE(run.press("F7"));  // the panel opens on the page it was left on
    ASSERT_TRUE(run.press("e"));
    EXPECT_TRUE(shows_notice(run, "Replay exported to the saves/replays folder")) << run.log();
    std::vector<fs::path> out = exports(run);
    ASSERT_EQ(out.size(), 1u) << run.log();
    EXPECT_EQ(out[0].filename().string().rfind("Replay - 0_", 0), 0u) << out[0] << ": named after the recording";
    EXPECT_EQ(read_file(out[0]), read_file(slot));

    // F2 starts from the recorded name; typing adds to it. (XTest's quick presses of one key read
    // as a held key's repeats, which the name does not take, so the test types no key twice in a row.)
    ASSERT_TRUE(run.press("F2"));
    for (const char* k : {"space", "b", "o", "s", "space", "r", "u", "n"}) ASSERT_TRUE(run.press(k)) << k;
    ASSERT_TRUE(run.press("Return"));
    EXPECT_TRUE(shows_notice(run, "Replay renamed")) << run.log();
    ASSERT_TRUE(run.press("e"));
    const fs::path renamed = out[0].parent_path() / (out[0].stem().string() + " bos run.psxrpl");
    ASSERT_TRUE(poll_until([&] { return fs::exists(renamed); }, kReactLimit)) << [&] {
        std::string all;
        for (const fs::path& p : exports(run)) all += p.filename().string() + "\n";
        return all;
    }();

    ASSERT_TRUE(run.press("Delete"));
    EXPECT_TRUE(shows_notice(run, "Press Delete / Triangle again to delete this replay")) << run.log();
    EXPECT_TRUE(fs::exists(slot));
    ASSERT_TRUE(run.press("Delete"));
    EXPECT_TRUE(shows_notice(run, "Replay deleted")) << run.log();
    EXPECT_FALSE(fs::exists(slot));
    EXPECT_EQ(exports(run).size(), 2u) << "the exports stay";

    ASSERT_TRUE(run.press("Escape"));
    ASSERT_TRUE(run.close_window());
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
}

// The replay page's footer shows the Triangle glyph (DELETE), which the states page has not.
bool shows_replay_page(const Picture& p) {
    return !p.empty() && p.share_near(0x5FE0B0, 12, p.whole()) * p.width * p.height > 20;
}

// A keyboard player's bound pad keys drive the panel as a gamepad's buttons do: W (R1) switches
// to the replay page; S, the panel's own export key, exports and does not also close the panel
// as the Circle it is bound to.
TEST(ReplayPage, AKeyboardPlayersBoundKeysSwitchPagesAndSExportsWithoutClosing) {
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    ASSERT_NO_FATAL_FAILURE(start_and_record_slot_replay(run, x, {}));

    ASSERT_TRUE(run.press("F7"));
    const Picture states = run.wait_picture([](const Picture& p) { return !p.empty() && p.share_near(0x0F1118, 4, p.whole()) > 0.05; }, kReactLimit);
    ASSERT_GT(states.share_near(0x0F1118, 4, states.whole()), 0.05) << "the panel did not open";
    ASSERT_FALSE(shows_replay_page(states)) << "the panel opens on the states page";
    ASSERT_TRUE(run.key("w", true));
    EXPECT_TRUE(shows_replay_page(run.wait_picture(shows_replay_page, kReactLimit))) << "W (R1) did not switch pages";
    ASSERT_TRUE(run.key("w", false));

    ASSERT_TRUE(run.key("s", true));
    EXPECT_TRUE(shows_notice(run, "Replay exported to the saves/replays folder")) << run.log();
    EXPECT_EQ(exports(run).size(), 1u) << run.log();
    ASSERT_TRUE(run.press("Delete"));
    EXPECT_TRUE(shows_notice(run, "Press Delete / Triangle again to delete this replay")) << "the panel closed";
    ASSERT_TRUE(run.key("s", false));

    ASSERT_TRUE(run.press("Escape"));
    ASSERT_TRUE(run.close_window());
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
}

}  // namespace

namespace {

// A field of one port's pad in the debug server's pad status: 1 when true, 0 when false, -1
// without an answer.
int pad_field(int port, int slot, const std::string& field) {
    const std::string a = debug_ask(port, "{\"cmd\":\"pad_status\"}\n");
    const size_t from = a.find("\"slot" + std::to_string(slot) + "\":{");
    if (from == std::string::npos) return -1;
    const size_t at = a.find("\"" + field + "\":", from);
    if (at == std::string::npos || at > a.find('}', from)) return -1;
    return a.compare(at + field.size() + 3, 4, "true") == 0 ? 1 : 0;
}

// A player records a replay of a two-player game with port 2 empty, then plays it from the
// replay page in a session with an analog pad in port 2: while it plays, port 2 stays empty and
// the replay ends in sync; afterwards the game finds the player's pad there again. The port_pair
// guest prints each port's device id when it changes (73 an analog pad, FF an empty port).
TEST(ReplayPage, APlaybackRunsUnderTheRecordingsPortsAndGivesThePlayersBack) {
    const fs::path exe = binary_dir() / "guest/port_pair/port_pair.exe";
    if (!fs::exists(exe)) GTEST_SKIP() << "the MIPS cross compiler builds port_pair";
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ProductRun run;
    const std::string disc = run.make_exe_disc(exe, "PAIR.EXE");
    ASSERT_FALSE(disc.empty()) << "genisoimage is needed";
    write_file(run.dir() / "game.toml", "[game]\nname = \"Gale Harbor\"\nid = \"PAIR\"\nplayers = 2\nexe = \"PAIR.EXE\"\n"
                                        "load_address = \"0x80010000\"\ntext_size = \"0x2000\"\n\n[recompiler]\nseeds = \"seeds.txt\"\n");
    const std::vector<std::string> args = {"--no-launcher", "--disc", disc};
    const std::string cards = "[memcard]\ndir = \"cards\"\n";
    const std::string port2_pad = "tty: port 2 id 00000073";

    run.write_settings(cards + "[controller]\np2_device = \"none\"\n");
    int port = run.start_debug(args, {}, &x);
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("tty: port 2 id 000000FF", kStartLimit)) << run.log();
    ASSERT_NE(run.wait_window(kReactLimit), 0u) << run.log();
    // Past the second state digest (every 60 frames): the playback lasts long enough to be looked
    // at, and more than the anchor is compared.
    ASSERT_NO_FATAL_FAILURE(record_slot_replay(run, [&] {
        const long long from = debug_frame(port);
        ASSERT_GE(from, 0) << run.log();
        ASSERT_TRUE(poll_until([&] { return debug_frame(port) >= from + 200 || !run.running(); }, kReactLimit)) << run.log();
    }));
    ASSERT_TRUE(run.close_window());
    ASSERT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
    const std::vector<fs::path> slots = run.files_ending("_slot01.psxrpl");
    ASSERT_EQ(slots.size(), 1u) << run.log();

    run.write_settings(cards + "[controller]\np2_device = \"keyboard\"\np2_mode = \"analog\"\n");
    port = run.start_debug(args, {}, &x);
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log(port2_pad, kStartLimit)) << "the player's own pad: " << run.log();
    ASSERT_NE(run.wait_window(kReactLimit), 0u) << run.log();
    ASSERT_TRUE(run.press("F7"));
    ASSERT_TRUE(run.press("Tab"));
    ASSERT_TRUE(run.press("Return"));
    const std::string playing = "replay_playing: path=" + slots[0].string();
    ASSERT_TRUE(run.wait_log(playing, kReactLimit)) << run.log();
    // Looked at more than once while it plays: a setting put back at a later frame fails too.
    int looks = 0;
    while (run.running() && looks < 3) {
        const int connected = pad_field(port, 1, "connected");
        if (run.log().find("replay_end: ") != std::string::npos) break;
        EXPECT_EQ(connected, 0) << "look " << looks << " during the playback";
        ++looks;
    }
    EXPECT_GT(looks, 0) << "the playback ended before it was looked at";
    ASSERT_TRUE(run.wait_log("replay_end: ", kReactLimit)) << run.log();
    const std::string log = run.log();
    const size_t start = log.find(playing), end = log.find("replay_end: ");
    EXPECT_NE(log.find(" result=in_sync ", end), std::string::npos) << log;
    EXPECT_EQ(log.find("Replay may go out of sync"), std::string::npos) << log;
    EXPECT_EQ(log.find(port2_pad, start), log.find(port2_pad, end)) << "the game found a pad in port 2 during the playback";

    ASSERT_TRUE(poll_until([&] { return run.log().find(port2_pad, end) != std::string::npos || !run.running(); }, kReactLimit))
        << "the game never found the player's pad in port 2 again: " << run.log();
    EXPECT_EQ(pad_field(port, 1, "connected"), 1);
    EXPECT_EQ(pad_field(port, 1, "analog"), 1);

    ASSERT_TRUE(run.close_window());
    EXPECT_EQ(run.wait_exit(kReactLimit), 0) << run.log();
}

}  // namespace
