// Game panel (see the header).
#include "launcher/shell/launcher_game_panel.h"
#include "launcher/shell/shell_state.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_cartridge.h"
#include "launcher/model/launcher_file_picker.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_prepare.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/services/launcher_cover.h"
#include "launcher/services/launcher_icon.h"
#include "launcher/shell/launcher_artwork.h"
#include "launcher/shell/launcher_assets.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_page_hooks_internal.h"
#include "launcher/shell/launcher_picker.h"
#include "launcher/shell/launcher_widgets.h"
#include "launcher/shell/launcher_widgets_internal.h"

namespace fs = std::filesystem;

namespace {
// The dashboard's layout of the card and the frame loop's images.
struct GamePanelLayout {
    // Chooses the frame panel_game_draw asks for: a bordered child that fills the remaining space
    // when true, one that fits its content when false.
    bool fill_h = false;
    // The height from which the art's share is worked out. At its initial 0 the result is
    // negative, so no art is drawn until the dashboard has set a height.
    float visible_h = 0;
};
GamePanelLayout s_layout;
// A copy of the frame loop's texture handles. cover_show frees the boxart handle held here and
// puts the downloaded cover in its place, so the old handle is dead after that.
GamePanelImages s_images;
}  // namespace

void game_panel_set_fill(bool fill) { s_layout.fill_h = fill; }
void game_panel_set_visible_height(float height) { s_layout.visible_h = height; }
void game_panel_images_set(const GamePanelImages& images) { s_images = images; }

namespace {

// Counted in decoded pixels over all the artwork of one serial. Three images of 3000 x 3000 make
// 27,000,000 and fit; a fourth would make 36,000,000 and is left out.
constexpr uint64_t kArtworkPixelBudget = 33554432;
// Art grows no taller than kMaxArt. When less than kMinArt is left, draw_game_panel leaves the art
// out and gives the room to the rows below.
constexpr float kMaxArt = 368, kMinArt = 96;
// Marks outright failures: a failed verdict, a refused serial or image, and notes flagged as
// errors. Milder trouble uses the theme's warn colour.
const ImVec4 kFailureRed(0.945f, 0.322f, 0.322f, 1.0f);

// The artwork found for one disc serial, decoded once per serial.
struct ArtworkCache {
    // Tells a finished scan for an empty serial from no scan at all. The key starts empty too, so
    // without this flag a disc with no serial would match it and never be scanned.
    bool built = false;
    std::string key;
    // Every candidate file in display order, including those that would not load or did not fit
    // the budget, so positions here do not match positions in `textures`.
    std::vector<fs::path> paths;
    // The images that loaded and fit. The cache owns these handles, and artwork_clear frees them.
    std::vector<LauncherTexture> textures;
    // Position in `textures` of the image on show. cover_art sets it back to 0 when it lies past
    // the end.
    uint32_t index = 0;
    // Handed to the gallery's modal window, which clears it when the player closes the window by
    // its title bar.
    bool open = false;
};
ArtworkCache g_artwork;

bool fits_budget(uint64_t sum, int w, int h) {
    // Both sides are widened before the multiplication, since 65536 x 65536 would overflow an int.
    // Images without a positive width and height are refused, which also keeps later divisions by
    // them valid.
    return w > 0 && h > 0 && sum + static_cast<uint64_t>(w) * static_cast<uint64_t>(h) <= kArtworkPixelBudget;
}

void artwork_clear() {
    // The textures are freed before the assignment drops their handles. The reset also clears
    // `built`, so the next artwork_refresh scans the folders again even for the same serial.
    for (LauncherTexture& t : g_artwork.textures) launcher_texture_free(&t);
    g_artwork = ArtworkCache{};
}

void artwork_refresh(const LauncherModel* m) {
    const char* serial = m->verify.serial;
    // Runs every frame through cover_art, so an unchanged serial must return here. New files for
    // the same serial show up only after artwork_clear, as corner_actions calls it when a download
    // is saved.
    if (g_artwork.built && g_artwork.key == serial) return;
    artwork_clear();
    g_artwork.built = true;
    g_artwork.key = serial;
    // The artwork folder sits beside the game's regional folder when one is named, else beside the
    // launcher's own assets.
    const fs::path root =
        game_panel_artwork_root(m->game ? m->game->regional_artwork_dir : nullptr, asset(""));
    g_artwork.paths = launcher_artwork::scan(root, serial);
    // A downloaded cover in the game's folder comes first.
    if (launcher_model_user_dir(m)[0]) {
        const fs::path fetched = fs::path(launcher_model_user_dir(m)) / "launcher-cover.jpg";
        std::error_code ec;
        // Putting it at the front makes it the image shown first, and also the first to be counted
        // against the pixel budget.
        if (fs::is_regular_file(fetched, ec)) g_artwork.paths.insert(g_artwork.paths.begin(), fetched);
    }
    uint64_t sum = 0;
    for (const fs::path& p : g_artwork.paths) {
        LauncherTexture t = launcher_texture_load(p.string().c_str());
        if (!t.id) continue;
        // The size is known only after loading, so an image over the budget is loaded and freed
        // again. The loop goes on, because a smaller image further down may still fit.
        if (!fits_budget(sum, t.width, t.height)) {
            launcher_texture_free(&t);
            continue;
        }
        sum += static_cast<uint64_t>(t.width) * static_cast<uint64_t>(t.height);
        g_artwork.textures.push_back(t);
    }
}

const char* noun(const LauncherModel* m) {
    // The profile's word wins over the model's, and "ROM" serves when both are null or empty.
    if (m->profile && m->profile->media_noun && *m->profile->media_noun) return m->profile->media_noun;
    return m->media_noun && *m->media_noun ? m->media_noun : "ROM";
}

// True when the desktop picker has already failed to run or none is available. It decides both the
// extra button in file_chooser and the height kept for it in draw_game_panel.
bool fallback_shown() { return native_picker_failed() || !launcher_native_file_picker_available(); }

// Where the downloaded cover is stored, whether or not the file exists yet. It is filled by
// cover_show or corner_actions and emptied by game_panel_release.
std::string g_cover_path;
char g_cover_line[200];
// The moment, in ImGui::GetTime seconds, after which cover_status stops drawing the line.
double g_cover_line_until = 0;
// -1 means not asked yet. corner_actions then keeps the answer, so the tool is not looked for
// every frame.
int g_cover_tool = -1;
// One 16 x 16 icon at four bytes per pixel. Its content counts only while g_icon_save_card is not
// 0.
uint8_t g_icon_save_px[16 * 16 * 4];
// The memory card slot the icon came from, counted from 1 as the menu shows it; 0 means no icon
// was found.
int g_icon_save_card = 0;
// Limits draw_game_panel to one attempt at showing a stored cover, so a missing or broken file is
// not tried again every frame.
bool g_cover_shown_once = false;

void cover_line(const char* text) {
    // A new message replaces the old one and starts its own eight seconds. Text longer than 199
    // characters is cut.
    std::snprintf(g_cover_line, sizeof g_cover_line, "%s", text);
    g_cover_line_until = ImGui::GetTime() + 8;
}

// The status line over the bottom of the art, while its time lasts.
void cover_status(const LauncherTheme* t, float left, float right) {
    if (!g_cover_line[0] || ImGui::GetTime() > g_cover_line_until) return;
    // The box is placed from the last item submitted, so this call has to follow cover_art
    // directly, before the spacing below it.
    const float bottom = ImGui::GetItemRectMax().y;
    // Leaves 6 pixels of padding on each side. The height adds 5 above and 5 below, so 40 pixels
    // of wrapped text get a box of 50.
    const float wrap = right - left - 12;
    const ImVec2 size = ImGui::CalcTextSize(g_cover_line, nullptr, false, wrap);
    const ImVec2 a(left, bottom - size.y - 10), b(right, bottom);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, ImGui::GetColorU32(theme_colour(t->surface, 0.92f)), 4);
    dl->AddRect(a, b, ImGui::GetColorU32(theme_colour(t->border)), 4);
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(a.x + 6, a.y + 5),
                ImGui::GetColorU32(theme_colour(t->text)), g_cover_line, nullptr, wrap);
}

