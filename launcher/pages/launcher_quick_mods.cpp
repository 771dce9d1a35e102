// Quick Mods tile (see the header).
#include "launcher/pages/launcher_quick_mods.h"

#include <imgui.h>

#include <algorithm>

#include "launcher/model/launcher_launch.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_mod_resources.h"
#include "launcher/pages/launcher_mods_view.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_mod_options.h"
#include "launcher/shell/launcher_widgets.h"

// Picks the mod features to offer on the dashboard and draws them as a list of checkboxes. The
// drawing function rebuilds the sorted list on each call and passes a toggle to
// change_mod_feature, so no selection is kept here. A null provider, or one without the count or
// get callback, gives an empty list.
std::vector<VantorLauncherCModFeature> quick_mod_features(const VantorLauncherCModProvider* p) {
    std::vector<VantorLauncherCModFeature> out;
    if (!p || !p->feature_count || !p->feature_get) return out;
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n; ++i) {
        VantorLauncherCModFeature f{};
        if (p->feature_get(p->user, i, &f) && f.quick && !launcher_mod_builtin_package(f.package_id) &&
            launcher_mod_feature_listed(p, &f))
            out.push_back(f);
    }
    std::stable_sort(out.begin(), out.end(), mod_feature_less);
    return out;
}

void draw_quick_mods(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    eyebrow_tracked("Quick Mods");
    const VantorLauncherCModProvider* p = m->mod_provider;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
    const std::vector<VantorLauncherCModFeature> features = quick_mod_features(p);
    // The same local value decides both BeginDisabled and EndDisabled, so the pair stays balanced
    // even if a toggle in the loop changes the model.
    const bool locked = !launcher_model_can_open_mods(m);
    if (locked) ImGui::BeginDisabled();
    ImGui::BeginChild("##quick_mod_list", ImVec2(0, 0), false);
    for (const VantorLauncherCModFeature& f : features) {
        // Each checkbox has the label "##enabled", so package id and feature id together keep the
        // rows' ImGui ids apart.
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.id);
        bool on = f.enabled != 0;
        bool toggled = ImGui::Checkbox("##enabled", &on);
        bool hovered = ImGui::IsItemHovered();
        ImGui::SameLine();
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(f.name);
        ImGui::PopTextWrapPos();
        // The name toggles the box too.
        if (ImGui::IsItemClicked() && !locked) {
            // The checkbox has not touched `on` when the text is clicked, so it is flipped here.
            on = !on;
            toggled = true;
        }
        hovered = hovered || ImGui::IsItemHovered();
        if (toggled) change_mod_feature(m, f, on);
        const char* tip = f.note[0] ? f.note : m->mod_error;
        if (hovered && tip[0]) ImGui::SetTooltip("%s", tip);
        ImGui::PopID();
        ImGui::PopID();
    }
    ImGui::EndChild();
    if (locked) ImGui::EndDisabled();
}
