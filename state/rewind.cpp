// Rewind (see the header). Captures use the raw image writer into the snapshot ring, whose
// buffer exchange keeps the steady state free of allocation; the strip image is redrawn only
// when marked dirty. Emulation thread only.
#include "state/rewind.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "cdrom/cdrom.h"
#include "cop/mdec.h"
#include "core/interrupt_state.h"
#include "core/psx_cycles.h"
#include "exec/irq_delivery.h"
#include "exec/irq_service_hooks.h"
#include "exec/scheduler.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "state/boot_state.h"
#include "state/panel_raster.h"
#include "state/rbe_snap_ring.h"
#include "state/savestate.h"

int g_rewind_enabled = 0;

namespace {

constexpr int kThumbPx = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
constexpr int kStripW = 640, kStripH = 176;
constexpr uint32_t kBg = 0xE0101218u;

struct Settings {
    int enabled_pref = -1, interval_pref = -1, depth_pref = -1;
    int enabled = -1;
    int interval = 15, fmv_interval = 4, depth = 50;
};

struct Thumb {
    uint32_t tick;
    uint32_t px[kThumbPx];
};

struct Run {
    RbeSnapRing* ring = nullptr;
    std::vector<Thumb> thumbs;  // listed snapshots, oldest first
    int count = 0, sel = 0;
    bool configured = false;
    uint32_t bios = 0, entry = 0;
    uint32_t frame = 0;
    int64_t last_capture = -1;
    bool capture_due = false;
    bool open = false;
    float slide = 0;
    int anim_dir = 0;
    uint32_t anim_t0 = 0;
    bool load_pending = false;
    uint32_t load_tick = 0;
    bool left_was = false, right_was = false, acc_was = false, can_was = false;
    int rep_dir = 0;
    uint32_t rep_next = 0;
    bool title_blocked = false;
    bool panel_dirty = true;
};

Settings st;
Run run;
RewindHostHooks s_host = {};
uint32_t* s_panel = nullptr;  // 640 x 176, allocated on first draw
// The ring's next buffer as touched ahead of its capture (see touch_ahead).
constexpr size_t kTouchPerFrame = 512 * 1024;
size_t s_image_size = 0;
const uint8_t* s_touch_buf = nullptr;
size_t s_touched = 0;

// Check points are where captures and loads happen, and the interpreter skips quiet checks: the
// save-state request flag makes the next one run while rewind has work.
void refresh_poll_flag() { g_psx_savestate_pending = (savestate_pending() || psx_rewind_wants_poll()) ? 1 : 0; }

void notice(const char* text, int ms) {
    if (s_host.notice) s_host.notice(text, ms);
}

int env_int(const char* name, bool* set) {
    const char* v = std::getenv(name);
    *set = v && *v;
    return *set ? std::atoi(v) : 0;
}

int clamp_interval(int n) { return n <= 0 ? 1 : (n > 60 ? 60 : n); }

// Nearest of 50, 100, 150, 200; ties go to the smaller.
int snap_depth(int n) {
    static const int kDepths[] = {50, 100, 150, 200};
    int best = kDepths[0];
    for (int d : kDepths)
        if (std::abs(n - d) < std::abs(n - best)) best = d;
    return best;
}

// Resolved once from the player's choice and the environment. The interval is kept as chosen
// (1 to 60 frames): a player who asks for 30 gets 30, not the nearest preset.
void resolve() {
    if (st.enabled != -1) return;
    bool set;
    const char* sw = std::getenv("PSX_REWIND");
    st.enabled = (sw && *sw) ? (sw[0] != '0') : (st.enabled_pref > 0);
    int iv = st.interval_pref > 0 ? st.interval_pref : 15;
    const int ev = env_int("PSX_REWIND_INTERVAL", &set);
    if (set) iv = ev < 0 ? 60 : ev;
    st.interval = clamp_interval(iv);
    const int fv = env_int("PSX_REWIND_FMV_INTERVAL", &set);
    st.fmv_interval = set ? (fv == 0 ? 1 : (fv < 0 || fv > 16 ? 16 : fv)) : 4;
    int dp = st.depth_pref > 0 ? st.depth_pref : 50;
    const int ed = env_int("PSX_REWIND_DEPTH", &set);
    if (set) dp = ed < 0 ? 200 : (ed < 4 ? 4 : (ed > 200 ? 200 : ed));
    st.depth = snap_depth(dp);
}

void free_run() {
    rbe_snap_ring_destroy(run.ring);
    s_image_size = 0, s_touch_buf = nullptr, s_touched = 0;
    const bool blocked = run.title_blocked;
    run = Run{};
    run.title_blocked = blocked;
    g_rewind_enabled = 0;
}

bool pc_ok(uint32_t pc) {
    return pc && (pc & 3u) == 0 && psx_is_dispatchable(pc) && pc != 0x80000000u && pc != 0x80000080u &&
           pc != 0xBFC00180u;
}

uint32_t resume_pc(const CPUState* cpu, uint32_t pc) {
    const uint32_t cands[] = {
        psx_irq_resume_context_snapshot_site() ? psx_irq_resume_context_snapshot_pc() : 0u,
        pc, cpu->pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(), cpu->gpr[31],
    };
    for (uint32_t c : cands)
        if (pc_ok(c)) return c;
    return 0;
}

int load_accept(uint32_t pc) { return pc_ok(pc); }

// While the ring fills, every capture would write its 3.7 MB into memory touched for the first
// time, a page fault per 4 KiB all at once; instead the frames between captures touch the next
// buffer ahead, a slice each. Once the ring is full captures reuse evicted buffers and this stops.

void touch_ahead() {
    RbeSnapRing* r = run.ring;
    if (!r || r->count >= r->depth || !s_image_size) return;
    RbeSnapSlot& sp = r->spare;
    const size_t want = (s_image_size + 65535) & ~(size_t)65535;
    if (sp.capacity < want) {
        uint8_t* p = static_cast<uint8_t*>(std::realloc(sp.data, want));
        if (!p) return;
        sp.data = p, sp.capacity = want;
    }
    if (sp.data != s_touch_buf) s_touch_buf = sp.data, s_touched = 0;
    const size_t end = std::min(want, s_touched + kTouchPerFrame);
    for (; s_touched < end; s_touched += 4096) sp.data[s_touched] = 0;
}

// As a slot's thumbnail, except that a disabled display leaves it all zero (drawn as empty).
void render_thumb(uint32_t* px) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.disabled) return void(std::memset(px, 0, kThumbPx * 4));
    savestate_render_thumb(px);
}

