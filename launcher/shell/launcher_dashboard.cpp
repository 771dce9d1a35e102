// Dashboard and start-from list (see the header).
#include "launcher/shell/launcher_dashboard.h"
#include "launcher/shell/shell_state.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>

#include "launcher/model/launcher_launch.h"
#include "launcher/model/launcher_seats.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/model/launcher_texture.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_game_panel.h"
#include "launcher/shell/launcher_panels.h"
#include "launcher/shell/launcher_widgets.h"
#include "launcher/shell/launcher_widgets_internal.h"

namespace {

// Tooltip text of the "Record replay" checkbox. The line breaks are set by hand because an ImGui
// tooltip does not wrap its text by itself.
const char kRecordReplayHelp[] =
    "Record this session from power-on until you quit, or stop\nwith the replay hotkey (F12 by default). Files go to\n"
    "saves/replays in the\ngame folder. Only for this launch: it is not remembered.\n\nRecorded: Player 1's pad, "
    "the memory cards at boot and the\nsettings that change game timing.\nNot recorded: Player 2 (port 2 gets no "
    "input while\nrecording).\nNeeds a pad or the keyboard in port 1: with a mouse, neGcon\nor GunCon in either port, "
    "nothing is recorded.\n\nThe replay plays on this build for Windows, Linux and\nmacOS, with the same disc file "
    "and BIOS. A later build may\nnot stay in sync with it: record again on that build.\n\nWhile it records, save "
    "states and rewind are off, and\noverlays run interpreted, so some games run slower.";

// All in pixels. The width test is a strict greater-than, so 819 still gives one column and 820
// gives two.
constexpr float kWideAbove = 819, kGameColumn = 400, kRightMax = 608, kListMin = 300, kListMaxH = 330;
// Save-state and replay thumbnails are small; a side beyond this is not a thumbnail.
constexpr uint32_t kThumbMaxSide = 512;

// Texture per "offset@path"; an empty texture marks one that failed, so it is not read again.
std::map<std::string, LauncherTexture> g_start_thumbs;
// How the open list was begun, so that draw_start_from ends it the same way.
bool s_list_fitted = false;

float gap(const LauncherTheme* t) { return t->space_m; }

void gap_spacer(const LauncherTheme* t) { ImGui::Dummy(ImVec2(0, gap(t))); }

const LauncherTexture* thumb_for(const LauncherStartEntry& e) {
    if (!e.thumb_path[0] || e.thumb_width == 0 || e.thumb_height == 0) return nullptr;
    const std::string key = std::to_string(e.thumb_offset) + "@" + e.thumb_path;
    auto it = g_start_thumbs.find(key);
    if (it == g_start_thumbs.end()) {
        std::vector<uint8_t> rgba;
        LauncherTexture tex{};
        if (start_thumb_read(e.thumb_path, e.thumb_offset, e.thumb_width, e.thumb_height, &rgba))
            tex = launcher_texture_from_rgba(rgba.data(), static_cast<int>(e.thumb_width),
                                             static_cast<int>(e.thumb_height));
        it = g_start_thumbs.emplace(key, tex).first;
    }
    return it->second.id ? &it->second : nullptr;
}

// Opens "start_from" (bordered, `width` wide); `height` 0 follows the content up to 330 pixels.
void open_list(float width, float height) {
    s_list_fitted = height <= 0;
    if (height > 0) {
        // The border size, padding and colour are taken up by BeginChild itself, so they are
        // popped straight after it. Left pushed, they would also apply to windows opened inside
        // the list, and the style stack would be unbalanced at the end of the frame.
        ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 12));
        ImGui::PushStyleColor(ImGuiCol_Border, theme_colour(g_th->border));
        ImGui::BeginChild("start_from", ImVec2(width, height), true, ImGuiWindowFlags_AlwaysUseWindowPadding);
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);
        return;
    }
    begin_fit_child("start_from", width, true, 0, kListMaxH);
}

// Notes under a group for entries the scan left out. A zero count prints nothing, and 3 in s[2]
// prints "3 older ones are not listed." under the save states. The slot read depends on the kind,
// so the two groups do not show each other's counts.
void group_notes(const LauncherModel* m, const LauncherTheme* t, int kind) {
    const uint32_t* s = m->start_summary;
    char line[96];
    // The scan's summary: [1] another BIOS or program, [2] older states, [3] older replays.
    if (kind == 1 && s[2]) {
        std::snprintf(line, sizeof line, "%d %s", static_cast<int>(s[2]), "older ones are not listed.");
        text_wrapped_coloured(theme_colour(t->text_muted), line);
    }
    if (kind == 1 && s[1]) {
        std::snprintf(line, sizeof line, "%d %s", static_cast<int>(s[1]),
                      "of the other BIOS or of another program are not listed.");
        text_wrapped_coloured(theme_colour(t->text_muted), line);
    }
    if (kind == 2 && s[3]) {
        std::snprintf(line, sizeof line, "%d %s", static_cast<int>(s[3]), "older ones are not listed.");
        text_wrapped_coloured(theme_colour(t->text_muted), line);
    }
}

