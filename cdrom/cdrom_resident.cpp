// Resident content and the post-load boost: a mod's resident pack completes a whole data read
// or feeds the stream's next sector at once, but only when the disc holds exactly those bytes;
// after a state load, pending drive delays are capped for a few video frames.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "cdrom/cdrom_internal.h"
#include "core/dma.h"
#include "core/psx_video_timing.h"

namespace cdrom_detail {

// State shared by the savestate functions at the end: arming sets its countdown, and each vblank
// call clamps the delays and counts down by one. The two resident entry points do not use it. They
// check that the drive is idle and the disc bytes match before changing controller state, and
// return 0 when either check fails.
ResidentBoost g_cdrom_boost;
namespace {

constexpr int32_t kBoostVblanks = 180;
constexpr uint64_t kBoostCap = 4096;

// The environment is read once and the answer cached; -1 means not read yet. Only the first
// character counts, so "1" and "10" both enable the log.
bool probe_log() {
    static int on = -1;
    if (on < 0) {
        const char* e = getenv("PSX_POST_LOAD_PROBE");
        on = e && e[0] == '1';
    }
    return on;
}

// Conditions shared by both resident entry points: a plain double-speed ReadN with nothing
// pending anywhere and the guest caught up.
bool plain_read_idle(uint32_t lba) {
    // The upper limit keeps later signed arithmetic in range: 0x7FFFFF00 + 150 still fits in
    // int32_t.
    if (!cdrom_has_disc() || lba >= iso_sector_count(g_cdrom_mount.iso_handle) || lba > 0x7FFFFF00u) return false;
    // Masking with 0xDF ignores the sector-size bit 0x20, so modes 0x80 and 0xA0 pass and every
    // other mode is refused.
    if (!g_cdrom.reading || g_cdrom.read_cmd != 0x06 || (g_cdrom.mode_reg & 0xDF) != 0x80) return false;
    if (g_cdrom.xa_stream_active || g_cdrom.cdda_playing || g_cdrom.setloc_pending) return false;
    if (read_position_lba() != (int32_t)lba) return false;
    // An unacknowledged interrupt, a queued command, unread response bytes or a running DMA means
    // the guest is still mid-exchange, and changing the sector state now would disturb it.
    if (g_cdrom.irq_flag || g_cdrom.pending_dataready || g_cdrom.pending_present_due) return false;
    if (g_cdrom.pending.active || g_cdrom.queued.valid || g_cdrom.param_count) return false;
    if (g_cdrom.response_read < g_cdrom.response_count || dma_cdrom_transfer_active()) return false;
    return true;
}

// The disc's sector must be a plain Mode 2 Form 1 data sector holding `user`.
bool disc_sector_matches(uint32_t lba, const uint8_t* user, uint8_t raw[2352]) {
    if (iso_read_raw_sector(g_cdrom_mount.iso_handle, lba, raw, 2352) <= 0) return false;
    // Both copies of the subheader must agree. The submode mask wants the data bit set and the
    // video, audio, Form 2 and real-time bits clear, while end-of-record, trigger and end-of-file
    // are ignored: 0x89 & 0x6E = 0x08 passes. On success the caller goes on to use the filled raw
    // buffer.
    if (raw[15] != 2 || memcmp(raw + 16, raw + 20, 4) != 0 || (raw[18] & 0x6E) != 0x08) return false;
    return memcmp(raw + 24, user, 2048) == 0;
}

void clamp_due(uint64_t& due) {
    uint64_t t = now();
    if (due > t + kBoostCap) due = t + kBoostCap;
}

// Delays only ever get shorter here; one already within the cap is left alone. XA streams keep
// their own pacing.
void boost_clamps(bool log) {
    uint64_t t = now();
    if (g_cdrom.pending.active && g_cdrom.pending.due > t + kBoostCap) {
        if (log) fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", g_cdrom.pending.cmd,
                         (int)(g_cdrom.pending.due - t), (int)kBoostCap);
        g_cdrom.pending.due = t + kBoostCap;
    }
    if (g_cdrom.reading && !g_cdrom.xa_stream_active && g_cdrom.read_delay > (int32_t)kBoostCap) {
        if (log) fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", g_cdrom.read_delay, (int)kBoostCap);
        g_cdrom.read_delay = (int32_t)kBoostCap;
        // The remaining delay and its absolute due time describe the same event, so both move
        // together.
        g_cdrom.timing_next_due = t + kBoostCap;
    }
    // Zero means nothing is scheduled and must stay zero.
    if (g_cdrom.pending_present_due) clamp_due(g_cdrom.pending_present_due);
}

} // namespace

void resident_reset() { psx_record_reset(g_cdrom_boost); }

} // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

