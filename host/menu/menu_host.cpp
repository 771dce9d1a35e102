// Menu host and mailbox. Callbacks run on the frame-loop thread inside the provider's mutex and
// only post; heavy work (window changes, settings files, exits) waits for host_pause_service.
// Lock order: provider mutex, g_ovl_mu, the applied-resolution mutex.
#include "host/menu/menu_host.h"

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "config/runtime_paths.h"
#include "core/netplay_probe.h"
#include "diag/crash_trace.h"
#include "exec/scheduler.h"
#include "host/disc/disc_tray.h"
#include "host/input/host_keymap.h"
#include "host/osd/host_osd.h"
#include "host/frame/host_overlay.h"
#include "host/frame/host_pause.h"
#include "host/osd/host_ui_slots.h"
#include "host/input/input_ini.h"
#include "host/launcher/launcher_mod_table.h"
#include "host/video/live_video.h"
#include "host/input/netplay_stub.h"
#include "host/netplay/netplay_host_glue.h"
#include "host/menu/relaunch.h"
#include "host/savestate/savestate_frontend.h"
#include "host/frame/session_teardown.h"
#include "host/video/video_startup.h"
#include "host/launcher/launcher_exchange.h"
#include "menu/player_settings.h"
#include "menu/psx_menu_provider.h"
#include "menu/savestate_menu.h"
#include "mods/mod_host_api.h"
#include "mods/mod_runtime.h"
#include "state/rewind.h"
#include "platform/console.h"
#include "core/state_contents.h"

static int g_ovl_on = 0;

// The host frame and the session's end reach the menu through the UI hooks; until a menu is
// attached each of these does nothing, as the empty slots would.
[[maybe_unused]] static const bool s_ui_hooks_filled = [] {
    HostUiHooks ui = *host_ui_hooks_get();
    ui.menu_toggle = menu_host_toggle;
    ui.menu_service = host_pause_service;
    ui.menu_detach = vantor_overlay_teardown;
    host_ui_hooks_set(&ui);
    return true;
}();

