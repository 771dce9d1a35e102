// Battery-save row, ROM patch card, MSU-1 offer, Transfer Pak and solar panels (see the header).
#include "launcher/pages/launcher_cartridge_cards.h"
#include "launcher/pages/pages_state.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "launcher/model/launcher_cartridge.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_paks.h"
#include "launcher/services/launcher_rom_patch.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_panels.h"
#include "launcher/shell/launcher_picker.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

// Draws the cartridge-related cards of the launcher and turns clicks into calls on the model,
// while the settings and status shown are read from the model on each draw. File choices arrive
// through callbacks given to ui_pick_file, which do nothing when handed a null path. Text being
// typed stays in file-level buffers until Save or Enter commits it, and the table at the end lists
// those buffers and flags as session state. Everything here needs an open ImGui frame.
constexpr const char* kEllipsis = "\xE2\x80\xA6";
const char* const kSavePatterns[] = {"*.srm", "*.sav"};
const char* const kPatchPatterns[] = {"*.ips", "*.ips32", "*.bps"};
const char* const kCartPatterns[] = {"*.gb", "*.gbc"};
const char* const kPakSavePatterns[] = {"*.srm"};

template <size_t N>
std::vector<std::string> patterns_of(const char* const (&list)[N]) {
    return std::vector<std::string>(list, list + N);
}

// Editors of the password and the solar texts: one of each at a time, whole process.
bool s_pw_editing = false;
char s_pw_buf[128];
bool s_zip_editing = false, s_cc_editing = false;
char s_zip_buf[16], s_cc_buf[8];
// Why the last import or clear of the battery save failed; empty when it did not.
std::string s_save_error;

// Returns a pointer into path, valid only as long as path is. Both kinds of slash separate, so
// "a/b\c.srm" gives "c.srm"; null gives an empty string, and so does a path ending in a slash.
const char* base_name(const char* path) {
    const char* name = path ? path : "";
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// Null, an empty path, a missing entry and a directory all give false. save_line asks on each
// draw, so a save that appears or vanishes on disk shows without any refresh call.
bool is_file(const char* path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void muted(const LauncherTheme* t, const char* text) { text_coloured(theme_colour(t->text_muted), text); }

void password_line(LauncherModel* m, const LauncherTheme* t) {
    const VantorLauncherCGameInfo& g = *m->game;
    // Takes the first of the two host texts that is neither null nor empty.
    const char* label = g.password_aux_text && *g.password_aux_text         ? g.password_aux_text
                        : g.password_aux_text2 && *g.password_aux_text2 ? g.password_aux_text2
                                                                        : "Password";
    ImGui::AlignTextToFramePadding();
    muted(t, label);
    ImGui::SameLine(0, t->space_m);
    if (!s_pw_editing) {
        ImGui::AlignTextToFramePadding();
        if (m->password_display[0])
            ImGui::TextUnformatted(m->password_display);
        else
            muted(t, "(Not set)");
        same_line_right(84);
        if (ImGui::Button("Edit", ImVec2(84, 30))) {
            // Editing starts from the value on show, so a draft dropped with Cancel does not come
            // back at the next Edit.
            std::snprintf(s_pw_buf, sizeof s_pw_buf, "%s", m->password_display);
            s_pw_editing = true;
        }
        return;
    }
    // The field takes the row after the label, with the keyboard in it from the first frame; the
    // buttons close the row.
    static bool s_pw_focused = false;
    ImGui::NewLine();
    // 168 is the two 84-wide buttons and the two gaps stand before each of them, which keeps the
    // whole row on one line while at least 80 remain for the field.
    ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 2 * t->space_s));
    // Focus is requested once per edit. Asking on every frame would pull the keyboard back into
    // the field again and again, so the flag is reset only when the edit ends.
    if (!s_pw_focused) ImGui::SetKeyboardFocusHere();
    s_pw_focused = true;
    // With this flag InputText returns true only when Enter is pressed, not on each change, so the
    // text is not committed while it is being typed.
    const bool enter = ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine(0, t->space_s);
    if (ImGui::Button("Save", ImVec2(84, 30)) || enter) {
        launcher_model_password_commit(m, s_pw_buf);
        s_pw_editing = s_pw_focused = false;
    }
    ImGui::SameLine(0, t->space_s);
    if (ImGui::Button("Cancel", ImVec2(84, 30))) s_pw_editing = s_pw_focused = false;
}

