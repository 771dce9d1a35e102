// The picking layer and the built-in browser (see the header).
#include "launcher/shell/launcher_picker_internal.h"
#include "launcher/shell/shell_state.h"

#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/model/launcher_file_picker.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_widgets.h"

namespace fs = std::filesystem;

// Answers requests for a file, a save target or a folder, through the native dialog when it works
// and otherwise through a browser drawn with Dear ImGui. A request carries a callback that
// receives the chosen path, or null when nothing was chosen. The native route calls it before
// `ui_pick` returns; the built-in one stores the request in `g_picker` and calls it from a later
// frame. There is one `g_picker`, so one built-in request at a time, and its mode (0 open, 1 save,
// 2 folder) steers the drawing, the listing and the confirmation.
BuiltinPicker g_picker;
bool g_native_picker_failed = false;
// Receives the native dialog's answer. The callback gets a pointer into it, so a path that must
// outlast the next pick has to be copied.
static char g_pick_buf[512];

bool builtin_picker_open() { return g_picker.open; }
bool builtin_picker_in_wizard() { return g_picker.in_wizard; }
bool native_picker_failed() { return g_native_picker_failed; }

PickRequest::~PickRequest() = default;

namespace {

void set_error(const char* text) { std::snprintf(g_picker.error, sizeof g_picker.error, "%s", text); }

// False for an empty path and also when the query fails: the error code overload reports through
// `ec` instead of throwing.
bool is_dir(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}
bool is_file(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

std::string folded(std::string s) {
    // The cast matters: tolower is undefined for negative values, which bytes above 127 are where
    // char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The name is cleared along with the error, because it may hold the full path of a file picked in
// the folder being left.
void set_folder(const std::string& f) {
    std::snprintf(g_picker.folder, sizeof g_picker.folder, "%s", f.c_str());
    g_picker.name[0] = g_picker.error[0] = '\0';
}

const char* default_title(int mode) {
    return mode == 2 ? "Select folder" : mode == 1 ? "Save file" : "Select file";
}

}  // namespace

// Returns true with `answer` filled, or false with the reason in the picker's error line and
// `answer` untouched, so the browser stays open.
bool builtin_picker_confirm(std::string* answer) {
    if (g_picker.mode == 2) {
        if (is_dir(g_picker.folder)) return *answer = g_picker.folder, true;
        set_error("Open an existing folder first.");
        return false;
    }
    if (g_picker.mode == 0) {
        // As typed: a bare name is the process's, not the shown folder's.
        if (is_file(g_picker.name) && builtin_picker_matches(g_picker.name)) return *answer = g_picker.name, true;
        if (!g_picker.description.empty())
            std::snprintf(g_picker.error, sizeof g_picker.error, "Select an existing file matching: %s",
                          g_picker.description.c_str());
        else
            set_error("Select an existing file of the right type.");
        return false;
    }
    fs::path target(g_picker.name);
    // A name such as `sub/` has no file part and is refused like an empty one.
    if (!g_picker.name[0] || !target.has_filename()) {
        set_error("Type a file name to save as.");
        return false;
    }
    // A relative name is taken from the shown folder: with folder `/home/u`, `a.bin` becomes
    // `/home/u/a.bin` and `sub/a.bin` needs `/home/u/sub` to exist. A name with a root directory
    // is kept as it is.
    if (!target.has_root_directory()) target = fs::path(g_picker.folder) / target;
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(g_picker.folder);
    if (!is_dir(parent.string())) {
        set_error("That folder does not exist.");
        return false;
    }
    std::error_code ec;
    const bool exists = fs::exists(target, ec);
    if (!exists || ec || g_picker.overwrite_armed) return *answer = target.string(), true;
    // The first confirmation of an existing target stops here; the button then reads Overwrite,
    // and a second press passes the test above.
    g_picker.overwrite_armed = true;
    set_error("That file already exists. Press Overwrite to replace it.");
    return false;
}

// Returns false only when the folder cannot be opened. An error partway through ends the walk and
// keeps the entries found so far.
bool builtin_picker_list(const std::string& folder, bool folders_only, std::vector<PickerEntry>* out) {
    out->clear();
    std::error_code ec;
    // With this option a folder that denies reading gives an empty listing and no error.
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return false;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& e = *it;
        std::error_code st;
        // The entry's own type comes first; links and unknown types are then resolved, so a link
        // to a folder is listed as a folder. Entries whose status cannot be read are left out.
        fs::file_status s = e.symlink_status(st);
        if (st) continue;
        if (fs::is_symlink(s) || s.type() == fs::file_type::unknown) {
            s = e.status(st);
            if (st) continue;
        }
        const bool dir = fs::is_directory(s);
        const std::string path = e.path().string();
        // Folders skip the pattern filter, since they are needed to move around.
        if (dir || (!folders_only && builtin_picker_matches(path.c_str()))) out->push_back({path, dir});
    }
    // Folders come first, then names without regard to case: `a.bin` sorts before `B.bin`.
    std::sort(out->begin(), out->end(), [](const PickerEntry& a, const PickerEntry& b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        return folded(fs::path(a.path).filename().string()) < folded(fs::path(b.path).filename().string());
    });
    return true;
}

// Callers must be ready for either timing: `on_pick` may run inside this call or frames later,
// after the caller's locals are gone.
void ui_pick(LauncherModel* m, PickRequest req) {
    if (launcher_native_file_picker_available() && req.mode >= 0 && req.mode <= 2) {
        // These pointers borrow from `req.patterns`, so `req` may not be moved until the native
        // call is done.
        std::vector<const char*> pats;
        for (const std::string& p : req.patterns) pats.push_back(p.c_str());
        const char* title = req.title.empty() ? nullptr : req.title.c_str();
        const char* desc = req.description.empty() ? nullptr : req.description.c_str();
        const int n = static_cast<int>(pats.size());
        const char* const* list = pats.empty() ? nullptr : pats.data();
        int r;
        if (req.mode == 1)
            r = launcher_try_pick_save_file(title, list, n, desc, g_pick_buf, sizeof g_pick_buf);
        else if (req.mode == 2)
            r = launcher_try_pick_folder_in(title, req.start_path.empty() ? nullptr : req.start_path.c_str(),
                                            g_pick_buf, sizeof g_pick_buf);
        else
            r = launcher_try_pick_file(title, list, n, desc, g_pick_buf, sizeof g_pick_buf);
        // 1 is a chosen path and 0 ends the request with null, as Cancel does in the built-in
        // browser. Any other result falls through to that browser.
        if (r == 1 || r == 0) {
            if (req.on_pick) req.on_pick(r == 1 ? g_pick_buf : nullptr);
            return;
        }
    }
    // Stays set until `builtin_picker_release`, even if a later native pick succeeds.
    if (launcher_native_file_picker_available()) g_native_picker_failed = true;
    open_builtin_picker(m, std::move(req));
}

void launcher_game_file_patterns(const LauncherModel* m, const char* const** patterns, int* count,
                                 const char** description) {
    *patterns = nullptr;
    *count = 0;
    *description = nullptr;
    if (!m) return;
    // Patterns, count and label come from one source and are never mixed: a game with patterns but
    // no label gives a null description, not the profile's. The results point into the model's
    // data and are not copies.
    if (m->game && m->game->file_patterns && m->game->file_pattern_count > 0) {
        *patterns = m->game->file_patterns;
        *count = m->game->file_pattern_count;
        *description = m->game->file_pattern_label;
    } else if (m->profile && m->profile->file_patterns && m->profile->file_pattern_count > 0) {
        *patterns = m->profile->file_patterns;
        *count = m->profile->file_pattern_count;
        *description = m->profile->picker_label;
    }
}

PickRequest rom_pick_request(const LauncherModel* m, const char* title, const char* const* patterns, int count,
                             const char* description, bool in_wizard) {
    PickRequest req;
    req.title = title && *title ? title : "Select game file";
    // The patterns are copied into strings, so the request does not depend on the caller's arrays;
    // null entries are skipped.
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i]) req.patterns.push_back(patterns[i]);
    if (description) req.description = description;
    req.start_path = launcher_rom_pick_start(m && m->rom_path[0] ? m->rom_path : nullptr);
    req.in_wizard = in_wizard;
    return req;
}

