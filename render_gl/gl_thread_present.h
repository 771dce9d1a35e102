// Present thread: the window swap, which can block for a whole refresh under vsync, moves off the
// render thread. The render thread draws each finished picture into one of 2..4 offscreen slots
// and hands it over with a GPU fence; the present thread, on a second context sharing objects
// with the renderer's, waits for the fence on the GPU, copies the slot to the window and swaps.
// The generic slot queue (pt_) knows nothing of OpenGL; the GL side is below it.
#pragma once
#include <stdint.h>

struct PresentThreadConfig {
    int32_t slots;                       // 2..4
    int (*context)(void* user, int on);  // 1: make the present context current (1 = success); 0: release
    uint64_t (*present)(void* user, int slot, uint64_t fence);  // returns the slot's done handle
    void (*dispose)(void* user, uint64_t handle);               // may be null
    void* user;
};

struct PresentThreadStats {
    uint64_t submits, presents, slot_waits, slot_wait_ns, present_ns_total, present_ns_max;
    int32_t slots, queued_high;
};

int pt_start(const PresentThreadConfig* config);  // 1 when the thread runs with its context
void pt_stop(void);                               // after the queued presents
int pt_running(void);
int pt_current(void);  // the slot being drawn into, -1 when not running
// Queues the current slot with its fence and returns the next slot to draw into (-1 when not
// running). The new slot's last done handle goes to *done (or is disposed of without one).
int pt_submit(uint64_t fence, uint64_t* done, uint64_t* wait_ns);
void pt_drain(void);
void pt_get_stats(PresentThreadStats* out);

// GL side, called by the render-thread control and the swap.
int gl_pt_begin(int slots);  // on the thread holding the renderer's context, before the ring starts
void pt_end(void);
int gl_pt_active(void);
// The window the renderer's context is made current on (a hidden one while the present thread runs).
struct SDL_Window* gl_pt_render_surface(void);
// The swap with the present thread on: 1 when the picture was handed over.
int gl_pt_swap(void);
// Software OpenGL (llvmpipe) is not safe with two threads drawing in contexts that share objects:
// a flush in one walks the other context's command lists while its thread edits them. With such
// a driver the present thread and the renderer's context take turns: each stretch of work on the
// renderer's context (a record, a tick, the context switch, the whole time another thread holds
// it) is entered and left; nested entries count. Does nothing with any other driver.
void gl_pt_driver_enter(void);
void gl_pt_driver_leave(void);
struct GlPtDriverTurn {
    GlPtDriverTurn() { gl_pt_driver_enter(); }
    ~GlPtDriverTurn() { gl_pt_driver_leave(); }
    GlPtDriverTurn(const GlPtDriverTurn&) = delete;
    GlPtDriverTurn& operator=(const GlPtDriverTurn&) = delete;
};
// A new swap interval (1 vsync, 0 immediate, -1 adaptive): the present thread's own context
// applies it at its next present. Any thread.
void gl_pt_note_swap_interval(int interval);
// What the present context last applied: the interval asked of SDL (after the adaptive
// fall-back) and what SDL then reports; -3 before the first present.
void gl_pt_applied_swap_interval(int* asked, int* reported);
