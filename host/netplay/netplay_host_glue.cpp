// Netplay host glue (see the header). Main thread, inside guest execution for the barrier.
#include "host/netplay/netplay_host_glue.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/crash_trace.h"
#include "diag/freeze_heartbeat.h"
#include "core/psx_cycles.h"
#include "exec/idle_skip.h"
#include "exec/overlay_loader.h"
#include "exec/overlay_loader_diag.h"
#include "exec/scheduler.h"
#include "diag/latency_ring.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "host/frame/fast_forward.h"
#include "host/frame/frame_hooks.h"
#include "host/video/frame_pacing.h"
#include "host/osd/host_ui_slots.h"
#include "host/video/present_sdl.h"
#include "host/video/video_resolution.h"
#include "host/video/video_startup.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_gl/gl_present.h"
#include "render_vk/gpu_vk_renderer.h"
#include "host/input/netplay_start_diag.h"
#include "host/input/pad_external_input.h"
#include "host/input/pad_sampling.h"
#include "host/input/player_devices.h"
#include "host/input/psx_stick.h"
#include "host/netplay/netplay_exit_reason.h"
#include "host/netplay/psx_lobby_client.h"
#include "host/input/psx_pad_apply.h"
#include "host/frame/session_teardown.h"
#include "config/runtime_paths.h"
#include "core/state_record.h"

// Holds the guest at a barrier until the netplay layer admits the next tick, and handles what
// surrounds that wait: starting and ending a match, its texts, timing and renderer setup. The
// scheduler entry runs the first barrier and then sets the match's pacing. Each barrier pass pumps
// the layer, tests the reasons to end, stages the local pad and asks for admission. Failures go
// through netplay_soft_exit, which either asks for the lobby and returns, or ends the process. The
// functions share one state record and one layer pointer and take no lock, so they belong on the
// main thread.
static int g_netplay_from_lobby = 0;
static char g_netplay_exit_reason_text[256] = "";

int netplay_from_lobby(void) { return g_netplay_from_lobby; }
void netplay_set_from_lobby(int from_lobby) { g_netplay_from_lobby = from_lobby; }
const char* netplay_exit_reason(void) { return g_netplay_exit_reason_text; }
void netplay_set_exit_reason(const char* sentence) {
    // A null sentence clears the text, which happens for exit codes that have no entry in the
    // table. Longer text is cut at 255 characters.
    std::snprintf(g_netplay_exit_reason_text, sizeof g_netplay_exit_reason_text, "%s", sentence ? sentence : "");
}