namespace {

struct MenuModPost {
    std::string package, feature, option, value;
};

std::mutex g_ovl_mu;
PsxHostVideoSettings g_ovl_video_current{}, g_ovl_video_boot{};
bool g_ovl_netplay = false;
PsxHostVideoSettings g_ovl_video_post{};
bool g_ovl_video_pending = false;
std::vector<MenuModPost> g_ovl_mod_posts;
std::atomic<int> g_ovl_exit{0}, g_ovl_reload_binds{0}, g_ovl_disc_req{0}, g_ovl_pause_wanted{0};
bool g_ovl_pause_held = false;
const PsxMenuProvider* g_ovl = nullptr;
std::string g_ovl_name, g_ovl_argv0, g_ovl_keybinds, g_ovl_config, g_ovl_assets;
void (*s_exit)(int) = exit;

int mh_set_paused(int paused) {
    if (!paused) {
        g_ovl_pause_wanted = 0;
        return 1;
    }
    std::lock_guard<std::mutex> hold(g_ovl_mu);
    if (g_ovl_netplay) return 0;
    g_ovl_pause_wanted = 1;
    return 1;
}

int mh_netplay_active() {
    std::lock_guard<std::mutex> hold(g_ovl_mu);
    return g_ovl_netplay ? 1 : 0;
}

void mh_video_get(PsxHostVideoSettings* out) {
    if (!out) return;
    std::lock_guard<std::mutex> hold(g_ovl_mu);
    *out = g_ovl_video_current;
}

uint32_t mh_video_apply(const PsxHostVideoSettings* want) {
    if (!want) return 0;
    {
        std::lock_guard<std::mutex> hold(g_ovl_mu);
        g_ovl_video_post = *want;
        g_ovl_video_pending = true;
    }
    return mh_restart_bits(want);
}

// A change is posted for the frame loop, which records it in the selection and offers it to the
// running plug-ins. The answer tells the menu whether it applies at once (a plug-in of the
// feature takes live changes) or from the next launch. During netplay only host-only features
// may change.
int mh_mod_set(const char* package, const char* feature, const char* option, const char* value) {
    if (!package || !feature || !value) return 0;
    const bool is_option = option && *option;
    if (psx_netplay_active() && !(is_option && psx_mod_option_live_host_only(package, feature))) return 0;
    std::lock_guard<std::mutex> hold(g_ovl_mu);
    g_ovl_mod_posts.push_back({package, feature, is_option ? option : "", value});
    return is_option ? psx_mod_option_live_capable(package, feature) : 0;
}

// An option post: into the selection, then to the plug-ins; a feature switch (no option): into
// the selection only, for the next launch.
void apply_mod_post(const MenuModPost& m) {
    AmbertideV4::ModPackageManager& mods = AmbertideV4::mod_runtime_manager();
    std::string why;
    const bool on = m.value == "true" || m.value == "1";
    const bool stored = m.option.empty() ? mods.set_feature_enabled(m.package, m.feature, on, &why)
                                         : mods.set_feature_option(m.package, m.feature, m.option, m.value, &why);
    if (!stored) {
        std::fprintf(stderr, "ambertide: mods: %s/%s: %s\n", m.package.c_str(), m.feature.c_str(), why.c_str());
        return;
    }
    if (m.option.empty()) return;
    const int live = psx_mod_set_option_live(m.package.c_str(), m.feature.c_str(), m.option.c_str(), m.value.c_str());
    std::printf("ambertide: mod option %s/%s %s = %s %s\n", m.package.c_str(), m.feature.c_str(), m.option.c_str(),
                m.value.c_str(), live == 1 ? "applied now" : "applies from the next launch");
}

void mh_reload_bindings() { g_ovl_reload_binds = 1; }

void mh_request_exit(int kind) { g_ovl_exit = (kind >= 0 && kind <= 2) ? kind + 1 : 1; }

int mh_disc_count() { return psx_disc_tray_disc_count(); }
int mh_disc_mounted() { return psx_disc_tray_mounted_disc(); }
const char* mh_disc_path(int disc) { return psx_disc_tray_disc_path(disc); }

int mh_disc_insert(int disc) {
    if (disc < 1 || disc > psx_disc_tray_disc_count()) return -1;
    if (psx_netplay_active()) return 3;
    g_ovl_disc_req = disc;
    return 0;
}

void mh_game_info(VantorLauncherCGameInfo* out) { mh_launcher_game_info(out, g_ovl_name.c_str(), g_ovl_config.c_str()); }

void mh_launcher_settings_get(VantorLauncherCSettings* out) {
    PsxHostVideoSettings cur{};
    mh_video_get(&cur);
    launcher_settings_from_video(cur, out);
}

// The five video fields go through the same mailbox as the menu's own video changes.
uint32_t mh_launcher_settings_apply(const VantorLauncherCSettings* in) {
    if (!in) return 0;
    PsxHostVideoSettings cur{};
    mh_video_get(&cur);
    const PsxHostVideoSettings want = launcher_settings_to_video(*in, cur);
    return mh_video_apply(&want);
}

// The launcher's table, so the menu lists the enabled mod features' options beside the player
// settings (alone when the mod runtime did not start); mod changes go through mh_mod_set.
const VantorLauncherCModProvider* mh_settings_provider() {
    return AmbertideV4::player_settings_provider(launcher_mod_table());
}

void publish_state() {
    PsxHostVideoSettings cur{};
    psx_video_current(&cur);
    PsxHostVideoSettings boot{};
    if (!psx_video_boot(&boot)) boot = cur;
    std::lock_guard<std::mutex> hold(g_ovl_mu);
    g_ovl_netplay = psx_netplay_active() != 0;
    g_ovl_video_current = cur;
    g_ovl_video_boot = boot;
}

int provider_open() { return g_ovl && g_ovl->is_open ? g_ovl->is_open(g_ovl->user) != 0 : 0; }
void provider_set_open(int open) {
    if (g_ovl && g_ovl->set_open) g_ovl->set_open(g_ovl->user, open);
}

void release_pause() {
    if (g_ovl_pause_held) {
        psx_host_pause_pop();
        g_ovl_pause_held = false;
    }
}

bool is_menu_key(int32_t key, uint32_t mods) {
    return key == SDLK_F1 || key == SDLK_F10 || (key == SDLK_l && (mods & KMOD_CTRL));
}

}  // namespace

