// Read streams: seek time at read start, one sector per paced period into the eight-slot ring,
// INT1 per data sector (held back while another interrupt is set), the request register that
// loads the data FIFO, and the FIFO's byte port and DMA channel-3 words.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "cdrom/cdrom_internal.h"
#include "core/dma.h"
#include "core/psx_video_timing.h"
#include "spu/spu.h"

namespace cdrom_detail {

// Sixty seconds of 75 frames make 4500 frames a minute, and 150 is the two-second lead before
// sector 0. So 0:02:16 gives 166 - 150 = 16, and a time below 0:02:00 gives a negative number.
int32_t msf_to_lba(int m, int s, int f) { return m * 4500 + s * 75 + f - 150; }

// No 150 is added here, unlike in set_read_position, so a caller wanting the absolute disc time
// adds it first. Negative input gives 0:00:00.
void lba_to_msf(int32_t v, int* m, int* s, int* f) {
    if (v < 0) v = 0;
    *m = v / 4500;
    *s = (v / 75) % 60;
    *f = v % 75;
}

// Only the two lowest decimal digits survive: 59 becomes 0x59, while 100 becomes 0x00.
uint8_t to_bcd(int v) { return (uint8_t)(((v / 10) % 10) << 4 | (v % 10)); }

int32_t read_position_lba() { return msf_to_lba(g_cdrom.read_min, g_cdrom.read_sec, g_cdrom.read_sect); }

// Inverse of read_position_lba: sector 16 becomes 166 and is stored as 0:02:16. Anything below
// -150 lands on 0:00:00.
void set_read_position(int32_t lba) {
    int32_t v = lba + 150;
    if (v < 0) v = 0;
    g_cdrom.read_min = v / 4500;
    g_cdrom.read_sec = (v / 75) % 60;
    g_cdrom.read_sect = v % 75;
}

// Carries frame into second and second into minute, so 0:59:74 steps to 1:00:00. The minute has no
// upper limit here.
void advance_read_position() {
    if (++g_cdrom.read_sect >= 75) {
        g_cdrom.read_sect = 0;
        if (++g_cdrom.read_sec >= 60) {
            g_cdrom.read_sec = 0;
            g_cdrom.read_min++;
        }
    }
}

// A held INT1 is dropped along with the timer, so present_held_dataready cannot announce a sector
// after the stop. The ring and FIFO keep their contents, and stat_reg is left as it was.
void stop_reading() {
    stream_stats_close();
    g_cdrom.reading = 0;
    g_cdrom.read_cmd = 0;
    g_cdrom.read_delay = 0;
    g_cdrom.timing_next_due = 0;
    g_cdrom.pending_dataready = 0;
    g_cdrom.pending_present_due = 0;
}

// A buffer counts as drained when pos has reached size, so zeroing both is enough and the data
// bytes may stay. Since a store advances ring_write before it writes, the next sector goes into
// slot 1.
void empty_ring_and_fifo() {
    for (auto& s : g_cdrom.ring) {
        s.size = 0;
        s.pos = 0;
    }
    g_cdrom.ring_read = g_cdrom.ring_write = 0;
    g_cdrom.fifo.size = 0;
    g_cdrom.fifo.pos = 0;
}

// Diagnostic switches, read once: set means non-empty and not starting with "0".
static bool env_switch(const char* name) {
    const char* v = getenv(name);
    return v && v[0] && v[0] != '0';
}

// The value -1 means not asked yet. The environment is read on the first call only, so a later
// change to the variable has no effect.
bool dma_trace_on() {
    static int on = -1;
    if (on < 0) on = env_switch("PSX_CD_DMA_TRACE");
    return on;
}

static bool bisect_on() {
    static int on = -1;
    if (on < 0) on = env_switch("PSX_RB_CD_BISECT");
    return on;
}

// Spreads the allowed number of sectors evenly over one video frame. A setting of zero or less
// counts as one sector per frame, and 500 cycles is the shortest period returned.
static int32_t instant_period() {
    int32_t r = g_cdrom_settings.instant_max_per_frame > 0 ? g_cdrom_settings.instant_max_per_frame : 1;
    int32_t d = kFrameCycles / r;
    return d < 500 ? 500 : d;
}

// True while XA audio is playing, or when the mode register has XA decoding (0x40) or the file and
// channel filter (0x08) switched on.
static bool audio_paced() { return g_cdrom.xa_stream_active || (g_cdrom.mode_reg & 0x48); }

// The order of the tests matters. Audio comes first and keeps the real rate, since faster sectors
// would outrun playback, and divisor 0 is caught before the division. With divisor 4 a base of
// 200,000 gives 50,000, while a base of 1,000 gives 250 and is raised to 500.
int32_t paced_period(int32_t base) {
    if (audio_paced()) return base;
    if (warm_route_active()) return warm_route_period();
    if (g_cdrom.speed_divisor == 0) return instant_period();
    int32_t d = base / g_cdrom.speed_divisor;
    return d < 500 ? 500 : d;
}

// Cycles the head needs to reach the pending Setloc target, or 0 when none is pending. It reads
// stat_reg, reading, source_seek_paused and the current read position, so it has to run before a
// new read overwrites them. It also uses up the remembered head position by clearing
// source_drive_head_valid.
int32_t implicit_read_seek_cycles() {
    if (!g_cdrom.setloc_pending) return 0;
    int64_t target = g_cdrom.setloc_lba;
    int64_t distance, time, longt;
    const bool clock = cdrom_replica(CD_REPLICA_CLOCK), head = cdrom_replica(CD_REPLICA_DRIVE);
    if (clock) head_catch_up();
    // With the motor on (bit 0x02) the distance runs from the current position. With it off, the
    // distance runs from sector 0 and 33,868,800 cycles, one second of the console's CPU clock,
    // are added for the spin-up.
    if (g_cdrom.stat_reg & 2) {
        int64_t pos = read_position_lba();
        if (pos < 0) pos = 0;
        if (clock && g_cdrom.reading) pos += 2;
        if (head && g_cdrom.source_drive_head_valid) pos = g_cdrom.source_drive_head_lba;
        distance = pos > target ? pos - target : target - pos;
        time = 20000;
        // Travel costs about 104.5 cycles a sector, so 3,000 sectors take 313,600 cycles.
        longt = distance * 1568 / 15;
    } else {
        distance = target < 0 ? -target : target;
        time = 33888800;
        longt = distance * 1568 / 15 + 33868800;
    }
    // Same as asking whether the travel reaches the 20,000-cycle minimum: 191 sectors give 299,488
    // and keep the minimum, 192 give 301,056 and switch to the computed 20,070.
    if (distance * 1568 > 299999) time = longt;
    bool dbl = g_cdrom.mode_reg & 0x80;
    // The reference drives add 0.3 s to a seek of 2,250 sectors or more; the console's log shows
    // none (a 2,400-sector seek and the first sector after it in 630,000 cycles from ReadN).
    if (distance >= 2250 && g_cdrom_replica.flags) time += 10160640;
    else if (g_cdrom.source_seek_paused) time += dbl ? 1237952 : 2475904;
    else if (head && distance >= 3 && distance <= 11) time += dbl ? 903168 : 1806336;
    // The sum is kept in 64 bits and capped here because the result is returned as a signed 32-bit
    // count. The jitter below can push it over again, hence the second cap.
    if (time > 0x7FFFFFFF) time = 0x7FFFFFFF;
    g_cdrom.source_drive_head_valid = 0;
    if (clock) {
        // The reference seek: its jitter from the tape, and no loading aid shortens it.
        time += source_clock_random(25000);
        return (int32_t)(time > 0x7FFFFFFF ? 0x7FFFFFFF : time);
    }
    // While XA audio plays the seek keeps its full length, as its sectors do in paced_period.
    if (g_cdrom.xa_stream_active) return (int32_t)time;
    if (g_cdrom.speed_divisor == 0) return instant_period();
    int64_t d = time / g_cdrom.speed_divisor;
    return (int32_t)(d < 500 ? 500 : d);
}

// Begins a new stream: works out the seek, discards everything buffered by the previous stream,
// adopts the Setloc target and arms the delay that stream_step counts down. No sector is read
// here.
void start_read_stream(uint8_t cmd) {
    // A disc already turning (motor on, not paused for a spin-up) lets the head travel while the
    // read waits for its first sector.
    const bool turning = (g_cdrom.stat_reg & 2) && !g_cdrom.source_seek_paused;
    // Must come before the lines that consume setloc_pending, rewrite stat_reg and clear
    // source_seek_paused, because the seek time depends on all three.
    int32_t seek = implicit_read_seek_cycles();
    g_cdrom.last_sector_have_raw = 0xFF;
    stream_stats_open();
    g_cdrom.read_has_sector = 0;
    g_cdrom.cdda_playing = g_cdrom.cdda_track = g_cdrom.cdda_delay = g_cdrom.cdda_data_end_pending = 0;
    g_cdrom.stat_reg &= 0x7F;
    // With the request bit off, the ordinary FIFO path hands out no data until the guest writes
    // the request register again.
    g_cdrom.request_reg &= 0x7F;
    empty_ring_and_fifo();
    g_cdrom.pending_dataready = 0;
    g_cdrom.pending_present_due = 0;
    // Old predictor history would colour the first block of the new audio, so the decoder starts
    // from zero when XA decoding is on.
    if (g_cdrom.mode_reg & 0x40) {
        xa_reset_stream();
        spu_cd_audio_reset();
    }
    // Without a pending Setloc the read carries on from wherever the position was left.
    if (g_cdrom.setloc_pending) {
        g_cdrom.read_min = g_cdrom.seek_min;
        g_cdrom.read_sec = g_cdrom.seek_sec;
        g_cdrom.read_sect = g_cdrom.seek_sect;
        g_cdrom.setloc_pending = 0;
    }
    g_cdrom.read_cmd = cmd;
    // Two single-speed periods at either speed: the console's log gives the first sector no
    // sooner at double speed (after ReadN's answer 554,000 to 1,024,000 cycles; single 668,000
    // to 984,000), the motor changing speed as the head settles. On a turning disc the seek runs
    // in that wait: the log's 2,400-sector seek back, whose travel alone is some 250,000 cycles,
    // gives its read's first sector soonest of all. A spin-up comes first.
    int32_t first = paced_period(2 * kSinglePeriod);
    // On a turning disc the longer of the two waits counts, otherwise they add up. A seek of
    // 250,000 and a first wait of 900,000 give 900,000 when turning and 1,150,000 when not.
    int64_t total = turning ? (seek > first ? seek : first) : (int64_t)first + seek;
    g_cdrom.read_delay = total > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)total;
    g_cdrom.timing_next_due = now() + (uint64_t)g_cdrom.read_delay;
    g_cdrom.reading = 1;
    g_cdrom.source_seek_paused = 0;
    // Keeps the low five status bits and shows motor plus seeking (0x42) when there is travel, or
    // motor plus reading (0x22) when there is none. stream_step swaps seeking for reading when the
    // first sector comes due.
    g_cdrom.stat_reg = (uint8_t)((g_cdrom.stat_reg & 0x1F) | (seek > 0 ? 0x42 : 0x22));
    g_cdrom_counts.probe_counts[kProbeReadStart]++;
    g_cdrom_counts.probe_cycles[kProbeReadStart] += (uint64_t)g_cdrom.read_delay;
    read_start_bisect_note(cmd);
}

