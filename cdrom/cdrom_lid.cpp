// Lid and disc changes: the lid-open INT5, the shell-open status while open, the close after two
// seconds; the multi-disc roster, direct image replacement, input-route tray events and the
// temporary mount used while a save state of another disc loads. Host calls run nested on the
// emulation thread.
#include <stdio.h>
#include <string.h>
#include "cdrom/cdrom_hooks_internal.h"
#include "cdrom/cdrom_internal.h"
#include "spu/spu.h"
#include "core/psx_cycles.h"

namespace cdrom_detail {

namespace {

constexpr uint64_t kNever = ~0ull;

// Host tray actions change what the drive waits for; the clock takes its next event again.
void note_tray_change() { psx_clock_note_device_changed(cdrom_cycles_to_irq); }

void lid_stop_activity() {
    note_tray_change();
    stop_reading();
    g_cdrom.read_has_sector = 0;
    // The reference drive holds a paused position until the next seek after a tray change.
    if (cdrom_replica(CD_REPLICA_CLOCK)) {
        source_cdda_clear();
        g_cdrom.source_seek_paused = 1;
    }
    g_cdrom.stat_reg &= 0x7F;
    stop_cdda();
    xa_reset_stream();
    spu_cd_audio_reset();
}

bool lid_27() { return cdrom_replica(CD_REPLICA_LID_27); }
bool tray_210() { return cdrom_replica(CD_REPLICA_LID_210); }
bool lid_242() { return cdrom_replica(CD_REPLICA_LID_242); }
bool lid_262() { return cdrom_replica(CD_REPLICA_LID_262); }
// The reference drives whose closed lid first spins the disc up for a second.
bool spin_up_model() { return lid_27() || lid_242() || lid_262(); }
// The console's lid (no reference model): its log shows status 0x12 while the opened disc still
// turns, 0x10 once it stopped, and 0x00 after the close until the disc is up to speed again.
bool console_lid() { return !spin_up_model() && !tray_210() && console_drive(); }
constexpr uint64_t kSpinUpCycles = 33868800;
// The opened disc turns down in the second a closed one takes to spin up.
constexpr uint64_t kSpinDownCycles = kSpinUpCycles;

void lid_open_irq_arm(uint64_t timer, uint8_t status = 0x11) {
    // A tray a route holds open has no close time to count the turning down from: its disc is
    // taken as stopped.
    if (console_lid()) status = (uint8_t)(0x10 | (timer != kNever ? g_cdrom.stat_reg & 0x02 : 0));
    g_cdrom.stat_reg = status;
    g_cdrom.lid.timer = timer;
    g_cdrom.lid.open = 1;
    g_cdrom.lid.latch = 1;
    g_cdrom.lid_irq_pending = 1;
    present_lid_open_irq_if_ready();
}

void open_lid_for_change() {
    lid_stop_activity();
    lid_open_irq_arm(now() + kLidOpenCycles);
    trace('O', (uint32_t)kLidOpenCycles);
}

void forget_media_position() {
    empty_ring_and_fifo();
    g_cdrom.request_reg &= 0x7F;
}

} // namespace

void lid_reset() {
    g_cdrom.lid = LidState{};
    g_cdrom.lid_irq_pending = 0;
    g_cdrom.lid_notice_pending = 0;
    g_cdrom.lid_response = 0;
}

void process_source_lid_notice() {
    if (!g_cdrom.lid_notice_pending) return;
    if (cdrom_replica(CD_REPLICA_CLOCK) && now() < g_cdrom.source_ready_due) return;
    const bool busy = g_cdrom.reading || g_cdrom.cdda_playing || (g_cdrom.stat_reg & 0x40) || g_cdrom.source_seek_paused;
    const bool owed = g_cdrom.pending.active != 0;
    g_cdrom.lid_notice_pending = 0;
    head_park();
    lid_stop_activity();
    g_cdrom_debug.timing_pending_seq = -1;
    g_cdrom.source_seek_paused = 0;
    g_cdrom.stat_reg = 0x10;
    g_cdrom.pending.active = 0;
    if (busy || owed) {
        g_cdrom.lid_irq_pending = 1;
        g_cdrom.lid_response = busy ? 0x16 : 0x14;
    }
    present_lid_open_irq_if_ready();
}

bool lid_spinning_up() { return (spin_up_model() || console_lid()) && !g_cdrom.lid.open && g_cdrom.lid.timer != 0; }

namespace {

// The disc spun up: the drive starts over without a sector or a head position.
void finish_spin_up() {
    g_cdrom.stat_reg |= 2;
    g_cdrom.lid.timer = 0;
    empty_ring_and_fifo();
    g_cdrom.request_reg &= 0x7F;
    g_cdrom.last_sector_lba = -1;
    head_rest();
}

}  // namespace

void lid_motor_catch_up() {
    if (!console_lid()) return;
    if (g_cdrom.lid.open && g_cdrom.lid.timer != kNever && now() + kSpinDownCycles >= g_cdrom.lid.timer)
        g_cdrom.stat_reg &= 0xFD;
    if (lid_spinning_up() && now() >= g_cdrom.lid.timer) finish_spin_up();
}

void present_lid_open_irq_if_ready() {
    if (!g_cdrom.lid_irq_pending || g_cdrom.irq_flag != 0) return;
    if (tray_210() && cdrom_replica(CD_REPLICA_CLOCK) && now() < g_cdrom.source_ready_due) return;
    uint8_t e = 0x11;
    if (lid_27()) e = 0x10;
    else if (lid_262() || lid_242()) e = (g_cdrom.stat_reg & 2) ? 0x16 : 0x14;
    // The console's interrupt carries the error bit alone ("Got IRQ 5, status 0x01") and leaves
    // the status as the open lid made it.
    if (console_lid()) e = 0x01;
    else g_cdrom.stat_reg = e;
    clear_response();
    push_response(tray_210() ? g_cdrom.lid_response : e);
    push_response(0x08);
    set_irq(5, 5000);
    g_cdrom.lid_irq_pending = 0;
    g_cdrom.lid_notice_pending = 0;
    g_cdrom.lid_response = 0;
    if (lid_242()) g_cdrom.stat_reg = 0x10;
}

void process_lid_state() {
    // A shut lid with no timer, notice or interrupt owed: every step below has nothing to do
    // (the drive's step comes here twice each time).
    if (!g_cdrom.lid_notice_pending && !g_cdrom.lid_irq_pending && !g_cdrom.lid.open && g_cdrom.lid.timer == 0) return;
    process_source_lid_notice();
    lid_motor_catch_up();
    if (lid_spinning_up() && now() >= g_cdrom.lid.timer) finish_spin_up();
    present_lid_open_irq_if_ready();
    if (!g_cdrom.lid_irq_pending && g_cdrom.lid.open && g_cdrom.lid.timer != kNever && now() >= g_cdrom.lid.timer) {
        g_cdrom.lid.open = 0;
        g_cdrom.lid.timer = 0;
        if (spin_up_model()) {
            g_cdrom.lid.timer = now() + kSpinUpCycles;
            g_cdrom.stat_reg = (g_cdrom.stat_reg & 0x08) ? 0x18 : 0x10;
        } else if (g_cdrom_mount.iso_handle && console_lid()) {
            g_cdrom.lid.timer = now() + kSpinUpCycles;
            g_cdrom.stat_reg = (uint8_t)((g_cdrom.stat_reg & 0x0C) | 0x10);
        } else if (g_cdrom_mount.iso_handle) {
            g_cdrom.stat_reg = (uint8_t)((g_cdrom.stat_reg & 0x0C) | 0x12);
        } else {
            g_cdrom.stat_reg = (uint8_t)((g_cdrom.stat_reg & 0x0E) | 0x10);
        }
        trace('w', g_cdrom_mount.iso_handle ? 1 : 0);
    }
}

} // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