void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* description, bool in_wizard) {
    PickRequest req = rom_pick_request(m, title, patterns, count, description, in_wizard);
    // Captures the bare model pointer, so the model must outlive the request. A null path leaves
    // the current game as it is.
    req.on_pick = [m](const char* path) {
        if (path) launcher_model_set_rom(m, path);
    };
    ui_pick(m, std::move(req));
}

void ui_pick_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                  std::function<void(const char*)> on_pick) {
    PickRequest req;
    if (title) req.title = title;
    req.patterns = std::move(patterns);
    if (description) req.description = description;
    req.on_pick = std::move(on_pick);
    ui_pick(m, std::move(req));
}

// No start path is set, so the built-in browser falls back to its own choice of starting folder.
void ui_pick_folder(LauncherModel* m, const char* title, std::function<void(const char*)> on_pick) {
    PickRequest req;
    req.mode = 2;
    req.title = title ? title : "";
    req.on_pick = std::move(on_pick);
    ui_pick(m, std::move(req));
}

void open_builtin_picker(LauncherModel* m, PickRequest req) {
    // Starts from a blank state. A request that was still open is dropped without its callback
    // being called.
    g_picker = BuiltinPicker{};
    g_picker.open = true;
    g_picker.mode = req.mode;
    g_picker.in_wizard = req.in_wizard;
    g_picker.patterns = std::move(req.patterns);
    g_picker.description = std::move(req.description);
    g_picker.on_pick = std::move(req.on_pick);
    std::snprintf(g_picker.title, sizeof g_picker.title, "%s",
                  req.title.empty() ? default_title(req.mode) : req.title.c_str());
    std::error_code ec;
    std::string start;
    // The first usable start wins: the requested path, the current game file, the folder of the
    // image named in the environment, the home folder, then the working directory.
    if (!req.start_path.empty() && fs::exists(req.start_path, ec)) {
        start = req.start_path;
    } else if (m && m->rom_path[0] && is_file(m->rom_path)) {
        start = m->rom_path;
    } else {
        const char* image = std::getenv("VANTOR_APPIMAGE_PATH");
        const char* home = std::getenv("HOME");
        const std::string image_dir = image ? fs::path(image).parent_path().string() : std::string();
        if (image && is_dir(image_dir))
            start = image_dir;
        else if (home)
            start = home;
        else
            start = fs::current_path(ec).string();
    }
    // A file as start opens its folder and, except in folder mode, fills in the name: `/g/a.bin`
    // shows `/g` with that full path selected.
    if (is_file(start)) {
        if (g_picker.mode != 2) std::snprintf(g_picker.name, sizeof g_picker.name, "%s", start.c_str());
        start = fs::path(start).parent_path().string();
    }
    // Catches a start that is no folder, such as a home variable naming a missing one.
    if (!is_dir(start)) start = fs::current_path(ec).string();
    std::snprintf(g_picker.folder, sizeof g_picker.folder, "%s", start.c_str());
    g_picker.focus_name = true;
}

