// The software menu renderer: its picture is exact, against a reference image of ours.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "menu/vantor_runtime_ui.h"
#include "tests/support/gpu_png.h"
#include "tests/support/test_paths.h"

namespace {

int get_value(void*, const VantorRuntimeUiItem* it, int* v) {
    *v = it->type == VANTOR_RUNTIME_UI_CHOICE ? 1 : 7;
    return 1;
}

const char* const kModes[] = {"Windowed", "Borderless", "Exclusive"};
const VantorRuntimeUiItem kItems[] = {
    {"display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", VANTOR_RUNTIME_UI_CHOICE, 0,
     2, 1, kModes, 3, nullptr},
    {"display.scale", "Display", "Window scale", nullptr, VANTOR_RUNTIME_UI_RANGE, 1, 8, 1, nullptr, 0, nullptr},
    {"display.adv", "Display/Advanced", "Deep {thing}", nullptr, VANTOR_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"system.quit", "System", "Quit game", nullptr, VANTOR_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};

VantorRuntimeUi* fixture() {
    VantorRuntimeUiDesc d{};
    d.title = "Game menu";
    d.subtitle = "Mounted: Disc 1";
    d.items = kItems;
    d.item_count = 4;
    d.get = get_value;
    d.platform = "psx";
    return vantor_runtime_ui_create(&d);
}

std::vector<uint32_t> render(VantorRuntimeUi* ui, int w, int h) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0xFF10151Cu);
    vantor_runtime_ui_render_argb8888(ui, px.data(), w, h, w * 4);
    return px;
}

std::vector<uint8_t> to_rgb(const std::vector<uint32_t>& px) {
    std::vector<uint8_t> rgb;
    for (uint32_t p : px) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    return rgb;
}

TEST(MenuSoftRender, PictureMatchesReference) {
    VantorRuntimeUi* ui = fixture();
    vantor_runtime_ui_open_section(ui, "Display");
    vantor_runtime_ui_set_status(ui, "Saved");
    vantor_runtime_ui_set_toast(ui, "Disc 2", "Inserted\nlower case é");
    const std::vector<uint32_t> px = render(ui, 640, 480);
    EXPECT_EQ(ui->status_frames, 179u);  // one frame counted per picture
    for (uint32_t p : px) ASSERT_EQ(p >> 24, 0xFFu);
    // Height 480 gives scale 2: the 488 x 456 panel at (76, 12), outlined in the accent colour.
    EXPECT_EQ(px[12 * 640 + 76], 0xFF2D7CFFu);
    EXPECT_EQ(px[(12 + 455) * 640 + 76 + 487], 0xFF2D7CFFu);
    EXPECT_NE(px[12 * 640 + 75], 0xFF2D7CFFu);
    const auto ref_path = psx_test::source_dir() / "tests/menu/pictures/menu_display.png";
    const auto out_path = psx_test::binary_dir() / "tests/menu/menu_display.actual.png";
    psx_test::gpu_png_write(out_path, to_rgb(px), 640, 480);
    std::vector<uint8_t> ref;
    int rw = 0, rh = 0;
    ASSERT_TRUE(psx_test::gpu_png_read(ref_path, &ref, &rw, &rh)) << "no reference; the picture is at " << out_path;
    ASSERT_EQ(rw, 640);
    ASSERT_EQ(rh, 480);
    EXPECT_TRUE(ref == to_rgb(px)) << "differs from the reference; the picture is at " << out_path;
    vantor_runtime_ui_destroy(ui);
}

TEST(MenuSoftRender, NothingDrawnWhenClosedOrBadImage) {
    VantorRuntimeUi* ui = fixture();
    const std::vector<uint32_t> clear(640 * 480, 0xFF10151Cu);
    EXPECT_EQ(render(ui, 640, 480), clear);  // closed, no toast
    vantor_runtime_ui_open(ui);
    std::vector<uint32_t> px(640 * 480, 0xFF10151Cu);
    vantor_runtime_ui_render_argb8888(ui, px.data(), 640, 480, 640 * 4 - 4);  // stride too small
    EXPECT_EQ(px, clear);
    vantor_runtime_ui_close(ui);
    vantor_runtime_ui_set_toast(ui, nullptr, "\n");  // one empty line: a box 8s wide, 15s high
    px = render(ui, 300, 200);
    int inked = 0;
    for (uint32_t p : px) inked += p != 0xFF10151Cu;
    EXPECT_EQ(inked, 8 * 15);
    vantor_runtime_ui_destroy(ui);
}

TEST(MenuSoftRender, LongSubtitleMovesToSecondLine) {
    VantorRuntimeUiDesc d{};
    d.title = "Game menu";
    d.subtitle = "A subtitle far too long to sit beside the title";
    d.items = kItems;
    d.item_count = 4;
    d.platform = "psx";
    VantorRuntimeUi* ui = vantor_runtime_ui_create(&d);
    vantor_runtime_ui_open(ui);
    const std::vector<uint32_t> px = render(ui, 640, 480);
    // Scale 2: the separator moves from y 60 to y 80.
    EXPECT_EQ(px[80 * 640 + 100], 0xFF283147u);
    EXPECT_NE(px[60 * 640 + 100], 0xFF283147u);
    vantor_runtime_ui_destroy(ui);
}

