// Launcher pages: mod option widget, feature switch and the dashboard's least-form panels (see
// the header).
#include "launcher/launcher_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launcher_backend.h"
#include "launcher/launcher_bios.h"
#include "launcher/launcher_launch.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_widgets.h"

namespace {

// Turns a mod option's stored text into a widget and passes each accepted edit to the mod provider
// held by the model. draw_mod_feature_option picks the control from the option's type and hands
// the new value, again as text, to mod_set_option. That function and change_mod_feature share one
// pattern: a refusal leaves a message in the model's mod_error, while a success may refresh the
// BIOS status. The panel functions at the end only satisfy the panel registry, with tests that
// answer false and empty draws.
constexpr const char* kModFailed = "The mod operation failed.";

// A changed mod option can change which BIOS the game needs.
void recheck_bios(LauncherModel* m) {
    // Without a bios_verify_ex callback, or where no BIOS applies, the shown status stays as it
    // was.
    if (launcher_model_bios_applies(m) && m->game && m->game->bios_verify_ex) launcher_model_refresh_bios_status(m);
}

// A choice with an empty label is shown by its value, so its row in the list still has text.
std::string choice_label(const VantorLauncherCModChoice& c) { return c.label[0] ? c.label : c.value; }

}  // namespace

// The provider's own message is preferred. With no provider, no error callback, or a null or empty
// message, the generic text is stored instead, so a failure does not leave mod_error blank.
void mod_note_error(LauncherModel* m) {
    if (!m) return;
    const VantorLauncherCModProvider* p = m->mod_provider;
    const char* e = p && p->error ? p->error(p->user) : nullptr;
    lm_copy_text(m->mod_error, sizeof m->mod_error, e && *e ? e : kModFailed);
}

bool change_mod_feature(LauncherModel* m, const VantorLauncherCModFeature& f, bool on) {
    if (!m) return false;
    const VantorLauncherCModProvider* p = m->mod_provider;
    // Tested left to right, so the provider is called only once it is known to exist and the model
    // allows mods to be opened. Any of the four failures ends in the same note.
    if (!p || !p->feature_enable || !launcher_model_can_open_mods(m) ||
        !p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0)) {
        mod_note_error(m);
        return false;
    }
    recheck_bios(m);
    return true;
}

// A null model is tolerated: it gives a null provider, and mod_note_error then returns at once.
// The value is not checked here, so limits such as an integer's range must be applied by the
// caller.
bool mod_set_option(LauncherModel* m, const VantorLauncherCModFeature& f, const char* option, const char* value) {
    const VantorLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_set_option || !p->feature_set_option(p->user, f.package_id, f.id, option, value)) {
        mod_note_error(m);
        return false;
    }
    recheck_bios(m);
    return true;
}

