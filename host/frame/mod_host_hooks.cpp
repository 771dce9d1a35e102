// Mod host functions and the mod layer's session reset (see the header).
#include "host/frame/mod_host_hooks.h"

#include <pthread.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/memory_arenas.h"
#include "core/psx_cycle_scale.h"
#include "core/state_contents.h"
#include "enhance/code_patch_sites.h"
#include "enhance/mod_widescreen_forwards.h"
#include "gpu/gpu_render.h"
#include "host/audio/audio_output.h"
#include "host/disc/disc_tray.h"
#include "host/frame/fast_forward.h"
#include "host/frame/fast_forward_internal.h"
#include "host/frame/frame_state.h"
#include "host/video/frame_pacing.h"
#include "host/osd/host_osd.h"
#include "host/frame/host_overlay.h"
#include "host/frame/host_pause.h"
#include "host/osd/host_ui_slots.h"
#include "host/video/display_look.h"
#include "host/video/pgxp_session.h"
#include "host/video/live_video.h"
#include "host/cards/memcard.h"
#include "host/input/local_mouse.h"
#include "host/input/player_devices.h"
#include "host/input/psx_keybinds.h"
#include "host/input/psx_stick.h"
#include "host/input/pad_external_input.h"
#include "host/video/video_startup.h"
#include "menu/psx_menu_host.h"
#include "mods/mod_plugins.h"
#include "state/rewind.h"
#include "state/savestate.h"

namespace {

// Collects what mods ask of the host and applies it around a session start. A session begins by
// clearing these requests and restoring host values, then activates the plug-ins, which may call
// the setters below; the load requests are applied afterwards in a separate call. The disc
// requests are only stored here and read through the accessor. Frame hooks, the stack profile and
// the diagnostic readers stand beside this and are not touched by a session start.
ModHostRequests g_mod = {-1, -1, -1, -1};

}  // namespace

// Hands out the live object, so a later request or clear shows through a pointer taken earlier.
extern "C" const ModHostRequests* host_frame_mod_host_requests(void) { return &g_mod; }
extern "C" void host_frame_mod_host_requests_clear(void) { g_mod = ModHostRequests{-1, -1, -1, -1}; }

namespace {

// Built on first use, so a plug-in may register a hook even from a static initialiser that runs
// before this file's own.
std::vector<PsxModFrameHook>& mod_frame_hooks() {
    static std::vector<PsxModFrameHook> hooks;
    return hooks;
}

std::string s_config_path;

// Long enough to be read after the window has opened.
constexpr int kStartNoticeMs = 10000;
std::string& start_notice() {
    static std::string text;
    return text;
}

// The host values a mod may override, as they were before the first session's mods.
struct Baseline {
    // False until the first session start has captured the values; from then on they are restored
    // and not captured again.
    bool valid = false;
    int vsync = 0, interpolation = 0, interpolation_fps = 0, auto_skip_fmv = 0;
    double frame_period_ms = 0, guest_frame_period_ms = 0;
} s_baseline;

struct StackSample {
    uint32_t frame, kb;
};
// 512 samples taken 128 frames apart cover the last 65536 frames, about 18 minutes at 60 frames a
// second.
constexpr uint32_t kStackRing = 512, kStackStride = 128;
StackSample g_stack_prof[kStackRing];
// The sequence counts samples recorded since the last reset and is not itself a slot; the slot is
// its remainder by 512.
uint32_t g_stack_prof_seq = 0, g_stack_frame_now = 0, g_stack_used_now_kb = 0, g_stack_used_max_kb = 0;

}  // namespace

