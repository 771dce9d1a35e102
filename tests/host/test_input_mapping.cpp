// Pad mapping file and stick conversion: default file text, source-list grammar, device
// sections, controller settings, and the DualShock byte table.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/input/host_keymap.h"
#include "host/input/input_ini.h"
#include "host/input/input_ini_internal.h"
#include "host/input/player_devices.h"
#include "host/input/psx_keybinds.h"
#include "host/input/psx_stick.h"

namespace fs = std::filesystem;

namespace {

// Fixture that gives each test its own temporary folder. argv0 names a "game" in that folder,
// though no such executable is created: the loaders need only its path to look for input.ini,
// config.ini and keybinds.ini beside it. The dead zone and the key bindings are process-wide, so
// they are put back both before and after a test; otherwise a value loaded by one test would leak
// into the next.
class InputIni : public ::testing::Test {
protected:
    fs::path dir;
    std::string argv0;
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/input_ini_XXXXXX";
        dir = mkdtemp(tmpl);
        argv0 = (dir / "game").string();
        controller_deadzone = 3277;
        psx_keybinds_reset();
    }
    void TearDown() override {
        fs::remove_all(dir);
        psx_keybinds_reset();
        controller_deadzone = 3277;
    }
    void load(const std::string& text) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the loader opens it.
        std::ofstream(dir / "input.ini") << text;
        load_input_config(argv0.c_str());
    }
    static int index_of(const char* name) {
        for (int i = 0; i < 24; i++)
            if (controller_map[i].name == name) return i;
        return -1;
    }
    // The name must be one of the 24 in the map: index_of answers -1 for others, and that goes
    // straight into the subscript. The list is returned by value, so a later reload does not
    // change it.
    static std::vector<PadSource> src(const char* name) { return controller_map[index_of(name)].sources; }
};

using V = std::vector<PadSource>;

// The hotkey file is config.ini beside the executable, else in the current folder (a folder of
// that name does not count), else the built-in hotkeys.
TEST_F(InputIni, HostKeymapFileLocation) {
    char label[32];
    host_keymap_load(nullptr);
    // Held as a string because the label buffer is used again for each case below.
    const std::string builtin = host_keymap_label(HOST_KEY_TURBO, label, sizeof label);
    const fs::path cwd = fs::current_path();
    const fs::path elsewhere = dir / "cwd";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "config.ini") << "[KeyMap]\nTurbo = F3\n";
    struct Case {
        const char* beside;  // contents of config.ini beside the executable; null: a folder
        bool cwd_file;
        const char* label;
    } cases[] = {{"[KeyMap]\nTurbo = F2\n", true, "F2"}, {nullptr, true, "F3"}, {nullptr, false, nullptr}};
    // The first row has both files, and F2 beside the executable wins over F3. In the second, a
    // folder takes the name beside the executable, so the current folder's F3 serves. In the
    // third, the current folder is dir itself, where config.ini is that same folder, so only the
    // built-in label is left.
    for (auto& c : cases) {
        // remove_all clears either kind of leftover from the previous row, a file or a folder; the
        // next row may need the other kind under the same name.
        fs::remove_all(dir / "config.ini");
        if (c.beside) std::ofstream(dir / "config.ini") << c.beside;
        else fs::create_directory(dir / "config.ini");
        fs::current_path(c.cwd_file ? elsewhere : dir);
        load_host_keymap(argv0.c_str());
        // The current folder belongs to the whole process, so it is restored before any check and
        // before TearDown deletes the folder it may point to.
        fs::current_path(cwd);
        EXPECT_EQ(std::string(host_keymap_label(HOST_KEY_TURBO, label, sizeof label)),
                  c.label ? c.label : builtin)
            << (c.beside ? c.beside : "(folder)");
    }
    host_keymap_load(nullptr);
}

