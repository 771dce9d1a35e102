// Render command ring: one producer (the emulation thread) writes records into a byte ring and
// closes every guest frame with a marker; a render thread that owns the GL context replays them
// through a callback. The ring knows nothing of OpenGL: it moves opaque records, throttles the
// producer on a full ring or too many queued frames, and lets another thread take the context
// over (rt_acquire: the ring drains, the render thread parks) until rt_release.
#pragma once
#include <stdint.h>

// 16 bytes at the start of every record. kind 0: padding, or a frame marker when flags < 0.
struct RenderCommandHeader {
    uint32_t bytes;    // header plus payload padded to 16
    uint16_t kind;
    int16_t flags;
    uint32_t payload;  // exact payload length
    uint32_t seq;
};
static_assert(sizeof(RenderCommandHeader) == 16, "record header");

struct RenderThreadConfig {
    uint64_t ring_bytes;  // power of two, at least 1 MiB
    int32_t max_frames;   // whole frames the producer may be ahead; <= 0 means 1
    void (*exec)(void* user, const RenderCommandHeader* h, const void* payload);
    // on = 1: make the context current on the calling thread; 0: flush and release it.
    int (*context)(void* user, int on);
    void* user;
    // Timed work between records; returns the next due time in ns, 0 for none. May be null.
    uint64_t (*tick)(void* user, uint64_t now_ns);
};

struct RenderThreadStats {
    uint64_t records, bytes, frames_produced, frames_consumed, acquires, releases, oversize;
    uint64_t frame_waits, ring_full_waits, frame_wait_ns, ring_full_wait_ns, acquire_wait_ns;
    uint64_t render_busy_ns, render_idle_ns, ring_high_water;
    int32_t max_frames, running, held;
};

struct RenderAcquireEvent {
    uint64_t frame;    // frames produced when the acquire completed
    uint64_t wait_ns;  // from the call to the context being current
    const char* reason;
};

// Record bytes of a payload of n bytes: 0 -> 16, 1..16 -> 32, 17 -> 48.
inline uint64_t rt_record_bytes(uint32_t n) { return ((uint64_t)n + 31) & ~(uint64_t)15; }

// Producer side (one producer thread at a time).
int rt_start(const RenderThreadConfig* config);  // the caller holds the context and gives it up
void rt_stop(void);                              // consumes everything; the context ends on the caller
void* rt_cmd_begin(int kind, int flags, uint32_t payload_bytes);  // null: stopped, open, kind 0, too big
void rt_cmd_commit(void);
void rt_frame_end(void);
void rt_drain(void);
void rt_acquire(const char* reason);  // reason: a static text
void rt_release(void);

// Render thread side.
void rt_tick_at(uint64_t t_ns);

// Any thread.
int rt_running(void);
int rt_held(void);
int rt_on_render_thread(void);
uint64_t rt_now_ns(void);
// Tests: a clock of their own for rt_now_ns (null: the steady clock again). Set only while no
// render thread runs.
void rt_set_clock(uint64_t (*now_ns)(void));
uint64_t rt_frames_ahead(void);
uint64_t rt_frames_consumed(void);
uint64_t rt_render_idle_ns(void);
// Render thread: time it spent waiting inside a command (a present sleeping until its output
// time) counts as idle, not as the frame's cost.
void rt_note_render_idle_ns(uint64_t ns);
uint64_t rt_backpressure_events(void);
void rt_get_stats(RenderThreadStats* out);
// Up to min(64, max) most recent events, newest first; returns how many.
int rt_acquire_events(RenderAcquireEvent* out, int max);