// What the icon menu can make an icon from: the cover file, or a save's icon found on a card.
void find_save_icon(LauncherModel* m) {
    // Cleared first, so an icon found for an earlier game or card is not offered when this search
    // finds nothing.
    g_icon_save_card = 0;
    char serials[2][16];
    const int n = cover_serials(m, serials);
    if (n == 0) return;
    const char* list[2] = {serials[0], serials[1]};
    // Slot 0 is searched before slot 1 and the first hit ends the loop, so a save on both cards
    // gives the icon of card 1.
    for (int slot = 0; slot < 2 && !g_icon_save_card; ++slot) {
        const char* card = m->settings.memcard_path[slot];
        if (card[0] && launcher_icon_from_memcard(card, list, n, g_icon_save_px, nullptr)) g_icon_save_card = slot + 1;
    }
}

void desk_icon_menu(LauncherModel* m, const LauncherTheme* t) {
    if (!ImGui::BeginPopup("##desk_icon_menu")) return;
    // Checked on every frame the menu is open, so the entry becomes usable as soon as a download
    // has finished. The same value must guard BeginDisabled and EndDisabled, which have to stay
    // paired.
    const bool cover = !g_cover_path.empty() && launcher_cover_check_file(g_cover_path.c_str(), nullptr, nullptr);
    if (!cover) ImGui::BeginDisabled();
    if (ImGui::MenuItem("Icon from the cover")) {
        int w = 0, h = 0;
        uint8_t* px = launcher_image_load_rgba(g_cover_path.c_str(), &w, &h);
        if (px)
            icon_write(m, px, w, h, false);
        else
            cover_line(launcher_cover_state_text(LAUNCHER_COVER_NOT_PICTURE));
        // The pixels must live until icon_write has returned, since it makes the .ico, the .png
        // and the desktop entry from this one buffer.
        launcher_image_free(px);
    }
    if (!cover) ImGui::EndDisabled();
    if (g_icon_save_card) {
        char item[96];
        std::snprintf(item, sizeof item, "%s (%s %d)", "Icon from the game's save", "Card", g_icon_save_card);
        // The last argument marks the tiny save icon as pixel art; the cover above goes through
        // the same function without that mark.
        if (ImGui::MenuItem(item)) icon_write(m, g_icon_save_px, 16, 16, true);
    }
    ImGui::Separator();
    text_coloured(theme_colour(t->text_muted),
                  cover || g_icon_save_card
                      ? "The icon is launcher-icon.png in the game folder,\nand the desktop's menu lists the game with it."
                      : "Fetch the cover first, or save in the game\nto have its save icon here.");
    ImGui::EndPopup();
}

