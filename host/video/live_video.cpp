// Live video settings. The applied resolution pair is read by the menu host's restart-bit
// computation outside the apply path, hence its mutex.
#include "host/video/live_video.h"
#include "host/video/video_settings_internal.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "config/user_settings.h"
#include "core/netplay_probe.h"
#include "host/video/frame_pacing.h"
#include "host/osd/host_ui_slots.h"
#include "host/video/present_sdl.h"
#include "host/video/video_resolution.h"
#include "host/video/video_startup.h"
#include "host/video/dynamic_resolution_host.h"
#include "mods/host_enhancements.h"
#include "render_gl/gl_dynres.h"
#include "host/video/present_sdl_internal.h"
#include "core/state_contents.h"
#include "host/video/video_state.h"

// Applies a changed video request to the running session, saves it and reports what still needs a
// restart. The first psx_video_current call fixes the boot snapshot, the baseline later requests
// are measured against. psx_video_apply_live compares a request with the current state, applies
// the parts that can change now, writes the settings file, then computes the restart bits.
// Resolution changes go through video_resolution_apply_live, which records what the renderer took
// in the applied pair. That pair then stands in for the boot values in psx_video_boot_applied.
static std::string g_lnch_settings_path;

const std::string& video_player_settings_path() { return g_lnch_settings_path; }
void video_player_settings_set_path(const std::string& path) { g_lnch_settings_path = path; }

namespace {
PsxHostVideoSettings g_video_boot{};
bool g_video_boot_valid = false;
std::mutex g_video_res_applied_mutex;
// Written as a pair under the mutex. The first holds the resolution code, with -2 for dynamic
// resolution, not the resulting scale.
int32_t g_video_res_applied_ir = 0, g_video_res_applied_ss = 0;
std::atomic<uint8_t> g_video_res_live_capable{0}, g_video_res_live_failed{0};
std::filesystem::path g_overlay_settings_path;

// Only the OpenGL renderer rebuilds its scaled surface while the game runs, and only when the
// scale is its own (not held by the high-resolution window or dual raster).
bool live_capable_now() {
    return g_video_window.gl_active && g_video_settings.scale_applies && gl_renderer_internal_scale_live_capable();
}

PsxHostVideoSettings snapshot() {
    PsxHostVideoSettings v{};
    v.fullscreen = g_present_sdl.window_fullscreen.mode;
    v.frame_generation = g_video_settings.frame_generation ? 1 : 0;
    v.renderer = g_video_settings.renderer;
    // With dynamic resolution on, the fixed code is hidden: internal_res 4 with dynres set reads
    // as -2, while the 4 stays in g_video_settings.
    v.internal_resolution = g_video_settings.dynres ? -2 : g_video_settings.internal_res;
    // Once a boot snapshot exists its scale is reported, so a live change from 2x to 4x still
    // reads 2 here and shows up only in the applied pair.
    v.scale = g_video_boot_valid ? g_video_boot.scale : g_video_settings.scale;
    v.render_thread = g_video_settings.render_thread ? 1 : 0;
    v.present_thread = g_video_settings.present_thread ? 1 : 0;
    v.supersample = g_video_settings.ss_milli;
    return v;
}

// Saves the window mode, frame generation, renderer and the two thread switches. The resolution
// pair and the scale are not part of this write.
void write_back(const PsxHostVideoSettings& r) {
    video_settings_update(g_overlay_settings_path, "live video change", [&](AmbertideV4::UserSettings& us) {
        us.fullscreen = r.fullscreen;
        us.has_fullscreen = true;
        us.frame_generation = r.frame_generation != 0;
        us.has_frame_generation = true;
        us.renderer = r.renderer;
        us.has_renderer = true;
        us.render_thread = r.render_thread != 0;
        us.has_render_thread = true;
        us.present_thread = r.present_thread != 0;
        us.has_present_thread = true;
    });
}
}  // namespace

// Never replaces a settings file that could not be parsed: the player's other settings would
// be lost with it.
bool video_settings_update(const std::filesystem::path& path, const char* what,
                           const std::function<void(AmbertideV4::UserSettings&)>& change) {
    if (path.empty()) return false;
    AmbertideV4::UserSettings us = AmbertideV4::load_user_settings(path);
    if (us.parse_failed) {
        std::fprintf(stderr, "ambertide: %s is unreadable; the %s is not saved\n", path.string().c_str(), what);
        return false;
    }
    // The edit runs on settings just loaded from the file, so fields that `change` does not touch
    // keep the values read from there.
    change(us);
    if (AmbertideV4::save_user_settings(path, us)) return true;
    std::fprintf(stderr, "ambertide: could not write %s\n", path.string().c_str());
    return false;
}