void read_start_bisect_note(uint8_t cmd) {
    if (!bisect_on()) return;
    // No video-timing query reaches the drive yet: cycles since vblank print as 0.
    uint64_t t = now();
    // Both times are unsigned, so a due time already past is turned into 0 instead of wrapping to
    // a huge number.
    int present = g_cdrom.cdrom_irq_present_due > t ? (int)(g_cdrom.cdrom_irq_present_due - t) : 0;
    fprintf(stderr,
            "ambertide: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
            "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
            (unsigned long long)t, 0u, g_cdrom.read_delay, g_cdrom.mode_reg, g_cdrom.speed_divisor, cmd, read_position_lba(),
            g_cdrom.read_min, g_cdrom.read_sec, g_cdrom.read_sect, g_cdrom.irq_flag, present);
    fflush(stderr);
}

// Handles a read command that arrives while a stream is running. If no Setloc is pending, or it
// names the very position to be read next, the stream keeps its timer and buffers, the Setloc is
// consumed and the INT3 answer is queued here. A return of 0 changes nothing.
int read_continues_current_stream() {
    if (!g_cdrom.reading) return 0;
    if (g_cdrom.setloc_pending && !(g_cdrom.read_min == g_cdrom.seek_min && g_cdrom.read_sec == g_cdrom.seek_sec && g_cdrom.read_sect == g_cdrom.seek_sect))
        return 0;
    g_cdrom.setloc_pending = 0;
    clear_response();
    push_response(g_cdrom.stat_reg);
    set_irq(3, 5000);
    return 1;
}

