// A native plug-in in a mod package, on the real product: the sample plug-in, selected through the
// package's feature, takes over the probe program's probe_value (the program's lines change from
// "value 7" to what the plug-in answers), it sees the player's pad through its pad transform, and
// its call count survives a quick save and a quick load (the answers after the load go back to
// those after the save); its live option changed in the in-game menu changes its answers while
// the game runs. A package whose library was built for another interface version, or
// that carries none, stops the start with the reason.
// A modder's script reads the plug-in's counter and runs its command through the debug server.
// The plug-in's calls by name (bound against the product's exports) take effect: its counters
// count, and with its option set it turns save states and rewind off, which the player's save
// request and the rewind status show; its scene answers hold the widescreen picture; its save
// guard holds a save until it lets go; with its disc option it asks for the game's second disc,
// which the tray inserts; with its tone option its own sample bank plays on a private voice; a
// backface site it lists is taken, or refused with the reason when its word is no sign branch; a
// triangle it hands the bank-drawing program shows its texture bank at its precision trailer's
// corners.
// The plug-ins built into the program run the same way: packages that name them give the session
// the CRT look and the internal resolution their options ask for.
#include "tests/support/debug_client.h"
#include "tests/support/mod_fixtures.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace psx_test;

namespace {


std::string manifest(const std::string& function, const std::string& block_saves = "0", const std::string& disc = "0",
                     const std::string& tone = "0", const std::string& backface = "0",
                     const std::string& backface_word = "0", const std::string& game = "PROBE",
                     const std::string& bank_packet = "0") {
    return R"(format_version = 5
id = "sample-probe"
version = "1.0.0"
name = "Sample probe"

[[target]]
game_id = ")" + game + R"("

[[feature]]
id = "probe"
name = "Probe answers"

[[option]]
feature = "probe"
id = "value"
label = "Value"
type = "integer"
min = 1
max = 9
default = 4

[[option]]
feature = "probe"
id = "function"
label = "Guest function"
type = "integer"
min = 0
max = 4294967295
default = )" + function + R"(

[[option]]
feature = "probe"
id = "block_saves"
label = "No save states"
type = "integer"
min = 0
max = 1
default = )" + block_saves + R"(

[[option]]
feature = "probe"
id = "disc"
label = "Disc to insert"
type = "integer"
min = 0
max = 8
default = )" + disc + R"(

[[option]]
feature = "probe"
id = "tone"
label = "Tone"
type = "integer"
min = 0
max = 1
default = )" + tone + R"(

[[option]]
feature = "probe"
id = "backface"
label = "Backface site"
type = "integer"
min = 0
max = 4294967295
default = )" + backface + R"(

[[option]]
feature = "probe"
id = "backface_word"
label = "Backface branch"
type = "integer"
min = 0
max = 4294967295
default = )" + backface_word + R"(

[[option]]
feature = "probe"
id = "bank_packet"
label = "Bank packet function"
type = "integer"
min = 0
max = 4294967295
default = )" + bank_packet + R"(

[[plugin]]
feature = "probe"
id = "sample-probe"
)";
}