// The card's corner buttons: fetch the cover (its job polled every frame) and make a desktop icon.
void corner_actions(LauncherModel* m, const LauncherTheme* t, ImVec2 top_right) {
    // Both buttons write into the game's own folder, so without one neither is drawn.
    if (!launcher_model_user_dir(m)[0]) return;
    if (g_cover_path.empty()) g_cover_path = (fs::path(launcher_model_user_dir(m)) / "launcher-cover.jpg").string();
    if (g_cover_tool < 0) g_cover_tool = launcher_cover_tool_available();
    const int state = launcher_cover_job_poll(nullptr);
    if (launcher_cover_job_take_finished()) {
        const int result = launcher_cover_job_poll(nullptr);
        if (result == LAUNCHER_COVER_SAVED) {
            // cover_show replaces the fallback box art, and artwork_clear makes the next frame
            // scan again. Both are needed: the serial has not changed, so artwork_refresh would
            // otherwise keep the images from before the download.
            cover_show(m);
            artwork_clear();
        }
        cover_line(launcher_cover_state_text(result));
    }
    // Covers come only from a source the player named; this build knows none of its own.
    static LauncherCoverCurl curl;
    // The job receives the address of `curl` and goes on over later frames, so the object is
    // static. An empty server counts as none: base becomes null, which disables the button and
    // selects the tooltip about settings.
    curl.base = m->game && m->game->cover_server && *m->game->cover_server ? m->game->cover_server : nullptr;
    // The buttons are placed over what is already drawn. Restoring this position at the end keeps
    // them from moving the verdict block that follows.
    const ImVec2 back = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(top_right.x - 30, top_right.y));
    // Enabled only with a source named, a download tool present and no job running; state 1 is the
    // running job and also selects the button's busy look.
    if (corner_button("##cover_fetch", state != 1 && g_cover_tool && curl.base, state == 1, t)) {
        char serials[2][16];
        const int n = cover_serials(m, serials);
        const char* list[2] = {serials[0], serials[1]};
        if (n == 0)
            cover_line(launcher_cover_state_text(LAUNCHER_COVER_NO_SERIAL));
        else if (launcher_cover_job_start(list, n, g_cover_path.c_str(), launcher_cover_fetch_curl, &curl))
            cover_line(launcher_cover_state_text(LAUNCHER_COVER_FETCHING));
    }
    // A disabled button normally reports no hover. The flag is needed because the first two
    // tooltips explain exactly why the button is disabled.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        if (!curl.base)
            ImGui::SetTooltip("Cover downloads are off: no cover source is named.\nTo fetch covers, add to "
                              "settings.toml:\n[launcher]\ncover_server = \"https://...\"");
        else if (!g_cover_tool)
            ImGui::SetTooltip("%s", launcher_cover_state_text(LAUNCHER_COVER_NO_TOOL));
        else
            ImGui::SetTooltip("Downloads this game's cover from %s\nand saves it in the game folder "
                              "(launcher-cover.jpg).\nA second click fetches it again.",
                              curl.base);
    }
    ImGui::SetCursorScreenPos(ImVec2(top_right.x - 30, top_right.y + 36));
    if (corner_button("##desk_icon", true, false, t)) {
        // The cards are read once, on the click, and not on every frame the menu stays open. The
        // menu then works from the stored pixels and slot.
        find_save_icon(m);
        ImGui::OpenPopup("##desk_icon_menu");
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Makes a desktop icon file for this game, from its cover\nor from the icon of its save on a "
                          "memory card.");
    desk_icon_menu(m, t);
    ImGui::SetCursorScreenPos(back);
}

