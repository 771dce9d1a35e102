// Launcher settings operations (see the header). Most cyclers step through a fixed list; a value
// outside the list goes to the list's "other" value.
#include "launcher/model/launcher_settings.h"

#include <strings.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/model/launcher_mod_provider.h"

namespace {

// Callers must pass lo <= hi. With an empty range such as 0..-1 a value of 5 gives -1, so the list
// labels check their count before clamping to count - 1.
int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// With no game loaded this hands back one shared blank info whose offer flags and counts are zero,
// so the option checks read as "not offered" and callers need no test of m->game. m itself is
// dereferenced, so every caller tests it for null first.
const VantorLauncherCGameInfo& G(const LauncherModel* m) {
    static const VantorLauncherCGameInfo none{};
    return m->game ? *m->game : none;
}

// A model without a profile counts as not PlayStation. In these operations the answer decides
// whether vsync mode 4 can be chosen.
bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }

// The entry after `value` in `list`, wrapping; `other` for a value not in it.
template <size_t N>
int next_in(const int (&list)[N], int value, int other) {
    // Entries must be distinct, because the first match wins: a repeated value would send the
    // cycler back to the earlier copy and the entries after the second one would never be reached.
    // N comes from the array, so a list can grow without touching this.
    for (size_t i = 0; i < N; ++i)
        if (list[i] == value) return list[(i + 1) % N];
    return other;
}

// Returns the new value, so a caller can act only when the option has just been turned on. Any
// nonzero stored value counts as on and goes to 0. The store happens on evaluation, so in an &&
// chain the offer test has to stand before it.
int flip(int32_t* f) { return *f = *f ? 0 : 1; }

bool has_ids(const LauncherModel* m) { return G(m).renderer_ids != nullptr; }
// A negative count from the host reads as 0, which keeps it out of the loops and modulo steps that
// use this.
int id_count(const LauncherModel* m) { return G(m).renderer_count > 0 ? G(m).renderer_count : 0; }
bool has_labels(const LauncherModel* m) { return G(m).renderer_labels && G(m).renderer_count > 0; }

// Common end of the renderer setters: clamps the index to what the game lists and keeps
// renderer_id in step with it. With three ids, 7 selects index 2 and -1 selects index 0.
void set_renderer_index(LauncherModel* m, int i) {
    VantorLauncherCSettings& s = m->settings;
    if (has_ids(m) && id_count(m) > 0) {
        s.renderer_index = i < 0 ? 0 : (i < id_count(m) ? i : id_count(m) - 1);
        lm_copy_text(s.renderer_id, sizeof s.renderer_id, G(m).renderer_ids[s.renderer_index]);
        return;
    }
    // Without ids the limit is the label count, or two renderers (0 and 1) when there are no
    // labels either. The id is blanked so that no id from another choice stays beside the new
    // index.
    s.renderer_index = i < 0 ? 0 : (has_labels(m) ? (i < G(m).renderer_count ? i : G(m).renderer_count - 1) : (i < 1 ? i : 1));
    s.renderer_id[0] = '\0';
}

// Both arrays have to be present because they are read in parallel, label i for value i. The count
// is not part of this test; launcher_model_internal_resolution_count handles a zero or negative
// one.
bool ires_lists(const LauncherModel* m) {
    const VantorLauncherCGameInfo& g = G(m);
    return g.offers_internal_resolution && g.internal_resolution_labels && g.internal_resolution_values;
}

}  // namespace