namespace {

// The *_read fields mark environment switches that were already looked up, so a later change of
// the environment has no effect until netplay_host_glue_reset. In the last_* times 0 means "none
// yet", which is why a clock reading of 0 is stored as 1 where a present or a hold is noted.
struct GlueState {
    int pin_switch_read = 0, pin_disabled = 0, pinned = 0;
    char start_text[192] = "", start_report[192] = "";
    int timing_read = 0, timing_on = 0;
    uint32_t gaps[128] = {};
    int gap_count = 0;
    uint64_t last_present_ms = 0;
    int stall_read = 0;
    uint32_t stall_limit = 20000;
    int test_read = 0;
    uint32_t test_seed = 0, test_from = 0;
    int test_hold = 0;
    int desync_noted = 0;
    uint64_t last_hold_ms = 0;
    // Barrier timing sums (PSX_NETPLAY_TIMING): frames, guest and admit milliseconds.
    uint64_t frames = 0, guest_ms = 0, admit_ms = 0, last_admit_end = 0;
    int sessions = 0;
};
GlueState s;

bool env_first_is(const char* name, char c) {
    const char* v = std::getenv(name);
    return v && v[0] == c;
}

uint64_t layer_now_ms() { return SDL_GetTicks64(); }
void layer_sleep_ms(uint32_t ms) { SDL_Delay(ms); }
uint32_t layer_sim_tick() { return psx_netplay_sim_tick(); }
int layer_boot_mismatch() { return psx_netplay_rb_boot_dig0_mismatch_since_ms(); }
int layer_tip_holding() { return psx_netplay_rb_tip_holding(); }
int layer_media_kf_busy() { return psx_netplay_rb_media_kf_busy(); }
int layer_movie_media() { return psx_netplay_rb_fmv_media_active(); }
int layer_rollback_active() { return psx_netplay_rb_active(); }
int layer_resimulating() { return psx_netplay_rb_is_resimulating(); }
// The barrier calls its slots without a null test, so this one needs a function even with nothing
// to do.
void layer_beat_watchdog() {}

// The initializer is positional and must follow the member order of NetplayBarrierLayer. Several
// slots share the same signature, so two swapped entries would compile and then answer the wrong
// question.
const NetplayBarrierLayer kStubLayer = {
    psx_netplay_active, psx_netplay_pump, psx_netplay_touch_peer_liveness, psx_netplay_admit_wait_info,
    psx_netplay_is_running, psx_netplay_link_diag, psx_netplay_peer_disconnected, layer_boot_mismatch,
    psx_netplay_consume_load_apply_failed, psx_netplay_in_load_barrier, psx_netplay_remote_lead,
    psx_netplay_input_desync, psx_netplay_needs_local_sample, layer_tip_holding, psx_netplay_stage_local,
    psx_netplay_poll_admit, psx_netplay_rb_flush_resume, layer_media_kf_busy, layer_movie_media,
    layer_rollback_active, layer_resimulating, psx_netplay_wait_recv, layer_sim_tick, layer_now_ms,
    layer_sleep_ms, layer_beat_watchdog,
};
// Never null: both places that assign it fall back to the stub layer, so callers use it without a
// test.
const NetplayBarrierLayer* s_layer = &kStubLayer;

bool timing_on() {
    if (!s.timing_read) {
        s.timing_read = 1;
        const char* v = std::getenv("PSX_NETPLAY_TIMING");
        // Unset, empty or starting with '0' means off; anything else, such as "1", means on.
        s.timing_on = v && v[0] && v[0] != '0';
    }
    return s.timing_on != 0;
}

// Ends the match; true when the barrier is to stop (a return to the lobby was asked for).
bool end_match(const char* code) {
    // Comes back only for a match that began in the lobby; otherwise netplay_soft_exit ends the
    // process and the line below is not reached.
    netplay_soft_exit(code);
    return psx_return_to_lobby_requested() != 0;
}

}  // namespace

// The host frame notes each present of a match here.
[[maybe_unused]] static const bool s_frame_hooks_filled = [] {
    // Runs during static initialization. The table is read, changed in one slot and written back,
    // so hooks that were filled in before it are kept.
    FrameHooks frame = *frame_hooks_get();
    frame.netplay_note_present = netplay_note_present;
    frame_hooks_set(&frame);
    return true;
}();

void netplay_barrier_set_layer(const NetplayBarrierLayer* layer) { s_layer = layer ? layer : &kStubLayer; }
const NetplayBarrierLayer* netplay_barrier_layer(void) { return s_layer; }

void netplay_overlay_pin(void) {
    if (!s.pin_switch_read) {
        s.pin_switch_read = 1;
        s.pin_disabled = env_first_is("PSX_NETPLAY_NO_OVERLAY_PIN", '1');
    }
    if (s.pin_disabled || s.pinned) return;
    // A refused hold leaves pinned at 0, so the next call tries again. Once it is taken, the test
    // above keeps a second call from taking another hold that the single release would not match.
    s.pinned = overlay_loader_tier_hold(1) ? 1 : 0;
}

void netplay_overlay_unpin(void) {
    if (!s.pinned) return;
    overlay_loader_tier_release(1);
    s.pinned = 0;
}

