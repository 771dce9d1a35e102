// The built-in menu provider against a fake host table: attach, pause in menu, restart on
// close, disc items and their refusals, key and pad mapping.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <fstream>
#include <sstream>
#include <string>

#include "menu/player_settings.h"
#include "menu/psx_menu_provider.h"
#include "tests/support/test_paths.h"

namespace {

// A file that cannot be opened gives an empty string, so a check for some text in it fails instead
// of throwing.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The plain fields are answers a test sets in advance; the vectors record what the provider asked
// for, in order. Disc numbers start at 1: with two discs, 2 is the last one.
struct FakeHost {
    int discs = 2, mounted = 1, netplay = 0, pause_ok = 1;
    uint32_t apply_result = 0;
    std::vector<int> paused, exits, inserts;
    PsxHostVideoSettings video{};
};
// Most functions of the host table take no user pointer, so they reach the test's FakeHost through
// this. It has to be set whenever one of them can be called.
FakeHost* g = nullptr;

// Records the request before answering, so a refused pause shows up in `paused` too. A release
// always succeeds.
int f_set_paused(int p) {
    g->paused.push_back(p);
    return p ? g->pause_ok : 1;
}
int f_netplay() { return g->netplay; }
void f_video_get(PsxHostVideoSettings* out) { *out = g->video; }
// Keeps the new settings whatever it answers, so a test can vary the answer without losing the
// change.
uint32_t f_video_apply(const PsxHostVideoSettings* w) {
    g->video = *w;
    return g->apply_result;
}
void f_exit(int kind) { g->exits.push_back(kind); }
int f_disc_count() { return g->discs; }
int f_disc_mounted() { return g->mounted; }
const char* f_disc_path(int) { return "disc.cue"; }
// The comma operator records the number and then returns 0, the answer after which the menu closes
// itself in DiscItems.
int f_disc_insert(int d) { return g->inserts.push_back(d), 0; }

// Settings and mod entries stay null here. Tests that need them fill them in on table_ and attach
// again.
PsxMenuHost host_table() {
    PsxMenuHost h{};
    h.version = 1;
    h.set_paused = f_set_paused;
    h.netplay_active = f_netplay;
    h.video_get = f_video_get;
    h.video_apply = f_video_apply;
    h.request_exit = f_exit;
    h.disc_count = f_disc_count;
    h.disc_mounted = f_disc_mounted;
    h.disc_path = f_disc_path;
    h.disc_insert = f_disc_insert;
    return h;
}

// Attaches the provider to a new FakeHost for every test. The provider itself comes from a
// function and is shared, so each test has to leave it attached for TearDown to detach.
class MenuProvider : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before attach, because the functions of the table read through g as soon as they are
        // called.
        g = &fake_;
        table_ = host_table();
        ASSERT_TRUE(p_->attach(p_->user, nullptr, nullptr, &table_));
    }
    void TearDown() override {
        // Detach comes first: after g is cleared, a call into the table would go through a null
        // pointer.
        p_->detach(p_->user);
        g = nullptr;
    }
    // Sends a key down event and no key up. The result is 1 when the menu consumed the event and 0
    // when it did not.
    int key(SDL_Keycode k, int repeat = 0, uint16_t mod = 0) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        e.key.keysym.mod = mod;
        e.key.repeat = static_cast<uint8_t>(repeat);
        return p_->event(p_->user, &e);
    }
    // Needs both directions, unlike key(), because the chord depends on which buttons are still
    // held.
    int pad(uint8_t button, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        e.cbutton.button = button;
        return p_->event(p_->user, &e);
    }
    // Enters section `name` and selects the row of `id`.
    void select(const char* name, const char* id) {
        // Held just inside the helper. A std::mutex cannot be locked twice by one thread, so no
        // caller may hold it when calling select() or status().
        std::lock_guard<std::mutex> hold(vui_psx::lock());
        VantorRuntimeUi* ui = vui_psx::model();
        // A failed ASSERT leaves this helper and not the test, which would carry on with whatever
        // row was selected before.
        ASSERT_TRUE(vantor_runtime_ui_open_section(ui, name));
        for (size_t k = 0; k < vantor_runtime_ui_page_entry_count(ui); k++) {
            const VantorRuntimeUiItem* it = vantor_runtime_ui_page_entry(ui, k, nullptr, 0);
            // Folders come back as null and are passed over. If the id is not on the page the row
            // stays where it was, and the next key acts on that row.
            if (it && strcmp(it->id, id) == 0) ui->row = k;
        }
    }
    std::string status() {
        std::lock_guard<std::mutex> hold(vui_psx::lock());
        // The text is copied into the returned string before the lock is released.
        return vui_psx::model()->status;
    }
    FakeHost fake_;
    // Attach gets its address, so it is a member and lasts until TearDown has detached.
    PsxMenuHost table_{};
    const PsxMenuProvider* p_ = vantor_ui_psx_menu_provider();
};

