// The lobby's files and mods agreement: the host picks the room's mods from the local catalogue,
// a guest sees the host's plan, what is missing locally and can fetch it from the host; every
// player selects the files the plan's features need ("Mod files needed"). Fetching a host's mod
// runs its code here, so it happens only after the player confirms the exact packages, and only
// as the package whose digest the host announced (the client installs nothing else).
#include <imgui.h>
#include "launcher/pages/pages_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_netplay_model.h"
#include "launcher/pages/launcher_lobby.h"
#include "launcher/pages/launcher_mod_packages.h"
#include "launcher/pages/launcher_mods_view.h"
#include "launcher/pages/launcher_netplay_pages.h"
#include "launcher/pages/launcher_netplay_ui.h"
#include "launcher/shell/launcher_mod_options.h"
#include "launcher/shell/launcher_picker.h"
#include "platform/text_number.h"

namespace {

// Key of the list of files still to be selected, as the previous frame saw it.
// draw_lobby_mod_files_popup compares the new key with it, so an unchanged list does not bring
// back a popup the player has put off with Later.
std::string s_lobby_files_seen;
// The wish to have "Mod files needed" open, kept apart from ImGui's own popup state. It can stay
// true while a file picker holds the popup back, and clearing it closes a popup that is already
// showing.
bool s_lobby_files_open = false;
// The plan entries the player chose to fetch, waiting for the confirmation.
std::vector<int> s_confirm_entries;
// Set by ask_to_fetch and cleared by either button of confirm_popup. While it is true the popup is
// opened again on each frame that does not find it open.
bool s_confirm_open = false;

// Cuts text at sep and drops empty pieces, so "a;;b;" gives "a" and "b". A null text gives an
// empty list.
std::vector<std::string> split(const char* text, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = text ? text : ""; ; ++p) {
        // The end of the string takes the same branch as a separator, which stores the last piece
        // before the loop stops.
        if (*p == sep || !*p) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            if (!*p) break;
        } else {
            cur += *p;
        }
    }
    return out;
}

// Reads plan entry i into e and returns false when the client has no plan_get or refuses the
// index. Callers skip the entry on false, because the text fields are terminated only on success.
bool fetch_entry(const VantorLauncherCNetplayCallbacks* np, int i, LobbyPlanEntry* e) {
    *e = LobbyPlanEntry{};
    if (!np->plan_get || !np->plan_get(np->user, i, e)) return false;
    // The strings come in fixed arrays filled by the client. Ending each one here bounds the later
    // %s, strstr, split and provider calls, whatever was written into them.
    e->package_id[95] = e->version[31] = e->name[63] = e->status[95] = e->host_runs[191] = e->features[191] = '\0';
    return true;
}

// Gives the announced digest of entry i as text. It returns true only for exactly 64 hex digits,
// so a short, empty or malformed digest counts as none and the entry gets no download.
bool entry_digest(const VantorLauncherCNetplayCallbacks* np, int i, char (&hex)[65]) {
    hex[0] = '\0';
    if (!np->plan_entry_digest || !np->plan_entry_digest(np->user, i, hex, sizeof hex)) return false;
    hex[64] = '\0';
    return std::strlen(hex) == 64 && text_is_hex(hex);
}

// A download is offered only for a client that checks what it installs, and for entries whose
// digest the host gave.
bool checked_downloads(const VantorLauncherCNetplayCallbacks* np) {
    // The check and the digest call are both required. A client without downloads_offered counts
    // as offering downloads, while one that has it can still say no.
    return np->download_mod_checked && np->plan_entry_digest && (!np->downloads_offered || np->downloads_offered(np->user));
}

// Writes the one message line that draw_lobby_mods_popup shows. fmt must hold exactly one %s for
// arg, and a later note replaces an earlier one.
void note(LauncherModel* m, const char* fmt, const char* arg) {
    std::snprintf(m->mod_error, sizeof m->mod_error, fmt, arg);
}