// Draws one kind of entry out of the model's mixed list: kind 1 is a save state, and the dashboard
// passes 2 for replays. The loop index is the model's own index, not the position within the
// group. That lets it serve both as the selection value and as a widget id that stays unique
// across the two groups.
void start_group(LauncherModel* m, const LauncherTheme* t, int kind, float width) {
    ImGui::Dummy(ImVec2(0, 6));
    text_coloured(theme_colour(t->text_muted), kind == 1 ? "Save states" : "Replays");
    int shown = 0;
    const int n = launcher_model_start_count(m);
    for (int i = 0; i < n; ++i) {
        const LauncherStartEntry* e = launcher_model_start_entry(m, i);
        if (!e || e->kind != kind) continue;
        char when[32] = "";
        const time_t tt = static_cast<time_t>(e->time);
        struct tm lt{};
        // If the time cannot be converted, `when` keeps its empty string and the row is drawn
        // without a date.
        if (localtime_r(&tt, &lt)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &lt);
        const std::string title = start_entry_title(*e), sub = start_entry_subtitle(*e, when);
        const LauncherTexture* tex = thumb_for(*e);
        ImGui::Dummy(ImVec2(0, 4));
        char id[24];
        std::snprintf(id, sizeof id, "##start%d", i);
        if (start_row(id, launcher_model_start_selected(m) == i, true, tex, title.c_str(), sub.c_str(),
                      e->build_match == 2 ? "other build" : nullptr, t, width))
            launcher_model_select_start(m, i);
        ++shown;
    }
    if (!shown)
        text_wrapped_coloured(theme_colour(t->text_muted),
                              kind == 1 ? "No save state yet. In the game, the save-state menu (F7) makes one."
                                        : "No replay yet. Tick Record replay below, or record in the game (F12).");
    group_notes(m, t, kind);
    // Only for this launch: the session records from power-on until the player quits.
    if (kind != 1 && m->game && m->game->offers_record_replay) {
        // The checkbox works on a copy, so the setting itself changes through the model's toggle.
        // Zero and negative values both show as unticked.
        bool on = m->settings.record_replay > 0;
        if (ImGui::Checkbox("Record replay", &on)) launcher_model_toggle_record_replay(m);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kRecordReplayHelp);
    }
}

// The layout's cards, in the order they are looked up.
struct Cards {
    const LauncherPanel *game, *controller, *save, *tpak, *identity;
};

// Draws the given cards one after another, a gap between each; whether any drew anything (a
// card of a page that is not built yet draws nothing and gets no gap).
bool stack(LauncherModel* m, const LauncherTheme* t, std::initializer_list<const LauncherPanel*> cards) {
    bool any = false;
    for (const LauncherPanel* c : cards) {
        if (!c) continue;
        // The position is saved before the gap is added, so that the gap can be taken back. If the
        // column stands at 100 and a card draws nothing, the cursor returns to 100 and the next
        // card starts there. Without this, each empty card would leave a blank strip.
        const float y = ImGui::GetCursorPosY();
        if (any) gap_spacer(t);
        const float before = ImGui::GetCursorPosY();
        c->draw(m, t);
        if (ImGui::GetCursorPosY() != before)
            any = true;
        else
            ImGui::SetCursorPosY(y);
    }
    return any;
}

// Opens a column with a transparent background. A positive height makes a plain child window of
// that size, while 0 makes one that follows its content. The pushed colour stays on the stack
// until column_end pops it, so the two calls must come in pairs.
void column_begin(const char* id, float width, float height) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (height > 0)
        ImGui::BeginChild(id, ImVec2(width, height), false);
    else
        begin_fit_child(id, width, false);
}

// `fitted` has to match how column_begin opened the column, because the two kinds of child are
// closed by different calls: true after a height of 0, false after a fixed height.
void column_end(bool fitted) {
    if (fitted)
        end_fit_child();
    else
        ImGui::EndChild();
    ImGui::PopStyleColor();
}

}  // namespace

