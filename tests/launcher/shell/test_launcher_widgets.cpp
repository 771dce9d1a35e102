// The launcher's palette, its drawing widgets and its fonts without a window: each console gets
// its palette by the first letters of its id; the call to action glows, rings and answers only
// when enabled; the backdrop draws scanlines only when the palette asks; fitted pictures keep
// their shape and sit in the middle; the font lookup never takes a substitute or a damaged file,
// and the atlas is built even with no font at all.
#include <unistd.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/shell/launcher_fonts.h"
#include "launcher/shell/launcher_theme.h"
#include "launcher/shell/launcher_widgets.h"
#include "tests/launcher/launcher_headless.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

TEST(LauncherTheme, EachConsoleTakesItsPaletteByTheFirstLettersOfItsId) {
    const struct {
        const char* id;
        float accent_red;
        uint32_t scanlines;
    } cases[] = {
        {"psx", 0.18f, 0},   {"PS2", 0.18f, 0},     {"gba", 0.463f, 0}, {"GBC", 0.859f, 0},
        {"gb", 0.545f, 0},   {"gbx", 0.545f, 0},    {"genesis", 0.09f, 1}, {"nds", 0.078f, 0},
        {"N64", 0.878f, 0},  {"nes", 0.898f, 1},    {"p", 0.604f, 1},   {"", 0.604f, 1},
        {nullptr, 0.604f, 1}, {"snes", 0.604f, 1},
    };
    for (const auto& c : cases) {
        LauncherTheme t{};
        launcher_theme_for_platform(c.id, &t);
        const char* name = c.id ? c.id : "(none)";
        EXPECT_FLOAT_EQ(t.accent.r, c.accent_red) << name;
        EXPECT_EQ(t.crt_scanlines, c.scanlines) << name;
        // Shared by every palette: the scanlines are a faint shadow, and the metrics are fixed.
        EXPECT_FLOAT_EQ(t.shadow.a, 0.18f) << name;
        EXPECT_FLOAT_EQ(t.focus_width, 2.5f) << name;
        EXPECT_FLOAT_EQ(t.font_size, 18.0f) << name;
    }
}

// The vertices a drawing call added to a draw list: their bounds and colours.
struct Added {
    ImVec2 min{FLT_MAX, FLT_MAX}, max{-FLT_MAX, -FLT_MAX};
    std::vector<ImU32> colours;
    bool has(ImU32 c) const {
        for (ImU32 x : colours)
            if (x == c) return true;
        return false;
    }
};
Added added(const ImDrawList* dl, int from) {
    Added a;
    for (int i = from; i < dl->VtxBuffer.Size; ++i) {
        const ImDrawVert& v = dl->VtxBuffer[i];
        a.min = ImVec2(std::min(a.min.x, v.pos.x), std::min(a.min.y, v.pos.y));
        a.max = ImVec2(std::max(a.max.x, v.pos.x), std::max(a.max.y, v.pos.y));
        a.colours.push_back(v.col);
    }
    return a;
}

ImU32 packed(const VizColor& c) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a)); }

// A frame whose window covers the display, so that the pointer reaches whatever it draws.
template <typename Draw>
void window_frame(Draw draw) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    ImGui::Render();
}

// A call to action at a known place, pressed with the mouse over three frames (hover, down, up):
// what the last frame drew and whether any frame reported a press.
struct CtaRun {
    Added drawn;
    ImVec2 min, max;
    bool pressed = false;
};
CtaRun press_cta(bool enabled, bool focused) {
    CtaRun r;
    ImGuiIO& io = ImGui::GetIO();
    for (int step = 0; step < 4; ++step) {
        io.MouseDown[0] = !focused && step == 2;
        window_frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(100, 100));
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const int from = dl->VtxBuffer.Size;
            r.pressed |= neon_cta("##play", "PLAY", ImVec2(210, 46), enabled, true);
            // As keyboard or pad navigation leaves it: focused, with the cursor shown.
            if (focused && step == 0) {
                ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
                ImGui::GetCurrentContext()->NavDisableHighlight = false;
            }
            r.min = ImGui::GetItemRectMin(), r.max = ImGui::GetItemRectMax();
            r.drawn = added(dl, from);
        });
        // The pointer arrives only after the first frame, so that a focused button keeps its ring.
        if (!focused) io.MousePos = ImVec2(200, 120);
    }
    return r;
}