// Opens the file picker for one resource and hands the chosen path to the provider. The popup
// needs no result from it: the next call of lobby_local_missing_files asks the provider again and
// drops the row once the resource is present.
void pick_resource(LauncherModel* m, const std::string& package, const std::string& feature,
                   const VantorLauncherCModResource& r) {
    const VantorLauncherCModProvider* p = m->mod_provider;
    if (!p || !p->feature_resource_set_path) return;
    const std::vector<std::string> pats = split(r.file_patterns, ';');
    char title[192];
    std::snprintf(title, sizeof title, "Select %s", r.label[0] ? r.label : r.id);
    ui_pick_file(m, title, pats, r.file_description[0] ? r.file_description : nullptr,
                 [m, package, feature, id = std::string(r.id)](const char* path) {
                     // The provider is read from the model again, since it may have changed while
                     // the picker was open. A null path leaves the earlier selection as it was.
                     const VantorLauncherCModProvider* q = m->mod_provider;
                     if (!path || !q || !q->feature_resource_set_path) return;
                     if (!q->feature_resource_set_path(q->user, package.c_str(), feature.c_str(), id.c_str(), path))
                         mod_note_error(m);
                 });
}

// Asks before any host package is fetched; this is the one place that calls download_mod_checked.
// s_confirm_entries holds plan indexes rather than copies, so name, version and digest are read
// from the client on every frame. Its popup ID depends on the window it is called from, which is
// why draw_lobby_mods_popup chooses the place of the call.
void confirm_popup(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCNetplayCallbacks* np) {
    const char* title = "Run mods from this host?";
    if (s_confirm_open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::PushTextWrapPos(520);
    ImGui::TextUnformatted("These mods come from the host and run their code on this computer. Install them only if "
                           "you trust the host. Each one is installed only if it is exactly the package the host "
                           "announced:");
    ImGui::PopTextWrapPos();
    for (int i : s_confirm_entries) {
        LobbyPlanEntry e;
        char hex[65];
        if (!fetch_entry(np, i, &e) || !entry_digest(np, i, hex)) continue;
        ImGui::BulletText("%s %s", e.name[0] ? e.name : e.package_id, e.version);
        // The row shows the first 16 of the 64 digits to keep it short; the download call below
        // receives the whole digest.
        ImGui::TextColored(np_muted(t), "    SHA-256 %.16s\xE2\x80\xA6", hex);
    }
    if (ImGui::Button("Install from host", ImVec2(180, 0))) {
        // Clears the old message first, so that what stands afterwards belongs to this click. If
        // several entries fail, the last one's note remains.
        m->mod_error[0] = '\0';
        for (int i : s_confirm_entries) {
            LobbyPlanEntry e;
            char hex[65];
            if (!fetch_entry(np, i, &e) || !entry_digest(np, i, hex)) continue;
            // 0 means the download was accepted. -2 is reported as a download already running, and
            // any other value as a failed start; the loop goes on to the next entry in each case.
            const int r = np->download_mod_checked(np->user, i, hex);
            if (r == -2) note(m, "Already downloading \xE2\x80\x94 let it finish, then get %s.", e.name);
            else if (r != 0) note(m, "Could not start the download for %s.", e.name);
        }
        s_confirm_entries.clear();
        s_confirm_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        s_confirm_entries.clear();
        s_confirm_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Starts a request by storing the indexes and raising the flag; nothing is downloaded until
// confirm_popup gets its click. An empty list returns early, which avoids a popup with no rows and
// leaves a pending request untouched.
void ask_to_fetch(std::vector<int> entries) {
    if (entries.empty()) return;
    s_confirm_entries = std::move(entries);
    s_confirm_open = true;
}

// Lists the local mod features with a checkbox each, and the options of the enabled ones. It uses
// m->mod_provider without a test, so the caller must have ruled out null, as draw_lobby_mods_popup
// does.
void host_form(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCNetplayCallbacks* np) {
    const VantorLauncherCModProvider* p = m->mod_provider;
    ImGui::TextColored(np_muted(t), "Everyone in this lobby runs the mods you pick here.");
    ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true);
    const int count = p->feature_count ? p->feature_count(p->user) : 0;
    int drawn = 0;
    for (int i = 0; i < count && p->feature_get; ++i) {
        VantorLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f) || !launcher_mod_feature_listed(p, &f)) continue;
        ++drawn;
        // Each row uses the same "##en" label, so the index on the ID stack is what keeps the
        // checkboxes apart.
        ImGui::PushID(i);
        bool on = f.enabled != 0;
        if (ImGui::Checkbox("##en", &on)) {
            // The provider holds the real state and `on` is just a copy for this frame. A refused
            // change therefore shows the old value again on the next frame. The client is told of
            // a changed plan only after the provider has accepted it.
            if (p->feature_enable && p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0)) {
                if (np->plan_changed) np->plan_changed(np->user);
            } else {
                mod_note_error(m);
            }
        }
        ImGui::SameLine();
        if (f.note[0]) {
            ImGui::TextColored(np_muted(t), "!");
            hover_text(f.note);
            ImGui::SameLine();
        }
        ImGui::TextUnformatted(f.name);
        const char* pkg = f.package_name[0] ? f.package_name : f.package_id;
        if (pkg[0] || f.package_version[0]) {
            ImGui::SameLine();
            ImGui::TextColored(np_muted(t), "(%s %s)", pkg, f.package_version);
        }
        if (f.enabled && f.option_count > 0 && p->feature_option_get) {
            ImGui::Indent(24);
            for (int k = 0; k < f.option_count; ++k) {
                VantorLauncherCModOption o{};
                if (p->feature_option_get(p->user, f.package_id, f.id, k, &o)) draw_mod_feature_option(m, t, f, o);
            }
            ImGui::Unindent(24);
        }
        ImGui::Separator();
        ImGui::PopID();
    }
    if (!drawn)
        ImGui::TextColored(np_muted(t), "%s", count > 0 ? "No mods enabled \xE2\x80\x94 vanilla match."
                                                        : "No mod features installed.");
    ImGui::EndChild();
}

