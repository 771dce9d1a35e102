// Console feature cards and presets (see the header).
#include "launcher/shell/launcher_feature_cards.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_launch.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/shell/launcher_backend.h"
#include "launcher/shell/launcher_display_settings.h"
#include "launcher/shell/launcher_mod_options.h"
#include "launcher/shell/launcher_page_hooks_internal.h"
#include "launcher/shell/launcher_settings_view.h"
#include "launcher/shell/launcher_widgets.h"
#include "launcher/shell/launcher_widgets_internal.h"

namespace {

// Package ids matched exactly against what the provider reports. The same constants serve the card
// lookups and the preset tables, so a changed id moves both together.
constexpr const char* kRuntime = "psx.runtime.settings";
constexpr const char* kIres = "psx.enhancement.internal-resolution";
constexpr const char* kFilter = "psx.enhancement.image-filtering";

// One option a preset writes. `faithful` and `best` are the literal option values of the two
// presets; they are sent to the provider as they stand and later compared byte for byte with what
// it reports.
struct PresetRow {
    const char *package, *feature, *option, *faithful, *best;
};
// Rows are written top to bottom. A row with the same value twice, such as
// "video.accurate_blending", still matters: both presets force it, and a player who changes it no
// longer matches either. Spelling counts, since an option reported as "0.0" would not match a "0"
// here.
constexpr PresetRow kPsxPreset[] = {
    {kIres, "internal-resolution", "resolution", "1x", "4x"},
    {kFilter, "image-filtering", "smoothing", "sharp", "smooth"},
    {kFilter, "image-filtering", "texture_filtering", "nearest", "bilinear"},
    {kFilter, "image-filtering", "fmv_filtering", "nearest", "bicubic"},
    {kRuntime, "display", "video.geometry_correction", "false", "true"},
    {kRuntime, "display", "video.perspective_texturing", "false", "true"},
    {kRuntime, "display", "video.antialiasing_mode", "off", "fxaa_hq"},
    {kRuntime, "display", "video.dithering", "on", "fine"},
    {kRuntime, "display", "video.texture_lod", "off", "mipmap"},
    {kRuntime, "display", "video.anisotropic_filtering", "1", "16"},
    {kRuntime, "display", "video.fmv_chroma_smoothing", "false", "true"},
    {kRuntime, "display", "video.accurate_blending", "true", "true"},
    {kRuntime, "display", "video.bloom", "0", "0"},
    {kRuntime, "display", "video.post_shader", "", ""},
    {kRuntime, "display", "video.supersample", "1", "1"},
};

// A feature both presets put in the same state, unlike the option rows, which hold one value per
// preset.
struct PresetSwitch {
    const char *package, *feature;
    bool on;
};
// The first two must be on because the presets set options of those features; the last two are
// turned off by both presets, so either one being on makes the current state match neither.
constexpr PresetSwitch kPsxPresetSwitches[] = {
    {kIres, "internal-resolution", true},
    {kFilter, "image-filtering", true},
    {"psx.enhancement.pgxp", "pgxp", false},
    {"psx.enhancement.crt-filter", "crt-filter", false},
};

// Null when there is no model or it has no provider. Callers test the result and then the
// particular callbacks they use, as the provider may leave some unset.
const VantorLauncherCModProvider* provider(const LauncherModel* m) { return m ? m->mod_provider : nullptr; }

// A string shorter than the prefix already differs at its terminator, so no separate length check
// is needed.
bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Walks the provider's features in its own order and copies out the first match. A null `feature`
// accepts whichever feature of the package comes first. `out` is written only on success, so
// callers must not read it after false.
bool find_feature(const LauncherModel* m, const char* package, const char* feature, VantorLauncherCModFeature* out) {
    const VantorLauncherCModProvider* p = provider(m);
    if (!p || !p->feature_count || !p->feature_get || !package) return false;
    const int n = p->feature_count(p->user);
    for (int i = 0; i < n; ++i) {
        VantorLauncherCModFeature f{};
        // An index the provider cannot read is skipped, not treated as the end of the list.
        if (!p->feature_get(p->user, i, &f)) continue;
        // The provider fills fixed-size arrays, so the last byte is forced to zero before strcmp
        // runs over them.
        f.id[sizeof f.id - 1] = f.package_id[sizeof f.package_id - 1] = '\0';
        if (std::strcmp(f.package_id, package) != 0 || (feature && std::strcmp(f.id, feature) != 0)) continue;
        *out = f;
        return true;
    }
    return false;
}

// The option `id` of a feature (the first match); false when the provider has none such.
bool find_option(const LauncherModel* m, const VantorLauncherCModFeature& f, const char* id,
                 VantorLauncherCModOption* out) {
    const VantorLauncherCModProvider* p = provider(m);
    if (!p || !p->feature_option_get) return false;
    for (int i = 0; i < f.option_count; ++i) {
        VantorLauncherCModOption o{};
        if (!p->feature_option_get(p->user, f.package_id, f.id, i, &o)) continue;
        o.id[sizeof o.id - 1] = '\0';
        if (std::strcmp(o.id, id) == 0) {
            *out = o;
            return true;
        }
    }
    return false;
}

// Calls `visit` for each option of the feature that the provider can read.
template <typename Visit>
void each_option(const LauncherModel* m, const VantorLauncherCModFeature& f, Visit visit) {
    const VantorLauncherCModProvider* p = provider(m);
    if (!p || !p->feature_option_get) return;
    for (int i = 0; i < f.option_count; ++i) {
        VantorLauncherCModOption o{};
        if (!p->feature_option_get(p->user, f.package_id, f.id, i, &o)) continue;
        o.id[sizeof o.id - 1] = o.value[sizeof o.value - 1] = '\0';
        // `o` lives for this round only; a visitor that needs an option later must copy it.
        visit(o);
    }
}

// Whether the option's choices include both values, which may be the same one. Expects a model
// with a provider, as the caller has checked. One unreadable choice gives false, because the list
// can then not be confirmed.
bool choice_has(const LauncherModel* m, const VantorLauncherCModFeature& f, const VantorLauncherCModOption& o,
                const char* a, const char* b) {
    const VantorLauncherCModProvider* p = provider(m);
    if (!p->feature_choice_get || o.choice_count < 1) return false;
    bool has_a = false, has_b = false;
    for (int i = 0; i < o.choice_count; ++i) {
        VantorLauncherCModChoice c{};
        if (!p->feature_choice_get(p->user, f.package_id, f.id, o.id, i, &c)) return false;
        c.value[sizeof c.value - 1] = '\0';
        has_a |= std::strcmp(c.value, a) == 0;
        has_b |= std::strcmp(c.value, b) == 0;
    }
    return has_a && has_b;
}

// Refreshes the stored BIOS status only where a BIOS applies and the game supplies a verifier;
// otherwise the status stays as it was.
void recheck_bios(LauncherModel* m) {
    if (launcher_model_bios_applies(m) && m->game && m->game->bios_verify_ex) launcher_model_refresh_bios_status(m);
}

// Card helpers: a bordered child of the card's name with its eyebrow.
void card_begin(const char* name, const char* eyebrow) {
    begin_fit_child(name, 0, true);
    eyebrow_tracked(eyebrow);
}

// Plain rows first, then the same group's advanced rows behind a header. No option in the
// "Effects" or "Display" groups is currently marked advanced, so those two cards show no such
// header until psx_option_advanced gains one.
void runtime_card(LauncherModel* m, const char* name, const char* eyebrow, const char* group) {
    card_begin(name, eyebrow);
    psx_runtime_rows(m, "display", group, false);
    psx_advanced_section(m, "display", group);
    end_fit_child();
}

// A feature's "Enabled" switch (always, or only while it is off) and its options, disabled while
// it is off; all of it disabled while mods cannot be changed.
void switch_and_options(LauncherModel* m, const LauncherTheme* t, const VantorLauncherCModFeature& f,
                        bool always_switch) {
    // Package and feature ids together keep widgets apart when two features use the same option id
    // or the same "##switch" label.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    // Read once and kept, so that the BeginDisabled and EndDisabled calls stay paired whatever the
    // rows below change.
    const bool locked = !launcher_model_can_open_mods(m);
    if (locked) ImGui::BeginDisabled();
    if (always_switch || !f.enabled) psx_switch_row(m, t, "Enabled", f);
    // Nested inside the lock, and begun after the switch so that a feature that is off can still
    // be turned on. `f` is a snapshot: a click on the switch does not alter `f.enabled` before the
    // matching EndDisabled.
    if (!f.enabled) ImGui::BeginDisabled();
    each_option(m, f, [&](const VantorLauncherCModOption& o) { draw_mod_feature_option(m, t, f, o); });
    if (!f.enabled) ImGui::EndDisabled();
    if (locked) ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::PopID();
}

// The package's options under its switch; `note` adds the feature's note below.
void enhancement_card(LauncherModel* m, const LauncherTheme* t, const char* name, const char* title,
                      const char* package, bool note) {
    const VantorLauncherCModProvider* p = provider(m);
    VantorLauncherCModFeature f{};
    // Leaving before card_begin means a package the provider does not offer produces no card at
    // all, not an empty one.
    if (!p || !p->feature_option_get || !psx_package_feature(m, package, &f)) return;
    card_begin(name, title);
    switch_and_options(m, t, f, true);
    if (note && f.note[0]) text_wrapped_coloured(theme_colour(t->text_muted), f.note);
    end_fit_child();
}

void display_mode_row(LauncherModel* m, const LauncherTheme* t) {
    static const LauncherChoice kModes[] = {{2, "Exclusive"}, {1, "Borderless"}, {0, "Windowed"}};
    // Any stored value other than 1 or 2 is shown as windowed, so the combo has a valid current
    // entry even for, say, 5.
    const int cur = m->settings.fullscreen == 2 ? 2 : m->settings.fullscreen == 1 ? 1 : 0;
    // Sized from all three labels, so the combo keeps its width when the mode changes.
    const float w = combo_width(choice_width(kModes, 3));
    ImGui::PushID("psx_display_mode");
    row_label_right("Display Mode", t, w);
    const int chosen = choice_combo("##mode", cur == 2 ? "Exclusive" : cur == 1 ? "Borderless" : "Windowed", kModes, 3,
                                    cur, w);
    hover_text("How the game fills your screen.\nExclusive: a dedicated full-screen mode, lowest latency.\nBorderless: "
               "full-screen in a borderless window, fast to alt-tab.\nWindowed: a resizable window at the size you "
               "choose.");
    ImGui::PopID();
    // A negative result means nothing was picked this frame. The model is touched only on a pick,
    // and through its setter, not by writing the field.
    if (chosen >= 0) launcher_model_set_fullscreen(m, chosen);
}

// A hex escape runs on through every following hex digit. The space after each group ends it; a
// letter from a to f placed there would be swallowed into the escape.
constexpr const char* kCardVsyncTip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops.\nVRR: hand pacing to a "
    "variable-refresh display.";

}  // namespace

