// Launcher view helpers (see the header).
#include "launcher/shell/launcher_widgets.h"
#include "launcher/shell/launcher_widgets_internal.h"
#include "launcher/shell/shell_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <imgui_internal.h>

#include "launcher/shell/launcher_backend.h"

// Draws the launcher's shared controls in immediate mode: a helper measures text and the room
// left, submits a Dear ImGui item for layout and input, and often paints its own shapes over that
// item's rectangle. Between calls the code keeps the running theme, the page pictures, the compact
// flag and a stack of open fitted children. Some helpers take the theme as a parameter and others
// read the running one, so it has to be set before those draw. The compact flag changes both the
// label placement and the control width, so it must not change in the middle of a row. A fitted
// child is measured when it ends and gets that height on the next frame, which makes begin and end
// a strict pair.
const LauncherTheme* g_th = nullptr;

const LauncherTheme* launcher_running_theme() { return g_th; }
// Keeps the pointer and copies nothing, so the theme must outlive its use here; set null before it
// goes away.
void launcher_running_theme_set(const LauncherTheme* theme) { g_th = theme; }
namespace {
LauncherPageImages s_page_images;
// Stays on until switched off, so a view that sets it has to clear it again or later rows come out
// compact too.
bool s_compact = false;
}  // namespace

const LauncherPageImages& launcher_page_images() { return s_page_images; }
// Overwrites the one stored object, so a reference obtained earlier from launcher_page_images
// shows the new pictures as well.
void launcher_page_images_set(const LauncherPageImages& images) { s_page_images = images; }
bool settings_compact() { return s_compact; }
void settings_set_compact(bool on) { s_compact = on; }

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";

// What end_fit_child needs to know about the matching begin_fit_child.
struct FitChild {
    // Storage key of the measured height, made in the parent window.
    ImGuiID key;
    float pad_y;
    bool shown;  // a child outside the view lays nothing out, so it cannot be measured
};
// Used twice: pushed as the child's window padding, and its y added back when the content is
// measured. Both must agree or the child comes out too short or too tall.
const ImVec2 kFitPadding(14, 12);
// A stack, so fitted children can nest: each end belongs to the latest begin.
std::vector<FitChild> s_fit_stack;

