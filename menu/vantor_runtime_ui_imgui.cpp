// ImGui menu renderer: one window over whatever ImGui frame the caller has begun. The model
// alone moves the selection from keys (ImGui's own navigation stays off); the pointer selects
// by moving over an entry, acts by clicking, and edits text items in place.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "menu/vantor_menu_theme.h"
#include "menu/vantor_runtime_ui.h"

namespace {

// Multiplies only the alpha, so one theme colour serves at several strengths: an alpha of 0.8 with
// a scale of 0.5 gives 0.4.
ImVec4 col(const float c[4], float alpha_scale = 1.0f) { return ImVec4(c[0], c[1], c[2], c[3] * alpha_scale); }

// Hovering selects only while the pointer moves: one resting over the menu (or under which the
// list scrolls) must not take the selection back from the keys on every frame.
bool hover_selects() {
    // IsItemHovered refers to the item submitted last, so this must be called straight after the
    // row's Selectable, before another widget is added.
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    return (d.x != 0.0f || d.y != 0.0f) && ImGui::IsItemHovered();
}

// Scrolls the current entry into view once each time the selection changes, keyed by `key`.
void keep_in_view(const char* key) {
    ImGuiStorage* st = ImGui::GetStateStorage();
    const ImGuiID slot = ImGui::GetID("##visible-selection");
    const int want = static_cast<int>(ImGui::GetID(key));
    if (st->GetInt(slot, 0) == want) return;
    st->SetInt(slot, want);
    // 0.5 centres the line submitted last in the current window or child, so the call has to
    // follow the row's own item.
    ImGui::SetScrollHereY(0.5f);
}

// Makes `index` the current section without entering it: its page from the top, first row.
void make_current(VantorRuntimeUi* ui, size_t index) {
    // For the section already current this does nothing, so its row and open folder stay as they
    // are.
    if (ui->current_section == index) return;
    // vantor_runtime_ui_enter_section is used for its reset of the page; the saved flag is put
    // back afterwards, so hovering the section list does not move the selection into the section.
    const uint32_t in = ui->in_section;
    vantor_runtime_ui_enter_section(ui, index);
    ui->in_section = in;
}

// `single` is set when the list fills the window by itself: a click must then enter the section,
// as its items are not on screen. Beside the item pane a click only makes the section current.
void draw_sections(VantorRuntimeUi* ui, const VantorMenuTheme& t, bool single) {
    for (size_t k = 0; k < ui->section_count; ++k) {
        ImGui::PushID(static_cast<int>(k));
        // Sampled before the Selectable handles input, so a section picked in this pass is drawn
        // as selected from the next frame on.
        const bool current = k == ui->current_section;
        if (ImGui::Selectable(ui->section_names[k], current, 0, ImVec2(0, t.row_height))) {
            if (single) vantor_runtime_ui_enter_section(ui, k);
            else make_current(ui, k);
        } else if (!current && hover_selects()) {
            make_current(ui, k);
        }
        if (current) keep_in_view(ui->section_names[k]);
        ImGui::PopID();
    }
}

// The value text as the ImGui picture shows it.
void value_text(const VantorRuntimeUi* ui, const VantorRuntimeUiItem* it, char* out, size_t cap) {
    // Actions have no value to read, so the host's callbacks are not involved.
    if (it->type == VANTOR_RUNTIME_UI_ACTION) {
        snprintf(out, cap, "OPEN");
        return;
    }
    if (it->type == VANTOR_RUNTIME_UI_TEXT) {
        char buf[128];
        // A failed read and an empty text look the same here.
        if (!vantor_runtime_ui_current_text(ui, it, buf, sizeof buf) || !buf[0]) snprintf(out, cap, "(not set)");
        else snprintf(out, cap, "%s", buf);
        return;
    }
    int v = 0;
    if (!vantor_runtime_ui_current_value(ui, it, &v)) {
        snprintf(out, cap, "Unavailable");
        return;
    }
    if (it->type == VANTOR_RUNTIME_UI_TOGGLE) {
        snprintf(out, cap, "%s", v ? "On" : "Off");
    } else if (it->type == VANTOR_RUNTIME_UI_CHOICE && it->choices) {
        // Label lookup is left to the model; its "?" for an unreadable value is turned into the
        // wording used for the other types. A choice item without a label array skips this branch
        // and ends up as a plain number.
        vantor_runtime_ui_item_value(ui, it, out, cap);
        if (strcmp(out, "?") == 0) snprintf(out, cap, "Unavailable");
    } else if (it->id && strcmp(it->id, "input.gyro_sensitivity") == 0) {
        // This one setting is stored in hundredths: 150 is shown as "1.50x". Dividing by 100.0
        // rather than 100 keeps the fraction.
        snprintf(out, cap, "%.2fx", v / 100.0);
    } else {
        snprintf(out, cap, "%d", v);
    }
}

// Returns whether the pointer picked a row (which puts the model inside the section); with
// `show_selection` clear no row is drawn as selected.
bool draw_items(VantorRuntimeUi* ui, const VantorMenuTheme& t, bool touch, bool show_selection = true) {
    bool picked = false;
    // Moves the model's selection to row k. It has to run before vantor_runtime_ui_adjust_current,
    // which takes no item and so can only work on the selected row.
    const auto pick = [&](size_t k) {
        ui->in_section = 1;
        ui->row = k;
        picked = true;
    };
    const size_t n = vantor_runtime_ui_page_entry_count(ui);
    for (size_t k = 0; k < n; ++k) {
        char folder[96];
        // A null result marks a folder, whose name is then in `folder`; otherwise the row is an
        // item.
        const VantorRuntimeUiItem* it = vantor_runtime_ui_page_entry(ui, k, folder, sizeof folder);
        // Taken before this row's input, so a row picked now gets its highlight in the next frame.
        const bool selected = show_selection && ui->in_section && ui->row == k;
        // Every item row uses the same label "##setting", and its buttons are all "-" and "+", so
        // the row index is what keeps their ImGui IDs apart.
        ImGui::PushID(static_cast<int>(k));
        if (!it) {
            // A folder name of up to 95 characters plus the three of the marker makes 98, which
            // fits with its terminator.
            char label[112];
            snprintf(label, sizeof label, "%s  >", folder);
            if (ImGui::Selectable(label, selected, 0, ImVec2(0, t.row_height))) {
                pick(k);
                // Once the folder is entered, `n` and `k` describe a page that is no longer shown,
                // so the loop stops at once. The ID is popped first to keep ImGui's stack
                // balanced.
                if (vantor_runtime_ui_enter_folder(ui, k)) {
                    ImGui::PopID();
                    return true;
                }
            } else if (hover_selects()) {
                pick(k);
            }
            if (selected) keep_in_view(folder);
            ImGui::PopID();
            continue;
        }
        const bool enabled = vantor_runtime_ui_item_enabled(ui, it) != 0;
        const bool help = it->help && it->help[0];
        const float h = t.row_height + (help ? t.space_s : 0.0f);
        const bool range = it->type == VANTOR_RUNTIME_UI_RANGE;
        // The model has a single edit buffer, so the input field appears only on the selected text
        // row.
        const bool editing = it->type == VANTOR_RUNTIME_UI_TEXT && ui->text_editing && selected;
        // Touch buttons grow with the row: at h = 100 they are 90 wide, and never under 76. The
        // desktop width is fixed at 38.
        const float bw = touch ? std::max(76.0f, 0.9f * h) : 38.0f;
        const float bh = touch ? std::max(0.72f * h, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
        const float gap = touch ? 12.0f : 6.0f;
        // A disabled Selectable neither reports clicks nor counts as hovered, so the pointer
        // cannot pick this row.
        if (!enabled) ImGui::BeginDisabled();
        // The row's origin and width are read before the Selectable moves the cursor; the text,
        // the buttons and the edit field are all placed from them.
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const ImVec2 cursor = ImGui::GetCursorPos();
        const float width = ImGui::GetContentRegionAvail().x;
        ImGui::SetItemAllowOverlap();
        // The Selectable covers the whole row, and the overlap flag lets the buttons and the edit
        // field placed on top of it still receive the pointer.
        if (ImGui::Selectable("##setting", selected, ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, h))) {
            pick(k);
            // Clicking the body of a range row only selects it; its value changes through the -
            // and + buttons. Other types act on the click.
            if (!range) vantor_runtime_ui_adjust_current(ui, 1, 1, 0);
        } else if (hover_selects()) {
            pick(k);
        }
        ImGui::SetItemAllowOverlap();
        // The widgets laid over the row move the cursor, so the position below the row is kept
        // here and restored at the end; without that the next row would start in the wrong place.
        const ImVec2 after = ImGui::GetCursorPos();
        if (selected) keep_in_view(it->id ? it->id : "");
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const float right = top.x + width;
        const ImU32 label_col = ImGui::GetColorU32(enabled ? col(t.text) : col(t.text_muted, 0.65f));
        // Text goes straight to the draw list, so it adds no item that could take the click from
        // the row and does not advance the cursor.
        dl->AddText(ImVec2(top.x + t.space_m, top.y + t.space_s), label_col, it->label ? it->label : "");
        if (help)
            dl->AddText(ImVec2(top.x + t.space_m, top.y + t.space_s + ImGui::GetTextLineHeight() + 2),
                        ImGui::GetColorU32(col(t.text_muted)), it->help);
        if (!editing) {
            char value[128];
            value_text(ui, it, value, sizeof value);
            const float tw = ImGui::CalcTextSize(value).x;
            // Space for both buttons is kept even when the range is disabled and they are not
            // drawn, so values stay in line. On desktop it is 2 * 38 + 6 = 82 plus space_s.
            const float room = range ? 2 * bw + gap + t.space_s : 0.0f;
            const ImU32 vc = ImGui::GetColorU32(selected && enabled ? col(t.highlight) : col(t.text_muted));
            dl->AddText(ImVec2(right - t.space_m - room - tw, top.y + t.space_s), vc, value);
        }
        if (range && enabled) {
            const float x = right - t.space_s - 2 * bw - gap, y = top.y + (h - bh) / 2;
            ImGui::SetCursorScreenPos(ImVec2(x, y));
            if (ImGui::Button("-", ImVec2(bw, bh))) {
                pick(k);
                vantor_runtime_ui_adjust_current(ui, -1, 1, 0);
            }
            ImGui::SetCursorScreenPos(ImVec2(x + bw + gap, y));
            if (ImGui::Button("+", ImVec2(bw, bh))) {
                pick(k);
                vantor_runtime_ui_adjust_current(ui, 1, 1, 0);
            }
        }
        if (editing && enabled) {
            // On touch the field takes 42% of the row within limits: 1000 wide gives 420, and 400
            // wide gives the minimum of 240.
            const float w = touch ? std::clamp(0.42f * width, 240.0f, 520.0f) : 200.0f;
            const float fh = touch ? std::max(0.72f * h, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
            ImGui::SetCursorScreenPos(ImVec2(right - t.space_m - w, top.y + (h - fh) / 2));
            ImGui::SetNextItemWidth(w);
            // Focus is requested only while no widget is active. Asking every frame would disturb
            // the typing and pull focus back from a widget the user has just pressed.
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            // ImGui edits the model's own buffer in place; the host sees nothing until the text is
            // committed.
            const bool enter = ImGui::InputText("##edit", ui->text_buf, sizeof ui->text_buf,
                                                ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
            if (enter) {
                // The result is not checked: the field closes whether or not the model accepts the
                // text.
                vantor_runtime_ui_commit_text(ui, it, ui->text_buf);
                ui->text_editing = 0;
            } else if (ImGui::IsItemActive() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
                ui->text_editing = 0;
            } else if (!ImGui::IsItemActive() && ImGui::IsAnyItemActive()) {
                // Another widget has become active, so the edit ends without a commit. Testing
                // that some item is active matters just after the field appears: focus has been
                // requested but not yet granted, and the edit must survive that.
                ui->text_editing = 0;
            }
        }
        ImGui::SetCursorPos(after);
        (void)cursor;
        if (!enabled) ImGui::EndDisabled();
        ImGui::PopID();
    }
    return picked;
}

void draw_toast(VantorRuntimeUi* ui, const VantorMenuTheme& t) {
    const ImVec2 ds = ImGui::GetIO().DisplaySize;
    // The pivot (0.5, 0) makes the given point the middle of the top edge, so the toast stays
    // centred whatever width its text gives it.
    ImGui::SetNextWindowPos(ImVec2(ds.x / 2, t.space_l), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowBgAlpha(0.92f * ui->opacity);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.radius_l);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t.space_l, t.space_m));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(t.panel));
    ImGui::PushStyleColor(ImGuiCol_Border, col(t.highlight, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin("##vantor-runtime-ui-toast", nullptr, flags)) {
        // Passed as an argument and not as the format, so a percent sign in the title is printed
        // as it is.
        if (ui->toast_title[0]) ImGui::TextColored(col(t.highlight), "%s", ui->toast_title);
        if (ui->toast_title[0] && ui->toast_body[0]) ImGui::Separator();
        if (ui->toast_body[0]) ImGui::TextUnformatted(ui->toast_body);
    }
    // ImGui requires End even when Begin returns false, so it stands outside the condition.
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}

// The window's size and the width from which sections and items sit side by side. A touch
// layout scales the theme's spacing to rows a finger can hit and fills the display.
struct MenuLayout {
    // A copy, so that scaling it for touch leaves the caller's theme unscaled for the toast.
    VantorMenuTheme t;
    bool touch = false;
    float shortest = 0;
    ImVec2 size;
    // Compared with the width of the menu window, not of the display.
    float threshold = 0;
};

MenuLayout menu_layout(const VantorRuntimeUi* ui, const VantorMenuTheme& base, ImVec2 ds) {
    MenuLayout l;
    l.t = base;
    l.touch = (ui->desc.layout_flags & 1u) != 0;
    l.shortest = std::min(ds.x, ds.y);
    VantorMenuTheme& t = l.t;
    if (l.touch) {
        // 8.5% of the shorter side, within limits: 1440 gives 122.4, while 1080 gives 91.8 and is
        // raised to 92.
        const float row = std::clamp(0.085f * l.shortest, 92.0f, 124.0f);
        // The factor is worked out before the loop, because the loop changes row_height too. The
        // theme's row_height must not be zero.
        const float k = row / t.row_height;
        for (float* m : {&t.space_s, &t.space_m, &t.space_l, &t.radius_s, &t.radius_l, &t.row_height}) *m *= k;
        // With a shorter side of 1080 the margin is 27 on each edge.
        const float margin = std::max(20.0f, 0.025f * l.shortest);
        l.size = ImVec2(ds.x - 2 * margin, ds.y - 2 * margin);
        l.threshold = 900;
    } else {
        // Leaves 24 pixels free on each side of the centred window, up to 1040 x 680: an 800 x 600
        // display gives 752 x 552. With the threshold of 640, a display 688 wide is the narrowest
        // that shows both panes.
        l.size = ImVec2(std::min(ds.x - 48, 1040.0f), std::min(ds.y - 48, 680.0f));
        l.threshold = 640;
    }
    return l;
}

// These must equal the number of pushes in push_menu_style, since the renderer pops by them; a
// push added there needs its count raised here, or the caller's style stack is left unbalanced.
constexpr int kMenuStyleVars = 7, kMenuStyleColours = 11;

void push_menu_style(const VantorMenuTheme& t, bool touch, float op) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Desktop keeps the scrollbar and grab sizes of the host's style; touch widens both to at
    // least 30.
    const float bar = touch ? std::max(30.0f, 1.5f * t.space_l) : style.ScrollbarSize;
    const float grab = touch ? std::max(30.0f, 1.5f * t.space_l) : style.GrabMinSize;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.radius_l);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, t.radius_s);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, t.radius_s);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t.space_l, t.space_l));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(t.space_s, t.space_s));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
    // Opacity fades only the window and pane backgrounds; text, borders and buttons keep their
    // full strength.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(t.bg, 0.98f * op));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, col(t.panel, 0.96f * op));
    ImGui::PushStyleColor(ImGuiCol_Border, col(t.border));
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, col(t.text_muted));
    ImGui::PushStyleColor(ImGuiCol_Header, col(t.control_hover));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, col(t.panel_hover));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, col(t.accent_active));
    ImGui::PushStyleColor(ImGuiCol_Button, col(t.control));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(t.control_hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, col(t.accent_active));
}

