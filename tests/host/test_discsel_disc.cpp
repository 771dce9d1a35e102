// Disc choice at start-up on real ISO images made with genisoimage: serial checks and their
// refusal sentences, the required original disc, the sidecar, the launcher's disc check and
// the dump conversion, plus the roster's path and serial rules.
#include "config/runtime_paths.h"
#include "host/disc/disc_roster.h"
#include "host/disc/disc_select.h"
#include "host/launcher/launcher_disc_verify.h"
#include "host/disc/regional_build.h"
#include "host/disc/required_disc.h"
#include "host/disc/start_refusal.h"
#include "tests/support/discsel_fixtures.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Runs disc selection, the launcher's check and the dump conversion against small images written
// to a temporary folder. Two images carry different serials and a third has no ISO header, so a
// test picks its outcome by the image it passes and the serial it expects. The rules being tested
// (required digests, roster, serials, player messages) are kept for the whole process, so SetUp
// clears them before a test sets its own. A refusal is followed from the failed check, through the
// stored sentence, to the start refusal the player reads.
struct DiscChoice : ::testing::Test {
    psx_test::TempDir dir;
    fs::path good, other, headerless;
    std::string argv0;

    void SetUp() override {
        disc_start_refusal_reset_for_tests();
        disc_select_reset_for_tests();
        disc_roster_reset_for_tests();
        launcher_disc_verify_reset_for_tests();
        AmbertideV4::regional::reset_for_tests();
        // Both functions return the live list by reference, so tests assign to it directly. While
        // both lists are empty no particular original disc is required.
        AmbertideV4::required_disc_sha256().clear();
        AmbertideV4::required_disc_fps().clear();
        runtime_paths_set_headless(1);  // no picker, no boxes
        argv0 = (dir.path() / "game").string();
        runtime_paths_set_module_path(argv0);
        good = psx_test::make_ps1_disc(dir.path(), "good.iso", "SLUS_904.17");
        other = psx_test::make_ps1_disc(dir.path(), "other.iso", "SLES_123.45");
        headerless = psx_test::make_headerless_image(dir.path(), "raw.img");
        // The images are needed by the tests below. A fatal failure in SetUp keeps the test body
        // from running, so a missing tool shows up once with its reason.
        ASSERT_FALSE(good.empty()) << "genisoimage is needed";
        ASSERT_FALSE(other.empty());
    }
    void TearDown() override {
        runtime_paths_reset();
        AmbertideV4::required_disc_sha256().clear();
        AmbertideV4::required_disc_fps().clear();
        disc_roster_reset_for_tests();
        runtime_paths_set_headless(0);
    }
};

TEST_F(DiscChoice, ExpectedSerialIsAcceptedAndAnotherIsRefused) {
    // The image carries SLUS_904.17 and the expected serial is written SLUS-90417. Both are
    // brought to one form before they are compared.
    const DiscValidation v = validate_disc_image(good, "SLUS-90417");
    EXPECT_TRUE(v.opened && v.iso_header && v.serial_ok);
    EXPECT_TRUE(v.refusal.empty());
    EXPECT_EQ(resolve_disc_for_runtime("", good.c_str(), "SLUS-90417", argv0.c_str()), good);

    // Taken before the failing call and handed to refuse_start, which can then tell a message from
    // this attempt from an older one.
    const uint32_t seq = disc_player_message_seq();
    EXPECT_TRUE(resolve_disc_for_runtime("", other.c_str(), "SLUS-90417", argv0.c_str()).empty());
    EXPECT_EQ(disc_select_wrong_disc_sentence(), "This disc is SLES-12345. This build needs SLUS-90417.");
    EXPECT_EQ(refuse_start("wrong_disc", "Disc verification failed", disc_select_wrong_disc_sentence(), seq), 1);
    EXPECT_STREQ(psx_start_refusal_kind(), "wrong_disc");
    EXPECT_STREQ(psx_start_refusal_message(), "This disc is SLES-12345. This build needs SLUS-90417.");

    // The serial may be written in any of its forms.
    EXPECT_TRUE(validate_disc_image(good, "slus_904.17").serial_ok);
}