TEST_F(MenuProvider, AttachRefusesOtherVersions) {
    PsxMenuHost v2 = host_table();
    v2.version = 2;
    // SetUp has attached already. Detaching first makes the null model below prove that the
    // refused attach built nothing.
    p_->detach(p_->user);
    EXPECT_FALSE(p_->attach(p_->user, nullptr, nullptr, &v2));
    EXPECT_EQ(vui_psx::model(), nullptr);
    ASSERT_TRUE(p_->attach(p_->user, nullptr, nullptr, &table_));
    std::lock_guard<std::mutex> hold(vui_psx::lock());
    // The built-in items alone, as this table has no settings provider to add more.
    EXPECT_EQ(vui_psx::model()->desc.item_count, 8u);
}

TEST_F(MenuProvider, PauseInMenuAndOnlineRefusal) {
    p_->set_open(p_->user, 1);
    p_->set_open(p_->user, 0);
    EXPECT_EQ(fake_.paused, (std::vector<int>{1, 0}));
    // Drops the calls of the first round, so the last check sees just the refused one.
    fake_.paused.clear();
    fake_.pause_ok = 0;  // online: the host refuses
    p_->set_open(p_->user, 1);
    EXPECT_EQ(status(), "Online: the game keeps running");
    p_->set_open(p_->user, 0);
    // The refused request is recorded, but no 0 follows: the provider must not release a pause it
    // never got.
    EXPECT_EQ(fake_.paused, (std::vector<int>{1}));  // nothing to release
}

TEST_F(MenuProvider, RenderThreadRestartIsAskedOnceOnClose) {
    // The host's answer to the change, not the item itself, is what makes the menu owe a restart.
    fake_.apply_result = MENU_RESTART_THREADS;
    p_->set_open(p_->user, 1);
    select("Graphics", "graphics.render_thread");
    // Return flips the toggle from 0 to 1, and the new settings arrive through f_video_apply.
    key(SDLK_RETURN);
    EXPECT_EQ(fake_.video.render_thread, 1);
    p_->set_open(p_->user, 0);
    EXPECT_EQ(fake_.exits, (std::vector<int>{MENU_EXIT_RELAUNCH}));
    p_->set_open(p_->user, 1);  // reopening clears the owed restart
    p_->set_open(p_->user, 0);
    EXPECT_EQ(fake_.exits.size(), 1u);
}

TEST_F(MenuProvider, HostAnswerReplacesSaved) {
    // Zero keeps the model's own "Saved"; the other two answers put their text in its place.
    const struct {
        uint32_t result;
        const char* status;
    } cases[] = {{0, "Saved"},
                 {MENU_REFUSED_ONLINE, "Applies after the match"},
                 {MENU_RESTART_RENDERER, "Applies with a restart when the menu closes"}};
    for (const auto& c : cases) {
        // Set before the key press, because the answer is read while the change is applied.
        fake_.apply_result = c.result;
        p_->set_open(p_->user, 1);
        select("Display", "display.fullscreen");
        key(SDLK_RIGHT);
        EXPECT_EQ(status(), c.status) << c.result;
        p_->set_open(p_->user, 0);
    }
}