// The title line: a touch layout's larger font first, then title and subtitle.
void draw_header(const VantorRuntimeUi* ui, const MenuLayout& l) {
    if (l.touch) {
        const float s = std::clamp(0.036f * l.shortest, 34.0f, 48.0f);
        const ImFont* font = ImGui::GetFont();
        // The wanted size divided by the font's present size: 39 pixels with a 13-pixel font and
        // both scales at 1 gives 3. The clamp below means the text is never shrunk.
        const float scale = s / (font->FontSize * font->Scale * ImGui::GetIO().FontGlobalScale);
        ImGui::SetWindowFontScale(std::clamp(scale, 1.0f, 4.0f));
    }
    ImGui::TextColored(col(l.t.highlight), "%s", ui->desc.title ? ui->desc.title : "Settings");
    if (ui->desc.subtitle && ui->desc.subtitle[0]) {
        const float w = ImGui::CalcTextSize(ui->desc.subtitle).x;
        // Starts the subtitle at a measured offset so that it ends at the right padding, on the
        // title's line.
        ImGui::SameLine(ImGui::GetWindowWidth() - ImGui::GetStyle().WindowPadding.x - w);
        ImGui::TextDisabled("%s", ui->desc.subtitle);
    }
    ImGui::Separator();
}

// The footer's hint, status and Resume button, measured before the pages so that the pages
// leave it room: bw x bh the button, ww x fh the text beside it, ch the pages' height.
struct MenuFooter {
    char hint[192];
    float bw = 0, bh = 0, ww = 0, fh = 0, ch = 0;
    bool status = false;
};