void launcher_model_set_scale(LauncherModel* m, int scale) {
    // The window scale is frozen while either fullscreen mode is on; a request made then is
    // dropped, not remembered.
    if (m && !m->settings.fullscreen) m->settings.scale = clampi(scale, 1, 6);
}
void launcher_model_set_fullscreen(LauncherModel* m, int mode) {
    // The range matches the names in launcher_model_fullscreen_label: 0 off, 1 borderless, 2
    // exclusive.
    if (m) m->settings.fullscreen = clampi(mode, 0, 2);
}
void launcher_model_set_run_ahead(LauncherModel* m, int frames) {
    if (m && G(m).offers_run_ahead) m->settings.run_ahead = clampi(frames, 0, 4);
}
void launcher_model_set_vsync(LauncherModel* m, int mode) {
    if (!m || !G(m).vsync_offered) return;
    // Modes are 1 on, 2 off, 3 adaptive and 4 VRR, the last for the PlayStation profile alone.
    // Other numbers are ignored rather than clamped, since a neighbouring mode would mean
    // something quite different.
    if ((mode >= 1 && mode <= 3) || (mode == 4 && is_psx(m))) m->settings.vsync = mode;
}
void launcher_model_set_scanline_strength_pct(LauncherModel* m, int pct) {
    if (m && G(m).offers_scanlines) m->settings.scanline_strength = clampi(pct, 1, 100);
}
// A stored strength outside 1..100, such as the 0 of a setting that was never chosen, reads as 50.
// The stored value is left alone.
int launcher_model_scanline_strength_pct(const LauncherModel* m) {
    if (!m) return 50;
    const int v = m->settings.scanline_strength;
    return v >= 1 && v <= 100 ? v : 50;
}
void launcher_model_volume_delta(LauncherModel* m, int delta) {
    // The sum is clamped, not refused: 95 with a delta of 10 becomes 100.
    if (m) m->settings.volume = clampi(m->settings.volume + delta, 0, 100);
}
void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
    if (!m || !G(m).offers_shader) return;
    VantorLauncherCSettings& s = m->settings;
    lm_copy_text(s.shader_path, sizeof s.shader_path, path);
    // The stored copy is tested, so a blank path only empties the setting and leaves output method
    // and renderer as they were.
    if (!s.shader_path[0]) return;
    // A shader preset runs on the second renderer of the list.
    s.output_method = 2;
    s.renderer_index = 1;
    // The id has to move with the index: launcher_model_apply_renderer_settings derives the index
    // from the id when the game lists ids, and an old id would bring the old renderer back.
    lm_copy_text(s.renderer_id, sizeof s.renderer_id, has_ids(m) && id_count(m) > 1 ? G(m).renderer_ids[1] : "");
}
void launcher_model_clear_shader_path(LauncherModel* m) {
    if (m && G(m).offers_shader) m->settings.shader_path[0] = '\0';
}
void launcher_model_set_renderer(LauncherModel* m, int i) {
    if (m && G(m).offers_renderer) set_renderer_index(m, i);
}
void launcher_model_set_renderer_id(LauncherModel* m, const char* id) {
    if (!m || !G(m).offers_renderer || !has_ids(m) || !id || !*id) return;
    // The first entry with this id wins, and set_renderer_index then writes index and id together.
    // An id the game does not list leaves the selection unchanged.
    for (int i = 0; i < id_count(m); ++i)
        if (G(m).renderer_ids[i] && std::strcmp(G(m).renderer_ids[i], id) == 0) return set_renderer_index(m, i);
}
void launcher_model_set_internal_resolution(LauncherModel* m, int i) {
    // i is a position in the list but the setting stores the value found there, so a saved choice
    // still matches if the host reorders its list. An index out of range is ignored.
    if (m && ires_lists(m) && i >= 0 && i < G(m).internal_resolution_count)
        m->settings.internal_resolution = G(m).internal_resolution_values[i];
}
void launcher_model_cancel_restore_defaults(LauncherModel* m) {
    if (m) m->restore_defaults_confirm = 0;
}

void launcher_model_toggle_filter(LauncherModel* m) {
    if (!m) return;
    // The flip comes first, so the filter toggles whether or not sharp scaling is offered. Turning
    // linear on clears sharp_fractional, because the two are exclusive choices of
    // launcher_model_cycle_scaling_filter.
    if (flip(&m->settings.linear_filter) && G(m).offers_sharp_fractional) m->settings.sharp_fractional = 0;
}
void launcher_model_toggle_frame_blend(LauncherModel* m) {
    if (m && G(m).offers_frame_blend) flip(&m->settings.frame_blend);
}
void launcher_model_toggle_record_replay(LauncherModel* m) {
    // start_selected goes to -1 only when recording has just been turned on; turning it off leaves
    // the selection as it is.
    if (m && G(m).offers_record_replay && flip(&m->settings.record_replay)) m->start_selected = -1;
}
void launcher_model_toggle_widescreen(LauncherModel* m) {
    if (m && G(m).offers_widescreen_toggle) flip(&m->settings.widescreen);
}
void launcher_model_toggle_adaptive_view(LauncherModel* m) {
    if (m && G(m).offers_adaptive_view) flip(&m->settings.adaptive_view);
}
void launcher_model_toggle_scanlines(LauncherModel* m) {
    // Turning scanlines on with a stored strength of 0 sets 50, the same value
    // launcher_model_scanline_strength_pct reports for it. A strength already chosen survives
    // switching off and on again.
    if (m && G(m).offers_scanlines && flip(&m->settings.scanlines) && m->settings.scanline_strength == 0)
        m->settings.scanline_strength = 50;
}
int launcher_model_toggle_frame_interp(LauncherModel* m) { return m ? flip(&m->settings.frame_interp) : 0; }
void launcher_model_toggle_spu_hq(LauncherModel* m) {
    if (m) flip(&m->settings.spu_hq);
}
void launcher_model_toggle_rewind_enabled(LauncherModel* m) {
    if (m && G(m).rewind_offered) flip(&m->settings.rewind_enabled);
}
int launcher_model_toggle_skip_fmv(LauncherModel* m) { return m ? flip(&m->settings.skip_fmv) : 0; }
int launcher_model_toggle_turbo_loads(LauncherModel* m) { return m ? flip(&m->settings.turbo_loads) : 0; }
int launcher_model_toggle_fullscreen(LauncherModel* m) {
    if (!m) return 0;
    // Both fullscreen modes go to off, and off goes to borderless. Exclusive is reached only
    // through the cycler or the setter.
    return m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
}
void launcher_model_toggle_vsync(LauncherModel* m) {
    // A two-way switch between on (1) and off (2): adaptive and VRR go to off first, and the next
    // toggle gives plain on, not the earlier mode.
    if (m && G(m).vsync_offered) m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}