// A null `feature` fails here instead of acting as the wildcard it is in find_feature;
// psx_package_feature is the way to ask for a package's first feature.
bool psx_feature(const LauncherModel* m, const char* package, const char* feature, VantorLauncherCModFeature* out) {
    return feature && find_feature(m, package, feature, out);
}

bool psx_package_feature(const LauncherModel* m, const char* package, VantorLauncherCModFeature* out) {
    return find_feature(m, package, nullptr, out);
}

// Maps an option id to the group whose card shows it. Results are compared by text with the group
// names the cards pass, so both spellings must change together. Unlisted ids fall through to
// "Effects": "video.bloom" lands there, while "video.dithering" gives "Image" and "video.pgxp_"
// ids give "Display".
const char* psx_option_group(const char* id) {
    if (!id) return "Effects";
    if (starts_with(id, "audio.")) return "Audio";
    if (starts_with(id, "controller.")) return "Input";
    if (!std::strcmp(id, "video.geometry_correction") || !std::strcmp(id, "video.perspective_texturing"))
        return "Picture";
    if (starts_with(id, "video.pgxp_")) return "Display";
    if (!std::strcmp(id, "video.fast_boot") || !std::strcmp(id, "video.bios_hle") || starts_with(id, "runtime."))
        return "System";
    if (starts_with(id, "memcard.") || !std::strcmp(id, "video.low_latency_input")) return "System";
    static const char* const kImage[] = {"video.fov_scale",         "video.texture_lod",
                                         "video.anisotropic_filtering", "video.fmv_chroma_smoothing",
                                         "video.accurate_blending",  "video.dithering"};
    for (const char* i : kImage)
        if (!std::strcmp(id, i)) return "Image";
    return "Effects";
}