const char* netplay_start_failure(int code, const PsxNetplayConfig* cfg) {
    const char* bind = cfg ? cfg->bind_addr : "";
    const char* peer = cfg ? cfg->peer_addr : "";
    // The netplay library is not linked, so its stage and system error are unknown.
    netplay_start_failure_text(code, 0, bind, peer, -1, 0, "", s.start_text, sizeof s.start_text);
    // Both texts are built from the same arguments, so the report always belongs to the latest
    // failure. They live in static buffers, and the next failure overwrites what earlier callers
    // were handed.
    netplay_start_failure_report_text(code, 0, bind, peer, -1, 0, "", s.start_report, sizeof s.start_report);
    std::fprintf(stderr, "ambertide: netplay start failed (%d) \xE2\x80\x94 %s%s%s%s (slot=%d bind=%s peer=%s)\n", code,
                 s.start_text, "", "", "", cfg ? cfg->slot : 0, bind, peer);
    return s.start_text;
}

const char* netplay_start_report_text(void) { return s.start_report; }

void netplay_soft_exit(const char* code) {
    const char* c = code ? code : "";
    // Differing boot settings can show up as a lost peer, so a disconnect while a mismatch is on
    // record is reported as the mismatch.
    if (std::strcmp(c, "netplay_peer_disconnect") == 0 && s_layer->boot_mismatch_since_ms() != 0)
        c = "netplay_boot_mismatch";
    const char* sentence = netplay_exit_reason_text(c);
    netplay_set_exit_reason(sentence);
    psx_crash_trace_set_exit_origin(c);
    // Undoes what netplay_scheduler_entry set after the first admit. A match that ends before that
    // point finds the flag clear and leaves the present cadence alone.
    if (frame_pacing().netplay_vsync_forced_off) {
        frame_pacing_set_netplay_vsync_forced_off(0);
        apply_present_cadence();
    }
    psx_netplay_shutdown();
    netplay_overlay_unpin();
    if (g_netplay_from_lobby) {
        std::printf("ambertide: netplay ended (%s) \xE2\x80\x94 returning to lobby\n", c);
        std::fflush(stdout);
        psx_request_return_to_lobby();
        return;
    }
    // Codes without a sentence, such as "sdl_window_close", are printed as they are.
    std::fprintf(stderr, "ambertide: %s\n", sentence ? sentence : c);
    shutdown_runtime();
    std::exit(0);
}

void netplay_note_present(void) {
    if (!s_layer->active()) return;
    if (!timing_on()) return;
    const uint64_t now = s_layer->now_ms();
    // A gap needs an earlier present and a clock that has not run backwards. Recording stops at
    // 128 gaps, so the list covers the start of the match rather than its end.
    if (s.last_present_ms && s.last_present_ms <= now && s.gap_count < 128)
        s.gaps[s.gap_count++] = static_cast<uint32_t>(now - s.last_present_ms);
    s.last_present_ms = now ? now : 1;
}

int netplay_present_gap_count(void) { return s.gap_count; }

int netplay_hold_period_ms(double frame_period_ms) {
    // Rounds to whole milliseconds and then limits to 8..33: 16.67 gives 17, 20 stays 20, and 50
    // gives 33.
    long ms = std::lround(frame_period_ms);
    if (ms > 33) ms = 33;
    if (ms < 8) ms = 8;
    return static_cast<int>(ms);
}

uint32_t netplay_admit_stall_limit_ms(void) {
    if (!s.stall_read) {
        s.stall_read = 1;
        const char* v = std::getenv("PSX_NET_ADMIT_STALL_MS");
        const long n = v && *v ? std::strtol(v, nullptr, 10) : 0;
        // Values outside 2000..600000 fall back to the default instead of being clamped: "5000" is
        // used, while "1500" or a word gives 20000.
        s.stall_limit = n >= 2000 && n <= 600000 ? static_cast<uint32_t>(n) : 20000u;
    }
    return s.stall_limit;
}

