// The mod option widget, the feature switch and the error line (see the header).
#include "launcher/shell/launcher_mod_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_launch.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

constexpr const char* kModFailed = "The mod operation failed.";

// The last failure this module wrote into the line, so that a later success clears that and
// never a notice written since.
struct State {
    std::string failure;
};
// Written by note_failure and emptied by mod_clear_failure; an empty string means no failure of
// this module is outstanding.
State s;

// The text is remembered as it stands in mod_error after the copy, not as passed in. A message
// shortened to fit the field therefore still compares equal in mod_clear_failure.
void note_failure(LauncherModel* m, const char* text) {
    lm_copy_text(m->mod_error, sizeof m->mod_error, text);
    s.failure = m->mod_error;
}

std::string choice_label(const VantorLauncherCModChoice& c) { return c.label[0] ? c.label : c.value; }

}  // namespace

// Does nothing unless BIOS checks apply to the model and the game supplies its own verify
// function. mod_set_option calls it after an accepted change, so the BIOS status is worked out
// again with the new option in force.
void mod_recheck_bios(LauncherModel* m) {
    if (launcher_model_bios_applies(m) && m->game && m->game->bios_verify_ex) launcher_model_refresh_bios_status(m);
}

void mod_note_error(LauncherModel* m) {
    if (!m) return;
    const VantorLauncherCModProvider* p = m->mod_provider;
    const char* e = p && p->error ? p->error(p->user) : nullptr;
    // A provider that is absent, has no error function, or returns null or empty text still leaves
    // a readable message.
    note_failure(m, e && *e ? e : kModFailed);
}

// The line is emptied only while it still holds the remembered text. The memory is dropped in
// either case, even for a null model, so an old failure can't match a later notice.
void mod_clear_failure(LauncherModel* m) {
    if (m && !s.failure.empty() && s.failure == m->mod_error) m->mod_error[0] = '\0';
    s = State{};
}

// True means mods can't be opened now and the reason has been put in the error line. A running
// preparation is reported first, then a disc of another region's build; choosing a disc is the
// remaining reason. A null model returns false and writes nothing.
bool mod_note_blocked(LauncherModel* m) {
    if (!m || launcher_model_can_open_mods(m)) return false;
    const char* why = m->prep_busy ? "Mods cannot change while the disc is being prepared. Wait for it to finish, then "
                                     "try again."
                      : m->regional_handover
                          ? "Mods cannot change for a disc of another region's build. Start that build to set its mods."
                          : "Choose this game's disc first (Browse For Disc on the dashboard): mods are set for the game on "
                            "a verified disc.";
    note_failure(m, why);
    return true;
}

// The provider does the change and can refuse it. A missing provider, a missing function or a
// refusal all end in mod_note_error and false.
bool mod_set_option(LauncherModel* m, const VantorLauncherCModFeature& f, const char* option, const char* value) {
    const VantorLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_set_option || !p->feature_set_option(p->user, f.package_id, f.id, option, value)) {
        mod_note_error(m);
        return false;
    }
    mod_recheck_bios(m);
    return true;
}

