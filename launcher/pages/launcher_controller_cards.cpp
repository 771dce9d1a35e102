// Motion, mouse, camera and pak cards of the Controller view (see the header).
#include "launcher/pages/launcher_controller_cards.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_pads.h"
#include "launcher/model/launcher_paks.h"
#include "launcher/model/launcher_seats.h"
#include "launcher/pages/launcher_cartridge_cards.h"
#include "launcher/pages/launcher_controller_view.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

// Full scale of the gyro output: motion_reading clamps to plus or minus this value and divides by
// it, so the meter's fraction stays within -1..1.
constexpr float kGyroFull = 1536.0f;
constexpr const char* kListening = "Listening... (Esc cancels, Backspace unbinds)";
// The position in this list is the index into settings.mouse_bind.
const char* const kMouseRows[3] = {"Left click", "Right click", "Middle click"};
// In the order of the binding store's camera_key array and of the capture index. Moving a label
// would put it beside another action's key.
const char* const kActionLabels[12] = {"Look up",   "Look down",  "Look left",       "Look right",
                                       "Roll left", "Roll right", "Zoom in",         "Zoom out",
                                       "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
// Parallel to kActionLabels and shown as plain text; these entries are not read from the bindings.
const char* const kPadDefaults[12] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right",
                                      "-", "-", "-", "-", "-", "-", "-", "-"};
// Indexed by whether the port's pak is enabled: 0 for off, 1 for on.
const char* const kPakKinds[2] = {"None", "Transfer Pak"};

bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }

void muted_wrapped(const LauncherTheme* t, const char* text) { text_wrapped_coloured(theme_colour(t->text_muted), text); }

// Draws the reading as a bar from the centre, with a needle at its end. The fraction spans half
// the width each way: 0.5 on a 360-pixel meter puts the needle 90 pixels right of the centre.
void gyro_meter(const LauncherTheme* t, const MotionReading& r) {
    const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f), h = 26;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Reserves the meter's area in the layout, because drawing through the draw list does not move
    // the cursor.
    ImGui::InvisibleButton("##gyro_meter", ImVec2(w, h));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), ImGui::GetColorU32(theme_colour(t->control)), t->radius);
    dl->AddRect(p, ImVec2(p.x + w, p.y + h), ImGui::GetColorU32(theme_colour(t->border)), t->radius);
    const float cx = p.x + w / 2;
    // Five ticks, a fifth of the width apart. At 360 pixels they stand 72 apart, so the first one
    // right of the centre marks a fraction of 0.4.
    for (int i = -2; i <= 2; ++i) {
        const float x = cx + i * 0.2f * w;
        dl->AddLine(ImVec2(x, p.y + 7), ImVec2(x, p.y + h - 7),
                    ImGui::GetColorU32(theme_colour(i == 0 ? t->text_muted : t->border)), i == 0 ? 2.0f : 1.0f);
    }
    const float vx = cx + w * r.fraction / 2;
    // A zero reading has no bar, but the needle below is still drawn, at the centre.
    if (r.fraction != 0)
        dl->AddRectFilled(ImVec2(std::min(cx, vx), p.y + 9), ImVec2(std::max(cx, vx), p.y + h - 9),
                          ImGui::GetColorU32(theme_colour(t->accent)), 3);
    dl->AddLine(ImVec2(vx, p.y + 3), ImVec2(vx, p.y + h - 3),
                ImGui::GetColorU32(theme_colour(r.has_gyro ? t->ok : t->warn)), 3);
}

}  // namespace

// Number of inputs a mouse button can be bound to: 12 without a profile, 24 on the PS1, else the
// profile's own count held to 0..12.
int controller_card_input_count(const LauncherModel* m) {
    if (!m || !m->profile) return 12;
    return is_psx(m) ? 24 : std::clamp(m->profile->pad_inputs, 0, 12);
}

// Takes the profile's label when the index lies inside its list and falls back to the generic
// button name otherwise, also without a model or profile.
const char* controller_card_input_label(const LauncherModel* m, int input) {
    const LauncherSystemProfile* p = m ? m->profile : nullptr;
    return p && input >= 0 && input < p->input_label_count ? p->input_labels[input] : launcher_button_name(input);
}