TEST_F(MenuProvider, DiscItems) {
    p_->set_open(p_->user, 1);
    // Starts from the mounted disc, 1. The first right makes it 2, and the second would make it 3,
    // which two discs do not allow. Down then moves to the insert item, and Return inserts disc 2.
    select("Disc", "media.disc");
    key(SDLK_RIGHT);
    key(SDLK_RIGHT);  // 3 of 2 is refused: the value stays
    key(SDLK_DOWN);
    key(SDLK_RETURN);
    EXPECT_EQ(fake_.inserts, (std::vector<int>{2}));
    EXPECT_FALSE(p_->is_open(p_->user));  // inserted: the game resumes
    // The roster is asked for again on opening, so the subtitle shows the new count without a new
    // attach.
    fake_.discs = 0;
    p_->set_open(p_->user, 1);
    {
        // The block ends the lock before select() takes it again.
        std::lock_guard<std::mutex> hold(vui_psx::lock());
        EXPECT_STREQ(vui_psx::model()->desc.subtitle, "No disc roster configured");
    }
    select("Disc", "media.insert");
    key(SDLK_RETURN);  // disabled: nothing happens
    EXPECT_EQ(fake_.inserts.size(), 1u);
}

TEST_F(MenuProvider, KeysAndPadChord) {
    EXPECT_EQ(key(SDLK_UP), 0);  // closed: not consumed
    EXPECT_EQ(key(SDLK_F10), 1);
    EXPECT_TRUE(p_->is_open(p_->user));
    EXPECT_EQ(key(SDLK_F10, 1), 1);  // a repeat is consumed and does nothing
    EXPECT_TRUE(p_->is_open(p_->user));
    EXPECT_EQ(key(SDLK_F10), 1);
    EXPECT_FALSE(p_->is_open(p_->user));
    // Ctrl+L opens the closed menu just as F10 does.
    EXPECT_EQ(key(SDLK_l, 0, KMOD_LCTRL), 1);
    EXPECT_TRUE(p_->is_open(p_->user));
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    EXPECT_EQ(p_->event(p_->user, &motion), 0);
    // Closes the menu, so the chord below starts from a closed one.
    key(SDLK_F10);
    // Left stick alone is half of the chord; Back, pressed while it is held, completes it and is
    // consumed.
    pad(SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
    EXPECT_EQ(pad(SDL_CONTROLLER_BUTTON_BACK, true), 1);
    EXPECT_TRUE(p_->is_open(p_->user));
    // Left stick stays held, so letting go of Back and pressing it again is enough for a second
    // toggle.
    pad(SDL_CONTROLLER_BUTTON_BACK, false);
    pad(SDL_CONTROLLER_BUTTON_BACK, true);  // completes the chord again: toggles again
    EXPECT_FALSE(p_->is_open(p_->user));
    pad(SDL_CONTROLLER_BUTTON_A, true);  // Back held, Left stick held: no new completion
    EXPECT_FALSE(p_->is_open(p_->user));
}

}  // namespace

