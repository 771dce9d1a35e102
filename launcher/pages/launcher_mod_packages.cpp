// Installed-packages page of the Mods view (see the header).
#include "launcher/pages/launcher_mod_packages.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/shell/launcher_picker.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_mods_view.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_mod_options.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

// Draws the page in a fixed order: install button and search field, then the package list, then
// the details of the selected package. The provider's callbacks hold the real state and are read
// again each frame, while the model keeps the search text, the message line and the selection,
// which is a provider index. The list runs before the details because it may correct that
// selection. Depending on the provider, the details either switch and configure the package here
// or point to the Features page. This title also serves as the popup's id, so opening and drawing
// must use the same text.
constexpr const char* kRemoveTitle = "Remove mod package?";

// Folds ASCII letters only. Bytes of multi-byte UTF-8 characters pass unchanged, so accented
// letters still match by exact case.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A null and an empty extension both fall back to the default one.
const char* extension_of(const VantorLauncherCModProvider* p) {
    return p->package_extension && *p->package_extension ? p->package_extension : ".dareru";
}

// Only web links open: a package's manifest is not trusted to start other programs.
void open_link(const char* url) {
    // The comparison is case-sensitive and wants the full prefix; any other address is ignored
    // without a message.
    if (std::strncmp(url, "https://", 8) == 0 || std::strncmp(url, "http://", 7) == 0) SDL_OpenURL(url);
}

void link_text(const LauncherTheme* t, const char* text, const char* url) {
    text_coloured(theme_colour(t->accent), text);
    // Hover and click are tested on the text just drawn, so nothing may be drawn between. The
    // tooltip shows the full address before anyone clicks.
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", url);
    }
    if (ImGui::IsItemClicked()) open_link(url);
}

void install_button(LauncherModel* m) {
    const VantorLauncherCModProvider* p = m->mod_provider;
    // A package is a ZIP archive whatever its name, so one that arrives as a plain ".zip" is
    // offered too, and the button names both.
    const bool default_kind = std::strcmp(extension_of(p), ".dareru") == 0;
    char label[96];
    std::snprintf(label, sizeof label, "%s %s%s", "Install", extension_of(p), default_kind ? " / .zip" : "");
    if (!ImGui::Button(label)) return;
    // The button is shown even without an install callback; pressing it then only reports the
    // error.
    if (!p->install) {
        mod_note_error(m);
        return;
    }
    const std::string pattern = std::string("*") + extension_of(p);
    std::vector<std::string> patterns{pattern};
    if (default_kind) patterns.push_back("*.zip");
    const char* description = p->package_description && *p->package_description ? p->package_description
                              : default_kind ? "Ambertide mod package (.dareru, .zip)"
                                             : "Ambertide mod package";
    // The callback keeps copies of the pointers m and p, not of what they point to, so both
    // objects must still exist when it is called.
    ui_pick_file(m, "Install Mod Package", std::move(patterns), description, [m, p](const char* path) {
        // No path means nothing was picked, and any earlier message stays.
        if (!path) return;
        if (p->install(p->user, path))
            lm_copy_text(m->mod_error, sizeof m->mod_error, "Package installed. Changes apply when you press PLAY.");
        else
            mod_note_error(m);
    });
}

// Leaves the child window open: each caller must reach EndChild on every path, whatever BeginChild
// returned. The style is popped straight away so that it shapes this border and not the contents.
void bordered_child(const char* id, ImVec2 size, const LauncherTheme* t) {
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Border, theme_colour(t->border));
    ImGui::BeginChild(id, size, true);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

// A provider without the feature slots switches and configures packages whole, on this page.
bool package_mode(const VantorLauncherCModProvider* p) {
    // One missing slot out of the five is enough to put the provider in package mode.
    return !(p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable && p->feature_set_option);
}

