// Host parts of the in-game menu without a window: the pause stack, the video comparisons, the
// draw and sink slots, the disc tray without a roster and the host callback table.
#include <gtest/gtest.h>

#include <SDL.h>

#include "cdrom/cdrom.h"
#include "core/netplay_probe.h"
#include "host/disc/disc_tray.h"
#include "host/frame/host_pause.h"
#include "host/osd/host_ui_slots.h"
#include "host/menu/menu_host.h"
#include "menu/psx_menu_provider.h"
#include "mods/mod_host_api.h"
#include "tests/mods/plugin_plan.h"

namespace {

int online() { return 1; }

TEST(HostPauseStack, DepthReasonsAndRefusal) {
    host_pause_reset();
    static const char* const names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    for (int k = 0; k < 8; k++) EXPECT_TRUE(psx_host_pause_push(names[k]));
    EXPECT_FALSE(psx_host_pause_push(names[8]));
    EXPECT_EQ(psx_host_pause_depth(), 8);
    EXPECT_STREQ(psx_host_pause_reason(), "h");
    for (int k = 0; k < 9; k++) psx_host_pause_pop();  // a pop on an empty stack is harmless
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(psx_host_pause_reason(), nullptr);
    EXPECT_TRUE(psx_host_pause_push(nullptr));
    EXPECT_STREQ(psx_host_pause_reason(), "host");
    psx_host_pause_pop();
    psx_session_set_netplay_probe(online);
    psx_host_pause_set_refuse_probe(host_pause_refuse_netplay);
    EXPECT_FALSE(psx_host_pause_push("overlay"));
    psx_session_set_netplay_probe(nullptr);
    EXPECT_TRUE(psx_host_pause_push("overlay"));
    host_pause_reset();
}

TEST(HostVideoCompare, LiveAndRestartBits) {
    struct Case {
        int field;  // index into the record
        int live, restart, backend_fixed, backend_live;
    };
    const Case cases[] = {
        {0, 0x01, 0, 0, 0},    // fullscreen
        {1, 0x40, 0, 0, 0},    // frame generation
        {2, 0, 0x1, 0x1, 0x1}, // renderer
        {3, 0x80, 0, 0x2, 0},  // internal resolution
        {4, 0, 0x2, 0x2, 0x2}, // scale
        {5, 0, 0x4, 0x4, 0x4}, // render thread
        {6, 0, 0x4, 0x4, 0x4}, // present thread
        {7, 0x80, 0, 0x2, 0},  // supersample
    };
    for (const Case& c : cases) {
        PsxHostVideoSettings a{}, b{};
        reinterpret_cast<int32_t*>(&b)[c.field] = 1;
        EXPECT_EQ(psx_host_video_live_changes(&a, &b), c.live) << c.field;
        EXPECT_EQ(psx_host_video_restart_bits(&a, &b), c.restart) << c.field;
        EXPECT_EQ(psx_host_video_restart_bits_backend(&a, &b, 0), c.backend_fixed) << c.field;
        EXPECT_EQ(psx_host_video_restart_bits_backend(&a, &b, 1), c.backend_live) << c.field;
    }
    PsxHostVideoSettings a{};
    EXPECT_EQ(psx_host_video_live_changes(&a, nullptr), 0);
    EXPECT_EQ(psx_host_video_restart_bits(nullptr, &a), 0);
}

int s_draws = 0;
void replace_self(int, int, void*) {
    s_draws++;
    psx_host_overlay_set_draw_cb(nullptr, nullptr);  // must not wait for itself
}
int s_hud = 0;
void hud(int, int, void*) { s_hud++; }
int swallow(const void*, void*) { return 1; }

TEST(HostUiSlots, DrawSlotsSinkAndProvider) {
    s_draws = s_hud = 0;  // counted afresh in every repetition of the run
    psx_host_overlay_set_draw_cb(replace_self, nullptr);
    psx_host_overlay_draw(0, 600);
    EXPECT_EQ(s_draws, 0);
    psx_host_overlay_draw(800, 600);
    EXPECT_EQ(s_draws, 1);
    EXPECT_FALSE(psx_host_overlay_has_draw());
    psx_host_set_hud_draw_cb(hud, nullptr);
    psx_host_hud_draw(800, -1);
    psx_host_hud_draw(800, 600);
    EXPECT_EQ(s_hud, 1);
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    SDL_Event e{};
    EXPECT_EQ(psx_host_input_sink_dispatch(&e), 0);
    psx_host_set_input_sink(swallow, nullptr);
    EXPECT_EQ(psx_host_input_sink_dispatch(&e), 1);
    EXPECT_EQ(psx_host_input_sink_dispatch(nullptr), 0);
    psx_host_set_input_sink(nullptr, nullptr);
    PsxMenuProvider v2{};
    v2.version = 2;
    PsxMenuProvider v1{};
    v1.version = 1;
    EXPECT_TRUE(psx_menu_set_provider(&v1));
    EXPECT_FALSE(psx_menu_set_provider(&v2));
    EXPECT_EQ(psx_menu_provider(), &v1);
    EXPECT_TRUE(psx_menu_set_provider(nullptr));
    EXPECT_EQ(psx_menu_provider(), nullptr);
}

int s_second = 0;
void second(int, int, void*) { s_second++; }
void replace_twice(int, int, void*) {
    s_draws++;
    psx_host_overlay_set_draw_cb(second, nullptr);
    psx_host_overlay_set_draw_cb(second, nullptr);
}

// The records a callback replaces from inside its own draw are freed once that draw ends (the
// sanitizer build reports a leak or a use after free otherwise); the last one draws next.
TEST(HostUiSlots, ACallbackReplacingItselfTwiceLeavesTheLastInPlace) {
    s_draws = s_second = 0;
    psx_host_overlay_set_draw_cb(replace_twice, nullptr);
    psx_host_overlay_draw(800, 600);
    EXPECT_EQ(s_draws, 1);
    EXPECT_EQ(s_second, 0);
    psx_host_overlay_draw(800, 600);
    EXPECT_EQ(s_draws, 1);
    EXPECT_EQ(s_second, 1);
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    EXPECT_FALSE(psx_host_overlay_has_draw());
}

TEST(HostDiscTray, WithoutRosterAndItsLog) {
    cdrom_disc_roster_set(nullptr, 0, 0);  // other tests in this binary leave a roster behind
    const uint64_t before = psx_disc_tray_log(nullptr);
    EXPECT_EQ(psx_disc_tray_cycle(1, 1), PSX_DISC_TRAY_NO_ROSTER);
    EXPECT_EQ(psx_disc_tray_cycle(0, 2), PSX_DISC_TRAY_OK);
    psx_session_set_netplay_probe(online);
    EXPECT_EQ(psx_disc_tray_cycle(0, 2), PSX_DISC_TRAY_NETPLAY);
    psx_session_set_netplay_probe(nullptr);
    const PsxDiscTrayEvent* log = nullptr;
    EXPECT_EQ(psx_disc_tray_log(&log), before + 3);
    const PsxDiscTrayEvent& last = log[(before + 2) % 32];
    EXPECT_EQ(last.sequence, before + 2);
    EXPECT_EQ(last.origin, 2);
    EXPECT_EQ(last.result, PSX_DISC_TRAY_NETPLAY);
    EXPECT_STREQ(psx_disc_tray_result_name(4), "open_failed");
    EXPECT_STREQ(psx_disc_tray_origin_name(0), "unknown");
    EXPECT_STREQ(psx_disc_tray_origin_name(6), "auto");
    for (int k = 0; k < 33; k++) psx_disc_tray_cycle(9, 3);
    EXPECT_EQ(psx_disc_tray_log(&log), before + 36);
    // Opening the fallback menu without a roster: its disc items are disabled.
    psx_runtime_menu_init();
    ASSERT_TRUE(psx_runtime_menu_open());
    VantorRuntimeUi* ui = psx_runtime_menu_model();
    EXPECT_STREQ(ui->desc.subtitle, "No disc roster configured");
    EXPECT_FALSE(vantor_runtime_ui_item_enabled(ui, &ui->desc.items[0]));
    EXPECT_TRUE(vantor_runtime_ui_item_enabled(ui, &ui->desc.items[2]));
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    EXPECT_TRUE(psx_runtime_menu_overlay_image(&px, &w, &h));
    psx_runtime_menu_set_fallback_enabled(0);
    EXPECT_FALSE(psx_runtime_menu_is_open());
    EXPECT_FALSE(psx_runtime_menu_open());
    psx_runtime_menu_set_fallback_enabled(1);
}

TEST(MenuHostTable, CallbacksOnlyPost) {
    cdrom_disc_roster_set(nullptr, 0, 0);
    menu_host_reset();
    EXPECT_EQ(menu_host_table()->version, 1u);
    EXPECT_EQ(menu_host_table()->disc_insert(0), -1);
    EXPECT_EQ(menu_host_table()->disc_insert(1), -1);  // no roster: past the count
    EXPECT_EQ(menu_host_table()->set_paused(0), 1);
    EXPECT_EQ(menu_host_table()->set_paused(1), 1);
    EXPECT_EQ(menu_host_table()->mod_set(nullptr, "f", "o", "v"), 0);
    EXPECT_EQ(menu_host_table()->video_apply(nullptr), 0u);
    PsxHostVideoSettings out{};
    out.renderer = 7;
    menu_host_table()->video_get(&out);
    EXPECT_EQ(out.renderer, 0);  // the snapshot, which nothing has published yet
    menu_host_reset();
}

// An option the player changes in the menu reaches the running plug-in of its feature at the next
// host frame, and the selection file keeps it for later sessions.
class MenuModPosts : public mods_test::ModPluginPlan {
protected:
    // Feature "menu" of package "pkg", run by a plug-in that keeps the last change it heard.
    void commit_listening() {
        heard.clear();
        AmbertideV4::mod_register_activation_plugin("p.menu", [] {});
        psx_mod_register_option_changed_plugin("p.menu", [](const char* option, const char* value) {
            heard = std::string(option) + "=" + value;
            return 1;
        });
        commit({{"menu", "p.menu"}});
    }
    static inline std::string heard;
};

TEST_F(MenuModPosts, AnOptionChangeReachesTheRunningPluginAndTheSelection) {
    ASSERT_NO_FATAL_FAILURE(commit_listening());
    menu_host_reset();
    EXPECT_EQ(menu_host_table()->mod_set("pkg", "menu", "level", "5"), 1) << "the change applies at once";
    EXPECT_EQ(heard, "") << "the callback posts only; the frame loop applies";
    menu_host_set_attached(1);
    host_pause_service();
    menu_host_set_attached(0);
    EXPECT_EQ(heard, "level=5");
    char value[4];
    ASSERT_EQ(psx_mod_option_value("pkg", "menu", "level", value, sizeof value), 1);
    EXPECT_STREQ(value, "5");
    EXPECT_NE(mods_test::read_text(dir / "mods/state.toml").find("5"), std::string::npos)
        << mods_test::read_text(dir / "mods/state.toml");
    menu_host_reset();
}

// The same change made the player's way: the built-in menu, attached to the host's table, lists
// the enabled feature's option from the mod system and changes it through the host.
TEST_F(MenuModPosts, TheMenuListsAModOptionAndChangesItLive) {
    ASSERT_NO_FATAL_FAILURE(commit_listening());
    menu_host_reset();
    const PsxMenuProvider* p = vantor_ui_psx_menu_provider();
    ASSERT_TRUE(p->attach(p->user, nullptr, nullptr, menu_host_table()));
    p->set_open(p->user, 1);
    const VantorRuntimeUiItem* level = nullptr;
    {
        std::lock_guard<std::mutex> hold(vui_psx::lock());
        VantorRuntimeUi* ui = vui_psx::model();
        ASSERT_TRUE(vantor_runtime_ui_open_section(ui, "Mods"));
        ASSERT_TRUE(vantor_runtime_ui_enter_folder(ui, 0));
        for (size_t k = 0; k < vantor_runtime_ui_page_entry_count(ui); k++) {
            const VantorRuntimeUiItem* it = vantor_runtime_ui_page_entry(ui, k, nullptr, 0);
            if (it && std::string(it->id) == "mod:pkg/menu/level") ui->row = k, level = it;
        }
    }
    ASSERT_NE(level, nullptr);
    SDL_Event right{};
    right.type = SDL_KEYDOWN;
    right.key.keysym.sym = SDLK_RIGHT;
    EXPECT_EQ(p->event(p->user, &right), 1);
    {
        std::lock_guard<std::mutex> hold(vui_psx::lock());
        EXPECT_STREQ(vui_psx::model()->status, "Saved. Applies now");
    }
    menu_host_set_attached(1);
    host_pause_service();
    menu_host_set_attached(0);
    EXPECT_EQ(heard, "level=3");
    {
        std::lock_guard<std::mutex> hold(vui_psx::lock());
        int v = 0;
        ASSERT_TRUE(vantor_runtime_ui_current_value(vui_psx::model(), level, &v));
        EXPECT_EQ(v, 3) << "the menu reads the stored value back";
    }
    p->set_open(p->user, 0);
    p->detach(p->user);
    menu_host_reset();
}

}  // namespace
