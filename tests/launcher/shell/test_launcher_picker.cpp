// The picking layer without a desktop dialog (PATH holds no zenity): requests open the built-in
// browser, a newer request drops an older one unanswered, the browser's file patterns and listing,
// where it starts, and what its confirm button decides in each mode.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_picker_internal.h"
#include "tests/launcher/launcher_script.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Runs each test with PATH naming an empty folder, so that no dialog program is found. The members
// depend on their order: path is built from dir, so dir must be declared first. The browser's
// state lives in the global g_picker, which is why it is released both before and after a test;
// otherwise a request left open by one test would reach the next.
struct Picker : ::testing::Test {
    psx_test::TempDir dir;
    ScopedEnv path{"PATH", (dir / "nothing").string()};
    void SetUp() override {
        fs::create_directories(dir / "nothing");
        builtin_picker_release();
    }
    void TearDown() override { builtin_picker_release(); }
    // Sends a request through ui_pick as the launcher does. Mode 0 picks an existing file, 1 a
    // name to save as and 2 a folder. The callback keeps the raw answer and calls pointers, so
    // both variables must live until the request is answered or dropped; either may be null. A
    // null path from the picker means cancelled and is stored as the text "(cancelled)".
    void open(int mode, std::vector<std::string> patterns, std::string start, std::string* answer = nullptr,
              int* calls = nullptr) {
        PickRequest r;
        r.mode = mode;
        r.patterns = std::move(patterns);
        r.start_path = std::move(start);
        r.on_pick = [answer, calls](const char* p) {
            if (calls) ++*calls;
            if (answer) *answer = p ? p : "(cancelled)";
        };
        ui_pick(nullptr, std::move(r));
    }
};

// A pattern is compared with the file's name, not its whole path: "config.ini" matches
// "/x/CONFIG.INI". The star covers any beginning, not just a stem before a dot, so "*gz" accepts
// "a.tgz", while "*.cue" refuses "disc.cue.bak" because the ending differs. "*.*" also accepts
// names without a dot, and an empty pattern list accepts everything.
TEST_F(Picker, PatternsFoldCaseAndStarMatchesAnEnding) {
    const struct {
        std::vector<std::string> patterns;
        const char* name;
        bool match;
    } cases[] = {
        {{"*.cue", "*.bin"}, "/x/disc.cue", true},     {{"*.cue", "*.bin"}, "/x/DISC.CUE", true},
        {{"*.cue", "*.bin"}, "/x/track.BIN", true},    {{"*.cue", "*.bin"}, "/x/disc.cue.bak", false},
        {{"*.*"}, "/x/README", true},                  {{"*"}, "noext", true},
        {{}, "/x/anything.txt", true},                 {{"*gz"}, "/x/a.tgz", true},
        {{"config.ini"}, "/x/CONFIG.INI", true},       {{"config.ini"}, "/x/other.ini", false},
        {{"*.dareru", "*.zip"}, "/x/Pack.ZIP", true},  {{"*.dareru", "*.zip"}, "/x/pack.zip.part", false},
    };
    for (const auto& c : cases) {
        // The matcher takes only the name and reads its patterns from the global state, so they
        // are placed there directly.
        g_picker.patterns = c.patterns;
        EXPECT_EQ(builtin_picker_matches(c.name), c.match) << c.name;
    }
}

TEST_F(Picker, WithoutADialogTheBrowserOpensAndANewerRequestDropsTheOlder) {
    int first = 0, second = 0;
    std::string answer;
    open(0, {"*.cue"}, "", nullptr, &first);
    ASSERT_TRUE(g_picker.open) << "no dialog: the built-in browser takes the request";
    EXPECT_STREQ(g_picker.title, "Select file");
    EXPECT_FALSE(g_native_picker_failed) << "no dialog at all is not a dialog failure";
    // The first request is still pending here. Replacing it must discard its callback, so the
    // single finish below reaches only the second one: first stays 0 and second becomes 1.
    open(2, {}, "", &answer, &second);
    EXPECT_STREQ(g_picker.title, "Select folder");
    builtin_picker_finish(nullptr);
    EXPECT_EQ(first, 0) << "the dropped request is never answered";
    EXPECT_EQ(second, 1);
    EXPECT_EQ(answer, "(cancelled)");
    EXPECT_FALSE(g_picker.open);

    // A completion may open the next request: the browser is reset before it runs.
    PickRequest chain;
    // The nested request uses mode 1 so that it can be told from the outer one. If the reset came
    // after the callback, it would wipe this new request and open would be false at the end.
    chain.on_pick = [this](const char*) { open(1, {}, ""); };
    open_builtin_picker(nullptr, std::move(chain));
    builtin_picker_finish("x");
    EXPECT_TRUE(g_picker.open);
    EXPECT_EQ(g_picker.mode, 1);
}

