// The menu model: pages and folders, navigation, value changes, confirmations and closing.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "menu/vantor_runtime_ui.h"

namespace {

// A host that keeps values by id and counts what the model called.
struct Host {
    // An id without an entry counts as unreadable: h_get then returns 0.
    std::map<std::string, int> values;
    // Being in the map is what disables an item; the number stored with the id is not looked at.
    std::map<std::string, int> disabled;
    int actions = 0, changed = 0, opened = 0, closed = 0;
    // Ids of the actions in the order they ran, so a test can tell which one ran and not just how
    // many.
    std::vector<std::string> ran;
};

// Uses find and not [], so reading an unknown id does not create it with the value 0. On a miss *v
// stays untouched and the 0 returned tells the model that there is no value, which ValueTexts
// expects to see as "?".
int h_get(void* u, const VantorRuntimeUiItem* it, int* v) {
    auto& h = *static_cast<Host*>(u);
    auto f = h.values.find(it->id ? it->id : "");
    if (f == h.values.end()) return 0;
    *v = f->second;
    return 1;
}
// Accepts whatever the model sends without checking a range, so clamping and wrapping seen in the
// tests are the model's own work.
int h_set(void* u, const VantorRuntimeUiItem* it, int v) {
    static_cast<Host*>(u)->values[it->id ? it->id : ""] = v;
    return 1;
}
int h_action(void* u, const VantorRuntimeUiItem* it) {
    auto& h = *static_cast<Host*>(u);
    h.actions++;
    h.ran.push_back(it->id ? it->id : "");
    return 1;
}
// Looked up again at each call, so a test can change `disabled` between two key presses.
int h_enabled(void* u, const VantorRuntimeUiItem* it) {
    return static_cast<Host*>(u)->disabled.count(it->id ? it->id : "") ? 0 : 1;
}
void h_changed(void* u) { static_cast<Host*>(u)->changed++; }
// Both arms are lvalues, so the increment lands on the counter that was chosen.
void h_visibility(void* u, int open) { (open ? static_cast<Host*>(u)->opened : static_cast<Host*>(u)->closed)++; }

// Wires up all of Host's callbacks and leaves the remaining fields zero. The model gets `h` back
// as `user` in each callback and the items by address, so both have to live until the menu is
// destroyed.
VantorRuntimeUiDesc desc_for(Host* h, const VantorRuntimeUiItem* items, size_t n) {
    VantorRuntimeUiDesc d{};
    d.items = items;
    d.item_count = n;
    d.user = h;
    d.get = h_get;
    d.set = h_set;
    d.action = h_action;
    d.enabled = h_enabled;
    d.changed = h_changed;
    d.visibility = h_visibility;
    return d;
}

// The defaults suit a toggle: values 0 to 1 in steps of 1. The id doubles as the label. Tests of
// other types change the limits or the choices before they create the menu.
VantorRuntimeUiItem item(const char* id, const char* section, uint32_t type = VANTOR_RUNTIME_UI_TOGGLE) {
    VantorRuntimeUiItem it{};
    it.id = id;
    it.section = section;
    it.label = id;
    it.type = type;
    it.max = 1;
    it.step = 1;
    return it;
}

// Lists the current page as text. A null entry stands for a folder, whose name then comes from the
// buffer; the brackets keep a folder apart from an item with the same name.
std::vector<std::string> page(VantorRuntimeUi* ui) {
    std::vector<std::string> out;
    for (size_t k = 0; k < vantor_runtime_ui_page_entry_count(ui); k++) {
        char name[96];
        const VantorRuntimeUiItem* it = vantor_runtime_ui_page_entry(ui, k, name, sizeof name);
        out.push_back(it ? std::string(it->id) : std::string("[") + name + "]");
    }
    return out;
}

std::vector<std::string> sections(VantorRuntimeUi* ui) {
    return std::vector<std::string>(ui->section_names, ui->section_names + ui->section_count);
}

// Drops the result. A test that needs to know whether the input was taken calls handle_input
// itself, as OpenAndCloseNotifyOnce does.
void press(VantorRuntimeUi* ui, uint32_t code, int repeat = 0) { vantor_runtime_ui_handle_input(ui, code, 1, repeat); }

TEST(MenuModel, SectionsFoldersAndHiddenItems) {
    Host h;
    // The section text is a path: the first part names the section, the others name folders. The
    // list mixes good paths with a null one, one that begins with a slash and two with an empty
    // part, and puts "Audio" between the two "Advanced" items.
    const VantorRuntimeUiItem items[] = {
        item("a", "Display"),          item("none", nullptr),        item("adv1", "Display/Advanced"),
        item("hid", "/hidden"),        item("snd", "Audio"),         item("adv2", "Display/Advanced"),
        item("more", "Display/Advanced/More"), item("own", "Display"), item("bad1", "Display//x"),
        item("bad2", "Display/"),
    };
    const VantorRuntimeUiDesc d = desc_for(&h, items, std::size(items));
    VantorRuntimeUi* ui = vantor_runtime_ui_create(&d);
    ASSERT_NE(ui, nullptr);
    // Sections come in the order of their first item. The null path lands in "Settings", and
    // "/hidden" makes no section.
    EXPECT_EQ(sections(ui), (std::vector<std::string>{"Display", "Settings", "Audio"}));
    ASSERT_TRUE(vantor_runtime_ui_open_section(ui, "Display"));
    // The folder stands where its first item, adv1, stood, ahead of "own". bad1 and bad2 do not
    // appear, since their paths have an empty part.
    EXPECT_EQ(page(ui), (std::vector<std::string>{"a", "[Advanced]", "own"}));
    ASSERT_TRUE(vantor_runtime_ui_enter_folder(ui, 1));
    // adv2 joins adv1 although other items lie between them in the array.
    EXPECT_EQ(page(ui), (std::vector<std::string>{"adv1", "adv2", "[More]"}));
    char title[64];
    vantor_runtime_ui_page_title(ui, title, sizeof title);
    EXPECT_STREQ(title, "Display > Advanced");
    ui->row = 2;
    ASSERT_TRUE(vantor_runtime_ui_enter_folder(ui, 2));
    EXPECT_EQ(page(ui), (std::vector<std::string>{"more"}));
    press(ui, VANTOR_RUNTIME_UI_INPUT_BACK);
    EXPECT_EQ(ui->row, 2u);  // the row the folder was entered from
    press(ui, VANTOR_RUNTIME_UI_INPUT_BACK);
    // The outer folder was entered by index 1 without this test moving the row there, and leaving
    // it still selects row 1.
    EXPECT_EQ(ui->row, 1u);
    // Counts what lies directly in the section. adv1, adv2 and more are in folders and are left
    // out.
    EXPECT_EQ(vantor_runtime_ui_section_item_count(ui, 0), 2u);  // "a" and "own" only
    vantor_runtime_ui_destroy(ui);
}

TEST(MenuModel, NinthFolderIsRefused) {
    Host h;
    // Nine folder levels below section "S". Each page holds nothing but the next folder, so index
    // 0 is the way down every time.
    const VantorRuntimeUiItem items[] = {item("deep", "S/1/2/3/4/5/6/7/8/9")};
    const VantorRuntimeUiDesc d = desc_for(&h, items, 1);
    VantorRuntimeUi* ui = vantor_runtime_ui_create(&d);
    vantor_runtime_ui_open_section(ui, "S");
    for (int k = 0; k < 8; k++) ASSERT_TRUE(vantor_runtime_ui_enter_folder(ui, 0)) << k;
    EXPECT_FALSE(vantor_runtime_ui_enter_folder(ui, 0));
    // The refused call leaves the depth as it was, at 8.
    EXPECT_EQ(ui->folder_depth, 8u);
    vantor_runtime_ui_destroy(ui);
}

TEST(MenuModel, NavigationWrapsAndSkipsDisabled) {
    Host h;
    const VantorRuntimeUiItem items[] = {item("x1", "A"), item("x2", "A"), item("y", "B"), item("z", "C")};
    VantorRuntimeUiDesc d = desc_for(&h, items, std::size(items));
    // Has to be set before create gets the description; desc_for leaves it 0 for the other tests.
    d.nav_flags = 1;
    VantorRuntimeUi* ui = vantor_runtime_ui_create(&d);
    // Opens the menu with the focus on the section list, where up and down change current_section.
    press(ui, VANTOR_RUNTIME_UI_INPUT_MENU);
    press(ui, VANTOR_RUNTIME_UI_INPUT_UP);
    EXPECT_EQ(ui->current_section, 2u);  // up from the first goes to the last
    press(ui, VANTOR_RUNTIME_UI_INPUT_DOWN);
    EXPECT_EQ(ui->current_section, 0u);
    // Moves the focus into section A, so the presses that follow change the row and not the
    // section.
    press(ui, VANTOR_RUNTIME_UI_INPUT_ACCEPT);
    press(ui, VANTOR_RUNTIME_UI_INPUT_DOWN);
    press(ui, VANTOR_RUNTIME_UI_INPUT_DOWN);
    EXPECT_EQ(ui->row, 0u);  // down on the last goes to the first
    h.disabled = {{"x2", 1}};
    press(ui, VANTOR_RUNTIME_UI_INPUT_DOWN);
    EXPECT_EQ(ui->row, 0u);  // x2 skipped, wrapped back to x1
    // With no enabled row left the search has to end after one round and leave the row alone, not
    // go on for ever.
    h.disabled = {{"x1", 1}, {"x2", 1}};
    press(ui, VANTOR_RUNTIME_UI_INPUT_UP);
    EXPECT_EQ(ui->row, 0u);
    vantor_runtime_ui_destroy(ui);
}

TEST(MenuModel, ValueChanges) {
    // The gaps show that a choice with a value list moves by position and not by step: from 2, the
    // second entry, right gives 5, and one more right wraps to 0.
    static const int32_t kVals[] = {0, 2, 5};
    // `keys` are pressed in order, all with the same `repeat`, and `expect` is what the host holds
    // afterwards. `values` attaches kVals and its labels to the item.
    struct Case {
        const char* name;
        uint32_t type;
        int32_t min, max, step;
        bool values;
        int start;
        std::vector<uint32_t> keys;
        int repeat;
        int expect;
    };
    const uint32_t L = VANTOR_RUNTIME_UI_INPUT_LEFT, R = VANTOR_RUNTIME_UI_INPUT_RIGHT, A = VANTOR_RUNTIME_UI_INPUT_ACCEPT;
    // Traces: 95 + 10 passes 100 and stops there; 5 - 10 stops at 0. The value 3 is not in the
    // list 0, 2, 5, and right then gives 2, as if it had stood on the first entry. Type 9 steps
    // like a range, 4 + 3 = 7.
    const Case cases[] = {
        {"range clamps high", VANTOR_RUNTIME_UI_RANGE, 0, 100, 10, false, 95, {R}, 0, 100},
        {"range clamps low", VANTOR_RUNTIME_UI_RANGE, 0, 100, 10, false, 5, {L}, 0, 0},
        {"step 0 counts as 1", VANTOR_RUNTIME_UI_RANGE, 0, 100, 0, false, 5, {R}, 0, 6},
        {"range repeats", VANTOR_RUNTIME_UI_RANGE, 0, 100, 10, false, 50, {R}, 1, 60},
        {"choice values step", VANTOR_RUNTIME_UI_CHOICE, 0, 5, 1, true, 2, {R}, 0, 5},
        {"choice values wrap", VANTOR_RUNTIME_UI_CHOICE, 0, 5, 1, true, 2, {R, R}, 0, 0},
        {"value outside list", VANTOR_RUNTIME_UI_CHOICE, 0, 5, 1, true, 3, {R}, 0, 2},
        {"choice range wraps up", VANTOR_RUNTIME_UI_CHOICE, 1, 3, 1, false, 3, {R}, 0, 1},
        {"choice range wraps down", VANTOR_RUNTIME_UI_CHOICE, 1, 3, 1, false, 1, {L}, 0, 3},
        {"toggle flips", VANTOR_RUNTIME_UI_TOGGLE, 0, 1, 1, false, 0, {A}, 0, 1},
        {"toggle ignores repeat", VANTOR_RUNTIME_UI_TOGGLE, 0, 1, 1, false, 0, {A}, 1, 0},
        {"type above 4 is a range", 9, 0, 10, 3, false, 4, {R}, 0, 7},
    };
    for (const Case& c : cases) {
        Host h;
        VantorRuntimeUiItem it = item("v", "S", c.type);
        it.min = c.min;
        it.max = c.max;
        it.step = c.step;
        if (c.values) {
            it.choice_values = kVals;
            it.choice_count = 3;
            // Static because the item keeps just the address, and the menu reads the labels after
            // this block has ended.
            static const char* const labels[] = {"a", "b", "c"};
            it.choices = labels;
        }
        h.values["v"] = c.start;
        const VantorRuntimeUiDesc d = desc_for(&h, &it, 1);
        VantorRuntimeUi* ui = vantor_runtime_ui_create(&d);
        // Enough for the keys to reach the item: no MENU press is needed, and the section's single
        // row is the selected one.
        vantor_runtime_ui_open_section(ui, "S");
        for (uint32_t k : c.keys) press(ui, k, c.repeat);
        EXPECT_EQ(h.values["v"], c.expect) << c.name;
        // One notice per key press when the value moved, none when it stayed. A new case must
        // therefore not end on its start value after a real change, since this line would then
        // expect 0.
        EXPECT_EQ(h.changed, c.expect != c.start ? static_cast<int>(c.keys.size()) : 0) << c.name;
        if (c.expect != c.start) { EXPECT_STREQ(ui->status, "Saved") << c.name; }
        vantor_runtime_ui_destroy(ui);
    }
}

TEST(MenuModel, ConfirmationNeedsTwoPressesOfTheSameAction) {
    Host h;
    VantorRuntimeUiItem items[] = {item("quit", "S", VANTOR_RUNTIME_UI_ACTION),
                                   item("other", "S", VANTOR_RUNTIME_UI_ACTION)};
    const VantorRuntimeUiDesc d = desc_for(&h, items, 2);
    VantorRuntimeUi* ui = vantor_runtime_ui_create(&d);
    // One prompt per item, in item order. The null lets "other" run at its first press.
    const char* prompts[2] = {"Press again to quit", nullptr};
    ui->confirm_texts = static_cast<const char**>(calloc(2, sizeof(char*)));
    memcpy(ui->confirm_texts, prompts, sizeof prompts);
    vantor_runtime_ui_open_section(ui, "S");
    press(ui, VANTOR_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(h.actions, 0);
    EXPECT_STREQ(ui->status, "Press again to quit");
    // The countdown is in sixtieths of a second, so the prompt stands for 3 seconds.
    EXPECT_EQ(ui->status_frames, 180u);
    ui->row = 1;
    press(ui, VANTOR_RUNTIME_UI_INPUT_ACCEPT);  // the other action runs at once
    EXPECT_EQ(h.ran, (std::vector<std::string>{"other"}));
    ui->row = 0;
    // Running "other" ended the wait for the second press, so "quit" starts again from the prompt.
    // The one action counted so far is "other".
    press(ui, VANTOR_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(h.actions, 1);  // the prompt shows again
    press(ui, VANTOR_RUNTIME_UI_INPUT_ACCEPT, 1);
    EXPECT_EQ(h.actions, 1);  // a repeat never runs an action
    // Stands in for 180 drawn frames. Once the count is 0 the next press asks again, and the one
    // after that runs the action.
    ui->status_frames = 0;   // the prompt ran out
    press(ui, VANTOR_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(h.actions, 1);
    press(ui, VANTOR_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(h.ran.back(), "quit");
    // h_action returned 1, and the model reports that as "Done".
    EXPECT_STREQ(ui->status, "Done");
    vantor_runtime_ui_destroy(ui);
}

TEST(MenuModel, OpenAndCloseNotifyOnce) {
    Host h;
    const VantorRuntimeUiItem it = item("t", "S");
    const VantorRuntimeUiDesc d = desc_for(&h, &it, 1);
    VantorRuntimeUi* ui = vantor_runtime_ui_create(&d);
    // 0 means the input was not taken. A held menu key must not open the menu; the first fresh
    // press two lines on does.
    EXPECT_EQ(vantor_runtime_ui_handle_input(ui, VANTOR_RUNTIME_UI_INPUT_MENU, 1, 1), 0);  // repeat while closed
    EXPECT_EQ(vantor_runtime_ui_handle_input(ui, VANTOR_RUNTIME_UI_INPUT_UP, 1, 0), 0);
    press(ui, VANTOR_RUNTIME_UI_INPUT_MENU);
    // Already open, so this must not notify a second time. The extra close further down checks the
    // same for closing.
    vantor_runtime_ui_open(ui);
    EXPECT_EQ(h.opened, 1);
    // Enters the section, so the first BACK has something to leave and the second one closes the
    // menu.
    press(ui, VANTOR_RUNTIME_UI_INPUT_ACCEPT);
    press(ui, VANTOR_RUNTIME_UI_INPUT_BACK);  // leaves the section
    EXPECT_TRUE(ui->open);
    press(ui, VANTOR_RUNTIME_UI_INPUT_BACK);  // closes at the section list
    vantor_runtime_ui_close(ui);
    EXPECT_EQ(h.closed, 1);
    // Gives the countdown a value first, so the check shows that the empty text clears it.
    vantor_runtime_ui_set_status(ui, "x");
    vantor_runtime_ui_set_status(ui, "");
    EXPECT_EQ(ui->status_frames, 0u);
    vantor_runtime_ui_destroy(ui);
    EXPECT_EQ(h.closed, 1);  // destroying a closed menu reports nothing
}

TEST(MenuModel, ValueTexts) {
    Host h;
    static const char* const labels[] = {"Off", "Low", "High"};
    VantorRuntimeUiItem items[] = {item("tog", "S"), item("ch", "S", VANTOR_RUNTIME_UI_CHOICE),
                                   item("act", "S", VANTOR_RUNTIME_UI_ACTION), item("num", "S", VANTOR_RUNTIME_UI_RANGE),
                                   item("unread", "S", VANTOR_RUNTIME_UI_RANGE)};
    items[1].choices = labels;
    items[1].choice_count = 3;
    // Labels are counted from min: value 3 gives index 3 - 1 = 2, "High". Value 4 gives index 3,
    // one past the end, and shows as "?".
    items[1].min = 1;
    // "unread" is left out, so h_get fails for it. The -7 lies outside the item's 0 to 1 and is
    // still shown as it is: the text is not clamped.
    h.values = {{"tog", 1}, {"ch", 3}, {"num", -7}};
    const VantorRuntimeUiDesc d = desc_for(&h, items, std::size(items));
    VantorRuntimeUi* ui = vantor_runtime_ui_create(&d);
    vantor_runtime_ui_open_section(ui, "S");
    const char* expect[] = {"On", "High", ">", "-7", "?"};
    for (size_t k = 0; k < std::size(expect); k++) {
        VantorRuntimeUiRow row;
        ASSERT_TRUE(vantor_runtime_ui_view_row(ui, k, &row));
        EXPECT_STREQ(row.value, expect[k]) << k;
    }
    // Changed behind the model's back. The next view_row asks the host again, so the text follows
    // without any notice.
    h.values["ch"] = 4;  // past the last label
    VantorRuntimeUiRow row;
    vantor_runtime_ui_view_row(ui, 1, &row);
    EXPECT_STREQ(row.value, "?");
    vantor_runtime_ui_destroy(ui);
}

}  // namespace
