// The host side of a netplay match: the compiled-code pin, the start-failure report, the one way
// a match ends (back to the lobby or out of the process), the present-gap log, the Start button of
// player 1, the re-present rate while peers catch up, and the per-frame admit barrier. The entry
// function, the host frame and the event handlers call these on the main thread. In this build
// the netplay start always fails, so only the start-failure report and the soft exit can run.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "host/input/netplay_start_diag.h"
#include "host/input/netplay_stub.h"
#include "host/input/psx_net_pad.h"

// The match was started from the lobby (its end returns there), and the sentence of the last
// exit reason.
int netplay_from_lobby(void);
void netplay_set_from_lobby(int from_lobby);  // test seam: nothing in this build starts from the lobby
const char* netplay_exit_reason(void);        // (tests)
// Keeps the sentence (cut to 255 bytes).
void netplay_set_exit_reason(const char* sentence);
const struct PsxStateRecord* netplay_host_glue_state_records(size_t* count);

// Holds compiled code modules resident for the match (tier hold of holder 1), unless
// PSX_NETPLAY_NO_OVERLAY_PIN begins with '1'.
void netplay_overlay_pin(void);
void netplay_overlay_unpin(void);
// The player's text of a failed start (kept for the run), with its report form and the log line.
const char* netplay_start_failure(int code, const PsxNetplayConfig* cfg);
const char* netplay_start_report_text(void);
// Ends the match with a reason code: the reason's sentence and the exit origin are recorded,
// vsync is restored, netplay stops; a lobby match returns to the lobby, any other ends the
// process with code 0.
void netplay_soft_exit(const char* code);
// After each present of a match, with PSX_NETPLAY_TIMING: the gap since the previous one.
void netplay_note_present(void);
int netplay_present_gap_count(void);
// The re-present period of a held picture: the frame period rounded, capped at 33, at least 8.
int netplay_hold_period_ms(double frame_period_ms);
// The admit-stall limit: PSX_NET_ADMIT_STALL_MS in 2,000..600,000, else 20,000 (read once).
uint32_t netplay_admit_stall_limit_ms(void);
// The scripted pad word of PSX_NET_TEST_INPUT_SEED for a simulation tick (test tooling).
uint16_t netplay_test_input_word(uint32_t seed, uint32_t tick);
// The local pad record the barrier stages: from the host's port-1 word (left stick synthesised
// from the d-pad) and normalised; neutral during the first 64 simulation ticks.
PsxNetPad netplay_stage_record(int host_word, uint32_t sim_tick);
// Re-presents the last picture while peers catch up, at most once a re-present period (OpenGL:
// the held window; software: the held picture with the OSD; Vulkan: nothing).
void netplay_hold_last_present_tick(void);
// A match's CPU-authoritative GPU: the software rasteriser is the VRAM authority; with OpenGL the
// match runs dual-raster, otherwise on the software backend at 1x (retried when its present path
// cannot be made). No caller in this build.
void psx_frontend_netplay_force_sw_gpu(void);

// The netplay layer as the admit barrier and the scheduler entry see it. This build's answers
// (the stubs) are the default; a netplay library (or a test) hands its own. The wait information
// is the library's stall reason and a counter that advances with every stall it notes.
typedef struct NetplayBarrierLayer {
    int (*active)(void);
    void (*pump)(void);
    void (*touch_peer_liveness)(void);
    void (*admit_wait_info)(char* stall, size_t size, uint64_t* stall_count, uint64_t* unused);
    int (*link_up)(void);
    void (*link_diag)(char* buf, size_t size);
    int (*peer_disconnected)(void);
    int (*boot_mismatch_since_ms)(void);
    int (*consume_load_apply_failed)(void);
    int (*in_load_barrier)(void);
    int (*remote_lead)(void);
    int (*input_desync)(void);
    int (*needs_local_sample)(void);
    int (*tip_holding)(void);
    void (*stage_local)(const PsxNetPad* pad);
    int (*poll_admit)(void);
    void (*flush_resume)(void);
    int (*media_kf_busy)(void);
    int (*movie_media_active)(void);
    int (*rollback_active)(void);
    int (*resimulating)(void);
    void (*wait_recv)(void);
    uint32_t (*sim_tick)(void);
    uint64_t (*now_ms)(void);
    void (*sleep_ms)(uint32_t ms);
    // The starvation watchdog's beat after each waiting pass (the watchdog is empty in this build).
    void (*beat_watchdog)(void);
} NetplayBarrierLayer;
// Null puts this build's answers back.
void netplay_barrier_set_layer(const NetplayBarrierLayer* layer);
const NetplayBarrierLayer* netplay_barrier_layer(void);

// Blocks until the netplay layer admits the next frame (at once in this build). Ends the match
// through netplay_soft_exit on a lost peer, a held boot mismatch, a failed or stalled shared
// state load, a link that does not come up, an admit stall, a window close or Escape.
void netplay_barrier_admit(int host_word);
// The scheduler entry of a match: waits for the peer's start and tick 0, then arms lockstep
// (vsync off, idle skip and automatic movie skipping off). 1 when the match ended meanwhile and
// the session is to be torn down; 0 to run (also when no match is active).
int netplay_scheduler_entry(void);
// Forgets the read-once switches and the logs (tests).
void netplay_host_glue_reset(void);
