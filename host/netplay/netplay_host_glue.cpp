// Netplay host glue (see the header). Main thread, inside guest execution for the barrier.
#include "host/netplay/netplay_host_glue.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/crash_trace.h"
#include "diag/freeze_heartbeat.h"
#include "exec/overlay_loader.h"
#include "exec/scheduler.h"
#include "host/frame/frame_pacing.h"
#include "host/input/netplay_start_diag.h"
#include "host/input/player_devices.h"
#include "host/input/psx_stick.h"
#include "host/netplay/netplay_exit_reason.h"
#include "host/netplay/psx_lobby_client.h"
#include "host/netplay/psx_pad_apply.h"
#include "host/startup/session_teardown.h"

int g_netplay_from_lobby = 0;
char g_netplay_exit_reason_text[256] = "";

namespace {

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
};
GlueState s;

bool env_first_is(const char* name, char c) {
    const char* v = std::getenv(name);
    return v && v[0] == c;
}

uint64_t now_ms() { return SDL_GetTicks64(); }

}  // namespace

void netplay_overlay_pin(void) {
    if (!s.pin_switch_read) {
        s.pin_switch_read = 1;
        s.pin_disabled = env_first_is("PSX_NETPLAY_NO_OVERLAY_PIN", '1');
    }
    if (s.pin_disabled || s.pinned) return;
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
    netplay_start_failure_report_text(code, 0, bind, peer, -1, 0, "", s.start_report, sizeof s.start_report);
    std::fprintf(stderr, "ambertide: netplay start failed (%d) \xE2\x80\x94 %s%s%s%s (slot=%d bind=%s peer=%s)\n", code,
                 s.start_text, "", "", "", cfg ? cfg->slot : 0, bind, peer);
    return s.start_text;
}

const char* netplay_start_report_text(void) { return s.start_report; }

void netplay_soft_exit(const char* code) {
    const char* c = code ? code : "";
    if (std::strcmp(c, "netplay_peer_disconnect") == 0 && psx_netplay_rb_boot_dig0_mismatch_since_ms() != 0)
        c = "netplay_boot_mismatch";
    const char* sentence = netplay_exit_reason_text(c);
    std::snprintf(g_netplay_exit_reason_text, sizeof g_netplay_exit_reason_text, "%s", sentence ? sentence : "");
    psx_crash_trace_set_exit_origin(c);
    if (g_netplay_vsync_forced_off) {
        g_netplay_vsync_forced_off = 0;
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
    std::fprintf(stderr, "ambertide: %s\n", sentence ? sentence : c);
    shutdown_runtime();
    std::exit(0);
}

void netplay_note_present(void) {
    if (!psx_netplay_active()) return;
    if (!s.timing_read) {
        s.timing_read = 1;
        const char* v = std::getenv("PSX_NETPLAY_TIMING");
        s.timing_on = v && v[0] && v[0] != '0';
    }
    if (!s.timing_on) return;
    const uint64_t now = now_ms();
    if (s.last_present_ms && s.last_present_ms <= now && s.gap_count < 128)
        s.gaps[s.gap_count++] = static_cast<uint32_t>(now - s.last_present_ms);
    s.last_present_ms = now ? now : 1;
}

int netplay_present_gap_count(void) { return s.gap_count; }

int netplay_sdl_start_held(int player) {
    if (player != 0) return 0;
    const PlayerInput& p = g_players[0];
    if (p.kind == PLAYER_DEVICE_GAMEPAD)
        return p.gamepad && SDL_GameControllerGetButton(p.gamepad, SDL_CONTROLLER_BUTTON_START) ? 1 : 0;
    if (p.kind == PLAYER_DEVICE_KEYBOARD) return (pad_from_keyboard(1) & 0x0008) == 0 ? 1 : 0;
    return 0;
}

int netplay_hold_period_ms(double frame_period_ms) {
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
        s.stall_limit = n >= 2000 && n <= 600000 ? static_cast<uint32_t>(n) : 20000u;
    }
    return s.stall_limit;
}

