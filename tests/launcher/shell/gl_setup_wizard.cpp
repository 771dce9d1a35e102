// The setup host's first run as a player makes it, driving the real executable under the X server
// of the test run: the wizard's build-tools step, a BIOS file and a disc of ours picked through a
// stand-in file dialog, Generate & rebuild with our stand-in recompiler tool, the relaunch that
// forwards to the built product, and the picks saved for it. And a long job: the progress modal
// with its bar, and closing the launcher meanwhile stops the job and its tool. With the product's
// disc-dump conversion script beside it, a picked dump is converted.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/launcher_script.h"
#include "tests/launcher/launcher_shots.h"
#include "tests/support/process_watch.h"
#include "tests/support/product_harness.h"

namespace fs = std::filesystem;

namespace {

// Places in the 1100 x 880 launcher window: the wizard's buttons as the media step lays them out
// once a BIOS is chosen (its status line moves the rows below it down).
constexpr const char* kNext = "click:319,650";
constexpr const char* kBrowseBios = "click:433,269";
constexpr const char* kBrowseDisc = "click:514,517";
constexpr const char* kGenerate = "click:369,674";
// The build-tools step's "Browse zip…", and the built-in browser over it: its confirm button (the
// refusal line moves it down) and its Cancel.
constexpr const char* kBrowseZip = "click:514,582";
constexpr const char* kUseFile = "click:340,715";
constexpr const char* kBrowserCancel = "click:494,729";

struct FirstRun : ::testing::Test {
    launcher_test::Project project;
    fs::path exe = project.dir() / "ambertide_codegen_host";
    fs::path bios = project.dir() / "bios.bin";
    fs::path product = project.root() / "build-release/Gale_Harbor";
    void SetUp() override {
        // A copy, so that the sidecars written beside the executable stay in the scratch folder.
        fs::copy_file(psx_test::binary_dir() / "host/app/ambertide_codegen_host", exe);
        psx_test::write_file(bios, std::string(524288, '\x01'));
        fs::create_directories(project.dir() / "bin");
        psx_test::write_file(project.dir() / "bin/zenity",
                             "#!/bin/sh\necho \"$*\" >> \"" + (project.dir() / "zenity.calls").string() +
                                 "\"\ncase \"$*\" in *BIOS*) echo '" + bios.string() + "';; *) echo '" +
                                 project.disc().string() + "';; esac\n");
        fs::permissions(project.dir() / "bin/zenity", fs::perms::owner_all);
        // The built product: it notes its arguments and ends.
        fs::create_directories(product.parent_path());
        psx_test::write_file(product, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.args\"\n"
                                      "echo . >> \"$0.args\"\n");
        fs::permissions(product, fs::perms::owner_all);
    }
    // With `dialog` false the stand-in file dialog is not on PATH: the wizard's own browser answers.
    int run(const std::string& script, std::string* out, const char* tool_mode = "", bool dialog = true) {
        psx::ChildSpawn job;
        const std::string system = getenv("PATH") ? getenv("PATH") : "";
        fs::create_directories(project.dir() / "nothing");
        const std::string path =
            dialog ? (project.dir() / "bin").string() + ":" + system : (project.dir() / "nothing").string();
        job.argv = {"env", "-u", "PSX_NO_LAUNCHER", "-u", "PSX_HEADLESS", "PATH=" + path,
                    std::string("STANDIN_TOOL_MODE=") + tool_mode, "VIZ_SCRIPT=" + script, exe.string()};
        job.capture_output = true;
        psx::ChildProcess child;
        if (!psx::child_spawn(job, &child)) return -1;
        psx::child_read_lines(child, [&](const std::string& l) { *out += l + "\n"; });
        return psx::child_wait(child);
    }
};

// The relaunched setup host forwards to the product, which is not our child: its file is awaited.
std::string wait_for_args(const fs::path& p) {
    std::string text;
    psx_test::poll_until([&] {
        text = psx_test::read_file(p);
        return text.size() >= 2 && text.compare(text.size() - 2, 2, ".\n") == 0;
    }, psx_test::kStartLimit);
    return text;
}

// Pixels of the wizard's warning colour inside a box of the capture. The interface font's strokes
// are thin: a line of warning text has some 40 pixels of the full colour, anything else none.
constexpr int kWarnLine = 30;
int warn_pixels(const std::string& shot, int x0, int y0, int x1, int y1) {
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    if (!psx_test::gpu_png_read(shot, &px, &w, &h)) return -1;
    int warn = 0;
    for (int y = y0; y < y1 && y < h; ++y)
        for (int x = x0; x < x1 && x < w; ++x) {
            const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
            if (std::abs(p[0] - 245) < 12 && std::abs(p[1] - 178) < 12 && std::abs(p[2] - 60) < 12) ++warn;
        }
    return warn;
}

// Without a project and its code generator, the first run still opens the wizard, and its first
// page says what is missing and where to put it (the folder of the program, named in full).
TEST(FirstRunWithoutTheGenerator, TheWizardSaysWhatIsMissingAndWhere) {
    psx_test::TempDir dir;
    const fs::path exe = dir / "ambertide_codegen_host";
    fs::copy_file(psx_test::binary_dir() / "host/app/ambertide_codegen_host", exe);
    const std::string shot = (dir / "missing.png").string();
    psx::ChildSpawn job;
    job.argv = {"env", "-C", dir.path().string(), "-u", "PSX_NO_LAUNCHER", "-u", "PSX_HEADLESS",
                "-u", "AMBERTIDE_PROJECT_ROOT", "VIZ_SCRIPT=wait:2;shot:" + shot + ";quit", exe.string()};
    job.capture_output = true;
    psx::ChildProcess child;
    ASSERT_TRUE(psx::child_spawn(job, &child));
    std::string out;
    psx::child_read_lines(child, [&](const std::string& l) { out += l + "\n"; });
    EXPECT_EQ(psx::child_wait(child), 0) << out;
    EXPECT_NE(out.find("ambertide-codegen: setup: The code generator was not found, so this game's code cannot be "
                       "generated yet. Put the game's project folder (its game.toml and the generator "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(") in " + dir.path().string() + " or a folder above it"), std::string::npos) << out;
    // No notice of another platform's files, and no start of a game it does not have.
    EXPECT_EQ(out.find(".exe"), std::string::npos) << out;
    EXPECT_EQ(out.find("no BIOS selected"), std::string::npos) << out;
    // The page's "missing" line in the wizard's warning colour, over the dimmed launcher (which
    // darkens any such colour behind it). The folder named in the note differs run by run, so the
    // picture is not compared whole.
    EXPECT_GT(warn_pixels(shot, 0, 0, 1100, 880), kWarnLine) << "no wizard page in " << shot;
}

TEST_F(FirstRun, TheWizardTakesABiosAndADiscToARebuildAndTheProduct) {
    const std::string tools = (project.dir() / "tools.png").string();
    std::string out;
    const int rc = run(std::string("wait:2;shot:") + tools + ";" + kNext + ";wait:2;" + kBrowseBios + ";wait:2;" +
                           kBrowseDisc + ";wait:2;" + kGenerate + ";wait:100000",
                       &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_TRUE(looks_like("wizard_build_tools", tools));
    const std::string calls = psx_test::read_file(project.dir() / "zenity.calls");
    EXPECT_NE(calls.find("--title=Select PlayStation BIOS"), std::string::npos) << calls;
    EXPECT_NE(calls.find("--title=Select Disc (.cue/.bin/.car/.chd)"), std::string::npos) << calls;
    EXPECT_NE(out.find("ambertide-codegen: generate disc=" + project.disc().string() + " bios=" + bios.string()),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("ambertide: relaunch after generate/rebuild"), std::string::npos) << out;
    // Both picks are saved for the product, and the relaunch forwards the next start to it.
    EXPECT_EQ(psx_test::read_file(project.root() / "disc.cfg"), project.disc().string() + "\n");
    EXPECT_EQ(psx_test::read_file(project.root() / "bios.cfg"), bios.string() + "\n");
    EXPECT_EQ(wait_for_args(product.string() + ".args"), "[--launcher].\n");
}

// Without a desktop dialog the wizard shows the built-in browser inside its own window: a typed
// path that is no toolchain archive is refused with what the picker wants (the line under the
// file field), and the archive then typed is the step's choice: Next hands it to the installer,
// whose complaint about our stand-in archive shows in the wizard.
TEST_F(FirstRun, WithoutADesktopDialogTheWizardsOwnBrowserTakesTheToolchainZip) {
    const fs::path zip = project.dir() / "tc.zip";
    psx_test::write_file(zip, "PK");
    const std::string refused = (project.dir() / "refused.png").string();
    // The installer answers from its worker, some frames after Next (more on a loaded machine or in
    // a slower build): shots after growing waits, of which the first that shows the answer counts.
    std::vector<std::string> taken;
    std::string after_next;
    for (int frames = 4; frames <= 256; frames *= 2) {
        taken.push_back((project.dir() / ("taken-" + std::to_string(frames) + ".png")).string());
        after_next += ";wait:" + std::to_string(frames / 2) + ";shot:" + taken.back();
    }
    std::string out;
    const int rc = run(std::string("wait:2;") + kBrowseZip + ";wait:2;" + typed(zip.string() + ".txt") + kUseFile +
                           ";wait:2;shot:" + refused + ";" + kBrowserCancel + ";wait:2;" + kBrowseZip + ";wait:2;" +
                           typed(zip.string()) + kUseFile + ";wait:2;" + kNext + after_next + ";quit",
                       &out, "", false);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_GT(warn_pixels(refused, 250, 665, 700, 690), kWarnLine) << "no refusal under the file field in " << refused;
    bool answered = false;
    for (const std::string& shot : taken) answered = answered || warn_pixels(shot, 250, 600, 620, 625) > kWarnLine;
    EXPECT_TRUE(answered) << "the installer was not given the archive: " << taken.back();
}

TEST_F(FirstRun, ALongJobShowsItsProgressAndClosingTheLauncherStopsIt) {
    const std::string shot = (project.dir() / "progress.png").string();
    std::string out;
    const int rc = run(std::string("wait:2;") + kNext + ";wait:2;" + kBrowseBios + ";wait:2;" + kBrowseDisc +
                           ";wait:2;" + kGenerate + ";wait:60;shot:" + shot + ";quit",
                       &out, "hang");
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("launcher closed"), std::string::npos) << out;
    // The modal's bar: a run of the accent colour across its middle row (whatever fraction the
    // job reached by then, the bar has one).
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(psx_test::gpu_png_read(shot, &px, &w, &h));
    int accent = 0;
    for (int y = 300; y < 600; ++y)
        for (int x = 330; x < 770; ++x) {
            const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
            if (p[0] < 80 && p[1] > 100 && p[1] < 150 && p[2] > 220) ++accent;
        }
    EXPECT_GT(accent, 14 * 4) << "no progress bar in " << shot;
    // The tool's own child went with the launcher, and nothing was generated.
    pid_t grandchild = 0;
    std::ifstream(project.root() / "grandchild.pid") >> grandchild;
    if (grandchild > 0) {
        // Gone already, or its end is awaited on the kernel's notice.
        const psx_test::ProcessWatch grandchild_end(grandchild);
        EXPECT_TRUE(!grandchild_end.valid() || grandchild_end.ended(int(psx_test::kReactLimit.count())));
    }
    EXPECT_FALSE(fs::exists(project.root() / "generated"));
}

}  // namespace

namespace {

// With the product's disc-dump conversion script beside it, the wizard offers "Convert 2448-byte
// dump…": the dump the player picks goes to the script (as plain arguments, no shell) on the
// launcher's worker, and the converted image it writes under emdu/ becomes the chosen disc.
// The button takes a click only with the pointer already on it: clicked twice (the picker answers
// the second call with nothing, a cancel).
constexpr const char* kConvert = "click:369,586";

TEST(FirstRunWithTheConversionScript, ADumpPickedForConversionIsConvertedUnderEmdu) {
    psx_test::TempDir dir;
    const fs::path exe = dir / "ambertide_codegen_host";
    fs::copy_file(psx_test::binary_dir() / "host/app/ambertide_codegen_host", exe);
    fs::create_directories(dir / "tools");
    psx_test::write_file(dir / "tools/prepare_disc.py", "# the product's script; the stand-in interpreter below runs it\n");
    const fs::path dump = dir / "my dump's \"raw\".bin";
    psx_test::write_file(dump, std::string(2448 * 16, '\0'));
    // A picker that answers with the dump, and an interpreter that records what it was given and
    // writes the image a real conversion writes.
    fs::create_directories(dir / "picker");
    const std::string path = picker_answering(dir / "picker", {dump.string()});
    psx_test::write_file(dir / "picker/bin/python",
                         "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir / "args").string() +
                             "'\nprintf 'FILE \"x.bin\" BINARY\\n' > \"$4/Ember Duelists (USA).cue\"\n");
    fs::permissions(dir / "picker/bin/python", fs::perms::owner_all);
    psx::ChildSpawn job;
    job.argv = {"env", "-C", dir.path().string(), "-u", "PSX_NO_LAUNCHER", "-u", "PSX_HEADLESS",
                "-u", "AMBERTIDE_PROJECT_ROOT", "PATH=" + path,
                "VIZ_SCRIPT=wait:2;" + std::string(kConvert) + ";wait:1;" + kConvert + ";wait:1", exe.string()};
    psx::ChildProcess child;
    ASSERT_TRUE(psx::child_spawn(job, &child));
    // The conversion runs on the launcher's worker: its image appearing is the event waited for.
    const fs::path image = dir / "emdu/Ember Duelists (USA).cue";
    const auto until = std::chrono::steady_clock::now() + psx_test::kReactLimit;
    while (!fs::is_regular_file(image) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // What this checks is written by now, so the run is ended at once: how a signal ends the
    // launcher is the business of the exit tests.
    psx::child_signal_group(child, SIGKILL);
    psx::child_wait(child);
    EXPECT_EQ(psx_test::read_file(dir / "args"), (dir / "tools/prepare_disc.py").string() + "\n" + dump.string() +
                                                     "\n--out-dir\n" + (dir / "emdu").string() + "\n");
    EXPECT_TRUE(fs::is_regular_file(image));
}

}  // namespace