void capture(CPUState* cpu, uint32_t pc) {
    const uint32_t rp = resume_pc(cpu, pc);
    if (!rp || !psx_irq_resume_context_snapshot_safe_at(rp)) return;
    CPUState snap = *cpu;
    snap.pc = rp;
    if (!psx_capture_ring_save(run.ring, run.frame, &snap, run.bios, run.entry)) return;
    rbe_snap_ring_peek(run.ring, run.frame, &s_image_size);
    Thumb* t = nullptr;
    for (int i = 0; i < run.count; ++i)
        if (run.thumbs[i].tick == run.frame) t = &run.thumbs[i];
    if (!t) {
        if (run.count == st.depth) {
            std::memmove(&run.thumbs[0], &run.thumbs[1], sizeof(Thumb) * (size_t)(run.count - 1));
            --run.count;
        }
        t = &run.thumbs[run.count++];
        run.sel = run.count - 1;
    }
    t->tick = run.frame;
    render_thumb(t->px);
    run.panel_dirty = true;
    run.capture_due = false;
    run.last_capture = run.frame;
    refresh_poll_flag();
}

void close_strip() {
    if (!run.open) return;
    run.open = false;
    run.anim_dir = -1, run.anim_t0 = 0;
    run.panel_dirty = true;
}

// Returns only when the load did not happen; success resumes at the loaded PC.
void load(CPUState* cpu, uint32_t pc) {
    const uint32_t rp = resume_pc(cpu, pc);
    if (!rp || !psx_irq_resume_context_snapshot_safe_at(rp)) return;
    run.load_pending = false;
    close_strip();
    refresh_poll_flag();
    if (!psx_hle_scheduler_enabled()) return void(std::fputs("ambertide: rewind load needs HLE scheduler\n", stderr));
    size_t size = 0;
    const uint8_t* image = rbe_snap_ring_peek(run.ring, run.load_tick, &size);
    if (!image) return;
    CPUState snap = *cpu;
    snap.pc = rp;
    uint8_t* backup = nullptr;
    size_t backup_len = 0;
    if (!boot_state_save_buffer_raw(&snap, run.bios, run.entry, &backup, &backup_len)) return;
    if (!boot_state_load_buffer_checked(image, size, run.bios, run.entry, cpu, load_accept)) {
        boot_state_load_buffer_quiet(backup, backup_len, run.bios, run.entry, cpu);
        std::free(backup);
        return;
    }
    std::free(backup);
    const uint32_t tick = run.load_tick;
    rbe_snap_ring_drop_after(run.ring, tick);
    int keep = 0;
    for (int i = 0; i < run.count; ++i)
        if (run.thumbs[i].tick <= tick) {
            if (keep != i) run.thumbs[keep] = run.thumbs[i];
            ++keep;
        }
    run.count = keep;
    run.sel = keep > 0 ? keep - 1 : 0;
    run.frame = tick, run.last_capture = tick;
    run.panel_dirty = true;
    boot_state_resync_after_load();
    if (s_host.loaded) s_host.loaded();
    notice("Rewind loaded", 1200);
    psx_scheduler_resume_at(cpu->pc);
}