// Shows the host's plan with a status and a fetch button per entry, then the totals and the
// download of all missing mods. The rows come from the plan entries while the missing total comes
// from missing_mod_count, so hiding a row does not change the total.
void guest_form(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCNetplayCallbacks* np) {
    ImGui::TextColored(np_muted(t), "The host picks this lobby's mods. You will run this set when the match starts.");
    // Counts from the client are held to 0..256, which bounds the loop below: -1 becomes 0 and
    // 1000 becomes 256.
    const int count = np->plan_count ? std::clamp(np->plan_count(np->user), 0, 256) : 0;
    const int missing = np->missing_mod_count ? std::clamp(np->missing_mod_count(np->user, 0), 0, 256) : 0;
    const int progress = np->download_progress ? np->download_progress(np->user) : -1;
    const bool offered = checked_downloads(np);
    ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), true);
    int rows = 0;
    bool other_dump = false;
    std::vector<int> fetchable;
    for (int i = 0; i < count; ++i) {
        LobbyPlanEntry e;
        if (!fetch_entry(np, i, &e)) continue;
        // Hides installed packages that the launcher does not list. Entries that are not installed
        // always get a row, because the player has to act on them.
        if (e.installed && !launcher_mod_package_listed(m->mod_provider, e.package_id)) continue;
        ++rows;
        char hex[65];
        const bool has_digest = entry_digest(np, i, hex);
        // Collects the indexes for Download All: not installed, and with a valid digest to check
        // against. Installed entries can be fetched again only by their own arrow.
        if (!e.installed && has_digest) fetchable.push_back(i);
        // The disc warning below depends on the word "image" in the client's status text, so
        // rewording that status would silence it.
        if (!e.installed && std::strstr(e.status, "image")) other_dump = true;
        ImGui::PushID(i);
        const int ep = np->plan_entry_progress ? np->plan_entry_progress(np->user, i) : -1;
        ImGui::TextColored(e.installed ? np_good(t) : np_muted(t), "%s", e.installed ? "OK" : "--");
        ImGui::SameLine();
        ImGui::TextUnformatted(e.name[0] ? e.name : e.package_id);
        ImGui::SameLine();
        const char* sep = "";
        const char* status = "";
        // A failed download (-2) outranks the client's status, which outranks the plain "not
        // installed". An installed entry without a status shows just its version.
        if (ep == -2) sep = "  \xE2\x80\x94 ", status = "download failed";
        else if (e.status[0]) sep = "  \xE2\x80\x94 ", status = e.status;
        else if (!e.installed) sep = "  \xE2\x80\x94 ", status = "not installed";
        ImGui::TextColored(np_muted(t), "%s%s%s%s", e.version, sep, status, e.built_in ? "  [built-in]" : "");
        const float side = ImGui::GetTextLineHeight() + 4;
        // Subtracting the larger of the two widths makes the progress bar and the arrow button
        // start in the same column near the right edge.
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - std::max(side, ImGui::GetFrameHeight()));
        // 0 to 99 is a running download, so 42 draws a bar filled to 0.42. Any other value, such
        // as 100, -1 or -2, brings the button back, which lets a failed fetch be tried again.
        if (ep >= 0 && ep <= 99) {
            ImGui::ProgressBar(ep / 100.0f, ImVec2(side, side), "");
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Downloading\xE2\x80\xA6 %d%%", ep);
        } else if (offered && has_digest) {
            // Passes a list of one, so a single row goes through the same confirmation as Download
            // All.
            if (ImGui::ArrowButton("##get", ImGuiDir_Down)) ask_to_fetch({i});
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip(e.installed ? "Get %s %s from the host again (replaces your copy \xE2\x80\x94 use "
                                                "this if the mod is not working)"
                                              : "Download %s %s from the host",
                                  e.name, e.version);
        } else {
            ImGui::BeginDisabled();
            ImGui::ArrowButton("##get", ImGuiDir_Down);
            ImGui::EndDisabled();
            // ImGui reports a disabled item as not hovered unless this flag is given, and without
            // it the reason for the grey button would never appear.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip(offered ? "%s %s: the host did not announce its digest, so it cannot be checked or "
                                            "downloaded"
                                          : "%s %s cannot be downloaded from the host in this build",
                                  e.name, e.version);
        }
        for (const std::string& line : split(e.host_runs, '\n')) {
            ImGui::Indent(24);
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
            ImGui::TextColored(np_muted(t), "host runs: %s", line.c_str());
            ImGui::PopTextWrapPos();
            ImGui::Unindent(24);
        }
        ImGui::Separator();
        ImGui::PopID();
    }
    if (rows == 0) ImGui::TextColored(np_muted(t), "The host has not enabled any mods \xE2\x80\x94 vanilla match.");
    ImGui::EndChild();
    if (rows > 0 && missing == 0) ImGui::TextColored(np_good(t), "You have every mod this lobby needs.");
    if (missing > 0) {
        ImGui::TextColored(np_error(t), "%d mod(s) unavailable. The match cannot start until they are.", missing);
        if (other_dump)
            text_wrapped_coloured(np_error(t), "One or more mods target a different dump of this game than yours. "
                                               "Downloading will not help \xE2\x80\x94 the host and you need the same "
                                               "disc image.", ImGui::GetCursorPosX() + 520);
        if (offered) {
            char text[400];
            std::snprintf(text, sizeof text, "Download All fetches the %d missing mod(s) one after another; the arrow "
                          "beside a row fetches just that one. Downloading runs the host's code on your machine "
                          "\xE2\x80\x94 you are asked to confirm, and only the exact package the host announced is "
                          "installed.", missing);
            text_wrapped_coloured(np_muted(t), text, ImGui::GetCursorPosX() + 520);
            // While a transfer runs, the bar and Cancel take the place of the download button, so
            // a second batch cannot be asked for from here.
            if (progress >= 0 && progress <= 99) {
                ImGui::ProgressBar(progress / 100.0f, ImVec2(320, 0));
                ImGui::SameLine();
                if (ImGui::Button("Cancel", ImVec2(100, 0)) && np->cancel_downloads) np->cancel_downloads(np->user);
            } else if (ImGui::Button(missing == 1 ? "Download" : "Download All", ImVec2(200, 0))) {
                // Mods can be missing while no entry has a usable digest. The click then leaves a
                // message, since ask_to_fetch would ignore the empty list without a word.
                if (fetchable.empty())
                    note(m, "%s", "The download did not start. Leave and re-join to be offered these mods, or install "
                                  "them yourself.");
                else
                    ask_to_fetch(fetchable);
            }
        } else {
            text_wrapped_coloured(np_muted(t), "This build cannot download mods from the host yet. Install them "
                                               "yourself to play. You can stay in the lobby \xE2\x80\x94 the match "
                                               "simply will not start until every player has them.",
                                  ImGui::GetCursorPosX() + 520);
        }
    }
    char err[256] = "";
    if (np->transfer_error && np->transfer_error(np->user, err, sizeof err) && err[0]) {
        err[255] = '\0';
        ImGui::TextColored(np_error(t), "Transfer failed: %s", err);
    }
}

}  // namespace