int cdrom_resident_complete_read(uint32_t lba, uint32_t count, const uint8_t* last, int (*commit)(void*), void* user) {
    if (!last || count == 0 || !commit || !plain_read_idle(lba)) return 0;
    // The sum is widened to 64 bits so a large count cannot wrap past the disc-size check.
    if ((uint64_t)lba + count > iso_sector_count(g_cdrom_mount.iso_handle) || g_cdrom.fifo.pos < g_cdrom.fifo.size)
        return 0;
    uint8_t raw[2352];
    // With lba 100 and count 3, the sector compared is 102 and the read position ends at 103.
    uint32_t end = lba + count - 1;
    if (!disc_sector_matches(end, last, raw)) return 0;
    // Commit runs after every check and before any controller change, so a refusal leaves the
    // drive state as it was.
    if (!commit(user)) return 0;
    stop_reading();
    // Clears the read, seek and play bits, leaving the low five status bits.
    g_cdrom.stat_reg &= 0x1F;
    empty_ring_and_fifo();
    // The slot wraps at eight: a count of 10 lands in slot 2.
    int slot = (int)(count & 7);
    g_cdrom.ring_write = g_cdrom.ring_read = slot;
    SectorSlot& sl = g_cdrom.ring[slot];
    bool whole = g_cdrom.mode_reg & 0x20;
    if (whole) {
        memcpy(sl.data, raw + 12, kSectorBytes);
        sl.size = (int32_t)kSectorBytes;
    } else {
        memcpy(sl.data, raw + 24, 2048);
        sl.size = 2048;
    }
    // The ring slot is marked fully consumed. The FIFO copy stops after the user data: in
    // whole-sector mode that is 4 header + 8 subheader + 2048 data bytes = 2060, the same position
    // the feed path accepts as a leftover tail.
    sl.pos = sl.size;
    g_cdrom.fifo = sl;
    g_cdrom.fifo.pos = whole ? 2060 : 2048;
    g_cdrom.request_reg |= 0x80;
    memcpy(g_cdrom.last_sector_buffer, sl.data, kSectorBytes);
    g_cdrom.last_sector_lba = (int32_t)end;
    g_cdrom.last_sector_size = sl.size;
    g_cdrom.last_sector_have_raw = 1;
    g_cdrom.last_sector_mode = g_cdrom.mode_reg;
    g_cdrom.last_sector_frame = (int32_t)psx_video_timing_frame_count();
    g_cdrom.last_sector_raw_mode = raw[15];
    g_cdrom.last_sector_xa_file = raw[16];
    g_cdrom.last_sector_xa_channel = raw[17];
    g_cdrom.last_sector_xa_submode = raw[18];
    g_cdrom.last_sector_xa_coding = raw[19];
    g_cdrom.read_has_sector = 1;
    g_cdrom.source_seek_paused = 0;
    set_read_position((int32_t)(lba + count));
    g_cdrom.setloc_pending = 0;
    const uint8_t header6[6] = {raw[15], raw[16], raw[17], raw[18], raw[19], 1};
    history_sector((int32_t)end, sl.size, 1, header6, 0, 0, sl.data);
    trace('H', (int32_t)lba, (int32_t)count);
    return 1;
}

int cdrom_resident_feed_sector(uint32_t lba, const uint8_t* sector) {
    if (!sector || !plain_read_idle(lba) || g_cdrom.xa_data_end_pending || g_cdrom.cdda_data_end_pending) return 0;
    if (g_cdrom.fifo.pos < g_cdrom.fifo.size) {
        // A whole-sector reader leaves the 280 error-correction bytes of the previous sector.
        bool tail_only = g_cdrom.mode_reg == 0xA0 && g_cdrom.fifo.size == (int32_t)kSectorBytes && g_cdrom.fifo.pos == 2060 &&
                         g_cdrom.last_sector_mode == 0xA0 && g_cdrom.last_sector_have_raw == 1 &&
                         (int64_t)lba == (int64_t)g_cdrom.last_sector_lba + 1;
        if (!tail_only) return 0;
    }
    uint8_t raw[2352];
    if (!disc_sector_matches(lba, sector, raw)) return 0;
    int m, s, f;
    lba_to_msf((int32_t)lba + 150, &m, &s, &f);
    // The header address must also match. It counts from 150 sectors before LBA 0, so LBA 16
    // becomes 166, or 00:02:16 in BCD.
    if (raw[12] != to_bcd(m) || raw[13] != to_bcd(s) || raw[14] != to_bcd(f)) return 0;
    timing_open((int32_t)lba);
    deliver_read_sector_with_raw(raw);
    timing_mark(0x01);
    g_cdrom.accel_block_accum = 0;
    // A full sector period is restarted from now, so the sector after this one arrives at normal
    // pace.
    g_cdrom.read_delay = paced_period((g_cdrom.mode_reg & 0x80) ? kDoublePeriod : kSinglePeriod);
    g_cdrom.timing_next_due = now() + (uint64_t)g_cdrom.read_delay;
    trace('H', (int32_t)lba, 1);
    return 1;
}

void cdrom_accelerate_after_savestate(void) {
    g_cdrom_boost.boost_vblanks = kBoostVblanks;
    bool log = probe_log();
    boost_clamps(log);
    if (log) fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", kBoostVblanks, (int)kBoostCap);
}

void cdrom_savestate_boost_vblank(void) {
    if (g_cdrom_boost.boost_vblanks <= 0) return;
    // Clamping again on each vblank also catches delays started since the last one.
    boost_clamps(false);
    g_cdrom_boost.boost_vblanks--;
}

int cdrom_savestate_cd_wait_active(void) {
    if (g_cdrom_boost.boost_vblanks <= 0) return 0;
    // Within the window, any non-XA read counts as waiting, even when its next sector is due.
    return (g_cdrom.pending.active && g_cdrom.pending.due > now()) || (g_cdrom.reading && !g_cdrom.xa_stream_active) ? 1 : 0;
}

int cdrom_savestate_boost_vblanks_remaining(void) { return g_cdrom_boost.boost_vblanks; }

} // extern "C"