int capture_fn(void* user, uint32_t, uint8_t** buffer, size_t* capacity, size_t* size) {
    const auto* a = static_cast<const std::pair<const CPUState*, std::pair<uint32_t, uint32_t>>*>(user);
    return boot_state_capture_raw(a->first, a->second.first, a->second.second, buffer, capacity, size);
}

void draw_strip() {
    if (!s_panel) s_panel = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kStripW * kStripH));
    if (!s_panel) return;
    PanelImage im{s_panel, kStripW, kStripH};
    panel_fill(im, 0, 0, kStripW, kStripH, kBg);
    panel_text(im, 12, 8, "REWIND", 0xFFFFD24Du);
    char line[96];
    if (run.count > 0) {
        std::snprintf(line, sizeof line, "%d / %u   F%u", run.sel + 1, (unsigned)run.count, run.thumbs[run.sel].tick);
        panel_text(im, 120, 8, line, 0xFFE8E8E8u);
    } else {
        panel_text(im, 120, 8, "NO SNAPSHOTS YET", 0xFF888888u);
    }
    panel_fill(im, 14, 161, 16, 5, 0xFFD7DCE6u), panel_fill(im, 19, 156, 8, 15, 0xFFD7DCE6u);
    panel_text(im, 36, 159, "SEEK", 0xFFE2E5EBu);
    panel_line(im, 120, 158, 130, 168, 0xFF5FA8FFu, 3), panel_line(im, 130, 158, 120, 168, 0xFF5FA8FFu, 3);
    panel_text(im, 140, 159, "LOAD", 0xFFE2E5EBu);
    panel_disc(im, 225, 163, 8, 0xFFFF6B6Bu), panel_disc(im, 225, 163, 5, kBg);
    panel_text(im, 240, 159, "CLOSE", 0xFFE2E5EBu);
    char key[32] = "F8";
    const char* label = s_host.menu_key_label ? s_host.menu_key_label(key, sizeof key) : nullptr;
    std::snprintf(line, sizeof line, "%s MENU", label && *label ? label : "F8");
    panel_text(im, 512, 159, line, 0xFFAAAAAAu);
    for (int i = 0; i < run.count; ++i) {
        const int x = 260 + (i - run.sel) * 106;
        const bool selected = i == run.sel;
        if (x >= kStripW || x < (selected ? -120 : -96)) continue;
        if (selected) {
            panel_fill(im, x - 3, 17, 126, 96, 0xFFFFD24Du);
            panel_blit_scaled(im, x, 20, 120, 90, run.thumbs[i].px, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H);
        } else {
            const int tx = i < run.sel ? x : x + 24;
            panel_frame(im, tx - 1, 27, 98, 74, 0xFF3A3A3Au);
            panel_blit_scaled(im, tx, 28, 96, 72, run.thumbs[i].px, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H);
        }
    }
    run.panel_dirty = false;
}

}  // namespace