// Returns 1, with the INT5 error answer already queued, only when every track on the disc is
// audio. A single data track, no tracks or no mounted image gives 0 and leaves the response alone.
int reject_audio_disc_data_read() {
    if (!g_cdrom_mount.iso_handle) return 0;
    int n = iso_cdda_track_count(g_cdrom_mount.iso_handle);
    if (n < 1) return 0;
    for (int t = 1; t <= n; ++t)
        if (!iso_cdda_track_is_audio(g_cdrom_mount.iso_handle, t)) return 0;
    clear_response();
    push_response(g_cdrom.stat_reg | 1);
    push_response(0x40);
    set_irq(5, 5000);
    return 1;
}

// Ends the stream from inside a sector read. Clearing reading is the signal stream_step checks
// afterwards, so that it does not arm another period.
static void auto_pause_stop() {
    stream_stats_close();
    g_cdrom.reading = 0;
    g_cdrom.read_has_sector = 0;
    g_cdrom.read_cmd = 0;
    g_cdrom.read_delay = 0;
    g_cdrom.pending_dataready = 0;
    g_cdrom.pending_present_due = 0;
}

// Records the end of an XA file for deliver_read_sector_with_raw, which turns the flag into INT4.
// With auto-pause (mode bit 0x02) the stream stops at once as well.
static void xa_end(bool applies) {
    if (!applies || cdrom_replica(CD_REPLICA_XA_EOF)) return;
    g_cdrom.xa_data_end_pending = 1;
    if (g_cdrom.mode_reg & 0x02) auto_pause_stop();
}

