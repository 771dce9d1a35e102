// The standard catalogue: which items a mask yields, in which order, with which ranges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu/vantor_runtime_ui.h"

namespace {

// Builds the standard menu from an item mask and optional extra items, then reads back the
// finished description: ids, section names, maxima and choices. A menu is destroyed once it has
// been checked, so the ids are copied into strings while it still exists. The action callback goes
// in through the base description, and its counter shows whether accepting an item ran it.
std::vector<std::string> ids(const VantorRuntimeUi* ui) {
    std::vector<std::string> out;
    for (size_t k = 0; k < ui->desc.item_count; k++) out.push_back(ui->desc.items[k].id);
    return out;
}

int quit_calls = 0;
int count_action(void*, const VantorRuntimeUiItem*) { return ++quit_calls, 1; }

TEST(MenuStandard, MaskOrderSectionsAndExtras) {
    const auto item = [](const char* id, const char* section) {
        VantorRuntimeUiItem i{};
        i.id = id;
        i.section = section;
        return i;
    };
    const VantorRuntimeUiItem extra[3] = {item("x.a", "Extra"), item("x.b", "Extra"), item("x.c", "More")};
    VantorRuntimeUiStandardDesc o{};
    // Bits 0, 12, 17, 18 and 20 give the first five ids below; the extras follow in array order.
    o.items_mask = 0x161001;
    o.extra_items = extra;
    o.extra_count = 3;
    o.base.action = count_action;
    VantorRuntimeUi* ui = vantor_runtime_ui_create_standard(&o);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ids(ui), (std::vector<std::string>{"display.fullscreen", "system.resume", "system.pause_in_menu",
                                                 "system.return_to_launcher", "system.quit", "x.a", "x.b", "x.c"}));
    EXPECT_EQ(std::vector<std::string>(ui->section_names, ui->section_names + ui->section_count),
              (std::vector<std::string>{"Display", "System", "Extra", "More"}));
    // Accept once on quit shows its prompt and does not run it.
    vantor_runtime_ui_open_section(ui, "System");
    // Rows count within the open section: resume is 0, so quit is 3.
    ui->row = 3;
    vantor_runtime_ui_handle_input(ui, VANTOR_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_STREQ(ui->status, "Press again to quit");
    EXPECT_EQ(quit_calls, 0);
    vantor_runtime_ui_destroy(ui);
}

TEST(MenuStandard, RangesViewModesAndEmptyMask) {
    struct Case {
        uint64_t mask;
        uint32_t view_modes;
        int32_t window_max, slot_max;
        std::vector<std::string> ids;
        std::vector<int32_t> max;
        std::vector<size_t> choices;
    };
    // A zero or negative limit falls back to a default: window_scale_max -3 gives 8 and
    // state_slot_max 0 gives 10. The view mode's max is 2 with one choice or with two, so it does
    // not follow the choice count. Bits 40 and 10 together yield one item: a bit that has no item
    // is passed over.
    const Case cases[] = {
        {1u << 19, 0, 0, 0, {"display.menu_dim", "display.menu_opacity"}, {100, 100}, {0, 0}},
        {1u << 2, 0, 0, 0, {"display.view_mode"}, {2}, {1}},
        {1u << 2, 4, 0, 0, {"display.view_mode"}, {2}, {2}},
        {1u << 1 | 1u << 21, 0, -3, 0, {"display.window_scale", "system.state_slot"}, {8, 10}, {0, 0}},
        {1ull << 40 | 1u << 10, 0, 0, 0, {"audio.enabled"}, {1}, {0}},
    };
    for (const Case& c : cases) {
        VantorRuntimeUiStandardDesc o{};
        o.items_mask = c.mask;
        o.view_modes = c.view_modes;
        o.window_scale_max = c.window_max;
        o.state_slot_max = c.slot_max;
        VantorRuntimeUi* ui = vantor_runtime_ui_create_standard(&o);
        ASSERT_NE(ui, nullptr) << c.mask;
        EXPECT_EQ(ids(ui), c.ids) << c.mask;
        for (size_t k = 0; k < c.ids.size(); k++) {
            EXPECT_EQ(ui->desc.items[k].max, c.max[k]) << c.ids[k];
            EXPECT_EQ(ui->desc.items[k].choice_count, c.choices[k]) << c.ids[k];
        }
        vantor_runtime_ui_destroy(ui);
    }
    // View mode bit 2 adds a choice at index 1 whose value is 2, so index and value must not be
    // mixed up.
    VantorRuntimeUiStandardDesc adaptive{};
    adaptive.items_mask = 1u << 2;
    adaptive.view_modes = 4;
    VantorRuntimeUi* ui = vantor_runtime_ui_create_standard(&adaptive);
    EXPECT_STREQ(ui->desc.items[0].choices[1], "Adaptive");
    EXPECT_EQ(ui->desc.items[0].choice_values[1], 2);
    vantor_runtime_ui_destroy(ui);
    VantorRuntimeUiStandardDesc none{};
    EXPECT_EQ(vantor_runtime_ui_create_standard(&none), nullptr);
    EXPECT_EQ(vantor_runtime_ui_create_standard(nullptr), nullptr);
}

}  // namespace
