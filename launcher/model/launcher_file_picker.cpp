// The desktop's file pickers through zenity, or kdialog where zenity is absent.
#include "launcher/model/launcher_file_picker.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace {

// Asks the desktop's dialog program for a file or folder and returns its path in the caller's
// buffer. Each picker builds an argument list for the tool found on PATH, zenity before kdialog,
// and run_dialog starts it, waits for it and takes the answer from its output. The launcher_try_
// functions give 1 for a choice, 0 for none and -1 when no dialog could start, so a caller can
// tell a cancel from a missing tool. PATH is searched again at every query, and a call blocks
// until its dialog is closed.
bool on_path(const char* tool) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string all(path);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

enum class Tool { None, Zenity, Kdialog };

Tool dialog_tool() { return on_path("zenity") ? Tool::Zenity : on_path("kdialog") ? Tool::Kdialog : Tool::None; }

const char* or_title(const char* title, const char* fallback) { return title && *title ? title : fallback; }

// kdialog's filter: "patterns|description" lines; every pattern list ends with an all-files line.
std::string kdialog_filter(const char* const* patterns, int count, const char* description) {
    // Patterns "*.cue" and "*.bin" with the description "Discs" give "*.cue *.bin|Discs" and then
    // the all-files line. Without a description the patterns serve as their own label; null and
    // empty patterns are skipped.
    std::string f;
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i] && *patterns[i]) f += (f.empty() ? "" : " ") + std::string(patterns[i]);
    if (f.empty()) return "*|All files";
    return f + "|" + (description && *description ? description : f) + "\n*|All files";
}

// Runs the dialog; its chosen path is the last non-empty line of its standard output. GTK and
// dconf warn on standard error before and after the answer (a desktop without D-Bus), so that
// stream is never read as the answer. -1 when the dialog cannot start.
int run_dialog(std::vector<std::string> argv, char* out, size_t size) {
    // Gives 1 with the path in out, 0 when the dialog was cancelled, failed or printed nothing.
    // With a usable buffer, out is emptied first and so holds a valid string whatever the result.
    if (!out || size == 0) return -1;
    out[0] = '\0';
    if (dialog_tool() == Tool::None) return -1;
    psx::ChildSpawn job;
    job.argv = std::move(argv);
    job.capture_output = true;
    job.capture_stdout_only = true;
    psx::ChildProcess child;
    if (!psx::child_spawn(job, &child)) return -1;
    std::string last;
    psx::child_read_lines(child, [&](const std::string& line) {
        // Toolkit messages can reach standard output too; lines with this mark are passed over.
        if (!line.empty() && line.find("Gtk-") == std::string::npos) last = line;
    });
    // Waiting comes after the output has been read, since a child stuck on a full pipe would not
    // exit. Both tools report a cancel by a non-zero exit code.
    const int rc = psx::child_wait(child);
    if (rc != 0 || last.empty()) return 0;
    // The buffer needs room for the whole path and its zero; a longer path is cut.
    std::snprintf(out, size, "%s", last.c_str());
    return 1;
}

// Zenity reads "name | patterns": "Discs" with "*.cue" and "*.bin" gives "--file-filter=Discs |
// *.cue *.bin". The all-files filter goes second so that the wanted one is listed first.
void add_filters(std::vector<std::string>& argv, const char* const* patterns, int count, const char* description) {
    if (!patterns || count <= 0) return;
    std::string f = description && *description ? std::string(description) + " |" : std::string();
    for (int i = 0; i < count; ++i)
        if (patterns[i] && *patterns[i]) f += std::string(" ") + patterns[i];
    argv.push_back("--file-filter=" + f);
    argv.push_back("--file-filter=All files | *");
}

}  // namespace

bool launcher_native_file_picker_available() { return dialog_tool() != Tool::None; }

// The selected file wins while it still exists, then the file named by VANTOR_DISC_HINT, then an
// empty string. stat follows links, so a link to a regular file counts and a folder does not.
std::string launcher_rom_pick_start(const char* selected) {
    auto regular = [](const char* p) {
        struct stat st;
        return p && *p && ::stat(p, &st) == 0 && S_ISREG(st.st_mode);
    };
    if (regular(selected)) return selected;
    const char* hint = std::getenv("VANTOR_DISC_HINT");
    return regular(hint) ? hint : "";
}

// Looks at the file name alone and ignores case: "/games/Foo.CUE" passes "*.cue" because "foo.cue"
// ends in ".cue". A '*' is a wildcard just at the start of a pattern; elsewhere it is compared
// literally. An empty pattern, "*" or "*.*" accepts everything, as does a missing list.
bool launcher_picker_filter_accepts(const char* path, const char* const* patterns, int count) {
    if (!patterns || count <= 0) return true;
    const char* a = std::strrchr(path, '/');
    const char* b = std::strrchr(path, '\\');
    std::string name = a > b ? a + 1 : (b ? b + 1 : path);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int i = 0; i < count; ++i) {
        std::string p = patterns[i] ? patterns[i] : "";
        for (char& c : p) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (p.empty() || p == "*" || p == "*.*") return true;
        if (p[0] == '*') {
            const std::string tail = p.substr(1);
            // The length test comes first because the subtraction would wrap round for a name
            // shorter than the tail.
            if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        } else if (name == p) {
            return true;
        }
    }
    return false;
}