// Looks the label up by its exact text, so a label that is reworded or translated before it gets
// here has no tooltip until its entry matches again. Returns null for an unknown label; `label`
// itself must not be null.
const char* row_explanation(const char* label) {
    static const struct {
        const char *label, *text;
    } kRows[] = {
        {"Volume", "Adjust output volume without changing game speed."},
        {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
        {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
        {"VSync", "Synchronize presentation with the display to reduce tearing. This does not increase game "
                  "simulation speed."},
        {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
        {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
        {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
        {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
        {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
        {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
        {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
    };
    for (const auto& r : kRows)
        if (std::strcmp(r.label, label) == 0) return r.text;
    return nullptr;
}

// GetColorU32 also multiplies in the style's global alpha, so shapes painted with this fade along
// with the rest of the interface.
ImU32 packed(const VizColor& c, float alpha = 1.0f) { return ImGui::GetColorU32(theme_colour(c, alpha)); }

// Where text of `text_size` sits centred in the box, on whole pixels so that it stays sharp.
ImVec2 floored_centre(ImVec2 min, ImVec2 box, ImVec2 text_size) {
    // With a box 101 wide at x 10 and text 40 wide, 10 + 30.5 is floored to 40. Text wider than
    // the box starts left of it, which is why text_centred_button clips.
    return ImVec2(std::floor(min.x + (box.x - text_size.x) / 2), std::floor(min.y + (box.y - text_size.y) / 2));
}

// A button "##<kind>" under `id` with `text` drawn at its floored centre in the style's text
// colour, clipped to the button.
bool text_centred_button(const char* id, const char* kind, const char* text, ImVec2 size) {
    // The kind is the same for each button of its sort, so the pushed id is what tells two of them
    // apart.
    ImGui::PushID(id);
    // The kind begins with "##", so Dear ImGui draws no label of its own beneath the centred text.
    const bool clicked = ImGui::Button(kind, size);
    ImGui::PopID();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const char* end = text ? text + std::strlen(text) : nullptr;
    if (text && *text) {
        const ImVec2 at = floored_centre(a, ImVec2(b.x - a.x, b.y - a.y), ImGui::CalcTextSize(text, end));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // Intersected with the current clip rectangle, so the text of a half-scrolled button does
        // not spill out of its region.
        dl->PushClipRect(a, b, true);
        dl->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), text, end);
        dl->PopClipRect();
    }
    return clicked;
}

// The column is 144 for 300 of available width, and 190 for 500, where 48 percent would be 240. It
// measures from the cursor, so label and control agree only if both ask at the start of the row.
float compact_label_column() { return std::min(0.48f * ImGui::GetContentRegionAvail().x, 190.0f); }

}  // namespace

ImVec4 theme_colour(const VizColor& c, float alpha) { return ImVec4(c.r, c.g, c.b, c.a * alpha); }

// Goes through intptr_t to bring the id to pointer width before it is reinterpreted as a handle.
ImTextureID texture_id(const LauncherTexture& t) {
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id));
}

void eyebrow_tracked(const char* text) {
    // Without text or a running theme the heading takes up no space either.
    if (!text || !g_th) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float lh = ImGui::GetTextLineHeight();
    const ImU32 col = ImGui::GetColorU32(theme_colour(g_th->highlight));
    dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * lh), ImVec2(p.x + 3, p.y + 0.9f * lh), col, 1.5f);
    // Byte by byte, as the heading's letters are spaced out.
    float x = p.x + 10;
    for (const char* c = text; *c; ++c) {
        dl->AddText(ImVec2(x, p.y), col, c, c + 1);
        x += ImGui::CalcTextSize(c, c + 1).x + 2.2f;
    }
    // Draw-list calls do not move the layout cursor, so this reserves the area that was painted.
    ImGui::Dummy(ImVec2(x - p.x, lh));
}

// Lowers the text by the frame padding first, so that its baseline lines up with the framed
// control that follows.
void row_label(const char* label, const LauncherTheme* t) {
    ImGui::AlignTextToFramePadding();
    text_coloured(theme_colour(t->text_muted), label);
    ImGui::SameLine(0, t->space_m);
}

// `control_width` should be the width the control is then given, usually from settings_fit_w. With
// 500 available, a label of 100 and a control of 200, the gap is 200 and the control spans 300 to
// 500. When there is too little room the gap stops at space_m and the control runs past the edge.
// The compact layout ignores the width and shows no explanation.
void row_label_right(const char* label, const LauncherTheme* t, float control_width) {
    if (settings_compact()) {
        // Measured before the label is drawn, while the cursor is still at the start of the row.
        const float col = compact_label_column();
        const float x0 = ImGui::GetCursorPosX();
        ImGui::AlignTextToFramePadding();
        // The wrap position is a window coordinate, hence x0; the label breaks space_s before the
        // control.
        ImGui::PushTextWrapPos(x0 + col - t->space_s);
        text_coloured(theme_colour(t->text_muted), label);
        ImGui::PopTextWrapPos();
        // On the label's first line; the row is as tall as the wrapped label.
        same_line_at(x0 + col);
        return;
    }
    ImGui::AlignTextToFramePadding();
    const float avail = ImGui::GetContentRegionAvail().x;
    text_coloured(theme_colour(t->text_muted), label);
    // Has to follow the label directly, as the tooltip belongs to the last item submitted.
    if (const char* why = row_explanation(label)) hover_text(why);
    const float label_w = ImGui::CalcTextSize(label).x;
    ImGui::SameLine(0, std::max(t->space_m, avail - label_w - control_width));
}

// Call it before the label is drawn, as it subtracts the label's width from the room itself. The
// result is at least 150 outside the compact layout. With 400 available, a label of 120 and a
// space_m of 16, the room is 264, so a wanted 300 becomes 264; with 280 available the room is 144
// and the result is 150.
float settings_fit_w(const char* label, const LauncherTheme* t, float content_width, bool with_arrow) {
    const float avail = ImGui::GetContentRegionAvail().x;
    if (settings_compact()) return settings_compact_fit_w();
    float w = std::max(150.0f, content_width + 2 * ImGui::GetStyle().FramePadding.x +
                                   (with_arrow ? ImGui::GetFrameHeight() : 0.0f));
    const float room = avail - ImGui::CalcTextSize(label ? label : "").x - t->space_m;
    if (w > room) w = room > 150 ? room : 150;
    return w;
}

// The frame height stands for the arrow, which Dear ImGui draws as a square of that size.
float combo_width(float text_width) {
    return text_width + 2 * ImGui::GetStyle().FramePadding.x + ImGui::GetFrameHeight();
}

// Takes what the label column leaves, up to 230: 300 available gives 156, while 500 leaves 310 and
// gives 230.
float settings_compact_fit_w() {
    const float avail = ImGui::GetContentRegionAvail().x;
    return std::min(230.0f, avail - compact_label_column());
}

// Points are given as fractions of the line height, so the mark scales with the font. `colour`
// affects the cross only.
void state_mark(bool ok, const LauncherTheme* t, const ImVec4* colour) {
    const float s = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    auto at = [&](float x, float y) { return ImVec2(p.x + x * s, p.y + y * s); };
    if (ok) {
        const ImU32 c = ImGui::GetColorU32(theme_colour(t->ok));
        const ImVec2 pts[3] = {at(0.16f, 0.5f), at(0.4f, 0.76f), at(0.84f, 0.24f)};
        dl->AddPolyline(pts, 3, c, 0, 2.0f);
    } else {
        const ImU32 c = ImGui::GetColorU32(colour ? *colour : theme_colour(t->warn));
        dl->AddLine(at(0.22f, 0.26f), at(0.78f, 0.74f), c, 2.0f);
        dl->AddLine(at(0.22f, 0.74f), at(0.78f, 0.26f), c, 2.0f);
    }
    // Claims the square in the layout, as the lines above were only painted.
    ImGui::Dummy(ImVec2(s, s));
}

// Must be called inside an open table with at least two columns.
void kv_row(const char* key, const char* value, const LauncherTheme* t, bool with_mark, bool ok,
            const ImVec4* colour) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    text_coloured(theme_colour(t->text_muted), key);
    ImGui::TableNextColumn();
    // Zero wraps at the right edge of the cell, so a long value makes the row taller instead of
    // being cut.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(value ? value : "");
    ImGui::PopTextWrapPos();
    // A two-column table has no place for the mark, so a requested one is dropped.
    if (ImGui::TableGetColumnCount() > 2) {
        ImGui::TableNextColumn();
        if (with_mark) state_mark(ok, t, colour);
    }
}

// Tries ever later cuts and returns the first that fits, which is the longest possible tail. Each
// try measures the whole string again, so a long path in a narrow space costs the most.
std::string elide_left(const char* text, float width) {
    if (!text) return "";
    if (ImGui::CalcTextSize(text).x <= width) return text;
    const size_t n = std::strlen(text);
    for (size_t start = 1; start < n; ++start) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character; cutting in front of one would
        // leave a broken character after the ellipsis.
        if ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) continue;
        std::string s = std::string(kEllipsis) + (text + start);
        if (ImGui::CalcTextSize(s.c_str()).x <= width) return s;
    }
    // Returned even when the ellipsis alone is wider than `width`.
    return kEllipsis;
}

