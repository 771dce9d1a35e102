// Display, shader and render-pipeline settings: the registered "video" panel of the general
// settings layout, the display rows it is made of (the console's display card reuses the aspect,
// vsync, window-size, frame-interpolation and movie rows), the render-pipeline switches and the
// shader-preset row with the preset list found under the launcher's "assets/shaders". Controls
// change the model only through its settings operations; the pipeline switches write their flags
// directly. Main thread.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

struct ShaderPresetEntry {
    std::string label;
    std::string path;  // full path, forward slashes
};

void panel_video_draw(LauncherModel* m, const LauncherTheme* t);
void draw_display_controls(LauncherModel* m, const LauncherTheme* t);
void row_window_scale(LauncherModel* m, const LauncherTheme* t);
void row_fullscreen(LauncherModel* m, const LauncherTheme* t);
void row_run_ahead(LauncherModel* m, const LauncherTheme* t);
void draw_aspect_row(LauncherModel* m, const LauncherTheme* t);
// The vsync combo over the fixed choices (VRR with the console profile only); `scope` (or null)
// and `id` keep each page's widget ids, `tip` its hover text.
void row_vsync_mode(LauncherModel* m, const LauncherTheme* t, const char* scope, const char* id, const char* tip);
// The "Window size" cycle; with `windowed_only` disabled in fullscreen, saying why on hover.
void row_window_size(LauncherModel* m, const LauncherTheme* t, bool windowed_only);
// "Frame interpolation" and, while on, "Presentation target", when offered and the renderer is not software.
void rows_frame_interp(LauncherModel* m, const LauncherTheme* t);
void row_skip_fmv(LauncherModel* m, const LauncherTheme* t);
// True when a mod forces vsync off and the row said so instead of the vsync control.
bool draw_vsync_overridden_row(LauncherModel* m, const LauncherTheme* t);
void draw_render_pipeline(LauncherModel* m, const LauncherTheme* t);
// The renderer combo (as wide as its widest label) with the renderer note under it.
void row_renderer(LauncherModel* m, const LauncherTheme* t);
void draw_shader_row(LauncherModel* m, const LauncherTheme* t);

// The game offers any display setting (the general layout's video panel then has content).
bool video_panel_has_content(const LauncherModel* m);

// Rebuilds the preset list from the shader root (assets/shaders, resolved once).
void refresh_shader_presets();
const std::vector<ShaderPresetEntry>& shader_presets();
// The list from another root (tests).
std::vector<ShaderPresetEntry> shader_presets_in(const std::filesystem::path& root);
// "crt/easy-mode.glsl" -> "Crt Easy Mode": extension off, '-', '/' and '_' to spaces, words capitalised.
std::string shader_preset_label(const std::string& relative);
// Whether the entry's file is the stored one, directly or through the asset lookup.
bool shader_path_matches(const std::string& entry_path, const char* stored);
