// Saves panel and memory-card tiles (see the header).
#include "launcher/pages/launcher_saves_panel.h"
#include "launcher/pages/pages_state.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/model/launcher_cartridge.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_seats.h"
#include "launcher/pages/launcher_cartridge_cards.h"
#include "launcher/pages/launcher_quick_mods.h"
#include "launcher/pages/launcher_tab_rows.h"
#include "launcher/services/launcher_memcard.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_panels.h"
#include "launcher/shell/launcher_picker.h"
#include "launcher/shell/launcher_widgets.h"
#include "sio/card_image.h"


namespace {

// Draws the memory card panel: a tile per card with its enable box, name, block count, strip of 15
// blocks and file buttons, shown as tabs or side by side, or a plain save row when the profile has
// no card slots. panel_save_draw drives it all and runs the saves dialog before the tiles, so a
// press on "Saves..." fills s_saves and the popup opens on the next frame. Paths and enable flags
// live in the model and are changed through its functions, while s_saves holds the dialog's state
// between frames.
constexpr float kWideTile = 480, kPictureH = 108, kPictureW = 97.46f;
constexpr float kDimmed = 0.4f;  // strip and buttons of a card that is switched off
constexpr const char* kNotACard = "not a card image";
constexpr const char* kUnformatted = "unformatted";
// Both pickers copy the range that ends at kCardPatterns + 3, so another pattern also needs those
// ends moved.
const char* const kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};

// Scales the texture to height h and keeps its proportions: a 200 x 100 image at h = 108 becomes
// 216 wide. Without a usable texture an empty box of the same height is reserved, so the controls
// beside it still have their place.
void picture(float h) {
    const LauncherTexture& card = launcher_page_images().memcard;
    if (card.id && card.width > 0 && card.height > 0) image_fit(card, h * card.width / card.height, h);
    else
        ImGui::Dummy(ImVec2(kPictureW * h / kPictureH, h));
}

// The saves dialog: the card's whole saves, each copied to the other card on request. The list is
// read from the file when the dialog opens and after each copy, never every frame.
struct SavesDialog {
    int slot = -1;  // the card shown; -1 closed
    bool opening = false;  // opened from inside a tile's child: the popup opens at the panel's level
    int count = 0;
    // A card has 15 data blocks and a save takes at least one, so 15 entries hold the fullest
    // list.
    SioCardSave saves[15];
    char status[256] = "";
    bool failed = false;
};
SavesDialog s_saves;
// ImGui takes the popup's id from the part that starts at "###", so the visible title can change
// without making it another popup.
constexpr const char* kSavesTitle = "Saves on the card###card_saves";

// Only fills the state; saves_dialog opens the popup itself. The status is cleared so that a
// message from an earlier visit does not show again.
void saves_dialog_open(const LauncherModel* m, int slot) {
    s_saves.slot = slot;
    s_saves.count = launcher_memcard_saves(m->settings.memcard_path[slot], s_saves.saves);
    s_saves.status[0] = 0;
    s_saves.failed = false;
    s_saves.opening = true;
}

// Copies the save in row `index` to the other slot; 1 - from turns 0 into 1 and 1 into 0. A return
// code of 0 means success, and otherwise `why` becomes the status text.
void saves_dialog_copy(LauncherModel* m, int index) {
    const int from = s_saves.slot, to = 1 - from;
    // This is a reference into the array that the last statement of the function refills, so the
    // status text with save.name has to be built before that.
    const SioCardSave& save = s_saves.saves[index];
    std::string why;
    const int rc = launcher_memcard_copy_save(m->settings.memcard_path[from], save.first, m->settings.memcard_path[to], &why);
    s_saves.failed = rc != 0;
    if (rc == 0)
        std::snprintf(s_saves.status, sizeof s_saves.status, "Copied %s to Card %d.", save.name, to + 1);
    else
        std::snprintf(s_saves.status, sizeof s_saves.status, "%s", why.c_str());
    // The other card's tile counts its blocks again; this card was only read.
    char path[sizeof m->settings.memcard_path[0]];
    // The setter gets a local copy because the path comes from the very field it is called to set.
    // It is called after a failed copy too.
    std::snprintf(path, sizeof path, "%s", m->settings.memcard_path[to]);
    launcher_model_set_memcard_path(m, to, path);
    s_saves.count = launcher_memcard_saves(m->settings.memcard_path[from], s_saves.saves);
}