// Fetches one sector and routes it either to the XA decoder or into the ring. Returns 1 when it
// was stored as data and 0 when it was taken as audio. It neither raises an interrupt nor moves
// the read position; both are left to the callers.
int read_sector_at_with_raw(int m, int s, int f, const uint8_t* raw_in) {
    int32_t lba = msf_to_lba(m, s, f);
    uint8_t* raw_buf = g_cdrom_scratch.raw_sector;
    uint8_t user[2048];
    const uint8_t* raw = nullptr;
    if (raw_in) {
        raw = raw_in;
    } else if (g_cdrom_mount.iso_handle && lba >= 0 &&
               iso_read_raw_sector(g_cdrom_mount.iso_handle, (uint32_t)lba, raw_buf, 2352) > 0) {
        raw = raw_buf;
    } else if (!g_cdrom_mount.iso_handle || lba < 0 ||
               iso_read_sector(g_cdrom_mount.iso_handle, (uint32_t)lba, user, 2048) <= 0) {
        // No image, a negative address or a failed read yields a sector of zeros, so the stream
        // keeps its pace instead of stalling.
        memset(user, 0, sizeof user);
    }
    // In a raw Mode 2 sector the user data follows 12 sync bytes, 4 header bytes and 8 subheader
    // bytes, which makes 24.
    if (raw) memcpy(user, raw + 24, 2048);
    uint8_t mode = raw ? raw[15] : 0;
    uint8_t file = 0, channel = 0, submode = 0, coding = 0;
    if (raw && mode == 2) {
        file = raw[16];
        channel = raw[17];
        submode = raw[18];
        coding = raw[19];
    }
    // Submode bit 0x80 marks the end of a file and 0x04 an audio sector, and both must be set.
    bool eof_audio = (submode & 0x84) == 0x84;
    bool filter = g_cdrom.mode_reg & 0x08;
    bool match = file == g_cdrom.filter_file && channel == g_cdrom.filter_channel;
    int decoded = raw ? maybe_deliver_xa_audio(raw, lba) : 0;
    int played = decoded;
    // With the filter on, a real-time audio sector the decoder did not play is still swallowed. A
    // sector of another channel with submode 0x64 passes the 0x44 test, so it takes no ring slot
    // and raises no INT1.
    if (!played && filter && mode == 2 && (submode & 0x44) == 0x44) played = 1;
    else if (!played) xa_end(eof_audio && (!filter || match));
    int stored = 0;
    if (played) {
        if (eof_audio) xa_end(!filter || match);
        memcpy(g_cdrom.last_sector_buffer, user, 2048);
        memset(g_cdrom.last_sector_buffer + 2048, 0, kSectorBytes - 2048);
        g_cdrom.last_sector_lba = lba;
        if (g_cdrom.reading) g_cdrom.read_has_sector = 1;
        g_cdrom.last_sector_size = 2048;
        trace('s', (uint32_t)file << 24 | (uint32_t)channel << 16 | (uint32_t)submode << 8 | coding);
    } else {
        // ring_write names the newest filled slot, not the next free one, so it is advanced before
        // the store and wraps from 7 to 0.
        int slot = (g_cdrom.ring_write + 1) % kRingSlots;
        SectorSlot& sl = g_cdrom.ring[slot];
        // A slot with unread bytes is counted as dropped and then overwritten; a slow reader never
        // blocks the drive here.
        if (sl.size > sl.pos) g_cdrom_counts.ring_dropped++;
        // Cleared first because the payload may be shorter than the slot, and the copies taken
        // below cover kSectorBytes whatever the size.
        memset(sl.data, 0, sizeof sl.data);
        // Mode bit 0x20 selects everything after the sync pattern; without it only the 2,048 user
        // bytes are kept.
        if (!(g_cdrom.mode_reg & 0x20)) {
            memcpy(sl.data, user, 2048);
            sl.size = 2048;
        } else if (raw) {
            memcpy(sl.data, raw + 12, kSectorBytes);
            sl.size = kSectorBytes;
        } else {
            // Without raw bytes the header is rebuilt from the address. Sector 16 gives 166, so
            // the bytes are 00 02 16 and mode 2, then eight zero bytes stand for the subheader and
            // the user data starts at 12, 2,060 bytes in all.
            int32_t v = lba + 150;
            sl.data[0] = to_bcd(v / 4500);
            sl.data[1] = to_bcd((v / 75) % 60);
            sl.data[2] = to_bcd(v % 75);
            sl.data[3] = 2;
            memcpy(sl.data + 12, user, 2048);
            sl.size = 2060;
        }
        sl.pos = 0;
        g_cdrom.ring_write = slot;
        // The replica FIFO has a single waiting sector instead of a ring, so a newer sector
        // replaces one that was not unloaded yet.
        if (cdrom_replica(CD_REPLICA_FIFO)) {
            memcpy(g_cdrom.source_sector, sl.data, kSectorBytes);
            g_cdrom.source_sector_unloaded = (uint32_t)sl.size;
        }
        memcpy(g_cdrom.last_sector_buffer, sl.data, kSectorBytes);
        burst_note_sector();
        warm_route_count_sector();
        g_cdrom.last_sector_lba = lba;
        if (g_cdrom.reading) g_cdrom.read_has_sector = 1;
        g_cdrom.last_sector_size = sl.size;
        stored = 1;
    }
    g_cdrom.last_sector_frame = (int32_t)psx_video_timing_frame_count();
    g_cdrom.last_sector_mode = g_cdrom.mode_reg;
    g_cdrom.last_sector_raw_mode = mode;
    g_cdrom.last_sector_have_raw = raw ? 1 : 0;
    g_cdrom.last_sector_xa_file = file;
    g_cdrom.last_sector_xa_channel = channel;
    g_cdrom.last_sector_xa_submode = submode;
    g_cdrom.last_sector_xa_coding = coding;
    const uint8_t header6[6] = {mode, file, channel, submode, coding, (uint8_t)stored};
    history_sector(lba, g_cdrom.last_sector_size, raw ? 1 : 0, header6, (uint8_t)decoded,
                   played ? 1 : 0, g_cdrom.last_sector_buffer);
    trace('S', lba);
    return stored;
}