void psx_video_set_settings_path(const std::filesystem::path& path) { g_overlay_settings_path = path; }

PsxHostVideoSettings psx_video_boot_applied(void) {
    PsxHostVideoSettings b = g_video_boot_valid ? g_video_boot : snapshot();
    std::lock_guard<std::mutex> hold(g_video_res_applied_mutex);
    // Without a boot snapshot the pair may still hold its start value of 0, so the current values
    // are kept instead.
    if (g_video_boot_valid) {
        b.internal_resolution = g_video_res_applied_ir;
        b.supersample = g_video_res_applied_ss;
    }
    return b;
}

extern "C" {

void psx_video_current(PsxHostVideoSettings* out) {
    if (!out) return;
    *out = snapshot();
    g_video_res_live_capable = live_capable_now() ? 1 : 0;
    // Runs once until psx_video_live_reset. The snapshot above was taken while the flag was still
    // false, so its scale is the session's real one.
    if (!g_video_boot_valid) {
        g_video_boot = *out;
        g_video_boot_valid = true;
        std::lock_guard<std::mutex> hold(g_video_res_applied_mutex);
        g_video_res_applied_ir = out->internal_resolution;
        g_video_res_applied_ss = out->supersample;
    }
}

// Returns 0 and leaves `out` untouched before the snapshot exists; a null `out` just asks whether
// it does.
int psx_video_boot(PsxHostVideoSettings* out) {
    if (!g_video_boot_valid) return 0;
    if (out) *out = g_video_boot;
    return 1;
}

void psx_video_resolution_applied(int32_t* ir, int32_t* ss, int* live_capable, int* live_failed) {
    {
        // One lock covers both reads so the two values belong to the same change. The flags below
        // are separate atomics and may be from a different moment.
        std::lock_guard<std::mutex> hold(g_video_res_applied_mutex);
        if (ir) *ir = g_video_res_applied_ir;
        if (ss) *ss = g_video_res_applied_ss;
    }
    if (live_capable) *live_capable = g_video_res_live_capable.load();
    if (live_failed) *live_failed = g_video_res_live_failed.load();
}

// The requested code and dynamic flag stay in g_video_settings even on failure; only the scale is
// put back. The applied pair then keeps its old values.
int video_resolution_apply_live(int32_t code, int dynamic, int32_t ss) {
    g_video_settings.internal_res = code;
    g_video_settings.dynres = dynamic ? 1 : 0;
    const int32_t applied_code = dynamic ? -2 : code;
    // A value outside 1000 to 4000 keeps the current supersampling; host_resolution_apply_live
    // passes 0 for that purpose.
    if (ss >= 1000 && ss <= 4000) g_video_settings.ss_milli = ss;
    const int before = g_video_settings.scale;
    int was_enabled = 0;
    // Read before anything changes the dynamic resolution state, because video_dynres_follow_wish
    // needs the earlier value at the end.
    psx_dynres_summary(&was_enabled, nullptr, nullptr, nullptr);
    const bool capable = live_capable_now();
    g_video_res_live_capable = capable ? 1 : 0;
    int now = 0;
    if (capable) {
        if (effective_internal_resolution() == 0) g_video_settings.scale = video_title_scale();
        int lines = psx_sdl_display_pixel_height(g_video_window.sdl_window);
        // A limit of 0 means no cap. With a limit of 1440, a 2160-line display counts as 1440
        // lines.
        if (g_video_settings.match_max_lines > 0 && lines > g_video_settings.match_max_lines) lines = g_video_settings.match_max_lines;
        apply_internal_resolution(lines);
        now = gl_renderer_set_internal_scale_live(g_video_settings.scale);
    }
    if (now) {
        std::printf("ambertide: internal scale %dx (live)\n", now);
        // The renderer's answer is stored, not the scale asked for, and 0 counts as failure.
        g_video_settings.scale = now;
        {
            std::lock_guard<std::mutex> hold(g_video_res_applied_mutex);
            g_video_res_applied_ir = applied_code;
            g_video_res_applied_ss = g_video_settings.ss_milli;
        }
        g_video_res_live_failed = 0;
        video_dynres_arm_renderer();
        dynres_setup();
    } else {
        g_video_settings.scale = before;
        g_video_res_live_failed = 1;
        std::printf("ambertide: internal resolution change needs a relaunch (live change unavailable)\n");
    }
    std::fflush(stdout);
    video_dynres_follow_wish(was_enabled);
    return now ? 1 : 0;
}

int host_resolution_apply_live(int32_t value) {
    if (psx_netplay_active() || !live_capable_now()) return 0;
    PsxHostEnhRequests r{};
    psx_host_enh_requests(&r);
    // A plug-in's request outranks the player's choice; "default" (0) is the game's own.
    int32_t code = r.resolution_requested ? r.resolution : value;
    // Tested after the plug-in's choice, so a plug-in asking for 0 gets the title's resolution
    // even if the player chose 4. The title's code may itself be -2, which turns dynamic
    // resolution on below.
    if (code == 0) code = video_title_resolution();
    // The request outranks the session's own code (effective_internal_resolution): it must follow.
    psx_video_set_mod_internal_resolution(r.resolution_requested ? r.resolution : 0);
    return video_resolution_apply_live(code, code == -2, 0);
}

uint32_t psx_video_apply_live(const PsxHostVideoSettings* req) {
    if (!req) return 0;
    PsxHostVideoSettings cur{};
    // Also makes sure the boot snapshot exists before anything is changed.
    psx_video_current(&cur);
    const int live = psx_host_video_live_changes(&cur, req);
    const bool online = psx_netplay_active() != 0;
    uint32_t netplay_bit = 0;
    // 0x80 is the resolution change and 0x40 frame generation. With 0xC1 during netplay, the
    // window mode is still attempted, the other two are skipped and 0x8 is returned.
    if (online && (live & 0xC0)) netplay_bit = 0x8;
    if ((live & 0x01) && g_video_window.sdl_window && psx_window_fullscreen_set(g_video_window.sdl_window, &g_present_sdl.window_fullscreen, req->fullscreen) == 0) {
        apply_present_cadence();
        log_present_cadence();
    }
    if ((live & 0x80) && !online) {
        int32_t code = g_video_settings.internal_res;
        int dynamic = g_video_settings.dynres;
        // Starting from the session's values lets a supersampling change leave the resolution
        // alone: with code 4 and dynamic on, a request of -2 equals the current one, so both stay.
        if (req->internal_resolution != 0 && req->internal_resolution != cur.internal_resolution) {
            code = req->internal_resolution;
            dynamic = code == -2;
        }
        video_resolution_apply_live(code, dynamic, req->supersample);
    }
    if ((live & 0x40) && !online && g_video_window.gl_active) g_video_settings.frame_generation = req->frame_generation ? 1 : 0;
    // The request is saved even where a live change was refused or failed.
    write_back(*req);
    // Taken after the live changes, so a resolution already in effect is compared as applied, not
    // as booted.
    const PsxHostVideoSettings boot = psx_video_boot_applied();
    return static_cast<uint32_t>(psx_host_video_restart_bits_backend(&boot, req, 0)) | netplay_bit;
}

// The next psx_video_current takes a new boot snapshot. Write-back stops until a path is set
// again, while g_lnch_settings_path is kept.
void psx_video_live_reset(void) {
    g_video_boot = {};
    g_video_boot_valid = false;
    {
        std::lock_guard<std::mutex> hold(g_video_res_applied_mutex);
        g_video_res_applied_ir = g_video_res_applied_ss = 0;
    }
    g_video_res_live_capable = 0;
    g_video_res_live_failed = 0;
    g_overlay_settings_path.clear();
}

}  // extern "C"

// Start-up's boot settings and paths, and what the renderer applied and can apply live.
const PsxStateRecord* video_live_state_records(size_t* count) {
    // Static, so the returned pointer stays valid after the call.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("live_video.settings_path", g_lnch_settings_path, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("live_video.boot", g_video_boot, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("live_video.boot_valid", g_video_boot_valid, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("live_video.overlay_settings_path", g_overlay_settings_path, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("live_video.applied_ir", g_video_res_applied_ir, PSX_STATE_SESSION),
        PSX_STATE_RECORD("live_video.applied_ss", g_video_res_applied_ss, PSX_STATE_SESSION),
        PSX_STATE_OBJECT("live_video.live_capable", g_video_res_live_capable, PSX_STATE_SESSION),
        PSX_STATE_OBJECT("live_video.live_failed", g_video_res_live_failed, PSX_STATE_SESSION),
        PSX_STATE_RECORD("live_video.applied_lock", g_video_res_applied_mutex, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