class ProductPlugins : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path guest = binary_dir() / "guest" / "plugin_probe";
        const std::string sym = read_file(guest / "plugin_probe.sym");
        if (!fs::exists(guest / "plugin_probe.exe") || sym.empty())
            GTEST_SKIP() << "probe program not built (needs the mipsel cross compiler)";
        fs::create_directories(dir / "iso");
        fs::copy_file(guest / "plugin_probe.exe", dir / "iso" / "PROBE.EXE");
        write_file(dir / "iso" / "SYSTEM.CNF", "BOOT = cdrom:\\PROBE.EXE;1\r\n");
        ASSERT_TRUE(run.make_iso("iso", "probe.iso")) << "genisoimage is needed";
        fs::create_directories(package);
        write_file(dir / "game.toml", guest_game_toml("Plug-in probe", "PROBE", "PROBE.EXE"));
        write_file(dir / "mods/state.toml", feature_state_toml("sample-probe", "probe"));
        write_file(package / "manifest.toml", manifest(std::to_string(std::stoul(sym, nullptr, 16))));
    }
    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "--- product log ---\n%s\n", run.log().c_str());
    }
    void carry(const std::string& library) {
        fs::create_directories(package / "plugins");
        fs::copy_file(binary_dir() / "mods" / "sample_plugin" / (library + ".so"), package / "plugins" / "sample-probe.so",
                      fs::copy_options::overwrite_existing);
    }
    // The product with the sample plug-in, once it answers for the guest function.
    void start_taken_over(XServer& x) {
        carry("sample-probe");
        ASSERT_TRUE(x.ok()) << x.error();
        ASSERT_TRUE(run.start(args(), {}, &x));
        ASSERT_NE(run.wait_window(kStartLimit), 0u) << "no game window";
        ASSERT_TRUE(run.wait_log("tty: probe: value 4002", kStartLimit)) << "the plug-in did not take over probe_value";
    }
    std::vector<std::string> args() const { return {"--no-launcher", "--disc", (dir / "probe.iso").string()}; }
    // The probe program's probe_value, as the manifest's function option takes it.
    static std::string probe_function() {
        return std::to_string(std::stoul(read_file(binary_dir() / "guest" / "plugin_probe" / "plugin_probe.sym"), nullptr, 16));
    }
    // The product headless with the sample plug-in, for a modder's script: the debug port or 0.
    int start_scripted() {
        carry("sample-probe");
        std::vector<std::string> a = args();
        a.insert(a.begin(), "--headless");
        return run.start_debug(a);
    }

    ProductRun run;
    const fs::path dir = run.dir();
    const fs::path package = dir / "mods/installed/sample-probe/1.0.0";
};

