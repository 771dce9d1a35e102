// The SNES and N64 gamepad descriptions in the gamepad mapping store: their files, the N64 d-pad
// repair, the SNES older element names and controls-page rows, and edits surviving a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/services/launcher_console_pads.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;
using psx_test::read_file;
using psx_test::write_file;

namespace {

// Runs two descriptors, kN64PadSpec and kSnesPadSpec, through the same vui_pad_binds functions and
// checks both the input.ini they leave behind and the labels read back from it. Tests that touch a
// file follow one pattern: forget what the store holds, prepare or remove the file in a temporary
// folder, call init or set, then compare. The store outlives a single call, so these tests also
// forget everything before they end. Older element names and row numbers are plain lookups and
// need no file.
std::string label(const PadBindsSpec* s, const std::string& path, const char* guid, int input) {
    char out[32];
    vui_pad_binds_label(s, path.c_str(), guid, input, out, sizeof out);
    return out;
}

TEST(ConsolePads, SnesLegacyNamesAndRows) {
    struct Tok {
        const char* name;
        const char* want;  // null: not an older name
    };
    // Case does not matter: LB and l1 both give leftshoulder. A current name such as dpup gives
    // null, and so does the long repeated one, which must not match on its leading dpadup.
    const Tok toks[] = {{"LB", "leftshoulder"}, {"l1", "leftshoulder"}, {"DPadUp", "dpup"},
                        {"R3", "rightstick"},   {"guide", "guide"},     {"dpup", nullptr},
                        {"", nullptr},          {nullptr, nullptr},     {"dpadupdpadupdpadupdpadup", nullptr}};
    for (const Tok& t : toks) {
        const char* got = vui_snes_pad_binds_legacy_token(t.name);
        if (t.want)
            EXPECT_STREQ(got, t.want) << t.name;
        else
            EXPECT_EQ(got, nullptr) << (t.name ? t.name : "(null)");
    }
    // Rows 4 and 9 land two further on, at 6 and 11, because rows 10 and 11 take inputs 5 and 4,
    // in that swapped order. Row 12 is the first past the end.
    const int rows[][2] = {{0, 0}, {3, 3}, {4, 6}, {9, 11}, {10, 5}, {11, 4}, {12, -1}, {-1, -1}};
    for (const auto& r : rows) EXPECT_EQ(vui_snes_pad_binds_index_from_ui(r[0]), r[1]) << "row " << r[0];
}

TEST(ConsolePads, NewFilesStartFromTheSeedWithComputedKeyWidth) {
    struct Case {
        const PadBindsSpec* desc;
        const char* seed_start;
        const char* line;  // a padded default line of the [mapping] section
        int count;
    };
    // The equals sign lines up for long and short keys: stick_right is 11 characters plus one
    // space, while a is followed by 11 spaces.
    const Case cases[] = {
        {&kN64PadSpec, "; velmora input mapping.", "\n[mapping]\na           = a\n", 18},
        {&kN64PadSpec, "; velmora input mapping.", "stick_right = leftx+\n\n", 18},
        {&kN64PadSpec, "; velmora input mapping.", "z           = lefttrigger+\n", 18},
        {&kSnesPadSpec, "; quillfen input mapping.", "\n[mapping]\nup          = dpup\n", 12},
        {&kSnesPadSpec, "; quillfen input mapping.", "a           = b\n", 12},
    };
    psx_test::TempDir dir;
    for (const Case& c : cases) {
        // Every case reuses one path, so a mapping remembered from the previous descriptor would
        // answer for this one.
        vui_pad_binds_forget_all();
        const fs::path p = dir.path() / "input.ini";
        fs::remove(p);
        vui_pad_binds_init(c.desc, p.c_str());
        const std::string text = read_file(p);
        EXPECT_EQ(text.rfind(c.seed_start, 0), 0u) << c.line;
        EXPECT_NE(text.find(c.line), std::string::npos) << c.line << "in:\n" << text;
        EXPECT_EQ(text.find("\n[gamepads]\n"), std::string::npos);
        // An empty guid reads the shared map. Inputs count from 0, so count itself is one past the
        // last and must read as unbound.
        EXPECT_EQ(label(c.desc, p.string(), "", c.count), "(unbound)");
    }
    vui_pad_binds_forget_all();
}

TEST(ConsolePads, N64RepairLooksOnlyAtTheDpad) {
    psx_test::TempDir dir;
    vui_pad_binds_forget_all();
    const fs::path p = dir.path() / "input.ini";
    // Both pairs hold a duplicate: up and down share dpdown, and the two stick lines share lefty+.
    // Only the first pair may change.
    write_file(p,
               "[mapping]\ndpad_up = dpdown\ndpad_down = dpdown\nstick_up = lefty+\nstick_down = lefty+\n"
               "[controller]\nenabled = true\n");
    vui_pad_binds_init(&kN64PadSpec, p.c_str());
    EXPECT_EQ(label(&kN64PadSpec, p.string(), "", 4), "dpup");
    EXPECT_EQ(label(&kN64PadSpec, p.string(), "", 14), "lefty+");
    const std::string text = read_file(p);
    EXPECT_NE(text.find("dpad_up     = dpup\n"), std::string::npos) << "the repair is written at once";
    // Rewriting the file must carry over sections that are not part of the mapping.
    EXPECT_NE(text.find("[controller]\nenabled = true\n"), std::string::npos);
    vui_pad_binds_forget_all();
}

TEST(ConsolePads, EditsSurviveARestart) {
    struct Case {
        const PadBindsSpec* desc;
        // Kind 0 unbinds, 1 is a button and 2 an axis; sign matters for the axis, so 2, 4, 1 reads
        // back as lefttrigger+.
        int input, kind, code, sign;
        const char* want;
    };
    const Case cases[] = {
        {&kN64PadSpec, 2, 2, 4, 1, "lefttrigger+"},  // z on the left trigger
        {&kN64PadSpec, 10, 1, 3, 0, "y"},
        {&kSnesPadSpec, 6, 1, 0, 0, "a"},
        {&kSnesPadSpec, 11, 0, 0, 0, "rightshoulder"},  // the pad unbinds r: the shared map shows
    };
    psx_test::TempDir dir;
    const char* guid = "03000000de280000ff11000001000000";
    for (const Case& c : cases) {
        vui_pad_binds_forget_all();
        const fs::path p = dir.path() / "input.ini";
        fs::remove(p);
        // No init comes first, so set has to cope with a missing file by itself.
        vui_pad_binds_set(c.desc, p.c_str(), guid, c.input, c.kind, c.code, c.sign);
        vui_pad_binds_rename(c.desc, p.c_str(), guid, "Arcade stick");
        // Dropping the memory stands in for the restart: the values below can only come from the
        // file.
        vui_pad_binds_forget_all();
        vui_pad_binds_init(c.desc, p.c_str());
        EXPECT_EQ(label(c.desc, p.string(), guid, c.input), c.want) << c.want;
        char name[64];
        vui_pad_binds_name(c.desc, p.c_str(), guid, name, sizeof name);
        EXPECT_STREQ(name, "Arcade stick");
        // Nothing here sets a deadzone, so a saved pad still reports its descriptor's default.
        EXPECT_EQ(vui_pad_binds_deadzone(c.desc, p.c_str(), guid), c.desc == &kN64PadSpec ? 15 : 10);
    }
    vui_pad_binds_forget_all();
    char out[64];
    // The folder and stem stay and only the extension changes, from .cfg to .ini.
    vui_n64_pad_binds_path("saves/n64/input.cfg", out, sizeof out);
    EXPECT_STREQ(out, "saves/n64/input.ini");
}

}  // namespace