void measure_footer(const VantorRuntimeUi* ui, const MenuLayout& l, MenuFooter* f) {
    const VantorMenuTheme& t = l.t;
    const float avail = ImGui::GetContentRegionAvail().x;
    const float resume_w = 2 * t.space_l + ImGui::CalcTextSize("Resume").x;
    // At least 320 on touch, but the 40% cap wins: with 700 available the button is 280 wide.
    f->bw = l.touch ? std::min(0.4f * avail, std::max(320.0f, resume_w)) : std::min(0.4f * avail, resume_w);
    const float frame_h = ImGui::GetFrameHeight();
    f->bh = l.touch ? std::max(0.82f * t.row_height, frame_h) : frame_h;
    if (l.touch)
        snprintf(f->hint, sizeof f->hint, "Tap a section or setting");
    else
        snprintf(f->hint, sizeof f->hint, "%s  Select    %s  Back    D-pad / Arrows  Navigate",
                 ui->desc.accept_hint ? ui->desc.accept_hint : "Select",
                 ui->desc.back_hint ? ui->desc.back_hint : "Back");
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    f->ww = std::max(1.0f, avail - f->bw - spacing);
    // Decided once per frame and reused by draw_footer, so the drawn footer matches the height
    // reserved for it even if drawing the pages changes the status.
    f->status = ui->status_frames > 0 && ui->status[0];
    // Measured with the wrap width that the footer child gets, so a hint that breaks into several
    // lines reserves their full height.
    float text_h = ImGui::CalcTextSize(f->hint, nullptr, false, f->ww).y;
    if (f->status) text_h += ImGui::GetStyle().ItemSpacing.y + ImGui::CalcTextSize(ui->status, nullptr, false, f->ww).y;
    f->fh = std::max(text_h, l.touch ? f->bh : frame_h);
    // With 500 left, space_l at 20 and a footer of 30, the pages get 448. The lower limit matters
    // because ImGui reads a zero or negative child height as relative to the remaining space.
    f->ch = std::max(1.0f, ImGui::GetContentRegionAvail().y - (t.space_l + f->fh + 2));
}