TEST_F(DiscChoice, MissingIsoHeaderWarnsAndGoesOn) {
    // A missing header alone does not stop the launch: the call returns true and leaves a warning.
    // A missing file returns false.
    EXPECT_TRUE(validate_disc_for_launch(headerless, ""));
    EXPECT_EQ(disc_player_message_title(), "Disc Image Warning");
    EXPECT_NE(disc_player_message_text().find("The runtime will try to run it anyway."), std::string::npos);
    EXPECT_FALSE(validate_disc_for_launch(dir.path() / "absent.iso", ""));
    EXPECT_EQ(disc_player_message_title(), "Disc Image Not Found");
}

TEST_F(DiscChoice, SidecarIsUsedOnlyWithoutACommandLineDisc) {
    // disc.cfg in the executable's folder now remembers the good image. A null and an empty
    // command-line disc both count as not given, and the remembered one is used.
    write_cached_path(argv0.c_str(), "disc.cfg", good);
    EXPECT_EQ(resolve_disc_for_runtime("", nullptr, "SLUS-90417", argv0.c_str()), good);
    EXPECT_EQ(resolve_disc_for_runtime("", "", "SLUS-90417", argv0.c_str()), good);
    // A wrong disc on the command line is refused outright. The good disc in disc.cfg must not
    // quietly take its place.
    EXPECT_TRUE(resolve_disc_for_runtime("", other.c_str(), "SLUS-90417", argv0.c_str()).empty());
    EXPECT_EQ(resolve_disc_for_runtime("good.iso", nullptr, "SLUS-90417", argv0.c_str()), good);
}

TEST_F(DiscChoice, RequiredDiscDigest) {
    // A SHA-256 digest is 32 bytes, so 64 hexadecimal digits. The length check catches a helper
    // that returned nothing before its result is used as the rule.
    const std::string digest = psx_test::sha256sum_of(good);
    ASSERT_EQ(digest.size(), 64u);
    AmbertideV4::required_disc_sha256() = {digest};
    std::string reason;
    EXPECT_TRUE(AmbertideV4::required_original_disc_matches(good, &reason));
    EXPECT_TRUE(validate_disc_for_launch(good, "SLUS-90417"));

    std::string changed = digest;
    // Picks '1' when the digit is '0' and '0' otherwise, so the digest is sure to differ in one
    // place and stays well formed.
    changed[10] = changed[10] == '0' ? '1' : '0';
    AmbertideV4::required_disc_sha256() = {changed};
    EXPECT_FALSE(AmbertideV4::required_original_disc_matches(good, &reason));
    EXPECT_EQ(reason, "Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc SHA-256: " +
                          digest);
    // The failed check ends as a wrong disc with its reason, never as "no disc selected".
    const uint32_t seq = disc_player_message_seq();
    EXPECT_TRUE(resolve_disc_for_runtime("", good.c_str(), "SLUS-90417", argv0.c_str()).empty());
    EXPECT_EQ(disc_select_wrong_disc_sentence(), reason);
    refuse_start("wrong_disc", "Disc verification failed", disc_select_wrong_disc_sentence(), seq);
    EXPECT_EQ(std::string(psx_start_refusal_message()), reason);

    // A file that cannot be read gets its own reason. The player is told that checking failed, not
    // that the disc is the wrong one.
    EXPECT_FALSE(AmbertideV4::required_original_disc_matches(dir.path() / "gone.bin", &reason));
    EXPECT_EQ(reason, "Cannot verify the required original disc. cannot fingerprint image: " +
                          (dir.path() / "gone.bin").string());
    // With both lists empty the check succeeds before it needs a file, so even an empty path
    // matches.
    AmbertideV4::required_disc_sha256().clear();
    EXPECT_TRUE(AmbertideV4::required_original_disc_matches("", &reason));
}