extern "C" {

// Null is ignored, but duplicates are not filtered: a hook registered twice runs twice a frame.
void mod_register_frame_hook(PsxModFrameHook hook) {
    if (hook) mod_frame_hooks().push_back(hook);
}

void host_frame_mod_run_hooks(void) {
    // A hook must not register another hook from here, since growing the vector would invalidate
    // the iteration.
    for (PsxModFrameHook h : mod_frame_hooks()) h();
}

void host_frame_mod_hooks_reset(void) { mod_frame_hooks().clear(); }

int psx_mod_allow_direct_shortcut(uint32_t index) {
    if (index > 3) return 0;
    // Adds one bit and keeps the others: index 2 on a mask of 1 gives 5. The next session start
    // clears the whole mask.
    host_frame_set_direct_shortcuts(host_frame_settings()->direct_shortcut_allowed | 1u << index);
    return 1;
}

// This block and the save-state one below are lifted at each session start, so a plug-in that
// needs them must ask again when activated.
void psx_mod_set_rewind_blocked(int blocked) { psx_rewind_set_title_blocked(blocked); }
void psx_mod_set_savestate_blocked(int blocked) { savestate_set_title_blocked(blocked); }

int psx_mod_set_auto_skip_fmv(int value) {
    // Negative values are refused too: the setting is a switch.
    if (value < 0 || value > 1) {
        std::fprintf(stderr, "ambertide: mod rejected invalid auto-skip-FMV value %d\n", value);
        return 0;
    }
    // Acts at once, unlike the load request. The host's own value comes back from the baseline at
    // the next session start.
    host_frame_fmv_skip_set_auto(value);
    std::printf("ambertide: mod %s automatic FMV skipping\n", value ? "enabled" : "disabled");
    return 1;
}

// Both values are checked before either is stored, so a rejected call leaves an earlier request
// intact. Nothing changes speed here; the request waits for host_frame_mod_session_apply_requests.
int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames) {
    if (multiplier > 1024 || release_frames > 60) {
        std::fprintf(stderr, "ambertide: mod rejected load acceleration (multiplier %u, release frames %u)\n",
                     multiplier, release_frames);
        return 0;
    }
    g_mod.load_wall_multiplier = int(multiplier);
    g_mod.load_release_frames = int(release_frames);
    return 1;
}

// The two modes exclude each other and the divisor wins: (4, 50) stores divisor 4 and no budget,
// (0, 50) stores divisor 0 and budget 50, and (0, 0) is rejected with the old request kept.
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget) {
    if (divisor >= 1 && divisor <= 1024) {
        g_mod.disc_speed_divisor = int(divisor);
        g_mod.disc_instant_rate = -1;
        return 1;
    }
    if (divisor == 0 && instant_budget >= 1 && instant_budget <= 256) {
        g_mod.disc_speed_divisor = 0;
        g_mod.disc_instant_rate = int(instant_budget);
        return 1;
    }
    std::fprintf(stderr, "ambertide: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor,
                 instant_budget);
    return 0;
}

void host_frame_mod_host_set_config_path(const char* path) { s_config_path = path ? path : ""; }

// Each output may be null when not wanted. The path returned points into the stored string, so it
// holds only until the path is set again.
void debug_get_fmv_config(int* auto_skip, uint32_t* total_table, uint32_t* movie_id, int* no_xa_hold,
                          const char** config_path) {
    if (auto_skip) *auto_skip = host_frame_fmv_skip_settings().auto_skip;
    if (total_table) *total_table = host_frame_fmv_skip_settings().total_table;
    if (movie_id) *movie_id = host_frame_fmv_skip_settings().movie_id;
    if (no_xa_hold) *no_xa_hold = host_frame_fmv_skip_settings().no_xa_hold;
    if (config_path) *config_path = s_config_path.empty() ? "(null)" : s_config_path.c_str();
}

void stack_profile_record(uint32_t frame, uint32_t kb) {
    g_stack_frame_now = frame, g_stack_used_now_kb = kb;
    // The maximum outlives the ring, so it may exceed every sample still listed.
    if (kb > g_stack_used_max_kb) g_stack_used_max_kb = kb;
    g_stack_prof[g_stack_prof_seq % kStackRing] = {frame, kb};
    ++g_stack_prof_seq;
}

// The ring keeps its old entries, but with the sequence at 0 none of them is reported.
void stack_profile_reset(void) {
    g_stack_prof_seq = g_stack_frame_now = g_stack_used_now_kb = g_stack_used_max_kb = 0;
}