void launcher_model_toggle_renderer(LauncherModel* m) {
    if (!m) return;
    VantorLauncherCSettings& s = m->settings;
    // Going through set_renderer_index keeps renderer_id in step. The modulo wraps the last entry
    // to the first: with three ids, index 2 goes to 0.
    if (has_ids(m) && id_count(m) > 0) return set_renderer_index(m, (s.renderer_index + 1) % id_count(m));
    // Labels without ids step by index over the label count; with no labels either, the switch is
    // between 0 and 1.
    s.renderer_index = has_labels(m) ? (s.renderer_index + 1) % G(m).renderer_count : (s.renderer_index ? 0 : 1);
}
void launcher_model_toggle_texture_filter(LauncherModel* m) {
    if (!m) return;
    const VantorLauncherCGameInfo& g = G(m);
    int32_t& f = m->settings.texture_filter;
    // Without a full values-and-labels list the setting is a plain flag, 0 nearest and 1 bilinear,
    // as launcher_model_texture_filter_label prints it.
    if (!(g.texture_filter_values && g.texture_filter_labels && g.texture_filter_count > 0)) {
        f = f ? 0 : 1;
        return;
    }
    // The setting holds a filter value, not a position, so the current one is looked up first.
    // With values {0, 3, 5}, 3 goes to 5 and 5 wraps to 0; a value not listed restarts at the
    // first entry.
    for (int i = 0; i < g.texture_filter_count; ++i)
        if (g.texture_filter_values[i] == f) {
            f = g.texture_filter_values[(i + 1) % g.texture_filter_count];
            return;
        }
    f = g.texture_filter_values[0];
}

void launcher_model_cycle_scale(LauncherModel* m) {
    if (!m || m->settings.fullscreen) return;
    const int s = m->settings.scale;
    // Steps 1 to 6 and wraps to 1. A stored value outside that range also restarts at 1.
    m->settings.scale = (s >= 1 && s <= 5) ? s + 1 : 1;
}
void launcher_model_cycle_fullscreen(LauncherModel* m) {
    if (!m) return;
    const int f = m->settings.fullscreen;
    // A negative value is shown as "Off", so it steps to borderless just as 0 does. A value above
    // 2 is shown as "Exclusive" and goes to off like 2.
    m->settings.fullscreen = f < 0 ? 1 : (f >= 2 ? 0 : f + 1);
}
void launcher_model_cycle_scaling_filter(LauncherModel* m) {
    if (!m || !G(m).offers_sharp_fractional) return;
    VantorLauncherCSettings& s = m->settings;
    // The order is nearest, linear, sharp fractional, nearest. Each step leaves at most one of the
    // two flags set; if both were stored, this branch clears both.
    if (s.sharp_fractional) s.sharp_fractional = s.linear_filter = 0;
    else if (s.linear_filter) s.linear_filter = 0, s.sharp_fractional = 1;
    else s.linear_filter = 1;
}
int launcher_model_cycle_window_size(LauncherModel* m) {
    static const int widths[] = {960, 1280, 1600, 1920};
    // The list's fourth width wraps to 960; a custom width such as 1000 goes to 1280.
    return m ? m->settings.window_width = next_in(widths, m->settings.window_width, 1280) : 0;
}
int launcher_model_cycle_freq(LauncherModel* m) {
    static const int rates[] = {32000, 44100, 48000, 32040};
    return m ? m->settings.audio_freq = next_in(rates, m->settings.audio_freq, 32000) : 0;
}
void launcher_model_cycle_supersampling(LauncherModel* m) {
    if (!m) return;
    const int s = m->settings.supersample;
    // 0 and negative values count as 1x, the way the label shows them, so they step to 2. From
    // there it is 3, 4 and back to 1.
    m->settings.supersample = s <= 0 ? 2 : (s >= 4 ? 1 : s + 1);
}
void launcher_model_cycle_aa(LauncherModel* m) {
    static const int levels[] = {0, 2, 4, 8};
    if (m) m->settings.antialias = next_in(levels, m->settings.antialias, 0);
}
void launcher_model_cycle_fmv_filter(LauncherModel* m) {
    static const int filters[] = {1, 2, 3, 4};
    if (m && G(m).offers_fmv_filter) m->settings.fmv_filter = next_in(filters, m->settings.fmv_filter, 1);
}
void launcher_model_cycle_interp_fps(LauncherModel* m) {
    static const int rates[] = {0, 90, 120, 144, 165, 240};
    // 0 is a real entry, the display's own refresh rate, so 240 wraps to it. A rate not in the
    // list goes to 90, the first fixed one.
    if (m) m->settings.interp_fps = next_in(rates, m->settings.interp_fps, 90);
}
void launcher_model_cycle_rewind_depth(LauncherModel* m) {
    static const int depths[] = {50, 100, 150, 200};
    // An unlisted depth is shown as 50 by the label, and 100 is the entry after 50, so the step
    // matches what the player sees.
    if (m && G(m).rewind_offered) m->settings.rewind_depth = next_in(depths, m->settings.rewind_depth, 100);
}
void launcher_model_cycle_rewind_interval(LauncherModel* m) {
    static const int intervals[] = {1, 4, 8, 12, 15, 30};
    // The same pairing as for the depth: an unlisted interval is shown as 15, and its next step is
    // 30.
    if (m && G(m).rewind_offered) m->settings.rewind_interval = next_in(intervals, m->settings.rewind_interval, 30);
}
void launcher_model_cycle_vsync(LauncherModel* m) {
    if (!m || !G(m).vsync_offered) return;
    // VRR is the extra fourth step on PlayStation. Elsewhere a stored 4 is at or above the top of
    // 3 and so wraps to 1.
    const int top = is_psx(m) ? 4 : 3;
    int v = m->settings.vsync;
    // An unknown mode is labelled "On", so it is treated as 1 and the step gives 2, off.
    if (v < 1 || v > 4) v = 1;
    m->settings.vsync = v >= top ? 1 : v + 1;
}
int launcher_model_cycle_deadzone_pct(LauncherModel* m) {
    if (!m) return 0;
    // Rounds down to a multiple of 5 before stepping: 12 becomes 10 and the result is 15. From 50
    // it wraps to 0.
    const int d = clampi(m->settings.deadzone[0], 0, 50) / 5 * 5;
    const int next = d >= 50 ? 0 : d + 5;
    // One percentage serves the first two seats; whatever seat 1 held is overwritten by the step
    // from seat 0.
    m->settings.deadzone[0] = m->settings.deadzone[1] = next;
    return next;
}
void launcher_model_cycle_display_layout(LauncherModel* m) {
    if (!m || !G(m).display_layouts || G(m).display_layout_count <= 0) return;
    const int n = G(m).display_layout_count, v = m->settings.display_layout;
    // A negative layout is shown as entry 0, so the next one is entry 1. The modulo turns that
    // into 0 when the game lists a single layout.
    m->settings.display_layout = v < 0 ? 1 % n : (v + 1) % n;
}
void launcher_model_cycle_language(LauncherModel* m) {
    if (m && G(m).language_count > 0) m->settings.language = (m->settings.language + 1) % G(m).language_count;
}
void launcher_model_cycle_aspect(LauncherModel* m) {
    if (!m) return;
    const VantorLauncherCGameInfo& g = G(m);
    VantorLauncherCSettings& s = m->settings;
    // The aspect choice is locked while the adaptive view is on in fullscreen; in a window it can
    // still be changed.
    if (g.offers_adaptive_view && s.adaptive_view && s.fullscreen) return;
    if (g.aspect_labels && g.aspect_label_count > 0) {
        const int n = g.aspect_label_count;
        // The current index is first brought into the list. With three labels, -1 counts as 0 and
        // gives 1, while 7 counts as 2 and wraps to 0.
        s.display_aspect = (s.display_aspect < 0 ? 1 : (s.display_aspect < n - 1 ? s.display_aspect : n - 1) + 1) % n;
        return;
    }
    const bool w16 = launcher_model_aspect_offered(m, 1) != 0, w21 = launcher_model_aspect_offered(m, 2) != 0;
    if (!w16 && !w21) return;
    const int c = (clampi(s.display_aspect, 0, 2) + 1) % 3;
    // Steps past shapes the game does not offer. With only 21:9 offered, 0 goes straight to 2 and
    // then back to 0; with only 16:9, it alternates between 0 and 1.
    s.display_aspect = c == 0 ? 0 : c == 1 ? (w16 ? 1 : w21 ? 2 : 0) : (w21 ? 2 : 0);
}