// The footer's hint and status fit the panel's inner width at every scale: text that does not
// fit one line wraps at words, and text beyond the last line ends in "...". Text of dashes shows
// each character as one bar on the glyph's middle row, so the bars count the characters drawn.
struct Bars {
    int rows = 0;      // text lines holding bars
    int count = 0;     // bars (characters) drawn
    int left = 1 << 30, right = -1;  // ink extent
};
// Scans columns [xa, xb) of rows [y_from, y_to).
Bars count_bars(const std::vector<uint32_t>& px, int w, int xa, int xb, int y_from, int y_to, int s, uint32_t colour) {
    Bars b;
    for (int y = y_from; y < y_to; y++) {
        int run = 0, bars = 0;
        for (int x = xa; x <= xb; x++) {
            const bool on = x < xb && px[static_cast<size_t>(y) * w + x] == colour;
            if (on) {
                run++;
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
            } else {
                if (run >= 5 * s) bars += run / (5 * s);
                run = 0;
            }
        }
        // A bar is s rows high: count it on its first row only.
        const bool first = bars > 0 && (y == y_from || [&] {
            for (int x = xa; x < xb; x++)
                if (px[static_cast<size_t>(y - 1) * w + x] == colour) return false;
            return true;
        }());
        if (first) {
            b.rows++;
            b.count += bars;
        }
    }
    return b;
}

std::string dashes(int words, int len) {
    std::string t;
    for (int i = 0; i < words; i++) t += (i ? " " : "") + std::string(static_cast<size_t>(len), '-');
    return t;
}

TEST(MenuSoftRender, FooterTextFitsThePanel) {
    struct Case {
        const char* what;
        int w, h;
        std::string hint, status;
        int hint_rows, hint_bars, status_rows, status_bars;
    };
    // 640 x 480 (the menu image): scale 2, 38 characters a line; 320 x 240: scale 1, the same.
    const std::string fits = dashes(4, 8);                  // 35 characters: one line
    const std::string two = dashes(6, 8);                   // 53: 4 words, then 2
    const std::string three = dashes(10, 7);                // 79: 4, 4 and 2 words
    const std::string cut = dashes(16, 7);                  // 127: the third line ends in "..."
    const std::string status = dashes(5, 8);                // 44 (a status holds 47): 4 words, then 1
    const Case cases[] = {
        {"one line", 640, 480, fits, "", 1, 32, 0, 0},
        {"two lines", 640, 480, two, "", 2, 48, 0, 0},
        {"three lines", 640, 480, three, "", 3, 70, 0, 0},
        {"three lines at scale 1", 320, 240, three, "", 3, 70, 0, 0},
        {"cut after three lines", 640, 480, cut, "", 3, 4 * 7 + 4 * 7 + 4 * 7, 0, 0},
        {"long status wraps too", 640, 480, fits, status, 1, 32, 2, 40},
        {"long status and hint", 640, 480, three, status, 3, 70, 2, 40},
        {"long status and hint at scale 1", 320, 240, three, status, 3, 70, 2, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VantorRuntimeUiItem item = {"a.b", "A", "Item", c.hint.c_str(), VANTOR_RUNTIME_UI_TOGGLE, 0, 1, 1,
                                          nullptr, 0, nullptr};
        VantorRuntimeUiDesc d{};
        d.title = "T";
        d.items = &item;
        d.item_count = 1;
        d.get = get_value;
        d.platform = "psx";
        VantorRuntimeUi* ui = vantor_runtime_ui_create(&d);
        vantor_runtime_ui_open_section(ui, "A");
        if (!c.status.empty()) vantor_runtime_ui_set_status(ui, c.status.c_str());
        const std::vector<uint32_t> px = render(ui, c.w, c.h);
        const int s = c.h / 224;
        const int pw = std::min(244 * s, c.w - 12 * s), px0 = (c.w - pw) / 2;
        const int x0 = px0 + 8 * s, x1 = px0 + pw - 8 * s;
        // Inside the panel's outline, below the item row and above the bottom edge: the hint in
        // the muted colour, the status in the accent colour (the item row is far above).
        const int xa = px0 + s, xb = px0 + pw - s, ya = c.h - 70 * s, yb = c.h - 7 * s;
        const Bars hint = count_bars(px, c.w, xa, xb, ya, yb, s, 0xFF7D89A2u);
        const Bars status = count_bars(px, c.w, xa, xb, ya, yb, s, 0xFF2D7CFFu);
        EXPECT_EQ(hint.rows, c.hint_rows);
        EXPECT_EQ(hint.count, c.hint_bars);
        EXPECT_EQ(status.rows, c.status_rows);
        EXPECT_EQ(status.count, c.status_bars);
        for (const Bars* b : {&hint, &status}) {
            if (b->right < 0) continue;
            EXPECT_GE(b->left, x0);
            EXPECT_LT(b->right, x1);
        }
        vantor_runtime_ui_destroy(ui);
    }
}

TEST(MenuSoftRender, StandardHintIsShownWhole) {
    // At the section list the hint is the standard one; at 640 x 480 it wraps after "CHANGE",
    // so its second line holds all of "ENTER ACCEPT": 12 cells from the inner left edge, the
    // last glyph's ink ending 71s to its right.
    VantorRuntimeUi* ui = fixture();
    vantor_runtime_ui_open(ui);
    const std::vector<uint32_t> px = render(ui, 640, 480);
    const int s = 2, x0 = 76 + 8 * s;
    int right = -1;
    for (int y = 480 - 31 * s; y < 480 - 24 * s; y++)
        for (int x = 0; x < 640; x++)
            if (px[static_cast<size_t>(y) * 640 + x] == 0xFF7D89A2u) right = std::max(right, x);
    EXPECT_EQ(right, x0 + 71 * s - 1);
    bool first_line = false;
    for (int x = 0; x < 640; x++) first_line |= px[static_cast<size_t>(480 - 40 * s) * 640 + x] == 0xFF7D89A2u;
    EXPECT_TRUE(first_line);
    vantor_runtime_ui_destroy(ui);
}

}  // namespace