// Copies the whole slot, then marks the slot as read. Its size is kept on purpose, since
// write_request_reg checks only the size and can load the same sector again.
static void load_fifo_from(int slot) {
    SectorSlot& sl = g_cdrom.ring[slot];
    g_cdrom.fifo = sl;
    g_cdrom.fifo.pos = 0;
    sl.pos = sl.size;
}

static bool fifo_unread() { return g_cdrom.fifo.pos < g_cdrom.fifo.size; }

// Loads by itself only if the guest has the request bit set, the FIFO is drained and the slot
// still has unread bytes. A half-read FIFO is never replaced.
static void maybe_load_fifo(int slot) {
    if ((g_cdrom.request_reg & 0x80) && !fifo_unread() && g_cdrom.ring[slot].size > g_cdrom.ring[slot].pos) load_fifo_from(slot);
}

// Reads the next sector and announces it; for use when no interrupt is set. An XA end takes
// precedence and answers INT4, even if the same sector was stored. Returns 0 when the sector went
// to audio and nothing was announced.
int deliver_read_sector_with_raw(const uint8_t* raw) {
    int stored = read_sector_at_with_raw(g_cdrom.read_min, g_cdrom.read_sec, g_cdrom.read_sect, raw);
    advance_read_position();
    if (g_cdrom.xa_data_end_pending) {
        g_cdrom.xa_data_end_pending = 0;
        clear_response();
        push_response(g_cdrom.stat_reg);
        set_irq(4, 5000);
        return 1;
    }
    if (!stored) return 0;
    clear_response();
    push_response(g_cdrom.stat_reg);
    // Jumps straight to the newest sector, passing over older slots still unread.
    g_cdrom.ring_read = g_cdrom.ring_write;
    maybe_load_fifo(g_cdrom.ring_read);
    timing_int1_set(false);
    set_irq(1, 0);
    g_cdrom_counts.dataready_fires++;
    return 1;
}

