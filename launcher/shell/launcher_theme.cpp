// The per-console launcher palettes (see the header). Only the first colours differ between
// consoles; the status colours and every metric are shared.
#include "launcher/shell/launcher_theme.h"

#include <cctype>
#include <cstring>

namespace {

// Finds a console's palette by comparing the start of its platform id with an ordered table of
// prefixes, then expands the matching column into a full LauncherTheme. The search runs from the
// top and stops at the first match, so the order of the rows is part of the logic. The last row
// has no prefix and serves an id that matches nothing. Colours in the table carry no alpha and
// become opaque on the way out, while the text colours, status colours and sizes are written as
// constants. Nothing is kept between calls.
struct Column {
    // Must be lower case, since begins_with lowers only the id's letters before comparing.
    const char* prefix;  // nullptr: the default column
    // Red, green and blue from 0 to 1, in the order the rows below list them.
    float bg[3], bg_mid[3], surface[3], surface_raised[3], control[3], control_hover[3], border[3], accent[3],
        accent_dim[3], on_accent[3], highlight[3];
    bool scanlines;
};

// "gb" comes after "gba" and "gbc" so that it takes every other id beginning with "gb".
constexpr Column kColumns[] = {
    {"ps", {0.039f, 0.047f, 0.078f}, {0.063f, 0.078f, 0.122f}, {0.071f, 0.094f, 0.149f}, {0.11f, 0.153f, 0.251f},
     {0.086f, 0.114f, 0.18f}, {0.129f, 0.176f, 0.271f}, {0.157f, 0.196f, 0.282f}, {0.18f, 0.49f, 1.0f},
     {0.102f, 0.353f, 0.839f}, {1, 1, 1}, {0.18f, 0.49f, 1.0f}, false},
    {"gba", {0.047f, 0.043f, 0.09f}, {0.082f, 0.075f, 0.145f}, {0.094f, 0.086f, 0.165f}, {0.145f, 0.133f, 0.247f},
     {0.118f, 0.11f, 0.2f}, {0.161f, 0.149f, 0.271f}, {0.204f, 0.188f, 0.325f}, {0.463f, 0.427f, 0.945f},
     {0.325f, 0.29f, 0.741f}, {1, 1, 1}, {0.463f, 0.427f, 0.945f}, false},
    {"gbc", {0.055f, 0.039f, 0.063f}, {0.09f, 0.063f, 0.102f}, {0.102f, 0.071f, 0.114f}, {0.157f, 0.106f, 0.176f},
     {0.129f, 0.09f, 0.145f}, {0.18f, 0.125f, 0.204f}, {0.235f, 0.161f, 0.263f}, {0.859f, 0.239f, 0.616f},
     {0.643f, 0.157f, 0.451f}, {1, 1, 1}, {0.604f, 0.361f, 1.0f}, false},
    {"gb", {0.043f, 0.055f, 0.031f}, {0.071f, 0.09f, 0.051f}, {0.082f, 0.102f, 0.059f}, {0.122f, 0.153f, 0.086f},
     {0.098f, 0.125f, 0.071f}, {0.141f, 0.176f, 0.098f}, {0.18f, 0.22f, 0.125f}, {0.545f, 0.675f, 0.059f},
     {0.376f, 0.51f, 0.098f}, {0.043f, 0.055f, 0.031f}, {0.604f, 0.361f, 1.0f}, false},
    {"ge", {0.035f, 0.047f, 0.075f}, {0.059f, 0.082f, 0.129f}, {0.067f, 0.094f, 0.149f}, {0.106f, 0.153f, 0.235f},
     {0.082f, 0.114f, 0.176f}, {0.122f, 0.173f, 0.263f}, {0.149f, 0.204f, 0.298f}, {0.09f, 0.635f, 0.902f},
     {0.055f, 0.451f, 0.702f}, {1, 1, 1}, {0.09f, 0.635f, 0.902f}, true},
    {"nds", {0.035f, 0.043f, 0.055f}, {0.059f, 0.071f, 0.086f}, {0.075f, 0.086f, 0.102f}, {0.114f, 0.133f, 0.157f},
     {0.094f, 0.11f, 0.129f}, {0.133f, 0.165f, 0.192f}, {0.204f, 0.235f, 0.267f}, {0.078f, 0.788f, 0.886f},
     {0.047f, 0.553f, 0.667f}, {0.02f, 0.043f, 0.055f}, {0.329f, 0.573f, 0.929f}, false},
    {"n64", {0.075f, 0.078f, 0.086f}, {0.106f, 0.11f, 0.122f}, {0.098f, 0.102f, 0.114f}, {0.145f, 0.153f, 0.169f},
     {0.125f, 0.129f, 0.145f}, {0.176f, 0.184f, 0.204f}, {0.204f, 0.212f, 0.235f}, {0.878f, 0.227f, 0.184f},
     {0.686f, 0.145f, 0.114f}, {1, 1, 1}, {0.204f, 0.451f, 0.878f}, false},
    {"nes", {0.051f, 0.055f, 0.063f}, {0.086f, 0.094f, 0.106f}, {0.098f, 0.106f, 0.118f}, {0.149f, 0.161f, 0.18f},
     {0.125f, 0.137f, 0.153f}, {0.173f, 0.188f, 0.212f}, {0.2f, 0.216f, 0.239f}, {0.898f, 0.196f, 0.153f},
     {0.659f, 0.118f, 0.09f}, {1, 1, 1}, {0.898f, 0.196f, 0.153f}, true},
    {nullptr, {0.039f, 0.051f, 0.086f}, {0.071f, 0.09f, 0.145f}, {0.078f, 0.102f, 0.157f}, {0.125f, 0.165f, 0.243f},
     {0.106f, 0.137f, 0.208f}, {0.145f, 0.188f, 0.278f}, {0.169f, 0.208f, 0.314f}, {0.604f, 0.361f, 1.0f},
     {0.431f, 0.247f, 0.812f}, {1, 1, 1}, {0.604f, 0.361f, 1.0f}, true},
};

// Walks both strings together until the prefix runs out, so "PSX" matches "ps". An id shorter than
// the prefix fails at its terminator: "g" does not match "gb". The cast to unsigned char is needed
// because tolower is undefined for negative char values.
bool begins_with(const char* id, const char* prefix) {
    for (; *prefix; ++id, ++prefix)
        if (!*id || std::tolower(static_cast<unsigned char>(*id)) != *prefix) return false;
    return true;
}

// The array must hold three floats, as the parameter is only a pointer and its length is not
// checked.
VizColor opaque(const float c[3]) { return {c[0], c[1], c[2], 1.0f}; }

}  // namespace

