// Frame stage trace: one record per rendered frame pair (microseconds per stage, draw counters,
// shedding decisions, outcome), kept in a ring of the last 64 to 4,096 records (allocated on first
// commit) and exported as JSON, CSV or Chrome trace events. Off unless PSX_FRAME_TRACE is set. No
// render pass is built yet: the presenters record one pair a present (diag/present_trace.h), on
// whichever thread presents; every call takes the trace's lock, so exports and resets from the
// emulation thread see whole records.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

// A record's timed stages, in the order the exports list them.
enum FrameTraceStage : uint32_t {
    FT_STAGE_GUEST_SIM = 0, FT_STAGE_PAIR_TOTAL, FT_STAGE_EYE_BEGIN_L, FT_STAGE_EYE_GUEST_L, FT_STAGE_EYE_END_L,
    FT_STAGE_EYE_RESTORE_L, FT_STAGE_EYE_BEGIN_R, FT_STAGE_EYE_GUEST_R, FT_STAGE_EYE_END_R, FT_STAGE_EYE_RESTORE_R,
    FT_STAGE_XR_WAIT_FRAME, FT_STAGE_XR_BEGIN_FRAME, FT_STAGE_XR_ACQUIRE, FT_STAGE_XR_WAIT_IMAGE, FT_STAGE_XR_COPY,
    FT_STAGE_XR_RELEASE, FT_STAGE_XR_END_FRAME, FT_STAGE_POSE_AGE, FT_STAGE_HUD_CAPTURE, FT_STAGE_HUD_DRAW,
    FT_STAGE_HUD_READBACK, FT_STAGE_GAME_ENV, FT_STAGE_GAME_WORLD, FT_STAGE_GAME_TEXT, FT_STAGE_GAME_TRAVERSE,
    FT_STAGE_GAME_ICON, FT_STAGE_GAME_SUBMIT, FT_STAGE_GAME_LASER, FT_STAGE_GAME_SELECT,
};
enum { FRAME_TRACE_STAGES = FT_STAGE_GAME_SELECT + 1 };

enum FrameTraceFlag : uint32_t {
    FT_PUBLISHED = 0x1, FT_STALE = 0x2, FT_SHED = 0x4, FT_FAILED = 0x8, FT_XR_EMPTY = 0x10, FT_SCENE = 0x20,
    FT_IO = 0x40, FT_NO_TELEMETRY = 0x80, FT_BASELINE_REUSED = 0x100, FT_XR_REPEAT = 0x200,
};

struct FrameTraceRecord {
    uint64_t seq, open_ms, guest_frame, guest_cycle, attempt, pair_id, pair_age_ms;
    uint32_t stages_us[FRAME_TRACE_STAGES];
    uint32_t shed, shed_ms, prims, tex_prims, prims_l, prims_r, tex_prims_l, tex_prims_r, cycles_l, cycles_r;
    uint32_t vram_leaks;
    uint64_t tex_bytes;
    uint32_t xr_display_delta_us, flags;
    int32_t eye_failed;
    uint8_t source, xr_submit_fresh;
    char note[24], failure[24];
};

const char* psx_frame_trace_stage_name(uint32_t stage);
// Names of the set bits joined by "|" ("" for a null or empty buffer).
void psx_frame_trace_flag_names(uint32_t flags, char* out, size_t len);

int psx_frame_trace_open(void);
void psx_frame_trace_add(uint32_t stage, uint32_t us);
void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle);
void psx_frame_trace_attempt(uint64_t attempt, uint32_t shed, uint32_t shed_ms);
void psx_frame_trace_result(int ok, uint64_t pair_id, int eye_failed, const char* reason);
void psx_frame_trace_source(uint8_t source);
void psx_frame_trace_draw(int eye, uint32_t prims, uint32_t tex_prims);
void psx_frame_trace_eye_cycles(int eye, uint32_t cycles);
void psx_frame_trace_gpu(uint64_t tex_bytes, uint32_t vram_leaks);
void psx_frame_trace_xr_cadence(uint32_t delta_us, int fresh);
void psx_frame_trace_flag(uint32_t bits);
void psx_frame_trace_note(const char* text);
void psx_frame_trace_io(const char* text);
void psx_frame_trace_commit(void);

void psx_frame_trace_configure_from_env(void);
void psx_frame_trace_set_enabled(int on);
int psx_frame_trace_enabled(void);
void psx_frame_trace_set_clock(uint64_t (*ms)(void));
void psx_frame_trace_session(const char* runtime, uint32_t target_period_us);
// The records empty (the ring keeps its block); the switch, the capacity and the clock stay.
void psx_frame_trace_reset(void);
const PsxStateRecord* psx_frame_trace_state_records(size_t* count);

uint32_t psx_frame_trace_capacity(void);
uint64_t psx_frame_trace_committed(void);
uint64_t psx_frame_trace_dropped(void);
uint64_t psx_frame_trace_missing(void);
// The newest min(n, committed, capacity) records, oldest first.
size_t psx_frame_trace_read(FrameTraceRecord* out, size_t n);
// Exports of the last n records (0 or more than held: all) into buf; each returns the length the
// whole text needs (a null buf measures), cutting what does not fit; 0 for a zero or negative size
// with a buffer.
long psx_frame_trace_to_json(char* buf, long size, size_t n);
long psx_frame_trace_to_csv(char* buf, long size, size_t n);
long psx_frame_trace_to_chrome_json(char* buf, long size, size_t n);