// Sections and items side by side on a wide window, else one page at a time with a Back button.
void draw_pages(VantorRuntimeUi* ui, const MenuLayout& l, float ch) {
    const VantorMenuTheme& t = l.t;
    // Decided anew each frame, so resizing the display switches between the two forms without
    // touching the selection.
    if (ImGui::GetWindowWidth() >= l.threshold) {
        const float sw = l.touch ? std::clamp(0.2f * ImGui::GetWindowWidth(), 280.0f, 520.0f) : 190.0f;
        ImGui::BeginChild("##sections", ImVec2(sw, ch), true);
        // Drawn before the items, so a section picked here already shows its page in the right
        // pane in the same frame.
        draw_sections(ui, t, false);
        ImGui::EndChild();
        ImGui::SameLine();
        ImGui::BeginChild("##items", ImVec2(0, ch), true);
        // The section list is visible beside this pane, so Back is needed only inside a folder.
        if (ui->folder_depth > 0) {
            if (ImGui::SmallButton("< Back")) vantor_runtime_ui_leave_folder(ui);
            ImGui::SameLine();
            char title[192];
            vantor_runtime_ui_page_title(ui, title, sizeof title);
            ImGui::TextColored(col(t.highlight), "%s", title);
        }
        ImGui::Separator();
        // The page functions list only inside a section; at the section list the pane still shows
        // the highlighted section's page, with no row selected until the pointer picks one.
        const bool at_list = !ui->in_section;
        ui->in_section = 1;
        // A pick leaves in_section set, which is how a click or pointer move in this pane enters
        // the section; otherwise the temporary flag is undone.
        if (!draw_items(ui, t, l.touch, !at_list) && at_list) ui->in_section = 0;
        ImGui::EndChild();
        return;
    }
    ImGui::BeginChild("##content", ImVec2(0, ch), true);
    if (ui->in_section) {
        if (ImGui::SmallButton("< Back")) {
            // Goes up one folder at a time, and leaves the section only from its top page.
            if (ui->folder_depth > 0) vantor_runtime_ui_leave_folder(ui);
            else vantor_runtime_ui_leave_section(ui);
        }
        ImGui::SameLine();
        char title[192];
        vantor_runtime_ui_page_title(ui, title, sizeof title);
        ImGui::TextUnformatted(title);
        ImGui::Separator();
        draw_items(ui, t, l.touch);
    } else {
        draw_sections(ui, t, true);
    }
    ImGui::EndChild();
}

