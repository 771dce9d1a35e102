// The binding files the launcher shares with the runtime: the INI key/value editor, the gamepad
// mapping store (input.ini) and the PlayStation keyboard store (keybinds.ini). What they keep of
// hand-edited files, and that an unreadable or read-only file is reported and never rewritten.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "launcher/services/launcher_ini_kv.h"
#include "launcher/services/launcher_pad_binds.h"
#include "launcher/services/launcher_psx_binds.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;
using psx_test::read_file;
using psx_test::write_file;

namespace {

// One edit of an INI file: `before` is written to disk, `key` in `section` is set to `value`, and
// the result must equal `after` byte for byte, so changed spacing, blank lines or line endings
// elsewhere in the file also fail the case.
struct KvCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

// The expected texts show how the writer picks its line. An active line is replaced first, even
// when a commented one stands above it; failing that, a commented setting is turned into the
// active one; failing that, the key goes after the section's last setting, before the blank lines
// that lead to the next header. Section and key match without regard to case, but the key must
// match whole: Controls does not touch ControlsP2. A replaced line takes the caller's spelling, so
// Pause becomes pause.
TEST(LauncherIniKv, EditsOneLineAndKeepsTheRest) {
    const KvCase cases[] = {
        {"prefix key untouched", "[GamepadMap]\nControlsP2 = a,b\n", "GamepadMap", "Controls", "x",
         "[GamepadMap]\nControlsP2 = a,b\nControls = x\n"},
        {"section case ignored", "[keymap]\nPause = P\n", "KeyMap", "pause", "F2", "[keymap]\npause = F2\n"},
        {"blank lines stay before next header", "[A]\nx = 1\n\n\n[B]\ny = 2\n", "A", "z", "3",
         "[A]\nx = 1\nz = 3\n\n\n[B]\ny = 2\n"},
        {"new section after unterminated line", "[A]\nx = 1", "B", "k", "v", "[A]\nx = 1\n\n[B]\nk = v\n"},
        {"crlf becomes lf", "[A]\r\nx = 1\r\n", "A", "x", "2", "[A]\nx = 2\n"},
        {"commented setting revived", "[P]\n# Deadzone = 5\nOther = 1\n", "P", "Deadzone", "9",
         "[P]\nDeadzone = 9\nOther = 1\n"},
        {"active line wins over comment", "[P]\n#k = 1\n k\t= 2\n", "P", "k", "3", "[P]\n#k = 1\nk = 3\n"},
        {"empty file", "", "S", "k", "v", "[S]\nk = v\n"},
    };
    psx_test::TempDir dir;
    for (const KvCase& c : cases) {
        const fs::path p = dir.path() / "c.ini";
        // The same path serves each case in turn, so the writer has to work from what is on disk
        // now and not from an earlier read.
        write_file(p, c.before);
        std::string err;
        EXPECT_TRUE(launcher_ini_kv_write(p.c_str(), c.section, c.key, c.value, &err)) << c.name << ": " << err;
        EXPECT_EQ(read_file(p), c.after) << c.name;
    }
    const fs::path p = dir.path() / "long.ini";
    EXPECT_TRUE(launcher_ini_kv_write(p.c_str(), "S", "Key", std::string(800, 'v').c_str()));
    // The written line is limited to 767 characters before its line feed. "Key = " takes 6 of
    // them, so 761 of the 800 v's are kept, and the cut line still ends properly. The file did not
    // exist before, so the new section starts at the top with no blank line ahead of it.
    EXPECT_EQ(read_file(p), "[S]\n" + ("Key = " + std::string(800, 'v')).substr(0, 767) + "\n");
}

TEST(LauncherIniKv, UnreadableOrReadOnlyFileIsReportedAndLeftAlone) {
    psx_test::TempDir dir;
    const fs::path folder = dir.path() / "config.ini";
    // A folder in the file's place cannot be read as text. The writer must say so and leave it
    // there, not treat it as an empty or missing file to create.
    fs::create_directory(folder);
    std::string err;
    EXPECT_FALSE(launcher_ini_kv_write(folder.c_str(), "KeyMap", "Pause", "P", &err));
    EXPECT_NE(err.find("folder"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(folder));

    const fs::path ro = dir.path() / "ro.ini";
    write_file(ro, "[KeyMap]\nPause = P\n");
    chmod(ro.c_str(), 0444);
    // Emptied so that the words found below can only come from the second call.
    err.clear();
    EXPECT_FALSE(launcher_ini_kv_write(ro.c_str(), "KeyMap", "Pause", "F2", &err));
    EXPECT_NE(err.find("read-only"), std::string::npos);
    // The return value alone would not show a partial edit, so the contents are compared as well.
    EXPECT_EQ(read_file(ro), "[KeyMap]\nPause = P\n");
}

// The pad stores outlive a single test, so they are dropped before and after each one; otherwise a
// map cached by one test would answer for the next. `path` is built from `dir` and must stay
// declared after it, because members are initialised in declaration order.
class PadStore : public ::testing::Test {
protected:
    void SetUp() override { vui_pad_binds_forget_all(); }
    void TearDown() override { vui_pad_binds_forget_all(); }
    psx_test::TempDir dir;
    std::string path = (dir.path() / "input.ini").string();
    // Gives the text shown for one input of one pad. An empty guid reads the shared [mapping]
    // section, any other guid that pad's own entries; inputs are numbers, for example 0 for up, 6
    // for cross and 7 for square.
    std::string label(const char* guid, int input) {
        char out[32];
        vui_pad_binds_label(&kPsxPadSpec, path.c_str(), guid, input, out, sizeof out);
        return out;
    }
};

TEST_F(PadStore, MissingFileIsSeededWithTheDefaultMap) {
    vui_pad_binds_init(&kPsxPadSpec, path.c_str());
    const std::string text = read_file(path);
    // Searching backwards from position 0 can only match at the start of the text, so this checks
    // a prefix.
    EXPECT_EQ(text.rfind("; Ambertide input mapping.", 0), 0u);
    EXPECT_NE(text.find("[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n[mapping]\nup        = dpup\n"),
              std::string::npos);
    EXPECT_NE(text.find("rs_right  = rightx+\n\n"), std::string::npos);
    // With no pad known yet, the list of pad names is left out altogether instead of being written
    // empty.
    EXPECT_EQ(text.find("\n[gamepads]\n"), std::string::npos);
}

// Under a folder deeper than 1 KB the file is written under its own name and its edits read back.
TEST_F(PadStore, AFileUnderADeepFolderKeepsItsName) {
    // Each round adds 121 characters, a separator and 120 d's, so the loop ends with a path of
    // 2000 to 2120. Single names stay below the usual limit of 255 and the whole below Linux's
    // 4096, so the system accepts the path and only a short buffer in the store could cut it.
    fs::path deep = dir.path();
    while (deep.string().size() < 2000) deep /= std::string(120, 'd');
    fs::create_directories(deep);
    path = (deep / "input.ini").string();
    vui_pad_binds_init(&kPsxPadSpec, path.c_str());
    ASSERT_TRUE(fs::is_regular_file(path));
    vui_pad_binds_set(&kPsxPadSpec, path.c_str(), "g1", 16, 2, 0, -1);
    // Without this the label could come from memory; now it has to be read back from the file
    // under the deep folder.
    vui_pad_binds_forget_all();
    EXPECT_EQ(label("g1", 16), "leftx-");
}

// One store per layout: a layout past the last free store is refused, and the refusal says which
// limit to raise.
TEST_F(PadStore, ALayoutPastTheLastStoreIsRefusedByName) {
    // The copies have equal contents, yet each must take a store of its own, so a store belongs to
    // the address of its description and not to what it says. The array holds one more than there
    // are stores, and the fixture's reset beforehand leaves them all free.
    PadBindsSpec specs[VUI_PAD_MAX_STORES + 1];
    for (PadBindsSpec& s : specs) s = kPsxPadSpec;
    for (int i = 0; i < VUI_PAD_MAX_STORES; ++i) vui_pad_binds_init(&specs[i], path.c_str());
    // Capturing starts after the stores are filled, so the text holds only what the refused call
    // prints.
    testing::internal::CaptureStderr();
    char out[32] = "x";
    vui_pad_binds_label(&specs[VUI_PAD_MAX_STORES], path.c_str(), "g1", 0, out, sizeof out);
    const std::string err = testing::internal::GetCapturedStderr();
    char want[96];
    // The address is formatted with the same %p as the message, since its look depends on the C
    // library.
    std::snprintf(want, sizeof want, "[pad_binds] no free store for spec %p — raise VUI_PAD_MAX_STORES\n",
                  static_cast<const void*>(&specs[VUI_PAD_MAX_STORES]));
    EXPECT_NE(err.find(want), std::string::npos) << err;
}

TEST_F(PadStore, ReadingRepairsAndKeepsForeignSections) {
    // Each oddity here has one expected repair: up takes down's button, square uses another word
    // for unbound, the pad's name sits in its own mapping section, and its deadzone of 250 is past
    // the limit.
    write_file(path,
               "; my notes\n[controller]\nenabled = true\n\n\n[mapping]\nup = DPDOWN, x\ndown = dpdown\n"
               "square = disabled\nls_up = lefty-\n[mapping.abcd]\nname = Pad\ndeadzone = 250\ncross = b\n");
    vui_pad_binds_init(&kPsxPadSpec, path.c_str());
    EXPECT_EQ(label("", 0), "dpup");  // up on down's default while down keeps it: repaired
    EXPECT_EQ(label("", 7), "x") << "an unbound map entry shows the built-in default";
    EXPECT_EQ(label("abcd", 6), "b");
    // The deadzone is capped at 100 on reading, and the capped value is what gets written back.
    EXPECT_EQ(vui_pad_binds_deadzone(&kPsxPadSpec, path.c_str(), "abcd"), 100);
    const std::string text = read_file(path);
    // The foreign comment and the [controller] section stay on top, while the pad's name has moved
    // from [mapping.abcd] to a [gamepads] list placed before [mapping].
    EXPECT_EQ(text.rfind("; my notes\n[controller]\nenabled = true\n[gamepads]\nabcd = Pad\n\n[mapping]\nup        = dpup\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("square    = none\n"), std::string::npos);
    EXPECT_NE(text.find("[mapping.abcd]\ndeadzone  = 100\nname_custom = 0\n"), std::string::npos);
}

TEST_F(PadStore, EditsNamesAndLimits) {
    vui_pad_binds_init(&kPsxPadSpec, path.c_str());
    // The last three arguments describe the source: 2, 0, -1 is the negative direction of the
    // first axis, shown as leftx-. The call below passes 0, 0, 0, which unbinds the input.
    vui_pad_binds_set(&kPsxPadSpec, path.c_str(), "g1", 16, 2, 0, -1);
    EXPECT_EQ(label("g1", 16), "leftx-");
    vui_pad_binds_set(&kPsxPadSpec, path.c_str(), "g1", 6, 0, 0, 0);
    EXPECT_EQ(label("g1", 6), "a") << "the pad's unbound entry shows the default map's token";
    vui_pad_binds_remember(&kPsxPadSpec, path.c_str(), "g1", "Arcade Stick", -1);
    // A bare "Gamepad" must not replace the more telling name already stored, but the deadzone of
    // 40 that comes with it is still taken.
    vui_pad_binds_remember(&kPsxPadSpec, path.c_str(), "g1", "Gamepad", 40);
    char name[64];
    vui_pad_binds_name(&kPsxPadSpec, path.c_str(), "g1", name, sizeof name);
    EXPECT_STREQ(name, "Arcade Stick");
    EXPECT_EQ(vui_pad_binds_deadzone(&kPsxPadSpec, path.c_str(), "g1"), 40);
    for (int i = 0; i < 20; i++)
        vui_pad_binds_remember(&kPsxPadSpec, path.c_str(), ("0123456789abcdef0123456789ab" + std::to_string(i)).c_str(), "", -1);
    // The list holds 16 pads. g1 was there first and keeps its place, so the 20 new ones cannot
    // all get in, and the surplus must not push out the earliest entries.
    EXPECT_EQ(vui_pad_binds_known_count(&kPsxPadSpec, path.c_str()), 16);
    char guid[40];
    ASSERT_EQ(vui_pad_binds_known_at(&kPsxPadSpec, path.c_str(), 1, guid, sizeof guid, name, sizeof name), 1);
    // A pad without a name is shown by the last eight characters of its guid; the first one added
    // in the loop ends in 56789ab0. The literal is split because a hex escape takes every hex
    // digit that follows, so \xA6 would otherwise swallow the digits after it.
    EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "56789ab0");

    // A fresh store reads back exactly what was written.
    vui_pad_binds_forget_all();
    EXPECT_EQ(label("g1", 16), "leftx-");
    EXPECT_EQ(vui_pad_binds_known_count(&kPsxPadSpec, path.c_str()), 16);
}

TEST_F(PadStore, FailedWriteKeepsWhatTheFileHolds) {
    vui_pad_binds_init(&kPsxPadSpec, path.c_str());
    const std::string before = read_file(path);
    // The file is made read-only only after the store has created it, so the write that fails is
    // the edit and not the seeding.
    chmod(path.c_str(), 0444);
    vui_pad_binds_set(&kPsxPadSpec, path.c_str(), "g1", 0, 1, 1, 0);
    EXPECT_NE(std::string(vui_pad_binds_error(&kPsxPadSpec)).find("read-only"), std::string::npos);
    // The edit named a pad the file does not know. A count of 0 shows that the refused change was
    // dropped from memory too, so the launcher does not show a binding that would be lost.
    EXPECT_EQ(vui_pad_binds_known_count(&kPsxPadSpec, path.c_str()), 0);
    EXPECT_EQ(read_file(path), before);

    const std::string folder = (dir.path() / "gone.ini").string();
    fs::create_directory(folder);
    vui_pad_binds_init(&kPsxPadSpec, folder.c_str());
    EXPECT_NE(std::string(vui_pad_binds_error(&kPsxPadSpec)).find("folder"), std::string::npos);
    // Reset writes as well, so it too must leave the folder alone after the failed load.
    vui_pad_binds_reset(&kPsxPadSpec, folder.c_str(), "g1");
    EXPECT_TRUE(fs::is_directory(folder));
}

// Each PlayStation member must act as the generic operation given the PlayStation description:
// the same steps run through both on two files that start equal, which must stay equal byte for byte.
TEST_F(PadStore, PsxMembersMatchTheGenericOperations) {
    using Step = std::string (*)(const char* file, bool psx);
    struct Case {
        const char* name;
        Step step;
    };
    // The order matters, since later steps read what earlier ones stored: set creates g1 and
    // remember creates g2, save_profile gives g1 the name and deadzone that the two queries after
    // it return, and known_at needs both pads to find one at index 1. Delete comes last. The
    // lambdas capture nothing, which lets them convert to the plain function pointer `Step`.
    const Case cases[] = {
        {"init", [](const char* f, bool psx) {
             psx ? vui_psx_pad_binds_init(f) : vui_pad_binds_init(&kPsxPadSpec, f);
             return std::string();
         }},
        {"set", [](const char* f, bool psx) {
             psx ? vui_psx_pad_binds_set(f, "g1", 16, 2, 3, -1) : vui_pad_binds_set(&kPsxPadSpec, f, "g1", 16, 2, 3, -1);
             return std::string();
         }},
        {"label", [](const char* f, bool psx) {
             char out[32];
             psx ? vui_psx_pad_binds_label(f, "g1", 16, out, sizeof out)
                 : vui_pad_binds_label(&kPsxPadSpec, f, "g1", 16, out, sizeof out);
             return std::string(out);
         }},
        {"remember", [](const char* f, bool psx) {
             psx ? vui_psx_pad_binds_remember(f, "g2", "Stick", 30)
                 : vui_pad_binds_remember(&kPsxPadSpec, f, "g2", "Stick", 30);
             return std::string();
         }},
        {"save_profile", [](const char* f, bool psx) {
             psx ? vui_psx_pad_binds_save_profile(f, "g1", "Pad One", 1, 25)
                 : vui_pad_binds_save_profile(&kPsxPadSpec, f, "g1", "Pad One", 1, 25);
             return std::string();
         }},
        {"name_is_custom", [](const char* f, bool psx) {
             return std::to_string(psx ? vui_psx_pad_binds_name_is_custom(f, "g1")
                                       : vui_pad_binds_name_is_custom(&kPsxPadSpec, f, "g1"));
         }},
        {"deadzone", [](const char* f, bool psx) {
             return std::to_string(psx ? vui_psx_pad_binds_deadzone(f, "g1") : vui_pad_binds_deadzone(&kPsxPadSpec, f, "g1"));
         }},
        {"rename", [](const char* f, bool psx) {
             psx ? vui_psx_pad_binds_rename(f, "g2", "Arcade") : vui_pad_binds_rename(&kPsxPadSpec, f, "g2", "Arcade");
             return std::string();
         }},
        {"name", [](const char* f, bool psx) {
             char out[64];
             psx ? vui_psx_pad_binds_name(f, "g2", out, sizeof out)
                 : vui_pad_binds_name(&kPsxPadSpec, f, "g2", out, sizeof out);
             return std::string(out);
         }},
        {"known_count", [](const char* f, bool psx) {
             return std::to_string(psx ? vui_psx_pad_binds_known_count(f) : vui_pad_binds_known_count(&kPsxPadSpec, f));
         }},
        {"known_at", [](const char* f, bool psx) {
             char guid[40], name[64];
             const int ok = psx ? vui_psx_pad_binds_known_at(f, 1, guid, sizeof guid, name, sizeof name)
                                : vui_pad_binds_known_at(&kPsxPadSpec, f, 1, guid, sizeof guid, name, sizeof name);
             return std::to_string(ok) + " " + guid + " " + name;
         }},
        {"reset", [](const char* f, bool psx) {
             psx ? vui_psx_pad_binds_reset(f, "g1") : vui_pad_binds_reset(&kPsxPadSpec, f, "g1");
             return std::string();
         }},
        {"delete", [](const char* f, bool psx) {
             psx ? vui_psx_pad_binds_delete(f, "g2") : vui_pad_binds_delete(&kPsxPadSpec, f, "g2");
             return std::string();
         }},
    };
    const std::string member = (dir.path() / "member.ini").string(), generic = (dir.path() / "generic.ini").string();
    // Hand-edited text instead of a missing file, so both sides also have to carry over the same
    // comment, foreign section and loose spacing.
    const char* hand_edited = "; mine\n[controller]\nenabled = false\n\n[mapping]\nls_up = lefty-\n";
    write_file(member, hand_edited);
    write_file(generic, hand_edited);
    for (const Case& c : cases) {
        const std::string a = c.step(member.c_str(), true);
        const std::string b = c.step(generic.c_str(), false);
        EXPECT_EQ(a, b) << c.name;
        // Comparing after every step names the first operation that differs; a comparison at the
        // end alone would not tell which one it was.
        EXPECT_EQ(read_file(member), read_file(generic)) << c.name;
    }
    // The steps reached the file: a generic store that ignored them would also match.
    EXPECT_NE(read_file(member), hand_edited);
    // Only g1 is left: reset clears a pad's bindings but keeps it in the list, while delete takes
    // g2 out.
    EXPECT_EQ(vui_psx_pad_binds_known_count(member.c_str()), 1);
}

TEST(PadStorePaths, SiblingPath) {
    char out[64];
    vui_pad_binds_sibling_path("cfg/keybinds.ini", "input.ini", out, sizeof out);
    EXPECT_STREQ(out, "cfg/input.ini");
    vui_pad_binds_sibling_path("keybinds.ini", "input.ini", out, sizeof out);
    EXPECT_STREQ(out, "input.ini");
    // Both kinds of slash count as separators, and the cut comes after whichever is last. Here
    // that is the backslash before k.ini, so the mixed folder part is kept as it is.
    vui_pad_binds_sibling_path("a\\b/c\\k.ini", "input.ini", out, sizeof out);
    EXPECT_STREQ(out, "a\\b/c\\input.ini");
}

// The keyboard store also keeps its state between tests and is dropped around each one. The
// fixture creates no file, so a test that writes none starts from a missing one.
class KbStore : public ::testing::Test {
protected:
    void SetUp() override { vui_psx_binds_forget(); }
    void TearDown() override { vui_psx_binds_forget(); }
    psx_test::TempDir dir;
    std::string path = (dir.path() / "keybinds.ini").string();
};

TEST_F(KbStore, ReadsAliasesAndKeepsOtherSections) {
    write_file(path,
               "# top\n[player1]\ncross = X, Space\nstart = LMB\nl1 = lalt\n; my note\nbogus line\n"
               "[player7]\nup = W\n[guncon]\n# trigger\ntrigger = Mouse1\n\n");
    vui_psx_binds_init(path.c_str());
    // The malformed line and the unknown [player7] are no errors: the file still loads and is
    // written back in the store's own form.
    EXPECT_STREQ(vui_psx_binds_error(), "");
    // Arguments after the path are player, button and slot, counted from 0, with slot 0 the
    // primary key and slot 1 the alternate. "cross = X, Space" therefore gives 27 and then 44.
    EXPECT_EQ(vui_psx_binds_get_slot(path.c_str(), 0, 6, 0), 27u);
    EXPECT_EQ(vui_psx_binds_get_slot(path.c_str(), 0, 6, 1), 44u);
    // LMB is another spelling of Mouse1: it reads as 513 and is written back under the second
    // name.
    EXPECT_EQ(vui_psx_binds_get(path.c_str(), 0, 14), 513u);
    // The primary taking the alternate's key empties the alternate.
    vui_psx_binds_set_slot(path.c_str(), 0, 6, 0, 44);
    // 0 means no key. Were the alternate to keep 44, cross would be written with Space twice.
    EXPECT_EQ(vui_psx_binds_get_slot(path.c_str(), 0, 6, 1), 0u);
    const std::string text = read_file(path);
    EXPECT_EQ(text.rfind("# Ambertide Keyboard Keybinds (keyboard -> DualShock).\n"
                         "# Written by vantor-ui's launcher (psx_keybinds-compatible format);\n",
                         0),
              0u);
    EXPECT_NE(text.find("[player1]\nup        = Up\n"), std::string::npos);
    EXPECT_NE(text.find("cross     = Space\n"), std::string::npos);
    EXPECT_NE(text.find("start     = Mouse1\n"), std::string::npos);
    EXPECT_NE(text.find("l1        = Left Alt\n"), std::string::npos);
    EXPECT_NE(text.find("; my note\nbogus line\n\n[player2]"), std::string::npos) << "malformed lines kept";
    EXPECT_EQ(text.find("[player7]"), std::string::npos);
    EXPECT_NE(text.find("[guncon]\n# trigger\ntrigger = Mouse1\n\n"), std::string::npos);
}

// One state the file can be in when the launcher opens it, with what should follow. The edit sets
// triangle to 6, the C key, so a `triangle_after_edit` of 6 also means the edit was saved; another
// value is the key that was there before and has to survive the refusal.
struct FileCase {
    const char* name;
    const char* contents;  // null: no file
    bool read_only;
    bool folder;
    bool written_at_load, reported_at_load;
    uint32_t up, triangle_after_edit;  // what the store shows
};

TEST_F(KbStore, FileStatesAtLoadAndEdit) {
    // A read-only file loads without complaint and only the edit reports it. A file with just "up
    // = W" is read, giving 26, but is reported and not rewritten at load, because a direction
    // alone does not mark it as a PlayStation file; the edit then saves it.
    const FileCase cases[] = {
        {"missing", nullptr, false, false, true, false, 82, 6},
        {"read-only", "[player1]\ntriangle = B\n", true, false, false, false, 82, 5},
        {"unreadable", nullptr, false, true, false, true, 82, 4},
        {"no PS1 lines", "[player1]\nup = W\n# mine\n", false, false, false, true, 26, 6},
    };
    for (const FileCase& c : cases) {
        // Forgetting comes first so that the next init loads from disk instead of reusing the
        // previous case's bindings.
        vui_psx_binds_forget();
        fs::remove_all(path);
        if (c.folder) fs::create_directory(path);
        if (c.contents) write_file(path, c.contents);
        if (c.read_only) chmod(path.c_str(), 0444);
        vui_psx_binds_init(path.c_str());
        const bool written = !c.folder && read_file(path).rfind("# Ambertide Keyboard", 0) == 0;
        EXPECT_EQ(written, c.written_at_load) << c.name;
        EXPECT_EQ(vui_psx_binds_error()[0] != 0, c.reported_at_load) << c.name << " is reported at load";
        EXPECT_EQ(vui_psx_binds_get(path.c_str(), 0, 0), c.up) << c.name;
        const std::string before = c.folder ? "" : read_file(path);
        vui_psx_binds_set(path.c_str(), 0, 4, 6);
        EXPECT_EQ(vui_psx_binds_get(path.c_str(), 0, 4), c.triangle_after_edit) << c.name;
        const bool edit_written = c.triangle_after_edit == 6;
        // A saved edit must also clear an error left from loading, as in the last case, which
        // starts with one.
        EXPECT_EQ(vui_psx_binds_error()[0] == 0, edit_written) << c.name << ": " << vui_psx_binds_error();
        if (c.folder) EXPECT_TRUE(fs::is_directory(path));
        else if (!edit_written) EXPECT_EQ(read_file(path), before) << c.name;
        else EXPECT_NE(read_file(path).find("triangle  = C\n"), std::string::npos) << c.name;
        if (c.contents && edit_written) { EXPECT_NE(read_file(path).find("# mine\n"), std::string::npos) << c.name; }
        fs::remove_all(path);
    }
}

TEST_F(KbStore, ImportsOnePlayerFromAnotherFile) {
    const std::string other = (dir.path() / "other.ini").string();
    write_file(other, "[player1]\ncross = K\n");
    vui_psx_binds_init(path.c_str());
    // The other file's [player1] goes to the player asked for, here index 2, the third. Player 0
    // keeps its default cross key, 27.
    EXPECT_EQ(vui_psx_binds_load_profile(path.c_str(), 2, other.c_str()), 1);
    EXPECT_EQ(vui_psx_binds_get(path.c_str(), 2, 6), 14u);
    EXPECT_EQ(vui_psx_binds_get(path.c_str(), 0, 6), 27u);
    write_file(other, "[player1]\nup = K\n");
    // A file that binds only a direction is refused, as at load, and the player's keys stay as
    // they were: up is still 82 and not K's 14.
    EXPECT_EQ(vui_psx_binds_load_profile(path.c_str(), 1, other.c_str()), 0);
    EXPECT_EQ(vui_psx_binds_get(path.c_str(), 1, 0), 82u);
}

}  // namespace