extern "C" {

void psx_rewind_set_host_hooks(const RewindHostHooks* hooks) { s_host = hooks ? *hooks : RewindHostHooks{}; }

void psx_rewind_set_enabled(int on) {
    st.enabled_pref = on ? 1 : 0;
    const char* sw = std::getenv("PSX_REWIND");
    if (st.enabled != -1 && !(sw && *sw)) st.enabled = on ? 1 : 0;
    if (!on) g_rewind_enabled = 0;
    else g_rewind_enabled = psx_rewind_enabled();
}

void psx_rewind_set_interval(int frames) {
    st.interval_pref = clamp_interval(frames);
    if (st.enabled != -1) st.interval = st.interval_pref;
}

void psx_rewind_set_depth(int n) {
    st.depth_pref = snap_depth(n);
    // A configured ring keeps its depth until the next game starts.
    if (st.enabled != -1 && !run.configured) st.depth = st.depth_pref;
}

int psx_rewind_interval(void) { return resolve(), st.interval; }
int psx_rewind_fmv_interval(void) { return resolve(), st.fmv_interval; }
int psx_rewind_depth(void) { return resolve(), st.depth; }

void psx_rewind_configure(uint32_t bios, uint32_t entry) {
    resolve();
    if (!st.enabled) return;
    free_run();
    run.bios = bios, run.entry = entry;
    run.ring = rbe_snap_ring_create(st.depth);
    bool ok = run.ring != nullptr;
    if (ok) {
        try {
            run.thumbs.assign((size_t)st.depth, Thumb{});
        } catch (...) {
            ok = false;
        }
    }
    if (!ok) {
        free_run();
        std::fputs("ambertide: rewind alloc failed — disabled\n", stderr);
        st.enabled = 0;
        return;
    }
    run.configured = true;
    g_rewind_enabled = 1;
    std::fprintf(stderr, "ambertide: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) — F8 / View / L3\n", st.interval,
                 st.fmv_interval, st.depth, st.interval * st.depth / 60.0);
}

int psx_rewind_enabled(void) { return resolve(), st.enabled == 1 && run.configured && run.ring; }

void psx_rewind_shutdown(void) { free_run(); }

void psx_rewind_reset(void) {
    free_run();
    st = Settings{};
    run.title_blocked = false;
}

int psx_rewind_discard_history(void) {
    const int n = run.count;
    rbe_snap_ring_clear(run.ring);
    run.count = run.sel = 0;
    run.load_pending = false;
    run.last_capture = -1;
    run.panel_dirty = true;
    refresh_poll_flag();
    return n;
}

void psx_rewind_note_frame(void) {
    if (!psx_rewind_enabled() || run.open || run.title_blocked) return;
    ++run.frame;
    int iv = st.interval;
    if (gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active())
        iv = st.fmv_interval < iv ? st.fmv_interval : iv;
    if (run.last_capture < 0 || (int64_t)run.frame - run.last_capture >= iv) run.capture_due = true;
    if (run.capture_due) refresh_poll_flag();
    else touch_ahead();
}

void psx_rewind_poll(CPUState* cpu, uint32_t pc) {
    if (!cpu || !run.configured || !run.ring || st.enabled != 1) return;
    if (run.load_pending) return load(cpu, pc);
    if (run.capture_due && !run.open && !run.title_blocked) capture(cpu, pc);
}

int psx_rewind_toggle(void) {
    if (!psx_rewind_enabled()) return notice("Rewind is off — enable it in Settings", 1800), 0;
    if (run.open) return close_strip(), 1;
    if (run.title_blocked) return notice("Rewind is off in this mode", 1500), 0;
    run.open = true;
    run.anim_dir = 1, run.anim_t0 = 0;
    run.left_was = run.right_was = run.acc_was = run.can_was = true;
    run.rep_dir = 0;
    run.sel = run.count > 0 ? run.count - 1 : 0;
    notice(run.count > 0 ? "Rewind" : "Rewind (no snaps yet)", 1200);
    run.panel_dirty = true;
    return 1;
}

int psx_rewind_cancel(void) {
    if (!run.open) return 0;
    close_strip();
    return 1;
}

int psx_rewind_accept(void) {
    if (!run.open || run.count == 0) return 0;
    run.load_pending = true;
    run.load_tick = run.thumbs[run.sel].tick;
    close_strip();
    refresh_poll_flag();
    return 1;
}

void psx_rewind_move(int d) {
    if (!run.open || run.count == 0) return;
    int n = run.sel + d;
    n = n < 0 ? 0 : (n >= run.count ? run.count - 1 : n);
    if (n != run.sel) run.sel = n, run.panel_dirty = true;
}

void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now) {
    if (!run.open) return;
    const bool can_new = cancel && !run.can_was, acc_new = accept && !run.acc_was;
    if (can_new) {
        run.can_was = true;
        psx_rewind_cancel();
        return;
    }
    if (acc_new) {
        run.acc_was = true;
        if (run.count > 0) psx_rewind_accept();
        return;
    }
    const bool l_new = left && !run.left_was, r_new = right && !run.right_was;
    run.left_was = left, run.right_was = right, run.acc_was = accept, run.can_was = cancel;
    if (l_new || r_new) {
        run.rep_dir = l_new ? -1 : 1;
        psx_rewind_move(run.rep_dir);
        run.rep_next = now + 280;
        return;
    }
    const int held = left ? -1 : (right ? 1 : 0);
    if (!held) return void(run.rep_dir = 0);
    if (held == run.rep_dir && (int32_t)(now - run.rep_next) >= 0) {
        psx_rewind_move(held);
        run.rep_next = now + 70;
    }
}

