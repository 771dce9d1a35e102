// Command line, game mode and netplay configuration of the process entry: tables of argument
// lists and environments against the values the start-up steps act on.
#include "host/startup/game_mode.h"
#include "host/input/netplay_start_diag.h"
#include "exec/scheduler.h"
#include "host/input/netplay_stub.h"
#include "host/netplay/netplay_exit_reason.h"
#include "host/input/player_devices.h"
#include "host/startup/startup_cli.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds argument lists, environment variables and hand-built inputs to the start-up code and
// compares the resulting records and messages with expected values. For the command line, `parse`
// fills a `Parsed` with both records the parser writes, the start-up options and the netplay
// configuration, and most of those tests then read the `refusal` text. The remaining tests call
// game mode detection, the netplay defaults and seat check, the rollback functions, the
// start-button diagnostics and the digest tagging directly. Tests that set environment variables
// unset them again, since the environment is shared by the whole process.
struct Parsed {
    StartupCli cli;
    PsxNetplayConfig net{};
};

// Takes the list by value because the parser wants writable `char*` arguments, which point into
// these strings and must stay valid during the call.
Parsed parse(std::vector<std::string> args) {
    // The program name goes in before any pointer is collected: inserting moves the strings, and
    // pointers taken earlier could be left dangling.
    args.insert(args.begin(), "prog");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    Parsed p;
    // The defaults must come first, so that options which are not given keep a defined value after
    // parsing.
    psx_netplay_config_defaults(&p.net);
    startup_cli_parse((int)argv.size(), argv.data(), p.cli, p.net);
    return p;
}

}  // namespace

TEST(EntryCli, DiscPathWithSpacesIsJoinedBackWhenItExists) {
    psx_test::TempDir dir;
    const std::string disc = (dir / "My Game Disc.cue").string();
    // The file only has to exist for the joined path to be accepted; its content plays no part.
    psx_test::write_file(disc, "x");
    const std::string stem = (dir / "My").string();
    // "My", "Game" and "Disc.cue" joined with spaces name the file that exists. The joining must
    // stop there, so that `--headless` is still read as an option.
    Parsed p = parse({"--disc", stem, "Game", "Disc.cue", "--headless"});
    EXPECT_EQ(p.cli.disc_path, disc);
    EXPECT_TRUE(p.cli.headless);
    EXPECT_FALSE(p.cli.bios_chosen);

    // Not on disk: the first word alone; the next word is a stray word, refused by name rather
    // than taken as the BIOS.
    Parsed q = parse({"--disc", (dir / "No").string(), "Such", "Disc.cue"});
    EXPECT_EQ(q.cli.disc_path, (dir / "No").string());
    EXPECT_FALSE(q.cli.bios_chosen);
    // `rfind` with position 0 is a starts-with test, so the wording after the colon is left open.
    EXPECT_EQ(q.cli.refusal.rfind("unexpected argument Such: ", 0), 0u) << q.cli.refusal;
}

