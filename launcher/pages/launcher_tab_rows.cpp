// Tab-row widget (see the header).
#include "launcher/pages/launcher_tab_rows.h"

#include <imgui.h>

#include <algorithm>

#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

constexpr int kMaxTabs = 8;
// Must match the drawing in vui_tab_rows: 16 px go to the dot (10 wide) and the gap behind it (6),
// which leaves 8 px of margin on each side of the label.
constexpr float kLabelPad = 32;  // the dot, its gap and the tab's margins around the label

// GetColorU32 also multiplies in the style's current alpha, so a look built while the style is
// faded comes out faded too.
ImU32 packed(const VizColor& c) { return ImGui::GetColorU32(theme_colour(c)); }

}  // namespace

VuiPlayerTabsLook dash_tabs_look(const LauncherTheme* t) {
    VuiPlayerTabsLook l{};
    l.idle = packed(t->control);
    l.hovered = packed(t->control_hover);
    l.selected = packed(t->surface_raised);
    l.selected_border = packed(t->border);
    l.label = packed(t->text_muted);
    l.selected_label = packed(t->text);
    l.bar = packed(t->accent);
    l.dot = packed(t->ok);
    l.dot_outline = packed(t->text_muted);
    l.height = 34;
    l.gap = 4;
    l.rounding = t->radius;
    return l;
}

// Example: 4 tabs, widest label 80, width 400, gap 4, at most 4 columns. A tab needs 80 + 32 = 112
// but gets (400 - 12) / 4 = 97, so two columns are tried, and 198 is enough.
int vui_tab_columns(int count, float widest_label, float width, float gap, int max_columns) {
    const int n = std::min(count, kMaxTabs);
    int c = std::min(n, max_columns);
    // Also catches a count or limit of 0 or less, so the result is at least 1 and vui_tab_rows can
    // take a remainder by it.
    if (c <= 1) return 1;
    const float widest = widest_label + kLabelPad;
    // Only the asked-for count, then two, then one: three columns would leave a lone odd tab.
    if (widest <= (width - (c - 1) * gap) / c) return c;
    c = 2;
    return widest <= (width - gap) / 2 ? 2 : 1;
}

int vui_tab_rows(const char* id, int count, int selected, const char* const* labels, const bool* dots, float width,
                 const VuiPlayerTabsLook& look, int max_columns, int step) {
    if (count <= 0) return 0;
    const int n = std::min(count, kMaxTabs);
    int sel = std::clamp(selected, 0, n - 1);
    // The remainder of a negative number is negative in C++, hence the second + n. With n = 3, sel
    // = 0 and step = -1 the result is 2, the last tab.
    if (step) sel = ((n + sel + step) % n + n) % n;
    float widest = 0;
    for (int i = 0; i < n; ++i) widest = std::max(widest, ImGui::CalcTextSize(labels[i]).x);
    const int c = vui_tab_columns(n, widest, width, look.gap, max_columns);
    const float tw = c <= 1 ? width : (width - (c - 1) * look.gap) / c;
    int clicked = -1;
    ImGui::PushID(id);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < n; ++i) {
        // Tabs after the first of a row stay on its line. A new row swaps the style's vertical
        // item spacing for look.gap, so rows and columns are equally far apart.
        if (i % c != 0) ImGui::SameLine(0, look.gap);
        else if (i > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + look.gap - ImGui::GetStyle().ItemSpacing.y);
        ImGui::PushID(i);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        if (ImGui::InvisibleButton("##tab", ImVec2(tw, look.height))) clicked = i;
        const bool hovered = ImGui::IsItemHovered();
        // -1 means the item just submitted, so this has to follow the tab's button before another
        // item is added.
        if (step && i == sel) ImGui::SetKeyboardFocusHere(-1);
        const ImVec2 q(p.x + tw, p.y + look.height);
        if (i == sel) {
            dl->AddRectFilled(p, q, look.selected, look.rounding);
            dl->AddRect(p, q, look.selected_border, look.rounding, 0, 1.0f);
            dl->AddRectFilled(ImVec2(p.x + look.rounding, q.y - 3), ImVec2(q.x - look.rounding, q.y), look.bar, 1.5f);
        } else {
            dl->AddRectFilled(p, q, hovered ? look.hovered : look.idle, look.rounding);
        }
        const ImVec2 ts = ImGui::CalcTextSize(labels[i]);
        const float gx = p.x + (tw - (ts.x + 16)) / 2, cy = p.y + look.height / 2;
        if (dots && dots[i])
            dl->AddCircleFilled(ImVec2(gx + 5, cy), 5, look.dot);
        else
            dl->AddCircle(ImVec2(gx + 5, cy), 5, look.dot_outline, 0, 1.5f);
        dl->AddText(ImVec2(gx + 16, cy - ts.y / 2), i == sel ? look.selected_label : look.label, labels[i]);
        ImGui::PopID();
    }
    ImGui::PopID();
    // A click wins over a step. The highlight drawn above still shows the old selection; it moves
    // when the caller passes the returned index back in.
    return clicked >= 0 ? clicked : sel;
}
