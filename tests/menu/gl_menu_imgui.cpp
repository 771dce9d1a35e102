// The built-in menu drawn by the ImGui renderer in a real window under the test run's X server:
// scripted keys open it, change a player setting (settings.toml shows it) and close it; the
// picture is compared with a reference of ours.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/model/launcher_platform.h"
#include "menu/player_settings.h"
#include "menu/psx_menu_provider.h"
#include "tests/support/gpu_png.h"
#include "tests/support/product_harness.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kW = 800, kH = 600;

int paused = 0;
int h_set_paused(int p) { return paused = p, 1; }
void h_video_get(PsxHostVideoSettings* out) { *out = PsxHostVideoSettings{}; }
const VantorLauncherCModProvider* h_settings() { return AmbertideV4::player_settings_provider(nullptr); }

std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct MenuWindow {
    LauncherPlatform platform{};
    const PsxMenuProvider* provider = vantor_ui_psx_menu_provider();
    PsxMenuHost host{};
    bool ok = false;

    MenuWindow() {
        if (!launcher_platform_open(&platform, "menu", kW, kH)) return;
        host.version = 1;
        host.set_paused = h_set_paused;
        host.video_get = h_video_get;
        host.settings_provider = h_settings;
        // The pointer outside the window unless a test places it: moving over a row selects it.
        SDL_WarpMouseGlobal(0, 0);
        ok = provider->attach(provider->user, platform.window, platform.gl_context, &host) != 0;
    }
    ~MenuWindow() {
        provider->detach(provider->user);
        launcher_platform_close(&platform);
    }
    // Where a test rests the pointer in the window; (-1, -1): outside it.
    SDL_Point pointer{-1, -1};

    void frame() {
        // Again before every frame: the suite's other windows on this display move the pointer.
        if (pointer.x < 0) SDL_WarpMouseGlobal(0, 0);
        else SDL_WarpMouseInWindow(platform.window, pointer.x, pointer.y);
        SDL_Event e;
        while (SDL_PollEvent(&e)) provider->event(provider->user, &e);
        glViewport(0, 0, platform.pixel_width, platform.pixel_height);
        glClearColor(0.2f, 0.3f, 0.1f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        provider->draw(provider->user, platform.pixel_width, platform.pixel_height);
    }
    void key(SDL_Keycode k) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        provider->event(provider->user, &e);
        e.type = SDL_KEYUP;
        provider->event(provider->user, &e);
        frame();
    }
    std::vector<uint8_t> capture() {
        frame();
        std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        std::vector<uint8_t> flipped(rgb.size());
        for (int y = 0; y < kH; ++y)
            std::memcpy(&flipped[static_cast<size_t>(y) * kW * 3], &rgb[static_cast<size_t>(kH - 1 - y) * kW * 3],
                        static_cast<size_t>(kW) * 3);
        return flipped;
    }
    std::string section() {
        std::lock_guard<std::mutex> hold(vui_psx::lock());
        VantorRuntimeUi* ui = vui_psx::model();
        return ui->section_names[ui->current_section];
    }
};

TEST(MenuImGui, KeysOpenTheMenuChangeAPlayerSettingAndCloseIt) {
    psx_test::TempDir dir;
    const auto path = dir / "settings.toml";
    std::ofstream(path) << "[video]\nbloom = 0.5\n";
    AmbertideV4::player_settings_configure(path, {{"video.fast_boot", "false"}});
    MenuWindow w;
    ASSERT_TRUE(w.ok) << "no window or OpenGL context under this X server";
    ASSERT_EQ(w.platform.pixel_width, kW);
    w.frame();
    EXPECT_EQ(w.provider->is_open(w.provider->user), 0);
    w.key(SDLK_F10);
    ASSERT_EQ(w.provider->is_open(w.provider->user), 1);
    EXPECT_EQ(paused, 1);
    for (int i = 0; i < 8 && w.section() != "Preferences"; ++i) w.key(SDLK_DOWN);
    ASSERT_EQ(w.section(), "Preferences");
    w.key(SDLK_RETURN);  // into the section: its first entry is the folder "Startup and input preferences"
    w.key(SDLK_RETURN);  // into the folder: "Skip BIOS boot animation" is selected

    const std::vector<uint8_t> px = w.capture();
    const auto ref_path = psx_test::source_dir() / "tests/menu/pictures/menu_imgui.png";
    const auto out_path = psx_test::binary_dir() / "tests/menu/menu_imgui.actual.png";
    psx_test::gpu_png_write(out_path, px, kW, kH);
    std::vector<uint8_t> ref;
    int rw = 0, rh = 0;
    ASSERT_TRUE(psx_test::gpu_png_read(ref_path, &ref, &rw, &rh)) << "no reference; the picture is at " << out_path;
    ASSERT_EQ(rw, kW);
    ASSERT_EQ(rh, kH);
    // Font anti-aliasing may differ by a few levels between drivers: a pixel counts as different
    // beyond 24 levels in a channel, and at most 0.2 % of them may.
    size_t differ = 0;
    for (size_t i = 0; i < px.size(); i += 3) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(px[i + c]) - int(ref[i + c])));
        differ += d > 24;
    }
    EXPECT_LE(differ, static_cast<size_t>(kW * kH / 500)) << "differs from the reference; the picture is at "
                                                            << out_path;

    EXPECT_EQ(read_file(path).find("fast_boot"), std::string::npos);
    w.key(SDLK_RETURN);  // the toggle: saved at once
    const std::string saved = read_file(path);
    EXPECT_NE(saved.find("fast_boot         = true"), std::string::npos) << saved;
    EXPECT_NE(saved.find("bloom = 0.5"), std::string::npos) << saved;
    EXPECT_EQ(AmbertideV4::player_setting_values().at("video.fast_boot"), "true");

    w.key(SDLK_ESCAPE);  // out of the folder
    w.key(SDLK_ESCAPE);  // out of the section
    w.key(SDLK_ESCAPE);  // closed
    EXPECT_EQ(w.provider->is_open(w.provider->user), 0);
    EXPECT_EQ(paused, 0);
}

// A pointer resting over the menu leaves the selection to the keys; moved onto a row, it selects
// that row.
TEST(MenuImGui, APointerMovedOntoARowSelectsItAndARestingOneLeavesTheKeysInCharge) {
    // A display of its own: the suite's other windows move the shared display's pointer.
    psx_test::XServer x;
    ASSERT_TRUE(x.ok()) << x.error();
    const psx_test::ScopedDisplay on_own(x);
    MenuWindow w;
    ASSERT_TRUE(w.ok) << "no window or OpenGL context under this X server";
    w.frame();
    w.key(SDLK_F10);
    ASSERT_EQ(w.provider->is_open(w.provider->user), 1);
    const std::string first = w.section();
    w.pointer = {140, 225};  // over the third row of the section list
    for (int i = 0; i < 4; ++i) w.frame();
    const std::string pointed = w.section();
    ASSERT_NE(pointed, first) << "the pointer moved onto another row, which stays unselected";
    for (int step = 1; step <= 2; ++step) {
        w.key(SDLK_DOWN);
        for (int i = 0; i < 3; ++i) w.frame();
        EXPECT_NE(w.section(), pointed) << "Down " << step << " was taken back by the resting pointer";
    }
    w.key(SDLK_ESCAPE);
    EXPECT_EQ(w.provider->is_open(w.provider->user), 0);
}

}  // namespace
