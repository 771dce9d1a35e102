// Host UI slots. The overlay draw slot is swapped atomically and the old record freed only
// after draws that already loaded it have finished, since presenters may draw on another
// thread while the main thread replaces the slot; a record the callback replaces from inside its
// own draw is freed when that draw ends.
#include "host/osd/host_ui_slots.h"

#include <atomic>
#include <thread>

#include "host/osd/osd_state.h"
#include "menu/psx_menu_provider.h"

// Holds the callbacks and switches through which menus, overlays and input handling plug into the
// host. Most slots are plain variables that a setter replaces and a dispatcher tests before
// calling, so an empty slot does nothing. The overlay and HUD draw slots also work across threads:
// a setter swaps the callback, then waits until the slot's in-flight count reads zero. A setter
// called from inside its own slot's draw cannot wait for itself, so the overlay retires its old
// record and the HUD reports the case to the caller. The video functions compare two settings
// records and return change bits.
static HostUiHooks g_host_ui_hooks = {};

const HostUiHooks* host_ui_hooks_get(void) { return &g_host_ui_hooks; }
// The table is copied, so the caller's may go away afterwards; null clears all hooks at once.
void host_ui_hooks_set(const HostUiHooks* hooks) { g_host_ui_hooks = hooks ? *hooks : HostUiHooks{}; }

int host_ui_menu_toggle(void) { return g_host_ui_hooks.menu_toggle ? g_host_ui_hooks.menu_toggle() : 0; }
void host_ui_menu_service(void) {
    if (g_host_ui_hooks.menu_service) g_host_ui_hooks.menu_service();
}
void host_ui_menu_detach(void) {
    if (g_host_ui_hooks.menu_detach) g_host_ui_hooks.menu_detach();
}
static int savestate_menu_open = 0;

int host_osd_ui_savestate_menu_open(void) { return savestate_menu_open; }
void host_osd_ui_set_savestate_menu_open(int open) { savestate_menu_open = open; }