void stack_profile_sample(uint32_t frame) {
    // Samples are taken at frames 0, 128, 256 and so on.
    if (frame % kStackStride) return;
    // Use of this thread's stack: from its top down to here. The bounds are asked once per thread:
    // for the main thread the C library reads them from /proc/self/maps, a parse of every mapping.
    thread_local void* base = nullptr;
    thread_local size_t size = 0;
    // A failed query leaves the base null, so the next sample asks again.
    if (!base) {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
        // Yields the lowest address and the size. The stack grows down, so its top is their sum
        // and the use is measured from there.
        pthread_attr_getstack(&attr, &base, &size);
        pthread_attr_destroy(&attr);
    }
    // The frame address, not a local's: a sanitizer may keep locals on a heap copy of the frame.
    const uintptr_t top = uintptr_t(base) + size, at = uintptr_t(__builtin_frame_address(0));
    // Code running on some other stack falls outside these bounds; the sample is dropped, because
    // the subtraction below would give nonsense.
    if (at > top || at < uintptr_t(base)) return;
    stack_profile_record(frame, uint32_t((top - at) / 1024));
}

// Lists samples oldest first, so a short buffer loses the newest ones, while the count still tells
// how many the ring holds. The return value is the length of the text built, without its
// terminator.
size_t stack_profile_json(char* buf, size_t size) {
    std::string out;
    const uint32_t count = g_stack_prof_seq < kStackRing ? g_stack_prof_seq : kStackRing;
    char tmp[160];
    std::snprintf(tmp, sizeof tmp, "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
                  g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb, kStackStride, count);
    out = tmp;
    for (uint32_t i = 0; i < count; i++) {
        // The closing text and some room must still fit.
        if (size <= out.size() + 48) break;
        // After 600 samples the count is 512, so the first index is 88, the oldest entry left, and
        // the last is 599 % 512 = 87, the newest.
        const StackSample& s = g_stack_prof[(g_stack_prof_seq - count + i) % kStackRing];
        std::snprintf(tmp, sizeof tmp, "%s{\"f\":%u,\"kb\":%u}", i ? "," : "", s.frame, s.kb);
        out += tmp;
    }
    out += "]}";
    if (buf && size) std::snprintf(buf, size, "%s", out.c_str());
    return out.size();
}

// A fixed answer for every name: 0 and an explanatory text, written only if there is a buffer.
int psx_debug_toggle_key(const char*, char* buffer, size_t size) {
    if (buffer && size) std::snprintf(buffer, size, "%s", "unavailable (debug tools not built)");
    return 0;
}

// Writes bare members without enclosing braces, so the caller has to supply the object around
// them.
size_t psx_debug_menu_host_json(char* buf, size_t size) {
    const PsxMenuProvider* p = psx_menu_provider();
    PsxHostVideoSettings v{};
    psx_video_current(&v);
    // No provider, or one without an is_open callback, counts as closed.
    const int open = p && p->is_open ? p->is_open(p->user) : 0;
    char tmp[640];
    const int n = std::snprintf(
        tmp, sizeof tmp,
        "\"provider\":\"%s\",\"attached\":%d,\"default_selection\":%d,\"open\":%d,\"paused\":%d,\"pause_depth\":%d,"
        "\"ui_capture\":%d,\"netplay\":%d,\"internal_resolution\":%d,\"fullscreen\":%d,\"render_thread\":%d,"
        "\"frame_generation\":%d,\"disc_count\":%d,\"disc_mounted\":%d",
        p && p->name ? p->name : "", p ? 1 : 0, 0, open, psx_host_pause_depth() > 0 ? 1 : 0, psx_host_pause_depth(),
        psx_host_ui_capture_active(), 0, v.internal_resolution, v.fullscreen, v.render_thread, v.frame_generation,
        psx_disc_tray_disc_count(), psx_disc_tray_mounted_disc());
    if (buf && size) std::snprintf(buf, size, "%s", tmp);
    // This is the full formatted length even when the copy was cut to the buffer; a formatting
    // error gives 0.
    return n > 0 ? size_t(n) : 0;
}