// Independent of the group: it only decides whether an option sits among the plain rows or under
// the "Advanced" header. Of the six "Image" ids, "video.dithering" alone is plain; the other five
// are listed here. A null id is not advanced.
bool psx_option_advanced(const char* id) {
    static const char* const kAdvanced[] = {"video.bios_hle",          "runtime.bios_hle_keep_intro",
                                            "video.low_latency_input", "video.fov_scale",
                                            "video.texture_lod",       "video.anisotropic_filtering",
                                            "video.fmv_chroma_smoothing", "video.accurate_blending"};
    for (const char* a : kAdvanced)
        if (id && !std::strcmp(id, a)) return true;
    return false;
}

// Draws the options of one runtime feature that fall in `group` and have the asked-for `advanced`
// state. Calling it once with false and once with true therefore shows each readable option of the
// group exactly once. Nothing is drawn when the feature is absent.
void psx_runtime_rows(LauncherModel* m, const char* feature, const char* group, bool advanced) {
    VantorLauncherCModFeature f{};
    if (!psx_feature(m, kRuntime, feature, &f)) return;
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    const bool locked = !launcher_model_can_open_mods(m);
    if (locked) ImGui::BeginDisabled();
    each_option(m, f, [&](const VantorLauncherCModOption& o) {
        if (std::strcmp(psx_option_group(o.id), group) != 0 || psx_option_advanced(o.id) != advanced) return;
        // The theme comes from the shared `g_th`, as this function takes none. Only
        // "video.fast_boot" gets a label of its own; the others pass null.
        draw_mod_feature_option(m, g_th, f, o, std::strcmp(o.id, "video.fast_boot") == 0 ? "Skip BIOS" : nullptr);
    });
    if (locked) ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::PopID();
}