// Chooses one of several layouts and returns from each. Narrow windows stack the cards. Wide ones
// put the game card in a 400-pixel left column and differ on the right by whether there is a save
// card, whether the model wants tabs, and how many players are visible. The branches that draw the
// game card set its fill flag first, so a value from the previous frame's layout is not carried
// over.
void draw_dashboard(LauncherModel* m, const LauncherTheme* t, float avail_w) {
    if (!m || !t) return;
    game_panel_set_visible_height(ImGui::GetWindowHeight());
    const char* const* list = m->profile ? m->profile->dashboard_panels : nullptr;
    const bool wide = avail_w > kWideAbove;
    const bool offered = launcher_model_start_from_available(m);
    auto bottom_list = [&] {
        if (!offered) return;
        ImGui::Spacing();
        open_list(ImGui::GetContentRegionAvail().x, 0);
        draw_start_from(m, t);
    };
    // Without a panel list there are no cards to place, so a narrow window shows just the
    // start-from list and a wide one shows nothing.
    if (!list) {
        if (!wide) bottom_list();
        return;
    }
    Cards c{find_composed(list, "game", m), find_composed(list, "controller", m), find_composed(list, "save", m),
            find_composed(list, "tpak", m), find_composed(list, "identity", m)};
    if (!wide) {
        game_panel_set_fill(false);
        if (c.game) c.game->draw(m, t);
        for (const LauncherPanel* p : {c.controller, c.tpak, c.identity, c.save}) {
            if (!p) continue;
            ImGui::Spacing();
            p->draw(m, t);
        }
        bottom_list();
        return;
    }
    if (!c.save) {
        game_panel_set_fill(true);
        column_begin("dash_l", kGameColumn, ImGui::GetContentRegionAvail().y);
        if (c.game) c.game->draw(m, t);
        column_end(false);
        // A game that hides its controller card still shows its pak and identity cards.
        if (c.controller || c.tpak || c.identity) {
            ImGui::SameLine(0, gap(t));
            column_begin("dash_r", 0, ImGui::GetContentRegionAvail().y);
            stack(m, t, {c.controller, c.tpak, c.identity});
            column_end(false);
        }
        return;
    }
    game_panel_set_fill(false);
    // Kept for the list beside the columns, which is moved back up to this height after both
    // columns have been drawn.
    const float top = ImGui::GetCursorPosY();
    column_begin("dash_l", kGameColumn, 0);
    if (c.game) c.game->draw(m, t);
    column_end(true);
    // Measured directly after column_end, while the closed column is still ImGui's last item.
    // Anything drawn in between would be measured instead.
    const float left_h = ImGui::GetItemRectSize().y;
    if (!launcher_model_dashboard_tabbed(m)) {
        if (!c.controller && !c.tpak && !c.identity) return;
        ImGui::SameLine(0, gap(t));
        if (!c.controller || launcher_model_visible_player_count(m) <= 2) {
            column_begin("dash_r", 0, 0);
            stack(m, t, {c.controller, c.tpak, c.identity, c.save});
            column_end(true);
            return;
        }
        const float avail_h = ImGui::GetContentRegionAvail().y;
        ImGui::BeginChild("dash_r", ImVec2(0, std::max(80.0f, avail_h)), false, ImGuiWindowFlags_NoScrollbar);
        // With more than two visible players the controller card gets its own scrolling region,
        // leaving 300 pixels plus a gap for the cards below. At 700 available and a gap of 16 it
        // is 384 high; in a short window it stops shrinking at 100.
        ImGui::BeginChild("dash_ctrl", ImVec2(0, std::max(100.0f, avail_h - 300 - gap(t))), false);
        c.controller->draw(m, t);
        ImGui::EndChild();
        for (const LauncherPanel* p : {c.tpak, c.identity}) {
            if (!p) continue;
            gap_spacer(t);
            p->draw(m, t);
        }
        gap_spacer(t);
        c.save->draw(m, t);
        ImGui::EndChild();
        return;
    }
    ImGui::SameLine(0, gap(t));
    const float after = ImGui::GetContentRegionAvail().x;
    // Worked example with a gap of 16: if 1000 pixels remain, the column takes 608 and the list
    // stands beside it in the remaining 376. If 900 remain, the column still takes 608, but 924
    // would be needed, so the list goes under the cards inside the column.
    const float w = std::min(after, kRightMax);
    const bool beside = offered && start_from_beside(after, gap(t));
    const bool player_tabs_off = m->game && !m->game->offers_player_tabs;
    column_begin("dash_r", w, 0);
    const bool any = stack(m, t, {player_tabs_off ? nullptr : c.controller, c.tpak, c.identity, c.save});
    if (offered && !beside) {
        if (any) gap_spacer(t);
        open_list(w, 0);
        draw_start_from(m, t);
    }
    column_end(true);
    const float right_h = ImGui::GetItemRectSize().y;
    if (beside) {
        ImGui::SameLine(0, gap(t));
        ImGui::SetCursorPosY(top);
        // The list is made as tall as the higher of the two columns, which is why both must be
        // closed and measured before it opens.
        open_list(ImGui::GetContentRegionAvail().x, std::max(left_h, right_h));
        draw_start_from(m, t);
    }
}