void cover_art(LauncherModel* m, const LauncherTheme* t, float art_h) {
    artwork_refresh(m);
    const size_t n = g_artwork.textures.size();
    // A refresh may have left fewer images than before, so the index is checked before it is used.
    if (g_artwork.index >= n) g_artwork.index = 0;
    // Scanned artwork comes first, then the frame loop's box art. With neither, a drawn
    // placeholder and a short note take the place.
    const LauncherTexture* img = n ? &g_artwork.textures[g_artwork.index] : s_images.boxart.id ? &s_images.boxart : nullptr;
    const float avail = ImGui::GetContentRegionAvail().x;
    if (!img) {
        hero_boxart_centered(LauncherTexture{}, art_h, avail);
        ImGui::TextDisabled("No readable cover images in this folder.");
        return;
    }
    // With several images a strip on each side is kept free for the arrow buttons, so they do not
    // cover the picture.
    const float margin = n > 1 ? ImGui::GetFrameHeight() + 4 : 0.0f;
    const float x0 = ImGui::GetCursorPosX(), y0 = ImGui::GetCursorPosY();
    image_fit_centered(*img, avail - 2 * margin, art_h, avail);
    const ImVec2 size = ImGui::GetItemRectSize();
    const float after_y = ImGui::GetCursorPosY();
    // Moves back to the picture's top left corner, so the invisible button covers the drawn image
    // and not the empty space beside it.
    ImGui::SetCursorPos(ImVec2(x0 + std::max(0.0f, (avail - size.x) / 2), y0));
    if (ImGui::InvisibleButton("##enlarge_cover", size)) {
        g_artwork.open = true;
        ImGui::OpenPopup("Cover gallery");
    }
    hover_text("Click to enlarge");
    if (n > 1) {
        const float fh = ImGui::GetFrameHeight();
        ImGui::SetCursorPos(ImVec2(x0, y0 + art_h / 2 - fh / 2));
        // Steps back with wrap-around: of three images, 0 is followed by 2. Zero is tested first
        // because the index is unsigned and 0 - 1 would become a huge number.
        if (glyph_button("##cover_previous", "\xE2\x97\x80", ImVec2(fh, fh)))
            g_artwork.index = g_artwork.index == 0 ? static_cast<uint32_t>(n - 1) : g_artwork.index - 1;
        ImGui::SetCursorPos(ImVec2(x0 + avail - fh, y0 + art_h / 2 - fh / 2));
        if (glyph_button("##cover_next", "\xE2\x96\xB6", ImVec2(fh, fh)))
            g_artwork.index = static_cast<uint32_t>((g_artwork.index + 1) % n);
    }
    // The overlaid buttons have moved the cursor, so it is set below the picture again, at the
    // left edge where the art began.
    ImGui::SetCursorPos(ImVec2(x0, std::max(after_y, y0 + size.y + ImGui::GetStyle().ItemSpacing.y)));
    if (n > 1) {
        char counter[32];
        std::snprintf(counter, sizeof counter, "%u / %u", g_artwork.index + 1, static_cast<unsigned>(n));
        ImGui::SetCursorPosX(x0 + std::max(0.0f, (avail - ImGui::CalcTextSize(counter).x) / 2));
        ImGui::TextDisabled("%s", counter);
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The size applies to whichever window begins next, so it is set only when the gallery is
    // really about to open. Otherwise it could reach an unrelated window.
    if (ImGui::IsPopupOpen("Cover gallery"))
        ImGui::SetNextWindowSize(ImVec2(vp->Size.x * 0.8f, vp->Size.y * 0.85f), ImGuiCond_Appearing);
    if (ImGui::BeginPopupModal("Cover gallery", &g_artwork.open, ImGuiWindowFlags_NoSavedSettings)) {
        const ImVec2 room = ImGui::GetContentRegionAvail();
        const float room_h = room.y - 2 * ImGui::GetFrameHeightWithSpacing();
        // The smaller ratio keeps the whole picture visible, and small pictures are enlarged. A
        // 500 x 500 image in a room of 1000 x 700 gets min(2, 1.4) and is drawn at 700 x 700.
        const float kk = std::min(room.x / static_cast<float>(img->width), room_h / static_cast<float>(img->height));
        const ImVec2 big(static_cast<float>(img->width) * kk, static_cast<float>(img->height) * kk);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (room.x - big.x) / 2));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddImage(texture_id(*img), at, ImVec2(at.x + big.x, at.y + big.y));
        // AddImage takes no layout space, so this item reserves it and pushes the Close button
        // below. Dear ImGui does not accept an item of zero size here, hence the minimum of 1.
        ImGui::InvisibleButton("##large_cover", ImVec2(std::max(big.x, 1.0f), std::max(big.y, 1.0f)));
        if (ImGui::Button("Close")) {
            g_artwork.open = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    (void)t;
}

void disc_selection_combo(LauncherModel* m, float width) {
    const int n = launcher_model_disc_count(m);
    const int sel = launcher_model_disc_selected(m);
    ImGui::SetNextItemWidth(width);
    // A negative selection means no disc is chosen, and the box then shows an empty preview
    // instead of asking for a label.
    if (ImGui::BeginCombo("##disc_selection", sel >= 0 ? launcher_model_disc_label(m, sel) : "")) {
        for (int i = 0; i < n; ++i) {
            // The position is part of each entry's ID, so two discs with the same label remain
            // separate entries.
            ImGui::PushID(i);
            if (ImGui::Selectable(launcher_model_disc_label(m, i), i == sel)) launcher_model_select_disc(m, i);
            if (i == sel) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

// The game file's request, starting at the selected file or the disc hint; a chosen path becomes
// the selected disc of a numbered set, else the game file.
PickRequest game_file_request(LauncherModel* m, bool numbered) {
    const int discs = launcher_model_disc_count(m);
    const int sel = launcher_model_disc_selected(m);
    // 0 means the pick sets the game file itself. Another value needs a numbered request, at least
    // two discs and a valid selection, and sends the pick to that disc.
    const int number = numbered && discs >= 2 && sel >= 0 ? launcher_model_disc_number(m, sel) : 0;
    char title[96];
    if (number > 0)
        std::snprintf(title, sizeof title, "Select %s %d", noun(m), number);
    else
        std::snprintf(title, sizeof title, "Select %s", noun(m));
    const char* const* patterns;
    int count;
    const char* description;
    launcher_game_file_patterns(m, &patterns, &count, &description);
    PickRequest req = rom_pick_request(m, title, patterns, count, description, false);
    // The callback may run long after this function, so it holds copies of the selection and
    // number: the path goes to the disc named in the title, even if another was selected
    // meanwhile. The model is held by pointer and must outlive the request.
    req.on_pick = [m, sel, number](const char* path) {
        // A null path carries no choice and leaves the model as it was.
        if (!path) return;
        if (number > 0)
            launcher_model_set_disc_path(m, sel, path);
        else
            launcher_model_set_rom(m, path);
    };
    return req;
}

void file_chooser(LauncherModel* m, const LauncherTheme* t) {
    // A locked disc takes away both browse buttons; draw_game_panel then also reserves no height
    // for the second one and hides the disc box.
    if (m->regional_locked) {
        ImGui::TextDisabled("This disc was chosen before the game started. To change it, quit and start again.");
        return;
    }
    const int discs = launcher_model_disc_count(m);
    const int sel = launcher_model_disc_selected(m);
    const int number = discs >= 2 && sel >= 0 ? launcher_model_disc_number(m, sel) : 0;
    char label[48];
    if (number > 0)
        std::snprintf(label, sizeof label, "%s %s %d", "Browse For", noun(m), number);
    else
        std::snprintf(label, sizeof label, "%s %s", "Browse For", noun(m));
    if (ImGui::Button(label, ImVec2(ImGui::GetContentRegionAvail().x, 34))) ui_pick(m, game_file_request(m, true));
    if (!fallback_shown()) return;
    text_coloured(theme_colour(t->text_muted), native_picker_failed() ? "The desktop file picker could not run."
                                                                      : "No desktop file picker (zenity/kdialog) found.");
    std::snprintf(label, sizeof label, "%s %s (built-in)", "Browse For", noun(m));
    // This request is not numbered, like its label: the chosen path replaces the game file, even
    // when a disc of a set is selected.
    if (ImGui::Button(label, ImVec2(ImGui::GetContentRegionAvail().x, 28)))
        open_builtin_picker(m, game_file_request(m, false));
}

void bios_warning(LauncherModel* m, const LauncherTheme* t) {
    const char* name = m->game ? m->game->required_bios_label : nullptr;
    // Needs both a label from the game and a missing BIOS. draw_game_panel tests the same two
    // things when it reserves height for this warning.
    if (!name || !launcher_model_bios_missing(m)) return;
    ImGui::Dummy(ImVec2(0, 10));
    char line[200];
    std::snprintf(line, sizeof line, "%s %s", name, "required");
    text_wrapped_coloured(theme_colour(t->warn), line);
    if (m->bios_status_text[0]) text_wrapped_coloured(theme_colour(t->text_muted), m->bios_status_text);
    text_wrapped_coloured(theme_colour(t->text_muted), "Select it in Settings > System.");
}

}  // namespace

float game_panel_reserved(const GamePanelNeeds& n) {
    // Heights in pixels of what stands below the art. A tabbed panel with two discs and a missing
    // BIOS needs 464 + 110 = 574; a cartridge with a battery save needs 198 + 96 = 294. A row that
    // changes height needs its number changed here too.
    float r = n.disc_profile ? (n.discs >= 2 ? (n.tabbed ? 464.0f : 434.0f) : 372.0f) : (n.discs >= 2 ? 260.0f : 198.0f);
    if (n.battery_save) r += 96;
    if (n.password_hooks) r += 96;
    if (n.bios_missing) r += 110;
    if (n.msu1_patch) r += 198;
    if (n.picker_fallback) r += 84;
    return r;
}

float game_panel_art_height(float visible_h, float window_pad_y, float reserved) {
    // With 800 visible, padding 12 and 372 reserved, 404 remain and are capped to 368. With 574
    // reserved, 202 remain. The result can be negative, which callers treat as too small for art.
    return std::min(kMaxArt, visible_h - 2 * window_pad_y - reserved);
}

fs::path game_panel_artwork_root(const char* regional_dir, const std::string& exe_dir) {
    fs::path base = fs::path(regional_dir && *regional_dir ? std::string(regional_dir) : exe_dir).lexically_normal();
    // A trailing slash leaves an empty last part, which is removed: "/games/x/" and "/games/x"
    // both give "/games/x/artwork". With both inputs empty the result is the relative path
    // "artwork".
    if (!base.empty() && !base.has_filename()) base = base.parent_path();
    return base / "artwork";
}

std::vector<size_t> artwork_within_budget(const std::vector<std::pair<int, int>>& sizes) {
    std::vector<size_t> kept;
    uint64_t sum = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Follows the same rule as artwork_refresh, on bare sizes. For 5000 x 5000, 4000 x 3000
        // and 2000 x 2000 it returns 0 and 2: the second would bring 25,000,000 to 37,000,000,
        // while the third ends at 29,000,000.
        if (!fits_budget(sum, sizes[i].first, sizes[i].second)) continue;
        sum += static_cast<uint64_t>(sizes[i].first) * static_cast<uint64_t>(sizes[i].second);
        kept.push_back(i);
    }
    return kept;
}

void panel_game_draw(LauncherModel* m, const LauncherTheme* t) { draw_game_panel(m, t, s_layout.fill_h); }

void draw_game_panel(LauncherModel* m, const LauncherTheme* t, bool fill) {
    if (!m || !t) return;
    if (fill) {
        ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 12));
        ImGui::PushStyleColor(ImGuiCol_Border, theme_colour(t->border));
        ImGui::BeginChild("game", ImVec2(0, 0), true, ImGuiWindowFlags_AlwaysUseWindowPadding);
        // The child has taken its border and padding when it began, so the overrides are removed
        // at once and do not reach popups and widgets drawn inside it.
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);
    } else {
        begin_fit_child("game", 0, true);
    }
    const bool disc = m->profile && m->profile->media_discs;
    const bool tabbed = launcher_model_dashboard_tabbed(m);
    const int discs = launcher_model_disc_count(m);
    // Collected before anything is drawn, because the art comes first but may use only the height
    // that the rows below it leave free.
    GamePanelNeeds needs{};
    needs.disc_profile = disc;
    needs.tabbed = tabbed;
    needs.discs = discs;
    needs.bios_missing = m->game && m->game->required_bios_label && launcher_model_bios_missing(m);
    needs.picker_fallback = !m->regional_locked && fallback_shown();
    needs.battery_save = launcher_model_battery_save_available(m);
    needs.password_hooks = launcher_model_password_offered(m);
    needs.msu1_patch = m->msu1_patch_pending != 0;
    float reserved = game_panel_reserved(needs);
    // The message wraps to the panel's width, so its height is measured and not taken from a fixed
    // number.
    if (m->rom_message[0])
        reserved += ImGui::CalcTextSize(m->rom_message, nullptr, false, ImGui::GetContentRegionAvail().x).y +
                    ImGui::GetStyle().ItemSpacing.y;
    // A cartridge file's details where the build names what it needs: what the file was
    // identified as, else its checksum.
    char details[160] = "";
    // Only cartridge files with a computed checksum get details. A name from identification is
    // preferred over the CRC32, which appears when the build has a fingerprint to compare with.
    if (!disc && m->rom_selected && m->rom_sha256[0] &&
        (m->rom_identified_as[0] || launcher_model_rom_has_fingerprint(m))) {
        if (m->rom_identified_as[0])
            std::snprintf(details, sizeof details, "Identified as: %s", m->rom_identified_as);
        else
            std::snprintf(details, sizeof details, "CRC32 %s", m->rom_crc32_text);
        // The extra 40 pixels cover the "Copy details" button and the gap above the text.
        reserved += ImGui::CalcTextSize(details, nullptr, false, ImGui::GetContentRegionAvail().x).y + 40;
    }
    const float art_h = game_panel_art_height(s_layout.visible_h, ImGui::GetStyle().WindowPadding.y, reserved);
    const float avail = ImGui::GetContentRegionAvail().x;
    if (disc) {
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const float right = top.x + avail;
        if (tabbed && !g_cover_shown_once) {
            // Set before the attempt, so it happens once whether or not a cover is found. It runs
            // ahead of cover_art, which can then use the new box art in this same frame.
            g_cover_shown_once = true;
            cover_show(m);
        }
        if (art_h >= kMinArt) {
            cover_art(m, t, art_h);
            if (tabbed) cover_status(t, top.x, right);
            ImGui::Dummy(ImVec2(0, 10));
        }
        // Drawn after the art, so the buttons appear on top of it. The call stands outside the
        // height test because it also polls the download, which must go on when the art is hidden.
        if (tabbed) corner_actions(m, t, ImVec2(right, top.y));
        // The verdict block offers the disc choice only in the untabbed layout; the tabbed one has
        // its own "Disc to boot" box further down.
        draw_verdict_block(m, t, avail, !tabbed, true);
        ImGui::Dummy(ImVec2(0, 10));
        if (ImGui::BeginTable("meta", 2)) {
            ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
            ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
            kv_row("File", m->rom_selected ? m->rom_file_name : "\xE2\x80\x94", t, false, false);
            ImGui::EndTable();
        }
    } else {
        if (art_h >= kMinArt) {
            hero_boxart_centered(s_images.boxart, art_h, avail);
            ImGui::Dummy(ImVec2(0, 10));
        }
        char headline[64];
        launcher_model_rom_headline(m, headline, sizeof headline);
        const bool ok = launcher_model_rom_verified(m);
        // Approximates the row as a mark one text line wide, a gap of 6 and the headline, so that
        // the whole row is centred and not the text alone.
        const float line_w = ImGui::GetTextLineHeight() + 6 + ImGui::CalcTextSize(headline).x;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - line_w) / 2));
        state_mark(ok, t);
        ImGui::SameLine(0, 6);
        text_coloured(theme_colour(ok ? t->ok : t->warn), headline);
        if (details[0]) {
            ImGui::Dummy(ImVec2(0, 4));
            text_wrapped_coloured(theme_colour(t->text_muted), details);
            if (ImGui::SmallButton("Copy details")) {
                char report[2048];
                launcher_model_rom_report(m, report, sizeof report);
                ImGui::SetClipboardText(report);
            }
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Copy this file's checksums and the required ROM");
        }
        ImGui::Dummy(ImVec2(0, 10));
        if (ImGui::BeginTable("meta", 2)) {
            ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
            ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
            if (m->region && *m->region) kv_row("Region", m->region, t, false, false);
            kv_row("File", m->rom_selected ? m->rom_file_name : "\xE2\x80\x94", t, false, false);
            ImGui::EndTable();
        }
    }
    ImGui::Dummy(ImVec2(0, 12));
    file_chooser(m, t);
    if (disc && tabbed && !m->regional_locked && discs >= 2) {
        ImGui::Dummy(ImVec2(0, 10));
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float h = ImGui::GetFrameHeight() + 16;
        // The background goes into the draw list before the label and combo, since later drawing
        // covers earlier drawing.
        ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + avail, p.y + h),
                                                  ImGui::GetColorU32(theme_colour(t->surface_raised)),
                                                  ImGui::GetStyle().ChildRounding);
        ImGui::GetWindowDrawList()->AddRect(p, ImVec2(p.x + avail, p.y + h), ImGui::GetColorU32(theme_colour(t->border)),
                                            ImGui::GetStyle().ChildRounding);
        const float x0 = ImGui::GetCursorPosX(), y0 = ImGui::GetCursorPosY();
        ImGui::SetCursorPos(ImVec2(x0 + 12, y0 + 8));
        ImGui::AlignTextToFramePadding();
        text_coloured(theme_colour(t->text_muted), "Disc to boot");
        ImGui::SameLine(0, 12);
        // The width runs from the current position to 12 pixels before the box's right edge,
        // matching the inset on the left.
        disc_selection_combo(m, x0 + avail - ImGui::GetCursorPosX() - 12);
        // Continues below the box and not below the combo, which ends 8 pixels above the box's
        // lower edge.
        ImGui::SetCursorPos(ImVec2(x0, y0 + h + ImGui::GetStyle().ItemSpacing.y));
    }
    bios_warning(m, t);
    if (m->rom_message[0]) text_wrapped_coloured(theme_colour(t->warn), m->rom_message);
    // The page hooks are optional function pointers, so each is tested before its call.
    if (g_launcher_pages.msu1_offer) g_launcher_pages.msu1_offer(m, t);
    if (needs.battery_save || needs.password_hooks) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PushStyleColor(ImGuiCol_Separator, theme_colour(t->border));
        ImGui::Separator();
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 6));
        if (g_launcher_pages.save_row) g_launcher_pages.save_row(m, t);
    }
    // Must test the same `fill` that chose the opening call, since each kind of child has its own
    // closing function.
    if (fill)
        ImGui::EndChild();
    else
        end_fit_child();
}