// Counts first with the same test psx_runtime_rows applies, so the header appears only if there is
// at least one row to put under it.
void psx_advanced_section(LauncherModel* m, const char* feature, const char* group) {
    VantorLauncherCModFeature f{};
    if (!psx_feature(m, kRuntime, feature, &f)) return;
    int n = 0;
    each_option(m, f, [&](const VantorLauncherCModOption& o) {
        n += std::strcmp(psx_option_group(o.id), group) == 0 && psx_option_advanced(o.id);
    });
    if (n == 0) return;
    ImGui::Dummy(ImVec2(0, 4));
    // The rows are built only while the header is open; the call looks the feature up again and
    // pushes its own ids.
    if (ImGui::CollapsingHeader("Advanced")) psx_runtime_rows(m, feature, group, true);
}

// Draws a feature's checkbox under the caller's id scope, which must be unique because the widget
// is just "##switch". A click does not change `f`; it goes to the page hook, and the box shows the
// new state once the feature is read again.
void psx_switch_row(LauncherModel* m, const LauncherTheme* t, const char* label, const VantorLauncherCModFeature& f) {
    row_label_right(label, t, ImGui::GetFrameHeight());
    if (settings_compact())
        same_line_right(ImGui::GetFrameHeight());
    bool on = f.enabled != 0;
    // The checkbox must come first in the condition: it has to be drawn even when no hook is set,
    // in which case a click has no effect.
    if (ImGui::Checkbox("##switch", &on) && g_launcher_pages.switch_feature)
        g_launcher_pages.switch_feature(m, f, on);
    hover_text(f.note);
}

void psx_feature_card(LauncherModel* m, const LauncherTheme* t, const char* title, const char* package) {
    // The package id doubles as the child's name, which keeps cards with different packages
    // distinct.
    enhancement_card(m, t, package, title, package, true);
}

void psx_pgxp_cpu_card(LauncherModel* m, const LauncherTheme* t) {
    psx_feature_card(m, t, "PGXP CPU / CULLING", "psx.enhancement.pgxp");
}

void psx_crt_card(LauncherModel* m, const LauncherTheme* t) {
    enhancement_card(m, t, "CRT Filter", "CRT FILTER", "psx.enhancement.crt-filter", false);
}

// Drawing this card never switches the image-filtering enhancement on: while it is off its
// options are disabled under an "Enabled" switch the player can use.
void psx_image_quality_card(LauncherModel* m, const LauncherTheme* t) {
    // Opened before the enhancement is looked up, because the runtime "Image" rows below belong
    // here even when the image-filtering package is absent.
    card_begin("Image Quality", "IMAGE QUALITY");
    const VantorLauncherCModProvider* p = provider(m);
    VantorLauncherCModFeature f{};
    if (p && p->feature_option_get && psx_package_feature(m, kFilter, &f)) {
        // With false the switch shows only while the feature is off and disappears once it is on.
        switch_and_options(m, t, f, false);
    }
    psx_runtime_rows(m, "display", "Image", false);
    psx_advanced_section(m, "display", "Image");
    end_fit_child();
}