void cdrom_disc_roster_set(const CdromDiscRoster* roster, int count, int selected) {
    g_cdrom_media.roster_count = 0;
    g_cdrom_media.disc_selected = 0;
    int n = count < 8 ? count : 8;
    for (int i = 0; roster && i < n; ++i) {
        const char* p = roster->paths[i];
        if (!p || strlen(p) >= sizeof g_cdrom_media.roster[0]) continue;
        memcpy(g_cdrom_media.roster[g_cdrom_media.roster_count], p, strlen(p) + 1);
        g_cdrom_media.roster_count++;
    }
    if (selected > 0 && selected <= g_cdrom_media.roster_count) g_cdrom_media.disc_selected = selected;
}

int cdrom_disc_roster_count(void) { return g_cdrom_media.roster_count; }
int cdrom_disc_selected(void) { return g_cdrom_media.disc_selected; }

const char* cdrom_disc_roster_path(int n) {
    if (n < 1 || n > g_cdrom_media.roster_count) return nullptr;
    return g_cdrom_media.roster[n - 1];
}

// The new image is opened before anything changes, so a disc that fails to open leaves the
// mounted one in place instead of a drive without disc.
int cdrom_disc_select(int n) {
    if (n < 1 || n > g_cdrom_media.roster_count || g_cdrom_media.roster[n - 1][0] == 0) return 0;
    IsoHandle fresh = iso_open(g_cdrom_media.roster[n - 1]);
    if (!fresh) return 0;
    open_lid_for_change();
    if (g_cdrom_mount.iso_handle) iso_close(g_cdrom_mount.iso_handle);
    g_cdrom_mount.iso_handle = fresh;
    forget_media_position();
    g_cdrom_mount.stream_generation++;
    g_cdrom_media.disc_selected = n;
    g_cdrom.last_sector_lba = -1;
    g_cdrom.last_sector_size = 0;
    g_cdrom.setloc_lba = -1;
    warm_route_disarm();
    if (cdrom_hooks.set_disc_scope) cdrom_hooks.set_disc_scope(g_cdrom_media.roster_count >= 2 ? n : 0);
    trace('M', (uint32_t)n);
    return 1;
}