extern "C" {

static PsxMenuHost g_menu_host = {
    1, mh_set_paused, mh_netplay_active, mh_video_get, mh_video_apply, mh_mod_set, mh_reload_bindings,
    mh_request_exit, mh_disc_count, mh_disc_mounted, mh_disc_path, mh_disc_insert,
    mh_game_info, mh_launcher_settings_get, mh_launcher_settings_apply,
    nullptr, 0, mh_settings_provider, {},
};

PsxMenuHost* menu_host_table(void) { return &g_menu_host; }
int menu_host_attached(void) { return g_ovl_on; }
void menu_host_set_attached(int on) { g_ovl_on = on; }

uint32_t mh_restart_bits(const PsxHostVideoSettings* want) {
    if (!want) return 0;
    std::lock_guard<std::mutex> hold(g_ovl_mu);
    const PsxHostVideoSettings cur = g_ovl_video_current;
    const PsxHostVideoSettings boot = psx_video_boot_applied();
    uint32_t bits = static_cast<uint32_t>(psx_host_video_restart_bits_backend(&boot, want, 0) &
                                          psx_host_video_restart_bits(&cur, want));
    // A resolution the renderer takes live owes no restart: the menu would otherwise relaunch the
    // game on closing for a change already on screen.
    int live = 0;
    psx_video_resolution_applied(nullptr, nullptr, &live, nullptr);
    if (want->internal_resolution != cur.internal_resolution || want->supersample != cur.supersample)
        bits |= static_cast<uint32_t>(psx_host_video_restart_bits_backend(&boot, want, live && !g_ovl_netplay) &
                                      MENU_RESTART_SCALE);
    if (g_ovl_netplay && psx_host_video_live_changes(&cur, want) > 1) bits |= MENU_REFUSED_ONLINE;
    return bits;
}

void vantor_overlay_setup(const char* argv0, const char* game_name) {
    if (runtime_paths_headless() || !video_window().sdl_window) return;
    const char* env = getenv("PSX_OVERLAY");
    if (env && env[0] == '0') return;
    const PsxMenuProvider* provider = psx_menu_provider();
    int default_selection = 0;
    if (!provider) {
        provider = vantor_ui_psx_menu_provider();
        default_selection = 1;
    }
    if (!provider || g_ovl_on) return;
    const std::filesystem::path dir = exe_dir_from_argv(argv0 ? argv0 : "");
    g_ovl_name = game_name ? game_name : "";
    g_ovl_argv0 = argv0 ? argv0 : "";
    SidecarPaths sidecars = launcher_sidecar_paths(dir);
    g_ovl_keybinds = std::move(sidecars.keybinds);
    g_ovl_config = std::move(sidecars.config);
    g_ovl_assets = (dir / "assets").string();
    PsxMenuHost& host = g_menu_host;
    host.assets_dir = g_ovl_assets.c_str();
    host.default_selection = default_selection;
    psx_video_set_settings_path(dir / "settings.toml");
    publish_state();
    if (!provider->attach) return;
    // The provider draws with GL only on the context that presents into the game window; under
    // the SDL presenter the current context is SDL's or a hidden window's, so it gets none.
    void* gl = video_gl_presents() ? SDL_GL_GetCurrentContext() : nullptr;
    if (!provider->attach(provider->user, video_window().sdl_window, gl, &g_menu_host)) return;
    g_ovl = provider;
    psx_host_set_input_sink(ovl_sink, nullptr);
    psx_host_overlay_set_draw_cb(ovl_draw, nullptr);
    g_ovl_on = 1;
    psx_runtime_menu_set_fallback_enabled(0);
    psx_verbose_printf("ambertide: in-game menu ready (%s)\n", provider->name ? provider->name : "provider");
}

void vantor_overlay_teardown(void) {
    if (!g_ovl_on) return;
    psx_host_overlay_set_draw_cb(nullptr, nullptr);
    psx_host_set_input_sink(nullptr, nullptr);
    psx_host_set_ui_capture(0);
    release_pause();
    g_ovl_pause_wanted = 0;
    if (g_ovl && g_ovl->detach) g_ovl->detach(g_ovl->user);
    g_ovl = nullptr;
    g_ovl_on = 0;
    psx_runtime_menu_set_fallback_enabled(1);
}

int menu_host_toggle(void) {
    if (!g_ovl_on || !g_ovl || !g_ovl->set_open) return 0;
    provider_set_open(!provider_open());
    return 1;
}

int ovl_sink(const void* event, void*) {
    if (!g_ovl || !g_ovl->event || !event) return 0;
    if (host_frame_menu_chord_event(event)) return 1;
    const SDL_Event& e = *static_cast<const SDL_Event*>(event);
    const bool other_modal = host_osd_ui_savestate_menu_open() || psx_rewind_is_open();
    const int open = provider_open();
    if (g_ovl->set_open && e.type == SDL_KEYDOWN) {
        const int32_t key = e.key.keysym.sym, sc = e.key.keysym.scancode;
        const uint32_t mods = e.key.keysym.mod;
        auto is = [&](int action) { return host_keymap_match_event(action, key, sc, mods) != 0; };
        if (is(HOST_KEY_OPEN_LAUNCHER) || is(HOST_KEY_RUNTIME_MENU)) {
            if (is(HOST_KEY_QUICK_SAVE) || is(HOST_KEY_QUICK_LOAD)) {
                if (!e.key.repeat) host_osd_push("Hotkey conflict: change the menu or quick-state binding in Settings", 2500);
                return 1;
            }
            if (!e.key.repeat && !other_modal) provider_set_open(!open);
            return 1;
        }
        if (is_menu_key(key, mods)) return open;
    }
    return g_ovl->event(g_ovl->user, event);
}

void ovl_draw(int width, int height, void*) {
    if (g_ovl && g_ovl->draw) g_ovl->draw(g_ovl->user, width, height);
}

void host_pause_service(void) {
    if (!g_ovl_on) return;
    publish_state();
    if (const int d = g_ovl_disc_req.exchange(0)) {
        const int r = psx_disc_tray_cycle(d, 1);
        if (r != 0) {
            host_osd_push("Disc unavailable. Check files and choose again.", 5000);
            provider_set_open(1);
        }
        std::printf("ambertide: in-game menu disc %d -> %d\n", d, r);
    }
    const int open = provider_open();
    psx_host_set_ui_capture(open);
    if (g_ovl_pause_wanted && open) {
        if (!g_ovl_pause_held) g_ovl_pause_held = psx_host_pause_push("overlay") != 0;
    } else {
        release_pause();
    }
    PsxHostVideoSettings post{};
    bool video = false;
    std::vector<MenuModPost> mods;
    {
        std::lock_guard<std::mutex> hold(g_ovl_mu);
        video = g_ovl_video_pending;
        g_ovl_video_pending = false;
        post = g_ovl_video_post;
        mods.swap(g_ovl_mod_posts);
    }
    if (video) psx_video_apply_live(&post);
    if (!mods.empty() && AmbertideV4::mod_runtime_initialised()) {
        for (const MenuModPost& m : mods) apply_mod_post(m);
        psx_mod_save_selection();
    }
    // The same loads as at start-up. keybinds.ini comes with input.ini from the executable's
    // folder; a load of its own from the bare program name would make a stray copy in the
    // current folder when the program was started through PATH.
    if (g_ovl_reload_binds.exchange(0)) input_config_session_start(g_ovl_argv0.c_str(), false);
    publish_state();
    const int kind = g_ovl_exit.exchange(0);
    if (kind == 2) {
        g_ovl_pause_wanted = 0;
        release_pause();
        provider_set_open(0);
        if (psx_netplay_active()) {
            netplay_soft_exit("menu_to_frontend");
            return;
        }
        // A lobby match goes back to its lobby; any other session shows the launcher again in a
        // new process, with the same disc and settings, rather than ending the program.
        if (netplay_from_lobby()) {
            std::printf("ambertide: in-game menu -> frontend loop%s\n", "");
            psx_request_return_to_lobby();
            return;
        }
        std::printf("ambertide: in-game menu -> launcher\n");
        std::fflush(stdout);
        psx_crash_trace_set_exit_origin("menu_launcher");
        shutdown_runtime();
        psx_relaunch_to_launcher();
        std::fprintf(stderr, "ambertide: relaunch failed (%s)\n", std::strerror(errno));
        s_exit(1);
    } else if (kind == 3) {
        std::printf("ambertide: in-game menu -> relaunch for restart-only settings\n");
        std::fflush(stdout);
        psx_crash_trace_set_exit_origin("menu_relaunch");
        shutdown_runtime();
        std::fprintf(stderr, "ambertide: relaunching\n");
        psx_relaunch_self(psx_relaunch_main_argc(), psx_relaunch_main_argv());
        // The game is already shut down: a failed relaunch ends the process as a failure.
        std::fprintf(stderr, "ambertide: relaunch failed (%s)\n", std::strerror(errno));
        s_exit(1);
    } else if (kind != 0) {
        if (psx_netplay_active()) {
            netplay_soft_exit("menu_quit");
            return;
        }
        psx_crash_trace_set_exit_origin("menu_quit");
        shutdown_runtime();
        s_exit(0);
    }
}

void menu_host_set_exit(void (*exit_fn)(int)) { s_exit = exit_fn ? exit_fn : exit; }

void menu_host_reset(void) {
    vantor_overlay_teardown();
    std::lock_guard<std::mutex> hold(g_ovl_mu);
    g_ovl_video_current = g_ovl_video_boot = g_ovl_video_post = {};
    g_ovl_video_pending = false;
    g_ovl_netplay = false;
    g_ovl_mod_posts.clear();
    g_ovl_exit = g_ovl_reload_binds = g_ovl_disc_req = g_ovl_pause_wanted = 0;
    g_ovl_pause_held = false;
}

}  // extern "C"