void psx_presentation_card(LauncherModel* m, const LauncherTheme*) {
    runtime_card(m, "Presentation", "PRESENTATION", "Effects");
}

void psx_pgxp_card(LauncherModel* m, const LauncherTheme*) { runtime_card(m, "PGXP", "PGXP", "Display"); }

// The game decides which rows appear: without game info the window-size and vsync rows are left
// out, while the mode and aspect rows are still drawn.
void psx_display_card(LauncherModel* m, const LauncherTheme* t) {
    if (!m || !t) return;
    const VantorLauncherCGameInfo* g = m->game;
    card_begin("Display", "DISPLAY");
    display_mode_row(m, t);
    draw_aspect_row(m, t);
    if (g && g->offers_window_size) row_window_size(m, t, true);
    psx_package_option_row(m, t);
    // Order matters, because draw_vsync_overridden_row draws as well as answers. It must run only
    // if vsync is offered, and the combo follows only when it reports that no mod has taken the
    // setting over.
    if (g && g->vsync_offered && !draw_vsync_overridden_row(m, t)) row_vsync_mode(m, t, "psx_vsync", "##vsync", kCardVsyncTip);
    if (ImGui::CollapsingHeader("Advanced")) {
        if (launcher_model_renderer_offered(m)) row_renderer(m, t);
        rows_frame_interp(m, t);
        row_skip_fmv(m, t);
    }
    end_fit_child();
}

// Shows a single switch without a card or options. It needs a provider that can enable features,
// and is greyed out while mods cannot be changed.
void psx_package_switch_row(LauncherModel* m) {
    const VantorLauncherCModProvider* p = provider(m);
    VantorLauncherCModFeature f{};
    if (!p || !p->feature_enable || !psx_package_feature(m, "psx.enhancement.enhanced-audio", &f)) return;
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    const bool locked = !launcher_model_can_open_mods(m);
    if (locked) ImGui::BeginDisabled();
    psx_switch_row(m, g_th, "Enhanced Audio", f);
    if (locked) ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::PopID();
}

