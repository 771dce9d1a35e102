// Mods view and the mod lists' visibility rules (see the header).
#include "launcher/pages/launcher_mods_view.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_cartridge_cards.h"
#include "launcher/pages/launcher_mod_packages.h"
#include "launcher/pages/launcher_mod_resources.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_mod_options.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

// Draws the Mods view and holds the rules for which features are listed, matched and sorted. Each
// frame draw_mods_view picks the packages page or the features page; for the latter it runs the
// toolbar, builds the list from the provider, then draws the list and details panes. The panes
// share the selection, search text and notice line kept in LauncherModel, and the selection is a
// provider index. listed_items must run before the panes because it repairs a stale selection.
// Features of the packages named below are kept out of the list, the details and "Disable all".
const char* const kBuiltinPackages[] = {
    "psx.enhancement.crt-filter", "psx.enhancement.image-filtering", "psx.enhancement.internal-resolution",
    "psx.enhancement.pgxp",       "psx.enhancement.enhanced-audio",  "psx.feature.rewind",
    "psx.runtime.settings",
};

// `index` is the feature's index at the provider, not its place in the sorted list. It must travel
// with the feature through sorting, because the selection and the ImGui row ids are built on it.
struct Item {
    int index;
    VantorLauncherCModFeature f;
};

// Feature mode needs all five slots, so the panes can call feature_get and feature_option_get
// without testing them. Extras such as feature_set_quick and the diagnostics are tested where they
// are used.
bool has_feature_slots(const VantorLauncherCModProvider* p) {
    return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
           p->feature_set_option;
}

// Folds ASCII letters only, so UTF-8 bytes pass unchanged and accented letters match only in the
// same case.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

const char* channel_word(int channel) { return channel == 1 ? "EXPERIMENTAL" : channel == 2 ? "DEVELOPER" : ""; }
// Every channel but 1 gets the developer text, so callers test for 1 or 2 before asking.
const char* channel_note(int channel) {
    return channel == 1 ? "Works, but has not been validated on this game. Expect rough edges, and turn it off if "
                          "something looks wrong."
                        : "A work-in-progress instrument rather than a player feature. Released builds do not include "
                          "it -- you are seeing it because this is a local build.";
}

// The listed features (built-in packages left out), and how many exist before the search.
std::vector<Item> listed_items(LauncherModel* m, int* visible, int* first_visible, bool* selection_visible) {
    const VantorLauncherCModProvider* p = m->mod_provider;
    std::vector<Item> out;
    *visible = 0;
    *first_visible = -1;
    *selection_visible = false;
    const int n = p->feature_count(p->user);
    if (n < 1) {
        m->mod_feature_selection = 0;
        return out;
    }
    // The feature count may have shrunk since the last frame: selection 5 with 3 features left
    // becomes 2.
    if (m->mod_feature_selection >= n) m->mod_feature_selection = n - 1;
    for (int i = 0; i < n; ++i) {
        Item it{i, {}};
        if (!p->feature_get(p->user, i, &it.f) || !launcher_mod_feature_listed(p, &it.f) ||
            launcher_mod_builtin_package(it.f.package_id))
            continue;
        // Counted before the search is applied, which lets the list tell "nothing matches" from
        // "nothing installed".
        ++*visible;
        if (*first_visible < 0) *first_visible = i;
        if (i == m->mod_feature_selection) *selection_visible = true;
        if (mod_feature_matches(m->mod_search, it.f)) out.push_back(it);
    }
    // Sorting by group first puts a group's features next to each other; feature_list relies on
    // that to draw one heading per group.
    std::stable_sort(out.begin(), out.end(), [](const Item& a, const Item& b) { return mod_feature_less(a.f, b.f); });
    // Moves the selection only when it points at an unlisted feature. A selected feature that
    // merely fails the search stays selected, so its details remain while the user types. The
    // replacement is the first row shown, or the first listed feature when the search matches
    // none.
    if (*visible > 0 && !*selection_visible) {
        m->mod_feature_selection = out.empty() ? *first_visible : out.front().index;
        *selection_visible = true;
    }
    return out;
}