// Finds player 1's pad in the list and turns its rotation rate into the game's output value. Each
// early return leaves the numbers at 0 and has_gyro false, with a line saying why. On success the
// line is borrowed from the pad entry, so use it before that list changes.
MotionReading motion_reading(const LauncherModel* m, const LauncherPadInfo* pads, int count) {
    MotionReading r{"No gyro controller detected", 0, 0, 0, false};
    if (!m || m->settings.player_source[0] != LAUNCHER_SRC_GAMEPAD || !pads) return r;
    const LauncherPadInfo* found = nullptr;
    const int32_t id = m->pad_index[0];
    const char* guid = m->settings.pad_guid[0];
    // The first entry matching either the instance id or the GUID wins. An id of 0 and an empty
    // GUID match nothing.
    for (int i = 0; i < count && !found; ++i)
        if ((id != 0 && static_cast<int32_t>(pads[i].id) == id) || (guid[0] && pads[i].guid[0] && std::strcmp(pads[i].guid, guid) == 0))
            found = &pads[i];
    if (!found) return r;
    if (!found->has_gyro) {
        r.line = "Selected controller has no gyro sensor";
        return r;
    }
    r.line = found->name;
    r.has_gyro = true;
    r.sensor = found->gyro_rate;
    // The sign is reversed and the result clamped. At sensitivity 1.0 a rate of 2 rad/s gives
    // -256, a fraction of about -0.17; a rate of 15 gives -1920, which is cut to -1536, a fraction
    // of -1.
    r.output = std::clamp(-128.0f * r.sensor * m->settings.gyro_sensitivity, -kGyroFull, kGyroFull);
    r.fraction = r.output / kGyroFull;
    return r;
}

