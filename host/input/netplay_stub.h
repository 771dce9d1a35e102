// The netplay interface as this build answers it: no netplay library is linked, so no session
// ever starts and every peer check reads as local play. The configuration record keeps the
// library's layout so the entry can fill it from the command line and the environment.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"
#include "core/netplay_probe.h"
#include "host/input/psx_net_pad.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxNetplayConfig {
    int32_t enabled;          // 0
    int32_t slot;             // 4
    uint8_t pad8[8];
    int32_t host_spectates;   // 16
    uint8_t pad20[40];
    int32_t slot_count;       // 60
    uint8_t pad64[8];
    int32_t input_player;     // 72
    int32_t input_delay;      // 76
    int32_t prediction;       // 80
    uint8_t pad84[12];
    int32_t force_turn;       // 96
    int32_t transport;        // 100: 0 automatic, 1 ICE, 2 LAN
    int32_t mode;             // 104: 0 delay-based lockstep, 1 rollback
    int32_t guest_memcard;    // 108
    uint8_t pad112[68];
    uint32_t session_id;      // 180
    char bind_addr[64];       // 184
    char peer_addr[64];       // 248
} PsxNetplayConfig;

void psx_netplay_config_defaults(PsxNetplayConfig* cfg);
void psx_netplay_apply_env(PsxNetplayConfig* cfg);
// Copies `text` into a 64-byte address field, cut to 63 characters.
void psx_netplay_copy_addr(char* dst, const char* text);

// Session family: fixed answers of a build without the netplay library.
int psx_netplay_start(const PsxNetplayConfig* cfg);  // -1: start failed
// Leaves the core's netplay probe unset (no session), which everyone reads through
// psx_netplay_active (core/netplay_probe.h).
void input_netplay_stub_install(void);
int psx_netplay_is_running(void);
int psx_netplay_is_resimulating(void);
int psx_netplay_is_host(void);
int psx_netplay_is_spectator(void);
int psx_netplay_rollback_mode(void);
uint32_t psx_netplay_sim_tick(void);
int psx_netplay_input_player(void);
int psx_netplay_input_delay(void);  // 2
int psx_netplay_local_slot(void);   // -1
int psx_netplay_local_port(void);   // -1
int psx_netplay_poll_admit(void);   // 1: admitted at once
int psx_netplay_running_liveness_timeout_ms(void);  // 1500
const char* psx_netplay_transport_name(void);       // "none"
void psx_netplay_shutdown(void);
void psx_netplay_bind_cpu(CPUState* cpu);
void psx_netplay_bind_guest_saves(void);
int psx_netplay_diag_snapshot(char* buf, size_t size, uint64_t* out1, uint64_t* out2);
void psx_netplay_admit_wait_info(char* text, size_t size, uint64_t* out1, uint64_t* out2);
void psx_netplay_link_diag(char* buf, size_t size);
int psx_netplay_live_pad_buttons(uint16_t* out);
void psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* src);

// Content digest of a match whose guest cycle scale is not 1: a digest that is not 64 characters
// becomes the fixed default, then its last eight hex digits are XORed with the timing tag
// (scale in the low bits, a fixed tag value in the high bits, one bit for the batch profile).
// Every build that is to meet another must keep the tag value and the default digest.
void psx_netplay_timing_tag_digest(char digest[65], uint32_t scale, int batch);

// The seat kind of the local player's binding: a mouse 1, a light gun 3, a keyboard or gamepad in
// negCon mode 2, anything else 0. `device_kind` and `pad_mode` are the PlayerInput fields.
int input_netplay_seat_kind(int device_kind, int pad_mode);

// The rest of the session family: inert members (no effect), members that answer 0, and the
// few with outputs or another fixed answer.
#define PSX_NETPLAY_NOTHING(X)                                                                       \
    X(diag_tick) X(present_local_view) X(local_view_clear) X(ice_stash_discard) X(cold_reset)        \
    X(pad_trace_dev) X(on_rb_snap_loaded) X(hc_fork_recovery_restart) X(hc_fork_recovery_clear)      \
    X(cd_bisect_arm) X(touch_peer_liveness) X(pump) X(finish_frame) X(catchup_consume_frame)         \
    X(wait_recv) X(poll_snap)
#define PSX_NETPLAY_ZERO(X)                                                                          \
    X(peer_seats) X(ice_failed) X(host_spectates) X(content_note) X(seat_count) X(sim_pad)           \
    X(local_view_shed) X(local_view) X(ice_stash_from_lobby) X(ice_stash_held) X(cd_bisect_active)   \
    X(needs_local_sample) X(input_desync) X(peer_disconnected) X(request_save) X(request_load)       \
    X(in_load_barrier) X(consume_load_apply_failed) X(remote_lead) X(catchup_budget)                \
    X(resolved_through) X(hash_confirm_through)