uint16_t netplay_test_input_word(uint32_t seed, uint32_t tick) {
    // The multiplication binds before the xor. Dividing by 8 holds each word for eight ticks, and
    // since only seed and tick enter, asking again for the same tick gives the same word.
    uint32_t h = (tick / 8u) * 0x9E3779B1u ^ seed;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    // With this bit clear no button is pressed: pad words are active low, so 0xFFFF is a pad at
    // rest.
    if (!(h & (1u << 20))) return 0xFFFF;
    // Picks one direction from bits 4 to 7 and one face button from bits 12 to 15. For example,
    // dir 5 and face 14 clear 0x0020 and 0x4000, which gives 0xBFDF.
    const unsigned dir = 4u + ((h >> 28) & 3u), face = 12u + ((h >> 24) & 3u);
    return static_cast<uint16_t>(0xFFFFu & ~(1u << dir) & ~(1u << face));
}

PsxNetPad netplay_stage_record(int host_word, uint32_t sim_tick) {
    // Starts as a pad at rest with centred sticks, which is also what remains when the sampling
    // below fails.
    PsxNetPad pad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1};
    if (!s.test_read) {
        s.test_read = 1;
        const char* seed = std::getenv("PSX_NET_TEST_INPUT_SEED");
        const char* from = std::getenv("PSX_NET_TEST_INPUT_FROM");
        // A seed of 0 is the same as no seed and leaves the scripted input off.
        s.test_seed = seed && *seed ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : 0;
        s.test_from = from && *from ? static_cast<uint32_t>(std::strtoul(from, nullptr, 10)) : 0;
        s.test_hold = env_first_is("PSX_NET_TEST_INPUT_HOLD", '1');
        if (s.test_seed)
            std::printf("ambertide: netplay TEST INPUT on (PSX_NET_TEST_INPUT_SEED=%u, from sim tick %u): this "
                        "player's pad is scripted. Test tooling only.\n", s.test_seed, s.test_from);
    }
    if (s.test_seed) {
        // Before test_from the scripted pad stays at rest. The hold switch keeps one button (bit
        // 14) down all the time instead of using the changing word.
        if (sim_tick >= s.test_from) pad.buttons = s.test_hold ? 0xBFFF : netplay_test_input_word(s.test_seed, sim_tick);
    } else if (host_word >= 0) {
        const uint16_t w = static_cast<uint16_t>(host_word);
        pad.buttons = w;
        // The left stick follows the d-pad bits, where a cleared bit is a press: 0xFFDF has 0x0020
        // cleared and gives lx 255, ly 128. When opposite directions are both pressed, 0x0020 wins
        // here and 0x0040 wins below.
        pad.lx = !(w & 0x0020) ? 255 : !(w & 0x0080) ? 0 : 128;
        pad.ly = !(w & 0x0040) ? 255 : !(w & 0x0010) ? 0 : 128;
        // A mod's controller policy picks analog (1) or digital (2) for the staged record.
        const uint8_t sticks[4] = {pad.lx, pad.ly, pad.rx, pad.ry};
        if (input_mod_controller_policy().callback)
            pad.type = controller_policy_resolve_mode(0, 1, 1, PadSources{}, input_player_input(), w, sticks) == 2 ? 0 : 1;
    } else {
        // A negative word means the caller has no sample, as in the first barrier of a match, so
        // the pad is read here.
        PsxNetPad sampled{};
        if (capture_pad_slot_view(0, &sampled, false, false)) pad = sampled;
    }
    // A mod's pad transform rewrites the player's own pad, never the scripted one.
    if (!s.test_seed) pad_ext_transform_record(0, &pad);
    // The first 64 ticks carry no input, whatever its source. This has to come after the script,
    // the sample and the mod transform, or one of them could still press a button; the pad type is
    // kept.
    if (sim_tick < 64) pad = PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, pad.type, 1};
    psx_netplay_normalize_pad(&pad);
    return pad;
}

void netplay_hold_last_present_tick(void) {
    const uint64_t now = s_layer->now_ms();
    const uint64_t period = static_cast<uint64_t>(netplay_hold_period_ms(frame_pacing().frame_period_ms));
    // The barrier can pass here many times within one frame, so the held picture is shown at most
    // once per hold period.
    if (s.last_hold_ms && now - s.last_hold_ms < period) return;
    if (video_window().gl_active) {
        gl_renderer_present_hold_last();
    } else if (!video_window().vk_active) {
        video_present_sdl_present_held();
    }
    netplay_note_present();
    s.last_hold_ms = now ? now : 1;
}