// A null id skips the search and keeps the default column; `out` must not be null, as it is
// written without a check.
void launcher_theme_for_platform(const char* system_id, LauncherTheme* out) {
    // Starts at the last row, which therefore has to remain the one without a prefix.
    const Column* c = &kColumns[sizeof kColumns / sizeof kColumns[0] - 1];
    if (system_id)
        for (const Column& k : kColumns)
            if (k.prefix && begins_with(system_id, k.prefix)) {
                c = &k;
                // Stopping here is what keeps "gba" from going on to match the broader "gb" row.
                break;
            }
    // Value-initialised, so a field added to the theme but not set below is zero rather than
    // random. The caller's struct is replaced in one assignment at the end.
    LauncherTheme t{};
    t.bg = opaque(c->bg), t.bg_mid = opaque(c->bg_mid), t.surface = opaque(c->surface);
    t.surface_raised = opaque(c->surface_raised), t.control = opaque(c->control);
    t.control_hover = opaque(c->control_hover), t.border = opaque(c->border), t.accent = opaque(c->accent);
    t.accent_dim = opaque(c->accent_dim), t.on_accent = opaque(c->on_accent), t.highlight = opaque(c->highlight);
    // Body text is a cool near-white on every dark palette; labels sit between it and the panels.
    t.text = {0.925f, 0.941f, 0.969f, 1.0f};
    t.text_muted = {0.58f, 0.635f, 0.733f, 1.0f};
    t.ok = {0.275f, 0.89f, 0.608f, 1.0f};
    t.warn = {0.961f, 0.698f, 0.235f, 1.0f};
    t.focus = {0.22f, 0.882f, 0.902f, 1.0f};
    // Black at 0.18 alpha: a scanline leaves 82 percent of the brightness beneath it.
    t.shadow = {0.0f, 0.0f, 0.0f, 0.18f};
    t.space_xs = 4, t.space_s = 8, t.space_m = 16, t.space_l = 24;
    t.radius = 6, t.radius_l = 14, t.row_height = 44, t.font_size = 18, t.focus_width = 2.5f;
    t.crt_scanlines = c->scanlines ? 1u : 0u;
    *out = t;
}