// A held INT1 always means the guest is behind. A set interrupt flag does so only while no CD DMA
// is running, since a transfer shows that the guest is fetching data.
static bool guest_has_not_taken() {
    return g_cdrom.pending_dataready || (g_cdrom.irq_flag && !dma_cdrom_transfer_active());
}

// Runs the drive for the given number of cycles and reads at most one sector per call.
void stream_step(uint32_t cycles) {
    if (!g_cdrom.reading) return;
    // On a warm route the countdown stands still for as long as the guest is behind.
    if (warm_route_active() && guest_has_not_taken()) {
        g_cdrom_counts.warm_consumer_waits++;
        g_cdrom_counts.warm_consumer_wait_cycles += cycles;
        return;
    }
    bool dbl = g_cdrom.mode_reg & 0x80;
    int32_t real = dbl ? kDoublePeriod : kSinglePeriod;
    // With accelerated plain data reads the drive also waits for the guest, but accel_block_accum
    // limits the total wait to one real sector period. After that the countdown resumes and the
    // guest can miss a sector, as it could at normal speed.
    if (!g_cdrom.xa_stream_active && !(g_cdrom.mode_reg & 0x68) && g_cdrom.speed_divisor != 1 && guest_has_not_taken() &&
        g_cdrom.accel_block_accum < real) {
        g_cdrom_counts.accel_consumer_waits++;
        g_cdrom_counts.accel_consumer_wait_cycles += cycles;
        g_cdrom.accel_block_accum += (int32_t)cycles;
        return;
    }
    g_cdrom.read_delay -= (int32_t)cycles;
    if (g_cdrom.read_delay > 0) return;
    if (cdrom_replica(CD_REPLICA_CLOCK) && now() < g_cdrom.source_ready_due) {
        g_cdrom.read_delay = 0;  // the sector waits for the drive's ready time
        return;
    }
    g_cdrom.source_seek_paused = 0;
    // Clears the seeking and reading bits, then sets reading: 0x42 becomes 0x22.
    g_cdrom.stat_reg = (uint8_t)((g_cdrom.stat_reg & 0x9F) | 0x20);
    timing_open(read_position_lba());
    // Three cases follow. With no interrupt set the sector is announced now; during a CD DMA it is
    // buffered without an interrupt; otherwise its INT1 is held until the guest acknowledges.
    if (g_cdrom.irq_flag == 0) {
        if (fifo_unread()) trace('O', g_cdrom.fifo.pos);
        if (deliver_read_sector_with_raw(nullptr) && g_cdrom.irq_flag == 1) timing_mark(0x01);
    } else if (dma_cdrom_transfer_active()) {
        int stored = read_sector_at_with_raw(g_cdrom.read_min, g_cdrom.read_sec, g_cdrom.read_sect, nullptr);
        advance_read_position();
        if (stored) {
            g_cdrom.ring_read = g_cdrom.ring_write;
            // Takes effect only if the FIFO is already drained. Otherwise cdrom_dma_ready picks
            // the slot up when the transfer runs dry.
            maybe_load_fifo(g_cdrom.ring_read);
            timing_mark(0x01 | 0x02);
        }
    } else {
        int stored = read_sector_at_with_raw(g_cdrom.read_min, g_cdrom.read_sec, g_cdrom.read_sect, nullptr);
        advance_read_position();
        if (stored) {
            // Only one INT1 can be held. A second sector replaces the first, whose announcement is
            // counted as lost.
            if (g_cdrom.pending_dataready) {
                g_cdrom_counts.int1_lost++;
                trace('P', g_cdrom.last_sector_lba);
                timing_mark_pending_lost();
            }
            timing_mark_pending();
            g_cdrom.pending_dataready = 1;
            g_cdrom_counts.int1_pended++;
            // Status and slot are saved now, because both may have moved on by the time the
            // interrupt is presented. ring_read stays where it is, so the guest goes on with the
            // sector it was told about.
            g_cdrom.pending_dataready_stat = g_cdrom.stat_reg;
            g_cdrom.pending_dataready_slot = g_cdrom.ring_write;
        }
    }
    if (!g_cdrom.reading) return; // auto-pause ended the stream
    g_cdrom.accel_block_accum = 0;
    int32_t p = paced_period(real);
    // The overshoot is carried into the next period to keep the average rate. A delay of -200 plus
    // a period of 1,000 gives 800. If the overshoot exceeds a whole period, a full one starts
    // afresh.
    g_cdrom.read_delay += p;
    if (g_cdrom.read_delay <= 0) g_cdrom.read_delay = p;
    g_cdrom.timing_next_due = now() + (uint64_t)g_cdrom.read_delay;
}

