// Rewind (see the header). Captures use the raw image writer into the snapshot ring, whose
// buffer exchange keeps the steady state free of allocation; memory is taken as snapshots are,
// never for the whole depth at start. The strip image is redrawn only when marked dirty.
// Emulation thread only.
#include "state/rewind.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "cdrom/cdrom.h"
#include "cop/mdec.h"
#include "core/interrupt_state.h"
#include "core/psx_cycles.h"
#include "exec/irq_delivery.h"
#include "exec/irq_service_hooks.h"
#include "exec/scheduler.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "platform/panel_raster.h"
#include "state/boot_state.h"
#include "state/rbe_snap_ring.h"
#include "state/savestate.h"

namespace {

int g_rewind_enabled = 0;

constexpr int kThumbPx = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
constexpr int kStripW = 640, kStripH = 176;
constexpr uint32_t kBg = 0xE0101218u;

struct Settings {
    int enabled_pref = -1, interval_pref = -1, depth_pref = -1;
};
// What the preferences and the PSX_REWIND_ switches decide, resolved at the first query after a
// reset (the switches are read then).
struct Resolved {
    int enabled = -1;
    int interval = 15, fmv_interval = 4, depth = 50;
};

struct Thumb {
    uint32_t tick;
    uint32_t px[kThumbPx];
};

// The game's configuration: set once when a game starts, kept by a machine reset.
struct Session {
    bool configured = false;
    uint32_t bios = 0, entry = 0;
};

// The heap blocks the history lives in, each grown as snapshots are taken: the ring's images
// (one buffer per capture), the thumbnail list (as many entries as listed, up to the depth) and
// the strip image (on its first draw).
struct Buffers {
    RbeSnapRing* ring = nullptr;
    Thumb* thumbs = nullptr;  // listed snapshots, oldest first
    int thumb_capacity = 0;
    uint32_t* panel = nullptr;  // 640 x 176
};

struct Run {
    int count = 0, sel = 0;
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
    // The ring's next buffer as touched ahead of its capture (see touch_ahead).
    size_t image_size = 0;
    const uint8_t* touch_buf = nullptr;
    size_t touched = 0;
};

Settings st;
Resolved rs;
Session session;
Buffers buf;
Run run;
RewindHostHooks s_host = {};
constexpr size_t kTouchPerFrame = 512 * 1024;

// Check points are where captures and loads happen, and the interpreter skips quiet checks: the
// save-state request flag makes the next one run while rewind has work.
void refresh_poll_flag() {
    irq_service_set_savestate_pending(savestate_pending() || psx_rewind_wants_poll());
}

void notice(const char* text, int ms) {
    if (s_host.notice) s_host.notice(text, ms);
}

// A switch's value: its number when set to one (a value past what a long holds counts as the
// largest of its sign), *given the text; false when unset or empty.
bool env_number(const char* name, long* value, bool* number, const char** given) {
    const char* v = std::getenv(name);
    if (!v || !*v) return false;
    char* end = nullptr;
    *value = std::strtol(v, &end, 10);
    *number = end != v && *end == 0;
    *given = v;
    return true;
}

// The one line that tells the player a switch's value was not taken as given.
void warn_switch(const char* name, const char* given, bool number, const char* out_of_range, int used) {
    std::fprintf(stderr, "ambertide: %s=%s is %s; using %d\n", name, given, number ? out_of_range : "not a number",
                 used);
}

// A switch whose value is a count in [lo, hi]: out of range, below lo counts as lo (a negative
// value as `negative`), above hi as hi; not a number leaves `current`. Anything not taken as
// given is said once.
int range_switch(const char* name, int lo, int hi, int negative, int current) {
    long v = 0;
    bool number = false;
    const char* given = nullptr;
    if (!env_number(name, &v, &number, &given)) return current;
    const int used = !number ? current : v < 0 ? negative : v < lo ? lo : v > hi ? hi : int(v);
    if (!number || used != v) {
        char range[32];
        std::snprintf(range, sizeof range, "outside %d to %d", lo, hi);
        warn_switch(name, given, number, range, used);
    }
    return used;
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
    if (rs.enabled != -1) return;
    const char* sw = std::getenv("PSX_REWIND");
    rs.enabled = (sw && *sw) ? (sw[0] != '0') : (st.enabled_pref > 0);
    rs.interval = range_switch("PSX_REWIND_INTERVAL", 1, 60, 60, st.interval_pref > 0 ? st.interval_pref : 15);
    rs.fmv_interval = range_switch("PSX_REWIND_FMV_INTERVAL", 1, 16, 16, 4);
    // The depth snaps to its steps, so a value between them is not taken as given either.
    rs.depth = snap_depth(st.depth_pref > 0 ? st.depth_pref : 50);
    long v = 0;
    bool number = false;
    const char* given = nullptr;
    if (!env_number("PSX_REWIND_DEPTH", &v, &number, &given)) return;
    // A negative depth is refused rather than read as the deepest ring: it names no depth at all.
    if (number && v < 0) return warn_switch("PSX_REWIND_DEPTH", given, number, "negative", rs.depth);
    if (number) rs.depth = snap_depth(v < 4 ? 4 : v > 200 ? 200 : int(v));
    if (!number || rs.depth != v) warn_switch("PSX_REWIND_DEPTH", given, number, "not one of 50, 100, 150 or 200", rs.depth);
}

// Back to unconfigured: the ring and the thumbnails are freed (the strip image stays for the
// next game); a title block set by the game or a mod outlives it.
void free_run() {
    rbe_snap_ring_destroy(buf.ring);
    std::free(buf.thumbs);
    std::free(buf.panel);
    buf.ring = nullptr, buf.thumbs = nullptr, buf.thumb_capacity = 0, buf.panel = nullptr;
    const bool blocked = run.title_blocked;
    psx_record_reset(run);
    run.title_blocked = blocked;
    session = Session{};
    g_rewind_enabled = 0;
}

void alloc_failed() {
    free_run();
    std::fputs("ambertide: rewind alloc failed — disabled\n", stderr);
    rs.enabled = 0;
}

// Room for one more listed snapshot: the list doubles as it fills, never past the depth.
bool thumb_room() {
    if (run.count < buf.thumb_capacity) return true;
    const int want = std::min(rs.depth, std::max(4, buf.thumb_capacity * 2));
    if (want <= buf.thumb_capacity) return false;
    Thumb* t = static_cast<Thumb*>(std::realloc(buf.thumbs, sizeof(Thumb) * (size_t)want));
    if (!t) return false;
    buf.thumbs = t, buf.thumb_capacity = want;
    return true;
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
    RbeSnapRing* r = buf.ring;
    if (!r || r->count >= r->depth || !run.image_size) return;
    RbeSnapSlot& sp = r->spare;
    const size_t want = (run.image_size + 65535) & ~(size_t)65535;
    if (sp.capacity < want) {
        uint8_t* p = static_cast<uint8_t*>(std::realloc(sp.data, want));
        if (!p) return;
        sp.data = p, sp.capacity = want;
    }
    if (sp.data != run.touch_buf) run.touch_buf = sp.data, run.touched = 0;
    const size_t end = std::min(want, run.touched + kTouchPerFrame);
    for (; run.touched < end; run.touched += 4096) sp.data[run.touched] = 0;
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
    Thumb* t = nullptr;
    for (int i = 0; i < run.count; ++i)
        if (buf.thumbs[i].tick == run.frame) t = &buf.thumbs[i];
    // The list grows before the image is taken, so the ring and the list never fall out of step.
    if (!t && run.count < rs.depth && !thumb_room()) return alloc_failed();
    CPUState snap = *cpu;
    snap.pc = rp;
    if (!psx_capture_ring_save(buf.ring, run.frame, &snap, session.bios, session.entry)) return;
    rbe_snap_ring_peek(buf.ring, run.frame, &run.image_size);
    if (!t) {
        if (run.count == rs.depth) {
            std::memmove(&buf.thumbs[0], &buf.thumbs[1], sizeof(Thumb) * (size_t)(run.count - 1));
            --run.count;
        }
        t = &buf.thumbs[run.count++];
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
    const uint8_t* image = rbe_snap_ring_peek(buf.ring, run.load_tick, &size);
    if (!image) return;
    CPUState snap = *cpu;
    snap.pc = rp;
    uint8_t* backup = nullptr;
    size_t backup_len = 0;
    if (!boot_state_save_buffer_raw(&snap, session.bios, session.entry, &backup, &backup_len)) return;
    if (!boot_state_load_buffer_checked(image, size, session.bios, session.entry, cpu, load_accept)) {
        boot_state_load_buffer_quiet(backup, backup_len, session.bios, session.entry, cpu);
        std::free(backup);
        return;
    }
    std::free(backup);
    const uint32_t tick = run.load_tick;
    rbe_snap_ring_drop_after(buf.ring, tick);
    int keep = 0;
    for (int i = 0; i < run.count; ++i)
        if (buf.thumbs[i].tick <= tick) {
            if (keep != i) buf.thumbs[keep] = buf.thumbs[i];
            ++keep;
        }
    run.count = keep;
    run.sel = keep > 0 ? keep - 1 : 0;
    run.frame = tick, run.last_capture = tick;
    run.panel_dirty = true;
    boot_state_resync_after_load();
    cdrom_accelerate_after_savestate();  // the drive catches up on the wait the load cut short
    if (s_host.loaded) s_host.loaded();
    notice("Rewind loaded", 1200);
    psx_scheduler_resume_at(cpu->pc);
}

int capture_fn(void* user, uint32_t, uint8_t** buffer, size_t* capacity, size_t* size) {
    const auto* a = static_cast<const std::pair<const CPUState*, std::pair<uint32_t, uint32_t>>*>(user);
    return boot_state_capture_raw(a->first, a->second.first, a->second.second, buffer, capacity, size);
}

void draw_strip() {
    if (!buf.panel) buf.panel = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kStripW * kStripH));
    if (!buf.panel) return;
    PanelImage im{buf.panel, kStripW, kStripH};
    panel_fill(im, 0, 0, kStripW, kStripH, kBg);
    panel_text(im, 12, 8, "REWIND", 0xFFFFD24Du);
    char line[96];
    if (run.count > 0) {
        std::snprintf(line, sizeof line, "%d / %u   F%u", run.sel + 1, (unsigned)run.count, buf.thumbs[run.sel].tick);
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
            panel_blit_scaled(im, x, 20, 120, 90, buf.thumbs[i].px, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H);
        } else {
            const int tx = i < run.sel ? x : x + 24;
            panel_frame(im, tx - 1, 27, 98, 74, 0xFF3A3A3Au);
            panel_blit_scaled(im, tx, 28, 96, 72, buf.thumbs[i].px, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H);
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
    if (rs.enabled != -1 && !(sw && *sw)) rs.enabled = on ? 1 : 0;
    if (!on) g_rewind_enabled = 0;
    else g_rewind_enabled = psx_rewind_enabled();
}

void psx_rewind_set_interval(int frames) {
    st.interval_pref = clamp_interval(frames);
    if (rs.enabled != -1) rs.interval = st.interval_pref;
}

void psx_rewind_set_depth(int n) {
    st.depth_pref = snap_depth(n);
    // A configured ring keeps its depth until the next game starts.
    if (rs.enabled != -1 && !session.configured) rs.depth = st.depth_pref;
}

int psx_rewind_interval(void) { return resolve(), rs.interval; }
int psx_rewind_fmv_interval(void) { return resolve(), rs.fmv_interval; }
int psx_rewind_depth(void) { return resolve(), rs.depth; }

void psx_rewind_configure(uint32_t bios, uint32_t entry) {
    resolve();
    if (!rs.enabled) return;
    free_run();
    session.bios = bios, session.entry = entry;
    // Only the slots are made now; images and thumbnails are taken as snapshots are.
    buf.ring = rbe_snap_ring_create(rs.depth);
    if (!buf.ring) return alloc_failed();
    session.configured = true;
    g_rewind_enabled = 1;
    std::fprintf(stderr, "ambertide: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) — F8 / View / L3\n", rs.interval,
                 rs.fmv_interval, rs.depth, rs.interval * rs.depth / 60.0);
}

int psx_rewind_enabled(void) { return resolve(), rs.enabled == 1 && session.configured && buf.ring; }
int psx_rewind_enabled_cached(void) { return g_rewind_enabled; }

void psx_rewind_shutdown(void) { free_run(); }

void psx_rewind_reset(void) {
    free_run();
    // A fresh process has drawn no strip yet: the strip image a test opened goes too.
    std::free(buf.panel);
    buf.panel = nullptr;
    st = Settings{};
    rs = Resolved{};
    run.title_blocked = false;
}

void psx_rewind_machine_reset(void) {
    rbe_snap_ring_clear(buf.ring);
    psx_record_reset(run);
    psx_record_reset(rs);
}

const PsxStateRecord* psx_rewind_state_records(size_t* count) {
    // The history is the host's runtime ring, never the console's: it is not saved in states and
    // a reset empties it. Its heap blocks stay allocated for the configured game (the ring's
    // images are given back), so the block record keeps its pointers.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("rewind.settings", st, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("rewind.resolved", rs, PSX_STATE_CACHE),
        PSX_STATE_RECORD("rewind.session", session, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("rewind.enabled", g_rewind_enabled, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("rewind.host", s_host, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("rewind.buffers", buf, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("rewind", run, PSX_STATE_SCRATCH),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

size_t psx_rewind_held_bytes(void) {
    return rbe_snap_ring_held_bytes(buf.ring, nullptr) + sizeof(Thumb) * (size_t)buf.thumb_capacity +
           (buf.panel ? sizeof(uint32_t) * kStripW * kStripH : 0);
}

int psx_rewind_discard_history(void) {
    const int n = run.count;
    rbe_snap_ring_clear(buf.ring);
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
    int iv = rs.interval;
    if (gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active())
        iv = rs.fmv_interval < iv ? rs.fmv_interval : iv;
    if (run.last_capture < 0 || (int64_t)run.frame - run.last_capture >= iv) run.capture_due = true;
    if (run.capture_due) refresh_poll_flag();
    else touch_ahead();
}

void psx_rewind_poll(CPUState* cpu, uint32_t pc) {
    if (!cpu || !session.configured || !buf.ring || rs.enabled != 1) return;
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
    run.load_tick = buf.thumbs[run.sel].tick;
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
    if (run.panel_dirty || !buf.panel) draw_strip();
    if (pixels) *pixels = buf.panel;
    if (width) *width = kStripW;
    if (height) *height = kStripH;
    return buf.panel != nullptr;
}

int psx_rewind_needs_present(void) { return run.slide > 0.01f || run.open || run.anim_dir != 0; }
int psx_rewind_is_open(void) { return run.open; }
int psx_rewind_snap_count(void) { return run.count; }
int psx_rewind_selected(void) { return run.sel; }
uint32_t psx_rewind_snap_tick(int i) { return i >= 0 && i < run.count ? buf.thumbs[i].tick : 0; }
uint32_t psx_rewind_frame(void) { return run.frame; }
int psx_rewind_capture_due(void) { return run.capture_due; }
int psx_rewind_title_blocked(void) { return run.title_blocked; }

void psx_rewind_set_title_blocked(int on) {
    run.title_blocked = on != 0;
    if (on) run.capture_due = false, close_strip(), refresh_poll_flag();
}

int psx_rewind_wants_poll(void) {
    return session.configured && rs.enabled == 1 && (run.load_pending || (run.capture_due && !run.open && !run.title_blocked));
}

int psx_capture_ring_save(RbeSnapRing* ring, uint32_t tick, const CPUState* cpu, uint32_t bios, uint32_t entry) {
    std::pair<const CPUState*, std::pair<uint32_t, uint32_t>> args{cpu, {bios, entry}};
    return rbe_snap_ring_capture(ring, tick, capture_fn, &args);
}

}  // extern "C"