void save_line(LauncherModel* m, const LauncherTheme* t) {
    const char* save = m->game->sram_path;
    const bool have = is_file(save);
    ImGui::AlignTextToFramePadding();
    muted(t, "Save");
    ImGui::SameLine(76);
    // What remains for the name once the two 84-wide buttons, the gap between them and a margin
    // are taken off; save_name_fit shortens the name to it.
    const float room = ImGui::GetContentRegionAvail().x - (t->space_s + 168) - t->space_m;
    char name[256];
    if (have) {
        save_name_fit(base_name(save), room, name, sizeof name);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(name);
    } else {
        ImGui::AlignTextToFramePadding();
        muted(t, "no save yet");
    }
    same_line_right(168 + t->space_s);
    if (ImGui::Button("Import", ImVec2(84, 30))) {
        // The callback holds the pointer m, so the model has to outlive a pending file choice.
        ui_pick_file(m, "Import SRAM save", patterns_of(kSavePatterns), "Battery save (.srm .sav)",
                     [m](const char* path) {
                         if (!path) return;
                         // Cleared after the null check, so a call without a path leaves an
                         // earlier message standing.
                         s_save_error.clear();
                         launcher_model_import_sram(m, path, &s_save_error);
                     });
    }
    ImGui::SameLine(0, t->space_s);
    if (button_if("Clear", ImVec2(84, 30), have)) {
        s_save_error.clear();
        launcher_model_clear_sram(m, &s_save_error);
    }
    // The message is drawn on every frame until the next import or clear resets it.
    if (!s_save_error.empty()) text_wrapped_coloured(theme_colour(t->warn), s_save_error.c_str());
}

void pak_title_lines(const LauncherModel* m, const LauncherTheme* t, int port, float width) {
    const char* rom = m->settings.tpak_rom_path[port];
    const bool valid = m->tpak_info_ok[port] != 0;
    const VantorLauncherCTpakInfo& info = m->tpak_info[port];
    // An empty path means no cartridge, whatever the info record for the port still holds.
    if (!rom[0]) {
        text_coloured(theme_colour(t->text_muted), "Empty");
        text_coloured(theme_colour(t->text_muted), "No cartridge");
        return;
    }
    // Falls back to the file name when the record is not valid or carries no title, so an
    // unreadable cartridge can still be told from others.
    const char* title = valid && info.title[0] ? info.title : base_name(rom);
    text_coloured(theme_colour(t->text), elide_left(title, width).c_str());
    char detail[160];
    if (!valid || !info.detail[0])
        std::snprintf(detail, sizeof detail, "%s", "No save data");
    else if (info.game_id[0])
        std::snprintf(detail, sizeof detail, "%s  \xC2\xB7  ID %s", info.detail, info.game_id);
    else
        std::snprintf(detail, sizeof detail, "%s", info.detail);
    text_coloured(theme_colour(t->text_muted), elide_left(detail, width).c_str());
}