void draw_start_from(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    eyebrow_tracked("START FROM");
    const float width = ImGui::GetContentRegionAvail().x;
    // A negative selection stands for power-on, so this row shows as chosen when no entry is, and
    // clicking it stores -1.
    if (start_row("##power_on", launcher_model_start_selected(m) < 0, false, nullptr, "Power on",
                  "The game starts as the console does.", nullptr, t, width))
        launcher_model_select_start(m, -1);
    start_group(m, t, 1, width);
    start_group(m, t, 2, width);
    // Read again after the rows, so an entry clicked in this frame already brings up its warning
    // in this frame.
    const int sel = launcher_model_start_selected(m);
    const LauncherStartEntry* e = sel >= 0 ? launcher_model_start_entry(m, sel) : nullptr;
    if (e && e->build_match == 2) {
        ImGui::Dummy(ImVec2(0, 6));
        text_wrapped_coloured(theme_colour(t->warn),
                              e->kind == 1 ? "Another build made this save state. This build refuses it and starts "
                                             "from power-on."
                                           : "Another build made this replay. It may go out of sync.");
    }
    if (launcher_model_start_count(m) > 0 && !m->start_summary[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        text_wrapped_coloured(theme_colour(t->text_muted),
                              "Not checked: whether this build made them (no overlay_codegen_hash.h beside the game).");
    }
    if (s_list_fitted)
        end_fit_child();
    else
        ImGui::EndChild();
}

// The invisible button reserves the space and takes the click; everything visible is then painted
// over that rectangle through the draw list, which does not move the layout cursor. `id` must be
// unique within the window, or two rows would share their hover and click state.
bool start_row(const char* id, bool selected, bool with_thumb, const LauncherTexture* tex, const char* title,
               const char* subtitle, const char* badge, const LauncherTheme* t, float width) {
    const float h = with_thumb ? 58.0f : 2 * ImGui::GetTextLineHeight() + 18;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(width, h));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + width, p.y + h);
    const ImU32 accent = ImGui::GetColorU32(theme_colour(t->accent));
    const ImVec2 ring(p.x + 15, p.y + h / 2);
    if (selected) {
        dl->AddRectFilled(p, q, ImGui::GetColorU32(theme_colour(t->surface_raised)), t->radius);
        dl->AddRect(p, q, accent, t->radius, 0, 1.5f);
        dl->AddCircle(ring, 6.5f, accent, 0, 1.5f);
        dl->AddCircleFilled(ring, 3.5f, accent);
    } else {
        dl->AddRectFilled(p, q, ImGui::GetColorU32(theme_colour(hovered ? t->control_hover : t->control)), t->radius);
        dl->AddCircle(ring, 6.5f, ImGui::GetColorU32(theme_colour(t->text_muted)), 0, 1.5f);
    }
    float tx = p.x + 30;
    if (with_thumb) {
        // The picture box is 56 by 42 with 8 pixels above and below, which adds up to the row
        // height of 58. A missing texture leaves a filled box of the same size, so the text starts
        // at the same place either way.
        const ImVec2 a(tx, p.y + 8), b(tx + 56, p.y + 8 + 42);
        if (tex && tex->id)
            dl->AddImageRounded(texture_id(*tex), a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 3);
        else
            dl->AddRectFilled(a, b, ImGui::GetColorU32(theme_colour(t->surface)), 3);
        dl->AddRect(a, b, ImGui::GetColorU32(theme_colour(t->border)), 3);
        tx += 64;
    }
    float text_end = q.x - 8;
    if (badge) {
        const ImVec2 bs = ImGui::CalcTextSize(badge);
        // The badge is laid out from the right edge, with 6 pixels of padding on each side of its
        // text. On a row 400 wide, a 60-pixel badge spans 320 to 392, and the title must end at
        // 312.
        const ImVec2 b1(q.x - 8 - bs.x - 12, p.y + (h - bs.y - 6) / 2), b2(q.x - 8, b1.y + bs.y + 6);
        const ImU32 warn = ImGui::GetColorU32(theme_colour(t->warn));
        dl->AddRect(b1, b2, warn, 4);
        dl->AddText(ImVec2(b1.x + 6, b1.y + 3), warn, badge);
        text_end = b1.x - 8;
    }
    const float lh = ImGui::GetTextLineHeight();
    const ImVec4 clip(tx, p.y, text_end, q.y);
    // A null font and size 0 mean the current ones. The clip rectangle cuts long titles off at the
    // badge or the row's edge instead of letting them run over it.
    dl->AddText(nullptr, 0, ImVec2(tx, p.y + h / 2 - lh - 1), ImGui::GetColorU32(theme_colour(t->text)), title, nullptr,
                0, &clip);
    dl->AddText(nullptr, 0, ImVec2(tx, p.y + h / 2 + 1), ImGui::GetColorU32(theme_colour(t->text_muted)), subtitle,
                nullptr, 0, &clip);
    return clicked;
}