// Session start-up loads the hotkey map with the other binding files: before it did, the map
// stayed empty until the in-game menu reloaded it, and no hotkey acted. A headless run reads no
// keyboard or gamepad, so it leaves input.ini and keybinds.ini alone, but has its hotkeys too.
TEST_F(InputIni, SessionStartLoadsEveryBindingFile) {
    const std::string keybinds = "[player1]\ncross = Q\n";
    std::ofstream(dir / "config.ini") << "[KeyMap]\nQuickSave = F2\n";
    struct Case {
        bool headless;
        uint32_t cross;  // player 1's cross key afterwards
        bool writes_input_ini;
    } cases[] = {{false, 20, true}, {true, 27, false}};
    for (const Case& c : cases) {
        host_keymap_reset();  // as a process starts
        psx_keybinds_reset();
        fs::remove(dir / "input.ini");
        std::ofstream(dir / "keybinds.ini") << keybinds;
        // Shows that the map really is empty after the reset, so the F10 match further down can
        // only come from the session start.
        ASSERT_EQ(host_keymap_match_event(HOST_KEY_OPEN_LAUNCHER, SDLK_F10, SDL_SCANCODE_F10, 0), 0);
        input_config_session_start(argv0.c_str(), c.headless);
        EXPECT_EQ(host_keymap_match_event(HOST_KEY_OPEN_LAUNCHER, SDLK_F10, SDL_SCANCODE_F10, 0), 1) << c.headless;
        // config.ini sets only QuickSave, yet this hotkey works: actions the file does not mention
        // are still bound. The Shift matters too, since plain F5 is expected to match no quick
        // save below.
        EXPECT_EQ(host_keymap_match_event(HOST_KEY_QUICK_LOAD, SDLK_F5, SDL_SCANCODE_F5, KMOD_LSHIFT), 1);
        EXPECT_EQ(host_keymap_match_event(HOST_KEY_QUICK_SAVE, SDLK_F2, SDL_SCANCODE_F2, 0), 1);  // config.ini's
        EXPECT_EQ(host_keymap_match_event(HOST_KEY_QUICK_SAVE, SDLK_F5, SDL_SCANCODE_F5, 0), 0);
        // 20 is Q from keybinds.ini; 27 is the default X, which shows that the headless run did
        // not read the file.
        EXPECT_EQ(psx_keybinds_get_button(1, 4), c.cross) << c.headless;
        EXPECT_EQ(fs::exists(dir / "input.ini"), c.writes_input_ini) << c.headless;
        std::ifstream in(dir / "keybinds.ini");
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), keybinds) << "start-up never rewrites an existing keybinds.ini";
    }
    host_keymap_load(nullptr);
}