// Drawn before the list is built, so a new search text or a "Disable all" click already counts in
// the same frame.
void toolbar(LauncherModel* m, const LauncherTheme* t) {
    const VantorLauncherCModProvider* p = m->mod_provider;
    if (p->feature_count && p->feature_get && p->feature_enable) {
        if (ImGui::Button("Disable all")) mod_disable_all(m);
        hover_text("Disable every installed mod feature");
        ImGui::SameLine();
    }
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", "Search features, groups, packages...", m->mod_search,
                             sizeof m->mod_search);
    // This line shows successes as well as failures, such as the message mod_disable_all leaves
    // when it is done.
    if (m->mod_error[0]) text_wrapped_coloured(theme_colour(t->warn), m->mod_error);
}

void feature_list(LauncherModel* m, const LauncherTheme* t, const std::vector<Item>& items, int visible, float h) {
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Border, theme_colour(t->border));
    // Border size and colour are read when the child window begins, so they can be popped right
    // after it and do not leak into nested widgets.
    ImGui::BeginChild("##mod_feature_list", ImVec2(330, h), true);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    bool open = true;
    const char* group = nullptr;
    for (const Item& it : items) {
        // A heading is opened when the group differs from the previous row's. `group` points into
        // `items`, which does not change during the loop.
        if (!group || std::strcmp(group, it.f.group) != 0) {
            group = it.f.group;
            // Forces groups open on each frame while a search is active, so matches cannot sit
            // inside a collapsed heading.
            if (m->mod_search[0]) ImGui::SetNextItemOpen(true);
            // ImGui takes the id from the part after "###". A feature without a group goes under
            // "General", because an empty label would leave the heading blank.
            std::string label = group[0] ? std::string(group) + "###" + group : std::string("General###general");
            open = ImGui::CollapsingHeader(label.c_str(), ImGuiTreeNodeFlags_DefaultOpen);
        }
        // `open` keeps the last heading's state, so a collapsed group skips its rows until the
        // next group starts.
        if (!open) continue;
        // The checkboxes share one label, so the provider index tells them apart. Unlike the list
        // position, it does not shift when the search narrows the list.
        ImGui::PushID(it.index);
        bool on = it.f.enabled != 0;
        // `on` is a local copy. If the switch is refused, the next frame reads the provider's
        // state again and the box shows that.
        if (ImGui::Checkbox("##enabled", &on)) change_mod_feature(m, it.f, on);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s %s\n%s%s%s", on ? "Disable" : "Enable", it.f.name, it.f.description,
                              it.f.note[0] ? "\n" : "", it.f.note);
        if (it.f.channel == 1 || it.f.channel == 2) {
            ImGui::SameLine();
            text_coloured(theme_colour(it.f.channel == 1 ? t->warn : t->highlight), it.f.channel == 1 ? "EXP" : "DEV");
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s\n%s", channel_word(it.f.channel), channel_note(it.f.channel));
        }
        ImGui::SameLine();
        char row[400];
        // Two lines: the name, then the package with its version, for example "Widescreen" over
        // "Camera pack  1.2". The package id stands in for a missing package name, and overlong
        // text is cut to the buffer.
        std::snprintf(row, sizeof row, "%s\n%s%s%s", it.f.name, it.f.package_name[0] ? it.f.package_name : it.f.package_id,
                      it.f.package_version[0] ? "  " : "", it.f.package_version);
        if (ImGui::Selectable(row, it.index == m->mod_feature_selection, 0, ImVec2(0, 44)))
            m->mod_feature_selection = it.index;
        ImGui::PopID();
    }
    if (items.empty())
        text_coloured(theme_colour(t->text_muted), visible > 0 ? "No matching features." : "No mod features installed.");
    ImGui::EndChild();
}