// Everything is reset before the plug-ins are activated; a reset moved after activation would wipe
// what they had just asked for. The checks that depend on their choices follow activation. On 0
// the resets, and possibly the activation, have already happened, so the caller must not carry on
// as if nothing had changed.
int begin_mod_session(int netplay) {
    // Code-site switches live for one session and only plug-ins activating now may set them again.
    psx_mod_set_draw_distance_clamp(0);
    psx_mod_immediate_reset();
    psx_mod_immediate_begin_session(netplay ? 1 : 0);
    psx_mod_set_adaptive_backdrop_preload(0);
    psx_mod_set_world_scene_predicate(nullptr);
    psx_mod_set_retained_scene_predicate(nullptr);
    input_pad_external_set_mode_override(-1);
    host_frame_set_direct_shortcuts(0);
    psx_stick_set_p1_claimed(0);
    psx_rewind_set_title_blocked(0);
    savestate_set_title_blocked(0);
    // Only the callback is dropped; the policy is copied and stored back so that its other fields
    // keep their values.
    ModControllerPolicy policy = input_mod_controller_policy();
    policy.callback = nullptr;
    input_mod_controller_policy_set(policy);
    host_frame_mod_host_requests_clear();
    frame_pacing_set_turbo_load_wall_multiplier(0);
    // The same 6 frames serve as the fallback when load requests are applied.
    g_turbo_load_release_frames = 6;
    frame_pacing_set_turbo_loads_enabled(0);
    // The first start captures the values before any plug-in is activated below. If vsync was 1
    // then and a mod turned it off, the next start sets it to 1 again.
    if (!s_baseline.valid) {
        s_baseline = {true,           video_settings().vsync, frame_pacing().frame_interpolation, frame_pacing().frame_interpolation_fps,
                      host_frame_fmv_skip_settings().auto_skip, frame_pacing().frame_period_ms,      frame_pacing().guest_frame_period_ms};
    } else {
        video_set_vsync(s_baseline.vsync);
        frame_pacing_set_frame_interpolation(s_baseline.interpolation);
        frame_pacing_set_frame_interpolation_fps(s_baseline.interpolation_fps);
        host_frame_fmv_skip_set_auto(s_baseline.auto_skip_fmv);
        // The frame periods go back only if the last session's mod had taken over the VBlank rate;
        // otherwise the current ones stand. The flag must be read here, before it is cleared
        // below.
        if (frame_pacing().mod_native_vblank_rate) {
            frame_pacing_set_frame_period_ms(s_baseline.frame_period_ms);
            frame_pacing_set_guest_frame_period_ms(s_baseline.guest_frame_period_ms);
        }
    }
    frame_pacing_set_mod_native_vblank_rate(0);
    video_set_mod_texfilter(-1);
    // With the mod's override dropped, the renderer has to be told the host's filter again.
    gr_set_texture_filter(video_settings().texfilter);
    video_display_widescreen_set_adaptive_view(0);
    // The widest adaptive view returns to 16:9.
    video_display_widescreen_set_adaptive_max_num(16);
    video_display_widescreen_set_adaptive_max_den(9);
    video_display_look_session_reset();
    // A plug-in of the last session may have asked for precise geometry, stored bytes after the
    // card images or bound seats: none of it is this session's until its own plug-ins ask again.
    psx_pgxp_session_reset();
    memcard_set_extension_codec(nullptr, nullptr);
    psx_local_mouse_clear();
    psx_keybinds_clear_session_players();
    psx_guest_cycle_scale_gate_open(0);
    // The arenas outlive boots; what the last session's plug-ins allocated is not this one's.
    if (!psx_mod_memory_begin_session(1)) {
        std::fprintf(stderr, "ambertide: cannot reset enhancement resources at session start\n");
        return 0;
    }
    // From here on state belongs to the new session, and the setters above may be called.
    AmbertideV4::mod_runtime_activate_plugins();
    if (const char* why = AmbertideV4::mod_runtime_activation_error()) {
        std::fprintf(stderr, "ambertide: %s\n", why);
        return 0;
    }
    // Validity is asked after activation because the netplay flag was given to this layer earlier,
    // and the plug-ins have only now made their selections.
    if (!psx_mod_immediate_session_valid()) {
        std::fprintf(stderr, "ambertide: immediate-selector enhancements are offline-only\n");
        return 0;
    }
    // The peer's cards hold no payload of this mod, so the two sides' cards would differ.
    if (netplay && memcard_extension_codec_active()) {
        std::fprintf(stderr, "ambertide: selected mod uses extended memory cards, which are unsupported in netplay\n");
        return 0;
    }
    return 1;
}