const char* launcher_model_fullscreen_label(const LauncherModel* m) {
    static const char* const names[] = {"Off", "Borderless", "Exclusive"};
    return names[m ? clampi(m->settings.fullscreen, 0, 2) : 0];
}
const char* launcher_model_scaling_filter_label(const LauncherModel* m) {
    if (!m) return "Nearest";
    return m->settings.sharp_fractional ? "Sharp fractional" : m->settings.linear_filter ? "Linear" : "Nearest";
}
const char* launcher_model_window_size_label(const LauncherModel* m) {
    // The text lives in one static buffer that the next call overwrites, so a view that keeps it
    // must copy it. The same holds for the other labels here that format a number.
    static char buf[32];
    const int w = m && m->settings.window_width > 0 ? m->settings.window_width : 960;
    const int a = m ? m->settings.display_aspect : 0;
    // The height follows from the width and the aspect choice, in integer division: 1280 wide
    // gives 960 at 4:3, 720 at 16:9 and 548 at 21:9.
    const int h = a == 1 ? w * 9 / 16 : a >= 2 ? w * 9 / 21 : w * 3 / 4;
    std::snprintf(buf, sizeof buf, "%d × %d", w, h);
    return buf;
}
const char* launcher_model_scale_label(const LauncherModel* m) {
    static char buf[16];
    const int s = m ? m->settings.scale : 1;
    std::snprintf(buf, sizeof buf, "%dx", s < 1 ? 1 : s);
    return buf;
}
const char* launcher_model_supersampling_label(const LauncherModel* m) {
    static char buf[24];
    const int s = m ? m->settings.supersample : 1;
    if (s <= 1) return "1x";
    std::snprintf(buf, sizeof buf, "%dx", s > 4 ? 4 : s);
    return buf;
}
const char* launcher_model_aa_label(const LauncherModel* m) {
    switch (m ? m->settings.antialias : 0) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    // An unlisted level reads "On", and the cycler sends it to 0, "Off".
    default: return "On";
    }
}
const char* launcher_model_texture_filter_label(const LauncherModel* m) {
    if (!m) return "Nearest";
    const VantorLauncherCGameInfo& g = G(m);
    if (g.texture_filter_values && g.texture_filter_labels && g.texture_filter_count > 0) {
        // An unlisted value is shown under the first label, which is also where the toggle sends
        // it next.
        for (int i = 0; i < g.texture_filter_count; ++i)
            if (g.texture_filter_values[i] == m->settings.texture_filter) return g.texture_filter_labels[i];
        return g.texture_filter_labels[0];
    }
    return m->settings.texture_filter ? "Bilinear" : "Nearest";
}
const char* launcher_model_fmv_filter_label(const LauncherModel* m) {
    switch (m ? m->settings.fmv_filter : 0) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    // Covers filter 4 and any unknown value. Both step to 1 in the cycler, so the printed order
    // holds either way.
    default: return "Bicubic";
    }
}
const char* launcher_model_interp_fps_label(const LauncherModel* m) {
    static char buf[24];
    const int f = m ? m->settings.interp_fps : 0;
    if (f == 0) return "Display refresh";
    std::snprintf(buf, sizeof buf, "%d fps", f);
    return buf;
}
const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
    static char buf[16];
    const int d = m ? m->settings.rewind_depth : 50;
    std::snprintf(buf, sizeof buf, "%d", d == 50 || d == 100 || d == 150 || d == 200 ? d : 50);
    return buf;
}
const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
    static char buf[16];
    const int i = m ? m->settings.rewind_interval : 15;
    std::snprintf(buf, sizeof buf, "%d", i == 1 || i == 4 || i == 8 || i == 12 || i == 30 ? i : 15);
    return buf;
}
const char* launcher_model_vsync_label(const LauncherModel* m) {
    switch (m ? m->settings.vsync : 1) {
    case 2: return "Off";
    case 3: return "Adaptive";
    case 4: return "VRR";
    default: return "On";
    }
}
const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
    static char buf[8];
    // Shows seat 0 clamped but not rounded: a stored 12 prints as 12% until the cycler moves it to
    // 15.
    std::snprintf(buf, sizeof buf, "%d%%", m ? clampi(m->settings.deadzone[0], 0, 50) : 0);
    return buf;
}
const char* launcher_model_display_layout_label(const LauncherModel* m) {
    if (!m || !G(m).display_layouts || G(m).display_layout_count <= 0) return "Default";
    const char* t = G(m).display_layouts[clampi(m->settings.display_layout, 0, G(m).display_layout_count - 1)];
    return t ? t : "";
}
const char* launcher_model_language_label(const LauncherModel* m) {
    if (!m || !G(m).languages || G(m).language_count <= 0) return "";
    const char* t = G(m).languages[clampi(m->settings.language, 0, G(m).language_count - 1)];
    return t ? t : "";
}
const char* launcher_model_aspect_label(const LauncherModel* m) {
    static const char* const fixed[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
    if (!m) return fixed[0];
    const VantorLauncherCGameInfo& g = G(m);
    if (g.aspect_labels && g.aspect_label_count > 0) {
        const char* t = g.aspect_labels[clampi(m->settings.display_aspect, 0, g.aspect_label_count - 1)];
        return t ? t : "";
    }
    return fixed[clampi(m->settings.display_aspect, 0, 2)];
}
// Has to agree with the name table in launcher_model_screen_kind_name, since the cycler and the
// setter take their upper limit from here.
int launcher_model_screen_kind_count(const LauncherModel* m) { return m ? 4 : 0; }
void launcher_model_cycle_screen_kind(LauncherModel* m) {
    if (!m || !G(m).offers_screen_kind) return;
    const int v = m->settings.screen_kind;
    // A negative kind is shown as the first name, so it steps to the second; kind 3 wraps to 0.
    m->settings.screen_kind = v < 0 ? 1 : (v + 1) % launcher_model_screen_kind_count(m);
}
const char* launcher_model_screen_kind_label(const LauncherModel* m) {
    return launcher_model_screen_kind_name(m, m ? m->settings.screen_kind : 0);
}
void launcher_model_set_screen_kind(LauncherModel* m, int i) {
    if (m && G(m).offers_screen_kind) m->settings.screen_kind = clampi(i, 0, launcher_model_screen_kind_count(m) - 1);
}
const char* launcher_model_screen_kind_name(const LauncherModel* m, int i) {
    static const char* const kScreenKindNames[] = {"Raw", "CRT", "Composite", "Aperture"};
    (void)m;
    return kScreenKindNames[clampi(i, 0, 3)];
}
int launcher_model_ws_cells_delta(LauncherModel* m, int delta) {
    if (!m || !m->profile || !m->profile->offers_ws_cells) return 0;
    // A stored 0 stands for the default of 8, so a first step of +1 gives 9. The clamp starts at
    // 1, so a step never writes 0 back.
    const int cur = m->settings.ws_cells ? m->settings.ws_cells : 8;
    return m->settings.ws_cells = clampi(cur + delta, 1, 16);
}
const char* launcher_model_ws_cells_label(const LauncherModel* m) {
    static char buf[16];
    const int v = m && m->settings.ws_cells ? m->settings.ws_cells : 8;
    std::snprintf(buf, sizeof buf, "%d cells", clampi(v, 1, 16));
    return buf;
}

// One control over the aspect choice, the fixed 16:9 view and the adaptive view.
void launcher_model_cycle_view_mode(LauncherModel* m) {
    // Walks the plain shapes in order, then the adaptive view if offered, then starts again. There
    // are three cases: the game's own aspect labels, no wide shape offered, and the fixed 16:9 and
    // 21:9 choices.
    if (!m) return;
    const VantorLauncherCGameInfo& g = G(m);
    VantorLauncherCSettings& s = m->settings;
    const bool adaptive = g.offers_adaptive_view != 0;
    if (g.aspect_labels && g.aspect_label_count > 0) {
        // Adaptive is the last stop, and leaving it resets the aspect to entry 0. With three
        // labels the walk is 0, 1, 2, adaptive, 0; the aspect stays at 2 while adaptive is on,
        // hidden because the label tests adaptive first.
        if (s.adaptive_view && adaptive) {
            s.adaptive_view = 0;
            s.display_aspect = 0;
        } else if (s.display_aspect + 1 >= 0 && s.display_aspect + 1 < g.aspect_label_count) {
            ++s.display_aspect;
        } else if (adaptive) {
            s.adaptive_view = 1;
        } else {
            s.display_aspect = 0;
        }
        return;
    }
    const bool w16 = launcher_model_aspect_offered(m, 1) != 0, w21 = launcher_model_aspect_offered(m, 2) != 0;
    if (!w16 && !w21) {
        // With no wide aspect to choose, the widescreen flag serves as the middle stop: native,
        // fixed 16:9, adaptive, native. Stops the game does not offer drop out.
        if (adaptive && s.adaptive_view) {
            s.adaptive_view = s.widescreen = 0;
        } else if (!s.widescreen && g.offers_widescreen_toggle) {
            s.widescreen = 1;
        } else if (adaptive) {
            // The fixed view is cleared as adaptive comes on, so the two are not both in force.
            s.widescreen = 0;
            s.adaptive_view = 1;
        } else {
            s.widescreen = 0;
        }
        return;
    }
    if (adaptive && s.adaptive_view) {
        s.adaptive_view = 0;
        s.display_aspect = 0;
        return;
    }
    // Looks for the next offered shape above the current one. At 0 with only 21:9 offered, 1 is
    // skipped and 2 chosen; at 2 the loop does not run and the walk moves on to adaptive or back
    // to 0.
    for (int next = s.display_aspect < 0 ? 0 : s.display_aspect + 1; next <= 2; ++next) {
        if (next == 0 || (next == 1 && w16) || (next == 2 && w21)) {
            s.display_aspect = next;
            return;
        }
    }
    if (adaptive)
        s.adaptive_view = 1;
    else
        s.display_aspect = 0;
}
const char* launcher_model_view_mode_label(const LauncherModel* m) {
    if (!m) return "Native";
    const VantorLauncherCGameInfo& g = G(m);
    // Adaptive comes before the aspect, which still holds the shape chosen earlier while adaptive
    // is on.
    if (g.offers_adaptive_view && m->settings.adaptive_view) return "Adaptive";
    if (g.aspect_labels && g.aspect_label_count > 0) return launcher_model_aspect_label(m);
    if (!launcher_model_aspect_offered(m, 1) && !launcher_model_aspect_offered(m, 2))
        return m->settings.widescreen ? "16:9 fixed" : "Native";
    return launcher_model_aspect_label(m);
}

// kind is a display_aspect value: 0 for 4:3, which is always offered, 1 for 16:9 and 2 for 21:9.
// Its bit in aspect_choices is 1 << kind, so a mask of 6 offers both wide shapes.
int launcher_model_aspect_offered(const LauncherModel* m, int kind) {
    if (!m) return 0;
    if (kind == 0) return 1;
    if (kind == 1) return (G(m).aspect_choices & 2) ? 1 : 0;
    if (kind == 2) return (G(m).aspect_choices & 4) ? 1 : 0;
    return 0;
}

bool launcher_model_renderer_offered(const LauncherModel* m) {
    // A game that supplies an id list must have at least one entry in it. Without ids, the labels
    // or the built-in pair are enough.
    return m && G(m).offers_renderer && (!has_ids(m) || id_count(m) > 0);
}
int launcher_model_renderer_count(const LauncherModel* m) {
    if (!m) return 0;
    if (has_ids(m)) return id_count(m);
    // With neither ids nor labels there are the two built-in renderers that
    // launcher_model_renderer_label_at names.
    return has_labels(m) ? G(m).renderer_count : 2;
}
const char* launcher_model_renderer_label_at(const LauncherModel* m, int i) {
    if (!m) return "";
    const VantorLauncherCGameInfo& g = G(m);
    if (has_ids(m)) {
        if (i < 0 || i >= id_count(m)) return "";
        // A missing or blank label falls back to the id, so a host may supply ids alone or label
        // just some of them.
        if (g.renderer_labels && g.renderer_labels[i] && g.renderer_labels[i][0]) return g.renderer_labels[i];
        return g.renderer_ids[i] ? g.renderer_ids[i] : "";
    }
    if (has_labels(m)) return i >= 0 && i < g.renderer_count && g.renderer_labels[i] ? g.renderer_labels[i] : "";
    return i == 0 ? "Software" : "OpenGL";
}
const char* launcher_model_renderer_label(const LauncherModel* m) {
    if (!m) return "";
    const int n = launcher_model_renderer_count(m);
    // With ids the index is passed as it is, because launcher_model_renderer_label_at checks it
    // against the list. In the other cases it is clamped first, so an old index still shows a real
    // name.
    return launcher_model_renderer_label_at(m, has_ids(m) ? m->settings.renderer_index : clampi(m->settings.renderer_index, 0, n > 0 ? n - 1 : 0));
}
const char* launcher_model_renderer_note(const LauncherModel* m) { return m ? G(m).renderer_note : nullptr; }
const char* launcher_model_renderer_id(const LauncherModel* m) { return m ? m->settings.renderer_id : ""; }
// Brings renderer settings in line with the loaded game's list. With ids the id decides and the
// index is recomputed, so a reordered list still finds the saved renderer; without ids the index
// decides.
void launcher_model_apply_renderer_settings(LauncherModel* m) {
    if (!m || !G(m).offers_renderer) return;
    VantorLauncherCSettings& s = m->settings;
    if (has_ids(m)) {
        // Index 0 stands when the saved id is blank or no longer listed, and the id is then
        // rewritten to match it.
        int index = 0;
        for (int i = 0; s.renderer_id[0] && i < id_count(m); ++i)
            if (G(m).renderer_ids[i] && std::strcmp(G(m).renderer_ids[i], s.renderer_id) == 0) index = i;
        s.renderer_index = index;
        lm_copy_text(s.renderer_id, sizeof s.renderer_id, id_count(m) > 0 ? G(m).renderer_ids[index] : "");
        return;
    }
    if (!has_labels(m)) {
        s.renderer_index = s.renderer_index ? 1 : 0;
        return;
    }
    // A valid index is kept. Otherwise the first label containing "OpenGL" is chosen, or entry 0
    // when there is none.
    if (s.renderer_index >= 0 && s.renderer_index < G(m).renderer_count) return;
    s.renderer_index = 0;
    for (int i = 0; i < G(m).renderer_count; ++i)
        if (G(m).renderer_labels[i] && std::strstr(G(m).renderer_labels[i], "OpenGL")) {
            s.renderer_index = i;
            break;
        }
}
bool launcher_model_internal_resolution_offered(const LauncherModel* m) { return m && ires_lists(m); }
const char* launcher_model_internal_resolution_label(const LauncherModel* m) {
    // A value the game does not list gives index -1, which
    // launcher_model_internal_resolution_label_at turns away before reading the array.
    return launcher_model_internal_resolution_label_at(m, launcher_model_internal_resolution_index(m));
}
const char* launcher_model_internal_resolution_note(const LauncherModel* m) {
    return launcher_model_internal_resolution_offered(m) ? G(m).internal_resolution_note : nullptr;
}
int launcher_model_internal_resolution_count(const LauncherModel* m) {
    return m && ires_lists(m) && G(m).internal_resolution_count > 0 ? G(m).internal_resolution_count : 0;
}
int launcher_model_internal_resolution_index(const LauncherModel* m) {
    // A null model gives a count of 0, so the loop body, which dereferences m, does not run.
    for (int i = 0; i < launcher_model_internal_resolution_count(m); ++i)
        if (G(m).internal_resolution_values[i] == m->settings.internal_resolution) return i;
    return -1;
}
const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int i) {
    if (i < 0 || i >= launcher_model_internal_resolution_count(m)) return "";
    const char* t = G(m).internal_resolution_labels[i];
    return t ? t : "";
}
void launcher_model_apply_internal_resolution_settings(LauncherModel* m) {
    // The count test comes first: it rules out a null model and an empty list before the first
    // value is read. A value the game still lists is left alone.
    if (launcher_model_internal_resolution_count(m) > 0 && launcher_model_internal_resolution_index(m) < 0)
        m->settings.internal_resolution = G(m).internal_resolution_values[0];
}
// Returns a value the game accepts without storing it: a listed value unchanged, an unlisted one
// as the first entry. Without a list, any nonzero value becomes 1.
int launcher_model_normalize_texture_filter(const LauncherModel* m, int value) {
    if (!m) return value ? 1 : 0;
    const VantorLauncherCGameInfo& g = G(m);
    if (!(g.texture_filter_values && g.texture_filter_count > 0)) return value ? 1 : 0;
    for (int i = 0; i < g.texture_filter_count; ++i)
        if (g.texture_filter_values[i] == value) return value;
    return g.texture_filter_values[0];
}
bool launcher_model_render_pipeline_offered(const LauncherModel* m) {
    // Depends on the selected renderer as well as the game, so the option appears and disappears
    // as renderer_index moves on or off 1.
    return m && G(m).offers_render_pipeline && m->settings.renderer_index == 1;
}