bool cfg_card_motion(LauncherModel* m, const LauncherTheme* t, int player) {
    if (!m || !t || player != 0 || !m->game || !m->game->offers_gyro) return false;
    begin_fit_child("cfg_motion", 0, true);
    eyebrow_tracked("MOTION");
    row_label("Gyro sensitivity", t);
    ImGui::SetNextItemWidth(200);
    float s = m->settings.gyro_sensitivity;
    if (ImGui::SliderFloat("##gyrosens", &s, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, s);
    // Read after the slider, so a sensitivity just stored in the settings already counts in this
    // frame's output.
    const MotionReading r = motion_reading(m, launcher_pads().pad, launcher_pads().count);
    ImGui::TextUnformatted(r.line);
    gyro_meter(t, r);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", r.output, r.sensor);
    muted_wrapped(t, "A compatible controller motion sensor is used automatically. Mouse drag remains available as a "
                     "fallback.");
    end_fit_child();
    return true;
}

// Where the runtime serves the pairing, the mouse beside the keyboard is the PS1 Mouse in port 2:
// its settings are the PS1 Mouse's own options on the source card, not these.
bool cfg_card_mouse(LauncherModel* m, const LauncherTheme* t, int player) {
    // The range test on the player comes before player_source is indexed, so the order of these
    // conditions matters.
    if (!m || !t || !m->game || !m->game->offers_mouse_source || m->game->serves_mouse_pairing || player < 0 ||
        player > 7 || m->settings.player_source[player] != LAUNCHER_SRC_KEYBOARD)
        return false;
    begin_fit_child("cfg_mouse", 0, true);
    eyebrow_tracked("MOUSE");
    row_label("Sensitivity", t);
    ImGui::SetNextItemWidth(200);
    float s = m->settings.mouse_sensitivity;
    if (ImGui::SliderFloat("##msens", &s, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, s);
    // The checkboxes work on copies. Checkbox returns true only in the frame it is clicked, so
    // each click makes one toggle call on the model.
    bool ix = m->settings.mouse_invert_x != 0, iy = m->settings.mouse_invert_y != 0;
    if (ImGui::Checkbox("Invert X", &ix)) launcher_model_toggle_mouse_invert_x(m);
    ImGui::SameLine(0, t->space_m);
    if (ImGui::Checkbox("Invert Y", &iy)) launcher_model_toggle_mouse_invert_y(m);
    const int inputs = controller_card_input_count(m);
    for (int b = 0; b < 3; ++b) {
        ImGui::PushID(b);
        row_label(kMouseRows[b], t);
        // A bind outside the offered inputs is shown as None without being changed. An index of 14
        // is valid with the PS1's 24 inputs but reads as None where 12 are offered.
        const int bound = m->settings.mouse_bind[b];
        ImGui::SetNextItemWidth(200);
        if (ImGui::BeginCombo("##mbtn", bound >= 0 && bound < inputs ? controller_card_input_label(m, bound) : "None")) {
            if (ImGui::Selectable("None", bound < 0 || bound >= inputs)) launcher_model_set_mouse_bind(m, b, -1);
            for (int i = 0; i < inputs; ++i) {
                ImGui::PushID(i);
                if (ImGui::Selectable(controller_card_input_label(m, i), i == bound)) launcher_model_set_mouse_bind(m, b, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    end_fit_child();
    return true;
}

// Walks the provider's features until one is both enabled and takes camera input. A missing
// provider or callback counts as no.
bool enabled_camera_controls(const LauncherModel* m) {
    const VantorLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_count || !p->feature_get) return false;
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n; ++i) {
        // Cleared on every pass, so no field is left over from the feature before.
        VantorLauncherCModFeature f{};
        if (p->feature_get(p->user, i, &f) && f.enabled && f.camera_controls) return true;
    }
    return false;
}

bool cfg_card_camera(LauncherModel* m, const LauncherTheme* t, int player) {
    if (!m || !t || player != 0 || !enabled_camera_controls(m)) return false;
    // Brings the store's camera key texts up to date before the table below reads them.
    if (m->binds) launcher_binds_refresh_camera(m->binds);
    begin_fit_child("cfg_camera", 0, true);
    eyebrow_tracked("3D CAMERA");
    muted_wrapped(t, "Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; keyboard "
                     "actions use the numpad.");
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Gamepad default", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < 12; ++i) {
            // Several buttons may carry the same text, such as "(unbound)", so the row index keeps
            // their ImGui IDs apart.
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(kActionLabels[i]);
            ImGui::TableNextColumn();
            // Held in a local because pressing the button can start a capture between the colour
            // push and its pop; testing the model again there could unbalance the style stack.
            const bool capturing = m->camera_capture_active && m->camera_capture_index == i;
            if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, theme_colour(t->accent));
            const char* key = m->binds ? m->binds->camera_key[i] : "";
            if (ImGui::Button(capturing ? "[ press a key... ]" : (key[0] ? key : "(unbound)"), ImVec2(-1, 0)))
                launcher_model_begin_camera_capture(m, i);
            if (capturing) ImGui::PopStyleColor();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            text_coloured(theme_colour(t->text_muted), kPadDefaults[i]);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button("Reset Camera Bindings") && m->binds) launcher_binds_reset_camera(m->binds);
    if (m->camera_capture_active) text_coloured(theme_colour(t->warn), kListening);
    end_fit_child();
    return true;
}

void pak_kind_picker(LauncherModel* m, int port, float width) {
    if (!m) return;
    ImGui::PushID("pak");
    const int kind = launcher_model_tpak_enabled(m, port) ? 1 : 0;
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pakkind", kPakKinds[kind])) {
        // The model offers a toggle and not a setter, so picking the kind already shown must do
        // nothing, or it would switch the pak over.
        for (int k = 0; k < 2; ++k)
            if (ImGui::Selectable(kPakKinds[k], k == kind) && k != kind) launcher_model_toggle_tpak(m, port);
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

bool cfg_card_pak(LauncherModel* m, const LauncherTheme* t, int player) {
    if (!m || !t || player < 0 || player >= launcher_model_pak_ports(m)) return false;
    begin_fit_child("cfg_pak", 0, true);
    eyebrow_tracked("CONTROLLER PAK");
    ImGui::PushID(player);
    pak_kind_picker(m, player, ImGui::GetContentRegionAvail().x);
    // Asked again after the picker, which may just have toggled the pak, so the body follows the
    // new choice in the same frame.
    if (launcher_model_tpak_enabled(m, player)) {
        ImGui::Dummy(ImVec2(0, 8));
        pak_body_transfer(m, t, player);
    }
    ImGui::PopID();
    end_fit_child();
    return true;
}
