// The one picking layer every launcher view asks for a file or a folder through: the desktop's own
// dialog (launcher_file_picker) when it can run, else the built-in browser, an ImGui dialog drawn by
// the frame loop in a modal of its own or by the setup wizard inside its modal. Either way the
// request's completion gets the chosen path, or null for a cancellation. Main thread only.
#pragma once
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

struct PickRequest {
    int mode = 0;  // 0 open an existing file, 1 save a file, 2 choose a folder
    std::string title;
    std::vector<std::string> patterns;  // "*.cue" and the like; empty: every file
    std::string description;
    std::string start_path;
    bool in_wizard = false;
    std::function<void(const char* path)> on_pick;  // null path: cancelled

    PickRequest() = default;
    PickRequest(PickRequest&&) = default;
    PickRequest& operator=(PickRequest&&) = default;
    PickRequest(const PickRequest&) = delete;
    PickRequest& operator=(const PickRequest&) = delete;
    ~PickRequest();
};

// The built-in browser; at most one request is open in it.
struct BuiltinPicker {
    bool open = false;
    bool in_wizard = false;
    bool focus_name = false;
    int mode = 0;
    char title[96] = "Select file";
    char folder[1024] = "";
    char name[1024] = "";
    char error[256] = "";
    bool overwrite_armed = false;
    std::vector<std::string> patterns;
    std::string description;
    std::function<void(const char*)> on_pick;
};
// Whether the built-in browser shows a request now, and whether the setup wizard opened it.
bool builtin_picker_open();
bool builtin_picker_in_wizard();
// Set once a desktop dialog failed (not cancelled); never cleared within a launcher run.
bool native_picker_failed();

struct PickerEntry {
    std::string path;
    bool is_dir;
};

void ui_pick(LauncherModel* m, PickRequest req);
// The game-file picker's patterns: the game description's own when it gives some, else the
// profile's, else none (every file); the description goes with them.
void launcher_game_file_patterns(const LauncherModel* m, const char* const** patterns, int* count,
                                 const char** description);
// An open-file request for the game's own file, without completion: titled "Select game file"
// when the title is empty, starting at the selected game file, else at the disc hint.
PickRequest rom_pick_request(const LauncherModel* m, const char* title, const char* const* patterns, int count,
                             const char* description, bool in_wizard);
// The same request, made the game file when a file is chosen.
void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* description, bool in_wizard);
void ui_pick_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                  std::function<void(const char*)> on_pick);
void ui_pick_folder(LauncherModel* m, const char* title, std::function<void(const char*)> on_pick);
// Opens the request in the built-in browser, dropping (never calling) one still open there.
void open_builtin_picker(LauncherModel* m, PickRequest req);
bool builtin_picker_matches(const char* path);
void builtin_picker_finish(const char* path);
// The confirm button's decision on the open request: true with the answer to finish with, else
// false with the error line set (a save over an existing file arms "Overwrite" first).
bool builtin_picker_confirm(std::string* answer);
void draw_builtin_rom_picker_contents(const LauncherTheme* t, bool own_popup);
// The browser's own modal; the frame loop calls it every frame (a wizard request is not drawn here).
void draw_builtin_picker_modal(const LauncherTheme* t);
// The listing the browser shows for a folder: folders first, then matching files (none in folder
// mode), each group by lower-cased name. False when the folder cannot be opened.
bool builtin_picker_list(const std::string& folder, bool folders_only, std::vector<PickerEntry>* out);
// The launcher run ended: the browser closes without answering and the failure flag is forgotten.
void builtin_picker_release();