void feature_details(LauncherModel* m, const LauncherTheme* t, int visible, float h) {
    const VantorLauncherCModProvider* p = m->mod_provider;
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Border, theme_colour(t->border));
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0, h), true);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    VantorLauncherCModFeature f{};
    // Checked again although listed_items has just settled the selection, because a checkbox in
    // the list may have changed things since. A hidden feature can be listed only while enabled,
    // so switching it off there unlists it before this pane is drawn.
    if (visible < 1 || !p->feature_get(p->user, m->mod_feature_selection, &f) || !launcher_mod_feature_listed(p, &f) ||
        launcher_mod_builtin_package(f.package_id)) {
        text_coloured(theme_colour(t->text_muted), "Install or select a feature to configure it.");
        // ImGui requires EndChild for every BeginChild, so the early return needs its own.
        ImGui::EndChild();
        return;
    }
    text_coloured(theme_colour(t->highlight), f.name);
    if (m->game && m->game->quick_controls && p->feature_set_quick) {
        bool quick = f.quick != 0;
        // The provider is called only in the frame of the click, with the value the checkbox has
        // just written to `quick`.
        if (ImGui::Checkbox("Show in Quick Mods", &quick) && !p->feature_set_quick(p->user, f.package_id, f.id, quick))
            mod_note_error(m);
    }
    if (f.channel == 1 || f.channel == 2) {
        ImGui::SameLine();
        text_coloured(theme_colour(f.channel == 1 ? t->warn : t->highlight), channel_word(f.channel));
    }
    if (f.group[0]) {
        ImGui::SameLine();
        text_coloured(theme_colour(t->text_muted), f.group);
    }
    char from[300];
    std::snprintf(from, sizeof from, "%s %s%s%s", "From", f.package_name[0] ? f.package_name : f.package_id,
                  f.package_version[0] ? " " : "", f.package_version);
    text_coloured(theme_colour(t->text_muted), from);
    if (f.channel == 1 || f.channel == 2)
        text_wrapped_coloured(theme_colour(f.channel == 1 ? t->warn : t->highlight), channel_note(f.channel));
    if (f.description[0]) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(f.description);
        ImGui::PopTextWrapPos();
    }
    if (f.camera_controls) {
        ImGui::Separator();
        text_coloured(theme_colour(t->accent), "3D camera controls");
        text_wrapped_coloured(theme_colour(t->text_muted),
                              f.enabled ? "This mod adds live camera input. Review the current right-stick and keyboard "
                                          "bindings before playing."
                                        : "Enable this feature to expose its camera bindings on the Controller page.");
        // Enabled is tested first, so the button is not even drawn for a disabled feature; the
        // text above says to enable it.
        if (f.enabled && ImGui::Button("Review Camera Bindings")) launcher_model_open_config(m, 0);
    }
    draw_mod_feature_files(m, t, f);
    if (f.note[0]) text_wrapped_coloured(theme_colour(t->text_muted), f.note);
    const std::vector<ModValidationLine> findings = mod_validation_lines(p, f.package_id, f.id);
    if (!findings.empty()) {
        text_coloured(theme_colour(t->accent), "Validation");
        ImGui::Separator();
        for (const ModValidationLine& l : findings)
            text_wrapped_coloured(theme_colour(l.error ? t->warn : t->text_muted), l.text.c_str());
    }
    if (f.option_count > 0) {
        ImGui::Separator();
        std::string group = "\x01";  // no option group has this text: the first option opens a heading
        for (int i = 0; i < f.option_count; ++i) {
            VantorLauncherCModOption o{};
            // An option that cannot be read is skipped without touching `group`, so it neither
            // opens nor closes a heading.
            if (!p->feature_option_get(p->user, f.package_id, f.id, i, &o)) continue;
            // A heading appears whenever the group changes from the previous option. Groups "",
            // "", "Audio" give "Configuration" once, then "Audio". Options are not sorted here, so
            // a group the provider splits up gets its heading twice.
            if (group != o.group) {
                group = o.group;
                text_coloured(theme_colour(t->accent), o.group[0] ? o.group : "Configuration");
                ImGui::Separator();
            }
            draw_mod_feature_option(m, t, f, o);
        }
    }
    ImGui::EndChild();
}

}  // namespace