TEST_F(DiscChoice, RequiredDiscLayoutFingerprint) {
    // An ISO image holds 2048 bytes per sector, so its length gives the lead-out position: 716800
    // bytes would be 350 sectors.
    const uintmax_t sectors = fs::file_size(good) / 2048;
    // The fingerprint is the SHA-256 of this exact text. A changed field, order or line break
    // gives another digest, so the text must stay in step with what the checker builds.
    psx_test::write_file(dir.path() / "layout.txt", "ambertide-toc-v1\ntracks=1\nleadout=" + std::to_string(sectors) +
                                                        "\nt=1,a=0,start=0,pregap=0\n");
    const std::string fp = psx_test::sha256sum_of(dir.path() / "layout.txt");
    AmbertideV4::required_disc_fps() = {fp};
    std::string reason;
    EXPECT_TRUE(AmbertideV4::required_original_disc_matches(good, &reason)) << reason;
    // Well formed but not the digest of this layout, so the check gets as far as the comparison
    // and reports an unsupported layout.
    AmbertideV4::required_disc_fps() = {std::string(64, 'a')};
    EXPECT_FALSE(AmbertideV4::required_original_disc_matches(good, &reason));
    EXPECT_EQ(reason, "Unsupported disc layout. Use the original disc and track layout; apply changes through Mods.");
    // Without an ISO header no layout can be worked out, which gives a different reason from a
    // layout that was read and did not match.
    EXPECT_FALSE(AmbertideV4::required_original_disc_matches(headerless, &reason));
    EXPECT_EQ(reason, "Cannot verify the required original disc layout. Select the original supported disc image.");
}