// The empty box keeps the layout in place when a picture is missing.
void image_fit(const LauncherTexture& t, float max_w, float max_h) {
    if (!t.id || t.width <= 0 || t.height <= 0) {
        ImGui::Dummy(ImVec2(max_w, max_h));
        return;
    }
    ImGui::Image(texture_id(t), image_fit_size(t, max_w, max_h));
}

ImVec2 image_fit_size(const LauncherTexture& t, float max_w, float max_h) {
    // Also keeps the division below away from a zero width or height.
    if (!t.id || t.width <= 0 || t.height <= 0) return ImVec2(max_w, max_h);
    // The tighter side decides, so proportions are kept: 200 x 100 in a 100 x 100 box gives 100 x
    // 50. Small pictures are enlarged: 50 x 50 in a 100 x 200 box gives 100 x 100.
    const float k = std::min(max_w / static_cast<float>(t.width), max_h / static_cast<float>(t.height));
    return ImVec2(static_cast<float>(t.width) * k, static_cast<float>(t.height) * k);
}

void image_fit_centered(const LauncherTexture& t, float max_w, float max_h, float avail_w) {
    const float w = t.height > 0 ? image_fit_size(t, max_w, max_h).x : max_w;
    // With 300 available and a fitted width of 100 the picture moves right by 100; a picture wider
    // than the room stays where the cursor is.
    if (avail_w - w > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail_w - w) / 2);
    image_fit(t, max_w, max_h);
}

