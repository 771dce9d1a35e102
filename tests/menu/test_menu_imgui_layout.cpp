// The ImGui menu's layout and clock without a window: an ImGui context of the test's own with a
// built font atlas, one frame per call.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "menu/vantor_menu_theme.h"
#include "menu/vantor_runtime_ui.h"

namespace {

// Two sections with one item each, so the section list has more than one entry to show. menu()
// passes just the address, and static storage keeps the rows valid for the whole life of a menu.
const VantorRuntimeUiItem kItems[] = {
    {"display.scale", "Display", "Window scale", nullptr, VANTOR_RUNTIME_UI_RANGE, 1, 8, 1, nullptr, 0, nullptr},
    {"system.quit", "System", "Quit game", nullptr, VANTOR_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};

// Owns one ImGui context. The member initialiser runs before the constructor body, so GetIO()
// there finds a current context. CreateContext keeps an already current context current, so two
// Frames must not be alive at once: the second would draw into the first.
struct Frame {
    ImGuiContext* ctx = ImGui::CreateContext();
    Frame() {
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels makes ImGui build the font atlas, a job a renderer backend would
        // otherwise set off. The pixels themselves are not used.
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        // Without an ini file no window size saved by an earlier run can reach the sizes checked
        // here. It has to be off before the first NewFrame, which loads the settings.
        ImGui::GetIO().IniFilename = nullptr;
    }
    ~Frame() { ImGui::DestroyContext(ctx); }
    // NewFrame reads the display size and the time step, so both are set first. Render ends the
    // frame, and the next run() can then start another.
    void run(VantorRuntimeUi* ui, float w, float h, float dt) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = dt;
        ImGui::NewFrame();
        vantor_runtime_ui_render_imgui(ui);
        ImGui::Render();
    }
    // Matches a part of the name because ImGui builds a child's name from its parent's name, a
    // slash, its own name and an id. Active limits the match to windows submitted in the latest
    // frame.
    ImGuiWindow* window_named(const char* part) {
        for (ImGuiWindow* win : GImGui->Windows)
            if (std::strstr(win->Name, part) && win->Active) return win;
        return nullptr;
    }
};

// Returns the menu already open; the caller destroys it. The zeroed description leaves the
// callbacks null.
VantorRuntimeUi* menu(uint32_t layout) {
    VantorRuntimeUiDesc d{};
    d.title = "Game menu";
    d.items = kItems;
    d.item_count = 2;
    d.platform = "psx";
    d.layout_flags = layout;
    VantorRuntimeUi* ui = vantor_runtime_ui_create(&d);
    vantor_runtime_ui_open(ui);
    return ui;
}

TEST(MenuImGuiLayout, WindowSizeAndPanesFollowTheDisplay) {
    // On the large display layout 0 stops at 1040x680. At 600x400 it takes the display less 48
    // each way, 552x352, and drops the section list. Layout 1 takes the display less 54 each way,
    // and its list is a fifth of the window: 1866 * 0.2 = 373.2.
    struct Case {
        uint32_t layout;
        float w, h;
        float win_w, win_h, sections_w;  // sections_w 0: one pane
    } cases[] = {
        {0, 1920, 1080, 1040, 680, 190},
        {0, 600, 400, 552, 352, 0},
        {1, 1920, 1080, 1866, 1026, 373.2f},
    };
    for (const Case& c : cases) {
        // A new context for each case, since ImGui remembers windows and their sizes by name from
        // frame to frame.
        Frame f;
        VantorRuntimeUi* ui = menu(c.layout);
        f.run(ui, c.w, c.h, 1 / 60.0f);
        ImGuiWindow* win = f.window_named("##vantor-runtime-ui");
        ASSERT_NE(win, nullptr);
        EXPECT_FLOAT_EQ(win->Size.x, c.win_w) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(win->Size.y, c.win_h) << c.w << "x" << c.h;
        ImGuiWindow* sections = f.window_named("##sections");
        if (c.sections_w > 0) {
            ASSERT_NE(sections, nullptr) << c.w << "x" << c.h;
            EXPECT_NEAR(sections->Size.x, c.sections_w, 0.5f);  // ImGui keeps child sizes whole
        } else {
            EXPECT_EQ(sections, nullptr);
            // A missing section list would also be the result if no pane had been drawn, so the
            // content pane has to be there.
            EXPECT_NE(f.window_named("##content"), nullptr);
        }
        vantor_runtime_ui_destroy(ui);
    }
}

TEST(MenuImGuiLayout, StatusCountsSixtiethsWhateverTheFrameRate) {
    Frame f;
    VantorRuntimeUi* ui = menu(0);
    vantor_runtime_ui_set_status(ui, "Saved");
    // Set after the text, so that the sum starts from a known count. A frame of 1/30 s is two
    // sixtieths: 90 becomes 88, and 44 more frames take off the other 88.
    ui->status_frames = 90;
    f.run(ui, 1280, 720, 1 / 30.0f);
    EXPECT_EQ(ui->status_frames, 88u);
    for (int i = 0; i < 44; ++i) f.run(ui, 1280, 720, 1 / 30.0f);
    EXPECT_EQ(ui->status_frames, 0u);  // 1.5 seconds
    vantor_runtime_ui_destroy(ui);
}

TEST(MenuImGuiLayout, ClosedMenuDrawsOnlyTheToast) {
    Frame f;
    VantorRuntimeUi* ui = menu(0);
    vantor_runtime_ui_close(ui);
    vantor_runtime_ui_set_toast(ui, "Disc 2", "Inserted");
    f.run(ui, 1280, 720, 1 / 60.0f);
    // The slash limits the match to children of the menu window. Without it the toast's own name,
    // which begins with the same characters, would match too.
    EXPECT_EQ(f.window_named("##vantor-runtime-ui/"), nullptr);
    EXPECT_NE(f.window_named("##vantor-runtime-ui-toast"), nullptr);
    vantor_runtime_ui_destroy(ui);
}

TEST(MenuTheme, PlatformWordPicksTheFamily) {
    // "Gba" and "NES" show that case does not matter. "snes" contains "nes" and still gets the
    // same fallback as null, so the whole word has to match.
    struct Case {
        const char* name;
        uint32_t accent, style;
    } cases[] = {
        {"psx", 0x2E7DFF, 0}, {"Gba", 0x766DF1, 0}, {"gbc", 0xDB3D9D, 0}, {"gb", 0x8BAC0F, 0},
        {"genesis", 0x17A2E6, 1}, {"nds", 0x14C9E2, 0}, {"n64", 0xE03A2F, 0}, {"NES", 0xE53227, 1},
        {nullptr, 0x9A5CFF, 1}, {"snes", 0x9A5CFF, 1},
    };
    for (const Case& c : cases) {
        VantorMenuTheme t;
        ASSERT_EQ(vantor_menu_theme_by_name(&t, c.name), &t);
        // Packs the colour back into 0xRRGGBB. The cast cuts off the fraction, so 0.5 is added
        // first: 0x2E is 46, and a product of 45.99999 would otherwise become 45.
        const uint32_t rgb = uint32_t(t.accent[0] * 255 + 0.5f) << 16 | uint32_t(t.accent[1] * 255 + 0.5f) << 8 |
                             uint32_t(t.accent[2] * 255 + 0.5f);
        EXPECT_EQ(rgb, c.accent) << (c.name ? c.name : "null");
        EXPECT_EQ(t.style_flag, c.style) << (c.name ? c.name : "null");
        EXPECT_FLOAT_EQ(t.row_height, 44);
        EXPECT_FLOAT_EQ(t.shadow[3], 0.18f);
    }
}

}  // namespace
