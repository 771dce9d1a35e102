// The launcher's interface fonts: Lato for text, with Japanese, symbol and monochrome emoji fonts
// merged in when present. Each is looked for first in the program's assets/fonts folder, then
// among the fonts the system has installed (through fontconfig); a missing or damaged file is
// left out, and without Lato Dear ImGui's own font serves, so the launcher always opens.
#pragma once
#include <string>

struct ImFont;
typedef struct _FcConfig FcConfig;

struct LauncherFontPaths {
    std::string base, japanese, symbols, emoji;  // empty: not found
};

// A fontconfig configuration of the launcher's own, loaded on its first use and freed with the
// holder: the library's global one would stay allocated for the process's life.
class LauncherFontConfig {
public:
    LauncherFontConfig() = default;
    ~LauncherFontConfig();
    LauncherFontConfig(const LauncherFontConfig&) = delete;
    LauncherFontConfig& operator=(const LauncherFontConfig&) = delete;
    FcConfig* get();  // nullptr when fontconfig cannot load one

private:
    FcConfig* config_ = nullptr;
    bool tried_ = false;
};

// Resolves the four fonts with `assets_dir` as the program's folder (the launcher passes its own).
LauncherFontPaths launcher_font_paths(const std::string& assets_dir);
// The installed font file of this family in its regular style, or "" when the system has none.
// Never a substitute: fontconfig would otherwise answer every question with its default font.
// Looked up in `config`, or without one in a configuration loaded for this call alone.
std::string launcher_font_installed(const char* family, LauncherFontConfig* config = nullptr);
// Whether the file holds a font the rasteriser can read (Dear ImGui stops the program on one it
// cannot).
bool launcher_font_readable(const std::string& path);
// Builds the current context's font atlas from the paths at `size` logical pixels, rasterised at
// `scale`. Returns the base font; `lato` says whether it is Lato (false: Dear ImGui's own font).
ImFont* launcher_fonts_add(const LauncherFontPaths& paths, float size, float scale, bool* lato);