void draw_verdict_block(LauncherModel* m, const LauncherTheme* t, float width, bool show_disc_selection,
                        bool reveal_note) {
    if (!m || !t) return;
    const VantorLauncherCDiscVerify& v = m->verify;
    const char* text;
    const LauncherTexture* icon;
    ImVec4 colour;
    // Tested before the verdict, so a result left in `verify` is not shown once no disc is
    // selected. Any verdict other than 1, 2 or 3 reads as not recognised.
    if (!m->rom_selected) {
        text = "No disc selected", icon = &s_images.verdict_none, colour = theme_colour(t->text_muted);
    } else if (v.verdict == 1) {
        text = "Disc verified", icon = &s_images.verdict_ok, colour = theme_colour(t->ok);
    } else if (v.verdict == 2) {
        text = "Disc verified (warnings)", icon = &s_images.verdict_warn, colour = theme_colour(t->warn);
    } else if (v.verdict == 3) {
        text = "Disc verification failed", icon = &s_images.verdict_bad, colour = kFailureRed;
    } else {
        text = "Disc not recognized", icon = &s_images.verdict_none, colour = theme_colour(t->warn);
    }
    const float ih = 1.35f * ImGui::GetTextLineHeight();
    // Keeps the icon's proportions: with a text line of 20 the icon is 27 high, and one of 64 x 32
    // becomes 54 wide. Without a texture or height the width is simply the height.
    const float iw = icon->id && icon->height > 0 ? ih * static_cast<float>(icon->width) / icon->height : ih;
    const float line_w = (icon->id ? iw : ImGui::GetTextLineHeight()) + 6 + ImGui::CalcTextSize(text).x;
    const float x0 = ImGui::GetCursorPosX();
    ImGui::SetCursorPosX(x0 + std::max(0.0f, (width - line_w) / 2));
    if (icon->id) {
        ImGui::Image(texture_id(*icon), ImVec2(iw, ih));
        ImGui::SameLine(0, 6);
        // The icon is taller than the text, so the text is lowered by half the difference to sit
        // at its middle.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (ih - ImGui::GetTextLineHeight()) / 2);
    } else if (m->rom_selected) {
        // Stands in for an icon that was not loaded. With no disc selected there is nothing to
        // mark, and the text stands alone.
        state_mark(v.verdict == 1 || v.verdict == 2, t, &colour);
        ImGui::SameLine(0, 6);
    }
    text_coloured(colour, text);
    ImGui::Dummy(ImVec2(0, 8));
    if (show_disc_selection && !m->regional_locked && launcher_model_disc_count(m) >= 2) {
        text_coloured(theme_colour(t->text_muted), "Disc Selection");
        ImGui::Dummy(ImVec2(0, 4));
        disc_selection_combo(m, width);
        ImGui::Dummy(ImVec2(0, 10));
    }
    const bool loaded = m->rom_selected != 0;
    const char* dash = "\xE2\x80\x94";
    if (ImGui::BeginTable("verdict_checklist", 3)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                                std::max(96.0f, ImGui::CalcTextSize("ISO header").x + 18));
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
        // A refused serial gets the failure colour; otherwise a null colour leaves the choice to
        // kv_row.
        const bool refused = launcher_model_disc_serial_refused(m);
        kv_row("Serial", v.serial[0] ? v.serial : dash, t, loaded, launcher_model_disc_serial_ok(m),
               refused ? &kFailureRed : nullptr);
        kv_row("Region", v.region[0] ? v.region : dash, t, loaded, v.region[0] != 0);
        kv_row("ISO header", !loaded ? dash : v.identified ? "OK" : "Mismatch", t, loaded, v.identified != 0);
        // This row exists only for a refused image, so its presence alone tells the player that
        // the setup wants another one.
        if (launcher_model_disc_refused_by_setup(m))
            kv_row("Disc image", "Not the image this kit was made from", t, true, false, &kFailureRed);
        char tracks[16];
        // The row is left out when the model has no track text to give.
        if (launcher_model_disc_tracks_text(m, tracks, sizeof tracks)) kv_row("Tracks", tracks, t, true, v.content_ok != 0);
        ImGui::EndTable();
    }
    char note[256];
    bool error = false;
    launcher_model_disc_note(m, note, sizeof note, &error);
    // The model is asked for the reveal only when the caller wants it, and before the return for
    // an empty note.
    const bool reveal = reveal_note && launcher_model_disc_note_reveal(m);
    if (!note[0]) return;
    ImGui::Dummy(ImVec2(0, 4));
    const float top = ImGui::GetCursorScreenPos().y;
    text_wrapped_coloured(error ? kFailureRed : theme_colour(t->warn), note, ImGui::GetCursorPosX() + width);
    // A refused disc's note may fall below the card's visible part: the card scrolls to show it.
    if (reveal) {
        // Note and window are both measured in screen coordinates, so they can be compared
        // directly. The result is a distance that is added to the current scroll position, and 0
        // leaves the card where it is.
        const float bottom = ImGui::GetItemRectMax().y, view_top = ImGui::GetWindowPos().y,
                    view_bottom = view_top + ImGui::GetWindowHeight();
        const float delta = launcher_model_scroll_into_view(top, bottom, view_top, view_bottom, 10.0f);
        if (delta != 0.0f) ImGui::SetScrollY(ImGui::GetScrollY() + delta);
    }
}