TEST_F(DiscChoice, LauncherDiscCheck) {
    launcher_disc_set_expected_serial("SLUS-90417");
    VantorLauncherCDiscVerify v;
    // As with the BIOS check, the return value says whether a verdict was written. In the cases
    // below verdict 1 accepts and 3 refuses, and serial_judgement is 0 for not compared, 1 for a
    // match and 2 for another serial.
    ASSERT_EQ(ae_disc_verify(good.c_str(), &v), 1);
    bool accepted = false;
    EXPECT_EQ(launcher_disc_check_line("SLUS-90417", v, 1, "", &accepted),
              "launcher-disc-check expected=SLUS-90417 serial=SLUS-90417 verdict=1 iso=1 handoff=0 crc_required=0 config=\n");
    EXPECT_TRUE(accepted);
    EXPECT_EQ(v.serial_judgement, 1);
    EXPECT_EQ(v.content_ok, 1);
    EXPECT_EQ(v.track_count, 0u);
    EXPECT_STREQ(v.detail, "");

    // Nothing expected (no game configuration): accepted, and the note says it was not compared.
    launcher_disc_set_expected_serial({});
    ASSERT_EQ(ae_disc_verify(good.c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 1);
    EXPECT_EQ(v.serial_judgement, 0);
    EXPECT_STREQ(v.detail, "No game configuration names a disc for this build, so this one is played as it is, "
                           "without a serial check.");
    EXPECT_STREQ(psx_start_launcher_row("disc"), "verdict=ok serial=SLUS-90417 expected= tracks=1");
    // Brings the expectation back for the cases below; without it the other disc would be accepted
    // uncompared, as the good one just was.
    launcher_disc_set_expected_serial("SLUS-90417");

    ASSERT_EQ(ae_disc_verify(other.c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 3);
    EXPECT_STREQ(v.serial, "SLES-12345");
    EXPECT_EQ(v.serial_judgement, 2);
    // Called for its last argument: the line's text is not checked again, but a refused disc must
    // set accepted back to false.
    launcher_disc_check_line("SLUS-90417", v, 1, "", &accepted);
    EXPECT_FALSE(accepted);
    EXPECT_STREQ(psx_start_launcher_row("disc"),
                 "verdict=refused serial=SLES-12345 expected=SLUS-90417 tracks=1; the disc does not carry the expected serial");

    ASSERT_EQ(ae_disc_verify(headerless.c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 3);
    EXPECT_EQ(v.identified, 0);
    EXPECT_NE(std::string(psx_start_launcher_row("disc")).find("No ISO9660 CD001 header"), std::string::npos);

    // A required-disc failure keeps the rest and refuses.
    AmbertideV4::required_disc_sha256() = {std::string(64, '0')};
    ASSERT_EQ(ae_disc_verify(good.c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 3);
    EXPECT_EQ(v.content_ok, 0);
    EXPECT_EQ(v.serial_judgement, 1);
    EXPECT_EQ(std::string(v.detail).rfind("Unsupported disc image.", 0), 0u);
    // No path means nothing to judge, so no verdict is given and the call returns 0.
    EXPECT_EQ(ae_disc_verify("", &v), 0);
}

// The conversion script runs with the player's rights, so it is taken only from the product's own
// folders: beside the executable or in its installed data folder, never from a parent folder.
TEST_F(DiscChoice, DumpConversionTakesTheScriptOnlyFromTheProductsFolders) {
    const fs::path bin = dir.path() / "fakebin";
    fs::create_directories(bin);
    // Stands in for the interpreter. Its arguments are the script, the dump, --out-dir and the
    // folder, so $4 is the output folder, where it creates the image a real conversion would
    // leave.
    psx_test::write_file(bin / "python", "#!/bin/sh\ntouch \"$4/Ember Duelists (USA).bin\"\n");
    // The search along PATH passes over files that are not executable.
    chmod((bin / "python").c_str(), 0755);
    // Copied into a string, because the pointer from getenv may stop being valid once setenv
    // changes the variable. An unset PATH becomes an empty string.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    // Only the folder is created. The scripts are planted relative to it, first above it and then
    // in the installed data folder.
    const fs::path exe = dir.path() / "opt" / "bin" / "game";
    fs::create_directories(exe.parent_path());
    const std::string exe_text = exe.string();
    launcher_disc_set_argv0(exe_text.c_str());
    runtime_paths_set_module_path(exe_text);
    const fs::path dump = dir.path() / "dump.iso";
    psx_test::write_file(dump, "raw");
    char out[512], err[256];
    // Planted above the executable's folder: never run.
    for (const fs::path& planted : {dir.path() / "opt" / "tools", dir.path() / "tools"}) {
        fs::create_directories(planted);
        psx_test::write_file(planted / "prepare_disc.py", "# planted\n");
    }
    // The dump exists and both planted scripts are in place, so the one thing that can fail here
    // is the rule about where a script may come from.
    EXPECT_EQ(ae_prepare_disc(dump.c_str(), out, sizeof out, err, sizeof err), 0);
    EXPECT_STREQ(err, "tools/prepare_disc.py not found near the executable.");
    // The installed data folder is the product's own; the output goes beside the executable.
    const fs::path data = dir.path() / "opt" / "share" / "ambertide" / "tools";
    fs::create_directories(data);
    psx_test::write_file(data / "prepare_disc.py", "# shipped\n");
    EXPECT_EQ(ae_prepare_disc(dump.c_str(), out, sizeof out, err, sizeof err), 1) << err;
    EXPECT_EQ(fs::path(out), exe.parent_path() / "emdu" / "Ember Duelists (USA).bin");
    setenv("PATH", old_path.c_str(), 1);
    // Put back while exe_text still exists, so nothing set from that string is in use after the
    // test returns.
    launcher_disc_set_argv0(argv0.c_str());
    runtime_paths_set_module_path(argv0);
}

TEST_F(DiscChoice, DumpConversionRunsTheInstalledScriptWithoutAShell) {
    fs::create_directories(dir.path() / "tools");
    psx_test::write_file(dir.path() / "tools" / "prepare_disc.py", "# stand-in\n");
    const fs::path bin = dir.path() / "fakebin";
    fs::create_directories(bin);
    // The stand-in interpreter records its arguments and writes the image the script would.
    psx_test::write_file(bin / "python",
                         "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$4/args.txt\"\n"
                         "[ -n \"$DISCSEL_FAIL\" ] && exit 3\ntouch \"$4/Ember Duelists (USA).bin\"\n");
    chmod((bin / "python").c_str(), 0755);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    launcher_disc_set_argv0(argv0.c_str());

    // The name contains quotes and a command substitution. If it were pasted into a shell command
    // line, the shell would run touch and create PWNED. Started directly, the interpreter gets the
    // name as one argument, and args.txt shows it unchanged on a single line.
    const fs::path dump = dir.path() / "dump\" $(touch PWNED) \".iso";
    psx_test::write_file(dump, "raw");
    char out[512], err[256];
    ASSERT_EQ(ae_prepare_disc(dump.c_str(), out, sizeof out, err, sizeof err), 1) << err;
    EXPECT_EQ(fs::path(out), dir.path() / "emdu" / "Ember Duelists (USA).bin");
    EXPECT_EQ(psx_test::read_file(dir.path() / "emdu" / "args.txt"),
              (dir.path() / "tools" / "prepare_disc.py").string() + "\n" + dump.string() + "\n--out-dir\n" +
                  (dir.path() / "emdu").string() + "\n");
    // Both places are checked because touch would write to the child's working directory, which
    // may be the temporary folder or the one the tests run in.
    EXPECT_FALSE(fs::exists(dir.path() / "PWNED"));
    EXPECT_FALSE(fs::exists("PWNED"));

    // The child inherits this variable and exits with 3. The image from the first run is still in
    // the output folder, so the failure has to be taken from the exit code and not from the file's
    // presence.
    setenv("DISCSEL_FAIL", "1", 1);
    EXPECT_EQ(ae_prepare_disc(dump.c_str(), out, sizeof out, err, sizeof err), 0);
    EXPECT_STREQ(err, "prepare_disc.py failed (exit 3). Check the dump is 2448 bytes/sector.");
    unsetenv("DISCSEL_FAIL");
    // A folder exists as a path but is not a dump, so it is reported like a missing file.
    EXPECT_EQ(ae_prepare_disc(dir.path().c_str(), out, sizeof out, err, sizeof err), 0);
    EXPECT_STREQ(err, "Source dump not found.");
    setenv("PATH", old_path.c_str(), 1);

    // The dump is still there, so the remaining cause of failure is that no tools folder belongs
    // to this executable.
    launcher_disc_set_argv0("/nonexistent/game");
    runtime_paths_set_module_path("/nonexistent/game");
    EXPECT_EQ(ae_prepare_disc(dump.c_str(), out, sizeof out, err, sizeof err), 0);
    EXPECT_STREQ(err, "tools/prepare_disc.py not found near the executable.");
}

TEST(DiscRoster, PathsStemsAndSubsets) {
    psx_test::TempDir dir;
    const fs::path d1 = dir.path() / "set" / "Disc1.cue", d2 = dir.path() / "set" / "Disc2.cue";
    const std::vector<fs::path> roster = {d1, d2};
    // The match ignores letter case, the extension and the x/.. detour. The result counts from
    // zero, so 1 is the second disc.
    EXPECT_EQ(AmbertideV4::disc_roster_index(roster, dir.path() / "set" / "x" / ".." / "DISC2.bin"), 1);
    EXPECT_EQ(AmbertideV4::disc_roster_index(roster, "/elsewhere/disc1.chd"), 0);
    EXPECT_EQ(AmbertideV4::disc_roster_index(roster, ""), -1);
    const std::vector<fs::path> twins = {"/a/Same.cue", "/b/Same.cue"};
    // Two entries share the stem and neither path is the one asked for, so the stem cannot decide
    // and the answer is -1. roster_index_for_disc gives 0 for the same input, so its callers
    // cannot recognise a miss.
    EXPECT_EQ(AmbertideV4::disc_roster_index(twins, "/c/Same.cue"), -1);
    EXPECT_EQ(roster_index_for_disc(twins, "/c/Same.cue"), 0);

    // The selection counts from one, unlike the index above, and 0 means nothing selected. With a
    // single disc the current path stays whatever the selection says.
    EXPECT_EQ(resolve_selected_disc({d1}, 1, "/cur.cue"), fs::path("/cur.cue"));
    EXPECT_EQ(resolve_selected_disc(roster, 0, "/cur.cue"), fs::path("/cur.cue"));
    EXPECT_EQ(resolve_selected_disc(roster, 2, ""), d2);
    // The current path already has the stem of disc 2, so it is kept even though it lies outside
    // the roster's folder. A player may have moved the image.
    EXPECT_EQ(resolve_selected_disc(roster, 2, "/moved/disc2.bin"), fs::path("/moved/disc2.bin"));

    // Numbers count from one: 2 appears twice and is kept twice, while 3 is past the end of a
    // two-disc roster and is dropped. An empty list means the whole roster.
    EXPECT_EQ(AmbertideV4::disc_roster_program_subset(roster, {2, 2, 3}), (std::vector<fs::path>{d2, d2}));
    EXPECT_EQ(AmbertideV4::disc_roster_program_subset(roster, {}), roster);

    EXPECT_EQ(AmbertideV4::disc_roster_expected_serial(roster, {}, {}, d1, "FALL"), "FALL");
    EXPECT_EQ(AmbertideV4::disc_roster_expected_serial(roster, {"SLUS-1", "SLUS-2"}, {}, d2, "FALL"), "SLUS-2");
    EXPECT_EQ(AmbertideV4::disc_roster_expected_serial(roster, {"SLUS-1", "SLUS-2"}, {1}, d2, "FALL"), "FALL");
    // A disc outside the roster gets an empty serial and not the fallback, so it is not held to a
    // serial meant for another disc.
    EXPECT_EQ(AmbertideV4::disc_roster_expected_serial(roster, {"SLUS-1", "SLUS-2"}, {}, "/other.cue", "FALL"), "");
}

TEST(DiscRoster, SerialKeysListsAndRegions) {
    for (const char* s : {"SLUS_904.17", "slus-90417", "SLUS90417", "Slus 904 17"})
        EXPECT_EQ(AmbertideV4::disc_roster_serial_key(s), "SLUS-90417") << s;
    // The five-letter SCPSX prefix is reduced to SCPS, and the dot and underscore go as in the
    // other forms.
    EXPECT_EQ(AmbertideV4::disc_roster_serial_key("SCPSX_123.45"), "SCPS-12345");
    EXPECT_EQ(AmbertideV4::disc_roster_serial_key("abc-12"), "ABC-12");
    EXPECT_EQ(AmbertideV4::disc_roster_serial_list({}), "");
    // Empty entries leave no stray comma, and text that does not look like a serial is listed as
    // it was written.
    EXPECT_EQ(AmbertideV4::disc_roster_serial_list({"slus_904.17", "", "odd one"}), "SLUS-90417, odd one");

    struct Case {
        const char* serial;
        const char* label;
    } cases[] = {{"SL", ""}, {"slus_904.17", "(USA)"}, {"LSP-12345", "(USA)"}, {"SLPM-86000", "(Japan)"},
                 {"SCES-01234", "(Europe)"}, {"ABCD-12345", ""}};
    for (const Case& c : cases) EXPECT_EQ(region_label_from_serial(c.serial), c.label) << c.serial;

    disc_roster_reset_for_tests();
    AmbertideV4::NetplayDiscExpect expect;
    expect.track_count = 2;
    disc_roster_set_netplay_expect(expect);
    // Fingerprints are stored by stem and found without regard to case, so DISC2 serves disc2.cue.
    // Disc1 has no entry and gets an empty fingerprint, while disc 2 keeps the general track count
    // of 2 beside its own "ff".
    disc_roster_set_netplay_fps({{"DISC2", "ff"}});
    EXPECT_EQ(netplay_expect_for_disc("/x/Disc1.cue").toc_fingerprint, "");
    EXPECT_EQ(netplay_expect_for_disc("/x/disc2.cue").toc_fingerprint, "ff");
    EXPECT_EQ(netplay_expect_for_disc("/x/disc2.cue").track_count, 2);
    // This test has no fixture to clean up after it, so it clears the shared roster itself.
    disc_roster_reset_for_tests();
}

}  // namespace

namespace {

TEST_F(DiscChoice, SetSerialsJudgeDiscsOutsideTheRoster) {
    // Neither temporary image is one of these paths, so no single entry can supply the expected
    // serial. The whole set is used: the good image matches its first serial, and the other image
    // matches neither.
    disc_roster_set_metadata_roster({"/set/Disc1.cue", "/set/Disc2.cue"});
    disc_roster_set_route_serials({"SLUS-90417", "SLUS-90418"});
    VantorLauncherCDiscVerify v;
    ASSERT_EQ(ae_disc_verify(good.c_str(), &v), 1);
    EXPECT_EQ(v.serial_judgement, 1);
    EXPECT_EQ(v.verdict, 1);
    EXPECT_STREQ(v.expected_serials, "SLUS-90417, SLUS-90418");
    ASSERT_EQ(ae_disc_verify(other.c_str(), &v), 1);
    EXPECT_EQ(v.serial_judgement, 2);
    EXPECT_EQ(v.verdict, 3);
    // The expected serial passed here is empty, yet the disc is still refused, because the set's
    // serials apply. The sentence then lists both of them.
    EXPECT_FALSE(validate_disc_for_launch(other, ""));
    EXPECT_EQ(disc_select_wrong_disc_sentence(), "This disc is SLES-12345. This build needs SLUS-90417, SLUS-90418.");
}

}  // namespace