int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* out, size_t size) {
    const bool kde = dialog_tool() == Tool::Kdialog;
    std::vector<std::string> argv{"zenity", "--file-selection", std::string("--title=") + or_title(title, "Select file")};
    if (kde)
        argv = {"kdialog", "--title", or_title(title, "Select file"), "--getopenfilename", ".",
                kdialog_filter(patterns, count, description)};
    else
        add_filters(argv, patterns, count, description);
    const int r = run_dialog(std::move(argv), out, size);
    // The dialogs also offer all files, so the choice is checked again here. A refused one is
    // reported like a cancel: 0 with out emptied.
    if (r == 1 && !launcher_picker_filter_accepts(out, patterns, count)) {
        // The refusal names what the picker wants; the cue-sheet hint only where discs are asked for.
        bool discs = false;
        // patterns cannot be null here, because the filter accepts any file without a list.
        for (int i = 0; i < count; ++i) discs = discs || (patterns[i] && strcasecmp(patterns[i], "*.cue") == 0);
        std::string text = "That file type is not allowed for this picker.\nPlease choose ";
        text += description && *description ? std::string("a file matching: ") + description
                                             : std::string("a file matching the filter");
        text += discs ? " (for PlayStation discs, select the .cue sheet)." : ".";
        std::vector<std::string> warn{"zenity", "--warning", std::string("--title=") + or_title(title, "Select file"),
                                      "--text=" + text};
        if (kde) warn = {"kdialog", "--title", or_title(title, "Select file"), "--sorry", text};
        char ignored[8];
        // run_dialog refuses to run without a buffer, so the warning gets a small one; its content
        // and result do not matter.
        run_dialog(std::move(warn), ignored, sizeof ignored);
        out[0] = '\0';
        return 0;
    }
    return r;
}

int launcher_try_pick_folder(const char* title, char* out, size_t size) {
    return launcher_try_pick_folder_in(title, nullptr, out, size);
}

// Without a start folder kdialog opens in the current directory, and zenity is left to choose for
// itself.
int launcher_try_pick_folder_in(const char* title, const char* start, char* out, size_t size) {
    if (dialog_tool() == Tool::Kdialog)
        return run_dialog({"kdialog", "--title", or_title(title, "Select folder"), "--getexistingdirectory",
                           start && *start ? start : "."},
                          out, size);
    // The start folder "/games" is passed as "--filename=/games/"; one that already ends in '/'
    // gets no second one.
    std::vector<std::string> argv{"zenity", "--file-selection", "--directory",
                                  std::string("--title=") + or_title(title, "Select folder")};
    // A trailing separator makes the dialog open inside the folder rather than select it.
    if (start && *start)
        argv.push_back(std::string("--filename=") + start + (start[std::strlen(start) - 1] == '/' ? "" : "/"));
    return run_dialog(std::move(argv), out, size);
}

int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* out, size_t size) {
    // The path comes back as the dialog gave it: it is not held against the patterns and no
    // extension is added, so that is left to the caller.
    if (dialog_tool() == Tool::Kdialog)
        return run_dialog({"kdialog", "--title", or_title(title, "Save file"), "--getsavefilename", ".",
                           kdialog_filter(patterns, count, description)},
                          out, size);
    std::vector<std::string> argv{"zenity", "--file-selection", "--save", "--confirm-overwrite",
                                  std::string("--title=") + or_title(title, "Save file")};
    add_filters(argv, patterns, count, description);
    return run_dialog(std::move(argv), out, size);
}

bool launcher_pick_rom(char* out, size_t size) {
    // A cancel and a missing dialog tool both give false, and out is then an empty string if it
    // has room for one.
    if (!out || size == 0) return false;
    if (launcher_try_pick_file("Select game file", nullptr, 0, nullptr, out, size) == 1) return true;
    out[0] = '\0';
    return false;
}

// True says that the test was asked for and has run, not that a file was chosen. An unset or empty
// variable, "0" and "false" leave it off.
bool launcher_file_picker_selftest() {
    const char* v = std::getenv("VANTOR_UI_PICKER_SELFTEST");
    if (!v || !*v || std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0) return false;
    std::printf("[picker-selftest] native_available=%d\n", launcher_native_file_picker_available() ? 1 : 0);
    char path[4096];
    const bool chosen = launcher_pick_rom(path, sizeof path);
    std::printf("[picker-selftest] result=%d path=[%s]\n", chosen ? 1 : 0, path);
    std::printf("[picker-selftest] builtin_fallback=%s\n", launcher_native_file_picker_available() ? "no" : "yes");
    // Pushes the lines out now, so they are not lost in the buffer if the process ends abruptly
    // afterwards.
    std::fflush(stdout);
    return true;
}