void hero_boxart_centered(const LauncherTexture& tex, float h, float w) {
    const float x0 = ImGui::GetCursorPosX();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const LauncherTheme* t = g_th;
    if (tex.id && tex.width > 0 && tex.height > 0) {
        float dw = h * static_cast<float>(tex.width) / static_cast<float>(tex.height), dh = h;
        // Fits the picture by height first and by width if that is too wide: 800 x 400 in a space
        // 400 wide and 300 high would be 600 x 300, so it becomes 400 x 200.
        if (dw > w) dh = w * static_cast<float>(tex.height) / static_cast<float>(tex.width), dw = w;
        ImGui::SetCursorPosX(x0 + (w - dw) / 2);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        dl->AddImageRounded(texture_id(tex), p, ImVec2(p.x + dw, p.y + dh), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE,
                            4);
        if (t) dl->AddRect(p, ImVec2(p.x + dw, p.y + dh), ImGui::GetColorU32(theme_colour(t->border)), 4);
        // Drawing through the draw list takes no space, so this reserves the picture's area and
        // leaves it as the last item for callers that measure it.
        ImGui::Dummy(ImVec2(dw, dh));
        return;
    }
    // The placeholder has a box's upright shape, 216 wide at a height of 300, but never wider than
    // the space given.
    const float cw = std::min(w, 0.72f * h);
    ImGui::SetCursorPosX(x0 + (w - cw) / 2);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    if (t) {
        dl->AddRectFilled(p, ImVec2(p.x + cw, p.y + h), ImGui::GetColorU32(theme_colour(t->surface_raised)), 6);
        dl->AddRect(p, ImVec2(p.x + cw, p.y + h), ImGui::GetColorU32(theme_colour(t->border)), 6);
        const float pw = 0.52f * cw, ph = 0.5408f * cw;
        const ImVec2 a(p.x + (cw - pw) / 2, p.y + (h - ph) / 2);
        dl->AddRectFilled(a, ImVec2(a.x + pw, a.y + ph), ImGui::GetColorU32(theme_colour(t->accent_dim)), 4);
        for (int i = 0; i < 3; ++i) {
            // Three small tabs start at 0.2, 0.45 and 0.7 of the shape's width. Each is 0.12 wide,
            // so the last ends at 0.82.
            const float tx = a.x + pw * (0.2f + 0.25f * static_cast<float>(i));
            dl->AddRectFilled(ImVec2(tx, a.y - 4), ImVec2(tx + pw * 0.12f, a.y), ImGui::GetColorU32(theme_colour(t->accent)));
        }
        dl->AddRectFilled(ImVec2(a.x + pw * 0.15f, a.y + ph * 0.62f), ImVec2(a.x + pw * 0.85f, a.y + ph * 0.74f),
                          ImGui::GetColorU32(theme_colour(t->surface)), 2);
    }
    // Reserved even without a theme, when nothing is drawn, so the rows below do not jump.
    ImGui::Dummy(ImVec2(cw, h));
}