TEST(EntryCli, OptionTable) {
    psx_test::TempDir dir;
    // A `.bin` file is told apart by size: this one has 2352 x 4 = 9408 bytes and counts as a
    // disc, the next has 524288 and counts as a BIOS image.
    psx_test::write_file(dir / "game.bin", std::string(2352 * 4, '\0'));  // not BIOS-sized: a disc
    psx_test::write_file(dir / "bios.bin", std::string(524288, '\0'));
    psx_test::write_file(dir / "extra.txt", "notes");
    const std::string disc_bin = (dir / "game.bin").string(), bios_bin = (dir / "bios.bin").string();
    const std::string extra = (dir / "extra.txt").string();
    // The expected state after parsing. A renderer of -1 means that none was chosen, and
    // `no_launcher` is also expected for the headless, hidden-window and plug-in audit switches.
    struct Case {
        std::vector<std::string> args;
        int renderer;
        std::string bios;
        bool bios_chosen;
        bool no_launcher;
        size_t warnings;
        std::string disc;     // "" = none
        std::string refusal;  // "" = the command line is usable
    };
    const std::string def = "bios/SCPH1001.BIN";
    // A refusal does not undo what else was read: after `--renderer opengl --renderer metal` the
    // renderer stays 1, and `--dsic x.iso` still yields the disc. With two unknown options the
    // first one is reported. An option name is not accepted as a value, so in `--renderer
    // --headless` the second word still acts as a switch. `--bios` replaces a bare BIOS image,
    // while a second bare file is refused.
    const Case cases[] = {
        {{"--renderer", "opengl", "--renderer", "metal"}, 1, def, false, false, 0, "",
         "--renderer metal: not a renderer (software, opengl or vulkan)"},
        {{"--renderer", "vulkan"}, 2, def, false, false, 0, "", ""},
        {{"--renderer"}, -1, def, false, false, 0, "", "option --renderer needs a value (NAME)"},
        {{"--bios"}, -1, def, false, false, 0, "", "option --bios needs a value (FILE)"},
        {{"--renderer", "--headless"}, -1, def, false, true, 0, "", "option --renderer needs a value (NAME)"},
        {{bios_bin, extra}, -1, bios_bin, true, false, 0, "",
         "unexpected argument " + extra + ": a BIOS image (" + bios_bin + ") is already given"},
        {{bios_bin, "--bios", "x.bin"}, -1, "x.bin", true, false, 0, "", ""},
        // A word after the options that names nothing: refused by its name, never the BIOS.
        {{"--disc", "demo.iso", "extra.txt"}, -1, def, false, false, 0, "demo.iso",
         "unexpected argument extra.txt: no such file (a BIOS image or a disc image was expected)"},
        {{"--hidden-window"}, -1, def, false, true, 0, "", ""},
        {{"--headless-opengl", "--unknown"}, -1, def, false, true, 0, "", "unknown option --unknown"},
        {{"--dsic", "x.iso", "--disk", "y.iso"}, -1, def, false, false, 0, "x.iso", "unknown option --dsic"},
        {{"-h"}, -1, def, false, false, 0, "", "unknown option -h"},
        {{"--audit-mod-plugins", "--no-launcher"}, -1, def, false, true, 0, "", ""},
        // A bare disc image is the disc, whatever comes first; a BIOS-sized .bin stays the BIOS.
        {{"game.cue"}, -1, def, false, false, 0, "game.cue", ""},
        {{"GAME.CHD", bios_bin}, -1, bios_bin, true, false, 0, "GAME.CHD", ""},
        {{"x.iso", "y.img"}, -1, def, false, false, 0, "x.iso",
         "unexpected argument y.img: a disc image (x.iso) is already given"},
        {{disc_bin}, -1, def, false, false, 0, disc_bin, ""},
        {{bios_bin, "g.cue"}, -1, bios_bin, true, false, 0, "g.cue", ""},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(p.cli.renderer, c.renderer);
        EXPECT_EQ(p.cli.bios_path, c.bios);
        EXPECT_EQ(p.cli.bios_chosen, c.bios_chosen);
        EXPECT_EQ(p.cli.no_launcher, c.no_launcher);
        EXPECT_EQ(p.cli.warnings.size(), c.warnings);
        EXPECT_EQ(p.cli.has_disc, !c.disc.empty());
        EXPECT_EQ(p.cli.disc_path, c.disc);
        EXPECT_EQ(p.cli.refusal, c.refusal);
    }
}

TEST(EntryCli, UsageNamesEveryOptionThePassTakes) {
    const std::string usage = startup_cli_usage("Gale_Harbor");
    const std::vector<std::string> options = {
        "--replay", "--replay-verdict", "--replay-fast", "--bios", "--game", "--disc", "--debug-port",
        "--memcard-dir", "--renderer", "--window-title", "--netplay-query", "--launcher-disc-check",
        "--launcher", "--no-launcher", "--game-mode", "--no-game-mode", "--headless-opengl", "--headless",
        "--hidden-window", "--netplay", "--net-slot", "--net-input-player", "--net-bind", "--net-peer",
        "--net-delay", "--net-session-id", "--help"};
    for (const std::string& o : options) {
        SCOPED_TRACE(o);
        // The spaces on both sides make the match exact: without the trailing one, `--headless`
        // would be found inside `--headless-opengl` even if it had no entry of its own.
        EXPECT_NE(usage.find("  " + o + " "), std::string::npos);
        // Given with a value, each is taken without a refusal; after a switch the "1" is a stray
        // word, refused as such.
        Parsed p = parse({o, o == "--renderer" ? "opengl" : "1"});
        EXPECT_TRUE(p.cli.refusal.empty() || p.cli.refusal.rfind("unexpected argument 1: no such file", 0) == 0)
            << p.cli.refusal;
    }
    EXPECT_TRUE(parse({"--help"}).cli.help);
}