void psx_rewind_present_tick(uint32_t now) {
    if (!run.anim_dir) return;
    if (!run.anim_t0) run.anim_t0 = now ? now : 1;
    float t = (float)(now - run.anim_t0) / 180.0f;
    t = t > 1 ? 1 : (t < 0 ? 0 : t);
    const float e = 1 - (1 - t) * (1 - t);
    if (run.anim_dir > 0) {
        run.slide = e;
        if (e >= 0.999f) run.slide = 1, run.anim_dir = 0;
    } else {
        run.slide = 1 - e;
        if (run.slide <= 0.001f) run.slide = 0, run.anim_dir = 0;
    }
}

float psx_rewind_slide(void) { return run.slide; }

int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height) {
    if (run.slide <= 0.01f) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    if (run.panel_dirty || !s_panel) draw_strip();
    if (pixels) *pixels = s_panel;
    if (width) *width = kStripW;
    if (height) *height = kStripH;
    return s_panel != nullptr;
}

int psx_rewind_needs_present(void) { return run.slide > 0.01f || run.open || run.anim_dir != 0; }
int psx_rewind_is_open(void) { return run.open; }
int psx_rewind_snap_count(void) { return run.count; }
int psx_rewind_selected(void) { return run.sel; }
uint32_t psx_rewind_snap_tick(int i) { return i >= 0 && i < run.count ? run.thumbs[i].tick : 0; }
uint32_t psx_rewind_frame(void) { return run.frame; }
int psx_rewind_capture_due(void) { return run.capture_due; }
int psx_rewind_title_blocked(void) { return run.title_blocked; }

void psx_rewind_set_title_blocked(int on) {
    run.title_blocked = on != 0;
    if (on) run.capture_due = false, close_strip(), refresh_poll_flag();
}

int psx_rewind_wants_poll(void) {
    return run.configured && st.enabled == 1 && (run.load_pending || (run.capture_due && !run.open && !run.title_blocked));
}

int psx_capture_ring_save(RbeSnapRing* ring, uint32_t tick, const CPUState* cpu, uint32_t bios, uint32_t entry) {
    std::pair<const CPUState*, std::pair<uint32_t, uint32_t>> args{cpu, {bios, entry}};
    return rbe_snap_ring_capture(ring, tick, capture_fn, &args);
}

}  // extern "C"