void saves_dialog(LauncherModel* m, const LauncherTheme* t) {
    if (s_saves.slot < 0) return;
    // Popup ids depend on the ID stack, so OpenPopup has to run at the same level as
    // BeginPopupModal below. The flag is cleared straight after, or the popup would be opened
    // again on every frame.
    if (s_saves.opening) ImGui::OpenPopup(kSavesTitle);
    s_saves.opening = false;
    bool open = true;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // The title bar's close box ends here as well: BeginPopupModal then returns false, EndPopup
    // must not be called, and slot -1 stops the dialog from being drawn again.
    if (!ImGui::BeginPopupModal(kSavesTitle, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        s_saves.slot = -1;
        return;
    }
    const int from = s_saves.slot, to = 1 - from;
    constexpr float kListW = 520;
    char line[96];
    std::snprintf(line, sizeof line, "%s %d", "Card", from + 1);
    text_coloured(theme_colour(t->highlight), line);
    ImGui::Dummy(ImVec2(kListW, 2));
    if (s_saves.count == 0) text_coloured(theme_colour(t->text_muted), "This card holds no saves.");
    // Without a path for the other card there is nowhere to copy to: the buttons are disabled and
    // the hint under the table says what to do first.
    const bool other_named = m->settings.memcard_path[to][0] != 0;
    if (s_saves.count > 0 && ImGui::BeginTable("card_saves_list", 3, ImGuiTableFlags_RowBg, ImVec2(kListW, 0))) {
        ImGui::TableSetupColumn("Save", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Blocks", ImGuiTableColumnFlags_WidthFixed, 70);
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 150);
        ImGui::TableHeadersRow();
        // A copy inside the loop reads the list again, so the bound is taken from s_saves.count on
        // each pass rather than kept in a local.
        for (int i = 0; i < s_saves.count; ++i) {
            // The copy buttons all carry the same label, so the row number tells them apart.
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(s_saves.saves[i].name[0] ? s_saves.saves[i].name : "(no name)");
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::Text("%d", s_saves.saves[i].blocks);
            ImGui::TableNextColumn();
            std::snprintf(line, sizeof line, "%s %d", "Copy to Card", to + 1);
            if (button_if(line, ImVec2(-1, 0), other_named)) saves_dialog_copy(m, i);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (!other_named) {
        std::snprintf(line, sizeof line, "Choose a file for Card %d first (Browse or New).", to + 1);
        text_coloured(theme_colour(t->text_muted), line);
    }
    if (s_saves.status[0]) text_coloured(theme_colour(s_saves.failed ? t->warn : t->ok), s_saves.status);
    ImGui::Dummy(ImVec2(0, 4));
    if (ImGui::Button("Close", ImVec2(120, 0))) open = false;
    // Reached with `open` false through the Close button. CloseCurrentPopup acts on the popup
    // being built, so it must come before EndPopup.
    if (!open) {
        s_saves.slot = -1;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// A save can go only to the profile's other card, so a one-card profile offers no copy.
bool card_has_saves(const LauncherModel* m, int slot) {
    return m->profile && m->profile->memcard_slots != 1 &&
           memcard_blocks_in_use(launcher_model_memcard_blocks_used(m, slot)) > 0;
}

// "Saves..." opens the saves dialog; the tiles show it only while the card holds a save.
void saves_button(const LauncherModel* m, int slot, float width) {
    ImGui::PushID(slot);
    if (ImGui::Button("Saves...", ImVec2(width, 32))) saves_dialog_open(m, slot);
    ImGui::PopID();
}

void browse_new(LauncherModel* m, const LauncherTheme* t, int slot, float width) {
    // In the tab layout both cards are drawn into the same child, "mcp", so the slot number keeps
    // their equally named buttons apart.
    ImGui::PushID(slot);
    if (ImGui::Button("Browse", ImVec2(width, 32))) {
        ui_pick_file(m, "Select memory card image", {kCardPatterns, kCardPatterns + 3}, "PS1 memory card (.mcd .mcr .mc)",
                     [m, slot](const char* path) {
                         // The callback holds the model pointer and the slot by value, so the
                         // model must still exist when the picker answers. A null path leaves the
                         // slot unchanged.
                         if (path) launcher_model_set_memcard_path(m, slot, path);
                     });
    }
    ImGui::SameLine(0, t->space_s);
    if (ImGui::Button("New", ImVec2(width, 32))) {
        // The formatter never overwrites: a file that exists leaves the slot as it was.
        PickRequest req;
        req.mode = 1;
        req.title = "Create new memory card";
        req.patterns.assign(kCardPatterns, kCardPatterns + 3);
        req.description = "PS1 memory card (.mcd)";
        req.on_pick = [m, slot](const char* path) {
            if (path) launcher_model_new_memcard(m, slot, path);
        };
        ui_pick(m, std::move(req));
    }
    ImGui::PopID();
}

// With same_line the name and the count join the row of the Enabled box, as in the wide tile;
// otherwise they stack below it. A file that is not a usable card gets a warning with a hover text
// in place of the count.
void name_and_count(const LauncherModel* m, const LauncherTheme* t, int slot, bool same_line) {
    char name[256];
    memcard_display_name(m->settings.memcard_path[slot], slot, name, sizeof name);
    const bool on = m->settings.memcard_enable[slot] > 0;
    if (same_line) ImGui::SameLine(0, 16);
    text_coloured(theme_colour(on ? t->accent : t->text_muted), name);
    if (same_line) ImGui::SameLine(0, 12);
    switch (memcard_file_state(m, slot)) {
    case MemcardFileState::kNotACard:
        text_coloured(theme_colour(t->warn), kNotACard);
        hover_text("The game finds no card in this slot: the file is not a memory card image.\nBrowse for "
                   "another card or make a New one.");
        return;
    case MemcardFileState::kUnformatted:
        text_coloured(theme_colour(t->warn), kUnformatted);
        hover_text("The game finds an unformatted card and may offer to format it, which erases the file.");
        return;
    // A missing file and an empty path arrive here too, so they show a count and no warning.
    case MemcardFileState::kCard:
        break;
    }
    char count[16];
    std::snprintf(count, sizeof count, "%d / 15", memcard_blocks_in_use(launcher_model_memcard_blocks_used(m, slot)));
    text_coloured(theme_colour(t->text_muted), count);
}

void enabled_box(LauncherModel* m, int slot) {
    ImGui::PushID(slot);
    // The checkbox edits a local copy; the model changes only through the toggle call. Zero and
    // negative values both count as off.
    bool on = m->settings.memcard_enable[slot] > 0;
    if (ImGui::Checkbox("Enabled", &on)) launcher_model_toggle_memcard(m, slot);
    ImGui::PopID();
}

void wide_tile(LauncherModel* m, const LauncherTheme* t, int slot) {
    const float top = ImGui::GetCursorPosY();
    picture(kPictureH);
    ImGui::SameLine(0, 18);
    ImGui::BeginGroup();
    enabled_box(m, slot);
    name_and_count(m, t, slot, true);
    ImGui::Dummy(ImVec2(0, 4));
    // Read after enabled_box, so a click on the box dims or lights the rest in the same frame.
    // Dimming changes only the alpha: the buttons of a disabled card still work.
    const bool on = m->settings.memcard_enable[slot] > 0;
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, on ? 1.0f : kDimmed);
    memcard_block_strip(t, launcher_model_memcard_blocks_used(m, slot));
    ImGui::Dummy(ImVec2(0, 6));
    browse_new(m, t, slot, 150);
    if (card_has_saves(m, slot)) {
        ImGui::SameLine(0, t->space_s);
        // The button takes what is left of the row, held between 60 and 150: 100 left gives 100,
        // and 20 left gives 60.
        saves_button(m, slot, std::clamp(ImGui::GetContentRegionAvail().x, 60.0f, 150.0f));
    }
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    // Keeps the tile at least as tall as the picture when the controls beside it take less height.
    if (ImGui::GetCursorPosY() < top + kPictureH) ImGui::SetCursorPosY(top + kPictureH);
}

}  // namespace

// Bits 0 to 14 stand for the 15 blocks and bit 15 is masked off: 0x8003 counts as 2.
int memcard_blocks_in_use(uint16_t mask) { return __builtin_popcount(mask & 0x7FFFu); }

// Anything that gives no reason for a warning is reported as kCard: a null model, a slot other
// than 0 or 1, a card not inspected yet or one found formatted. Only an inspected, unformatted
// card goes on to the file checks.
MemcardFileState memcard_file_state(const LauncherModel* m, int slot) {
    if (!m || slot < 0 || slot > 1 || !m->card_inspected[slot] || m->card_formatted[slot]) return MemcardFileState::kCard;
    // A missing file is a card the game makes on its first save. Of a file that is there the
    // runtime takes a whole card image's length (the game then formats it) and refuses the rest.
    const char* path = m->settings.memcard_path[slot];
    // The error_code overloads report failure without throwing. If the existence check itself
    // fails, the file is treated like a missing one.
    std::error_code ec;
    if (!path[0] || !std::filesystem::exists(path, ec) || ec) return MemcardFileState::kCard;
    // On failure file_size returns the largest possible value, which would pass the comparison, so
    // `ec` is tested again after it. A directory, or a file one byte short of SIO_CARD_IMAGE_SIZE,
    // comes out as kNotACard; a longer file passes as whole.
    const bool whole = std::filesystem::is_regular_file(path, ec) && !ec &&
                       std::filesystem::file_size(path, ec) >= SIO_CARD_IMAGE_SIZE && !ec;
    return whole ? MemcardFileState::kUnformatted : MemcardFileState::kNotACard;
}

// Takes the text after the last slash or backslash, so "cards/a.mcd" gives "a.mcd". A null or
// empty path, or one that ends in a separator, gives the numbered name instead, "Memory Card 1"
// for slot 0. Longer names are cut to fit `size`.
void memcard_display_name(const char* path, int slot, char* out, int size) {
    const char* name = path ? path : "";
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    if (*name)
        std::snprintf(out, static_cast<size_t>(size), "%s", name);
    else
        std::snprintf(out, static_cast<size_t>(size), "%s %d", "Memory Card", slot + 1);
}


void memcard_block_strip(const LauncherTheme* t, uint16_t mask) {
    // Fifteen squares with 14 gaps of 4 need 56 for the gaps. A width of 300 gives (300 - 56) /
    // 15, about 16.3 a square; from 326 on the limit of 18 applies.
    const float d = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56) / 15);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float a = ImGui::GetStyle().Alpha;
    for (int i = 0; i < 15; ++i) {
        const ImVec2 q(p.x + i * (d + 4), p.y), r(q.x + d, q.y + d);
        // Bit 0 is the leftmost square.
        dl->AddRectFilled(q, r, ImGui::GetColorU32(theme_colour((mask >> i) & 1 ? t->accent : t->control, a)), 3);
        dl->AddRect(q, r, ImGui::GetColorU32(theme_colour(t->border, a)), 3);
    }
    // Drawing through the draw list does not move the layout cursor, so this reserves the strip's
    // area; without it the next widget would land on top.
    ImGui::Dummy(ImVec2(15 * d + 56, d));
}

// The narrow form of the tile: name and count stack beside the picture, while the strip and the
// two file buttons go below at full width. The Saves button sits above the dimmed part, so it
// keeps full alpha even for a disabled card.
void draw_memcard_slot(LauncherModel* m, const LauncherTheme* t, int slot) {
    picture(kPictureH);
    ImGui::SameLine(0, 14);
    ImGui::BeginGroup();
    enabled_box(m, slot);
    name_and_count(m, t, slot, false);
    if (card_has_saves(m, slot)) saves_button(m, slot, std::max(60.0f, ImGui::GetContentRegionAvail().x));
    ImGui::EndGroup();
    const bool on = m->settings.memcard_enable[slot] > 0;
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, on ? 1.0f : kDimmed);
    memcard_block_strip(t, launcher_model_memcard_blocks_used(m, slot));
    ImGui::Dummy(ImVec2(0, 16));
    browse_new(m, t, slot, (ImGui::GetContentRegionAvail().x - t->space_s) / 2);
    ImGui::PopStyleVar();
}

