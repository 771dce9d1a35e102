// A mod feature's files on the Mods view (see the header).
#include "launcher/pages/launcher_mod_resources.h"

#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/model/launcher_launch.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_mod_options.h"
#include "launcher/shell/launcher_picker.h"
#include "launcher/shell/launcher_widgets.h"
#include "platform/text_number.h"

namespace fs = std::filesystem;

namespace {

// Draws a mod feature's files and carries out what the user does with them: choose, clear, open
// the folder. Nothing is cached here: draw_mod_feature_files fetches the resources from the
// provider on each call, and picks are stored back through the provider. Switching a feature on in
// change_mod_feature starts prompt_missing_mod_resources, which opens one picker and goes on from
// that picker's answer. Outcomes reach the user through the model's mod_error text, so a later
// notice replaces an earlier one.
constexpr const char* kTexturePack = "HD texture pack";

bool folder_kind(const VantorLauncherCModResource& r) {
    return std::strcmp(r.format, "directory") == 0 || std::strcmp(r.format, "folder") == 0;
}

// `format` is used as a printf format and must hold exactly one %s, which `label` fills. Text too
// long for mod_error is cut, still terminated.
void notice(LauncherModel* m, const char* format, const char* label) {
    std::snprintf(m->mod_error, sizeof m->mod_error, format, label);
}

// Falls back to a general sentence when there is no provider, no error slot, or a null or empty
// text, so callers can print the result unchecked.
const char* provider_error(const VantorLauncherCModProvider* p) {
    const char* e = p && p->error ? p->error(p->user) : nullptr;
    return e && *e ? e : "The mod operation failed.";
}

// Present files win over the status text. After that, the two "nothing installed" texts are muted
// even for a required resource; other statuses warn if the resource is required or has a path. An
// optional one without a path stays muted.
ImVec4 status_colour(const LauncherTheme* t, const VantorLauncherCModResource& r) {
    if (r.present)
        return std::strcmp(r.file_description, kTexturePack) == 0 ? ImVec4(0.25f, 0.8f, 0.35f, 1)
                                                                  : theme_colour(t->highlight);
    if (std::strcmp(r.status, "Not installed") == 0 || std::strcmp(r.status, "No texture pack installed") == 0)
        return theme_colour(t->text_muted);
    return theme_colour(r.required || r.path[0] ? t->warn : t->text_muted);
}

// Plain range tests, independent of the C locale, so bytes of 128 and up never count as letters
// and get percent-encoded in URLs.
bool ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Takes both separators on every platform: "C:\iso/disc.bin" gives "disc.bin". The result points
// into `path`, so it lives no longer than that.
const char* last_component(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// Calls the provider's set-path slot unchecked; draw_mod_feature_files has tested it through
// mod_resources_offered before any row is drawn.
void resource_row(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCModFeature& f,
                  const VantorLauncherCModResource& r) {
    const VantorLauncherCModProvider* p = m->mod_provider;
    std::string label = r.label[0] ? r.label : r.id;
    if (!r.required) label += std::string(" ") + "(optional)";
    ImGui::TextUnformatted(label.c_str());
    if (r.description[0]) text_wrapped_coloured(theme_colour(t->text_muted), r.description);
    text_wrapped_coloured(status_colour(t, r), r.status[0] ? r.status : "Not selected");
    if (r.path[0]) {
        text_coloured(theme_colour(t->text_muted), last_component(r.path));
        hover_text(r.path);
    }
    const bool folder = folder_kind(r), set = r.path[0] != 0;
    // The texture pack label is tested first, so it wins over the folder and file wordings and
    // does not change once a path is set.
    const char* button = std::strcmp(r.file_description, kTexturePack) == 0 ? "Select Texture Pack Folder"
                         : folder ? (set ? "Change folder" : "Select folder")
                                  : (set ? "Change file" : "Select file");
    if (ImGui::Button(button)) pick_mod_feature_resource(m, f.package_id, f.id, r);
    // A required resource has no clear button: its path can be replaced here but not removed.
    if (!r.required && set) {
        ImGui::SameLine();
        if (ImGui::Button("Clear selection")) {
            if (p->feature_resource_set_path(p->user, f.package_id, f.id, r.id, ""))
                notice(m, "%s selection cleared. Changes apply on PLAY.", r.label);
            else
                mod_note_error(m);
        }
    }
    if (folder && set) {
        ImGui::SameLine();
        if (ImGui::Button("Open folder")) {
            std::string url, why;
            // `why` is filled either by the URL builder or from SDL below, so both failures share
            // the one notice at the end. SDL_OpenURL returns 0 on success, and that case leaves
            // early.
            if (launcher_directory_url(r.path, &url, &why)) {
                if (SDL_OpenURL(url.c_str()) == 0) {
                    notice(m, "%s opened.", r.label);
                    return;
                }
                const char* e = SDL_GetError();
                why = e && *e ? e : "The system folder opener failed.";
            }
            notice(m, "Could not open folder: %s", why.c_str());
        }
    }
}

}  // namespace

bool mod_resources_offered(const VantorLauncherCModProvider* p) {
    return p && p->feature_resource_count && p->feature_resource_get && p->feature_resource_set_path;
}

void draw_mod_feature_files(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCModFeature& f) {
    const VantorLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!t || !mod_resources_offered(p)) return;
    const int n = p->feature_resource_count(p->user, f.package_id, f.id);
    // Leaves before the separator and heading, so a feature without files adds nothing to the
    // details pane.
    if (n <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    text_coloured(theme_colour(t->accent), "Files");
    for (int i = 0; i < n; ++i) {
        VantorLauncherCModResource r{};
        if (!p->feature_resource_get(p->user, f.package_id, f.id, i, &r)) continue;
        // Rows repeat the same button labels, and ImGui derives widget identity from the label.
        // The index keeps a click on the second "Select file" from being taken for the first.
        ImGui::PushID(i);
        if (i > 0) ImGui::Spacing();
        resource_row(m, t, f, r);
        ImGui::PopID();
    }
}

int mod_resource_patterns(const char* text, std::string out[16]) {
    int n = 0;
    std::string piece;
    for (const char* c = text ? text : "";; ++c) {
        // The terminator is handled like a comma, so the last piece is stored before the loop
        // ends. "*.cue,,*.bin" gives two patterns; pieces after the sixteenth are dropped.
        if (*c == ',' || *c == '\0') {
            if (!piece.empty() && n < 16) out[n++] = piece;
            piece.clear();
            if (!*c) break;
        } else {
            piece += *c;
        }
    }
    return n;
}

void pick_mod_feature_resource(LauncherModel* m, const char* package, const char* feature,
                               const VantorLauncherCModResource& r, std::function<void(int)> done) {
    const VantorLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    // Without a way to store a path no picker opens, but `done` still hears 0, so a caller waiting
    // for the answer is not left hanging.
    if (!p || !p->feature_resource_set_path) {
        if (done) done(0);
        return;
    }
    const std::string title = r.label[0] ? r.label : r.id;
    // The built-in browser answers in a later frame: everything the answer needs is copied.
    auto store = [m, title, done = std::move(done), pkg = std::string(package), feat = std::string(feature),
                  id = std::string(r.id)](const char* path) {
        // The provider is read from the model again, since it may have changed while the picker
        // was open. The model itself is held by pointer and must outlive the picker.
        const VantorLauncherCModProvider* q = m->mod_provider;
        // Stays -1 when no path came back, and also when the provider can no longer store one;
        // `done` sees both as cancelled.
        int got = -1;
        if (path && path[0] && q && q->feature_resource_set_path) {
            got = q->feature_resource_set_path(q->user, pkg.c_str(), feat.c_str(), id.c_str(), path) ? 1 : 0;
            if (got) notice(m, "%s verified. Changes apply on PLAY.", title.c_str());
            else lm_copy_text(m->mod_error, sizeof m->mod_error, provider_error(q));
        }
        if (done) done(got);
    };
    if (folder_kind(r)) {
        ui_pick_folder(m, title.c_str(), std::move(store));
        return;
    }
    std::string patterns[16];
    const int n = mod_resource_patterns(r.file_patterns, patterns);
    ui_pick_file(m, title.c_str(), std::vector<std::string>(patterns, patterns + n),
                 r.file_description[0] ? r.file_description : nullptr, std::move(store));
}

// Opens at most one picker per call. With required files missing at 0 and 2 and an optional one at
// 1, the first call asks for 0; once that is stored, the next starts at 1, skips it and asks for
// 2.
void prompt_missing_mod_resources(LauncherModel* m, const char* package, const char* feature, int first) {
    const VantorLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!mod_resources_offered(p) || !package || !feature) return;
    const int n = p->feature_resource_count(p->user, package, feature);
    for (int i = first < 0 ? 0 : first; i < n; ++i) {
        VantorLauncherCModResource r{};
        if (!p->feature_resource_get(p->user, package, feature, i, &r) || !r.required || r.path[0]) continue;
        const std::string label = r.label[0] ? r.label : r.id;
        pick_mod_feature_resource(m, package, feature, r,
                                  [m, label, i, pkg = std::string(package), feat = std::string(feature)](int got) {
                                      if (got < 0)
                                          notice(m, "%s not selected. Select it under Files before PLAY.",
                                                 label.c_str());
                                      // A refusal already is the notice; either way nothing more is asked for.
                                      if (got == 1) prompt_missing_mod_resources(m, pkg.c_str(), feat.c_str(), i + 1);
                                  });
        return;
    }
}