TEST_F(InputIni, MissingFileIsCreatedWithDefaultTextAndKeybinds) {
    load_input_config(argv0.c_str());
    // Binary mode keeps the line ends as they are on disk, which the check for carriage returns
    // relies on.
    std::ifstream in(dir / "input.ini", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    EXPECT_EQ(text, input_ini_default_text());
    EXPECT_EQ(text.rfind("; Ambertide input mapping. PSX buttons are active when any listed source "
                         "is pressed.\n", 0), 0u);
    EXPECT_NE(text.find("\n\n[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n[mapping]\n"
                        "up = dpup\n"), std::string::npos);
    EXPECT_NE(text.find("rs_right = rightx+\n"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "keybinds.ini"));
    EXPECT_EQ(src("cross"), (V{{PAD_SRC_BUTTON, 0}}));
    EXPECT_EQ(src("ls_up"), (V{{PAD_SRC_AXIS_NEG, 1}}));
    // Bit 4 is d-pad up in the active-low pad word, where 0xFFEF means up alone.
    EXPECT_EQ(controller_map[index_of("ls_up")].digital_mask, 0x0010);
    // Reading the written file gives the same map.
    auto before = controller_map;
    load_input_config(argv0.c_str());
    for (int i = 0; i < 24; i++) EXPECT_EQ(before[i].sources, controller_map[i].sources) << i;
}

// A FIFO as input.ini is passed over at once (opening it would stall the start until someone
// wrote to it): the default mapping serves and the FIFO stays.
TEST_F(InputIni, AFifoAsTheFileIsPassedOver) {
    ASSERT_EQ(::mkfifo((dir / "input.ini").c_str(), 0600), 0);
    load_input_config(argv0.c_str());
    EXPECT_TRUE(fs::is_fifo(dir / "input.ini"));
    EXPECT_EQ(src("cross"), (V{{PAD_SRC_BUTTON, 0}}));
}

// Each pair is a source kind (1 button, 2 positive axis half, 3 negative half) and an SDL index. A
// trigger without a sign means its positive half, but a stick axis without one is dropped, as its
// direction is unknown. Empty, unknown and "none" entries add nothing and leave their neighbours
// in place; order and repeats are kept.
TEST(InputSources, GrammarTable) {
    struct Case {
        const char* text;
        V want;
    } cases[] = {
        {"a, dpdown", {{1, 0}, {1, 12}}},
        {"none", {}},
        {"a, none", {{1, 0}}},
        {"disabled,,  ", {}},
        {"lefttrigger+", {{2, 4}}},
        {"lefttrigger", {{2, 4}}},
        {"lefttrigger-", {{3, 4}}},
        {"RT", {{2, 5}}},
        {"leftx", {}},
        {"leftx-, LEFTY+", {{3, 0}, {2, 1}}},
        {"lsup, rsright", {{3, 1}, {2, 2}}},
        {"View, menu, guide", {{1, 4}, {1, 6}, {1, 5}}},
        {"lb,rb,l1,r1", {{1, 9}, {1, 10}, {1, 9}, {1, 10}}},
        {"dpadleft, dpright", {{1, 13}, {1, 14}}},
        {"a, a", {{1, 0}, {1, 0}}},
        {"misc1", {{1, 15}}},          // SDL's own button names
        {"paddle1", {{1, 16}}},
        {"+", {}},
        {"bogus", {}},
    };
    for (auto& c : cases) EXPECT_EQ(parse_source_list(c.text), c.want) << c.text;
}

// Order in the file matters: a device section starts as a copy of the shared map as it stands at
// that point. aaaa comes before [mapping], so its circle is still the default {1, 1}; bbbb comes
// after and inherits cross = a, dpdown. cccc sets no button but still gets its own copy.
TEST_F(InputIni, MappingLinesCommentsAndDeviceSections) {
    load("[mapping.aaaa]\ncross = b\n"
         "[mapping]\ncross = a, dpdown ; comment\ncircle = x # y\nup = leftx\nl2 = none\n"
         "[mapping.BBBB]\nsquare = y\n[gamepads]\ncross = y\n[mapping.cccc]\ndeadzone = 50\n"
         "name_custom = Pad\n");
    EXPECT_EQ(src("cross"), (V{{1, 0}, {1, 12}}));
    EXPECT_EQ(src("circle"), (V{{1, 2}}));
    // An unsigned stick axis gives no source, and the line still replaces the default, so up ends
    // with none.
    EXPECT_EQ(src("up"), V{});
    EXPECT_EQ(src("l2"), V{});
    ASSERT_EQ(controller_maps_by_guid.count("aaaa"), 1u);
    ASSERT_EQ(controller_maps_by_guid.count("bbbb"), 1u);  // GUIDs are lower-cased
    auto& before = controller_maps_by_guid["aaaa"];
    EXPECT_EQ(before[4].sources, (V{{1, 1}}));  // started from the built-in defaults
    EXPECT_EQ(before[5].sources, (V{{1, 1}}));
    auto& after = controller_maps_by_guid["bbbb"];
    EXPECT_EQ(after[4].sources, (V{{1, 0}, {1, 12}}));  // started from [mapping]
    EXPECT_EQ(after[6].sources, (V{{1, 3}}));
    EXPECT_EQ(controller_maps_by_guid["cccc"][4].sources, (V{{1, 0}, {1, 12}}));

    // Addresses are compared to tell which map was chosen, not just whether the contents match.
    // The lookup takes the device text as it is: section names were lower-cased on loading, so
    // "BBBB" finds no entry and falls back to the shared map.
    PlayerInput p{};
    snprintf(p.device, sizeof(p.device), "bbbb");
    EXPECT_EQ(&controller_map_for(p), &controller_maps_by_guid["bbbb"]);
    snprintf(p.device, sizeof(p.device), "BBBB");
    EXPECT_EQ(&controller_map_for(p), &controller_map);

    load("[mapping]\n");  // reload drops everything not in the file
    EXPECT_TRUE(controller_maps_by_guid.empty());
    EXPECT_EQ(src("cross"), (V{{1, 0}}));
}

// The dead zone is read from the leading digits and held to 0..32767: "1200xyz" gives 1200, text
// without a number gives 0, and values too long for an integer land on the nearer bound instead of
// wrapping.
TEST_F(InputIni, ControllerSettings) {
    struct Case {
        const char* value;
        int want;
    } cases[] = {{"40000", 32767}, {"-5", 0}, {"abc", 0}, {"1200xyz", 1200}, {"99999999999999", 32767},
                 {"+12", 12},       {"32767", 32767}, {"-99999999999999999999", 0}, {"", 0}};
    for (auto& c : cases) {
        load(std::string("[controller]\ndeadzone = ") + c.value + "\n");
        EXPECT_EQ(controller_deadzone, c.want) << c.value;
    }
    // "maybe" is not a recognised value, so the earlier false stands. Disabling the controller
    // empties the device maps as well, even one whose section binds cross.
    load("[controller]\nenabled = false\nenabled = maybe\n[mapping.abcd]\ncross = b\n");
    EXPECT_EQ(src("cross"), V{});
    EXPECT_EQ(controller_maps_by_guid["abcd"][4].sources, V{});
    load("[controller]\nenabled = off\nenabled = YES\n");
    EXPECT_EQ(src("cross"), (V{{1, 0}}));
}

// The dead zone is cut off and the remaining travel stretched to full range: 16384 with 3277 is
// 13107 / 29490, about 0.444, or 56 of 127 steps above 0x80, hence 0xB8. The stick is treated as a
// vector, so a full diagonal gives about 0.707 on each axis (0xDA), not 0xFF. An input equal to
// the dead zone is still centred, even at 32767.
TEST(StickConversion, DualShockTable) {
    struct Case {
        int x, y, dz, anti;
        uint8_t ox, oy;
    } cases[] = {
        {32767, 0, 3277, 0, 0xFF, 0x80},  {-32768, 0, 3277, 0, 0x00, 0x80},
        {16384, 0, 3277, 0, 0xB8, 0x80},  {32767, 32767, 3277, 0, 0xDA, 0xDA},
        {3278, 0, 3277, 0, 0x80, 0x80},   {3277, 0, 3277, 0, 0x80, 0x80},
        {16384, 0, 3277, 8000, 0xCA, 0x80}, {0, -32768, 3277, 0, 0x80, 0x00},
        {32767, 0, 32767, 0, 0x80, 0x80}, {100, 0, -5, 0, 0x80, 0x80},
        {-32768, -32768, 0, 0, 0x25, 0x25},
    };
    for (auto& c : cases) {
        // No row expects 1, so an output left unwritten would fail the check.
        uint8_t ox = 1, oy = 1;
        psx_stick_to_dualshock(c.x, c.y, c.dz, c.anti, &ox, &oy);
        EXPECT_EQ(ox, c.ox) << c.x << "," << c.y << " dz " << c.dz << " anti " << c.anti;
        EXPECT_EQ(oy, c.oy) << c.x << "," << c.y;
    }
    // The single-axis conversion has to agree with the two-axis one when the other axis is at
    // rest: 0xB8 is the table's value for the same input.
    EXPECT_EQ(psx_stick_axis_to_byte(16384, 3277, 0), 0xB8);
    EXPECT_EQ(psx_stick_axis_to_byte(1000, 3277, 0), 0x80);
}

}  // namespace