TEST_F(ProductPlugins, ThePluginAnswersForTheGuestFunctionAndItsCountSurvivesAQuickLoad) {
    XServer x;
    ASSERT_NO_FATAL_FAILURE(start_taken_over(x));
    EXPECT_EQ(run.log().find("tty: probe: value 7"), std::string::npos) << "the guest's own answer came through";

    // The plug-in's pad watch sees the player's Up key (bit 0x0010) while it is held, and its
    // release; the pad it hands back is the one the player gave.
    ASSERT_TRUE(run.key("Up", true));
    EXPECT_TRUE(run.wait_log("sample-probe: pad 0xFFEF", kReactLimit)) << "the plug-in did not see the held key";
    ASSERT_TRUE(run.key("Up", false));
    EXPECT_TRUE(poll_until([&] {
        const std::string l = run.log();
        const size_t held = l.find("sample-probe: pad 0xFFEF");
        return held != std::string::npos && l.find("sample-probe: pad 0xFFFF", held) != std::string::npos;
    }, kReactLimit)) << "the plug-in did not see the release";

    auto quick_saved = [&] {
        for (const fs::path& f : run.files_ending(""))
            if (f.filename().string().find("_quick.") != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(run.press("F5"));
    ASSERT_TRUE(run.wait_log("savestate: SAVED quick slot", kReactLimit)) << run.log();
    ASSERT_TRUE(quick_saved()) << "F5 wrote no quick-slot file";
    // The save lies between two answers; the one after it is the first the load must give again.
    // The guest's lines and the save's line are written in the order they happened, so the answers
    // given before the save are those above its line, however far the game has run on since.
    const std::string log_now = run.log();
    const std::string at_save = log_now.substr(0, log_now.find("savestate: SAVED quick slot"));
    int saved_calls = 0;
    for (int n = 1; n < 1000; n++)
        if (at_save.find("tty: probe: value " + std::to_string(4000 + n) + "\n") != std::string::npos) saved_calls = n;
    ASSERT_GT(saved_calls, 0);
    ASSERT_TRUE(run.wait_log("tty: probe: value " + std::to_string(4000 + saved_calls + 3), kReactLimit));

    ASSERT_TRUE(run.press("Shift+F5"));
    ASSERT_TRUE(run.wait_log("sample-probe: restored ", kReactLimit)) << "the plug-in's state did not come back";
    EXPECT_TRUE(run.wait_log("sample-probe: a state of ", kReactLimit)) << "the plug-in's state observer was not told";
    const std::string log = run.log();
    const size_t restored = log.find("sample-probe: restored ");
    const int back = std::stoi(log.substr(restored + std::strlen("sample-probe: restored ")));
    EXPECT_GE(back, saved_calls);
    EXPECT_LE(back, saved_calls + 1) << "the count came from another moment than the save";
    const std::string again = "tty: probe: value " + std::to_string(4000 + back + 1);
    ASSERT_TRUE(poll_until([&] { return run.log().find(again, restored) != std::string::npos; }, kReactLimit))
        << "after the load the answers did not go on from the saved count";
    EXPECT_TRUE(run.running());
}

// The player changes the plug-in's live option in the in-game menu: the plug-in hears it while
// the game runs, its answers follow the new value and the selection keeps it. The Mods section
// is the second-last one (Preferences comes last), so Up twice from the first section reaches
// it; its feature's folder is entered with Space, since a second Return right after the first
// reads as the key's auto-repeat.
TEST_F(ProductPlugins, TheMenuChangesThePluginsLiveOptionWhileTheGameRuns) {
    XServer x;
    ASSERT_NO_FATAL_FAILURE(start_taken_over(x));
    for (const char* k : {"F10", "Up", "Up", "Return", "space", "Right"}) ASSERT_TRUE(run.press(k)) << k;
    ASSERT_TRUE(run.wait_log("sample-probe: value is now 5", kReactLimit)) << "the menu's change did not reach the plug-in";
    ASSERT_TRUE(run.press("F10"));
    ASSERT_TRUE(poll_until([&] {
        const std::string l = run.log();
        const size_t heard = l.find("sample-probe: value is now 5");
        return l.find("tty: probe: value 5", heard) != std::string::npos;
    }, kReactLimit)) << "the answers did not follow the new value";
    EXPECT_NE(read_file(dir / "mods/state.toml").find("value = \"5\""), std::string::npos)
        << "the selection did not keep it: " << read_file(dir / "mods/state.toml");
    EXPECT_TRUE(run.running());
}

TEST_F(ProductPlugins, AScriptReadsThePluginsCounterAndRunsItsCommand) {
    const int port = start_scripted();
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("tty: probe: value 4003", kStartLimit)) << "the plug-in did not take over probe_value";
    const std::string counters = debug_ask(port, "{\"cmd\":\"mod_counters\",\"id\":2}\n");
    const size_t at = counters.find("{\"name\":\"sample-probe.takeovers\",\"count\":");
    ASSERT_NE(at, std::string::npos) << counters;
    EXPECT_GE(std::stoull(counters.substr(at + std::strlen("{\"name\":\"sample-probe.takeovers\",\"count\":"))), 3u)
        << counters;
    // Each takeover ran the guest's own probe_value first (it answers 7) from inside the override.
    const std::string originals = "{\"name\":\"sample-probe.originals\",\"count\":";
    const size_t original_at = counters.find(originals);
    ASSERT_NE(original_at, std::string::npos) << "the guest's own function never ran: " << counters;
    EXPECT_GE(std::stoull(counters.substr(original_at + originals.size())), 3u) << counters;
    const std::string reply = debug_ask(port, "{\"cmd\":\"mod_cmd\",\"id\":3,\"name\":\"sample-probe\"}\n");
    EXPECT_EQ(reply.rfind("{\"id\":3,\"ok\":true,\"result\":", 0), 0u) << reply;
    EXPECT_NE(reply.find(" value 4\"}"), std::string::npos) << reply;
    EXPECT_EQ(debug_ask(port, "{\"cmd\":\"mod_cmd\",\"id\":4,\"name\":\"nobody\"}\n"),
              "{\"id\":4,\"ok\":false,\"error\":\"unknown mod command\"}\n");
    EXPECT_NE(counters.find("{\"name\":\"sample-probe.gpu_dma_buffers\",\"count\":1"), std::string::npos) << counters;
    EXPECT_NE(counters.find("{\"name\":\"sample-probe.host_frames\",\"count\":"), std::string::npos)
        << "the plug-in's frame hook never ran: " << counters;
    // Without its option the plug-in leaves rewind as the player has it.
    EXPECT_NE(debug_ask(port, "{\"cmd\":\"rewind_status\",\"id\":6}\n").find("\"title_blocked\":false"), std::string::npos);
    EXPECT_EQ(debug_ask(port, "{\"cmd\":\"quit\",\"id\":5}\n"), "{\"id\":5,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0);
}

// The plug-in's own sample bank plays on a private voice beside the game's voices: the SPU's event
// list shows its key-on on voice 24, the first past the game's 24, at the full pitch it asked for.
TEST_F(ProductPlugins, APluginPlaysItsOwnSampleBankOnAPrivateVoice) {
    write_file(package / "manifest.toml", manifest(probe_function(), "0", "0", "1"));
    const int port = start_scripted();
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("tty: probe: value 4002", kStartLimit)) << run.log();
    // The tone starts at a VBlank after the sound unit's reset; the game has run a few by now, but
    // the wait is for the counter itself.
    std::string counters;
    EXPECT_TRUE(poll_until([&] {
        counters = debug_ask(port, "{\"cmd\":\"mod_counters\",\"id\":2}\n");
        return counters.find("{\"name\":\"sample-probe.tones\",\"count\":1") != std::string::npos;
    }, kReactLimit)) << counters;
    EXPECT_EQ(run.log().find("sample-probe: the tone was refused"), std::string::npos) << run.log();
    const std::string events = debug_ask(port, "{\"cmd\":\"spu_events\",\"id\":4,\"count\":4096}\n");
    EXPECT_NE(events.find("\"kind\":\"KEYON\",\"v\":24,\"pitch\":\"0x1000\""), std::string::npos) << events;
    EXPECT_EQ(debug_ask(port, "{\"cmd\":\"quit\",\"id\":3}\n"), "{\"id\":3,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0);
}

// A native-wide backface site the plug-in lists at activation: a sign branch is taken and the
// debug server counts its rescues (none at 4:3); any other word is refused with the plug-in's name
// and the reason, and the game runs on without it.
TEST_F(ProductPlugins, APluginsBackfaceSiteIsListedOrRefusedWithTheReason) {
    const struct {
        const char* what;
        const char* word;
        const char* says;
    } cases[] = {
        {"a BGTZ", "0x1C400010", "sample-probe: backface site 0x80010000 listed"},
        {"a BEQ", "0x10400010",
         "ambertide: mod plug-in sample-probe: psx_mod_set_native_wide_nclip_sites refused: site 0 word 0x10400010 "
         "is not a BLTZ, BGEZ, BLEZ or BGTZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(package / "manifest.toml",
                   manifest(probe_function(), "0", "0", "0", std::to_string(0x80010000u),
                            std::to_string(std::stoul(c.word, nullptr, 16))));
        const int port = start_scripted();
        ASSERT_NE(port, 0) << run.log();
        ASSERT_TRUE(run.wait_log(c.says, kStartLimit)) << run.log();
        ASSERT_TRUE(run.wait_log("tty: probe: value 4002", kStartLimit)) << "the game did not run on: " << run.log();
        const std::string nw = debug_ask(port, "{\"cmd\":\"ws_nw\",\"id\":2}\n");
        EXPECT_NE(nw.find("\"nclip_rescues\":0,"), std::string::npos) << nw;
        EXPECT_EQ(debug_ask(port, "{\"cmd\":\"quit\",\"id\":3}\n"), "{\"id\":3,\"ok\":true}\n");
        EXPECT_EQ(run.wait_exit(kReactLimit), 0);
    }
}

// A modder's scene answers hold the native-wide picture, as the debug server's widescreen record
// shows it. The plug-in's world scene widens the 16:9 picture and its absence puts it back to 4:3,
// frame by frame; once its retained scene (kind 1) is installed the first decision is held, so
// the picture stays wide when the world scene goes, until the retained kind changes.
TEST_F(ProductPlugins, APluginsRetainedSceneHoldsTheWidescreenPicture) {
    write_file(dir / "game.toml",
               guest_game_toml("Plug-in probe", "PROBE", "PROBE.EXE") + "\n[video]\naspect_ratio = \"16:9\"\n");
    const int port = start_scripted();
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("tty: probe: value 4002", kStartLimit)) << run.log();
    int id = 10;
    const auto field = [&](const char* name) {
        const std::string state = debug_ask(port, "{\"cmd\":\"gpu_state\",\"id\":" + std::to_string(++id) + "}\n");
        const std::string key = std::string("\"") + name + "\":";
        const size_t at = state.find(key, state.find("\"ws\":{"));
        return at == std::string::npos ? -1LL : std::stoll(state.substr(at + key.size()));
    };
    const auto say = [&](const std::string& args) {
        const std::string reply = debug_ask(port, "{\"cmd\":\"mod_cmd\",\"id\":" + std::to_string(++id) +
                                                      ",\"name\":\"sample-probe\",\"args\":\"" + args + "\"}\n");
        ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << args << ": " << reply;
    };
    const auto presented_43_becomes = [&](int want) {
        return poll_until([&] { return field("present_native_43") == want; }, kReactLimit);
    };
    // Held means unchanged while the game goes on for a good number of frames.
    const auto presented_43_stays = [&](int want) {
        const long long from = field("cur_frame");
        bool same = true;
        EXPECT_TRUE(poll_until([&] {
            same = same && field("present_native_43") == want;
            return !same || field("cur_frame") >= from + 30;
        }, kReactLimit));
        return same;
    };
    EXPECT_TRUE(presented_43_becomes(1)) << "no rule makes these frames gameplay: 4:3";
    ASSERT_NO_FATAL_FAILURE(say("world 1"));
    EXPECT_TRUE(presented_43_becomes(0)) << "the world scene did not widen the picture";
    EXPECT_TRUE(run.wait_log("ambertide: widescreen 16:9 widened the picture from frame ", kReactLimit)) << run.log();
    ASSERT_NO_FATAL_FAILURE(say("world 0"));
    EXPECT_TRUE(presented_43_becomes(1)) << "without a retained scene each frame answers for itself";
    ASSERT_NO_FATAL_FAILURE(say("world 1"));
    ASSERT_TRUE(presented_43_becomes(0));

    ASSERT_NO_FATAL_FAILURE(say("retained 1"));
    ASSERT_TRUE(presented_43_stays(0));
    ASSERT_NO_FATAL_FAILURE(say("world 0"));
    EXPECT_TRUE(presented_43_stays(0)) << "the retained scene did not hold the wide picture";
    ASSERT_NO_FATAL_FAILURE(say("retained 0"));
    EXPECT_TRUE(presented_43_becomes(1)) << "another retained kind did not let the frame answer again";
    EXPECT_EQ(debug_ask(port, "{\"cmd\":\"quit\",\"id\":99}\n"), "{\"id\":99,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0);
}

TEST_F(ProductPlugins, APluginsDiscRequestPutsTheSecondDiscInTheDrive) {
    write_file(package / "manifest.toml", manifest(probe_function(), "0", "2"));
    fs::copy_file(dir / "probe.iso", dir / "probe2.iso");
    std::string toml = guest_game_toml("Plug-in probe", "PROBE", "PROBE.EXE");
    toml.replace(toml.find("\n\n[recompiler]"), 2, "\ndiscs = [\"probe.iso\", \"probe2.iso\"]\n\n");
    write_file(dir / "game.toml", toml);
    const int port = start_scripted();
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("runtime disc roster registered=2 selected=1", kStartLimit)) << run.log();
    std::string tray;
    EXPECT_TRUE(poll_until([&] {
        tray = debug_ask(port, "{\"cmd\":\"disc_tray_log\",\"id\":2}\n");
        return tray.find("\"requested\":2,\"from\":1,\"to\":2,") != std::string::npos;
    }, kStartLimit)) << "the tray never took the plug-in's request: " << tray;
    const std::string drive = debug_ask(port, "{\"cmd\":\"disc_select\",\"id\":3}\n");
    EXPECT_NE(drive.find("\"selected\":2,"), std::string::npos) << drive;
    // Asked once: the tray does not take the same request again every frame.
    const std::string later = debug_ask(port, "{\"cmd\":\"disc_tray_log\",\"id\":4}\n");
    EXPECT_EQ(later.find("\"requested\":2,", later.find("\"requested\":2,") + 1), std::string::npos) << later;
    EXPECT_EQ(debug_ask(port, "{\"cmd\":\"quit\",\"id\":5}\n"), "{\"id\":5,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0);
}

TEST_F(ProductPlugins, APluginCallingTheHostByNameTurnsSaveStatesAndRewindOff) {
    write_file(package / "manifest.toml", manifest(probe_function(), "1"));
    const int port = start_scripted();
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("sample-probe: save states and rewind are off for this session", kStartLimit));
    ASSERT_TRUE(run.wait_log("tty: probe: value 4002", kStartLimit)) << "the game did not run on";
    const std::string save = debug_ask(port, "{\"cmd\":\"savestate\",\"id\":2,\"slot\":1,\"op\":\"save\"}\n");
    EXPECT_NE(save.find("\"ok\":false"), std::string::npos) << save;
    EXPECT_TRUE(run.wait_log("savestate: Save states are unavailable in this game mode", kReactLimit)) << run.log();
    const std::string rewind = debug_ask(port, "{\"cmd\":\"rewind_status\",\"id\":3}\n");
    EXPECT_NE(rewind.find("\"title_blocked\":true"), std::string::npos) << rewind;
    EXPECT_EQ(debug_ask(port, "{\"cmd\":\"quit\",\"id\":4}\n"), "{\"id\":4,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0);
}

// The plug-in guards saves for a companion package with no state of its own: with that package
// enabled beside the plug-in's, the player's save waits (the console says so, the status says why)
// and no state file appears; once the plug-in's command releases the hold, the same request is
// taken and written. The quick-save test above shows saves go through while the companion is absent.
TEST_F(ProductPlugins, APluginsSaveGuardHoldsASaveUntilItsModeCanBeRestored) {
    const fs::path hold = dir / "mods/installed/sample-probe-hold/1.0.0";
    fs::create_directories(hold);
    write_file(hold / "manifest.toml", R"(format_version = 5
id = "sample-probe-hold"
version = "1.0.0"
name = "Sample probe hold"

[[target]]
game_id = "PROBE"

[[feature]]
id = "hold"
name = "Hold saves"
)");
    write_file(dir / "mods/state.toml",
               feature_state_toml("sample-probe", "probe") + "\n" +
                   feature_state_toml("sample-probe-hold", "hold").substr(std::strlen("format_version = 2\n")));
    const int port = start_scripted();
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("tty: probe: value 4002", kStartLimit)) << "the game did not run with both packages";
    EXPECT_EQ(run.log().find("sample-probe: the save guard was refused"), std::string::npos) << run.log();
    debug_ask(port, "{\"cmd\":\"savestate\",\"id\":2,\"slot\":1,\"op\":\"save\"}\n");
    ASSERT_TRUE(run.wait_log("savestate: save to slot 2 waits until the mods are ready", kReactLimit)) << run.log();
    // The game runs on while the request waits: a few more answers, and still no state.
    const std::string at_wait = run.log();
    int answers = 0;
    for (int n = 1; n < 1000; n++)
        if (at_wait.find("tty: probe: value " + std::to_string(4000 + n) + "\n") != std::string::npos) answers = n;
    ASSERT_TRUE(run.wait_log("tty: probe: value " + std::to_string(4000 + answers + 3), kReactLimit)) << run.log();
    const std::string status = debug_ask(port, "{\"cmd\":\"savestate_status\",\"id\":3}\n");
    EXPECT_NE(status.find("\"wait\":\"mod_snapshot\""), std::string::npos) << status;
    for (const fs::path& f : run.files_ending(".pst")) ADD_FAILURE() << "a state was written while held: " << f;
    EXPECT_EQ(run.log().find("savestate: SAVE FAILED"), std::string::npos) << run.log();

    const std::string reply =
        debug_ask(port, "{\"cmd\":\"mod_cmd\",\"id\":4,\"name\":\"sample-probe\",\"args\":\"release\"}\n");
    EXPECT_EQ(reply.rfind("{\"id\":4,\"ok\":true,", 0), 0u) << reply;
    ASSERT_TRUE(run.wait_log("savestate: SAVED slot 2", kReactLimit)) << run.log();
    EXPECT_FALSE(run.files_ending(".pst").empty()) << "the state was said to be saved but no file exists";
    EXPECT_EQ(debug_ask(port, "{\"cmd\":\"quit\",\"id\":5}\n"), "{\"id\":5,\"ok\":true}\n");
    EXPECT_EQ(run.wait_exit(kReactLimit), 0);
}

TEST_F(ProductPlugins, APluginThatCannotBeUsedStopsTheStartWithTheReason) {
    struct Case {
        const char* library;  // empty: the package carries none
        const char* reason;
    } cases[] = {
        {"sample-probe-v99", "was built for plug-in interface version 99; this build offers 1"},
        {"sample-probe-noreg", "does not export psx_plugin_register"},
        {"", "cannot be loaded: does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        fs::remove_all(package / "plugins");
        if (*c.library) carry(c.library);
        std::vector<std::string> a = args();
        a.insert(a.begin(), "--headless");
        const fs::path marker = run.dir() / "constructor-ran";
        const ProductRunResult r = run.run(a, {"SAMPLE_PROBE_LOAD_MARKER=" + marker.string()});
        // Refused from its file's exports: none of its code ran.
        EXPECT_FALSE(fs::exists(marker)) << "the refused library's constructor ran";
        EXPECT_NE(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("cannot launch with selected mods"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("plugin is unavailable: sample-probe"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("tty: probe: value"), std::string::npos) << r.out;
    }
}

// A package of the built-in plug-ins, for the probe game, whose one feature is on by default.
std::string builtin_package(const std::string& id, const std::string& feature, const std::string& plugin,
                            const std::vector<std::pair<std::string, std::string>>& options) {
    std::string m = "format_version = 5\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"Built-in\"\n"
                    "[[target]]\ngame_id = \"PROBE\"\n[[feature]]\nid = \"" + feature +
                    "\"\nname = \"F\"\ndefault_enabled = true\n";
    for (const auto& [o, v] : options)
        m += "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + o + "\"\nlabel = \"L\"\ntype = \"choice\"\n"
             "default = \"" + v + "\"\nchoice = [{ value = \"" + v + "\", label = \"V\" }]\n";
    return m + "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + plugin + "\"\n";
}

TEST_F(ProductPlugins, BuiltInPluginsOfSelectedPackagesSetTheLookAndTheResolution) {
    fs::remove_all(dir / "mods");
    for (const char* p : {"psx.enhancement.crt-filter", "psx.enhancement.internal-resolution"})
        fs::create_directories(dir / "mods/installed" / p / "1.0.0");
    write_file(dir / "mods/state.toml", "format_version = 2\n");
    write_file(dir / "mods/installed/psx.enhancement.crt-filter/1.0.0/manifest.toml",
               builtin_package("psx.enhancement.crt-filter", "crt-filter", "psx.crt-filter",
                               {{"screen_model", "aperture"}, {"scanlines", "on"}, {"scanline_strength", "70"}}));
    write_file(dir / "mods/installed/psx.enhancement.internal-resolution/1.0.0/manifest.toml",
               builtin_package("psx.enhancement.internal-resolution", "internal-resolution", "psx.internal-resolution",
                               {{"resolution", "2x"}}));
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    ASSERT_TRUE(run.start(args(), {"PSX_VERBOSE=1"}, &x));  // the start-up summary lines
    ASSERT_NE(run.wait_window(kStartLimit), 0u) << "no game window";
    ASSERT_TRUE(run.wait_log("tty: probe: value 7", kStartLimit)) << "the game did not run beside the built-in plug-ins";
    const std::string log = run.log();
    EXPECT_NE(log.find("ambertide: host enhancements: CRT Filter\n"), std::string::npos);
    EXPECT_NE(log.find("ambertide: host enhancements: Internal Resolution 2x\n"), std::string::npos);
    EXPECT_NE(log.find("ambertide: internal resolution 2x (reference "), std::string::npos)
        << "the plug-in's resolution did not reach the window";
    EXPECT_TRUE(run.running());
}

// The plug-in's bank triangle, drawn by OpenGL at twice the console's resolution (where the
// renderer takes sub-pixel corners): green from its texture bank where its precision trailer puts
// the corners, 20.5 pixels right of the packet's own (20, 20), (60, 20), (20, 60).
TEST(ProductPluginBanks, ABankTriangleIsDrawnFromItsBankAtItsTrailersCorners) {
    ProductRun run;
    const fs::path guest = binary_dir() / "guest" / "bank_draw";
    const std::string sym = read_file(guest / "bank_draw.sym");
    if (!fs::exists(guest / "bank_draw.exe") || sym.empty())
        GTEST_SKIP() << "bank program not built (needs the mipsel cross compiler)";
    const fs::path dir = run.dir(), package = dir / "mods/installed/sample-probe/1.0.0";
    fs::create_directories(dir / "iso");
    fs::copy_file(guest / "bank_draw.exe", dir / "iso" / "BANK.EXE");
    write_file(dir / "iso" / "SYSTEM.CNF", "BOOT = cdrom:\\BANK.EXE;1\r\n");
    ASSERT_TRUE(run.make_iso("iso", "bank.iso")) << "genisoimage is needed";
    fs::create_directories(package / "plugins");
    write_file(dir / "game.toml", guest_game_toml("Bank draw", "BANK", "BANK.EXE"));
    write_file(dir / "mods/state.toml", feature_state_toml("sample-probe", "probe"));
    write_file(package / "manifest.toml",
               manifest("0", "0", "0", "0", "0", "0", "BANK", std::to_string(std::stoul(sym, nullptr, 16))));
    fs::copy_file(binary_dir() / "mods" / "sample_plugin" / "sample-probe.so", package / "plugins" / "sample-probe.so");
    run.write_settings("[video]\ninternal_resolution = \"2x\"\nwindow_width = 640\n");
    XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    const int port = run.start_debug({"--renderer", "opengl", "--no-launcher", "--disc", (dir / "bank.iso").string()}, {}, &x);
    ASSERT_NE(port, 0) << run.log();
    ASSERT_TRUE(run.wait_log("sample-probe: bank triangle from 0x", kStartLimit)) << run.log();
    ASSERT_TRUE(run.wait_log("tty: bank: frame 60", kStartLimit))
        << debug_ask(port, "{\"cmd\":\"mod_counters\",\"id\":2}\n") << run.log();
    // In window pixels (twice the screen's): a square only the trailer's triangle covers, and one
    // only the packet's would.
    const auto drawn = [](const Picture& q) {
        if (q.width != 640 || q.height != 480) return false;
        return q.share_near(0x00FF00, 24, {2 * 60, 2 * 22, 2 * 6, 2 * 6}) > 0.95 &&
               q.share_near(0x000000, 8, {2 * 21, 2 * 44, 2 * 4, 2 * 6}) > 0.95;
    };
    const Picture p = run.wait_picture(drawn, kReactLimit);
    char seen[160] = "";
    if (p.width == 640 && p.height == 480)
        std::snprintf(seen, sizeof seen, "window colours 0x%06X at the trailer's triangle, 0x%06X at the packet's",
                      p.at(2 * 63, 2 * 25), p.at(2 * 23, 2 * 47));
    EXPECT_TRUE(drawn(p)) << "no bank triangle at the trailer's corners; " << seen << "\n"
                          << debug_ask(port, "{\"cmd\":\"mod_counters\",\"id\":2}\n") << run.log();
    EXPECT_TRUE(run.running());
}

}  // namespace