void psx_frontend_netplay_force_sw_gpu(void) {
    const int video_scale = std::clamp(static_cast<int>(video_settings().scale), 1, 32);
    // A repeated call while the chosen presenter is still alive only refreshes the scale. If the
    // presenter is gone, the whole setup below runs again despite the lock.
    if (video_window().netplay_sw_gpu_locked && (video_window().netplay_gl_present ? video_window().gl_active != 0 : video_window().sdl_renderer != nullptr)) {
        gr_set_scale(video_window().netplay_gl_present ? video_scale : 1);
        return;
    }
    sw_set_faithful_authority(1);
    if (video_window().vk_active) {
        // The sync has to run while the Vulkan renderer still exists, so it comes before the
        // shutdown.
        vk_renderer_sync_cpu();
        vk_renderer_shutdown();
        video_window_set_vk_active(0);
    }
    if (video_window().gl_active) {
        gr_set_backend(GPU_BACKEND_OPENGL);
        // In this mode the software rasterizer at native scale stays authoritative, while OpenGL
        // draws the picture for the screen at the player's scale.
        gl_renderer_set_cpu_auth_dual(1);
        gr_set_scale(video_scale);
        video_window_set_gl_fbo_present(1);
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_invalidate_present();
        video_window_set_netplay_gl_present(1);
        video_window_set_netplay_sim_native_scale(1);
        video_window_set_netplay_sw_gpu_locked(1);
        latency_ring_set_backend("opengl");
        std::fprintf(stderr, "ambertide: netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO readback)\n",
                     video_scale);
        return;
    }
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    gr_set_scale(1);
    if (ensure_sw_sdl_present() != 0) {
        std::fprintf(stderr, "ambertide: netplay SW GPU forced but present path failed (expect black/empty window "
                             "\xE2\x80\x94 will retry)\n");
        // Returning before the lock is set makes the next call go through the full setup again.
        return;
    }
    video_window_set_netplay_sw_gpu_locked(1);
    video_window_set_netplay_sim_native_scale(1);
    latency_ring_set_backend("software");
    std::fprintf(stderr, "ambertide: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
}

void netplay_barrier_admit(int host_word) {
    const NetplayBarrierLayer& L = *s_layer;
    SDL_PumpEvents();
    // Drops a quit request queued before the barrier, so that it does not end the match. One that
    // arrives during the wait is handled by the event loop below.
    SDL_FlushEvent(SDL_QUIT);
    const uint64_t entered = L.now_ms();
    // Guest time runs from the end of the previous admit to this entry, so the first barrier adds
    // nothing.
    if (timing_on() && s.last_admit_end && s.last_admit_end <= entered) s.guest_ms += entered - s.last_admit_end;
    freeze_heartbeat_set_paused(1);
    uint64_t wait_start = 0, last_stall_count = 0, last_progress = entered;
    bool waiting = false;
    for (int pass = 0;; ++pass) {
        L.pump();
        char stall[64] = "";
        uint64_t stall_count = 0, unused = 0;
        L.admit_wait_info(stall, sizeof stall, &stall_count, &unused);
        // Done once per barrier, and ahead of the first disconnect test, because the peer was not
        // pumped here while the guest ran its frame.
        if (pass == 0) L.touch_peer_liveness();
        const uint64_t now = L.now_ms();
        const bool link = L.link_up() != 0;
        // The stall clock starts when the link is first up and restarts when the stall count
        // changes. With a limit of 20000 ms, a link up at 5000 gives a deadline of 25000; a new
        // count at 12000 moves it to 32000.
        if (link && (!waiting || stall_count != last_stall_count)) {
            waiting = true;
            wait_start = now;
            last_stall_count = stall_count;
        }
        const char* why = stall[0] ? stall : "?";
        const uint32_t sim = L.sim_tick();
        if (L.peer_disconnected()) {
            if (end_match("netplay_peer_disconnect")) break;
        }
        // The layer's time and the current time are both cut to 32 bits, so their unsigned
        // difference holds across a wrap.
        const uint32_t mismatch_since = static_cast<uint32_t>(L.boot_mismatch_since_ms());
        if (netplay_boot_mismatch_final(mismatch_since, static_cast<uint32_t>(now), 3000)) {
            std::fprintf(stderr, "ambertide: netplay boot digest mismatch held %u ms \xE2\x80\x94 returning to lobby\n",
                         static_cast<uint32_t>(now) - mismatch_since);
            if (end_match("netplay_boot_mismatch")) break;
        }
        if (L.consume_load_apply_failed()) {
            if (end_match("netplay_load_failed")) break;
        }
        // This limit and the next one count from entry into the barrier, unlike the admit stall
        // limit, which counts from wait_start.
        if (L.in_load_barrier() && now - entered >= 90000) {
            std::fprintf(stderr, "ambertide: netplay state barrier timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning "
                                 "to lobby\n", sim, why, L.remote_lead());
            if (end_match("netplay_load_stall")) break;
        }
        if (!link && now - entered >= 90000) {
            std::fprintf(stderr, "ambertide: netplay link stall timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning "
                                 "to lobby\n", sim, why, L.remote_lead());
            if (end_match("netplay_link_stall")) break;
        }
        // The link test also guards wait_start, which is 0 until the link is first seen; without
        // it the difference could pass the limit at once.
        if (link && now - wait_start >= netplay_admit_stall_limit_ms()) {
            std::fprintf(stderr, "ambertide: netplay admit stall timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning "
                                 "to lobby\n", sim, why, L.remote_lead());
            if (end_match("netplay_admit_stall")) break;
        }
        if (now - last_progress >= 2000) {
            last_progress = now;
            std::fprintf(stderr, "ambertide: netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n", sim, why,
                         L.remote_lead(), static_cast<unsigned long long>(now - entered), link ? "" : ", linking");
            if (!link) {
                char diag[160] = "";
                L.link_diag(diag, sizeof diag);
                std::fprintf(stderr, "ambertide: netplay link not up: %s\n", diag);
            }
        }
        psx_lobby_pump();
        if (L.input_desync()) {
            // Printed once per desync; the next successful admit clears the mark. The passes go on
            // through the time limits above, but nothing is staged or admitted while the desync
            // lasts.
            if (!s.desync_noted) {
                s.desync_noted = 1;
                // The library's desync report carries no input words here.
                std::printf("ambertide: netplay INPUT desync tick=%u local=%08x remote=%08x \xE2\x80\x94 stalled\n", sim,
                            0u, 0u);
            }
            L.sleep_ms(16);
            continue;
        }
        // Staging comes before poll_admit, so the admission asked for in this pass can already
        // count the local pad.
        if (L.needs_local_sample() || (L.tip_holding() && !psx_start_bisect_no_tiphold_capture())) {
            const PsxNetPad pad = netplay_stage_record(host_word, sim);
            L.stage_local(&pad);
            psx_start_bisect_log("barrier", sim, -1, -1, -1, (pad.buttons & 0x0008) ? 0 : 1, 0, L.tip_holding() != 0,
                                 L.resimulating() != 0);
        }
        if (L.poll_admit()) {
            s.desync_noted = 0;
            if (timing_on()) {
                const uint64_t end = L.now_ms();
                ++s.frames;
                s.admit_ms += end - entered;
                s.last_admit_end = end;
            }
            break;
        }
        // The heartbeat is paused for the wait itself, but runs again around the resume step.
        freeze_heartbeat_set_paused(0);
        L.flush_resume();
        freeze_heartbeat_set_paused(1);
        if (!runtime_paths_headless()) {
            SDL_Event e;
            bool ended = false;
            while (!ended && SDL_PollEvent(&e)) {
                // Events taken by the input sink do not reach the close and escape tests below.
                if (psx_host_input_sink_dispatch(&e)) continue;
                if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
                    ended = end_match("sdl_window_close");
                else if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)
                    ended = end_match("netplay_barrier_escape");
                else if (e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_CONTROLLERDEVICEREMOVED)
                    refresh_player_devices();
            }
            // A match that has just ended must not be pumped further, so the pass stops here, as
            // the event loop already did.
            if (ended) break;
            if (!psx_start_bisect_no_gc_update_in_admit()) SDL_GameControllerUpdate();
        }
        // Catches a lobby request made elsewhere during the pass, not through end_match.
        if (psx_return_to_lobby_requested()) break;
        if (L.tip_holding() || L.media_kf_busy() || (L.movie_media_active() && L.rollback_active() && !L.resimulating()))
            netplay_hold_last_present_tick();
        L.wait_recv();
        L.beat_watchdog();
    }
    // Every way out of the loop is a break to this line, so the heartbeat never stays paused after
    // the barrier. A new exit has to keep to that.
    freeze_heartbeat_set_paused(0);
}