#define PSX_NETPLAY_DECLARE_NOTHING(name) void psx_netplay_##name(void);
#define PSX_NETPLAY_DECLARE_ZERO(name) int psx_netplay_##name(void);
PSX_NETPLAY_NOTHING(PSX_NETPLAY_DECLARE_NOTHING)
PSX_NETPLAY_ZERO(PSX_NETPLAY_DECLARE_ZERO)
#undef PSX_NETPLAY_DECLARE_NOTHING
#undef PSX_NETPLAY_DECLARE_ZERO
// The staged local record of the barrier (ignored: there is no session).
void psx_netplay_stage_local(const struct PsxNetPad* pad);
// Puts the session pads into their canonical start state through the controller port.
void psx_netplay_release_pads(void);

// Scheduler family (np_sched_) and the time-sync hook: inert.
#define PSX_NP_SCHED_NOTHING(X)                                                                      \
    X(bind) X(reset_session) X(sync_delay_from_session) X(note_remote_hit) X(post_admit)             \
    X(set_admit_stall) X(clear_admit_stall) X(note_mispredict) X(note_episode_boundary)              \
    X(arm_absurd_invent_catchup)
#define PSX_NP_SCHED_DECLARE(name) void np_sched_##name(void);
PSX_NP_SCHED_NOTHING(PSX_NP_SCHED_DECLARE)
#undef PSX_NP_SCHED_DECLARE
void psx_netplay_timesync_on_episode_boundary(void);
int np_sched_pre_admit(void);           // 0
int np_sched_real_delay_enabled(void);  // 1
uint32_t np_sched_wire_for_sim(uint32_t sim);  // the simulation tick is also the wire tick
const char* np_sched_admit_stall_tag(void);    // empty
// Stores "stub" through `reason` when given; 1.
int np_sched_on_remote_miss(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, const char** reason);

// Rollback-engine family: inert, every member answers as a build that never rolls back. The
// null-PC recovery (declines) lives beside the scheduler that asks it.
void psx_netplay_rb_bind(void);
void psx_netplay_rb_start(void);
void psx_netplay_rb_shutdown(void);
void psx_netplay_rb_cold_reset(void);
void psx_netplay_rb_poll(void);
void psx_netplay_rb_flush_resume(void);
void psx_netplay_rb_request_snap(void);
void psx_netplay_rb_clear_fmv_desync_hold(void);
void psx_netplay_rb_request_post_fmv_heal_kf(void);
void psx_netplay_rb_poll_replay_stall(void);
void psx_netplay_rb_pump(void);
void psx_netplay_rb_boot_dig0_note_local(void);
void psx_netplay_rb_boot_dig0_note_peer(void);
void psx_netplay_rb_tip_hold_block_quiet(void);
void psx_netplay_rb_finish_frame(void);
void psx_netplay_rb_ownership_step(void);
#define PSX_NETPLAY_RB_ZERO_ANSWERS(X)                                                         \
    X(top_level_resume_active) X(begin_rewind) X(tip_extend)                                    \
    X(rewind_suppressed) X(fmv_defer_rewind) X(fmv_media_active) X(lockstep_no_invent)          \
    X(fmv_settle_active) X(fmv_desync_hold) X(post_fmv_heal_eligible) X(fmv_episode_unsafe)     \
    X(media_kf_probe_match) X(media_kf_on_ready) X(media_kf_busy) X(take_promote_sweep)         \
    X(fmv_unlock_grace_active) X(boot_dig0_gate) X(boot_dig0_mismatch_since_ms) X(active)       \
    X(is_resimulating) X(tip_holding) X(episode_target) X(tip_hold_invent_slack)                \
    X(tip_hold_rereplay_pending) X(tip_hold_rereplay_from) X(tip_runway)                        \
    X(ignore_peer_frame_commit) X(abort_resim_core_mismatch) X(load_pending)                    \
    X(baseline_fork_cap) X(try_admit) X(confirmed_frontier) X(confirmed_remaining)              \
    X(episode_count) X(take_replay_ticks) X(replay_ticks_total) X(phase) X(snap_count)          \
    X(sticky_bb_pc) X(rtt_estimate_ms)
#define PSX_NETPLAY_RB_DECLARE_ZERO(name) int psx_netplay_rb_##name(void);
PSX_NETPLAY_RB_ZERO_ANSWERS(PSX_NETPLAY_RB_DECLARE_ZERO)
#undef PSX_NETPLAY_RB_DECLARE_ZERO

// What the start failure tells the player in this build.
#define PSX_NETPLAY_NO_LIBRARY_TEXT "This build has no netplay: it was built without the netplay library."

#ifdef __cplusplus
}
#endif