TEST(LauncherWidgets, TheCallToActionGlowsAndAnswersOnlyWhenEnabled) {
    {
        HeadlessFrame f;
        const CtaRun on = press_cta(true, false);
        EXPECT_TRUE(on.pressed);
        // Six rings of glow reach 12 px past every side.
        EXPECT_NEAR(on.drawn.min.x, on.min.x - 12, 0.6f);
        EXPECT_NEAR(on.drawn.max.y, on.max.y + 12, 0.6f);
        EXPECT_TRUE(on.drawn.has(packed(f.theme.on_accent))) << "the label is drawn on the accent";
        EXPECT_FALSE(on.drawn.has(packed(f.theme.focus))) << "no ring without keyboard or pad focus";
    }
    HeadlessFrame g;
    const CtaRun off = press_cta(false, false);
    EXPECT_FALSE(off.pressed);
    // Flat: nothing beyond the outline, and the label muted.
    EXPECT_GE(off.drawn.min.x, off.min.x - 1);
    EXPECT_LE(off.drawn.max.y, off.max.y + 1);
    EXPECT_TRUE(off.drawn.has(packed(g.theme.text_muted)));
    EXPECT_FALSE(off.drawn.has(packed(g.theme.on_accent)));
}

TEST(LauncherWidgets, KeyboardFocusPutsTheRingAroundTheCallToAction) {
    HeadlessFrame f;
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    const CtaRun r = press_cta(true, true);
    EXPECT_TRUE(r.drawn.has(packed(f.theme.focus)));
}

TEST(LauncherWidgets, TheBackdropDrawsScanlinesOnlyWhenThePaletteAsksForThem) {
    for (uint32_t scanlines : {0u, 1u}) {
        HeadlessFrame f;
        f.theme.crt_scanlines = scanlines;
        Added back, front;
        f.frame([&] {
            ImDrawList* bg = ImGui::GetBackgroundDrawList();
            ImDrawList* fg = ImGui::GetForegroundDrawList();
            const int b0 = bg->VtxBuffer.Size, f0 = fg->VtxBuffer.Size;
            draw_crt_background(ImVec2(0, 0), ImVec2(300, 200));
            back = added(bg, b0), front = added(fg, f0);
        });
        // The gradient and the haze always: the haze starts at a tenth of the accent.
        EXPECT_TRUE(back.has(packed(f.theme.bg))) << scanlines;
        EXPECT_TRUE(back.has(ImGui::GetColorU32(ImVec4(f.theme.accent.r, f.theme.accent.g, f.theme.accent.b, 0.1f))))
            << scanlines;
        // One line every 3 px from the top down: 67 lines of four corners in 200 px.
        EXPECT_EQ(front.colours.size(), scanlines ? 67u * 4 : 0u) << scanlines;
        if (scanlines) {
            EXPECT_LE(front.max.y, 200.0f);
        }
    }
}

TEST(LauncherWidgets, FittedPicturesKeepTheirShapeAndSitInTheMiddle) {
    HeadlessFrame f;
    LauncherTexture tex{};
    tex.id = 1, tex.width = 200, tex.height = 100;
    const struct {
        LauncherTexture t;
        float max_w, max_h, avail;
        ImVec2 size;
        float shift;
    } cases[] = {
        {tex, 130, 32, 300, {64, 32}, 118},        // the height limits it; room beside it
        {tex, 130, 32, 50, {64, 32}, 0},           // wider than the room: stays at the left
        {LauncherTexture{}, 130, 32, 300, {130, 32}, 85},  // no picture: an empty box of the limit
    };
    for (const auto& c : cases) {
        ImVec2 min, size;
        f.frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(20, 40));
            image_fit_centered(c.t, c.max_w, c.max_h, c.avail);
            min = ImGui::GetItemRectMin(), size = ImGui::GetItemRectSize();
        });
        EXPECT_FLOAT_EQ(size.x, c.size.x) << c.avail;
        EXPECT_FLOAT_EQ(size.y, c.size.y) << c.avail;
        EXPECT_FLOAT_EQ(min.x, 20 + c.shift) << c.avail;
    }
}