bool glyph_button(const char* id, const char* glyph, ImVec2 size) {
    return text_centred_button(id, "##glyph", glyph, size);
}

bool centered_button(const char* id, const char* label, ImVec2 size) {
    return text_centred_button(id, "##centered", label, size);
}

// An invisible button handles input and navigation, and the visible one is painted over its
// rectangle. The glow is painted outside that rectangle and reserves no space, so the layout
// around it needs some margin.
bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool triangle) {
    const LauncherTheme* t = g_th;
    // The plain fallback button takes its id from the label, not from `id`.
    if (!t) return button_if(label, size, enabled);
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::InvisibleButton(id, size);
    const bool hovered = enabled && ImGui::IsItemHovered();
    // Read right after the button, while it is still the last item; compared with the navigation
    // id further down.
    const ImGuiID item = ImGui::GetItemID();
    if (!enabled) ImGui::EndDisabled();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (enabled) {
        // Outside in, each ring a little brighter, so the glow fades away from the button.
        const float v = hovered ? 0.16f : 0.1f;
        // Ring 6 reaches 12 pixels out at a sixth of v, ring 1 reaches 2 pixels at the full v. The
        // rings overlap, so their alphas build up towards the button.
        for (int k = 6; k >= 1; --k) {
            const float g = 2.0f * static_cast<float>(k);
            dl->AddRectFilled(ImVec2(a.x - g, a.y - g), ImVec2(b.x + g, b.y + g),
                              packed(t->accent, static_cast<float>(7 - k) * v / 6.0f), t->radius + g);
        }
    }
    const VizColor& top = enabled ? t->accent : t->surface_raised;
    const VizColor& bottom = enabled ? t->accent_dim : t->surface;
    dl->AddRectFilled(a, b, packed(bottom), t->radius);
    // The gradient takes the body's own rounded outline: its vertices are shaded top to bottom.
    const int first = dl->VtxBuffer.Size;
    dl->AddRectFilled(a, b, packed(top), t->radius);
    // Recolours only the vertices added since `first` and keeps their alpha, so the antialiased
    // edge of the rounded corners survives.
    ImGui::ShadeVertsLinearColorGradientKeepAlpha(dl, first, dl->VtxBuffer.Size, a, ImVec2(a.x, b.y), packed(top),
                                                  packed(bottom));
    dl->AddRect(a, b, enabled ? packed(t->accent, hovered ? 0.9f : 0.5f) : packed(t->border), t->radius, 0, 1.0f);
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // Drawn only while navigation rests on the button and its highlight is showing, so a plain
    // mouse click leaves no ring.
    if (enabled && g.NavId == item && !g.NavDisableHighlight)
        dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), packed(t->focus), t->radius + 2, 0,
                    t->focus_width);
    const ImU32 ink = enabled ? packed(t->on_accent) : packed(t->text_muted);
    const ImVec2 ts = ImGui::CalcTextSize(label ? label : "");
    const float mid = (a.y + b.y) / 2;
    if (triangle) {
        // The mark is 11 wide with a gap of 10, together 21. In a button 200 wide with text of 79,
        // the pair takes 100 and starts 50 in.
        const float x = std::floor(a.x + (size.x - (ts.x + 21)) / 2), half = 0.55f * 11;
        dl->AddTriangleFilled(ImVec2(x, mid - half), ImVec2(x + 11, mid), ImVec2(x, mid + half), ink);
        dl->AddText(ImVec2(x + 21, std::floor(mid - ts.y / 2)), ink, label ? label : "");
    } else {
        dl->AddText(floored_centre(a, size, ts), ink, label ? label : "");
    }
    return pressed && enabled;
}

