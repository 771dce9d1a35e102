// The built-in menu provider. Its callbacks run with the provider mutex held and only call the
// host table, whose slots take the host's own mailbox mutex: provider first, host second.
#include "menu/psx_menu_provider.h"
#include "core/state_contents.h"
#include "menu/menu_state.h"

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/shell/launcher_backend.h"
#include "launcher/model/launcher_mod_provider.h"
#include "menu/player_settings.h"

namespace vui_psx {
namespace {

// Runs the in-game menu: takes SDL events and navigation codes, drives one runtime menu model, and
// draws it with ImGui or into a software image. Attaching reads the settings provider into
// g_prefs, turns those into g_items and creates the model with the cb_ callbacks. From then on the
// model asks the callbacks for values and reports changes, and they answer from g_video, the disc
// choice, the settings provider or the host table. Changes that need a restart are remembered in
// g_restart and requested when the menu closes. The state is shared by the whole file and guarded
// by the one non-recursive mutex from lock().
VantorRuntimeUi* g_ui = nullptr;
const PsxMenuHost* g_host = nullptr;
// Working copy of the host's video settings, read again at each opening. A toggle edits one field
// and apply_video sends the whole struct back.
PsxHostVideoSettings g_video{};
// Non-zero while a video change waits for a relaunch. Set by apply_video, consumed by
// cb_visibility on closing.
int g_restart = 0;
// True only when the host accepted a pause asked for by this menu, so release_pause never lifts a
// pause that the menu did not obtain.
bool g_paused = false;
bool g_pause_in_menu = true;
// The disc picked in the menu, counted from 1. It need not be the mounted disc until
// "media.insert" is used.
int g_disc = 1;
char g_subtitle[96] = "";
char g_status[160] = "";
void* g_window = nullptr;
void* g_gl = nullptr;
ImGuiContext* g_imgui = nullptr;
float g_display_scale = 1.0f;
// One bit per controller button now down, kept up to date while the menu is closed too, because
// the opening chord has to be recognised then.
uint32_t g_pad_held = 0;
uint32_t g_image[640 * 480];

// Templates that build_items copies to the front of g_items. The ids must match the strings
// compared in the callbacks, and index 1 must stay the disc item, since p_attach writes the disc
// count into its max.
VantorRuntimeUiItem g_extra[3] = {
    {"graphics.render_thread", "Graphics", "Render thread", "Use a second CPU thread; restarts when this menu closes.",
     VANTOR_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then Insert disc and resume.", VANTOR_RUNTIME_UI_RANGE, 1,
     1, 1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while the game keeps running.",
     VANTOR_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};

// The standard items the menu shows. The callbacks recognise them by id, so a flag added here also
// needs a branch in cb_get and cb_set or in cb_action; an id they do not know is answered with 0.
constexpr uint64_t kMask = VANTOR_RUNTIME_UI_STD_FULLSCREEN | VANTOR_RUNTIME_UI_STD_RESUME |
                           VANTOR_RUNTIME_UI_STD_PAUSE_IN_MENU | VANTOR_RUNTIME_UI_STD_RETURN_TO_LAUNCHER |
                           VANTOR_RUNTIME_UI_STD_QUIT;

bool is(const VantorRuntimeUiItem* it, const char* id) { return it && it->id && strcmp(it->id, id) == 0; }

void status(const char* text);

// The Preferences and Mods sections: one item per option of the settings provider's enabled
// features, kept with the package and feature each belongs to. Built at attach; the texts live
// here. A mod option's item id carries package and feature, since two features may share an
// option id.
struct PrefItem {
    std::string id, option, section, label, package, feature;
    bool mod = false;  // a mod package's option: changed through the host, not the table
    // 0 is a toggle, 1 a choice from a list, 2 a number range, and other values are edited as
    // text, as build_items maps them.
    int type = 0;  // the option's type
    int min = 0, max = 0;
    std::vector<std::string> choices;
    // Pointers into choices, in the array form the menu item wants. Valid only while choices is
    // left unchanged.
    std::vector<const char*> choice_ptrs;
};
// Owns the strings that g_items points to. Short strings keep their characters inside the object,
// so adding or moving an entry after build_items can leave the items with dangling pointers.
std::vector<PrefItem> g_prefs;
std::vector<VantorRuntimeUiItem> g_items;
const VantorLauncherCModProvider* g_settings = nullptr;
constexpr const char* kPrefHelp = "Saved to settings.toml; applies next launch.";
constexpr const char* kResolutionHelp = "Saved to settings.toml; applies now with OpenGL, else next launch.";
constexpr const char* kModHelp = "Saved to the mod selection; applies now when the mod allows, else next launch.";

// Finds the preference behind a menu item by comparing id text, so it also works if the model
// hands over a copy of the item. Null means one of the fixed items, which the callbacks then test
// by name.
const PrefItem* pref_of(const VantorRuntimeUiItem* it) {
    if (!it || !it->id) return nullptr;
    for (const PrefItem& p : g_prefs)
        if (p.id == it->id) return &p;
    return nullptr;
}

// Reads the value from the settings provider at each call instead of caching it, so the menu shows
// what the provider holds now. False when the feature or option is no longer listed. Entries in
// g_prefs exist only if build_prefs found feature_count, which is why that slot is not tested
// again here.
bool pref_value(const PrefItem& p, std::string* out) {
    if (!g_settings) return false;
    const int n = g_settings->feature_count(g_settings->user);
    for (int f = 0; f < n; ++f) {
        VantorLauncherCModFeature feat{};
        // Package, feature and option must all match, since an option id alone may occur in
        // several features.
        if (!g_settings->feature_get(g_settings->user, f, &feat) || p.feature != feat.id || p.package != feat.package_id)
            continue;
        for (int k = 0; k < feat.option_count; ++k) {
            VantorLauncherCModOption o{};
            if (g_settings->feature_option_get(g_settings->user, feat.package_id, feat.id, k, &o) && p.option == o.id) {
                *out = o.value;
                return true;
            }
        }
    }
    return false;
}

// Rebuilds g_prefs from the enabled features. Without a provider, or without its feature_count
// slot, the list stays empty and the menu has just its fixed items. Features or options the
// provider fails to return are skipped.
void build_prefs() {
    g_prefs.clear();
    if (!g_settings || !g_settings->feature_count) return;
    const int n = g_settings->feature_count(g_settings->user);
    for (int f = 0; f < n; ++f) {
        VantorLauncherCModFeature feat{};
        if (!g_settings->feature_get(g_settings->user, f, &feat) || !feat.enabled) continue;
        for (int k = 0; k < feat.option_count; ++k) {
            VantorLauncherCModOption o{};
            if (!g_settings->feature_option_get(g_settings->user, feat.package_id, feat.id, k, &o)) continue;
            PrefItem p;
            p.mod = !AmbertideV4::player_settings_builtin_package(feat.package_id);
            p.option = o.id;
            // A mod's option "speed" in feature "f" of package "p" becomes "mod:p/f/speed", while
            // a built-in one keeps the plain id "speed".
            p.id = p.mod ? std::string("mod:") + feat.package_id + "/" + feat.id + "/" + o.id : p.option;
            p.section = std::string(p.mod ? "Mods/" : "Preferences/") + feat.name;
            p.label = o.label;
            p.package = feat.package_id;
            p.feature = feat.id;
            p.type = o.type;
            if (o.type == 1 && g_settings->feature_choice_get) {
                for (int c = 0; c < o.choice_count; ++c) {
                    VantorLauncherCModChoice ch{};
                    if (g_settings->feature_choice_get(g_settings->user, feat.package_id, feat.id, o.id, c, &ch))
                        p.choices.push_back(ch.value);
                }
            }
            // An empty list would give the choice item a max of -1 in build_items; as type 3 the
            // option falls into the text branch there.
            if (o.type == 1 && p.choices.empty()) p.type = 3;  // no list to step through: typed instead
            p.min = o.min;
            p.max = o.max;
            g_prefs.push_back(std::move(p));
        }
    }
}

// The menu items: the provider's own three, then one per preference.
void build_items() {
    // Copies the templates, so the disc item's max must be set before this runs.
    g_items.assign(g_extra, g_extra + 3);
    // Taken by non-const reference because the choice case fills choice_ptrs in the stored entry,
    // where the pointers outlive this loop.
    for (PrefItem& p : g_prefs) {
        VantorRuntimeUiItem it{};
        it.id = p.id.c_str();
        it.section = p.section.c_str();
        it.label = p.label.c_str();
        it.help = p.mod ? kModHelp : p.package == AmbertideV4::kResolutionSettingsPackage ? kResolutionHelp : kPrefHelp;
        it.step = 1;
        switch (p.type) {
        case 0: it.type = VANTOR_RUNTIME_UI_TOGGLE; it.max = 1; break;
        case 1:
            p.choice_ptrs.clear();
            for (const std::string& c : p.choices) p.choice_ptrs.push_back(c.c_str());
            it.type = VANTOR_RUNTIME_UI_CHOICE;
            // Choices are numbered from 0: three choices give the range 0 to 2, the same index
            // pref_get and pref_set_value use.
            it.max = static_cast<int32_t>(p.choices.size()) - 1;
            it.choices = p.choice_ptrs.data();
            it.choice_count = p.choice_ptrs.size();
            break;
        case 2: it.type = VANTOR_RUNTIME_UI_RANGE; it.min = p.min; it.max = p.max; break;
        default: it.type = VANTOR_RUNTIME_UI_TEXT; break;
        }
        g_items.push_back(it);
    }
}

// Turns the stored text into the number the model works with. Returns 0, leaving *v alone, when
// the text cannot be expressed that way.
int pref_get(const PrefItem& p, int* v) {
    std::string text;
    if (!pref_value(p, &text)) return 0;
    if (p.type == 0) *v = text == "true";
    else if (p.type == 1) {
        // The index of the matching choice is the value: with "low", "mid", "high" a stored "mid"
        // gives 1. A stored text that is not in the list has no index and is reported as
        // unreadable.
        for (size_t k = 0; k < p.choices.size(); ++k)
            if (p.choices[k] == text) return *v = static_cast<int>(k), 1;
        return 0;
    } else {
        char* end = nullptr;
        const long n = std::strtol(text.c_str(), &end, 10);
        // The whole text must be a number: "12" passes, while "12px" stops at "p" and an empty
        // text has no digits.
        if (text.empty() || *end) return 0;
        *v = static_cast<int>(n);
    }
    return 1;
}

bool online();

// The host's answer to a change the model is about to report as "Saved": shown by cb_changed
// after the model's own status, so a refusal never reads as saved. Null: plain "Saved".
const char* g_answer = nullptr;

// A mod option goes through the host, which hands it to the frame loop (stored in the selection
// and offered to the running plug-in there); its answer says whether it took effect now.
bool mod_pref_set(const PrefItem& p, const std::string& text) {
    if (!g_host || !g_host->mod_set) {
        status("Mod options cannot be changed from this menu.");
        return false;
    }
    if (g_host->mod_set(p.package.c_str(), p.feature.c_str(), p.option.c_str(), text.c_str())) {
        g_answer = "Saved. Applies now";
        return true;
    }
    // Online the host takes only the options the match allows; 0 there is a refusal.
    if (online()) {
        status("This mod option cannot change during a match.");
        return false;
    }
    g_answer = "Saved. Applies next launch";
    return true;
}

// A refusal shows the provider's own reason instead of "Saved".
bool pref_set(const PrefItem& p, const std::string& text) {
    if (p.mod) return mod_pref_set(p, text);
    if (!g_settings || !g_settings->feature_set_option) return false;
    g_answer = "Saved. Applies next launch";
    if (g_settings->feature_set_option(g_settings->user, p.package.c_str(), p.feature.c_str(), p.option.c_str(),
                                       text.c_str())) {
        // Asked only after a successful store, as the answer concerns the change just made.
        if (AmbertideV4::player_settings_applied_now()) g_answer = "Saved. Applies now";
        return true;
    }
    const char* why = g_settings->error ? g_settings->error(g_settings->user) : nullptr;
    status(why && *why ? why : "That setting could not be saved.");
    return false;
}

// The reverse of pref_get: toggles become "true" or "false", choices the text at that index,
// ranges decimal digits. An index outside the list is refused before anything is stored.
int pref_set_value(const PrefItem& p, int v) {
    std::string text;
    if (p.type == 0) text = v ? "true" : "false";
    else if (p.type == 1) {
        if (v < 0 || static_cast<size_t>(v) >= p.choices.size()) return 0;
        text = p.choices[static_cast<size_t>(v)];
    } else text = std::to_string(v);
    return pref_set(p, text) ? 1 : 0;
}

// A missing host or slot counts as no discs, which disables the disc items in cb_enabled.
int disc_count() { return g_host && g_host->disc_count ? g_host->disc_count() : 0; }
bool online() { return g_host && g_host->netplay_active && g_host->netplay_active(); }

// Copies into g_status, cutting after 159 characters, so callers may pass text that does not live
// long, such as the provider's error string.
void status(const char* text) {
    snprintf(g_status, sizeof g_status, "%s", text);
    vantor_runtime_ui_set_status(g_ui, g_status);
}

// Harmless to call twice: the first call clears g_paused, so the second asks the host for nothing.
void release_pause() {
    if (g_paused && g_host && g_host->set_paused) g_host->set_paused(0);
    g_paused = false;
}


void apply_video() {
    if (!g_host || !g_host->video_apply) return;
    const uint32_t r = g_host->video_apply(&g_video);
    // A refusal returns before g_restart is written, so a restart already pending from an earlier
    // change stays pending.
    if (r & MENU_REFUSED_ONLINE) {
        g_answer = "Applies after the match";
        return;
    }
    // Only the low three bits ask for a restart. The result replaces the old value, so setting an
    // option back can also withdraw the request.
    g_restart = static_cast<int>(r & 7u);
    // Fits the 47-character status line.
    if (g_restart) g_answer = "Applies with a restart when the menu closes";
}

void cb_changed(void*) {
    if (g_answer) status(g_answer);
    // Cleared after one use, or the next change without an answer of its own would show this text
    // again.
    g_answer = nullptr;
}

// Returns 1 with *v filled, or 0 with *v untouched for an item that has no number to show.
int cb_get(void*, const VantorRuntimeUiItem* it, int* v) {
    if (!it || !it->id) return 0;
    if (const PrefItem* p = pref_of(it)) return pref_get(*p, v);
    if (is(it, "display.fullscreen")) *v = g_video.fullscreen;
    else if (is(it, "graphics.render_thread")) *v = g_video.render_thread;
    else if (is(it, "system.pause_in_menu")) *v = g_pause_in_menu ? 1 : 0;
    else if (is(it, "media.disc")) *v = g_disc;
    else return 0;
    return 1;
}

int cb_set(void*, const VantorRuntimeUiItem* it, int v) {
    // Drops an answer left from an earlier change before this one sets its own.
    g_answer = nullptr;
    if (!it || !it->id) return 0;
    if (const PrefItem* p = pref_of(it)) return pref_set_value(*p, v);
    if (is(it, "display.fullscreen")) {
        // g_video keeps the chosen value even when the host puts it off until after the match; the
        // next opening reads the host's settings again.
        g_video.fullscreen = v;
        apply_video();
        return 1;
    }
    if (is(it, "graphics.render_thread")) {
        g_video.render_thread = v != 0;
        apply_video();
        return 1;
    }
    if (is(it, "system.pause_in_menu")) {
        g_pause_in_menu = v != 0;
        // The switch acts at once while the menu is open: turning it on asks for the pause unless
        // it is already held, turning it off gives the pause back.
        if (g_pause_in_menu && g_ui && g_ui->open) {
            if (!g_paused && g_host && g_host->set_paused) g_paused = g_host->set_paused(1) != 0;
        } else {
            release_pause();
        }
        return 1;
    }
    if (is(it, "media.disc")) {
        // Disc numbers run from 1 to the host's current count: with two discs, 0 and 3 are refused
        // and g_disc keeps its old value.
        if (v < 1 || !g_host || !g_host->disc_count || v > g_host->disc_count()) return 0;
        g_disc = v;
        return 1;
    }
    return 0;
}

// Serves preferences only; the fixed items have no text. A value longer than the buffer is cut to
// cap - 1 characters and still terminated.
int cb_get_text(void*, const VantorRuntimeUiItem* it, char* buf, size_t cap) {
    const PrefItem* p = pref_of(it);
    std::string text;
    if (!p || !pref_value(*p, &text)) return 0;
    snprintf(buf, cap, "%s", text.c_str());
    return 1;
}

int cb_set_text(void*, const VantorRuntimeUiItem* it, const char* text) {
    const PrefItem* p = pref_of(it);
    return p && text && pref_set(*p, text) ? 1 : 0;
}

// Only the two disc items can be greyed out: they need a disc roster and no match in progress, and
// inserting also needs the host's disc_insert slot.
int cb_enabled(void*, const VantorRuntimeUiItem* it) {
    if (!is(it, "media.disc") && !is(it, "media.insert")) return 1;
    if (!g_host || disc_count() <= 0 || online()) return 0;
    return is(it, "media.insert") ? g_host->disc_insert != nullptr : 1;
}

int cb_action(void*, const VantorRuntimeUiItem* it) {
    if (!g_host || !it || !it->id) return 0;
    if (is(it, "system.resume")) {
        vantor_runtime_ui_close(g_ui);
    } else if (is(it, "system.return_to_launcher") || is(it, "system.quit")) {
        // The menu is closed before the exit is requested, so that its closing work comes ahead of
        // the request.
        vantor_runtime_ui_close(g_ui);
        if (g_host->request_exit) g_host->request_exit(is(it, "system.quit") ? MENU_EXIT_QUIT : MENU_EXIT_FRONTEND);
    } else if (is(it, "media.insert")) {
        const int n = disc_count();
        const char* path = (g_host->disc_path && g_disc >= 1) ? g_host->disc_path(g_disc) : nullptr;
        // Checked again here, since a match may have started or the roster changed after the item
        // was drawn. An empty path also counts as no disc.
        if (online() || g_disc < 1 || n <= 0 || g_disc > n || !path || !*path || !g_host->disc_insert) {
            status(n <= 0 ? "No disc roster is configured for this game."
                          : "No valid disc is selected, or disc changes are unavailable.");
            return 0;
        }
        // 0 means the disc went in, and the menu closes so play continues. Other results leave it
        // open with a message, 3 having its own text.
        const int r = g_host->disc_insert(g_disc);
        if (r == 0) vantor_runtime_ui_close(g_ui);
        else status(r == 3 ? "Disc changes are unavailable in this game mode." : "That disc could not be inserted.");
    }
    return 0;
}

// On opening, takes a fresh view of the host: video settings, mounted disc and pause. On closing,
// gives the pause back and then carries out a pending restart.
void cb_visibility(void*, int open) {
    if (!g_host) return;
    if (open) {
        vantor_runtime_ui_enter_section(g_ui, 0);
        vantor_runtime_ui_leave_section(g_ui);
        if (g_host->video_get) g_host->video_get(&g_video);
        g_restart = 0;
        const int m = g_host->disc_mounted ? g_host->disc_mounted() : 0;
        // With nothing mounted the picker starts at disc 1, the lowest number cb_set accepts.
        g_disc = m > 0 ? m : 1;
        if (disc_count() > 0) snprintf(g_subtitle, sizeof g_subtitle, "Mounted: Disc %d", m);
        else snprintf(g_subtitle, sizeof g_subtitle, "%s", "No disc roster configured");
        g_paused = false;
        if (g_pause_in_menu && g_host->set_paused) {
            // The host may turn the pause down; g_paused then stays false and closing the menu
            // will not try to resume.
            g_paused = g_host->set_paused(1) != 0;
            if (!g_paused) status("Online: the game keeps running");
        }
        return;
    }
    release_pause();
    if (g_restart) {
        // Cleared before the request so that one change leads to one relaunch, even if closing is
        // reported again.
        g_restart = 0;
        if (g_host->request_exit) g_host->request_exit(MENU_EXIT_RELAUNCH);
    }
}

void refresh_scale() {
    // SDL2 reports no content scale; the display's DPI against 96 stands in for it.
    float d = 1.0f;
    if (g_window) {
        const int idx = SDL_GetWindowDisplayIndex(static_cast<SDL_Window*>(g_window));
        float ddpi = 0;
        if (idx >= 0 && SDL_GetDisplayDPI(idx, &ddpi, nullptr, nullptr) == 0 && ddpi > 0) d = ddpi / 96.0f;
    }
    g_display_scale = d > 0 ? d : 1.0f;
}

// Connects the menu to a window and host table, replacing an earlier model if there is one. The
// order matters: settings provider, preferences, disc count, items, model, as each step uses the
// one before. The host table is kept by pointer and must stay valid until detach. Returns 0 for a
// null host, a version other than 1, or a model that could not be created.
int p_attach(void*, void* window, void* gl_context, const PsxMenuHost* host) {
    std::lock_guard<std::mutex> hold(lock());
    if (!host || host->version != 1) return 0;
    set_window(window);
    g_gl = gl_context;
    g_host = host;
    g_settings = host->settings_provider ? host->settings_provider() : nullptr;
    build_prefs();
    if (g_ui) {
        vantor_runtime_ui_destroy(g_ui);
        g_ui = nullptr;
    }
    const int n = host->disc_count ? host->disc_count() : 0;
    // At least 1, so the range from 1 to max is never empty, even without a roster.
    g_extra[1].max = n >= 1 ? n : 1;
    build_items();
    VantorRuntimeUiStandardDesc d{};
    d.base.title = "Game menu";
    d.base.subtitle = g_subtitle;
    d.base.get = cb_get;
    d.base.set = cb_set;
    d.base.action = cb_action;
    d.base.enabled = cb_enabled;
    d.base.visibility = cb_visibility;
    d.base.changed = cb_changed;
    d.base.get_text = cb_get_text;
    d.base.set_text = cb_set_text;
    d.base.platform = "psx";
    d.base.accept_hint = "Enter / Cross";
    d.base.back_hint = "Esc / Circle";
    d.items_mask = kMask;
    d.extra_items = g_items.data();
    d.extra_count = g_items.size();
    g_ui = vantor_runtime_ui_create_standard(&d);
    if (!g_ui) {
        g_host = nullptr;
        return 0;
    }
    return 1;
}

void p_detach(void*) {
    // Called before the lock is taken, because release_gl locks the same non-recursive mutex and
    // would otherwise wait for itself.
    release_gl();
    std::lock_guard<std::mutex> hold(lock());
    // Closed while g_host is still set: cb_visibility does nothing without a host, so clearing
    // g_host first would leave a paused game paused.
    vantor_runtime_ui_close(g_ui);
    vantor_runtime_ui_destroy(g_ui);
    g_ui = nullptr;
    g_host = nullptr;
    // Button releases are not seen after detach, so a bit left set here could complete the chord
    // wrongly later.
    g_pad_held = 0;
}

void p_set_open(void*, int open) {
    std::lock_guard<std::mutex> hold(lock());
    if (open) vantor_runtime_ui_open(g_ui);
    else vantor_runtime_ui_close(g_ui);
}

int p_is_open(void*) {
    std::lock_guard<std::mutex> hold(lock());
    return vantor_runtime_ui_is_open(g_ui);
}

// This and p_draw take no lock themselves, as sdl_event and draw do so.
int p_event(void*, const void* e) { return sdl_event(e); }
void p_draw(void*, int w, int h) { draw(w, h); }

const PsxMenuProvider g_provider = {1, "vantor-ui", nullptr, p_attach, p_event, p_is_open, p_set_open, p_draw, p_detach};

// Returns -1 for a key without a menu meaning. sdl_event does not forward such a key, but still
// keeps it from the host while the menu is open.
int key_code(SDL_Keycode k) {
    switch (k) {
    case SDLK_UP: return VANTOR_RUNTIME_UI_INPUT_UP;
    case SDLK_DOWN: return VANTOR_RUNTIME_UI_INPUT_DOWN;
    case SDLK_LEFT: return VANTOR_RUNTIME_UI_INPUT_LEFT;
    case SDLK_RIGHT: return VANTOR_RUNTIME_UI_INPUT_RIGHT;
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE: return VANTOR_RUNTIME_UI_INPUT_BACK;
    case SDLK_RETURN:
    case SDLK_SPACE:
    case SDLK_KP_ENTER: return VANTOR_RUNTIME_UI_INPUT_ACCEPT;
    default: return -1;
    }
}

int button_code(int b) {
    switch (b) {
    case SDL_CONTROLLER_BUTTON_A: return VANTOR_RUNTIME_UI_INPUT_ACCEPT;
    case SDL_CONTROLLER_BUTTON_B: return VANTOR_RUNTIME_UI_INPUT_BACK;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return VANTOR_RUNTIME_UI_INPUT_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return VANTOR_RUNTIME_UI_INPUT_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return VANTOR_RUNTIME_UI_INPUT_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return VANTOR_RUNTIME_UI_INPUT_RIGHT;
    default: return -1;
    }
}

}  // namespace

// Built on first use, which C++ makes thread-safe. The mutex is not recursive: sdl_event, draw and
// release_gl take it and must be called without it, while model and input expect it held.
std::mutex& lock() {
    static std::mutex m;
    return m;
}

VantorRuntimeUi* model() { return g_ui; }

void input(int code) {
    if (!g_ui) return;
    if (code == 0) {
        if (g_ui->open) vantor_runtime_ui_close(g_ui);
        else vantor_runtime_ui_open(g_ui);
        return;
    }
    vantor_runtime_ui_handle_input(g_ui, static_cast<uint32_t>(code), 1, 0);
}

// Takes no lock; p_attach calls it with the mutex held.
void set_window(void* window) {
    g_window = window;
    refresh_scale();
}

void feed_imgui(const SDL_Event& e);

// The software picture has no text field: a text item is not edited there.
void no_text_field() {
    // Runs after an input was handled, since that input may just have started an edit. With an
    // OpenGL context the edit goes on in ImGui's field.
    if (g_gl || !g_ui->text_editing) return;
    g_ui->text_editing = 0;
    status("Edit this in the launcher or settings.toml");
}

// Returns 1 when the menu took the event and 0 when it is left to the host. The open state is
// sampled once, before the event can change it.
int sdl_event(const void* event) {
    if (!event) return 0;
    const SDL_Event& e = *static_cast<const SDL_Event*>(event);
    if (e.type == SDL_WINDOWEVENT &&
        (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
        refresh_scale();
    std::lock_guard<std::mutex> hold(lock());
    if (!g_ui) return 0;
    const bool open = g_ui->open != 0;
    if (open) feed_imgui(e);
    // While a text item is edited the keys belong to its field.
    if (open && g_ui->text_editing && g_imgui && (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)) return 1;
    switch (e.type) {
    case SDL_KEYDOWN: {
        const SDL_Keycode k = e.key.keysym.sym;
        // Auto-repeat is ignored here, or holding F10 would flick the menu open and shut.
        if (!e.key.repeat && (k == SDLK_F10 || (k == SDLK_l && (e.key.keysym.mod & KMOD_CTRL)))) {
            input(0);
            return 1;
        }
        if (!open) return 0;
        const int code = key_code(k);
        // Goes straight to the model, not through input(), which reads 0 as the toggle and does
        // not pass on the repeat flag.
        if (code >= 0) vantor_runtime_ui_handle_input(g_ui, static_cast<uint32_t>(code), 1, e.key.repeat ? 1 : 0);
        no_text_field();
        return 1;
    }
    case SDL_CONTROLLERBUTTONDOWN: {
        const uint32_t before = g_pad_held;
        // Shifting a 32-bit value by 32 or more is undefined, hence the limit.
        if (e.cbutton.button < 32) g_pad_held |= 1u << e.cbutton.button;
        const uint32_t chord = 1u << SDL_CONTROLLER_BUTTON_BACK | 1u << SDL_CONTROLLER_BUTTON_LEFTSTICK;
        // Toggles only on the press that completes the chord. Back alone gives 0x10; adding the
        // left stick gives 0x90 and toggles. Pressing A with both still held finds 0x90 in before
        // as well and does not toggle again.
        if ((g_pad_held & chord) == chord && (before & chord) != chord) {
            input(0);
            return 1;
        }
        if (!open) return 0;
        const int code = button_code(e.cbutton.button);
        if (code >= 0) vantor_runtime_ui_handle_input(g_ui, static_cast<uint32_t>(code), 1, 0);
        no_text_field();
        return 1;
    }
    case SDL_CONTROLLERBUTTONUP:
        // Cleared whether or not the menu is open, so a button released after closing does not
        // linger in the chord.
        if (e.cbutton.button < 32) g_pad_held &= ~(1u << e.cbutton.button);
        return open ? 1 : 0;
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_CONTROLLERAXISMOTION:
        // Nothing is done here beyond what feed_imgui did; the 1 keeps these events from the host
        // while the menu is up.
        return open ? 1 : 0;
    default:
        return 0;
    }
}

// Draws with ImGui in a context of our own on the host's OpenGL context; a host without one
// composites the software picture instead (vantor_ui_psx_overlay_image).
void draw(int width, int height) {
    std::lock_guard<std::mutex> hold(lock());
    if (!g_ui || !g_gl || !g_window || width <= 0 || height <= 0) return;
    // A closed menu is still drawn while a toast shows.
    if (!g_ui->open && !vantor_runtime_ui_toast_visible(g_ui)) return;
    // Remembered before our context is made and put back at the end, so ImGui use elsewhere in the
    // process keeps its own context.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    if (!g_imgui) {
        g_imgui = ImGui::CreateContext();
        // CreateContext puts back a context that was already current, so ours has to be selected
        // explicitly before the backends are set up.
        ImGui::SetCurrentContext(g_imgui);
        int w = 0, pw = 0, h = 0;
        SDL_GetWindowSize(static_cast<SDL_Window*>(g_window), &w, &h);
        SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(g_window), &pw, &h);
        // Pixels per window unit: a 1280-wide window with a 2560-pixel drawable gives 2.0. Only
        // widths are used, so both calls may write the same h, and a zero width falls back to 1.0.
        launcher_imgui_init(static_cast<SDL_Window*>(g_window), g_gl, w > 0 ? float(pw) / float(w) : 1.0f);
    }
    ImGui::SetCurrentContext(g_imgui);
    // ImGui needs this order: the backends' new frames, then its own, then the widgets, then
    // Render before GetDrawData.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    vantor_runtime_ui_render_imgui(g_ui);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    ImGui::SetCurrentContext(previous);
}

// Tears down the ImGui side only; the model stays, and the next draw creates a new context.
// Without a context it returns at once, so repeated calls do no harm.
void release_gl() {
    std::lock_guard<std::mutex> hold(lock());
    if (!g_imgui) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(g_imgui);
    launcher_imgui_shutdown();
    ImGui::DestroyContext(g_imgui);
    // If ours was the current context it has just been destroyed, so null is set instead of a
    // dangling pointer.
    ImGui::SetCurrentContext(previous == g_imgui ? nullptr : previous);
    g_imgui = nullptr;
}

// The pointer and typed text reach ImGui while the menu is open.
void feed_imgui(const SDL_Event& e) {
    // The context is created by the first draw, so events that arrive earlier are dropped. The
    // caller holds the mutex.
    if (!g_imgui) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(g_imgui);
    ImGui_ImplSDL2_ProcessEvent(&e);
    ImGui::SetCurrentContext(previous);
}

}  // namespace vui_psx

// What the menu's frames left: its answer to restart and to a saved change, its pause, the disc picked, its lines, the
// pad it saw held and its last picture. The attached window, its contexts, the host's table and
// the items built at attach are the session's; the pause-in-menu choice and the video copy are
// the player's.
void psx_menu_provider_state_reset(void) {
    using namespace vui_psx;
    // The variables reset here are the ones tagged PSX_STATE_SCRATCH in the record table below;
    // the two lists have to change together.
    g_restart = 0;
    g_answer = nullptr;
    g_paused = false;
    g_disc = 1;
    std::memset(g_subtitle, 0, sizeof g_subtitle);
    std::memset(g_status, 0, sizeof g_status);
    g_pad_held = 0;
    std::memset(g_image, 0, sizeof g_image);
}

// Describes this file's variables and how long each one lives. The table is static, so the
// returned pointer stays valid, and count, which must not be null, receives the number of entries.
const PsxStateRecord* psx_menu_provider_state_records(size_t* count) {
    using namespace vui_psx;
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("psx_menu.ui", g_ui, PSX_STATE_SESSION),
        PSX_STATE_RECORD("psx_menu.host", g_host, PSX_STATE_SESSION),
        PSX_STATE_RECORD("psx_menu.video", g_video, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("psx_menu.restart", g_restart, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("psx_menu.answer", g_answer, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("psx_menu.paused", g_paused, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("psx_menu.pause_in_menu", g_pause_in_menu, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("psx_menu.disc", g_disc, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("psx_menu.subtitle", g_subtitle, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("psx_menu.status", g_status, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("psx_menu.window", g_window, PSX_STATE_SESSION),
        PSX_STATE_RECORD("psx_menu.gl_context", g_gl, PSX_STATE_SESSION),
        PSX_STATE_RECORD("psx_menu.imgui", g_imgui, PSX_STATE_SESSION),
        PSX_STATE_RECORD("psx_menu.display_scale", g_display_scale, PSX_STATE_SESSION),
        PSX_STATE_RECORD("psx_menu.pad_held", g_pad_held, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("psx_menu.image", g_image, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("psx_menu.extra_items", g_extra, PSX_STATE_SESSION),
        PSX_STATE_RECORD("psx_menu.prefs", g_prefs, PSX_STATE_SESSION),
        PSX_STATE_RECORD("psx_menu.items", g_items, PSX_STATE_SESSION),
        PSX_STATE_RECORD("psx_menu.settings", g_settings, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

extern "C" const PsxMenuProvider* vantor_ui_psx_menu_provider(void) { return &vui_psx::g_provider; }

extern "C" void vantor_ui_psx_menu_input(int code) {
    std::lock_guard<std::mutex> hold(vui_psx::lock());
    vui_psx::input(code);
}

// On 0 the output arguments are left untouched. On 1 *pixels points into the shared g_image, which
// the next call clears and draws over.
extern "C" int vantor_ui_psx_overlay_image(const uint32_t** pixels, int* width, int* height) {
    std::lock_guard<std::mutex> hold(vui_psx::lock());
    VantorRuntimeUi* ui = vui_psx::g_ui;
    // With a GL context the ImGui picture is drawn instead, over the presenter's window.
    if (!ui || vui_psx::g_gl || (!ui->open && !vantor_runtime_ui_toast_visible(ui))) return 0;
    memset(vui_psx::g_image, 0, sizeof vui_psx::g_image);
    // The last argument is the row length in bytes: 640 pixels of 4 bytes, 2560.
    vantor_runtime_ui_render_argb8888(ui, vui_psx::g_image, 640, 480, 640 * 4);
    if (pixels) *pixels = vui_psx::g_image;
    if (width) *width = 640;
    if (height) *height = 480;
    return 1;
}