namespace {

// No mod table underneath, so the preferences come from the player settings alone.
const VantorLauncherCModProvider* f_settings() { return AmbertideV4::player_settings_provider(nullptr); }

TEST_F(MenuProvider, PreferencesSaveOrShowTheRefusalAndNeedAFieldForText) {
    psx_test::TempDir dir;
    const auto path = dir / "settings.toml";
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before anything reads it.
    std::ofstream(path) << "[video]\nbloom = 0.5\n";
    // Gives mouse_capture its starting value, since the file does not mention it. One Return turns
    // true into false, and that is what gets written.
    AmbertideV4::player_settings_configure(path, {{"controller.mouse_capture", "true"}});
    // SetUp attached without a settings provider, so the menu has no preferences until it is
    // attached again with the changed table.
    p_->detach(p_->user);
    table_.settings_provider = f_settings;
    ASSERT_TRUE(p_->attach(p_->user, nullptr, nullptr, &table_));
    // Like select(), but one folder deeper. It goes in from the section each time, so it can be
    // called again while the menu is still inside the folder.
    auto pick = [&](const char* id) {
        std::lock_guard<std::mutex> hold(vui_psx::lock());
        VantorRuntimeUi* ui = vui_psx::model();
        ASSERT_TRUE(vantor_runtime_ui_open_section(ui, "Preferences"));
        ASSERT_TRUE(vantor_runtime_ui_enter_folder(ui, 0));  // "Startup and input preferences"
        for (size_t k = 0; k < vantor_runtime_ui_page_entry_count(ui); k++) {
            const VantorRuntimeUiItem* it = vantor_runtime_ui_page_entry(ui, k, nullptr, 0);
            if (it && strcmp(it->id, id) == 0) ui->row = k;
        }
    };
    pick("controller.mouse_capture");
    key(SDLK_RETURN);
    EXPECT_EQ(status(), "Saved. Applies next launch");
    EXPECT_NE(read_text(path).find("mouse_capture = false"), std::string::npos) << read_text(path);

    // Replaces the file with broken TOML behind the provider's back. Saving has to refuse and
    // leave these bytes as they are, not write over them.
    std::ofstream(path) << "[video\n";
    key(SDLK_RETURN);
    // The status keeps the first 47 characters, so the text expected ends at "Fix it be".
    EXPECT_EQ(status(), std::string("Settings file changed and is invalid. Fix it before saving.").substr(0, 47));
    EXPECT_EQ(read_text(path), "[video\n");

    pick("memcard.dir");  // a text item: the software picture has no field to type into
    key(SDLK_RETURN);
    EXPECT_EQ(status(), "Edit this in the launcher or settings.toml");
    // Held to the end of the test body, so nothing after this line may call status() or pick().
    // TearDown runs once it is released.
    std::lock_guard<std::mutex> hold(vui_psx::lock());
    EXPECT_EQ(vui_psx::model()->text_editing, 0u);
}

// The internal resolution's answer says what happened: "Applies now" when the running game took
// the choice, "Applies next launch" when it could not (the software renderer), and an option
// changed after a live one does not inherit its answer.
int g_live_answer = 0;
// Never cleared, so the count has to be checked before the third change of resolution further
// down.
std::vector<int32_t> g_live_codes;
int fake_live(int32_t code) {
    g_live_codes.push_back(code);
    return g_live_answer;
}

TEST_F(MenuProvider, TheInternalResolutionSaysWhetherItAppliedNow) {
    psx_test::TempDir dir;
    const auto path = dir / "settings.toml";
    // The first right goes from "1x" to "2x" and the second to "3x". The cases build on each
    // other, so their order matters.
    std::ofstream(path) << "[video]\ninternal_resolution = \"1x\"\n";
    AmbertideV4::player_settings_configure(path, {{"controller.mouse_capture", "true"}});
    AmbertideV4::player_settings_set_live_resolution(fake_live);
    p_->detach(p_->user);
    table_.settings_provider = f_settings;
    ASSERT_TRUE(p_->attach(p_->user, nullptr, nullptr, &table_));
    auto pick = [&](const char* folder, const char* id) {
        std::lock_guard<std::mutex> hold(vui_psx::lock());
        VantorRuntimeUi* ui = vui_psx::model();
        ASSERT_TRUE(vantor_runtime_ui_open_section(ui, "Preferences"));
        // The folder is found by name and not by index. Entering it replaces the page, so the loop
        // has to stop at once or it would go on through the entries of the new page.
        bool entered = false;
        for (size_t k = 0; k < vantor_runtime_ui_page_entry_count(ui) && !entered; k++) {
            // Zeroed, so that strcmp has a terminated text even if nothing is written to it.
            char name[128] = {};
            vantor_runtime_ui_page_entry(ui, k, name, sizeof name);
            if (std::strcmp(name, folder) == 0) entered = vantor_runtime_ui_enter_folder(ui, k);
        }
        ASSERT_TRUE(entered) << folder;
        for (size_t k = 0; k < vantor_runtime_ui_page_entry_count(ui); k++) {
            const VantorRuntimeUiItem* it = vantor_runtime_ui_page_entry(ui, k, nullptr, 0);
            if (it && strcmp(it->id, id) == 0) ui->row = k;
        }
    };
    const struct {
        int live;
        const char* status;
        const char* saved;
    } cases[] = {{1, "Saved. Applies now", "\"2x\""}, {0, "Saved. Applies next launch", "\"3x\""}};
    for (const auto& c : cases) {
        g_live_answer = c.live;
        pick("Internal resolution", "resolution");
        key(SDLK_RIGHT);
        EXPECT_EQ(status(), c.status);
        EXPECT_NE(read_text(path).find(c.saved), std::string::npos) << read_text(path);
    }
    EXPECT_EQ(g_live_codes.size(), 2u) << "each choice is offered to the running game once";
    // The running game still answers yes when the next option changes. That option was not offered
    // to it, so its status has to say next launch.
    g_live_answer = 1;
    pick("Internal resolution", "resolution");
    key(SDLK_RIGHT);
    pick("Startup and input preferences", "controller.mouse_capture");
    key(SDLK_RETURN);
    EXPECT_EQ(status(), "Saved. Applies next launch");
    // The function is registered outside the fixture, so without this later tests would still call
    // fake_live.
    AmbertideV4::player_settings_set_live_resolution(nullptr);
}

}  // namespace