void cover_show(LauncherModel* m) {
    if (!m || !launcher_model_user_dir(m)[0]) return;
    // Stored before the file is checked, so the download and the icon menu know the place even
    // when no cover exists yet.
    g_cover_path = (fs::path(launcher_model_user_dir(m)) / "launcher-cover.jpg").string();
    if (!launcher_cover_check_file(g_cover_path.c_str(), nullptr, nullptr)) return;
    LauncherTexture cover = launcher_texture_load(g_cover_path.c_str());
    if (!cover.id) return;
    // The old art is freed only after the new cover has loaded, so a missing or damaged file
    // leaves the present picture on show.
    launcher_texture_free(&s_images.boxart);
    s_images.boxart = cover;
}

int cover_serials(const LauncherModel* m, char out[2][16]) {
    int n = 0;
    if (m->verify.serial[0]) std::snprintf(out[n++], 16, "%s", m->verify.serial);
    const int discs = launcher_model_disc_count(m);
    // Applies when a later disc of a set is selected, and excludes -1 for no selection. With the
    // second disc chosen, the list holds its serial first and then the first disc's.
    if (discs > 1 && launcher_model_disc_selected(m) > 0 && m->disc_verify) {
        VantorLauncherCDiscVerify first{};
        const char* path = launcher_model_disc_path(m, 0);
        // The first disc is verified on the spot, because `verify` describes only the selected
        // one. A failed check or an empty serial adds nothing, so the result is 0, 1 or 2.
        if (path && *path && m->disc_verify(path, &first) && first.serial[0] && n < 2)
            std::snprintf(out[n++], 16, "%s", first.serial);
    }
    return n;
}