void draw_mod_feature_option(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCModFeature& f,
                             const VantorLauncherCModOption& o, const char* label) {
    if (!m || !t) return;
    const VantorLauncherCModProvider* p = m->mod_provider;
    const char* shown = label ? label : (o.label[0] ? o.label : o.id);
    // The widgets below use fixed ids such as "##value", so the option's id keeps two options in
    // one window apart. The cases leave by break, not return, so that EndDisabled and PopID are
    // reached.
    ImGui::PushID(o.id);
    if (o.disabled) ImGui::BeginDisabled();
    switch (o.type) {
    case 0: {
        // Only the exact text "true" shows as ticked; "1" or "True" shows as off.
        bool on = std::strcmp(o.value, "true") == 0;
        row_label_right(shown, t, ImGui::GetFrameHeight());
        if (ImGui::Checkbox("##value", &on) && !o.disabled) mod_set_option(m, f, o.id, on ? "true" : "false");
        hover_text(o.description);
        break;
    }
    case 1: {
        // Starts as the raw value, which stays on show when no choice matches it or the provider
        // cannot list choices.
        std::string preview = o.value;
        float widest = ImGui::CalcTextSize(o.value).x;
        VantorLauncherCModChoice c{};
        for (int i = 0; p && p->feature_choice_get && i < o.choice_count; ++i) {
            // Cleared on each pass so that nothing from the previous choice lingers in a field the
            // provider does not fill.
            c = VantorLauncherCModChoice{};
            if (!p->feature_choice_get(p->user, f.package_id, f.id, o.id, i, &c)) continue;
            // Measured over all the choices, not just the current one, so the closed box has room
            // for whichever is picked.
            widest = std::max(widest, ImGui::CalcTextSize(choice_label(c).c_str()).x);
            if (std::strcmp(c.value, o.value) == 0) preview = choice_label(c);
        }
        const float w = settings_fit_w(shown, t, widest, true);
        row_label_right(shown, t, w);
        ImGui::SetNextItemWidth(w);
        if (ImGui::BeginCombo("##choice", preview.c_str())) {
            for (int i = 0; p && p->feature_choice_get && i < o.choice_count; ++i) {
                c = VantorLauncherCModChoice{};
                if (!p->feature_choice_get(p->user, f.package_id, f.id, o.id, i, &c)) continue;
                const bool current = std::strcmp(c.value, o.value) == 0;
                // The index serves as id, so two choices with the same label remain separate rows.
                ImGui::PushID(i);
                // Picking the current choice again does nothing, which spares a provider call and
                // a BIOS recheck.
                if (ImGui::Selectable(choice_label(c).c_str(), current) && !current && !o.disabled)
                    mod_set_option(m, f, o.id, c.value);
                if (current) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        hover_text(o.description);
        break;
    }
    case 2: {
        // Text that is not a number reads as 0.
        int v = std::atoi(o.value);
        const float w = settings_fit_w(shown, t, ImGui::CalcTextSize("0000000").x, true);
        row_label_right(shown, t, w);
        ImGui::SetNextItemWidth(w);
        // A step of zero or less becomes 1, so the plus and minus buttons still move the value.
        if (ImGui::InputInt("##int", &v, o.step > 0 ? o.step : 1, 0, ImGuiInputTextFlags_EnterReturnsTrue) &&
            !o.disabled) {
            // The range counts only when max is above min. With 1 to 8, an entry of 12 becomes 8
            // and 0 becomes 1; with both bounds 0, 12 is kept.
            if (o.max > o.min) v = v < o.min ? o.min : (v > o.max ? o.max : v);
            char text[24];
            std::snprintf(text, sizeof text, "%d", v);
            mod_set_option(m, f, o.id, text);
        }
        hover_text(o.description);
        break;
    }
    default: {
        // Dear ImGui keeps the field's own text while it is being edited; this buffer shows the
        // stored value the rest of the time and takes the edit on Enter.
        char text[128];
        // Refilled from the stored value on each draw; text beyond 127 bytes is cut, and the edit
        // has the same limit.
        std::snprintf(text, sizeof text, "%s", o.value);
        const float w = settings_fit_w(shown, t, ImGui::CalcTextSize("0000000000000").x, false);
        row_label_right(shown, t, w);
        ImGui::SetNextItemWidth(w);
        if (ImGui::InputText("##text", text, sizeof text, ImGuiInputTextFlags_EnterReturnsTrue) && !o.disabled)
            mod_set_option(m, f, o.id, text);
        hover_text(o.description);
        break;
    }
    }
    if (o.disabled) ImGui::EndDisabled();
    ImGui::PopID();
}

// Least forms: this build offers no identity, transfer pak or solar sensor.
bool avail_identity(const LauncherModel*) { return false; }
void panel_identity_draw(LauncherModel*, const LauncherTheme*) {}
bool avail_tpak(const LauncherModel*) { return false; }
void panel_tpak_draw(LauncherModel*, const LauncherTheme*) {}
bool avail_solar(const LauncherModel*) { return false; }
void panel_solar_draw(LauncherModel*, const LauncherTheme*) {}