// The hint and the status line, which counts its frames down at 60 a second of display time.
void draw_footer(VantorRuntimeUi* ui, const VantorMenuTheme& t, const MenuFooter& f) {
    ImGui::Separator();
    ImGui::BeginChild("##footer", ImVec2(f.ww, f.fh), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // Zero wraps at the child's right edge, in keeping with the width used when measuring.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("%s", f.hint);
    if (f.status) {
        ImGui::TextColored(col(t.highlight), "%s", ui->status);
        // Elapsed time in sixtieths of a second: about 2 at 30 frames per second, about 0.42 at
        // 144.
        const float e = 60.0f * ImGui::GetIO().DeltaTime;
        if (e > 0) {
            // The fraction is carried over so fast displays still count down: at 0.42 a frame the
            // sum reaches 1.26 on the third, which takes off 1 and keeps 0.26.
            const float v = e + ui->status_frac;
            // Ending here also keeps the unsigned counter from wrapping below zero after a long
            // frame.
            if (v >= static_cast<float>(ui->status_frames)) {
                ui->status_frames = 0;
                ui->status_frac = 0;
            } else {
                ui->status_frames -= static_cast<uint32_t>(std::floor(v));
                ui->status_frac = v - std::floor(v);
            }
        }
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
    ImGui::SameLine();
    // The window is still finished after this click, because `open` was tested before drawing
    // began.
    if (ImGui::Button("Resume", ImVec2(f.bw, f.bh))) vantor_runtime_ui_close(ui);
}

}  // namespace

extern "C" void vantor_runtime_ui_render_imgui(VantorRuntimeUi* ui) {
    if (!ui || !ImGui::GetCurrentContext()) return;
    VantorMenuTheme base;
    vantor_menu_theme_by_name(&base, ui->desc.platform);
    const ImVec2 ds = ImGui::GetIO().DisplaySize;
    // A display without area, such as a minimised window, leaves nothing to lay out.
    if (ds.x <= 0 || ds.y <= 0) return;
    if (!ui->open) {
        // Toasts do not depend on the menu being open.
        if (vantor_runtime_ui_toast_visible(ui)) draw_toast(ui, base);
        return;
    }
    const MenuLayout l = menu_layout(ui, base, ds);
    // Adding 0.5 before the floor rounds to nearest: 0.5 becomes 128.
    const int backdrop = static_cast<int>(std::floor(255 * ui->backdrop + 0.5f));
    // The background list lies behind all ImGui windows, so the picture is dimmed but the menu is
    // not.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ds, IM_COL32(0, 0, 0, backdrop));
    ImGui::SetNextWindowPos(ImVec2(ds.x / 2, ds.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(l.size, ImGuiCond_Always);
    // Pushed before Begin, because the window takes its padding, rounding and background from the
    // style at that point.
    push_menu_style(l.t, l.touch, ui->opacity);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    if (!ui->text_editing) flags |= ImGuiWindowFlags_NoNav;
    ImGui::Begin("##vantor-runtime-ui", nullptr, flags);
    draw_header(ui, l);
    MenuFooter footer;
    // The footer is measured after the header, which may have changed the font scale and has used
    // up its height, and before the pages, which need footer.ch.
    measure_footer(ui, l, &footer);
    draw_pages(ui, l, footer.ch);
    draw_footer(ui, l.t, footer);
    ImGui::End();
    ImGui::PopStyleColor(kMenuStyleColours);
    ImGui::PopStyleVar(kMenuStyleVars);
    // Checked after the pages are drawn, so a toast raised by a click in them appears in the same
    // frame.
    if (vantor_runtime_ui_toast_visible(ui)) draw_toast(ui, base);
}