void panel_save_draw(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t || !avail_save(m)) return;
    if (m->profile->memcard_slots <= 0) {
        begin_fit_child("save", 0, true);
        eyebrow_tracked("SAVES");
        draw_save_row(m, t);
        end_fit_child();
        return;
    }
    saves_dialog(m, t);
    // Any slot count above 1 is treated as two cards, which is also the size of the arrays below.
    const int cards = m->profile->memcard_slots == 1 ? 1 : 2;
    if (launcher_model_card_tabs(m) > 0) {
        // The labels point into these buffers, so they must live until vui_tab_rows has returned.
        char text[2][48];
        const char* labels[2];
        bool dots[2];
        for (int i = 0; i < cards; ++i) {
            const MemcardFileState state = memcard_file_state(m, i);
            const bool bad = state == MemcardFileState::kNotACard;
            if (state != MemcardFileState::kCard)
                std::snprintf(text[i], sizeof text[i], "%s %d \xC2\xB7 %s", "Card", i + 1,
                              bad ? kNotACard : kUnformatted);
            else
                std::snprintf(text[i], sizeof text[i], "%s %d \xC2\xB7 %d/15", "Card", i + 1,
                              memcard_blocks_in_use(launcher_model_memcard_blocks_used(m, i)));
            labels[i] = text[i];
            // The runtime leaves such a slot empty, so its dot is not lit.
            dots[i] = m->settings.memcard_enable[i] > 0 && !bad;
        }
        const int tab = vui_tab_rows("card_tabs", cards, launcher_model_card_tab(m), labels, dots,
                                     ImGui::GetContentRegionAvail().x, dash_tabs_look(t), cards, 0);
        // The card drawn below follows `tab`, not the stored value, so a click shows the other
        // card in the same frame. The model is written only when the two differ.
        if (tab != m->card_tab) launcher_model_set_card_tab(m, tab);
        begin_fit_child("mcp", 0, true);
        // Measured inside the child, so its padding is already taken off before the layout is
        // chosen.
        if (ImGui::GetContentRegionAvail().x >= kWideTile)
            wide_tile(m, t, tab);
        else
            draw_memcard_slot(m, t, tab);
        end_fit_child();
        return;
    }
    // Side by side, with the Quick Mods tile after the cards when the game asks for it.
    const bool quick = m->game && m->game->quick_controls;
    const int tiles = cards + (quick ? 1 : 0);
    const float s = t->space_s, w = ImGui::GetContentRegionAvail().x;
    // n tiles of 300 with n - 1 gaps fit while n <= (w + s) / (s + 300). With s = 12, a width of
    // 950 gives 3.08 and so 3 columns, and 900 gives 2.92 and so 2. The clamp keeps at least one
    // column and no more than there are tiles.
    const int cols = std::clamp(static_cast<int>((w + s) / (s + 300)), 1, tiles);
    // A single column may shrink below 300 to fit a narrow panel.
    const float tile = cols == 1 ? std::min(w, 300.0f) : 300.0f;
    for (int i = 0; i < tiles; ++i) {
        // A multiple of `cols` starts a new row: with 3 tiles in 2 columns, the third goes below
        // the first.
        if (i % cols) ImGui::SameLine(0, s);
        char id[8];
        if (i == cards) {
            ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
            ImGui::PushStyleColor(ImGuiCol_Border, theme_colour(t->border));
            // The height is fixed because the list inside asks for all the remaining space and
            // scrolls there. The border style is popped right after, so it applies to this child's
            // frame and not to its contents.
            ImGui::BeginChild("quick_mods", ImVec2(tile, 250), true);
            ImGui::PopStyleColor();
            ImGui::PopStyleVar();
            draw_quick_mods(m, t);
            ImGui::EndChild();
            continue;
        }
        std::snprintf(id, sizeof id, "mcp%d", i);
        begin_fit_child(id, tile, true);
        draw_memcard_slot(m, t, i);
        end_fit_child();
    }
}

const PsxStateRecord* launcher_saves_panel_state_records(size_t* count) {
    // Static, so the returned pointer stays valid after the call. The count follows from the
    // array's size, so a new record needs no other change here.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_saves_panel", s_saves, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
