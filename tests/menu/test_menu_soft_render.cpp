// The software menu renderer: its picture is exact, against a reference image of ours.
#include <gtest/gtest.h>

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

}  // namespace