void host_frame_mod_host_set_start_notice(const char* text) { start_notice() = text ? text : ""; }

// Must follow a successful begin_mod_session, which clears the requests and fills them again
// through the plug-ins. The notice is shown whether or not there is a load request, and it stays
// stored until it is replaced or cleared.
void host_frame_mod_session_apply_requests(void) {
    if (!start_notice().empty()) host_osd_push(start_notice().c_str(), kStartNoticeMs);
    // Without a request, turbo loads stay off as the session start left them. Zero passes this
    // test because it means uncapped.
    if (g_mod.load_wall_multiplier < 0) return;
    frame_pacing_set_turbo_loads_enabled(1);
    frame_pacing_set_turbo_load_wall_multiplier(g_mod.load_wall_multiplier);
    g_turbo_load_release_frames = g_mod.load_release_frames < 0 ? 6 : g_mod.load_release_frames;
    // Multipliers 0 and 1 leave the turbo sink setting as it is; 2 and up switch it on.
    if (g_mod.load_wall_multiplier > 1) audio_output_set_turbo_sink_enabled(1);
    if (g_mod.load_wall_multiplier)
        std::printf("ambertide: mod selected %dx load acceleration (%d release frames)\n", g_mod.load_wall_multiplier,
                    g_turbo_load_release_frames);
    else
        std::printf("ambertide: mod selected uncapped load acceleration (%d release frames)\n",
                    g_turbo_load_release_frames);
}

}  // extern "C"

namespace {

// Names each Baseline field by hand, so a field added to the struct must be added here too or its
// value goes unreported.
void psx_contents(std::string& out, const Baseline& b) {
    psx_contents_of(out, b.valid, b.vsync, b.interpolation, b.interpolation_fps, b.auto_skip_fmv, b.frame_period_ms,
                    b.guest_frame_period_ms);
}

}  // namespace

// The stack profile back to none (its ring too, so a reset leaves what a fresh process has).
void host_frame_mod_host_hooks_state_reset(void) {
    // Clears the counters first and then the ring slots, which stack_profile_reset leaves alone.
    // Hooks, requests, baseline and texts are kept.
    stack_profile_reset();
    for (StackSample& e : g_stack_prof) e = StackSample{};
}

// The table is built once and points at the live variables. New state in this file needs an entry
// here, with a class that says whether it is a setting, session state or diagnostic data.
const PsxStateRecord* host_frame_mod_host_hooks_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_OBJECT("mod_host_hooks.frame_hooks", mod_frame_hooks(), PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("mod_host_hooks.config_path", s_config_path, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("mod_host_hooks.start_notice", start_notice(), PSX_STATE_SETTINGS),
        // The host's values before the first session's mods: the process's, across sessions.
        PSX_STATE_OBJECT("mod_host_hooks.baseline", s_baseline, PSX_STATE_SESSION),
        PSX_STATE_RECORD("mod_host_hooks.stack_profile", g_stack_prof, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("mod_host_hooks.stack_seq", g_stack_prof_seq, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("mod_host_hooks.stack_frame", g_stack_frame_now, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("mod_host_hooks.stack_now", g_stack_used_now_kb, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("mod_host_hooks.stack_max", g_stack_used_max_kb, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("mod_host_hooks.load_wall_multiplier", g_mod.load_wall_multiplier, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("mod_host_hooks.load_release_frames", g_mod.load_release_frames, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("mod_host_hooks.disc_speed_divisor", g_mod.disc_speed_divisor, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("mod_host_hooks.disc_instant_rate", g_mod.disc_instant_rate, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
