// Lid and disc changes: the lid-open INT5, the shell-open status while open, the close after two
// seconds; the multi-disc roster, direct image replacement, input-route tray events and the
// temporary mount used while a save state of another disc loads. Host calls run nested on the
// emulation thread.
#include <stdio.h>
#include <string.h>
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
    cd.read_has_sector = 0;
    cd.stat_reg &= 0x7F;
    stop_cdda();
    xa_reset_stream();
    spu_cd_audio_reset();
}

void lid_open_irq_arm(uint64_t timer) {
    cd.stat_reg = 0x11;
    cd.lid.timer = timer;
    cd.lid.open = 1;
    cd.lid.latch = 1;
    cd.lid_irq_pending = 1;
    present_lid_open_irq_if_ready();
}

void open_lid_for_change() {
    lid_stop_activity();
    lid_open_irq_arm(now() + kLidOpenCycles);
    trace('O', (uint32_t)kLidOpenCycles);
}

void forget_media_position() {
    empty_ring_and_fifo();
    cd.request_reg &= 0x7F;
}

} // namespace

void lid_reset() {
    cd.lid = LidState{};
    cd.lid_irq_pending = 0;
}

void present_lid_open_irq_if_ready() {
    if (!cd.lid_irq_pending || cd.irq_flag != 0) return;
    cd.stat_reg = 0x11;
    clear_response();
    push_response(0x11);
    push_response(0x08);
    set_irq(5, 5000);
    cd.lid_irq_pending = 0;
}

void process_lid_state() {
    present_lid_open_irq_if_ready();
    if (!cd.lid_irq_pending && cd.lid.open && cd.lid.timer != kNever && now() >= cd.lid.timer) {
        cd.lid.open = 0;
        cd.lid.timer = 0;
        if (cd.iso) cd.stat_reg = (uint8_t)((cd.stat_reg & 0x0C) | 0x12);
        else cd.stat_reg = (uint8_t)((cd.stat_reg & 0x0E) | 0x10);
        trace('w', cd.iso ? 1 : 0);
    }
}

} // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

void cdrom_disc_roster_set(const CdromDiscRoster* roster, int count, int selected) {
    cd.roster_count = 0;
    cd.disc_selected = 0;
    int n = count < 8 ? count : 8;
    for (int i = 0; roster && i < n; ++i) {
        const char* p = roster->paths[i];
        if (!p || strlen(p) >= sizeof cd.roster[0]) continue;
        memcpy(cd.roster[cd.roster_count], p, strlen(p) + 1);
        cd.roster_count++;
    }
    if (selected > 0 && selected <= cd.roster_count) cd.disc_selected = selected;
}

int cdrom_disc_roster_count(void) { return cd.roster_count; }
int cdrom_disc_selected(void) { return cd.disc_selected; }

const char* cdrom_disc_roster_path(int n) {
    if (n < 1 || n > cd.roster_count) return nullptr;
    return cd.roster[n - 1];
}

// The new image is opened before anything changes, so a disc that fails to open leaves the
// mounted one in place instead of a drive without disc.
int cdrom_disc_select(int n) {
    if (n < 1 || n > cd.roster_count || cd.roster[n - 1][0] == 0) return 0;
    IsoHandle fresh = iso_open(cd.roster[n - 1]);
    if (!fresh) return 0;
    open_lid_for_change();
    if (cd.iso) iso_close(cd.iso);
    cd.iso = fresh;
    forget_media_position();
    cd.stream_generation++;
    cd.disc_selected = n;
    cd.last_sector_lba = -1;
    cd.last_sector_size = 0;
    cd.setloc_lba = -1;
    warm_route_disarm();
    if (cdrom_hooks.set_disc_scope) cdrom_hooks.set_disc_scope(cd.roster_count >= 2 ? n : 0);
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
    IsoHandle old = cd.iso;
    cd.iso = fresh;
    if (four) memcpy(cd.iso_four, four, 4);
    lid_open_irq_arm(now() + kLidOpenCycles);
    trace('O', (uint32_t)kLidOpenCycles);
    if (old) iso_close(old);
    trace('W', iso_sector_count(fresh) << 8 | (uint32_t)(iso_track_count(fresh) & 0xFF));
    return 1;
}

void cdrom_route_observe(CdromRouteObservation* out) {
    if (!out) return;
    out->lid_open = cd.lid.open;
    out->media_present = cdrom_has_disc();
    out->sector_count = cd.iso ? (int32_t)iso_sector_count(cd.iso) : 0;
    out->track_count = cd.iso ? iso_track_count(cd.iso) : 0;
}

void* cdrom_route_media_handle(void) { return cd.iso; }

int cdrom_route_tray_open(void) {
    if (cd.lid.open) return 0;
    lid_stop_activity();
    lid_open_irq_arm(~0ull);
    trace('O', 0);
    return 1;
}

int cdrom_route_tray_close(void) {
    if (!cd.lid.open || !cd.iso) return 0;
    note_tray_change();
    cd.lid.open = 0;
    cd.lid.timer = 0;
    cd.stat_reg = (uint8_t)((cd.stat_reg & 0x1E) | 0x12);
    trace('C', iso_sector_count(cd.iso));
    return 1;
}

int cdrom_route_disc_select(const char* path, const uint8_t* four) {
    if (!path || !path[0] || !cd.lid.open) return 0;
    IsoHandle fresh = iso_open(path);
    if (!fresh) return 0;
    if (cd.iso) iso_close(cd.iso);
    cd.iso = fresh;
    if (four) memcpy(cd.iso_four, four, 4);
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
    if (!path || !path[0] || cd.restore_mount_open) return 0;
    IsoHandle fresh = iso_open(path);
    if (!fresh) return 0;
    cd.restore_mount_open = 1;
    cd.restore_mount_previous = cd.iso;
    memcpy(cd.restore_mount_previous_four, cd.iso_four, 4);
    cd.iso = fresh;
    if (four) memcpy(cd.iso_four, four, 4);
    else memset(cd.iso_four, 0, 4);
    return 1;
}

void cdrom_restore_mount_end(int success) {
    if (!cd.restore_mount_open) return;
    cd.restore_mount_open = 0;
    if (success) {
        if (cd.restore_mount_previous) iso_close(cd.restore_mount_previous);
        trace('W', 1);
    } else {
        if (cd.iso) iso_close(cd.iso);
        cd.iso = cd.restore_mount_previous;
        memcpy(cd.iso_four, cd.restore_mount_previous_four, 4);
    }
    cd.restore_mount_previous = nullptr;
}

void cdrom_resync_deadlines_after_restore(void) {
    cd.timing_next_due = cd.reading && cd.read_delay > 0 ? now() + (uint64_t)cd.read_delay : 0;
    lid_reset();
}

uint32_t cdrom_mounted_sector_count(void) { return cd.iso ? iso_sector_count(cd.iso) : 0; }
int cdrom_mounted_track_count(void) { return cd.iso ? iso_track_count(cd.iso) : 0; }

} // extern "C"