void debug_force_cd_reinsert(void) { open_lid_for_change(); }

int cdrom_replace_disc(const char* path, const uint8_t* four) {
    if (!path || !path[0]) return 0;
    IsoHandle fresh = iso_open(path);
    if (!fresh) return 0;
    lid_stop_activity();
    forget_media_position();
    IsoHandle old = g_cdrom_mount.iso_handle;
    g_cdrom_mount.iso_handle = fresh;
    if (four) memcpy(g_cdrom_media.iso_four, four, 4);
    lid_open_irq_arm(now() + kLidOpenCycles);
    trace('O', (uint32_t)kLidOpenCycles);
    if (old) iso_close(old);
    trace('W', iso_sector_count(fresh) << 8 | (uint32_t)(iso_track_count(fresh) & 0xFF));
    return 1;
}

void cdrom_route_observe(CdromRouteObservation* out) {
    if (!out) return;
    out->lid_open = g_cdrom.lid.open;
    out->media_present = cdrom_has_disc();
    out->sector_count = g_cdrom_mount.iso_handle ? (int32_t)iso_sector_count(g_cdrom_mount.iso_handle) : 0;
    out->track_count = g_cdrom_mount.iso_handle ? iso_track_count(g_cdrom_mount.iso_handle) : 0;
}

void* cdrom_route_media_handle(void) { return g_cdrom_mount.iso_handle; }

int cdrom_route_tray_open(void) {
    if (g_cdrom.lid.open) return 0;
    head_catch_up();
    const bool motor = (g_cdrom.stat_reg & 2) != 0;
    if (tray_210()) {
        // The drive notices the opened tray at its next ready time.
        note_tray_change();
        g_cdrom.lid.open = 1;
        g_cdrom.lid.latch = 1;
        g_cdrom.lid.timer = kNever;
        g_cdrom.lid_notice_pending = 1;
        trace('O', 0);
        return 1;
    }
    lid_stop_activity();
    if (lid_27()) {
        // This drive raises no interrupt for the opened tray.
        g_cdrom.pending.active = 0;
        g_cdrom.stat_reg = 0x10;
        g_cdrom.lid.timer = kNever;
        g_cdrom.lid.open = 1;
        g_cdrom.lid.latch = 1;
    } else if (lid_262() || lid_242()) {
        head_park();
        if (lid_242()) g_cdrom.pending.active = 0;
        lid_open_irq_arm(kNever, motor ? 0x16 : 0x14);
    } else {
        lid_open_irq_arm(kNever);
    }
    trace('O', 0);
    return 1;
}