// The usage line names the program as the player invoked it: a renamed copy or a path shows its
// own file name, never a placeholder.
TEST(EntryCli, UsageNamesTheProgramAsInvoked) {
    struct Case {
        std::vector<std::string> argv;  // argv[0] first; empty: no arguments at all
        const char* first_line;
    } cases[] = {
        {{"/opt/games/Gale_Harbor", "--help"}, "usage: Gale_Harbor [options] [BIOS image | disc image]"},
        {{"./My Port", "--help"}, "usage: My Port [options] [BIOS image | disc image]"},
        {{"Harbor"}, "usage: Harbor [options] [BIOS image | disc image]"},
        {{""}, "usage: Gale_Harbor [options] [BIOS image | disc image]"},
        {{}, "usage: Gale_Harbor [options] [BIOS image | disc image]"},
    };
    // Not const, because `argv` needs writable pointers into the row's strings.
    for (Case& c : cases) {
        std::vector<char*> argv;
        for (auto& a : c.argv) argv.push_back(a.data());
        // C promises a null pointer after the last argument. It is left out of the count passed
        // below, so the empty row is parsed with a count of 0 and still has a valid array.
        argv.push_back(nullptr);
        StartupCli cli;
        PsxNetplayConfig net;
        psx_netplay_config_defaults(&net);
        startup_cli_parse(static_cast<int>(c.argv.size()), argv.data(), cli, net);
        const std::string usage = startup_cli_usage(cli.program);
        // Only the first line is compared. Directories are cut off, spaces in the name are kept,
        // and with no arguments at all the name falls back to Gale_Harbor.
        EXPECT_EQ(usage.substr(0, usage.find('\n')), c.first_line) << (c.argv.empty() ? "(none)" : c.argv[0]);
        EXPECT_EQ(usage.find("<program>"), std::string::npos);
    }
}

TEST(EntryCli, NetplayOptionsFillTheRecord) {
    // 63 characters is the longest address the option accepts; the refusal table below tries 64.
    const std::string addr(63, 'a');
    // The session id 4000000000 does not fit a signed 32-bit integer, so it has to be read as
    // unsigned. The "-1" shows that a value may begin with a single dash.
    Parsed p = parse({"--net-bind", addr, "--net-slot", "1", "--net-delay", "6", "--net-session-id", "4000000000",
                      "--net-input-player", "-1"});
    EXPECT_EQ(p.cli.refusal, "");
    // Netplay is on although `--netplay` was not among the arguments.
    EXPECT_EQ(p.net.enabled, 1);
    EXPECT_EQ(std::string(p.net.bind_addr), addr);
    EXPECT_EQ(p.net.slot, 1);
    EXPECT_EQ(p.net.input_delay, 6);
    EXPECT_EQ(p.net.input_player, -1);
    EXPECT_EQ(p.net.session_id, 4000000000u);
}