bool icon_write(LauncherModel* m, const uint8_t* rgba, int width, int height, bool pixel_art) {
    if (!m || !launcher_model_user_dir(m)[0]) return false;
    const fs::path dir(launcher_model_user_dir(m));
    // Both files are attempted whatever happens to the other, and the function succeeds if at
    // least one was written.
    const bool ico = launcher_icon_write_ico((dir / "launcher-icon.ico").string().c_str(), rgba, width, height,
                                             pixel_art) != 0;
    const bool png = launcher_icon_write_png((dir / "launcher-icon.png").string().c_str(), rgba, width, height, 256,
                                             pixel_art) != 0;
    // The desktop's own menu finds the game through an entry in the player's data folder.
    std::error_code ec;
    // The desktop entry needs the path of the running program, which Linux gives through this
    // link. If it cannot be read, the entry is skipped but the icon files stay.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const bool desktop = png && !ec &&
                         launcher_icon_install_desktop(m->title && *m->title ? m->title : "Ambertide",
                                                       self.string().c_str(), rgba, width, height, pixel_art,
                                                       nullptr) != 0;
    char line[200];
    if (!ico && !png)
        std::snprintf(line, sizeof line, "%s", "The icon could not be saved in the game folder.");
    else if (desktop)
        std::snprintf(line, sizeof line, "%s %s", "Icon saved in the game folder and the desktop's menu:",
                      "launcher-icon.png");
    else
        std::snprintf(line, sizeof line, "%s %s", "Icon saved in the game folder:", "launcher-icon.png");
    cover_line(line);
    std::fprintf(stderr, "[launcher] icon: ico=%d png=%d desktop=%d\n", ico, png, desktop);
    // The desktop entry does not count here; its failure shows only in the status line and the
    // log.
    return ico || png;
}

void game_panel_release() {
    artwork_clear();
    // Empties the path so that the next use takes it from the user folder of the game then loaded.
    // The tool answer and the one-time cover attempt are reset for the same fresh start, while
    // layout and frame loop images are kept.
    g_cover_path.clear();
    g_cover_line[0] = '\0';
    g_cover_tool = -1;
    g_icon_save_card = 0;
    g_cover_shown_once = false;
}

// The card's layout, images, artwork and cover tools as the player last saw them.
const PsxStateRecord* launcher_game_panel_state_records(size_t* count) {
    // Static, because the caller receives a pointer to the table and reads it after this function
    // has returned.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_game_panel.layout", s_layout, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_game_panel.images", s_images, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_game_panel.artwork", g_artwork, PSX_STATE_SESSION),
        PSX_STATE_OBJECT("launcher_game_panel.cover_path", g_cover_path, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_game_panel.cover_line", g_cover_line, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_game_panel.cover_line_until", g_cover_line_until, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_game_panel.cover_tool", g_cover_tool, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_game_panel.icon_save_px", g_icon_save_px, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_game_panel.icon_save_card", g_icon_save_card, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_game_panel.cover_shown_once", g_cover_shown_once, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