// Draws the resolution option as a combo fitted to its choices. Everything is read from the
// provider on each call, so a pick made in one frame shows in the next.
void psx_package_option_row(LauncherModel* m, const LauncherTheme* t) {
    const VantorLauncherCModProvider* p = provider(m);
    VantorLauncherCModFeature f{};
    VantorLauncherCModOption o{};
    if (!p || !p->feature_option_get || !psx_package_feature(m, kIres, &f) || !find_option(m, f, "resolution", &o))
        return;
    // Either the option or its whole feature being off greys the row. Fixed here so that the later
    // Begin and End calls agree.
    const bool enabled = !o.disabled && f.enabled;
    // Only a type 1 option with choices that can be listed gets the fitted combo; anything else
    // goes to the generic option row under the same label.
    if (o.type != 1 || o.choice_count <= 0 || !p->feature_choice_get) {
        if (!enabled) ImGui::BeginDisabled();
        draw_mod_feature_option(m, t, f, o, "Internal resolution");
        if (!enabled) ImGui::EndDisabled();
        return;
    }
    auto label_of = [](const VantorLauncherCModChoice& c) { return std::string(c.label[0] ? c.label : c.value); };
    // Starts as the raw value, which stays visible if no choice matches it. With the value "4x",
    // the loop swaps in the label of the choice whose value is "4x", or keeps "4x" if that label
    // is empty.
    std::string preview = o.value;
    float w = 0;
    // One pass finds both the widest label and the current one, since the width must be known
    // before the row label is laid out.
    for (int i = 0; i < o.choice_count; ++i) {
        VantorLauncherCModChoice c{};
        if (!p->feature_choice_get(p->user, f.package_id, f.id, o.id, i, &c)) continue;
        w = std::max(w, ImGui::CalcTextSize(label_of(c).c_str()).x);
        if (std::strcmp(c.value, o.value) == 0) preview = label_of(c);
    }
    w = combo_width(w);
    if (!enabled) ImGui::BeginDisabled();
    row_label_right("Internal resolution", t, w);
    ImGui::PushID(o.id);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##choice", preview.c_str())) {
        for (int i = 0; i < o.choice_count; ++i) {
            VantorLauncherCModChoice c{};
            if (!p->feature_choice_get(p->user, f.package_id, f.id, o.id, i, &c)) continue;
            const bool current = std::strcmp(c.value, o.value) == 0;
            // The index keeps entries apart even when two choices have the same label.
            ImGui::PushID(i);
            if (ImGui::Selectable(label_of(c).c_str(), current) && enabled &&
                !p->feature_set_option(p->user, f.package_id, f.id, o.id, c.value))
                mod_note_error(m);
            if (current) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
    if (!enabled) ImGui::EndDisabled();
}

// True only if the provider and game support everything a preset touches, so that presets are not
// offered half-working. The renderer and frame interpolation must be offered too, as both presets
// set them.
bool psx_preset_available(const LauncherModel* m) {
    const VantorLauncherCModProvider* p = provider(m);
    if (!p || !p->feature_option_get || !p->feature_enable || !p->feature_set_option) return false;
    if (!launcher_model_can_open_mods(m) || !launcher_model_renderer_offered(m) || !m->game ||
        !m->game->offers_frame_interp)
        return false;
    for (const PresetRow& r : kPsxPreset) {
        VantorLauncherCModFeature f{};
        VantorLauncherCModOption o{};
        // An option that is missing or disabled rules out the presets as a whole, not just its own
        // row.
        if (!psx_feature(m, r.package, r.feature, &f) || f.option_count <= 0 || !find_option(m, f, r.option, &o) ||
            o.disabled)
            return false;
        // Only type 1 options have their values checked in advance; for other types the provider's
        // answer to the write decides.
        if (o.type == 1 && !choice_has(m, f, o, r.faithful, r.best)) return false;
    }
    for (const PresetSwitch& s : kPsxPresetSwitches) {
        VantorLauncherCModFeature f{};
        if (!psx_feature(m, s.package, s.feature, &f)) return false;
    }
    return true;
}

// Returns 0 for faithful, 1 for best and -1 for neither or unavailable. Both flags start true and
// each row can only clear them. Resolution "1x" clears `best`; if texture_filtering is then
// "bilinear", `faithful` goes as well and the result is -1.
int psx_current_preset(const LauncherModel* m) {
    if (!psx_preset_available(m)) return -1;
    bool faithful = true, best = true;
    for (const PresetRow& r : kPsxPreset) {
        VantorLauncherCModFeature f{};
        VantorLauncherCModOption o{};
        if (!psx_feature(m, r.package, r.feature, &f) || !find_option(m, f, r.option, &o)) return -1;
        faithful &= std::strcmp(o.value, r.faithful) == 0;
        best &= std::strcmp(o.value, r.best) == 0;
    }
    for (const PresetSwitch& s : kPsxPresetSwitches) {
        VantorLauncherCModFeature f{};
        if (!psx_feature(m, s.package, s.feature, &f)) return -1;
        // `enabled` is an integer, so it is reduced to a bool before comparing. Switches are
        // common to both presets, hence one mismatch clears both flags.
        const bool same = (f.enabled != 0) == s.on;
        faithful &= same;
        best &= same;
    }
    const VantorLauncherCSettings& st = m->settings;
    // Must mirror the model settings psx_apply_preset writes: renderer 1 and zero for the other
    // four. A field added there but not here would let a changed setup still pass as a preset.
    if (st.renderer_index != 1 || st.display_aspect != 0 || st.widescreen || st.frame_interp || st.frame_generation)
        return -1;
    // Both flags cannot survive together, because rows such as "resolution" hold different values
    // for the two presets.
    return faithful ? 0 : best ? 1 : -1;
}

// Writes options, then switches, then the model's own settings. The first write the provider
// refuses ends the call with the error noted, before the renderer and later settings are reached.
// It does not check availability; that is what psx_preset_available tells the caller.
void psx_apply_preset(LauncherModel* m, bool best) {
    const VantorLauncherCModProvider* p = provider(m);
    if (!p || !p->feature_set_option || !p->feature_enable) return;
    for (const PresetRow& r : kPsxPreset)
        if (!p->feature_set_option(p->user, r.package, r.feature, r.option, best ? r.best : r.faithful))
            return mod_note_error(m);
    for (const PresetSwitch& s : kPsxPresetSwitches)
        if (!p->feature_enable(p->user, s.package, s.feature, s.on ? 1 : 0)) return mod_note_error(m);
    launcher_model_set_renderer(m, 1);
    m->settings.display_aspect = 0;
    m->settings.widescreen = m->settings.frame_interp = m->settings.frame_generation = 0;
    // Comes last, so the BIOS status is refreshed only after the provider and the model both hold
    // the preset.
    recheck_bios(m);
}