// The gradient and haze go to the background draw list, behind all windows; the scanlines go to
// the foreground list, above them.
void draw_crt_background(ImVec2 pos, ImVec2 size) {
    const LauncherTheme* t = g_th;
    if (!t || size.x <= 0 || size.y <= 0) return;
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const ImVec2 end(pos.x + size.x, pos.y + size.y);
    // The brightest band lies 42 percent down, at 420 in a window 1000 high.
    const float band = pos.y + 0.42f * size.y;
    const ImU32 bg = packed(t->bg), mid = packed(t->bg_mid);
    // Corner colours run clockwise from the top left, so this half goes from bg down to bg_mid and
    // the next one back again.
    dl->AddRectFilledMultiColor(pos, ImVec2(end.x, band), bg, bg, mid, mid);
    dl->AddRectFilledMultiColor(ImVec2(pos.x, band), end, mid, mid, bg, bg);
    // The clear end is the same accent at zero alpha, so the haze fades without shifting in hue.
    const ImU32 haze = packed(t->accent, 0.1f), clear = packed(t->accent, 0.0f);
    const float haze_end = pos.y + std::min(90.0f, size.y);
    // A window 60 high cuts the 90-pixel haze at two thirds, where its alpha is about 0.033.
    const float reach = haze_end - pos.y;
    // A window shorter than the haze ends it part-way, at the alpha it has there.
    const ImU32 cut = reach < 90.0f ? packed(t->accent, 0.1f * (1.0f - reach / 90.0f)) : clear;
    dl->AddRectFilledMultiColor(pos, ImVec2(end.x, haze_end), haze, haze, cut, cut);
    if (!t->crt_scanlines) return;
    ImDrawList* over = ImGui::GetForegroundDrawList();
    const ImU32 line = packed(t->shadow);
    // One pixel in three is darkened, so a height of 90 takes 30 rectangles.
    for (float y = pos.y; y < end.y; y += 3.0f) over->AddRectFilled(ImVec2(pos.x, y), ImVec2(end.x, y + 1.0f), line);
}

// The pushed colour outlives this call. EndChild and the pop are due even when it returns false.
bool begin_container(const char* id, ImVec2 size, ImGuiWindowFlags flags) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    return ImGui::BeginChild(id, size, false, flags);
}

// SameLine adds group and column offsets to a position it is given, so it only returns to the line
// here and x is set separately.
void same_line_at(float x) {
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(x);
}

void same_line_right(float width) {
    ImGui::SameLine();
    const float x = ImGui::GetCursorPosX();
    // With the line at 100, 300 left and a width of 80, the item starts at 320 and ends at 400. A
    // width of 350 would give 50, so it stays at 100.
    ImGui::SetCursorPosX(std::max(x, x + ImGui::GetContentRegionAvail().x - width));
}

// Text goes out unformatted, so a percent sign in a path or title is printed as it is. Null counts
// as empty text.
void text_coloured(const ImVec4& colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopStyleColor();
}

void text_wrapped_coloured(const ImVec4& colour, const char* text, float wrap_x) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(wrap_x);
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Refers to the last item submitted, so call it before anything else is drawn. The default wrap is
// 35 font sizes, which is 630 pixels at a font size of 18.
void hover_text(const char* text, float wrap_width) {
    if (!text || !*text || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(wrap_width > 0 ? wrap_width : ImGui::GetFontSize() * 35.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

bool button_if(const char* label, ImVec2 size, bool enabled) {
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(label, size);
    if (!enabled) ImGui::EndDisabled();
    return pressed && enabled;
}

// Shapes are laid out in pixels around the centre of the button, with y growing downwards, and
// stay within 8 of it before line thickness.
bool corner_button(const char* id, bool enabled, bool stop_glyph, const LauncherTheme* t) {
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(30, 30));
    const bool hovered = enabled && ImGui::IsItemHovered();
    if (!enabled) ImGui::EndDisabled();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, ImGui::GetColorU32(theme_colour(hovered ? t->control_hover : t->control)), t->radius);
    dl->AddRect(a, b, ImGui::GetColorU32(theme_colour(t->border)), t->radius);
    const ImU32 g = ImGui::GetColorU32(!enabled  ? theme_colour(t->text_muted, 0.45f)
                                       : hovered ? theme_colour(t->accent)
                                                 : theme_colour(t->text));
    const ImVec2 c((a.x + b.x) / 2, (a.y + b.y) / 2);
    auto at = [&](float x, float y) { return ImVec2(c.x + x, c.y + y); };
    if (stop_glyph) {
        dl->AddRect(at(-8, -8), at(8, 8), g, 3, 0, 2);
        dl->AddRectFilled(at(-4, -4), at(4, 4), g, 1);
    } else {
        dl->AddLine(at(0, -8), at(0, 3), g, 2);
        dl->AddLine(at(-5, -2), at(0, 3.5f), g, 2);
        dl->AddLine(at(5, -2), at(0, 3.5f), g, 2);
        // Left open at the top, since the polyline is not closed, so the arrow points into it.
        const ImVec2 tray[4] = {at(-8, 4), at(-8, 8), at(8, 8), at(8, 4)};
        dl->AddPolyline(tray, 4, g, 0, 2);
    }
    return clicked && enabled;
}

void begin_fit_child(const char* id, float width, bool border, ImGuiWindowFlags flags, float max_h) {
    // Taken before BeginChild: afterwards ids and state storage would be those of the child, and
    // the height could not be found on the next frame.
    const ImGuiID key = ImGui::GetID(id);
    // Unmeasured, it takes the room left, so that nothing inside is cut off while it is measured.
    float h = ImGui::GetStateStorage()->GetFloat(key, -1.0f);
    // A negative value means no height has been stored yet; at least one row is used even at the
    // very bottom of the page.
    if (h < 0) h = std::max(ImGui::GetFrameHeightWithSpacing(), ImGui::GetContentRegionAvail().y);
    // Without scrolling of its own, keyboard and pad navigation pass through it as through the page.
    if (max_h > 0)
        h = std::min(h, max_h);
    else
        flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NavFlattened;
    if (border) {
        ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, kFitPadding);
        ImGui::PushStyleColor(ImGuiCol_Border, g_th ? theme_colour(g_th->border) : ImVec4(0.3f, 0.3f, 0.3f, 1));
        flags |= ImGuiWindowFlags_AlwaysUseWindowPadding;
    }
    const bool shown = ImGui::BeginChild(id, ImVec2(width, h), border, flags);
    // The child took its padding and border when it began; its content uses the page's style.
    if (border) {
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);
    }
    // Pushed whether or not the child is visible, since end_fit_child has to run in both cases.
    s_fit_stack.push_back({key, border ? kFitPadding.y : 0.0f, shown});
}