namespace {

void psx_contents(std::string& out, const MenuModPost& m) { psx_contents_of(out, m.package, m.feature, m.option, m.value); }

}  // namespace

// The requests the menu left for the frames to apply; the attached menu, its paths and the
// video settings it shows stay.
void menu_host_state_reset(void) {
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    g_ovl_video_post = PsxHostVideoSettings{};
    g_ovl_video_pending = false;
    g_ovl_mod_posts = {};
    g_ovl_exit = 0;
    g_ovl_reload_binds = 0;
    g_ovl_disc_req = 0;
    g_ovl_pause_wanted = 0;
    g_ovl_pause_held = false;
}

const PsxStateRecord* menu_host_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        // The attachment and the table handed over with it last the process.
        PSX_STATE_RECORD("menu_host.attached", g_ovl_on, PSX_STATE_SESSION),
        PSX_STATE_RECORD("menu_host.table", g_menu_host, PSX_STATE_SESSION),
        PSX_STATE_RECORD("menu_host.provider", g_ovl, PSX_STATE_SESSION),
        PSX_STATE_OBJECT("menu_host.name", g_ovl_name, PSX_STATE_SESSION),
        PSX_STATE_RECORD("menu_host.lock", g_ovl_mu, PSX_STATE_SESSION),
        PSX_STATE_OBJECT("menu_host.argv0", g_ovl_argv0, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("menu_host.keybinds", g_ovl_keybinds, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("menu_host.config", g_ovl_config, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("menu_host.assets", g_ovl_assets, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("menu_host.exit_fn", s_exit, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("menu_host.video_current", g_ovl_video_current, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("menu_host.video_boot", g_ovl_video_boot, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("menu_host.netplay", g_ovl_netplay, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("menu_host.video_post", g_ovl_video_post, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("menu_host.video_pending", g_ovl_video_pending, PSX_STATE_SCRATCH),
        PSX_STATE_OBJECT("menu_host.mod_posts", g_ovl_mod_posts, PSX_STATE_SCRATCH),
        PSX_STATE_OBJECT("menu_host.exit", g_ovl_exit, PSX_STATE_SCRATCH),
        PSX_STATE_OBJECT("menu_host.reload_binds", g_ovl_reload_binds, PSX_STATE_SCRATCH),
        PSX_STATE_OBJECT("menu_host.disc_request", g_ovl_disc_req, PSX_STATE_SCRATCH),
        PSX_STATE_OBJECT("menu_host.pause_wanted", g_ovl_pause_wanted, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("menu_host.pause_held", g_ovl_pause_held, PSX_STATE_SCRATCH),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