// Value, "Edit", and while editing a field with "Save" and "Cancel" (Enter saves too).
template <size_t N>
void solar_text_row(LauncherModel* m, const LauncherTheme* t, const char* label, const char* value, const char* empty,
                    bool* editing, char (&buf)[N], const char* field, float field_min, const char* suffix,
                    void (*commit)(LauncherModel*, const char*)) {
    // The label serves as the id scope, so the widgets of the two rows that use this template do
    // not collide.
    ImGui::PushID(label);
    ImGui::AlignTextToFramePadding();
    muted(t, label);
    ImGui::SameLine(110);
    char edit[24], save[24], cancel[24];
    // ImGui hides what follows ## but counts it in the id, so "Edit##cc" reads "Edit".
    std::snprintf(edit, sizeof edit, "Edit%s", suffix);
    std::snprintf(save, sizeof save, "Save%s", suffix);
    std::snprintf(cancel, sizeof cancel, "Cancel%s", suffix);
    if (!*editing) {
        ImGui::AlignTextToFramePadding();
        text_coloured(theme_colour(value[0] ? t->text : t->text_muted), value[0] ? value : empty);
        same_line_right(78);
        if (ImGui::Button(edit, ImVec2(78, 28))) {
            // The text is cut to N - 1 characters: 15 for the postal code and 7 for the country
            // with the buffers passed in.
            std::snprintf(buf, N, "%s", value);
            *editing = true;
        }
    } else {
        // 156 is the two 78-wide buttons; field_min keeps the field usable when the row is narrow.
        ImGui::SetNextItemWidth(std::max(field_min, ImGui::GetContentRegionAvail().x - 156 - 2 * t->space_s));
        const bool enter = ImGui::InputText(field, buf, N, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine(0, t->space_s);
        const bool saved = ImGui::Button(save, ImVec2(78, 28));
        ImGui::SameLine(0, t->space_s);
        // Cancel only closes the editor. The draft stays in buf unused and is overwritten by the
        // next Edit.
        if (ImGui::Button(cancel, ImVec2(78, 28))) *editing = false;
        if (enter || saved) {
            commit(m, buf);
            *editing = false;
        }
    }
    ImGui::PopID();
}

}  // namespace

void save_name_fit(const char* name, float width, char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "%s", name ? name : "");
    // A width of zero or less means no limit. A null name has become an empty string and leaves
    // here too, so the loop below can use name freely.
    if (width <= 0 || ImGui::CalcTextSize(out).x <= width) return;
    for (int n = static_cast<int>(std::strlen(out)); n > 0; --n) {
        char cut[320];
        // Keeps n - 1 bytes and adds the ellipsis: "ABCDE" is tried as "ABCD…", then "ABC…", and
        // so on. At n == 1 only the ellipsis is left, and it is accepted whatever its width.
        std::snprintf(cut, sizeof cut, "%.*s%s", n - 1, name, kEllipsis);
        if (ImGui::CalcTextSize(cut).x <= width || n == 1) {
            std::snprintf(out, static_cast<size_t>(size), "%s", cut);
            return;
        }
    }
    std::snprintf(out, static_cast<size_t>(size), "%s", kEllipsis);
}

void draw_save_row(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t || !m->game) return;
    ImGui::PushID("save_row");
    if (launcher_model_password_offered(m)) {
        password_line(m, t);
        // The gap is added only when both lines are drawn, so a password line on its own has no
        // empty space under it.
        if (launcher_model_battery_save_available(m)) ImGui::Dummy(ImVec2(0, 4));
    }
    if (launcher_model_battery_save_available(m)) save_line(m, t);
    ImGui::PopID();
}