// Walks plan entries, their comma-separated features and each feature's resources, and returns
// those that are required but not present on this machine. It is empty when the provider or the
// client lacks a needed callback. np itself must not be null.
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel* m, const VantorLauncherCNetplayCallbacks* np) {
    std::vector<LobbyMissingFile> out;
    const VantorLauncherCModProvider* p = m->mod_provider;
    if (!p || !p->feature_resource_count || !p->feature_resource_get || !np->plan_count || !np->plan_get) return out;
    const int count = std::clamp(np->plan_count(np->user), 0, 256);
    for (int i = 0; i < count; ++i) {
        LobbyPlanEntry e;
        // Packages that are not installed are skipped; guest_form deals with those, and their
        // files come up once the package is here.
        if (!fetch_entry(np, i, &e) || !e.installed) continue;
        for (const std::string& feature : split(e.features, ',')) {
            const int n = std::clamp(p->feature_resource_count(p->user, e.package_id, feature.c_str()), 0, 64);
            for (int k = 0; k < n; ++k) {
                VantorLauncherCModResource r{};
                if (!p->feature_resource_get(p->user, e.package_id, feature.c_str(), k, &r)) continue;
                r.label[127] = r.id[95] = '\0';
                if (!r.required || r.present) continue;
                bool dup = false;
                // Rows are merged by label, not by id. If two features ask for a file with the
                // same label, the first gets the row. Once that one is present it is skipped
                // before this test, so the second appears if it still lacks its file.
                for (const LobbyMissingFile& f : out) dup |= !std::strcmp(f.resource.label, r.label);
                if (!dup) out.push_back({e.package_id, feature, e.name, r});
            }
        }
    }
    return out;
}