// Reads package k and says whether this page may show it: the provider must deliver it, its
// features must not all be hidden, and it must not be built in. The index is the provider's own,
// so skipped packages leave gaps in the numbers seen here.
bool fetch(const VantorLauncherCModProvider* p, int k, VantorLauncherCModPackage* out) {
    // Cleared first, so fields the provider leaves alone read as empty.
    std::memset(out, 0, sizeof *out);
    return p->package_get(p->user, k, out) && launcher_mod_package_listed(p, out->id) &&
           !launcher_mod_builtin_package(out->id);
}

void package_list(LauncherModel* m, const LauncherTheme* t, float h) {
    const VantorLauncherCModProvider* p = m->mod_provider;
    bordered_child("##mod_list", ImVec2(300, h), t);
    const int n = p->package_count(p->user);
    int first = -1, drawn = 0;
    bool selection_listed = false;
    VantorLauncherCModPackage pkg;
    for (int k = 0; k < n; ++k) {
        if (!fetch(p, k, &pkg)) continue;
        // Both first and selection_listed are settled before the search filter, so they describe
        // all listable packages and not just the matching ones.
        if (first < 0) first = k;
        if (k == m->mod_package_selection) selection_listed = true;
        if (!mod_text_matches(m->mod_search, pkg)) continue;
        ++drawn;
        // Two packages may carry the same row text; the index keeps their ids apart.
        ImGui::PushID(k);
        char row[256];
        std::snprintf(row, sizeof row, "%s\n%s%s", pkg.name[0] ? pkg.name : pkg.id, pkg.version,
                      package_mode(p) ? (pkg.enabled ? "  [enabled]" : "  [disabled]") : "");
        if (ImGui::Selectable(row, k == m->mod_package_selection, 0, ImVec2(0, 52))) m->mod_package_selection = k;
        if (pkg.has_note) text_wrapped_coloured(theme_colour(t->warn), pkg.note);
        ImGui::PopID();
    }
    if (drawn == 0) text_coloured(theme_colour(t->text_muted), "No matching packages.");
    // The search alone never moves the selection; a package that is gone does.
    if (first >= 0 && !selection_listed) m->mod_package_selection = first;
    ImGui::EndChild();
}

// Draws the author text in pieces, the linked ones clickable. The offsets are half-open ranges
// into pkg.author, and zero spacing makes the pieces read as one line. At most 32 pieces are
// drawn.
void author_line(const LauncherTheme* t, const VantorLauncherCModPackage& pkg) {
    text_coloured(theme_colour(t->text_muted), "by: ");
    ModAuthorPiece pieces[32];
    const int n = mod_author_pieces(pkg.author, pkg.links, pkg.link_count, pieces, 32);
    for (int i = 0; i < n; ++i) {
        ImGui::SameLine(0, 0);
        const std::string text(pkg.author + pieces[i].begin, pkg.author + pieces[i].end);
        if (pieces[i].link >= 0)
            link_text(t, text.c_str(), pkg.links[pieces[i].link].url);
        else
            text_coloured(theme_colour(t->text_muted), text.c_str());
    }
}