bool launcher_model_render_pipeline_children_enabled(const LauncherModel* m) {
    return launcher_model_render_pipeline_offered(m) && m->settings.render_thread != 0;
}
const char* launcher_model_user_dir(const LauncherModel* m) { return m ? m->user_dir : ""; }

const char* launcher_model_vsync_forced_off_by(const LauncherModel* m) {
    const VantorLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_count || !p->feature_get) return nullptr;
    // The result points into this buffer and is overwritten by the next call that finds a feature.
    static char name[128];
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n; ++i) {
        VantorLauncherCModFeature f{};
        // The first enabled feature that forces vsync off is the one named, even if several do. An
        // entry the provider fails to return is skipped.
        if (!p->feature_get(p->user, i, &f) || !f.enabled || !f.forces_vsync_off) continue;
        // The last byte of each field is set to zero because the provider fills them and may leave
        // no terminator, which the %s below relies on.
        f.name[sizeof f.name - 1] = f.id[sizeof f.id - 1] = '\0';
        std::snprintf(name, sizeof name, "%s", f.name[0] ? f.name : f.id);
        return name;
    }
    return nullptr;
}
const char* launcher_model_freq_label(const LauncherModel* m) {
    static char buf[24];
    std::snprintf(buf, sizeof buf, "%d Hz", m && m->settings.audio_freq > 0 ? m->settings.audio_freq : 44100);
    return buf;
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
    if (!m || !G(m).audio_devices || G(m).audio_device_count <= 0) return;
    // A null or blank name means the system default, stored as an empty string, which the label
    // prints as "(system default)".
    if (!name || !*name) {
        m->settings.audio_device[0] = '\0';
        return;
    }
    // Only a name in the host's current list is stored; any other leaves the present device
    // selected.
    for (int i = 0; i < G(m).audio_device_count; ++i)
        if (G(m).audio_devices[i] && std::strcmp(G(m).audio_devices[i], name) == 0)
            return lm_copy_text(m->settings.audio_device, sizeof m->settings.audio_device, name);
}
const char* launcher_model_audio_device_label(const LauncherModel* m) {
    return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}