// Turns "package/feature;package/feature" into readable labels joined by ", ". If p/a requires a
// file labelled "Movie" and p/b requires none, "p/a;p/b" gives "Movie, b". Presence is not looked
// at, so files already selected here are named too. A null model is allowed and leaves the feature
// names.
std::string lobby_files_labels(const LauncherModel* m, const char* files) {
    std::vector<std::string> labels;
    const VantorLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    for (const std::string& item : split(files, ';')) {
        const size_t slash = item.find('/');
        // An item without a slash names no feature and is dropped. The cut is at the first slash,
        // so any further ones stay in the feature name.
        if (slash == std::string::npos) continue;
        const std::string package = item.substr(0, slash), feature = item.substr(slash + 1);
        std::vector<std::string> mine;
        if (p && p->feature_resource_count && p->feature_resource_get) {
            const int n = std::clamp(p->feature_resource_count(p->user, package.c_str(), feature.c_str()), 0, 64);
            for (int k = 0; k < n; ++k) {
                VantorLauncherCModResource r{};
                if (p->feature_resource_get(p->user, package.c_str(), feature.c_str(), k, &r) && r.required) {
                    r.label[127] = '\0';
                    mine.push_back(r.label);
                }
            }
        }
        // With no provider, or no required resource known for it, the feature's own name stands
        // in, so the item does not vanish from the text.
        if (mine.empty()) mine.push_back(feature);
        for (const std::string& l : mine)
            if (std::find(labels.begin(), labels.end(), l) == labels.end()) labels.push_back(l);
    }
    std::string out;
    for (const std::string& l : labels) out += (out.empty() ? "" : ", ") + l;
    return out;
}