void draw_mod_feature_option(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCModFeature& f,
                             const VantorLauncherCModOption& o, const char* label) {
    if (!m || !t) return;
    const VantorLauncherCModProvider* p = m->mod_provider;
    const char* shown = label ? label : (o.label[0] ? o.label : o.id);
    // The widgets below use fixed labels such as "##value", so the option's id keeps their ImGui
    // IDs apart. The integer and text helpers also derive their edit-state keys under it.
    ImGui::PushID(o.id);
    if (o.disabled) ImGui::BeginDisabled();
    switch (o.type) {
    case 0: {
        bool on = std::strcmp(o.value, "true") == 0;
        row_label_right(shown, t, ImGui::GetFrameHeight());
        if (ImGui::Checkbox("##value", &on) && !o.disabled) mod_set_option(m, f, o.id, on ? "true" : "false");
        hover_text(o.description);
        break;
    }
    case 1: {
        // The raw value stays as the preview when no listed choice matches it.
        std::string preview = o.value;
        float widest = ImGui::CalcTextSize(o.value).x;
        VantorLauncherCModChoice c{};
        // This pass runs before the combo is drawn, because its width must fit the widest label as
        // well as the raw value.
        for (int i = 0; p && p->feature_choice_get && i < o.choice_count; ++i) {
            c = VantorLauncherCModChoice{};
            if (!p->feature_choice_get(p->user, f.package_id, f.id, o.id, i, &c)) continue;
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
                ImGui::PushID(i);
                // Picking the choice already in force sends nothing to the provider.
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
        const float w = settings_fit_w(shown, t, ImGui::CalcTextSize("0000000").x, true);
        row_label_right(shown, t, w);
        ImGui::SetNextItemWidth(w);
        char text[128];
        // text is filled only when the helper returns 1, so it must be tested before text is used.
        if (draw_mod_integer_option(o, text) && !o.disabled) mod_set_option(m, f, o.id, text);
        hover_text(o.description);
        break;
    }
    default: {
        const float w = settings_fit_w(shown, t, ImGui::CalcTextSize("0000000000000").x, false);
        row_label_right(shown, t, w);
        ImGui::SetNextItemWidth(w);
        char text[128];
        if (draw_mod_text_option(o, text) && !o.disabled) mod_set_option(m, f, o.id, text);
        hover_text(o.description);
        break;
    }
    }
    if (o.disabled) ImGui::EndDisabled();
    ImGui::PopID();
}

// Missing or empty text gives 0, while text that isn't wholly a number, or overflows, gives min:
// with min 5, "12" gives 12 and "12x" gives 5.
long long mod_integer_parse(const char* text, long long min) {
    if (!text || !*text) return 0;
    // strtoll leaves errno alone on success, so an older ERANGE would otherwise be taken for an
    // overflow here.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno == ERANGE || end == text || *end) return min;
    return v;
}

// With min 1, max 10 and step 4, 12 is first clamped to 10; its offset 9 leaves remainder 1, so
// the result is 9. A max below min means no range, and the value isn't clamped.
long long mod_integer_snap(long long v, long long min, long long max, long long step) {
    if (step <= 0) step = 1;
    if (max >= min) v = std::clamp(v, min, max);
    // The grid starts at min; a value between two points goes down to the lower one.
    const long long off = v - min;
    long long r = off % step;
    // C++ gives a negative remainder for a value below min, possible when there is no range.
    // Adding step keeps the rounding downward: with min 0 and step 5, -3 has remainder -3, then 2,
    // and becomes -5.
    if (r < 0) r += step;
    return v - r;
}

// Returns 1 and fills out only in the frame an edited field is left; otherwise it returns 0 and
// out is untouched.
int draw_mod_text_option(const VantorLauncherCModOption& o, char out[128]) {
    // One field is edited at a time: its text lives here until the player leaves it, so typing
    // alone changes nothing in the mod system.
    static char s_edit[128];
    static ImGuiID s_owner = 0;
    const ImGuiID id = ImGui::GetID("##text");
    // A field that doesn't own the buffer shows the option's current value, reloaded on each draw.
    if (s_owner != id) std::snprintf(s_edit, sizeof s_edit, "%s", o.value);
    ImGui::InputText("##text", s_edit, sizeof s_edit);
    if (ImGui::IsItemActivated()) s_owner = id;
    const bool committed = ImGui::IsItemDeactivatedAfterEdit();
    // The owner check keeps a field being left from releasing a buffer that another field has
    // already claimed.
    if (ImGui::IsItemDeactivated() && s_owner == id) s_owner = 0;
    if (!committed) return 0;
    std::snprintf(out, 128, "%s", s_edit);
    return 1;
}

// Returns 1 with the snapped number as decimal text once a change is complete, else 0 with out
// untouched.
int draw_mod_integer_option(const VantorLauncherCModOption& o, char out[128]) {
    struct Edit {
        long long value = 0;
        std::string source;
        bool fresh = true;
    };
    // An edit in progress survives until the mod system reports another value for the option.
    static std::unordered_map<ImGuiID, Edit> s_edits;
    const long long lo = o.min, hi = o.max;
    Edit& e = s_edits[ImGui::GetID("##integer")];
    // Loads the value on the first draw, and again whenever the option's text differs from the
    // text this edit was last based on.
    if (e.fresh || e.source != o.value) {
        const long long parsed = mod_integer_parse(o.value, lo);
        e.value = hi >= lo ? std::clamp(parsed, lo, hi) : parsed;
        e.source = o.value;
        e.fresh = false;
    }
    const long long step = o.step > 0 ? o.step : 1;
    const long long before = e.value;
    ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.value, &step, &step, "%lld");
    const bool left = ImGui::IsItemDeactivatedAfterEdit();
    // Typing changes e.value while the field is active and waits until it is left; a change seen
    // when the widget isn't active counts at once.
    const bool stepped = !ImGui::IsItemActive() && e.value != before;
    if (!left && !stepped) return 0;
    e.value = mod_integer_snap(e.value, lo, hi, step);
    std::snprintf(out, 128, "%lld", e.value);
    // Recording the sent text prevents a reload when the option comes back with it. If the change
    // was refused, the option's old text differs from source and the next draw restores it.
    e.source = out;
    return 1;
}

