// Pieces of the scripts the launcher window tests give VIZ_SCRIPT: an environment variable set
// for one scope, the header's and footer's places in the 1100 x 880 window, and a tab click.
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_paths.h"

// The variable's earlier value comes back at the end of the scope (PATH, for one, must).
struct ScopedEnv {
    std::string name, before;
    bool had = false;
    ScopedEnv(const char* n, const std::string& v) : name(n) {
        if (const char* old = std::getenv(n)) had = true, before = old;
        ::setenv(n, v.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had)
            ::setenv(name.c_str(), before.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

inline constexpr const char* kPlay = "click:965,838";
// The dashboard's page buttons at the top right: Settings beside Mods (the product's pair), and
// "< Back" at the right edge of every other view.
inline constexpr const char* kSettings = "click:905,37";
inline constexpr const char* kModsButton = "click:1021,37";
// Settings when it is the only page button (a host without mods or assist tools).
inline constexpr const char* kSettingsAlone = "click:1021,37";
inline constexpr const char* kBack = "click:1021,37";
// The built-in file browser opened for a file: its Home button, the second row of its list and
// its confirm button.
inline constexpr const char* kBrowserHome = "click:330,306";
inline constexpr const char* kBrowserRow2 = "click:300,367";
inline constexpr const char* kBrowserUse = "click:288,715";

// A tab takes a click only with the pointer already on it: clicked twice, then given time to draw.
inline std::string tab(const char* at) { return std::string("click:") + at + ";wait:1;click:" + at + ";wait:4;"; }

// Text typed into the focused field, in the pieces of at most 31 bytes one text event carries.
inline std::string typed(const std::string& text) {
    std::string script;
    for (size_t at = 0; at < text.size(); at += 31) script += "text:" + text.substr(at, 31) + ";wait:1;";
    return script;
}

// A file picker that answers each call with the next of `answers` (a path a player would pick):
// a zenity stand-in in dir/bin, counting its calls in dir/count, then writing `warning_after` on
// standard error as the real one does without D-Bus. Returns the PATH that finds it.
inline std::string picker_answering(const std::filesystem::path& dir, const std::vector<std::string>& answers,
                                    const std::string& warning_after = "") {
    namespace fs = std::filesystem;
    const fs::path list = dir / "answers", count = dir / "count";
    std::string lines;
    for (const std::string& a : answers) lines += a + "\n";
    psx_test::write_file(list, lines);
    fs::create_directories(dir / "bin");
    psx_test::write_file(dir / "bin/zenity", "#!/bin/sh\nn=$(cat '" + count.string() + "' 2>/dev/null || echo 0)\nn=$((n+1))\necho $n > '" +
                                                 count.string() + "'\nsed -n \"${n}p\" '" + list.string() + "'\n" +
                                                 (warning_after.empty() ? "" : "echo '" + warning_after + "' >&2\n"));
    fs::permissions(dir / "bin/zenity", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    return (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin");
}