// Runs every frame: it rebuilds the list, decides whether the popup should open, and draws it.
// Opening follows a change of the list, so Later lasts until the list grows again.
void draw_lobby_mod_files_popup(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCNetplayCallbacks* np,
                                bool host) {
    const std::vector<LobbyMissingFile> files = lobby_local_missing_files(m, np);
    std::string key;
    for (const LobbyMissingFile& f : files) key += f.package_id + "/" + f.feature_id + "/" + f.resource.id + ";";
    if (key != s_lobby_files_seen) {
        // Opens when the key has become longer than last time. From empty to "p/f/r;" is 0 to 6
        // characters and opens it; selecting a file shortens the key, which is just recorded.
        if (key.size() != s_lobby_files_seen.size() &&
            (key.size() > s_lobby_files_seen.size() || (s_lobby_files_seen.empty() && !key.empty())))
            s_lobby_files_open = true;
        s_lobby_files_seen = key;
    }
    // With nothing left to select the flag drops, and the test after BeginPopupModal closes the
    // popup in this same frame.
    if (files.empty()) s_lobby_files_open = false;
    const char* title = "Mod files needed";
    // Holds the popup back while a file picker is open, and opens it afterwards if the flag is
    // still set.
    if (s_lobby_files_open && !lobby_picker_open() && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    bool open = true;
    if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // Reached by the title bar's close button or by a cleared flag. The rest of the body still
    // draws for this frame, because a begun popup has to run on to EndPopup.
    if (!open || !s_lobby_files_open) {
        s_lobby_files_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::PushTextWrapPos(520);
    ImGui::TextUnformatted(host ? "Mods enabled for this lobby use files from your own copy of other games. Select "
                                  "them before you start the match."
                                : "The host enabled mods that use files from your own copy of other games. Select them "
                                  "so the match can start.");
    for (size_t i = 0; i < files.size(); ++i) {
        const LobbyMissingFile& f = files[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::Separator();
        ImGui::TextUnformatted(f.resource.label);
        ImGui::SameLine();
        ImGui::TextColored(np_muted(t), "(%s)", f.package_name.c_str());
        if (f.resource.description[0]) ImGui::TextColored(np_muted(t), "%s", f.resource.description);
        ImGui::TextColored(np_error(t), "%s", f.resource.status[0] ? f.resource.status : "Not selected");
        // Each listed resource is one the provider does not count as present, so a path here means
        // a file was chosen but is not accepted yet.
        if (ImGui::Button(f.resource.path[0] ? "Change file" : "Select file"))
            pick_resource(m, f.package_id, f.feature_id, f.resource);
        ImGui::PopID();
    }
    ImGui::PopTextWrapPos();
    if (ImGui::Button("Later", ImVec2(120, 0))) {
        s_lobby_files_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Draws the host or guest form and places the confirmation popup. It returns false only when the
// popup is wanted but there is no mod provider, which the forms need.
bool draw_lobby_mods_popup(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCNetplayCallbacks* np,
                           bool host) {
    LauncherNetplayView& n = m->net;
    // The confirmation opens over the Lobby Mods popup while that is open, else on its own.
    if (!n.lobby_mods_open) {
        confirm_popup(m, t, np);
        return true;
    }
    if (!m->mod_provider) return false;
    const char* title = "Lobby Mods";
    // Reopens the popup while lobby_mods_open is set, so that field is what closes it for good;
    // closing the ImGui popup alone would last one frame.
    if (!ImGui::IsPopupOpen(title) && !lobby_picker_open()) ImGui::OpenPopup(title);
    bool open = true;
    if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) return true;
    if (host) host_form(m, t, np);
    else guest_form(m, t, np);
    // Drawn before confirm_popup, so a note written by its Install button appears here on the next
    // frame.
    if (m->mod_error[0]) text_wrapped_coloured(np_error(t), m->mod_error, ImGui::GetCursorPosX() + 520);
    if (ImGui::Button("Close", ImVec2(120, 0)) || !open) {
        n.lobby_mods_open = 0;
        ImGui::CloseCurrentPopup();
    }
    // Must come before EndPopup: the confirmation then nests inside Lobby Mods. Opened from
    // outside, it would replace that popup instead of lying over it.
    confirm_popup(m, t, np);
    ImGui::EndPopup();
    return true;
}

// Describes the four file-level variables of this page as session state. The table is static, so
// the returned pointer stays valid after the call, and the count follows from the array when a
// record is added.
const PsxStateRecord* launcher_lobby_mods_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("launcher_lobby_mods.files_seen", s_lobby_files_seen, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_lobby_mods.files_open", s_lobby_files_open, PSX_STATE_SESSION),
        PSX_STATE_OBJECT("launcher_lobby_mods.confirm_entries", s_confirm_entries, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_lobby_mods.confirm_open", s_confirm_open, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