// A value an option cannot use is refused by the option's name and the value, never read as 0
// or cut short.
TEST(EntryCli, BadValuesAreRefusedByName) {
    // Several rows sit just past a limit: 4294967296 is one more than the largest 32-bit session
    // id, and 64 characters is one more than an address may have. "1x" shows that trailing text
    // spoils a number, and -3 that a delay may not be negative.
    const struct {
        std::vector<std::string> args;
        std::string refusal;
    } cases[] = {
        {{"--net-delay", "abc"}, "--net-delay abc: not a number of frames (0 or more)"},
        {{"--net-delay", "-3"}, "--net-delay -3: not a number of frames (0 or more)"},
        {{"--net-slot", "1x"}, "--net-slot 1x: not a whole number"},
        {{"--net-input-player", "99999999999"}, "--net-input-player 99999999999: not a whole number"},
        {{"--net-session-id", "4294967296"}, "--net-session-id 4294967296: not a session id (0-4294967295)"},
        {{"--debug-port", "70000"}, "--debug-port 70000: not a port number (0-65535)"},
        {{"--net-bind", std::string(64, 'a')},
         "--net-bind " + std::string(64, 'a') + ": an address has at most 63 characters"},
        {{"--renderer", "bogus"}, "--renderer bogus: not a renderer (software, opengl or vulkan)"},
        {{"--window-title", "--headless"}, "option --window-title needs a value (TEXT)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(parse(c.args).cli.refusal, c.refusal);
    }
}

TEST(EntryCli, InteractiveRule) {
    // One record is used throughout and its flags pile up, so the order of the checks matters.
    StartupCli cli;
    EXPECT_TRUE(startup_cli_interactive(cli, false, false));
    EXPECT_FALSE(startup_cli_interactive(cli, true, false));
    EXPECT_FALSE(startup_cli_interactive(cli, false, true));
    // Asking for the launcher overrides the third argument, which alone made the answer false just
    // above.
    cli.launcher_requested = true;
    EXPECT_TRUE(startup_cli_interactive(cli, false, true));
    // Headless wins over everything else: the launcher request is still set and both arguments are
    // false, yet the answer is false.
    cli.headless = true;
    EXPECT_FALSE(startup_cli_interactive(cli, false, false));
}

TEST(EntryGameMode, FirstRuleDecides) {
    // The last number of the inputs is the command line's choice: 0 for `--no-game-mode`, 1 for
    // `--game-mode`, -1 for neither.
    struct Case {
        PsxGameModeInputs in;
        int result;
        const char* reason;
    };
    // Each row's reason names the rule that decided. In the first row the command line's 0 beats
    // both a PSX_GAME_MODE of "1" and a gamescope desktop. The texts are compared whole: "00" is
    // not "0" and therefore turns the mode on, and "11" does not count as the "1" of a Steam
    // gamepad session. The desktop name may be a list, as in "KDE:gamescope".
    const Case cases[] = {
        {{"1", "gamescope", nullptr, nullptr, 0}, 0, "--no-game-mode"},
        {{nullptr, nullptr, nullptr, nullptr, 1}, 1, "--game-mode"},
        {{"0", "gamescope", nullptr, nullptr, -1}, 0, "PSX_GAME_MODE"},
        {{"00", nullptr, nullptr, nullptr, -1}, 1, "PSX_GAME_MODE"},
        {{"", "KDE:gamescope", nullptr, nullptr, -1}, 1, "gamescope session"},
        {{nullptr, "KDE", "wayland-1", nullptr, -1}, 1, "gamescope session"},
        {{nullptr, nullptr, "", "11", -1}, 0, "desktop"},
        {{nullptr, nullptr, nullptr, "1", -1}, 1, "Steam gamepad session"},
    };
    for (const Case& c : cases) {
        const char* reason = nullptr;
        EXPECT_EQ(psx_game_mode_detect(&c.in, &reason), c.result) << c.reason;
        EXPECT_STREQ(reason, c.reason);
    }
    // Null inputs are allowed; they give 0 and a reason of their own.
    const char* reason = nullptr;
    EXPECT_EQ(psx_game_mode_detect(nullptr, &reason), 0);
    EXPECT_STREQ(reason, "no environment");
}

TEST(EntryNetplay, DefaultsEnvironmentAndNoSession) {
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    EXPECT_EQ(cfg.slot_count, 2);
    EXPECT_EQ(cfg.input_player, -1);
    EXPECT_EQ(cfg.input_delay, 2);
    EXPECT_EQ(cfg.prediction, 4);
    EXPECT_EQ(cfg.session_id, 1u);
    EXPECT_STREQ(cfg.bind_addr, "127.0.0.1:7777");  // loopback unless the player asks

    setenv("PSX_NET_MODE", "rb", 1);
    setenv("PSX_NET_TRANSPORT", "Ice", 1);
    // An address that is too long is cut to 63 characters when it comes from the environment,
    // whereas the command line refuses it.
    setenv("PSX_NET_BIND", std::string(70, 'b').c_str(), 1);
    setenv("PSX_NETPLAY", "0", 1);
    psx_netplay_apply_env(&cfg);
    // Unset as soon as they have been applied, so that neither the start below nor later tests see
    // them.
    unsetenv("PSX_NET_MODE");
    unsetenv("PSX_NET_TRANSPORT");
    unsetenv("PSX_NET_BIND");
    unsetenv("PSX_NETPLAY");
    EXPECT_EQ(cfg.mode, 1);
    EXPECT_EQ(cfg.transport, 0);
    EXPECT_EQ(std::string(cfg.bind_addr).size(), 63u);
    EXPECT_EQ(cfg.enabled, 0);

    // Starting fails with -1, and the queries that follow must answer as they do without a
    // session: not active, no local slot, no transport.
    EXPECT_EQ(psx_netplay_start(&cfg), -1);
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_EQ(psx_netplay_local_slot(), -1);
    EXPECT_STREQ(psx_netplay_transport_name(), "none");
    // Room for one character and the terminator: the text is cut to fit and stays terminated. The
    // other two outputs may be null.
    char text[2];
    psx_netplay_admit_wait_info(text, sizeof text, nullptr, nullptr);
    EXPECT_STREQ(text, "o");
}

TEST(EntryNetplay, SeatCheckAcceptsPadsAndKeyboardOnly) {
    // `kind` 0 is a seat netplay accepts, and `named` is then null; otherwise `named` is the
    // device as the refusal message words it.
    struct Case { int device, pad_mode, kind; const char* named; };
    const Case cases[] = {
        {PLAYER_DEVICE_KEYBOARD, 1, 0, nullptr},  {PLAYER_DEVICE_KEYBOARD, 2, 0, nullptr},
        {PLAYER_DEVICE_GAMEPAD, 1, 0, nullptr},   {PLAYER_DEVICE_NONE, 3, 0, nullptr},
        {PLAYER_DEVICE_KEYBOARD, 3, 2, "neGcon"}, {PLAYER_DEVICE_GAMEPAD, 3, 2, "neGcon"},
        {PLAYER_DEVICE_MOUSE, 1, 1, "PS1 Mouse"}, {PLAYER_DEVICE_GUNCON, 1, 3, "GunCon"},
    };
    for (const Case& c : cases) {
        // Two steps: device and pad mode give a kind, and the kind with the port number gives the
        // verdict and its text. Mode 3 makes a keyboard or gamepad a neGcon, which is refused, but
        // an empty port in that mode stays acceptable.
        const int kind = input_netplay_seat_kind(c.device, c.pad_mode);
        EXPECT_EQ(kind, c.kind) << c.device << "/" << c.pad_mode;
        char why[160] = "";
        EXPECT_EQ(netplay_seat_refusal(kind, 2, why, sizeof why), c.named ? 1 : 0);
        if (!c.named) {
            EXPECT_STREQ(why, "");
            continue;
        }
        EXPECT_EQ(std::string(why), std::string("Netplay needs a pad or the keyboard: port 2 is set to a ") +
                                        c.named + ". Change the controller for that port and start again.");
    }
    char why[160];
    // A kind without a name of its own is still refused, with a general wording in place of the
    // device name.
    netplay_seat_refusal(9, 1, why, sizeof why);
    EXPECT_NE(std::string(why).find("a device that is not a pad."), std::string::npos);
    EXPECT_EQ(netplay_seat_refusal(1, 1, nullptr, 0), 1);  // no buffer: the verdict alone
    // Eight bytes hold "Netplay" and its terminator, so the message is cut there instead of
    // running past the buffer.
    char tiny[8];
    netplay_seat_refusal(2, 1, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "Netplay");
}

TEST(EntryNetplay, RollbackEngineNeverRollsBack) {
// The list macro expands this check once for each name it holds, so a name added to the list is
// tested without a change here. The check carries its own semicolon, which is why the line using
// it has none.
#define CHECK_ZERO(name) EXPECT_EQ(psx_netplay_rb_##name(), 0) << #name;
    PSX_NETPLAY_RB_ZERO_ANSWERS(CHECK_ZERO)
#undef CHECK_ZERO
    // The no-effect members leave the answers as they were.
    for (void (*step)(void) : {psx_netplay_rb_bind, psx_netplay_rb_start, psx_netplay_rb_poll,
                              psx_netplay_rb_pump, psx_netplay_rb_request_snap, psx_netplay_rb_finish_frame,
                              psx_netplay_rb_ownership_step, psx_netplay_rb_shutdown})
        step();
    // Asked again after the steps, to show that none of them started a rollback or a resimulation.
    EXPECT_EQ(psx_netplay_rb_active(), 0);
    EXPECT_EQ(psx_netplay_rb_is_resimulating(), 0);
    CPUState src{}, dst{};
    uint32_t pc = 0;
    // The source's program counter is still 0 here, and the answer is 0: nothing is recovered.
    EXPECT_EQ(psx_netplay_rb_recover_null_pc(&src, &pc), 0);
    src.pc = 0xBFC00000u;
    src.gpr[4] = 7;
    // The copy made for the digest has its program counter cleared but keeps the registers:
    // 0xBFC00000 becomes 0, while the 7 in register 4 is carried over.
    psx_netplay_rb_cpu_for_present_digest(&dst, &src);
    EXPECT_EQ(dst.pc, 0u);
    EXPECT_EQ(dst.gpr[4], 7u);
    psx_netplay_rb_cpu_for_present_digest(nullptr, &src);  // a missing side is ignored
}

TEST(EntryStartDiag, SwitchesNeedExactlyOneAndEdgesFollowTheStartBit) {
    // The line numbers expected below start at n=1, so the counters must be fresh. The reset after
    // the capture keeps these notes from affecting other tests.
    psx_start_diag_reset();
    // "11" must not switch the bisect on: the value has to be exactly "1".
    setenv("PSX_START_BISECT", "11", 1);
    setenv("PSX_START_CONSUMER", "1", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_start_bisect_enabled(), 0);
    EXPECT_EQ(psx_start_consumer_enabled(), 1);
    EXPECT_EQ(psx_start_consumer_offline_frame(), 1u);
    EXPECT_EQ(psx_start_consumer_offline_frame(), 2u);
    // Buttons are active low: 0xFFFF means nothing is pressed, and 0xFFF7 has bit 3 cleared, which
    // is Start held down. A line is printed for the first note, for a change within a tick and for
    // a new tick.
    psx_start_consumer_note(1, 5, 0xFFFF);  // first note of the slot
    psx_start_consumer_note(1, 5, 0xFFFF);  // same tick, unchanged: nothing
    psx_start_consumer_note(1, 5, 0xFFF7);  // same tick, pressed
    psx_start_consumer_note(1, 6, 0xFFF7);  // new tick, unchanged
    psx_start_consumer_note(2, 6, 0xFFF7);  // no such slot
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("PSX_START_BISECT");
    unsetenv("PSX_START_CONSUMER");
    psx_start_diag_reset();
    EXPECT_NE(err.find("ambertide: start-consumer ON"), std::string::npos);
    EXPECT_EQ(err.find("start-bisect ON"), std::string::npos);
    EXPECT_NE(err.find("n=1 mode=offline sim=5 slot=1 start=0 edge=- buttons=ffff"), std::string::npos) << err;
    EXPECT_NE(err.find("n=2 mode=offline sim=5 slot=1 start=1 edge=\xE2\x86\x93 buttons=fff7"), std::string::npos) << err;
    // Start is still held, but it did not change since the line before, so the edge field is "-"
    // again.
    EXPECT_NE(err.find("n=3 mode=offline sim=6 slot=1 start=1 edge=- buttons=fff7"), std::string::npos) << err;
    // Five notes give three lines: the unchanged repeat and the note for slot 2 print nothing.
    EXPECT_EQ(err.find("n=4"), std::string::npos);
}

TEST(EntryNetplay, TimingTagKeepsTheDigestHeadAndMarksTheTail) {
    // 64 hex digits and the terminator.
    char digest[65];
    std::memset(digest, 'f', 64);
    digest[64] = '\0';
    psx_netplay_timing_tag_digest(digest, 2, 1);
    EXPECT_EQ(std::string(digest, 56), std::string(56, 'f'));
    // The last eight digits are read as one 32-bit number and XORed with the tag, while the 56
    // before them stay as they were.
    EXPECT_STREQ(digest + 56, "587ffffd");  // ffffffff ^ a7800002
    // The function writes a digest of full length even when the text passed in is shorter, so the
    // buffer must hold 65 bytes whatever it contains.
    char empty[65] = "";
    psx_netplay_timing_tag_digest(empty, 2, 0);
    EXPECT_EQ(std::strlen(empty), 64u);
    char other[65] = "";
    psx_netplay_timing_tag_digest(other, 3, 0);
    // Both buffers started out equal and the last argument is the same, so the difference comes
    // from the second argument, 2 against 3.
    EXPECT_STRNE(empty, other);
}