int netplay_scheduler_entry(void) {
    const NetplayBarrierLayer& L = *s_layer;
    if (!L.active()) return 0;
    ++s.sessions;
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_QUIT);
    std::printf("ambertide: netplay waiting for peer START + tick-0 admit\xE2\x80\xA6\n");
    std::fflush(stdout);
    // There is no pad word yet, so -1 makes netplay_stage_record sample the pad itself.
    netplay_barrier_admit(-1);
    // A result of 1 tells the caller that the match ended during its first wait; 0 means that the
    // guest may run, with or without netplay.
    if (psx_return_to_lobby_requested()) return 1;
    // Set only after the first admit, so a failed start leaves the present cadence untouched.
    // netplay_soft_exit reverts it.
    frame_pacing_set_netplay_vsync_forced_off(1);
    apply_present_cadence();
    if (psx_idle_skip_switch() > 0) {
        psx_idle_skip_set_switch(0);
        std::printf("ambertide: netplay \xE2\x80\x94 idle_skip forced off\n");
    }
    host_frame_fmv_skip_set_auto(0);
    std::printf("ambertide: netplay lockstep armed (sim_tick=%u, vsync off)\n", L.sim_tick());
    std::fflush(stdout);
    // From the second session since the last reset, the state carried into the guest is printed as
    // well.
    if (s.sessions > 1) {
        char stall[64] = "";
        uint64_t count = 0, unused = 0;
        L.admit_wait_info(stall, sizeof stall, &count, &unused);
        std::fprintf(stderr, "ambertide: rematch enter-guest sim=%u stall=%s lead=%d device_svc=%d call_unit=%d "
                             "cyc=%llu\n", L.sim_tick(), stall[0] ? stall : "?", L.remote_lead(),
                     psx_cycles_in_device_service(), overlay_loader_call_unit_depth(),
                     static_cast<unsigned long long>(psx_get_cycle_count()));
    }
    return 0;
}

void netplay_host_glue_reset(void) {
    // The hold has to be released before the state is overwritten, since s.pinned is the only note
    // of it here.
    if (s.pinned) overlay_loader_tier_release(1);
    s = GlueState{};
    s_layer = &kStubLayer;
    g_netplay_from_lobby = 0;
    g_netplay_exit_reason_text[0] = '\0';
}

const PsxStateRecord* netplay_host_glue_state_records(size_t* count) {
    // The table is static, so the pointer handed back stays valid after the return.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("netplay_host_glue.from_lobby", g_netplay_from_lobby, PSX_STATE_SESSION),
        PSX_STATE_RECORD("netplay_host_glue.exit_reason", g_netplay_exit_reason_text, PSX_STATE_SESSION),
        PSX_STATE_RECORD("netplay_host_glue.barrier_layer", s_layer, PSX_STATE_SETTINGS),
        // The pinning, the present gaps and the barrier sums follow the netplay session on
        // through a machine reset.
        PSX_STATE_RECORD("netplay_host_glue.session", s, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