// Any pointer thumb_for returned earlier is invalid after this. Clearing the map also drops the
// marks for failed reads, so a later draw would try those files again.
void dashboard_release() {
    for (auto& [key, tex] : g_start_thumbs) launcher_texture_free(&tex);
    g_start_thumbs.clear();
}

// A save state labelled "Slot 1" on disc 2 becomes "Slot 1 · Disc 2". Replays, and states with a
// disc number below 1, show the plain label.
std::string start_entry_title(const LauncherStartEntry& e) {
    if (e.kind == 1 && e.disc_number >= 1) {
        char buf[192];
        std::snprintf(buf, sizeof buf, "%s \xC2\xB7 %s %d", e.label, "Disc", static_cast<int>(e.disc_number));
        return buf;
    }
    return e.label;
}

// The length is shown as hours and minutes, with leftover seconds dropped: 400000 frames are 6666
// seconds, shown as "1:51". Entries other than replays show the time text alone.
std::string start_entry_subtitle(const LauncherStartEntry& e, const char* time_text) {
    if (e.kind != 2) return time_text;
    // The recorded length at the console's 60 frames a second.
    const uint32_t seconds = e.frames / 60;
    const bool unfinished = e.partial || !e.finished;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s \xC2\xB7 %u:%02u \xC2\xB7 %s%s", time_text, seconds / 3600, seconds / 60 % 60,
                  e.from_power_on ? "from power-on" : "from a save state", unfinished ? " \xC2\xB7 not finished" : "");
    return buf;
}

bool start_from_beside(float avail_after_game, float g) { return avail_after_game >= kRightMax + g + kListMin; }

bool start_thumb_read(const char* path, uint32_t offset, uint32_t width, uint32_t height, std::vector<uint8_t>* rgba) {
    rgba->clear();
    if (!path || width < 1 || width > kThumbMaxSide || height < 1 || height > kThumbMaxSide) return false;
    // Computed in 64 bits. With both sides capped at 512 the result is at most 1048576 bytes.
    const uint64_t bytes = static_cast<uint64_t>(width) * height * 4;
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return false;
    const std::streamoff size = f.tellg();
    // The offset is compared with the size first, so the unsigned subtraction cannot wrap round. A
    // 32 by 32 image needs 4096 bytes, so a 5000-byte file with offset 1000 is refused, having
    // 4000 left.
    if (size < 0 || static_cast<uint64_t>(size) < offset || static_cast<uint64_t>(size) - offset < bytes) return false;
    std::vector<uint8_t> raw(static_cast<size_t>(bytes));
    f.seekg(offset);
    if (!f.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(bytes))) return false;
    rgba->resize(raw.size());
    // Swaps blue and red and sets alpha to 255, since the fourth byte in the file is filler. The
    // output was not resized until the read had succeeded, so a failure leaves it empty.
    for (size_t i = 0; i < raw.size(); i += 4) {
        (*rgba)[i] = raw[i + 2];
        (*rgba)[i + 1] = raw[i + 1];
        (*rgba)[i + 2] = raw[i];
        (*rgba)[i + 3] = 255;
    }
    return true;
}

// The table is static, so the returned pointer stays valid after the call. Both variables of this
// file that change at run time are listed in it.
const PsxStateRecord* launcher_dashboard_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("launcher_dashboard.start_thumbs", g_start_thumbs, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_dashboard.list_fitted", s_list_fitted, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