void end_fit_child() {
    // An end without a begin does nothing, so it cannot close a window it did not open.
    if (s_fit_stack.empty()) return;
    const FitChild c = s_fit_stack.back();
    s_fit_stack.pop_back();
    // Content bottom: the cursor past the last item, less its spacing, plus the bottom padding.
    const float content = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + c.pad_y;
    ImGui::EndChild();
    // After EndChild the parent's storage is current again, the one begin_fit_child reads. A
    // hidden child keeps its last height. The floor of 4 matters for empty content: zero would
    // make BeginChild fill the remaining space, and a negative value would read as unmeasured.
    if (c.shown) ImGui::GetStateStorage()->SetFloat(c.key, std::max(content, 4.0f));
}

// No row may use -1 as its value, as callers could not tell it from no choice. Picking the current
// entry again returns its value like any other pick.
int choice_combo(const char* id, const char* preview, const LauncherChoice* rows, size_t count, int current,
                 float width) {
    int chosen = -1;
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo(id, preview)) {
        for (size_t i = 0; i < count; ++i) {
            const bool selected = rows[i].value == current;
            if (ImGui::Selectable(rows[i].label, selected)) chosen = rows[i].value;
            // Opens the list with the current entry focused, so keyboard and pad start from there.
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    return chosen;
}

// Measured in the current font, and 0 for an empty list; combo_width or settings_fit_w adds the
// frame and arrow.
float choice_width(const LauncherChoice* rows, size_t count) {
    float w = 0;
    for (size_t i = 0; i < count; ++i) w = std::max(w, ImGui::CalcTextSize(rows[i].label).x);
    return w;
}

void settings_panel_child(const char* id, bool fit, LauncherModel* m, const LauncherTheme* t,
                          void (*draw)(LauncherModel*, const LauncherTheme*)) {
    if (fit) {
        begin_fit_child(id, 0, true);
        draw(m, t);
        end_fit_child();
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    ImGui::BeginChild(id, ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // Popped before `draw` runs, so the border size does not carry over to children the panel
    // opens itself.
    ImGui::PopStyleVar();
    draw(m, t);
    ImGui::EndChild();
}

// The frame loop's images and the rows' layout follow the launcher's window.
const PsxStateRecord* launcher_widgets_state_records(size_t* count) {
    // Static, so the returned pointer stays valid after the call. The rows cover the four
    // variables that hold state between calls here; `count` must not be null.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("launcher_widgets.page_images", s_page_images, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_widgets.compact", s_compact, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_widgets.fit_stack", s_fit_stack, PSX_STATE_SESSION),
        PSX_STATE_RECORD("launcher_widgets.theme", g_th, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
