// The launcher's colour and metric palette, one per console, built when the launcher opens and
// handed to every view (and held as the running theme while the frame loop runs). The widgets draw with it
// and the frame loop builds Dear ImGui's style from it.
#pragma once
#include <stdint.h>

struct VizColor {
    float r, g, b, a;
};

struct LauncherTheme {
    VizColor bg;              // window background, ends of the background gradient
    VizColor bg_mid;          // middle band of the background gradient
    VizColor surface;         // child regions, popups, disabled call-to-action (bottom)
    VizColor surface_raised;  // disabled call-to-action (top), the selected tab
    VizColor control;         // idle fill of frames, buttons and segments
    VizColor control_hover;
    VizColor border;
    VizColor accent;  // selected segment, pressed button, call-to-action and its glow
    VizColor accent_dim;
    VizColor on_accent;  // text on accent fills
    VizColor highlight;  // eyebrow headings, links, the header rule
    VizColor text;
    VizColor text_muted;  // labels, unset values, disabled text
    VizColor ok;
    VizColor warn;
    VizColor focus;   // navigation cursor and focus ring
    VizColor shadow;  // scanline overlay
    float space_xs, space_s, space_m, space_l;
    float radius;    // frames, segments, corner buttons, call-to-action
    float radius_l;  // windows and children
    float row_height;
    float font_size;  // base font size in logical pixels
    float focus_width;
    uint32_t crt_scanlines;
};

// The palette of the console whose platform id this is ("ps...", "gba", "gbc", "gb...", "ge...",
// "nds", "n64", "nes", letters in any case); any other id, or none, gets the default palette.
void launcher_theme_for_platform(const char* system_id, LauncherTheme* out);