int cdrom_route_tray_close(void) {
    if (!g_cdrom.lid.open || !g_cdrom_mount.iso_handle) return 0;
    note_tray_change();
    g_cdrom.lid.open = 0;
    g_cdrom.lid.timer = 0;
    g_cdrom.lid_notice_pending = 0;
    g_cdrom.stat_reg = (uint8_t)((g_cdrom.stat_reg & 0x1E) | 0x12);
    if (console_lid()) {
        g_cdrom.stat_reg = (uint8_t)((g_cdrom.stat_reg & 0x0C) | 0x10);
        g_cdrom.lid.timer = now() + kSpinUpCycles;
    }
    if (spin_up_model()) {
        g_cdrom.stat_reg = (g_cdrom.stat_reg & 0x08) ? 0x18 : 0x10;
        g_cdrom.lid.timer = now() + kSpinUpCycles;
    }
    trace('C', iso_sector_count(g_cdrom_mount.iso_handle));
    return 1;
}

int cdrom_route_disc_select(const char* path, const uint8_t* four) {
    if (!path || !path[0] || !g_cdrom.lid.open) return 0;
    IsoHandle fresh = iso_open(path);
    if (!fresh) return 0;
    if (g_cdrom_mount.iso_handle) iso_close(g_cdrom_mount.iso_handle);
    g_cdrom_mount.iso_handle = fresh;
    if (four) memcpy(g_cdrom_media.iso_four, four, 4);
    trace('W', iso_sector_count(fresh) << 8 | (uint32_t)(iso_track_count(fresh) & 0xFF));
    return 1;
}

int cdrom_route_apply_event(int type, const char* path, const uint8_t* four, char* message, size_t size) {
    int ok = 0;
    const char* text = "unsupported route event";
    if (type == 2) {
        ok = cdrom_route_tray_open();
        text = "tray open failed";
    } else if (type == 3) {
        ok = cdrom_route_tray_close();
        text = "tray close failed";
    } else if (type == 4 && path && path[0]) {
        ok = cdrom_route_disc_select(path, four);
        text = "disc select failed";
    }
    if (!ok && message && size > 0) snprintf(message, size, "%s", text);
    return ok;
}

int cdrom_restore_mount_begin(const char* path, const uint8_t* four) {
    if (!path || !path[0] || g_cdrom_media.restore_mount_open) return 0;
    IsoHandle fresh = iso_open(path);
    if (!fresh) return 0;
    g_cdrom_media.restore_mount_open = 1;
    g_cdrom_mount.restore_mount_previous = g_cdrom_mount.iso_handle;
    memcpy(g_cdrom_media.restore_mount_previous_four, g_cdrom_media.iso_four, 4);
    g_cdrom_mount.iso_handle = fresh;
    if (four) memcpy(g_cdrom_media.iso_four, four, 4);
    else memset(g_cdrom_media.iso_four, 0, 4);
    return 1;
}

void cdrom_restore_mount_end(int success) {
    if (!g_cdrom_media.restore_mount_open) return;
    g_cdrom_media.restore_mount_open = 0;
    if (success) {
        if (g_cdrom_mount.restore_mount_previous) iso_close(g_cdrom_mount.restore_mount_previous);
        trace('W', 1);
    } else {
        if (g_cdrom_mount.iso_handle) iso_close(g_cdrom_mount.iso_handle);
        g_cdrom_mount.iso_handle = g_cdrom_mount.restore_mount_previous;
        memcpy(g_cdrom_media.iso_four, g_cdrom_media.restore_mount_previous_four, 4);
    }
    g_cdrom_mount.restore_mount_previous = nullptr;
}

int cdrom_disc_set_selected(int n) {
    if (n < 1 || n > g_cdrom_media.roster_count) return 0;
    g_cdrom_media.disc_selected = n;
    return 1;
}

void cdrom_resync_deadlines_after_restore(void) {
    g_cdrom.timing_next_due = g_cdrom.reading && g_cdrom.read_delay > 0 ? now() + (uint64_t)g_cdrom.read_delay : 0;
    lid_reset();
}

uint32_t cdrom_mounted_sector_count(void) {
    return g_cdrom_mount.iso_handle ? iso_sector_count(g_cdrom_mount.iso_handle) : 0;
}
int cdrom_mounted_track_count(void) { return g_cdrom_mount.iso_handle ? iso_track_count(g_cdrom_mount.iso_handle) : 0; }

} // extern "C"