// Used by both the listing and the confirmation, so a typed file has to pass the same filter as
// the listed ones.
bool builtin_picker_matches(const char* path) {
    std::vector<const char*> pats;
    for (const std::string& p : g_picker.patterns) pats.push_back(p.c_str());
    return launcher_picker_filter_accepts(path, pats.data(), static_cast<int>(pats.size()));
}

void builtin_picker_finish(const char* path) {
    // The callback is moved out and the state cleared before it runs, because it may open another
    // pick; clearing afterwards would wipe that new request. `path` must not point into
    // `g_picker`, whose buffers are reset here.
    std::function<void(const char*)> done = std::move(g_picker.on_pick);
    g_picker = BuiltinPicker{};
    if (done) done(path);
}

// Drops an open request without calling its callback.
void builtin_picker_release() {
    g_picker = BuiltinPicker{};
    g_native_picker_failed = false;
}

// `own_popup` is true when the contents sit in the picker's own modal, which then has to be closed
// at the end.
void draw_builtin_rom_picker_contents(const LauncherTheme* t, bool own_popup) {
    if (!g_picker.open) return;
    const ImVec4 muted = t ? theme_colour(t->text_muted) : ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    text_coloured(t ? theme_colour(t->accent) : ImGui::GetStyleColorVec4(ImGuiCol_Text), g_picker.title);
    text_coloured(muted, "Built-in browser (no desktop file-picker service required)");
    if (!g_picker.description.empty()) ImGui::TextColored(muted, "Showing: %s", g_picker.description.c_str());
    ImGui::Dummy(ImVec2(0, 6));

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Folder");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    if (ImGui::InputText("##builtin_picker_directory", g_picker.folder, sizeof g_picker.folder,
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        // Enter only updates the error line; the listing below reads the folder buffer again on
        // each frame.
        if (is_dir(g_picker.folder))
            g_picker.error[0] = '\0';
        else
            set_error("That folder does not exist or cannot be opened.");
    }
    if (ImGui::Button("Up", ImVec2(82, 30))) {
        const fs::path f(g_picker.folder);
        // The root is its own parent, so Up stops there instead of clearing the name and the
        // error.
        if (f.has_parent_path() && f.parent_path() != f) set_folder(f.parent_path().string());
    }
    ImGui::SameLine();
    if (ImGui::Button("Home", ImVec2(82, 30))) {
        if (const char* home = std::getenv("HOME")) set_folder(home);
    }

    std::vector<PickerEntry> entries;
    // A message already shown is kept in preference to this one.
    if (!builtin_picker_list(g_picker.folder, g_picker.mode == 2, &entries) && !g_picker.error[0])
        set_error("Unable to open this folder.");
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true);
    // The move waits until the rows are drawn: changing folder clears the name that the remaining
    // rows are compared with.
    std::string go_to;
    for (const PickerEntry& e : entries) {
        const std::string file = fs::path(e.path).filename().string();
        // Dear ImGui hides what follows `##` but uses it in the id, so the full path gives each
        // row its own.
        const std::string label = (e.is_dir ? "[Folder] " + file : file) + "##" + e.path;
        if (ImGui::Selectable(label.c_str(), !e.is_dir && e.path == g_picker.name)) {
            if (e.is_dir) {
                go_to = e.path;
            } else {
                // Stores the full path, so confirming does not depend on the shown folder.
                std::snprintf(g_picker.name, sizeof g_picker.name, "%s", e.path.c_str());
                g_picker.error[0] = '\0';
            }
        }
    }
    ImGui::EndChild();
    if (!go_to.empty()) set_folder(go_to);

    if (g_picker.mode != 2) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(g_picker.mode == 1 ? "Save as" : "File");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1);
        // Focus is asked for once, just before the field it applies to; doing so every frame would
        // keep pulling it back from the other controls.
        if (g_picker.focus_name) {
            ImGui::SetKeyboardFocusHere();
            g_picker.focus_name = false;
        }
        if (ImGui::InputText("##builtin_picker_selected", g_picker.name, sizeof g_picker.name))
            g_picker.overwrite_armed = false;
    }
    if (g_picker.error[0])
        text_wrapped_coloured(t ? theme_colour(t->warn) : ImGui::GetStyleColorVec4(ImGuiCol_Text), g_picker.error);
    ImGui::Dummy(ImVec2(0, 6));

    const char* confirm_label = g_picker.mode == 2   ? "Use this folder"
                                : g_picker.mode == 1 ? (g_picker.overwrite_armed ? "Overwrite" : "Save here")
                                                     : "Use selected file";
    bool finish = false;
    std::string answer;
    if (ImGui::Button(confirm_label, ImVec2(180, 34))) finish = builtin_picker_confirm(&answer);
    ImGui::SameLine();
    bool cancel = false;
    if (ImGui::Button("Cancel", ImVec2(110, 34))) finish = cancel = true;
    if (!finish) return;
    // Has to happen while the popup is still being drawn, so before the callback and before the
    // caller ends the popup.
    if (own_popup) ImGui::CloseCurrentPopup();
    // Comes last because it resets `g_picker`; `answer` is a local copy and survives that.
    builtin_picker_finish(cancel ? nullptr : answer.c_str());
}

void draw_builtin_picker_modal(const LauncherTheme* t) {
    // A request made for the wizard is not drawn here; its contents are drawn without this popup.
    if (!g_picker.open || g_picker.in_wizard) return;
    const char* id = "##builtin_picker_modal";
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The 0.5 pivot puts the window's middle on the centre, so it stays centred as its fitted
    // height changes.
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(720, 0));
    // Opaque: the page's own rows must not show through the listing.
    ImGui::SetNextWindowBgAlpha(1.0f);
    // Height 0: fitted to the contents every frame.
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoTitleBar)) {
        draw_builtin_rom_picker_contents(t, true);
        ImGui::EndPopup();
    }
}

// The browser's request and the dialog's failure last the launcher run.
const PsxStateRecord* launcher_picker_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_picker", g_picker, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_picker.native_failed", g_native_picker_failed, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_picker.pick_buf", g_pick_buf, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