namespace {

// A mod system's table with one enabled feature (an integer option) and one switched off. The
// menu must never set a mod option here: those go through the host's mod_set.
struct FakeMods {
    std::string scale = "2";
    std::vector<std::string> table_sets;
    struct Post {
        std::string package, feature, option, value;
        // Lets EXPECT_EQ compare a whole post at once.
        bool operator==(const Post&) const = default;
    };
    std::vector<Post> posts;
    // What f_mod_set answers after a post: 1 when the running game took the value, 0 when it waits
    // for the next launch.
    int live = 1;
};
// fm_option, fm_set and f_mod_set read through it, so it has to point at a FakeMods before the
// menu is attached to this table.
FakeMods* gm = nullptr;

int fm_count(void*) { return 2; }
// Both features report one option, so the second can be missing from the menu just because it is
// switched off. An index outside 0 and 1 returns 0 and leaves *out alone.
int fm_feature(void*, int index, VantorLauncherCModFeature* out) {
    if (index < 0 || index > 1) return 0;
    *out = {};
    snprintf(out->id, sizeof out->id, "%s", index == 0 ? "hud" : "off");
    snprintf(out->package_id, sizeof out->package_id, "demo.pkg");
    snprintf(out->name, sizeof out->name, "%s", index == 0 ? "HUD" : "Switched off");
    out->enabled = index == 0;
    out->option_count = 1;
    return 1;
}
int fm_option(void*, const char*, const char* feature, int index, VantorLauncherCModOption* out) {
    if (index != 0) return 0;
    *out = {};
    snprintf(out->id, sizeof out->id, "%s", std::strcmp(feature, "hud") == 0 ? "scale" : "other");
    snprintf(out->label, sizeof out->label, "Scale");
    // Read from gm at each call, so a value posted through the host shows up the next time the
    // option is asked for.
    snprintf(out->value, sizeof out->value, "%s", gm->scale.c_str());
    out->type = 2;
    out->min = 1;
    out->max = 4;
    out->step = 1;
    return 1;
}
int fm_enable(void*, const char*, const char*, int) { return 1; }
// Records the call but does not store the value, so a mod option sent this way would show twice:
// in table_sets and as an unchanged scale.
int fm_set(void*, const char*, const char*, const char* option, const char*) {
    gm->table_sets.push_back(option);
    return 1;
}
VantorLauncherCModProvider fm_table() {
    VantorLauncherCModProvider t{};
    t.feature_count = fm_count;
    t.feature_get = fm_feature;
    t.feature_option_get = fm_option;
    t.feature_enable = fm_enable;
    t.feature_set_option = fm_set;
    return t;
}
// The settings provider is given the address of this table, so it lives at namespace scope and not
// inside a test.
VantorLauncherCModProvider g_fm_table = fm_table();
const VantorLauncherCModProvider* f_mod_settings() { return AmbertideV4::player_settings_provider(&g_fm_table); }
// As the host: refused online, else posted (the frame loop then stores it) with the live answer.
int f_mod_set(const char* package, const char* feature, const char* option, const char* value) {
    // Returns before recording, so a refused change leaves neither a post nor a new value. The
    // answer 0 is also the one for a value stored for the next launch, so the two status texts
    // cannot rest on it alone.
    if (g->netplay) return 0;
    gm->posts.push_back({package, feature, option, value});
    gm->scale = value;
    return gm->live;
}

TEST_F(MenuProvider, ModOptionsGoThroughTheHostAndPlayerSettingsToTheTable) {
    FakeMods mods;
    gm = &mods;
    psx_test::TempDir dir;
    // The file is not created here; saving the preference at the end has to make it.
    const auto path = dir / "settings.toml";
    AmbertideV4::player_settings_configure(path, {{"controller.mouse_capture", "true"}});
    p_->detach(p_->user);
    table_.settings_provider = f_mod_settings;
    table_.mod_set = f_mod_set;
    ASSERT_TRUE(p_->attach(p_->user, nullptr, nullptr, &table_));
    p_->set_open(p_->user, 1);
    {
        std::lock_guard<std::mutex> hold(vui_psx::lock());
        VantorRuntimeUi* ui = vui_psx::model();
        int listed = 0;  // only the enabled feature's option
        // Goes through the whole item list and not a page, so an option of the disabled feature
        // would be found wherever it was put.
        for (size_t k = 0; k < ui->desc.item_count; k++)
            if (std::strncmp(ui->desc.items[k].id, "mod:", 4) == 0) {
                ++listed;
                // The id joins package, feature and option ids, while the section uses the
                // feature's name. "Mods/HUD" makes HUD a folder in the section Mods.
                EXPECT_STREQ(ui->desc.items[k].id, "mod:demo.pkg/hud/scale");
                EXPECT_STREQ(ui->desc.items[k].section, "Mods/HUD");
            }
        EXPECT_EQ(listed, 1);
    }
    auto pick = [&](const char* section, const char* id) {
        std::lock_guard<std::mutex> hold(vui_psx::lock());
        VantorRuntimeUi* ui = vui_psx::model();
        ASSERT_TRUE(vantor_runtime_ui_open_section(ui, section));
        ASSERT_TRUE(vantor_runtime_ui_enter_folder(ui, 0));
        for (size_t k = 0; k < vantor_runtime_ui_page_entry_count(ui); k++) {
            const VantorRuntimeUiItem* it = vantor_runtime_ui_page_entry(ui, k, nullptr, 0);
            if (it && strcmp(it->id, id) == 0) ui->row = k;
        }
    };
    // `posts` and `value` are totals over the cases. The match refuses the first change, so the
    // scale stays 2; then it goes to 3 and 4. 4 is the option's maximum, so a further step right
    // would have no room.
    const struct {
        int live, netplay;
        const char* status;
        size_t posts;
        const char* value;
    } cases[] = {{1, 1, "This mod option cannot change during a match.", 0, "2"},
                 {1, 0, "Saved. Applies now", 1, "3"},
                 {0, 0, "Saved. Applies next launch", 2, "4"}};
    for (const auto& c : cases) {
        mods.live = c.live;
        fake_.netplay = c.netplay;
        pick("Mods", "mod:demo.pkg/hud/scale");
        key(SDLK_RIGHT);
        EXPECT_EQ(status(), c.status) << c.live << c.netplay;
        ASSERT_EQ(mods.posts.size(), c.posts);
        EXPECT_EQ(mods.scale, c.value);
        // The refused case has no post, and back() on an empty vector is undefined.
        if (c.posts) {
            EXPECT_EQ(mods.posts.back(), (FakeMods::Post{"demo.pkg", "hud", "scale", c.value}));
        }
    }
    EXPECT_TRUE(mods.table_sets.empty());

    fake_.netplay = 0;
    pick("Preferences", "controller.mouse_capture");
    key(SDLK_RETURN);
    EXPECT_EQ(status(), "Saved. Applies next launch");
    EXPECT_NE(read_text(path).find("mouse_capture = false"), std::string::npos) << read_text(path);
    // The count has not moved: a player setting goes to the file and not to the host's mod_set.
    EXPECT_EQ(mods.posts.size(), 2u);
    EXPECT_TRUE(mods.table_sets.empty());
    // Closed while gm is still set. mods ends with this function, so the pointer is cleared and
    // cannot outlive it.
    p_->set_open(p_->user, 0);
    gm = nullptr;
}

}  // namespace
