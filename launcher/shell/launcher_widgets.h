// The launcher views' shared drawing helpers on Dear ImGui: theme colours, section headings,
// right-aligned settings rows, tick and cross marks, key-value rows, left-cut paths, fitted
// images, the glowing call to action and the window backdrop, and child regions as tall as their
// content. The views call them inside the launcher frame on the main thread, with the running
// theme the frame loop sets.
#pragma once
#include <imgui.h>

#include <string>

#include "launcher/model/launcher_texture.h"

struct LauncherTheme;
struct VizColor;

// The theme the frame loop runs with (null outside it); the frame loop, or a test's frame, sets it.
const LauncherTheme* launcher_running_theme();
void launcher_running_theme_set(const LauncherTheme* theme);
// The pictures the pages draw, loaded by the frame loop with the shell's own images (empty when
// missing): the profile's pad pictures and the card picture; the accessory-pak pictures, loaded
// only for consoles with pak ports: the transfer pak and the cartridge icons by cartridge type
// (0 the generic one, 1 to 4 the coloured ones).
struct LauncherPageImages {
    LauncherTexture pad, pad_analog, pad_digital, memcard;
    LauncherTexture tpak, cart[5];
};
const LauncherPageImages& launcher_page_images();
void launcher_page_images_set(const LauncherPageImages& images);
// Compact rows: a label column of min(0.48 x width, 190), the control after it. The console's
// General table and display tabs set it while they draw.
bool settings_compact();
void settings_set_compact(bool on);

// The colour with its alpha scaled by `alpha`.
ImVec4 theme_colour(const VizColor& c, float alpha = 1.0f);
// The texture as Dear ImGui's draw lists take it.
ImTextureID texture_id(const LauncherTexture& t);

// A tracked section heading in the highlight colour, with a bar on its left.
void eyebrow_tracked(const char* text);
// A muted label at frame-padding height; the control follows on the same line, space_m further.
void row_label(const char* label, const LauncherTheme* t);
// A muted label at the row's left and the cursor placed so that a control `control_width` wide
// ends at the right edge (compact: at the label column's edge). A few labels explain themselves
// on hover.
void row_label_right(const char* label, const LauncherTheme* t, float control_width);
// Width for a combo or button showing text `content_width` wide next to `label`.
float settings_fit_w(const char* label, const LauncherTheme* t, float content_width, bool with_arrow);
// A combo as wide as its widest entry (`text_width` pixels of text) and its arrow.
float combo_width(float text_width);
// The control width of the compact layout.
float settings_compact_fit_w();
// A tick (ok) or a cross (in `colour`, else warn) in a square of the line height.
void state_mark(bool ok, const LauncherTheme* t, const ImVec4* colour = nullptr);
// One table row: muted key, value, and the mark when asked for.
void kv_row(const char* key, const char* value, const LauncherTheme* t, bool with_mark, bool ok,
            const ImVec4* colour = nullptr);
// The text cut from the left to `width` pixels with "…" in front (UTF-8 characters kept whole).
std::string elide_left(const char* text, float width);
// The texture scaled to fit the box, or an empty box of that size without one.
void image_fit(const LauncherTexture& t, float max_w, float max_h);
// The same, moved right to the middle of `avail_w` when the fitted picture leaves room beside it.
void image_fit_centered(const LauncherTexture& t, float max_w, float max_h, float avail_w);
// The size `image_fit` draws the texture at (the box itself without a texture).
ImVec2 image_fit_size(const LauncherTexture& t, float max_w, float max_h);

// Continue the line at `x` (window coordinates as GetCursorPosX gives them, table cells included),
// or so that an item `width` wide ends at the right edge (never left of where the line is).
void same_line_at(float x);
void same_line_right(float width);

void text_coloured(const ImVec4& colour, const char* text);
// Wrapped at `wrap_x` (window coordinates; 0 wraps at the content edge).
void text_wrapped_coloured(const ImVec4& colour, const char* text, float wrap_x = 0.0f);
// The text as a tooltip while the last item is hovered, also while it is disabled.
void hover_text(const char* text, float wrap_width = 0.0f);
// A button that is drawn disabled when it cannot act; true only when pressed while enabled.
bool button_if(const char* label, ImVec2 size, bool enabled);
// A 30 x 30 button for a card's corner, reachable by keyboard and pad: an arrow into a tray, or
// (stop glyph) a square in a frame. True only when clicked while enabled.
bool corner_button(const char* id, bool enabled, bool stop_glyph, const LauncherTheme* t);
// Buttons whose text sits at the whole-pixel centre whatever the font: one glyph (an arrow), or a
// label clipped to the button. The text is not part of the id.
bool glyph_button(const char* id, const char* glyph, ImVec2 size);
bool centered_button(const char* id, const char* label, ImVec2 size);
// The large glowing call to action (PLAY): accent gradient, glow growing on hover, the focus ring
// under keyboard or pad navigation and, with `triangle`, a play mark before the label. Disabled,
// it is flat and muted. True only when pressed while enabled.
bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool triangle);
// The window backdrop: the theme's vertical gradient and accent haze behind everything, and the
// scanlines over everything when the theme asks for them.
void draw_crt_background(ImVec2 pos, ImVec2 size);
// A child region with a transparent background; end it, then pop the one colour it pushed.
bool begin_container(const char* id, ImVec2 size, ImGuiWindowFlags flags = 0);

// One entry of a fixed choice list and a combo over such a list: the chosen value, or -1 when
// nothing was chosen this frame.
struct LauncherChoice {
    int value;
    const char* label;
};
int choice_combo(const char* id, const char* preview, const LauncherChoice* rows, size_t count, int current,
                 float width);
// Widest label of the list.
float choice_width(const LauncherChoice* rows, size_t count);

// A registered settings panel in a bordered child: fitted to its content, or (`fit` false)
// filling the space it is given without scrolling.
void settings_panel_child(const char* id, bool fit, struct LauncherModel* m, const LauncherTheme* t,
                          void (*draw)(struct LauncherModel*, const LauncherTheme*));

// A child region as tall as its content was on the frame before (this Dear ImGui cannot size a
// child to its content itself): the first frame it is one line high, then it fits. With a
// border it gets the theme's border colour and inner padding. With `max_h` it is at most that
// tall and scrolls beyond. Always end it.
void begin_fit_child(const char* id, float width, bool border, ImGuiWindowFlags flags = 0, float max_h = 0);
void end_fit_child();