// Appears only if the provider has all three version callbacks and there are at least two versions
// to choose from. It continues the current line, so it must follow another item.
void versions(LauncherModel* m, const VantorLauncherCModPackage& pkg) {
    const VantorLauncherCModProvider* p = m->mod_provider;
    if (!p->version_count || !p->version_get || !p->select) return;
    const int n = p->version_count(p->user, pkg.id);
    if (n <= 1) return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170);
    if (ImGui::BeginCombo("##mod_version", pkg.version)) {
        for (int i = 0; i < n; ++i) {
            VantorLauncherCModVersion v{};
            if (!p->version_get(p->user, pkg.id, i, &v)) continue;
            ImGui::PushID(i);
            // The order of the tests matters: select runs only after a click on a version that is
            // not already active, and the error is noted only when it returns 0.
            if (ImGui::Selectable(v.version, v.selected != 0) && !v.selected && !p->select(p->user, pkg.id, v.version))
                mod_note_error(m);
            if (v.selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    hover_text("Select an installed version (rollback)");
}

// Draws both the button and its confirmation popup, so it must be called each frame while the
// popup is open. OpenPopup and BeginPopupModal stay at the same id level, or the popup would not
// be found.
void remove_button(LauncherModel* m, const VantorLauncherCModPackage& pkg) {
    if (!pkg.removable) return;
    const VantorLauncherCModProvider* p = m->mod_provider;
    ImGui::SameLine();
    if (ImGui::Button("Remove")) ImGui::OpenPopup(kRemoveTitle);
    if (!ImGui::BeginPopupModal(kRemoveTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text("Remove %s %s from this installation?", pkg.name[0] ? pkg.name : pkg.id, pkg.version);
    if (ImGui::Button("Cancel", ImVec2(110, 0))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (ImGui::Button("Remove", ImVec2(110, 0))) {
        if (p->remove && p->remove(p->user, pkg.id, pkg.version)) {
            // Steps back to the neighbour: removing index 3 selects 2, and 0 stays 0. If that one
            // cannot be listed, package_list picks the first that can on its next run.
            if (m->mod_package_selection > 0) --m->mod_package_selection;
        } else {
            mod_note_error(m);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// One option of a package switched whole: the label and its control, the change sent at once.
void package_option(LauncherModel* m, const VantorLauncherCModPackage& pkg, const VantorLauncherCModOption& o) {
    const VantorLauncherCModProvider* p = m->mod_provider;
    // An option without a label is shown by its id.
    const char* label = o.label[0] ? o.label : o.id;
    char out[128] = "";
    bool changed = false;
    ImGui::PushID(o.id);
    if (o.disabled) ImGui::BeginDisabled();
    // The type picks the control: 0 a checkbox, 1 a list of choices, 3 a text field, and any other
    // value the integer editor. Each writes the new value as text into out and sets changed.
    if (o.type == 0) {
        // Only the exact text "true" counts as on.
        bool on = std::strcmp(o.value, "true") == 0;
        if (ImGui::Checkbox(label, &on)) changed = std::snprintf(out, sizeof out, "%s", on ? "true" : "false") > 0;
    } else {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(label);
        ImGui::SameLine(260);
        ImGui::SetNextItemWidth(230);
        if (o.type == 1) {
            // Starts as the raw value, so a value that matches no choice is still shown.
            std::string preview = o.value;
            VantorLauncherCModChoice c{};
            for (int i = 0; p->choice_get && i < o.choice_count; ++i)
                if (p->choice_get(p->user, pkg.id, o.id, i, &c) && std::strcmp(c.value, o.value) == 0)
                    preview = c.label[0] ? c.label : c.value;
            if (ImGui::BeginCombo("##choice", preview.c_str())) {
                for (int i = 0; p->choice_get && i < o.choice_count; ++i) {
                    c = VantorLauncherCModChoice{};
                    if (!p->choice_get(p->user, pkg.id, o.id, i, &c)) continue;
                    ImGui::PushID(i);
                    if (ImGui::Selectable(c.label[0] ? c.label : c.value, std::strcmp(c.value, o.value) == 0))
                        changed = std::snprintf(out, sizeof out, "%s", c.value) >= 0;
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
        } else if (o.type == 3) {
            changed = draw_mod_text_option(o, out) != 0;
        } else {
            changed = draw_mod_integer_option(o, out) != 0;
        }
    }
    if (o.description[0]) hover_text(o.description, 420);
    if (o.disabled) ImGui::EndDisabled();
    ImGui::PopID();
    // Comes after the id and disabled scopes are closed, so returning here leaves ImGui's stacks
    // balanced. A disabled option never sends a value, whatever its control reports.
    if (!changed || o.disabled) return;
    // A missing callback is reported like a refused change. The BIOS check below runs in either
    // case.
    if (!p->set_option || !p->set_option(p->user, pkg.id, o.id, out)) mod_note_error(m);
    mod_recheck_bios(m);
}

// Lists the options under group headings. A heading opens when the group differs from that of the
// last option drawn, so groups in the order A, A, B, A give three headings: A, B, A.
void package_options(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCModPackage& pkg) {
    const VantorLauncherCModProvider* p = m->mod_provider;
    if (!p->option_get) return;
    std::string group = "\x01";  // no option group has this text: the first option opens a heading
    for (int i = 0; i < pkg.option_count; ++i) {
        VantorLauncherCModOption o{};
        if (!p->option_get(p->user, pkg.id, i, &o)) continue;
        if (m->mod_search[0]) {
            // The search looks at the option as if it were a package named by its label.
            VantorLauncherCModPackage as = pkg;
            std::snprintf(as.name, sizeof as.name, "%s", o.label);
            // The copy keeps the package's own id and author, so a query that matches either of
            // them keeps every option visible.
            lm_copy_text(as.description, sizeof as.description, (std::string(o.description) + " " + o.group).c_str());
            if (!mod_text_matches(m->mod_search, as)) continue;
        }
        // Comes after the search filter, so a group with no matching option gets no heading.
        if (group != o.group) {
            group = o.group;
            ImGui::Spacing();
            text_coloured(theme_colour(t->accent), o.group[0] ? o.group : "General");
            ImGui::Separator();
        }
        ImGui::PushID(i);
        package_option(m, pkg, o);
        ImGui::PopID();
    }
}

void package_details(LauncherModel* m, const LauncherTheme* t, float h) {
    const VantorLauncherCModProvider* p = m->mod_provider;
    bordered_child("##mod_detail", ImVec2(0, h), t);
    VantorLauncherCModPackage pkg;
    // The selection is only an index and may point at nothing listable. The child window must
    // still be closed before leaving.
    if (!fetch(p, m->mod_package_selection, &pkg)) {
        text_coloured(theme_colour(t->text_muted), "Install or select a package to configure it.");
        ImGui::EndChild();
        return;
    }
    text_coloured(theme_colour(t->highlight), pkg.name[0] ? pkg.name : pkg.id);
    ImGui::SameLine();
    text_coloured(theme_colour(t->text_muted), pkg.version);
    if (pkg.author[0]) author_line(t, pkg);
    if (pkg.description[0]) ImGui::TextWrapped("%s", pkg.description);
    if (pkg.source_url[0]) {
        text_coloured(theme_colour(t->text_muted), "Source: ");
        ImGui::SameLine(0, 0);
        link_text(t, pkg.source_name[0] ? pkg.source_name : "Project page", pkg.source_url);
    }
    if (pkg.license[0]) {
        char line[96];
        std::snprintf(line, sizeof line, "License: %s", pkg.license);
        text_coloured(theme_colour(t->text_muted), line);
    }
    const bool whole = package_mode(p);
    if (whole) {
        // The checkbox edits a local copy; the next frame reads the state from the provider again,
        // so a refused change does not stick.
        bool on = pkg.enabled != 0;
        if (ImGui::Checkbox("Enabled", &on)) {
            if (!p->enable || !p->enable(p->user, pkg.id, on ? 1 : 0)) mod_note_error(m);
            mod_recheck_bios(m);
        }
    }
    // Both calls continue on the same line as the item before them, so they come ahead of the
    // separator.
    versions(m, pkg);
    remove_button(m, pkg);
    ImGui::Separator();
    if (whole)
        package_options(m, t, pkg);
    else
        text_coloured(theme_colour(t->text_muted), "Switch and configure this package's features on the Features page.");
    ImGui::EndChild();
}

}  // namespace

// Guards the whole page: the list and fetch call package_count and package_get without testing
// them again.
bool mod_packages_offered(const VantorLauncherCModProvider* p) { return p && p->package_count && p->package_get; }

// A plain substring search, not a search by words. The spaces keep the end of one field from
// running into the next: name "Sky" and id "sky2" do not match "skysky". A null or empty query
// matches everything.
bool mod_text_matches(const char* query, const VantorLauncherCModPackage& p) {
    if (!query || !*query) return true;
    const std::string hay = std::string(p.name) + " " + p.id + " " + p.author + " " + p.description;
    return lower(hay).find(lower(query)) != std::string::npos;
}

// Hides a package only when the provider asks for it and every feature found for that package is
// hidden. Two hidden features give 0, one hidden and one visible give 1, and a package without
// features gives 1. A null argument or missing feature callback also means listed.
int launcher_mod_package_listed(const VantorLauncherCModProvider* p, const char* package_id) {
    if (!p || !p->feature_count || !p->feature_get || !package_id || !p->hide_hidden_features) return 1;
    const int n = p->feature_count(p->user);
    bool any = false;
    for (int i = 0; i < n; ++i) {
        VantorLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        if (!p->feature_get(p->user, i, &f) || std::strcmp(f.package_id, package_id) != 0) continue;
        if (!f.hidden) return 1;
        any = true;
    }
    return any ? 0 : 1;
}

// Splits the author text into plain and linked pieces, in order and without gaps. For "red and
// blue" with the label "blue" as link 0 it writes {0, 8, -1} and {8, 12, 0} and returns 2. Once
// max pieces are written the rest of the text is left out.
int mod_author_pieces(const char* author, const VantorLauncherCModAuthorLink* links, int link_count,
                      ModAuthorPiece* out, int max) {
    if (!author || !out || max <= 0) return 0;
    const int len = static_cast<int>(std::strlen(author));
    // A null link array or a negative count leaves no links, so the text comes back as one plain
    // piece. At most 8 links are looked at.
    link_count = links ? std::clamp(link_count, 0, 8) : 0;
    int n = 0, at = 0;
    while (at < len && n < max) {
        // The earliest label from here on; at the same place the one listed first wins.
        int best = -1, best_at = len;
        for (int k = 0; k < link_count; ++k) {
            // An empty label would match at every position and at would never advance, filling out
            // with empty pieces. A label without an address has nothing to open.
            if (!links[k].label[0] || !links[k].url[0]) continue;
            const char* hit = std::strstr(author + at, links[k].label);
            if (hit && hit - author < best_at) {
                best_at = static_cast<int>(hit - author);
                best = k;
            }
        }
        // No label is left in the remaining text, so it all becomes one plain piece.
        if (best < 0) {
            out[n++] = {at, len, -1};
            break;
        }
        if (best_at > at) out[n++] = {at, best_at, -1};
        // The plain piece may have taken the last slot; without this check the linked one would be
        // written past the end of out.
        if (n >= max) break;
        const int end = best_at + static_cast<int>(std::strlen(links[best].label));
        out[n++] = {best_at, end, best};
        at = end;
    }
    return n;
}

// Does nothing without a model, a theme or a provider that can list packages. The search field
// writes straight into the model, so the list and options below filter by the new text in the same
// frame.
void draw_mod_packages(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t || !mod_packages_offered(m->mod_provider)) return;
    install_button(m);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", "Search mods and options...", m->mod_search, sizeof m->mod_search);
    if (m->mod_error[0]) {
        // Wrapped beside the search field: a failure's advice comes after its reason and must
        // not run off the window.
        ImGui::SameLine();
        text_wrapped_coloured(theme_colour(t->warn), m->mod_error);
    }
    // Both panes share this height, which stays at 120 or more even when the window leaves less
    // room.
    const float h = std::max(120.0f, ImGui::GetContentRegionAvail().y);
    package_list(m, t, h);
    ImGui::SameLine();
    package_details(m, t, h);
}