void draw_rom_patch(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t || !m->game || !m->game->offers_rom_patch) return;
    VantorLauncherCSettings& s = m->settings;
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Border, theme_colour(t->border));
    ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true);
    // ImGui takes the border's size and colour when the child begins, so both are popped at once
    // and the widgets inside keep the normal style.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    eyebrow_tracked("ROM PATCH");
    // The checkbox flips only this copy. The setting itself is changed by the toggle call, and the
    // next frame reads it again.
    bool on = s.rom_patch_enabled != 0;
    if (ImGui::Checkbox("Enable ROM patch", &on)) launcher_model_toggle_rom_patch(m);
    // Room for both buttons and the gap between them; a change to either button's width has to be
    // made here too.
    same_line_right(95 + t->space_s + 70);
    if (ImGui::Button("Browse...", ImVec2(95, 28))) {
        ui_pick_file(m, "Select ROM patch", patterns_of(kPatchPatterns), "ROM patches", [m](const char* path) {
            if (path) launcher_model_set_rom_patch(m, path);
        });
    }
    ImGui::SameLine(0, t->space_s);
    if (button_if("Clear", ImVec2(70, 28), s.rom_patch_path[0] != 0)) launcher_model_clear_rom_patch(m);
    const char* shown = s.rom_patch_path[0] ? s.rom_patch_path : "No patch selected";
    muted(t, elide_left(shown, ImGui::GetContentRegionAvail().x).c_str());
    // The line above may be shortened to fit, so the tooltip gives the full path.
    if (s.rom_patch_path[0]) hover_text(s.rom_patch_path);
    if (m->game->rom_patch_note && *m->game->rom_patch_note)
        text_wrapped_coloured(theme_colour(t->text_muted), m->game->rom_patch_note);
    if (m->rom_patch_status[0]) text_wrapped_coloured(theme_colour(t->accent), m->rom_patch_status);
    ImGui::EndChild();
}

void draw_msu1_patch_block(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t || !m->msu1_patch_pending) return;
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, theme_colour(t->surface_raised));
    ImGui::PushStyleColor(ImGuiCol_Border, theme_colour(t->warn));
    begin_fit_child("msu1_patch_block", 0, true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // Both colours are needed only while the child opens. Popping them here keeps the raised
    // background and warning border from reaching later panels.
    ImGui::PopStyleColor(2);
    text_coloured(theme_colour(t->warn), "MSU-1 patch available");
    const char* prompt = m->game->msu1_patch_prompt;
    // A prompt from the host replaces the built-in wording; null and empty both fall back to it.
    text_wrapped_coloured(theme_colour(t->text_muted),
                          prompt && *prompt ? prompt
                                            : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the "
                                              "original is never modified)?");
    ImGui::Dummy(ImVec2(0, 8));
    if (ImGui::Button("Patch ROM", ImVec2(-1, 32))) launcher_model_apply_msu1_patch(m);
    ImGui::Dummy(ImVec2(0, t->space_xs));
    if (ImGui::Button("Skip (Play Unpatched)", ImVec2(-1, 32))) launcher_model_skip_msu1_patch(m);
    end_fit_child();
}


void panel_tpak_draw(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    // Collects the port numbers first, because the column count depends on how many paks are
    // enabled. Ports 0 and 2 enabled give ports = {0, 2} and n = 2; the array limits the list to
    // four.
    int ports[4], n = 0;
    for (int port = 0; port < launcher_model_pak_ports(m) && n < 4; ++port)
        if (launcher_model_tpak_enabled(m, port)) ports[n++] = port;
    // Besides drawing nothing, this keeps the bounds of the clamp below in order, since its upper
    // bound is n.
    if (n == 0) return;
    const float g = t->space_m, w = ImGui::GetContentRegionAvail().x;
    // As many columns as fit at 300 or wider. With w = 950 and g = 10, 960 / 310 gives 3, and each
    // card is (950 - 20) / 3 = 310 wide; two paks would get two columns instead.
    const int cols = std::clamp(static_cast<int>((w + g) / (300 + g)), 1, n);
    float card = (w - (cols - 1) * g) / cols;
    if (card < 1) card = w;
    for (int i = 0; i < n; ++i) {
        // A card that is not first in its row joins the previous one, and each new row after the
        // first gets a gap above it.
        if (i % cols)
            ImGui::SameLine(0, g);
        else if (i > 0)
            ImGui::Dummy(ImVec2(0, g));
        draw_pak_card(m, t, ports[i], card);
    }
}