// Presents the INT1 held by stream_step once its due time has come; a due time of 0 means none is
// set. If an interrupt is still set at that moment, the due time is used up but the sector stays
// held, so it needs a new due time.
void present_held_dataready() {
    if (!g_cdrom.pending_present_due || now() < g_cdrom.pending_present_due) return;
    g_cdrom.pending_present_due = 0;
    if (!g_cdrom.pending_dataready || g_cdrom.irq_flag != 0) return;
    g_cdrom.pending_dataready = 0;
    clear_response();
    push_response(g_cdrom.pending_dataready_stat);
    g_cdrom.ring_read = g_cdrom.pending_dataready_slot;
    maybe_load_fifo(g_cdrom.ring_read);
    timing_int1_set(true);
    set_irq(1, 0);
    g_cdrom_counts.dataready_fires++;
}

// The replica FIFO's request: an empty FIFO loads the sector waiting to be unloaded, or, with
// none waiting, the last sector again padded to 4,096 bytes as the reference core leaves it.
static void source_fifo_request(uint8_t v) {
    DriveState& d = g_cdrom;
    if (v & 0x80) {
        // Unread bytes remain, so a repeated request changes nothing.
        if (d.source_fifo_rd < d.source_fifo_end) return;
        d.source_fifo_rd = 0;
        if (d.source_sector_unloaded) {
            memcpy(d.source_fifo, d.source_sector, d.source_sector_unloaded);
            d.source_fifo_end = d.source_sector_unloaded;
            d.source_sector_unloaded = 0;
            // Marks the matching ring slot as read too, so that the next store into it is not
            // counted as a dropped sector.
            SectorSlot& sl = d.ring[d.ring_write];
            sl.pos = sl.size;
        } else {
            memcpy(d.source_fifo, d.source_sector, kSectorBytes);
            memset(d.source_fifo + kSectorBytes, 0, sizeof d.source_fifo - kSectorBytes);
            d.source_fifo_end = sizeof d.source_fifo;
        }
    } else if (v & 0x40) {
        // Skips four bytes without returning them and stops at the end: a position of 2,046 with
        // the end at 2,048 moves to 2,048.
        d.source_fifo_rd = d.source_fifo_rd + 4 > d.source_fifo_end ? d.source_fifo_end : d.source_fifo_rd + 4;
    } else {
        d.source_fifo_rd = d.source_fifo_end = 0;
    }
}

static bool source_fifo_on() { return cdrom_replica(CD_REPLICA_FIFO); }

// The next up-to-four bytes of the replica FIFO, little-endian, missing upper bytes 0.
static uint32_t source_fifo_word() {
    DriveState& d = g_cdrom;
    uint32_t w = 0;
    for (int i = 0; i < 4 && d.source_fifo_rd < d.source_fifo_end; ++i) w |= (uint32_t)d.source_fifo[d.source_fifo_rd++] << (8 * i);
    return w;
}

// Setting bit 0x80 fills a drained FIFO from the current slot, and clearing it throws away what is
// left.
void write_request_reg(uint8_t v) {
    g_cdrom.request_reg = v;
    if (source_fifo_on()) {
        source_fifo_request(v);
        return;
    }
    if (v & 0x80) {
        if (fifo_unread()) return;
        // Tests the size alone, not the unread bytes, so clearing and setting the bit again starts
        // the same sector from its first byte.
        if (g_cdrom.ring[g_cdrom.ring_read].size > 0) load_fifo_from(g_cdrom.ring_read);
    } else {
        g_cdrom.fifo.size = 0;
        g_cdrom.fifo.pos = 0;
    }
}