uint16_t netplay_test_input_word(uint32_t seed, uint32_t tick) {
    uint32_t h = (tick / 8u) * 0x9E3779B1u ^ seed;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    if (!(h & (1u << 20))) return 0xFFFF;
    const unsigned dir = 4u + ((h >> 28) & 3u), face = 12u + ((h >> 24) & 3u);
    return static_cast<uint16_t>(0xFFFFu & ~(1u << dir) & ~(1u << face));
}

PsxNetPad netplay_stage_record(int host_word, uint32_t sim_tick) {
    PsxNetPad pad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1};
    if (!s.test_read) {
        s.test_read = 1;
        const char* seed = std::getenv("PSX_NET_TEST_INPUT_SEED");
        const char* from = std::getenv("PSX_NET_TEST_INPUT_FROM");
        s.test_seed = seed && *seed ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : 0;
        s.test_from = from && *from ? static_cast<uint32_t>(std::strtoul(from, nullptr, 10)) : 0;
        s.test_hold = env_first_is("PSX_NET_TEST_INPUT_HOLD", '1');
        if (s.test_seed)
            std::printf("ambertide: netplay TEST INPUT on (PSX_NET_TEST_INPUT_SEED=%u, from sim tick %u): this "
                        "player's pad is scripted. Test tooling only.\n", s.test_seed, s.test_from);
    }
    if (s.test_seed) {
        if (sim_tick >= s.test_from) pad.buttons = s.test_hold ? 0xBFFF : netplay_test_input_word(s.test_seed, sim_tick);
    } else if (host_word >= 0) {
        const uint16_t w = static_cast<uint16_t>(host_word);
        pad.buttons = w;
        pad.lx = !(w & 0x0020) ? 255 : !(w & 0x0080) ? 0 : 128;
        pad.ly = !(w & 0x0040) ? 255 : !(w & 0x0010) ? 0 : 128;
    }
    if (sim_tick < 64) pad = PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, pad.type, 1};
    psx_netplay_normalize_pad(&pad);
    return pad;
}

void netplay_barrier_admit(int host_word) {
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_QUIT);
    freeze_heartbeat_set_paused(1);
    for (int pass = 0;; ++pass) {
        psx_netplay_pump();
        if (pass == 0) psx_netplay_touch_peer_liveness();
        if (psx_netplay_peer_disconnected()) {
            netplay_soft_exit("netplay_peer_disconnect");
            if (psx_return_to_lobby_requested()) break;
        }
        psx_lobby_pump();
        if (psx_netplay_input_desync()) {
            if (!s.desync_noted) {
                s.desync_noted = 1;
                std::printf("ambertide: netplay INPUT desync tick=%u local=%08x remote=%08x \xE2\x80\x94 stalled\n",
                            psx_netplay_sim_tick(), 0u, 0u);
            }
            SDL_Delay(16);
            continue;
        }
        if (psx_netplay_needs_local_sample()) {
            PsxNetPad pad = netplay_stage_record(host_word, psx_netplay_sim_tick());
            psx_netplay_stage_local(&pad);
            psx_start_bisect_log("barrier", psx_netplay_sim_tick(), -1, -1, -1, (pad.buttons & 0x0008) ? 0 : 1, 0,
                                 0, 0);
        }
        if (psx_netplay_poll_admit()) {
            s.desync_noted = 0;
            break;
        }
        if (psx_return_to_lobby_requested()) break;
        psx_netplay_wait_recv();
    }
    freeze_heartbeat_set_paused(0);
}

void netplay_host_glue_reset(void) {
    if (s.pinned) overlay_loader_tier_release(1);
    s = GlueState{};
    g_netplay_from_lobby = 0;
    g_netplay_exit_reason_text[0] = '\0';
}