bool launcher_directory_url(const char* path, std::string* url, std::string* error) {
    url->clear();
    error->clear();
    if (!path || !*path) {
        *error = "No folder selected.";
        return false;
    }
    std::error_code ec;
    // A file URL needs a full path, so a relative one is resolved against the current directory.
    // The error_code overloads report failure without throwing.
    const fs::path abs = fs::absolute(fs::path(path), ec);
    if (ec) {
        *error = std::string("Invalid folder path: ") + ec.message();
        return false;
    }
    const bool dir = fs::is_directory(abs, ec);
    // A missing folder is not treated as a system error here; it falls through to the plainer
    // message below. Other errors, such as denied access, keep the system's text.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        *error = ec.message();
        return false;
    }
    if (!dir) {
        *error = "The selected folder does not exist.";
        return false;
    }
    *url = launcher_directory_path_url(abs.string().c_str());
    return true;
}

std::string launcher_directory_path_url(const char* path) {
    std::string s = path ? path : "";
    for (char& c : s)
        if (c == '\\') c = '/';
    // Normalised as a POSIX path once separators agree, so "C:\a\..\b" and "/a/./b" lose their dots.
    if (!s.empty()) {
        // Normalising can fold the two leading slashes of a network path into one, so their
        // presence is noted first and the lost slash put back afterwards.
        const bool unc = s.size() >= 2 && s[0] == '/' && s[1] == '/';
        std::string n = fs::path(s).lexically_normal().generic_string();
        if (unc && n.rfind("//", 0) != 0) n = "/" + n;
        s = n;
    }
    const bool drive = s.size() >= 2 && ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
    std::string out = s.empty() || drive ? "file:///" : s.rfind("//", 0) == 0 ? "file:" : s[0] == '/' ? "file://" : "file:///";
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // A colon survives only as a drive's: "C:/a" keeps it, while in "/a:b" it is encoded. A
        // literal percent sign is encoded too, so "50%" becomes "50%25".
        const bool keep = ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' ||
                          (c == ':' && i == 1 && drive && (s.size() == 2 || s[2] == '/'));
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            text_append_hex(&out, &c, 1, true);
        }
    }
    return out;
}

bool change_mod_feature(LauncherModel* m, const VantorLauncherCModFeature& f, bool on) {
    if (!m) return false;
    const VantorLauncherCModProvider* p = m->mod_provider;
    // A stale provider error would give the wrong reason for a switch that was never tried.
    if (mod_note_blocked(m)) return false;
    if (!p || !p->feature_enable || !p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0)) {
        mod_note_error(m);
        return false;
    }
    mod_clear_failure(m);
    // A feature switched on asks at once for the files it still needs.
    if (on) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
    // Runs after the prompt has been started, not after it is answered: with the built-in browser
    // the user may still be choosing.
    mod_recheck_bios(m);
    return true;
}