// Turns each readable diagnostic into one to three lines: the message, then the resource and the
// related feature if they are given. A provider without the diagnostic slots gives an empty list,
// and the details pane then leaves out the section.
std::vector<ModValidationLine> mod_validation_lines(const VantorLauncherCModProvider* p, const char* package,
                                                    const char* feature) {
    std::vector<ModValidationLine> out;
    if (!p || !p->diagnostic_count || !p->diagnostic_get || !package || !feature) return out;
    const int n = p->diagnostic_count(p->user, package, feature);
    for (int i = 0; i < n; ++i) {
        VantorLauncherCModDiagnostic d{};
        if (!p->diagnostic_get(p->user, package, feature, i, &d)) continue;
        // Provider texts are fixed-size fields: never trust them to be terminated.
        d.message[sizeof d.message - 1] = d.resource[sizeof d.resource - 1] = '\0';
        d.related_package[sizeof d.related_package - 1] = d.related_feature[sizeof d.related_feature - 1] = '\0';
        // Severity 2 marks an error and gets the warning colour; other severities are muted. The
        // two follow-up lines are never errors themselves.
        out.push_back({d.message, d.severity == 2});
        char line[400];
        if (d.resource[0]) {
            std::snprintf(line, sizeof line, "Resource: %s", d.resource);
            out.push_back({line, false});
        }
        // The related package is shown only along with a related feature: "Also involved: pack /
        // feature", or the feature alone when no package is named.
        if (d.related_feature[0]) {
            std::snprintf(line, sizeof line, "Also involved: %s%s%s", d.related_package,
                          d.related_package[0] ? " / " : "", d.related_feature);
            out.push_back({line, false});
        }
    }
    return out;
}

bool launcher_mod_builtin_package(const char* id) {
    if (!id) return false;
    for (const char* b : kBuiltinPackages)
        if (std::strcmp(b, id) == 0) return true;
    return false;
}

// Narrower than "not listed": a hidden, disabled feature is unlisted even if the provider does not
// hide hidden ones, yet it is not concealed. mod_disable_all uses this test to leave concealed
// features as they are.
int launcher_mod_feature_concealed(const VantorLauncherCModProvider* p, const VantorLauncherCModFeature* f) {
    return f && f->hidden && p && p->hide_hidden_features ? 1 : 0;
}

// A hidden feature still shows while it is enabled, unless the provider hides hidden ones, so the
// user can find it and switch it off.
int launcher_mod_feature_listed(const VantorLauncherCModProvider* p, const VantorLauncherCModFeature* f) {
    if (!f) return 0;
    if (!f->hidden) return 1;
    if (p && p->hide_hidden_features) return 0;
    return f->enabled ? 1 : 0;
}

// Compares group, name, package id and id in turn; the first difference decides. Equal features
// give false, as the sort requires. strcmp compares bytes, so an empty group comes first and
// "Zoom" sorts before "audio".
bool mod_feature_less(const VantorLauncherCModFeature& a, const VantorLauncherCModFeature& b) {
    for (const auto& [x, y] : {std::pair<const char*, const char*>{a.group, b.group}, {a.name, b.name},
                               {a.package_id, b.package_id}, {a.id, b.id}}) {
        const int c = std::strcmp(x, y);
        if (c) return c < 0;
    }
    return false;
}

// Looks for the whole query as one piece of text, not word by word. The channel word is part of
// the searched text, so "experimental" finds the features of channel 1.
bool mod_feature_matches(const char* query, const VantorLauncherCModFeature& f) {
    if (!query || !*query) return true;
    std::string hay = std::string(f.name) + " " + f.id + " " + f.group + " " + f.description + " " + f.package_name +
                      " " + f.package_id + " " + f.note;
    if (f.channel == 1 || f.channel == 2) hay += std::string(" ") + channel_word(f.channel);
    return lower(hay).find(lower(query)) != std::string::npos;
}