TEST(LauncherWidgets, TextButtonsClipTheirTextAndKeepTheirIdWhenItChanges) {
    HeadlessFrame f;
    ImGuiIO& io = ImGui::GetIO();
    bool clicked[2] = {false, false};
    bool clipped = false;
    for (int step = 0; step < 4; ++step) {
        io.MouseDown[0] = step == 2;
        window_frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(100, 100));
            // The label changes between frames; the press still lands.
            const char* label = step < 2 ? "Back" : "A label far wider than its button";
            clicked[0] |= centered_button("back", label, ImVec2(60, 30));
            ImDrawList* dl = ImGui::GetWindowDrawList();
            for (const ImDrawCmd& c : dl->CmdBuffer)
                clipped |= c.ElemCount > 0 && c.ClipRect.x == 100 && c.ClipRect.z == 160;
            ImGui::SetCursorScreenPos(ImVec2(300, 100));
            clicked[1] |= glyph_button("prev", "\xE2\x97\x80", ImVec2(30, 30));
        });
        io.MousePos = ImVec2(130, 115);
    }
    EXPECT_TRUE(clicked[0]);
    EXPECT_FALSE(clicked[1]) << "the press was on the other button";
    EXPECT_TRUE(clipped) << "the label is cut at the button's edges";
}

// A font file of ours: the first `keep` bytes of an installed one (all of it when 0), or bytes
// that are no font.
fs::path font_file(const fs::path& dir, const char* name, const std::string& from, size_t keep) {
    fs::create_directories(dir);
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (from.empty()) bytes = std::string(4096, 'x');
    if (keep) bytes.resize(keep);
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

TEST(LauncherFonts, TheLookupTakesNoSubstituteAndNoDamagedFile) {
    const std::string dejavu = launcher_font_installed("DejaVu Sans");
    // The regular upright face, not Bold or Oblique.
    EXPECT_EQ(fs::path(dejavu).filename(), "DejaVuSans.ttf");
    EXPECT_EQ(fs::path(launcher_font_installed("Lato")).filename(), "Lato-Regular.ttf");
    EXPECT_EQ(launcher_font_installed("No Such Family Anywhere"), "");
    EXPECT_EQ(launcher_font_installed(nullptr), "");

    // Its own folder: the suite runs in order and shuffled at once.
    const fs::path dir = psx_test::binary_dir() / ("launcher_fonts_test_" + std::to_string(getpid()));
    fs::remove_all(dir);
    const struct {
        const char* what;
        fs::path file;
        bool readable;
    } files[] = {
        {"whole", font_file(dir, "whole.ttf", dejavu, 0), true},
        {"cut short", font_file(dir, "short.ttf", dejavu, 2000), false},
        {"header only", font_file(dir, "header.ttf", dejavu, 16), false},
        {"not a font", font_file(dir, "text.ttf", "", 0), false},
        {"missing", dir / "none.ttf", false},
    };
    for (const auto& c : files) EXPECT_EQ(launcher_font_readable(c.file.string()), c.readable) << c.what;

    // A bundled Lato beside the program wins; a damaged one is passed over for the installed one.
    const fs::path good = dir / "good", bad = dir / "bad";
    font_file(good / "assets/fonts", "LatoLatin-Regular.ttf", dejavu, 0);
    font_file(bad / "assets/fonts", "LatoLatin-Regular.ttf", dejavu, 2000);
    EXPECT_EQ(launcher_font_paths(good.string()).base, (good / "assets/fonts/LatoLatin-Regular.ttf").string());
    const LauncherFontPaths fallback = launcher_font_paths(bad.string());
    EXPECT_EQ(fs::path(fallback.base).filename(), "Lato-Regular.ttf");
    // Without Noto's symbol font, DejaVu draws the symbols.
    EXPECT_EQ(fs::path(fallback.symbols).filename(), "DejaVuSans.ttf");
    fs::remove_all(dir);
}

TEST(LauncherFonts, TheAtlasIsBuiltWithOrWithoutLato) {
    const LauncherFontPaths found = launcher_font_paths(psx_test::binary_dir().string());
    const struct {
        const char* what;
        LauncherFontPaths paths;
        bool lato, symbols;
    } cases[] = {
        {"installed fonts", found, true, true},
        {"no font at all", LauncherFontPaths{}, false, false},
    };
    for (const auto& c : cases) {
        ImGui::CreateContext();
        bool lato = !c.lato;
        ImFont* font = launcher_fonts_add(c.paths, 18, 1.5f, &lato);
        ASSERT_NE(font, nullptr) << c.what;
        EXPECT_TRUE(ImGui::GetIO().Fonts->Build()) << c.what;
        EXPECT_EQ(lato, c.lato) << c.what;
        EXPECT_FLOAT_EQ(font->FontSize, 27.0f) << c.what;
        // The tick of the status lines comes from the merged symbol font.
        EXPECT_EQ(font->FindGlyphNoFallback(0x2713) != nullptr, c.symbols) << c.what;
        EXPECT_NE(font->FindGlyphNoFallback(0x00E9), nullptr) << c.what;
        ImGui::DestroyContext();
    }
}

}  // namespace