int data_fifo_has_bytes() {
    if (source_fifo_on()) return g_cdrom.source_fifo_rd < g_cdrom.source_fifo_end;
    if ((g_cdrom.request_reg & 0x80) && fifo_unread()) return 1;
    return 0;
}

// Returns 0 when nothing can be read. The starved counter then goes up if a newer sector sits in
// the ring without having been made current.
uint8_t read_data_byte() {
    if (source_fifo_on())
        return g_cdrom.source_fifo_rd < g_cdrom.source_fifo_end ? g_cdrom.source_fifo[g_cdrom.source_fifo_rd++] : 0;
    if ((g_cdrom.request_reg & 0x80) && fifo_unread()) return g_cdrom.fifo.data[g_cdrom.fifo.pos++];
    if (g_cdrom.ring_write != g_cdrom.ring_read) g_cdrom_counts.ring_starved++;
    return 0;
}

} // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

// Hands out whole words only. With fewer than four bytes left it returns 0 and leaves them in
// place for cdrom_dma_read_padded.
uint32_t cdrom_dma_read(void) {
    if (source_fifo_on()) return source_fifo_word();
    if (!(g_cdrom.request_reg & 0x80) || g_cdrom.fifo.size - g_cdrom.fifo.pos < 4) return 0;
    const uint8_t* p = g_cdrom.fifo.data + g_cdrom.fifo.pos;
    g_cdrom.fifo.pos += 4;
    uint32_t w = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    if (dma_trace_on()) trace('D', 0, (int32_t)w, 4);
    return w;
}

// Also takes a short tail and fills the missing upper bytes with 0. Remaining bytes 11 22 33 give
// 0x00332211 and move the position by three.
uint32_t cdrom_dma_read_padded(void) {
    if (source_fifo_on()) return source_fifo_word();
    if (!(g_cdrom.request_reg & 0x80)) return 0;
    int32_t left = g_cdrom.fifo.size - g_cdrom.fifo.pos;
    if (left <= 0) return 0;
    int n = left < 4 ? left : 4;
    uint32_t w = 0;
    for (int i = 0; i < n; ++i) w |= (uint32_t)g_cdrom.fifo.data[g_cdrom.fifo.pos + i] << (8 * i);
    g_cdrom.fifo.pos += n;
    if (dma_trace_on()) trace('D', 0, (int32_t)w, 4);
    return w;
}

// More than a query: during a CD DMA it refills a drained FIFO from the current slot, which lets a
// transfer go on across sectors. Ready means at least one whole word is left.
int cdrom_dma_ready(void) {
    if (source_fifo_on()) return g_cdrom.source_fifo_rd < g_cdrom.source_fifo_end;
    if (!(g_cdrom.request_reg & 0x80)) return 0;
    if (dma_cdrom_transfer_active() && !fifo_unread()) {
        SectorSlot& sl = g_cdrom.ring[g_cdrom.ring_read];
        if (sl.size > sl.pos) {
            g_cdrom.fifo = sl;
            g_cdrom.fifo.pos = 0;
            sl.pos = sl.size;
        }
    }
    int32_t left = g_cdrom.fifo.size - g_cdrom.fifo.pos;
    if (left <= 0 && g_cdrom.ring_write != g_cdrom.ring_read) g_cdrom_counts.ring_starved++;
    return left >= 4 ? 1 : 0;
}

// Rounds the size of the loaded sector up to words, whatever has already been read: 2,060 bytes
// give 515. With an empty FIFO the mode decides, 585 words for 2,340 bytes or 512 for 2,048.
uint32_t cdrom_dma_sector_word_count(void) {
    if (g_cdrom.fifo.size > 0) return (uint32_t)(g_cdrom.fifo.size + 3) / 4;
    return (g_cdrom.mode_reg & 0x20) ? 585 : 512;
}

int32_t cdrom_get_setloc_lba(void) { return g_cdrom.setloc_lba; }
int32_t cdrom_get_stream_start_lba(void) { return g_cdrom.setloc_lba; }
int32_t cdrom_get_delivered_lba(void) { return g_cdrom.last_sector_lba; }
uint64_t cdrom_get_stream_generation(void) { return g_cdrom_mount.stream_generation; }

} // extern "C"