void draw_pak_card(LauncherModel* m, const LauncherTheme* t, int port, float width) {
    char id[8];
    std::snprintf(id, sizeof id, "pk%d", port);
    // The group makes the whole card one item, which is what lets panel_tpak_draw put the next
    // card beside it with SameLine.
    ImGui::BeginGroup();
    ImGui::PushID(id);
    // PushID has already hashed the first text, so the same buffer can be reused for the child's
    // name.
    std::snprintf(id, sizeof id, "pak%d", port);
    begin_fit_child(id, width, true);
    char heading[64];
    std::snprintf(heading, sizeof heading, "%s %d - %s", "PLAYER", port + 1,
                  launcher_model_tpak_enabled(m, port) ? "Transfer Pak" : "None");
    // Changes only the ASCII letters a to z, giving for example "PLAYER 1 - TRANSFER PAK".
    for (char* p = heading; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    eyebrow_tracked(heading);
    if (launcher_model_tpak_enabled(m, port)) pak_body_transfer(m, t, port);
    end_fit_child();
    ImGui::PopID();
    ImGui::EndGroup();
}

void pak_body_transfer(LauncherModel* m, const LauncherTheme* t, int port) {
    // Port indexes arrays in the model, so values outside 0..3 are turned away before the first
    // access.
    if (!m || !t || port < 0 || port > 3) return;
    const float W = std::min(420.0f, ImGui::GetContentRegionAvail().x);
    // The body is laid out by position from this corner: the picture on the left, the text and
    // buttons from x + 100, and the save block from y + 122. It has to be read before the picture
    // moves the cursor.
    const ImVec2 top = ImGui::GetCursorPos();
    const float x = top.x, y = top.y;
    image_fit(launcher_page_images().tpak, 88, 112);
    const char* rom = m->settings.tpak_rom_path[port];
    ImGui::SetCursorPos(ImVec2(x + 100, y));
    // The inserted cartridge's own colour when its record names one, else the generic icon.
    const VantorLauncherCTpakInfo& info = m->tpak_info[port];
    // Index 0 is the generic icon. Types 1..4 are used only with a cartridge inserted and a valid
    // record, so an unexpected type cannot index past the icons meant for them.
    const int type = rom[0] && m->tpak_info_ok[port] && info.cart_type >= 1 && info.cart_type <= 4 ? info.cart_type : 0;
    image_fit(launcher_page_images().cart[type], 28, 28);
    // The text starts 32 to the right of the buttons to leave room for the icon, so it is that
    // much narrower: W = 420 gives 320 - 32 = 288.
    const float line_w = std::max(80.0f, W - 100) - 32;
    ImGui::SetCursorPos(ImVec2(x + 132, y));
    ImGui::BeginGroup();
    pak_title_lines(m, t, port, line_w);
    ImGui::EndGroup();
    ImGui::PushID(port);
    ImGui::SetCursorPos(ImVec2(x + 100, y + 48));
    if (ImGui::Button(rom[0] ? "Change cartridge..." : "Insert cartridge...", ImVec2(std::max(80.0f, W - 100), 28))) {
        // The port is captured by value, so the choice is applied to the card it was opened from.
        ui_pick_file(m, "Select Game Boy cartridge", patterns_of(kCartPatterns), "Game Boy cartridge (.gb .gbc)",
                     [m, port](const char* path) {
                         if (path) launcher_model_set_tpak_rom(m, port, path);
                     });
    }
    // Without a cartridge there is nothing to remove and no save to choose, so the card ends here.
    // The cursor is set below the picture first, and the PopID pairs with the PushID above.
    if (!m->settings.tpak_rom_path[port][0]) {
        ImGui::SetCursorPos(ImVec2(x, y + 122));
        ImGui::PopID();
        return;
    }
    ImGui::SetCursorPos(ImVec2(x + 100, y + 80));
    if (ImGui::Button("Remove", ImVec2(std::max(80.0f, W - 100), 26))) {
        // Whether the pak is still enabled is checked after the clear, because the toggle would
        // switch off a pak that had stayed on.
        launcher_model_clear_tpak(m, port);
        // The pak stays in the port when its cartridge comes out.
        if (!launcher_model_tpak_enabled(m, port)) launcher_model_toggle_tpak(m, port);
    }
    ImGui::SetCursorPos(ImVec2(x, y + 122));
    muted(t, "Battery save");
    const char* save = m->settings.tpak_save_path[port];
    // An empty save path stands for the default, and "Use default" below returns to it by storing
    // an empty string.
    muted(t, elide_left(save[0] ? base_name(save) : "Default (runtime chooses)", W).c_str());
    const float bw = (W - t->space_s) / 2;
    if (ImGui::Button("Browse save...", ImVec2(bw, 26))) {
        ui_pick_file(m, "Select battery save", patterns_of(kPakSavePatterns), "Game Boy battery save (.srm)",
                     [m, port](const char* path) {
                         if (path) launcher_model_set_tpak_save(m, port, path);
                     });
    }
    ImGui::SameLine(0, t->space_s);
    if (ImGui::Button("Use default", ImVec2(bw, 26))) launcher_model_set_tpak_save(m, port, "");
    ImGui::PopID();
}


void panel_solar_draw(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t || !avail_solar(m)) return;
    VantorLauncherCSettings& s = m->settings;
    begin_fit_child("solar", 0, true);
    eyebrow_tracked("SOLAR SENSOR");
    ImGui::AlignTextToFramePadding();
    muted(t, "Light source");
    same_line_right(2 * 96 + t->space_s);
    // The id is taken from ###live alone, so the button stays the same widget when the check mark
    // joins its label on a click.
    if (ImGui::Button(s.solar_source == 0 ? "Live \xE2\x9C\x93###live" : "Live###live", ImVec2(96, 28)))
        launcher_model_set_solar_source(m, 0);
    hover_text("Read the current sunlight where you are.");
    ImGui::SameLine(0, t->space_s);
    if (ImGui::Button(s.solar_source == 1 ? "Fixed \xE2\x9C\x93###fixed" : "Fixed###fixed", ImVec2(96, 28)))
        launcher_model_set_solar_source(m, 1);
    hover_text("Hold a chosen level. Makes no network request.");
    // Only source 1 shows the level slider. Any other value shows the location fields and the
    // full-sun slider.
    if (s.solar_source == 1) {
        row_label("Level", t);
        ImGui::SetNextItemWidth(200);
        // The slider works on a copy and the model is called only when the value changes, so
        // merely drawing the panel writes nothing.
        int step = s.solar_manual_step;
        if (ImGui::SliderInt("##solarlevel", &step, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, step);
    } else {
        // This row passes an empty suffix and the country row "##cc". Each has its own flag and
        // buffer, so both can be open for editing at the same time.
        solar_text_row(m, t, "Postal code", s.solar_zip, "(not set \xE2\x80\x94 sensor stays dark)", &s_zip_editing,
                       s_zip_buf, "##solarzip", 80, "", launcher_model_set_solar_zip);
        solar_text_row(m, t, "Country", s.solar_country, "us", &s_cc_editing, s_cc_buf, "##solarcc", 60, "##cc",
                       launcher_model_set_solar_country);
        row_label("Full sun", t);
        ImGui::SetNextItemWidth(200);
        // Zero or less counts as not set and is shown as 900. That figure reaches the model only
        // once the slider is moved.
        int full = s.solar_full_sun > 0 ? s.solar_full_sun : 900;
        if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(m, full);
        hover_text("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
    }
    end_fit_child();
}

// The fields being edited and the last refusal, as the player left them.
const PsxStateRecord* launcher_cartridge_cards_state_records(size_t* count) {
    // Static, so the returned pointer stays valid after the call. The std::string goes through
    // PSX_STATE_OBJECT, the plain flags and character arrays through PSX_STATE_RECORD; an editor
    // field added above needs its own entry here to be listed.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("launcher_cartridge_cards.save_error", s_save_error, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_cartridge_cards.zip_editing", s_zip_editing, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_cartridge_cards.cc_editing", s_cc_editing, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_cartridge_cards.zip_buf", s_zip_buf, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_cartridge_cards.cc_buf", s_cc_buf, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_cartridge_cards.pw_editing", s_pw_editing, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_cartridge_cards.pw_buf", s_pw_buf, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