void launcher_model_toggle_msu1(LauncherModel* m) {
    if (m && G(m).offers_msu1) flip(&m->settings.msu1_enabled);
}
// The two folder setters keep their text whatever the game offers (a folder chosen before the
// option shows is not lost).
void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir) {
    if (m) lm_copy_text(m->settings.msu1_dir, sizeof m->settings.msu1_dir, dir);
}
void launcher_model_toggle_integer_scale(LauncherModel* m) {
    if (m && G(m).offers_integer_scale) flip(&m->settings.integer_scale);
}
void launcher_model_toggle_hdpack(LauncherModel* m) {
    if (m && G(m).offers_hdpack) flip(&m->settings.hdpack_enabled);
}
void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir) {
    if (m) lm_copy_text(m->settings.hdpack_dir, sizeof m->settings.hdpack_dir, dir);
}
void launcher_model_toggle_affine_filter(LauncherModel* m) {
    if (m && G(m).offers_affine_filter) flip(&m->settings.affine_filter);
}

// Lists the choices of a cycler by running it: prints the label, steps, and stops at the first
// label seen before. With antialias at 2 the visits are 2x, 4x, 8x and Off, and the result is 4. A
// step that changes nothing ends after one label.
int launcher_model_each_cycle_label(const LauncherModel* m, void (*step)(LauncherModel*),
                                    const char* (*label)(const LauncherModel*),
                                    void (*visit)(const char* text, void* user, int length), void* user) {
    if (!m || !step || !label || !visit) return 0;
    // Scratch model and label table are static, so visit must not call this function again: an
    // inner call would overwrite both.
    static LauncherModel scratch;
    static char seen[64][64];
    // The steps run on this copy, so the real settings stay as they are. It is a plain member
    // copy: a step may change fields of the model but must not write through its pointers.
    scratch = *m;
    int n = 0;
    for (;;) {
        const char* t = label(&scratch);
        char cut[64];
        // The label is copied at once because several label functions reuse one static buffer,
        // which the next call would change under the comparison.
        lm_copy_text(cut, sizeof cut, t ? t : "");
        // Checks against every label so far, not just the first, because an unlisted start value
        // never comes round again. From antialias 3 the labels are On, Off, 2x, 4x, 8x, and the
        // second Off ends the walk with 5.
        for (int i = 0; i < n; ++i)
            if (std::strcmp(seen[i], cut) == 0) return n;
        std::memcpy(seen[n], cut, sizeof cut);
        visit(seen[n], user, static_cast<int>(std::strlen(seen[n])));
        // Stops when the table is full, which also ends a cycler whose labels do not repeat within
        // 64 steps.
        if (++n == 64) return n;
        step(&scratch);
    }
}