// The game file's pick: the game's own patterns ahead of the profile's, a default title, null
// patterns left out in order, a start at the chosen file, and a chosen file becomes the game file.
TEST_F(Picker, TheGameFilePickUsesTheGamesPatternsAndSelectsWhatIsChosen) {
    // The model keeps a pointer to this struct, so the changes made to g after the init are seen
    // by the later calls. It is declared before the model and therefore outlives it.
    VantorLauncherCGameInfo g;
    std::memset(&g, 0, sizeof g);
    g.system_name = "PLAYSTATION";
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    const char* const* patterns;
    int count;
    const char* description;
    launcher_game_file_patterns(m.get(), &patterns, &count, &description);
    // Pointers are compared, not texts: the function hands out the profile's own array rather than
    // a copy.
    EXPECT_EQ(patterns, m->profile->file_patterns);
    EXPECT_EQ(count, m->profile->file_pattern_count);
    const char* const own[] = {"*.cue", nullptr, "*.chd"};
    g.file_patterns = own;
    g.file_pattern_count = 3;
    g.file_pattern_label = "Our discs";
    launcher_game_file_patterns(m.get(), &patterns, &count, &description);
    // The game's array comes back as it is, with the null entry still in it and counted. Nulls are
    // dropped later, when rom_pick_request builds its list, so a caller that walks this array has
    // to expect them.
    EXPECT_EQ(patterns, own);
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(description, "Our discs");
    g.file_pattern_count = 0;
    launcher_game_file_patterns(m.get(), &patterns, &count, &description);
    EXPECT_EQ(patterns, m->profile->file_patterns) << "a count of 0 gives no patterns of the game's";

    const fs::path chosen = dir / "chosen.cue";
    psx_test::write_file(chosen, "x");
    // Pinned so that the result does not depend on what the variable holds in the environment the
    // tests are run from.
    ScopedEnv hint{"VANTOR_DISC_HINT", ""};
    // Only builds the request. Its on_pick stays empty, as checked below; request_rom_picker is
    // the call whose answer ends up in the model.
    PickRequest r = rom_pick_request(m.get(), "", own, 3, "Our discs", true);
    EXPECT_EQ(r.title, "Select game file");
    EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.cue", "*.chd"}));
    EXPECT_EQ(r.description, "Our discs");
    EXPECT_EQ(r.start_path, "");
    EXPECT_TRUE(r.in_wizard);
    EXPECT_FALSE(r.on_pick);

    request_rom_picker(m.get(), "Select Disc", own, 3, nullptr, false);
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Select Disc");
    builtin_picker_finish(chosen.c_str());
    EXPECT_STREQ(launcher_model_rom_path(m.get()), chosen.c_str());
    // The chosen file is now the start of the next pick, and a null pattern array is accepted
    // together with a count of 0.
    EXPECT_EQ(rom_pick_request(m.get(), "Pick", nullptr, 0, nullptr, false).start_path, chosen.string());
    request_rom_picker(m.get(), "Select Disc", nullptr, 0, nullptr, false);
    builtin_picker_finish(nullptr);
    EXPECT_STREQ(launcher_model_rom_path(m.get()), chosen.c_str()) << "a cancelled pick changes nothing";
}