namespace {
// Function and context share one heap record, so a single pointer exchange replaces both and no
// draw can pair a new function with an old context.
struct DrawRecord {
    PsxHostDrawFn fn;
    void* ctx;
    DrawRecord* next_retired;
};
std::atomic<DrawRecord*> s_draw{nullptr};
// Counts running draws over all threads. Once a record has left s_draw and this reads zero, no
// draw can hold it, since later ones load the new pointer.
std::atomic<int> s_draw_inflight{0};
// Records replaced from inside a draw, still possibly in use: freed once no draw runs.
std::atomic<DrawRecord*> s_draw_retired{nullptr};
thread_local int s_in_draw = 0;  // depth of this thread's draws

// Guards the HUD function and context as a pair. It is released before the callback runs, so the
// callback may itself call psx_host_set_hud_draw_cb.
std::atomic_flag s_hud_lock = ATOMIC_FLAG_INIT;
PsxHostDrawFn s_hud_fn = nullptr;
void* s_hud_ctx = nullptr;
std::atomic<int> s_hud_inflight{0};
thread_local int s_in_hud = 0;

PsxHostSinkFn s_sink_fn = nullptr;
void* s_sink_ctx = nullptr;
int s_ui_capture = 0;
const PsxMenuProvider* s_provider = nullptr;
const void* s_disc = nullptr;

void hud_lock() {
    while (s_hud_lock.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}
void hud_unlock() { s_hud_lock.clear(std::memory_order_release); }

void draw_retire(DrawRecord* rec) {
    if (!rec) return;
    rec->next_retired = s_draw_retired.load();
    // A failed exchange stores the current head in rec->next_retired, so the retry already has the
    // right link and the loop needs no body.
    while (!s_draw_retired.compare_exchange_weak(rec->next_retired, rec)) {
    }
}

// Called outside any draw of this thread.
void draw_free_retired() {
    // Taking the whole list at once makes this caller the sole owner of its records. The wait
    // below would never end inside a draw of this thread, whose own count stays above zero.
    DrawRecord* r = s_draw_retired.exchange(nullptr);
    if (!r) return;
    while (s_draw_inflight.load() != 0) std::this_thread::yield();
    while (r) {
        DrawRecord* next = r->next_retired;
        delete r;
        r = next;
    }
}
}  // namespace

extern "C" {

// A null fn empties the slot, and if no record can be allocated the old callback stays. After a
// swap made outside a draw, the old ctx is no longer in use on return; after one made inside a
// draw, it still may be.
void psx_host_overlay_set_draw_cb(PsxHostDrawFn fn, void* ctx) {
    DrawRecord* rec = nullptr;
    if (fn) {
        rec = new (std::nothrow) DrawRecord{fn, ctx, nullptr};
        if (!rec) return;
    }
    DrawRecord* old = s_draw.exchange(rec);
    // The count includes the caller's own draw, so waiting here would hang.
    if (s_in_draw) {
        draw_retire(old);  // the running draw still uses it
        return;
    }
    while (s_draw_inflight.load() != 0) std::this_thread::yield();
    delete old;
    draw_free_retired();
}

int psx_host_overlay_has_draw(void) { return s_draw.load() != nullptr; }

void psx_host_overlay_draw(int width, int height) {
    if (width < 1 || height < 1) return;
    // Counted before the load. The other way round, a setter could read zero and delete the record
    // between the two steps.
    s_draw_inflight.fetch_add(1);
    DrawRecord* rec = s_draw.load();
    if (rec && rec->fn) {
        ++s_in_draw;
        rec->fn(width, height, rec->ctx);
        --s_in_draw;
    }
    s_draw_inflight.fetch_sub(1);
    // Only the outermost draw may free; a nested one would wait for the outer one's count.
    if (!s_in_draw) draw_free_retired();
}

// Returns 0 once no draw runs with the old pair, so its context can be released. Returns 1 when
// called from inside a HUD draw: the old callback is still on the stack, and its context must live
// until that draw returns.
int psx_host_set_hud_draw_cb(PsxHostDrawFn fn, void* ctx) {
    hud_lock();
    s_hud_ctx = ctx;
    s_hud_fn = fn;
    hud_unlock();
    if (s_in_hud) return 1;
    while (s_hud_inflight.load() != 0) std::this_thread::yield();
    return 0;
}

void psx_host_hud_draw(int width, int height) {
    if (width < 1 || height < 1) return;
    hud_lock();
    PsxHostDrawFn fn = s_hud_fn;
    void* ctx = s_hud_ctx;
    // Counted under the same lock as the copy: a setter that locks later sees the count and waits,
    // and one that locked earlier has already stored the new pair.
    s_hud_inflight.fetch_add(1);
    hud_unlock();
    if (fn) {
        s_in_hud = 1;
        fn(width, height, ctx);
        s_in_hud = 0;
    }
    s_hud_inflight.fetch_sub(1);
}

void psx_host_set_input_sink(PsxHostSinkFn fn, void* ctx) {
    s_sink_fn = fn;
    s_sink_ctx = fn ? ctx : nullptr;
}

// Returns 1 only when a sink is set and itself returns nonzero for a non-null event.
int psx_host_input_sink_dispatch(const void* event) {
    return event && s_sink_fn && s_sink_fn(event, s_sink_ctx) ? 1 : 0;
}

void psx_host_set_ui_capture(int capture) { s_ui_capture = capture != 0; }
int psx_host_ui_capture_active(void) { return s_ui_capture; }

// Takes null, which removes the provider, or a version 1 table; a refused table leaves the former
// one in place. Only the pointer is stored, so the table must outlive its registration.
int psx_menu_set_provider(const PsxMenuProvider* provider) {
    if (provider && provider->version != 1) return 0;
    s_provider = provider;
    return 1;
}
const PsxMenuProvider* psx_menu_provider(void) { return s_provider; }
void psx_menu_set_disc_ops(const void* ops) { s_disc = ops; }
const void* psx_menu_disc_ops(void) { return s_disc; }

// The second source is asked only when the runtime menu hook is unset or returns 0.
int psx_host_menu_overlay_image(const uint32_t** pixels, int* width, int* height) {
    if (g_host_ui_hooks.runtime_menu_image && g_host_ui_hooks.runtime_menu_image(pixels, width, height)) return 1;
    return vantor_ui_psx_overlay_image(pixels, width, height);
}

// A null record counts as no change. The two resolution fields share a bit: if fullscreen and
// supersample differ, the result is 0x01 | 0x80 = 0x81.
int psx_host_video_live_changes(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b) {
    if (!a || !b) return 0;
    int bits = 0;
    if (a->fullscreen != b->fullscreen) bits |= 0x01;
    if (a->frame_generation != b->frame_generation) bits |= 0x40;
    if (a->internal_resolution != b->internal_resolution || a->supersample != b->supersample) bits |= 0x80;
    return bits;
}

// Internal resolution and supersampling are left out, because whether they need a restart depends
// on the live_resolution value given to the next function.
int psx_host_video_restart_bits(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b) {
    if (!a || !b) return 0;
    int bits = 0;
    if (a->renderer != b->renderer) bits |= MENU_RESTART_RENDERER;
    if (a->scale != b->scale) bits |= MENU_RESTART_SCALE;
    if (a->render_thread != b->render_thread || a->present_thread != b->present_thread) bits |= MENU_RESTART_THREADS;
    return bits;
}

// With live_resolution 0, a changed internal_resolution or supersample also sets
// MENU_RESTART_SCALE, the same bit that a changed scale sets.
int psx_host_video_restart_bits_backend(const PsxHostVideoSettings* a, const PsxHostVideoSettings* b,
                                        int live_resolution) {
    if (!a || !b) return 0;
    int bits = psx_host_video_restart_bits(a, b);
    if (!live_resolution && (a->internal_resolution != b->internal_resolution || a->supersample != b->supersample))
        bits |= MENU_RESTART_SCALE;
    return bits;
}

}  // extern "C"

// No draw or capture in flight, as a fresh process; what the menus and mods registered stays.
void host_osd_ui_slots_state_reset(void) {
    // The in-flight counts are not written here, as each draw lowers what it raised.
    savestate_menu_open = 0;
    s_ui_capture = 0;
}

const PsxStateRecord* host_osd_ui_slots_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("host_ui.hooks", g_host_ui_hooks, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("host_ui.draw", s_draw, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("host_ui.draw_retired", s_draw_retired, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("host_ui.hud_fn", s_hud_fn, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("host_ui.hud_ctx", s_hud_ctx, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("host_ui.sink_fn", s_sink_fn, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("host_ui.sink_ctx", s_sink_ctx, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("host_ui.provider", s_provider, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("host_ui.disc", s_disc, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("host_ui.savestate_menu_open", savestate_menu_open, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("host_ui.capture", s_ui_capture, PSX_STATE_SCRATCH),
        // Held only inside a draw, so idle between frames.
        PSX_STATE_RECORD("host_ui.draw_inflight", s_draw_inflight, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("host_ui.hud_inflight", s_hud_inflight, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("host_ui.hud_lock", s_hud_lock, PSX_STATE_SCRATCH),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