bool mod_disable_all(LauncherModel* m) {
    const VantorLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return false;
    // Every feature is read before the first one is switched, so a failed read returns with
    // nothing changed. A negative count is taken as zero.
    std::vector<VantorLauncherCModFeature> all(static_cast<size_t>(std::max(0, p->feature_count(p->user))));
    for (size_t i = 0; i < all.size(); ++i)
        if (!p->feature_get(p->user, static_cast<int>(i), &all[i])) {
            mod_note_error(m);
            return false;
        }
    // Holds pointers into `all`, which must not be resized from here on.
    std::vector<const VantorLauncherCModFeature*> switched;
    for (const VantorLauncherCModFeature& f : all) {
        if (launcher_mod_builtin_package(f.package_id) || launcher_mod_feature_concealed(p, &f) || !f.enabled) continue;
        if (p->feature_enable(p->user, f.package_id, f.id, 0)) {
            switched.push_back(&f);
            continue;
        }
        char why[256] = "";
        // The reason is copied before the rollback, since the enable calls below may replace the
        // provider's error text.
        if (p->error) lm_copy_text(why, sizeof why, p->error(p->user));
        // Switches back on, last one first, the features this call had switched off. If the third
        // of three is refused, the second is restored and then the first.
        for (auto it = switched.rbegin(); it != switched.rend(); ++it) p->feature_enable(p->user, (*it)->package_id, (*it)->id, 1);
        if (why[0])
            lm_copy_text(m->mod_error, sizeof m->mod_error, why);
        else
            mod_note_error(m);
        return false;
    }
    mod_recheck_bios(m);
    lm_copy_text(m->mod_error, sizeof m->mod_error, "All mod features disabled. Changes apply on PLAY.");
    return true;
}

// True for a game that offers a ROM patch, even with no mod provider. Otherwise the provider must
// be able to list and install packages, or have at least one feature that the list would show
// before any search.
bool mods_view_available(const LauncherModel* m) {
    if (m && m->game && m->game->offers_rom_patch) return true;
    const VantorLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    // A provider that installs packages is worth the view before any is installed.
    if (mod_packages_offered(p) && p->install) return true;
    if (!has_feature_slots(p)) return false;
    VantorLauncherCModFeature f{};
    const int n = p->feature_count(p->user);
    // Uses the same two tests as listed_items, so the view is not offered for built-in or unlisted
    // features alone.
    for (int i = 0; i < n; ++i)
        if (p->feature_get(p->user, i, &f) && !launcher_mod_builtin_package(f.package_id) &&
            launcher_mod_feature_listed(p, &f))
            return true;
    return false;
}

void draw_mods_view(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    // Drawn ahead of the provider test, because patching a ROM does not depend on a mod provider.
    if (m->game && m->game->offers_rom_patch) {
        draw_rom_patch(m, t);
        ImGui::Dummy(ImVec2(0, 8));
    }
    if (!m->mod_provider) return;
    const bool packages = mod_packages_offered(m->mod_provider);
    if (!has_feature_slots(m->mod_provider)) {
        // Without the feature slots the packages page is the only one, and the flag is set to
        // match what is on screen.
        m->mods_show_packages = 1;
        draw_mod_packages(m, t);
        return;
    }
    // When packages cannot be listed the flag is not looked at, so a value left at 1 does not
    // block the features page.
    if (packages) {
        if (ImGui::RadioButton("Features", m->mods_show_packages == 0)) m->mods_show_packages = 0;
        ImGui::SameLine();
        if (ImGui::RadioButton("Installed packages", m->mods_show_packages != 0)) m->mods_show_packages = 1;
        if (m->mods_show_packages) {
            draw_mod_packages(m, t);
            return;
        }
    }
    toolbar(m, t);
    int visible = 0, first = -1;
    bool selection_visible = false;
    const std::vector<Item> items = listed_items(m, &visible, &first, &selection_visible);
    // Both panes get the same height: what is left of the window, but at least 120. With 80 left
    // they are 120 high and run past the visible area.
    const float h = std::max(120.0f, ImGui::GetContentRegionAvail().y);
    feature_list(m, t, items, visible, h);
    ImGui::SameLine();
    feature_details(m, t, visible, h);
}