// Folding the case decides the order: by plain byte values "Zeta" would come before "alpha" and
// "link". "DISC.CUE2" is left out because its ending is not ".cue", and "notes.txt" because it
// fits no pattern.
TEST_F(Picker, ListsFoldersFirstThenMatchingFilesByFoldedName) {
    fs::create_directories(dir / "list/Zeta");
    fs::create_directories(dir / "list/alpha");
    for (const char* f : {"disc.cue", "DISC.CUE2", "b.bin", "A.cue", "notes.txt"})
        psx_test::write_file(dir / "list" / f, "x");
    // A link to a folder has to count as a folder, or it would be dropped as a file that matches
    // no pattern.
    fs::create_symlink(dir / "list/alpha", dir / "list/link");
    g_picker.patterns = {"*.cue", "*.bin"};
    std::vector<PickerEntry> got;
    ASSERT_TRUE(builtin_picker_list((dir / "list").string(), false, &got));
    std::vector<std::string> names;
    // The plus sign marks folders, so one comparison checks kind, name and order together.
    for (const PickerEntry& e : got) names.push_back((e.is_dir ? "+" : "") + fs::path(e.path).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"+alpha", "+link", "+Zeta", "A.cue", "b.bin", "disc.cue"}));
    // The same vector is passed again, still holding six entries. The list must replace them:
    // appending would give nine instead of the three folders alpha, link and Zeta.
    ASSERT_TRUE(builtin_picker_list((dir / "list").string(), true, &got));
    EXPECT_EQ(got.size(), 3u) << "folder mode lists folders only";
    // A folder that cannot be listed returns false and also empties the vector, so no entries of
    // the previous folder remain on show.
    EXPECT_FALSE(builtin_picker_list((dir / "missing").string(), false, &got));
    EXPECT_TRUE(got.empty());
}

TEST_F(Picker, StartsAtTheStartFileOrHome) {
    fs::create_directories(dir / "games");
    psx_test::write_file(dir / "games/disc.cue", "x");
    fs::create_directories(dir / "home");
    // The home folder is set to a known place because it is the fallback when the start file does
    // not exist.
    ScopedEnv home("HOME", (dir / "home").string());
    open(0, {}, (dir / "games/disc.cue").string());
    EXPECT_EQ(fs::path(g_picker.folder), dir / "games");
    EXPECT_EQ(fs::path(g_picker.name), dir / "games/disc.cue") << "the start file is already chosen";
    EXPECT_TRUE(g_picker.focus_name);
    open(2, {}, (dir / "games/disc.cue").string());
    EXPECT_EQ(fs::path(g_picker.folder), dir / "games");
    EXPECT_STREQ(g_picker.name, "") << "folder mode names no file";
    // The folder that would hold this file does exist, yet the browser goes to the home folder: a
    // missing start file is dropped whole, not shortened to its parent.
    open(0, {}, (dir / "gone.cue").string());
    EXPECT_EQ(fs::path(g_picker.folder), dir / "home");
}

// The test writes into g_picker what the player would type, then presses confirm. A true result
// carries the path in answer; a false one leaves the reason in g_picker.error and the browser can
// be corrected and confirmed again.
TEST_F(Picker, TheConfirmButtonDecidesByMode) {
    fs::create_directories(dir / "games");
    psx_test::write_file(dir / "games/disc.cue", "x");
    psx_test::write_file(dir / "games/save.mcd", "x");
    std::string answer;

    open(0, {"*.cue"}, "");
    g_picker.description = "Disc image (.cue)";
    // The file exists, so the refusal comes from the pattern alone. The message quotes the
    // description, not the raw patterns.
    std::snprintf(g_picker.name, sizeof g_picker.name, "%s", (dir / "games/save.mcd").string().c_str());
    EXPECT_FALSE(builtin_picker_confirm(&answer));
    EXPECT_STREQ(g_picker.error, "Select an existing file matching: Disc image (.cue)");
    std::snprintf(g_picker.name, sizeof g_picker.name, "%s", (dir / "games/disc.cue").string().c_str());
    EXPECT_TRUE(builtin_picker_confirm(&answer));
    EXPECT_EQ(fs::path(answer), dir / "games/disc.cue");

    // Here the start path is a folder, which becomes the shown folder itself; the bare names typed
    // below are joined to it.
    open(1, {}, (dir / "games").string());
    g_picker.name[0] = '\0';
    EXPECT_FALSE(builtin_picker_confirm(&answer));
    EXPECT_STREQ(g_picker.error, "Type a file name to save as.");
    std::snprintf(g_picker.name, sizeof g_picker.name, "%s", "new.mcd");
    EXPECT_TRUE(builtin_picker_confirm(&answer)) << "a bare name is saved in the shown folder";
    EXPECT_EQ(fs::path(answer), dir / "games/new.mcd");
    // Replacing a file takes two presses. The first finds save.mcd, sets overwrite_armed and
    // returns false; the second sees the flag set and lets the same name through.
    std::snprintf(g_picker.name, sizeof g_picker.name, "%s", "save.mcd");
    EXPECT_FALSE(builtin_picker_confirm(&answer)) << "an existing file is not replaced unasked";
    EXPECT_TRUE(g_picker.overwrite_armed);
    EXPECT_STREQ(g_picker.error, "That file already exists. Press Overwrite to replace it.");
    EXPECT_TRUE(builtin_picker_confirm(&answer));
    EXPECT_EQ(fs::path(answer), dir / "games/save.mcd");
    // A relative name with a folder in it is also taken from the shown folder, so this means
    // games/nowhere, which does not exist. Saving creates no folders.
    std::snprintf(g_picker.name, sizeof g_picker.name, "%s", "nowhere/x.mcd");
    g_picker.overwrite_armed = false;
    EXPECT_FALSE(builtin_picker_confirm(&answer));
    EXPECT_STREQ(g_picker.error, "That folder does not exist.");

    open(2, {}, (dir / "games").string());
    EXPECT_TRUE(builtin_picker_confirm(&answer));
    EXPECT_EQ(fs::path(answer), dir / "games");
    // The folder is checked when confirm is pressed, not only when it is opened, so one that has
    // gone in the meantime is refused.
    std::snprintf(g_picker.folder, sizeof g_picker.folder, "%s", (dir / "none").string().c_str());
    EXPECT_FALSE(builtin_picker_confirm(&answer));
    EXPECT_STREQ(g_picker.error, "Open an existing folder first.");
}

// The desktop dialog's answer is checked against the patterns too; its refusal names what the
// picker wants, and only a disc picker adds the cue-sheet hint.
TEST_F(Picker, ARefusedDialogAnswerNamesWhatThePickerWants) {
    fs::create_directories(dir / "bin");
    psx_test::write_file(dir / "bin/zenity", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (dir / "calls").string() +
                                                 "'\necho /x/readme.txt\n");
    fs::permissions(dir / "bin/zenity", fs::perms::owner_all);
    ScopedEnv with_dialog("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    const struct {
        std::vector<std::string> patterns;
        const char* description;
        const char* text;
    } cases[] = {
        {{"*.dareru", "*.zip"}, "Ambertide mod package (.dareru, .zip)",
         "--text=That file type is not allowed for this picker.\nPlease choose a file matching: Ambertide mod "
         "package (.dareru, .zip)."},
        {{"*.cue", "*.bin"}, "PlayStation disc",
         "--text=That file type is not allowed for this picker.\nPlease choose a file matching: PlayStation disc "
         "(for PlayStation discs, select the .cue sheet)."},
    };
    for (const auto& c : cases) {
        // The script appends, so without this the second case would also find the text of the
        // first.
        fs::remove(dir / "calls");
        std::string answer = "(none)";
        // The answer is checked right after the call, with no finish in between: a desktop dialog
        // is answered before ui_pick_file returns. That also makes capturing the local answer by
        // reference sound.
        ui_pick_file(nullptr, "Pick", c.patterns, c.description, [&](const char* p) { answer = p ? p : "(cancelled)"; });
        EXPECT_EQ(answer, "(cancelled)") << "a refused answer is no choice";
        EXPECT_FALSE(g_picker.open) << "the dialog ran: no built-in browser";
        EXPECT_NE(psx_test::read_file(dir / "calls").find(c.text), std::string::npos) << psx_test::read_file(dir / "calls");
    }
}

// A desktop without D-Bus makes the real dialog warn on standard error before and after it prints
// the chosen path; the answer is the path, never the last warning.
TEST_F(Picker, TheDialogsWarningsAreNotTakenForItsAnswer) {
    fs::create_directories(dir / "bin");
    const std::string warn = "echo '(zenity:7): dconf-WARNING **: failed to commit changes to dconf' >&2\n";
    // Warnings go to standard error and the path to standard output, and the last thing written is
    // a blank line on standard error. A reader that merged the two streams and took the last line
    // would get a warning or an empty text.
    psx_test::write_file(dir / "bin/zenity", "#!/bin/sh\n" + warn + "echo /x/pack.dareru\n" + warn + "echo >&2\n");
    fs::permissions(dir / "bin/zenity", fs::perms::owner_all);
    ScopedEnv with_dialog("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    std::string answer = "(none)";
    ui_pick_file(nullptr, "Install Mod Package", {"*.dareru", "*.zip"}, "Ambertide mod package (.dareru, .zip)",
                 [&](const char* p) { answer = p ? p : "(cancelled)"; });
    EXPECT_EQ(answer, "/x/pack.dareru");
    EXPECT_FALSE(g_picker.open);
}

}  // namespace
