// Drive statistics and debug rings (see cdrom_debug.h). Every ring is indexed by a 64-bit
// sequence modulo its capacity; a slot is valid only while it holds that sequence. The trace and
// the two histories (7 MiB) take memory on their first entry. Nothing here changes what the
// guest sees.
#include "cdrom/cdrom_debug.h"
#include <stdio.h>
#include <string.h>
#include <time.h>
#include "cdrom/cdrom_internal.h"
#include "core/cpu_state.h"
#include "core/guest_context.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "platform/lazy_memory.h"

// Collects what the drive did and hands it to debug callers. The trace and history functions stamp
// each event with the drive's registers and the guest's position. Timing works in stages:
// timing_open starts a record for a sector, and later calls add marks and cycles to it through the
// current, pending or interrupt sequence number. Bursts group sectors that arrive close together,
// and the stream statistics use the timing sequence to find reads that delivered nothing. The
// extern "C" functions copy, expose, clear or summarise these records.
CdromOverwriteCounts g_cd_overwrite;

const CdromOverwriteCounts* cdrom_overwrite_counts(void) { return &g_cd_overwrite; }

namespace cdrom_detail {

// Holds the sequence counters of all the rings, plus the timing and burst rings themselves; the
// three larger rings are separate lazy arrays below.
DriveDebug g_cdrom_debug;

namespace {

PsxLazyArray<CdromTraceEntry, CDROM_TRACE_CAPACITY> s_trace;
PsxLazyArray<CdromCommandHistoryEntry, CDROM_HISTORY_CAPACITY> s_commands;
PsxLazyArray<CdromSectorHistoryEntry, CDROM_HISTORY_CAPACITY> s_sectors;

// Monotonic host time, so burst durations survive a change of the system clock; the value is no
// time of day.
uint64_t wall_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

// Where the guest stood when the drive recorded something: the return address of the registered
// CPU record (0 before start-up registers one), the function running and the store in progress.
uint32_t guest_ra() { return psx_debug_cpu() ? psx_debug_cpu()->gpr[31] : 0u; }
uint32_t host_frame() { return (uint32_t)psx_video_timing_frame_count(); }

// Zero means due now, already past or never set. The far end saturates at 0x7FFFFFFF so that a
// distant due time cannot turn negative.
int32_t cycles_until(uint64_t due) {
    uint64_t t = now();
    if (due <= t) return 0;
    uint64_t d = due - t;
    return d > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)d;
}

// Resolves a remembered sequence to its record, or null if it is negative, not yet opened or
// already overwritten. After CDROM_TIMING_CAPACITY further records the slot holds a newer
// sequence, so a late mark is dropped instead of landing on the wrong sector.
CdromTimingRecord* timing_at(int64_t seq) {
    if (seq < 0 || (uint64_t)seq >= g_cdrom_debug.timing_total) return nullptr;
    CdromTimingRecord* r = &g_cdrom_debug.timing[(uint64_t)seq % CDROM_TIMING_CAPACITY];
    return r->seq == (uint64_t)seq ? r : nullptr;
}

} // namespace

// Captures the state at the moment of the call, so the caller's order matters: exec_command traces
// 'X' before clearing pending.active, and that entry still shows the response being dropped.
void trace(uint32_t kind, int32_t first, int32_t second, uint8_t extra) {
    CdromTraceEntry& e = s_trace.slot(g_cdrom_debug.trace_seq % CDROM_TRACE_CAPACITY);
    // The slot may hold an entry from an earlier lap, so it is cleared before being filled.
    e = CdromTraceEntry{};
    e.seq = g_cdrom_debug.trace_seq++;
    e.cycle = now();
    e.guest_ra = guest_ra();
    e.first = first;
    e.second = second;
    e.current_func = psx_current_function();
    e.last_store_pc = memory_last_store_pc();
    e.host_frame = host_frame();
    e.i_stat = interrupts_stat();
    e.kind = (uint8_t)kind;
    e.extra = extra;
    e.index_reg = g_cdrom.index_reg;
    e.stat_reg = g_cdrom.stat_reg;
    e.irq_enable = g_cdrom.irq_enable;
    e.irq_flag = g_cdrom.irq_flag;
    e.param_count = (uint8_t)g_cdrom.param_count;
    e.response_read = (uint8_t)g_cdrom.response_read;
    e.response_count = (uint8_t)g_cdrom.response_count;
    e.fifo_unread = g_cdrom.fifo.pos < g_cdrom.fifo.size;
    e.request_reg = g_cdrom.request_reg;
    e.mode_reg = g_cdrom.mode_reg;
    e.pending_cmd = g_cdrom.pending.cmd;
    e.pending_active = (uint8_t)g_cdrom.pending.active;
    e.reading = (uint8_t)g_cdrom.reading;
    e.read_cmd = g_cdrom.read_cmd;
    e.fifo_pos = g_cdrom.fifo.pos;
    e.fifo_size = g_cdrom.fifo.size;
    e.pending_cycles = g_cdrom.pending.active ? cycles_until(g_cdrom.pending.due) : 0;
    e.read_delay = g_cdrom.read_delay;
}

// The clear calls are needed besides the record reset because those three rings lie outside
// g_cdrom_debug. g_cd_overwrite is outside it too and keeps its counts here.
void debug_rings_reset() {
    psx_record_reset_untouched(g_cdrom_debug);  // its rings are mostly never written
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
}

// exec_command calls this last, so the register fields show the state after the command ran. By
// then param_count is already zero, which is why the parameters come in as a copy saved
// beforehand.
void history_command(uint8_t kind, uint8_t cmd, const uint8_t* params, int count, const uint8_t* resp, int resp_count) {
    CdromCommandHistoryEntry& e = s_commands.slot(g_cdrom_debug.command_seq % CDROM_HISTORY_CAPACITY);
    e = CdromCommandHistoryEntry{};
    e.seq = g_cdrom_debug.command_seq++;
    e.cycle = now();
    e.host_frame = host_frame();
    e.current_func = psx_current_function();
    e.last_store_pc = memory_last_store_pc();
    e.i_stat = interrupts_stat();
    e.kind = kind;
    e.cmd = cmd;
    // Both counts are clamped to 0..16, the most this function copies into an entry.
    count = count < 0 ? 0 : (count > 16 ? 16 : count);
    e.param_count = (uint8_t)count;
    memcpy(e.params, params, (size_t)count);
    e.stat_reg = g_cdrom.stat_reg;
    e.request_reg = g_cdrom.request_reg;
    e.irq_enable = g_cdrom.irq_enable;
    e.irq_flag = g_cdrom.irq_flag;
    e.mode_reg = g_cdrom.mode_reg;
    e.setloc_min = g_cdrom.seek_min;
    e.setloc_sec = g_cdrom.seek_sec;
    e.setloc_sect = g_cdrom.seek_sect;
    e.read_min = (uint8_t)g_cdrom.read_min;
    e.read_sec = (uint8_t)g_cdrom.read_sec;
    e.read_sect = (uint8_t)g_cdrom.read_sect;
    e.read_cmd = g_cdrom.read_cmd;
    e.reading = (uint8_t)g_cdrom.reading;
    e.pending_cmd = g_cdrom.pending.cmd;
    e.pending_active = (uint8_t)g_cdrom.pending.active;
    e.queued_cmd = g_cdrom.queued.cmd;
    e.queued_valid = (uint8_t)g_cdrom.queued.valid;
    resp_count = resp_count < 0 ? 0 : (resp_count > 16 ? 16 : resp_count);
    e.response_count = (uint8_t)resp_count;
    // A null resp is accepted: the count is kept and no bytes are copied. params has no such
    // check.
    if (resp) memcpy(e.responses, resp, (size_t)resp_count);
}

// header6 must supply six bytes, and data as many as are copied below.
void history_sector(int32_t lba, int32_t length, uint8_t raw_flag, const uint8_t* header6, uint8_t xa, uint8_t audio,
                    const uint8_t* data) {
    CdromSectorHistoryEntry& e = s_sectors.slot(g_cdrom_debug.sector_seq % CDROM_HISTORY_CAPACITY);
    e = CdromSectorHistoryEntry{};
    e.seq = g_cdrom_debug.sector_seq++;
    e.lba = lba;
    e.length = length;
    e.host_frame = host_frame();
    e.mode_reg = g_cdrom.mode_reg;
    e.raw_read = raw_flag;
    memcpy(e.header, header6, 6);
    e.decoded_xa = xa;
    e.taken_audio = audio;
    // Keeps at most the first 128 bytes: a length of 2048 stores 128, and a negative one stores
    // none. e.length still holds the length as given.
    uint16_t n = (uint16_t)(length < 128 ? (length < 0 ? 0 : length) : 128);
    e.copied = n;
    memcpy(e.data, data, n);
}

void burst_note_sector() {
    uint32_t frame = host_frame();
    // burst_count is the total ever opened, so the newest burst sits at count - 1, modulo the 128
    // slots.
    CdromBurst* b = g_cdrom_debug.burst_count ? &g_cdrom_debug.bursts[(g_cdrom_debug.burst_count - 1) % 128] : nullptr;
    // A burst goes on across gaps of up to 30 frames: after a sector in frame 100, one in frame
    // 130 joins it and one in frame 131 opens a new burst. cdrom_load_in_progress uses the same 30
    // frames, so the two limits belong together.
    if (!b || (uint64_t)b->last_frame + 30 < frame) {
        b = &g_cdrom_debug.bursts[g_cdrom_debug.burst_count++ % 128];
        *b = CdromBurst{};
        b->first_frame = frame;
        b->first_ms = wall_ms();
    }
    b->last_ms = wall_ms();
    b->last_frame = frame;
    b->sectors++;
    bool route = warm_route_active();
    // Rate and divisor are rewritten with each sector, so a burst shows those of its latest one.
    // For a warm route the rate is worked back from the period, which includes the 500-cycle
    // floor, and the divisor is shown as 0.
    b->rate = route ? (uint32_t)(kFrameCycles / warm_route_period()) : (uint32_t)g_cdrom_settings.instant_max_per_frame;
    b->divisor = route ? 0 : (uint32_t)g_cdrom.speed_divisor;
}

// Starts the record that the timing_mark calls then refer to, so it has to come before them for
// each sector.
void timing_open(int32_t lba) {
    CdromTimingRecord& r = g_cdrom_debug.timing[g_cdrom_debug.timing_total % CDROM_TIMING_CAPACITY];
    r = CdromTimingRecord{};
    r.seq = g_cdrom_debug.timing_total;
    // With no due time set, the present cycle stands in for it.
    r.due_cycle = g_cdrom.timing_next_due ? g_cdrom.timing_next_due : now();
    r.read_cycle = now();
    r.host_frame = host_frame();
    r.lba = lba;
    // The total goes up only after the slot is filled; timing_at accepts the new sequence from
    // here on.
    g_cdrom_debug.timing_current = (int64_t)g_cdrom_debug.timing_total++;
}

// Marks accumulate by OR. As the statistics read them: 0x01 data sector, 0x02 DMA refill, 0x04
// pended, 0x08 lost, 0x10 INT1 set, 0x20 raised.
void timing_mark(uint8_t marks) {
    if (CdromTimingRecord* r = timing_at(g_cdrom_debug.timing_current)) r->marks |= marks;
}

// Marks the sector that is waiting, not the current one. It has to run before timing_mark_pending
// moves the waiting sequence on, or the wrong sector is marked lost.
void timing_mark_pending_lost() {
    if (CdromTimingRecord* r = timing_at(g_cdrom_debug.timing_pending_seq)) r->marks |= 0x08;
}

// Remembers the sector whose INT1 has to wait, since timing_current may have moved to a later
// sector by the time it is delivered.
void timing_mark_pending() {
    timing_mark(0x01 | 0x04);
    g_cdrom_debug.timing_pending_seq = g_cdrom_debug.timing_current;
}

void timing_int1_set(bool from_pending) {
    int64_t seq = from_pending ? g_cdrom_debug.timing_pending_seq : g_cdrom_debug.timing_current;
    // The waiting sequence is used up here, so a second delivery cannot mark the same sector
    // again.
    if (from_pending) g_cdrom_debug.timing_pending_seq = -1;
    if (CdromTimingRecord* r = timing_at(seq)) {
        r->marks |= 0x10;
        r->int1_cycle = now();
        // Links the later raise to this sector, even if further sectors are opened in between.
        g_cdrom_debug.timing_irq_seq = seq;
    }
}

void timing_raised() {
    CdromTimingRecord* r = timing_at(g_cdrom_debug.timing_irq_seq);
    // Only the first raise is timed; repeated calls for the same INT1 leave raised_cycle alone.
    if (r && !(r->marks & 0x20)) {
        r->marks |= 0x20;
        r->raised_cycle = now();
    }
}

void stream_stats_open() {
    // A stream still open is closed first, so one replaced by a new read is judged as well.
    stream_stats_close();
    g_cdrom_debug.stream_starts++;
    g_cdrom_debug.timing_stream_starts++;
    // Remembers the timing total at the start; stream_stats_close compares against it to see
    // whether a sector was opened since.
    g_cdrom_debug.stream_open_seq = (int64_t)g_cdrom_debug.timing_total;
}

// A stream during which the timing total did not move counts as silent. Runs measure consecutive
// silent streams: silent, silent, data, silent gives silent_reads 3 and silent_run_max 2.
void stream_stats_close() {
    if (g_cdrom_debug.stream_open_seq < 0) return;
    if ((uint64_t)g_cdrom_debug.stream_open_seq == g_cdrom_debug.timing_total) {
        g_cdrom_debug.silent_reads++;
        if (++g_cdrom_debug.silent_run > g_cdrom_debug.silent_run_max) g_cdrom_debug.silent_run_max = g_cdrom_debug.silent_run;
    } else {
        g_cdrom_debug.silent_run = 0;
    }
    // With no stream open, another close returns at once and counts nothing twice.
    g_cdrom_debug.stream_open_seq = -1;
}

} // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

// Copies live state without changing it and returns the same pointer, or null for null. The cycle
// fields are distances from now, not absolute times.
CdromDebugSnapshot* cdrom_debug_snapshot(CdromDebugSnapshot* o) {
    if (!o) return nullptr;
    *o = CdromDebugSnapshot{};
    o->trace_count = g_cdrom_debug.trace_seq;
    o->index_reg = g_cdrom.index_reg;
    o->stat_reg = g_cdrom.stat_reg;
    o->request_reg = g_cdrom.request_reg;
    o->irq_enable = g_cdrom.irq_enable;
    o->irq_flag = g_cdrom.irq_flag;
    o->mode_reg = g_cdrom.mode_reg;
    o->setloc_min = g_cdrom.seek_min;
    o->setloc_sec = g_cdrom.seek_sec;
    o->setloc_sect = g_cdrom.seek_sect;
    o->pending_cmd = g_cdrom.pending.cmd;
    o->queued_cmd = g_cdrom.queued.cmd;
    o->queued_valid = (uint8_t)g_cdrom.queued.valid;
    o->queued_count = (uint8_t)g_cdrom.queued.count;
    o->disc_present = cdrom_has_disc();
    o->param_count = g_cdrom.param_count;
    o->response_read = g_cdrom.response_read;
    o->response_count = g_cdrom.response_count;
    o->fifo_pos = g_cdrom.fifo.pos;
    o->fifo_unread = g_cdrom.fifo.pos < g_cdrom.fifo.size;
    o->fifo_size = g_cdrom.fifo.size;
    o->reading = g_cdrom.reading;
    o->read_min = g_cdrom.read_min;
    o->read_sec = g_cdrom.read_sec;
    o->read_sect = g_cdrom.read_sect;
    o->read_cmd = g_cdrom.read_cmd;
    o->filter_file = g_cdrom.filter_file;
    o->filter_channel = g_cdrom.filter_channel;
    o->cd_muted = g_cdrom.cd_muted;
    o->read_delay = g_cdrom.read_delay;
    o->irq_present_cycles = cycles_until(g_cdrom.cdrom_irq_present_due);
    o->pending_active = g_cdrom.pending.active;
    o->pending_cycles = g_cdrom.pending.active ? cycles_until(g_cdrom.pending.due) : 0;
    o->pending_second = g_cdrom.pending.second;
    o->speed_divisor = g_cdrom.speed_divisor;
    o->i_stat = (int32_t)interrupts_stat();
    o->last_sector_lba = g_cdrom.last_sector_lba;
    o->last_sector_size = g_cdrom.last_sector_size;
    o->last_sector_frame = g_cdrom.last_sector_frame;
    o->last_sector_mode = g_cdrom.last_sector_mode;
    o->last_sector_have_raw = g_cdrom.last_sector_have_raw;
    o->int1_pended = g_cdrom_counts.int1_pended;
    o->int1_lost = g_cdrom_counts.int1_lost;
    o->ring_starved = g_cdrom_counts.ring_starved;
    o->ring_dropped = g_cdrom_counts.ring_dropped;
    o->accel_consumer_waits = g_cdrom_counts.accel_consumer_waits;
    o->accel_consumer_wait_cycles = g_cdrom_counts.accel_consumer_wait_cycles;
    o->pending_dataready = g_cdrom.pending_dataready;
    return o;
}

// Returns the sequence the next entry will get, and optionally the live ring. A reader finds entry
// s at s modulo the capacity and has to check that the slot still holds s.
uint64_t cdrom_debug_get_trace(const CdromTraceEntry** ring) {
    if (ring) *ring = s_trace.data();
    return g_cdrom_debug.trace_seq;
}

void cdrom_debug_clear_trace(void) {
    // Ring and counter are cleared together: with the counter alone back at 0, old slots would
    // carry sequences that are about to be used again.
    s_trace.clear();
    g_cdrom_debug.trace_seq = 0;
}

uint64_t cdrom_debug_get_command_history(const CdromCommandHistoryEntry** ring) {
    if (ring) *ring = s_commands.data();
    return g_cdrom_debug.command_seq;
}

void cdrom_debug_clear_command_history(void) {
    s_commands.clear();
    g_cdrom_debug.command_seq = 0;
}

uint64_t cdrom_debug_get_sector_history(const CdromSectorHistoryEntry** ring) {
    if (ring) *ring = s_sectors.data();
    return g_cdrom_debug.sector_seq;
}

void cdrom_debug_clear_sector_history(void) {
    s_sectors.clear();
    g_cdrom_debug.sector_seq = 0;
}

// Fills info whenever it is given, so a caller can pass a null dst to ask for the state alone. The
// return value is the number of bytes copied, 0 when the offset lies at or past the end.
uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t length, uint8_t* dst, CdromLastSectorInfo* info) {
    if (info) {
        info->fifo_unread = g_cdrom.fifo.pos < g_cdrom.fifo.size;
        info->fifo_pos = g_cdrom.fifo.pos;
        info->fifo_size = g_cdrom.fifo.size;
        info->last_sector_lba = g_cdrom.last_sector_lba;
        info->last_sector_size = g_cdrom.last_sector_size;
        info->last_sector_frame = g_cdrom.last_sector_frame;
        info->last_sector_mode = g_cdrom.last_sector_mode;
        info->last_sector_have_raw = g_cdrom.last_sector_have_raw;
    }
    // A negative size counts as empty, and the limit of kSectorBytes bounds the copy whatever size
    // was recorded.
    uint32_t size = g_cdrom.last_sector_size < 0 ? 0 : (uint32_t)g_cdrom.last_sector_size;
    if (size > kSectorBytes) size = kSectorBytes;
    if (!dst || offset > size) return 0;
    // Compares with the bytes left instead of adding offset and length, which could wrap. With
    // size 2000, offset 1950 and length 100, 50 bytes are copied.
    uint32_t n = length < size - offset ? length : size - offset;
    memcpy(dst, g_cdrom.last_sector_buffer + offset, n);
    return n;
}

uint64_t cdrom_timing_total(void) { return g_cdrom_debug.timing_total; }

int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out) {
    // A distance of exactly the capacity is the oldest record still held; anything further back
    // has been overwritten. The sequence check below then confirms the slot.
    if (!out || seq >= g_cdrom_debug.timing_total || g_cdrom_debug.timing_total - seq > CDROM_TIMING_CAPACITY) return 0;
    const CdromTimingRecord& r = g_cdrom_debug.timing[seq % CDROM_TIMING_CAPACITY];
    if (r.seq != seq) return 0;
    *out = r;
    return 1;
}

void cdrom_note_irq_overwrite(uint8_t previous, uint8_t next) {
    CdromOverwriteCounts& o = g_cd_overwrite;
    // The first overwrite is kept for good, while the last one is replaced on each call; after a
    // single overwrite both describe the same event.
    if (o.g_cd_overwrite_count++ == 0) {
        o.g_cd_overwrite_first_prev = previous;
        o.g_cd_overwrite_first_new = next;
        o.g_cd_overwrite_first_frame = host_frame();
    }
    o.g_cd_overwrite_last_prev = previous;
    o.g_cd_overwrite_last_new = next;
    o.g_cd_overwrite_last_frame = host_frame();
}

// Starts a new measuring window without emptying the ring, so sequences held elsewhere stay valid.
// The totals behind cdrom_silent_read_stats run on.
void cdrom_timing_reset(void) {
    g_cdrom_debug.timing_stream_starts = 0;
    memset(g_cdrom_counts.probe_counts, 0, sizeof g_cdrom_counts.probe_counts);
    memset(g_cdrom_counts.probe_cycles, 0, sizeof g_cdrom_counts.probe_cycles);
    g_cdrom_debug.timing_reset_seq = g_cdrom_debug.timing_total;
    g_cdrom_debug.timing_reset_cycle = now();
}

int cdrom_timing_stats_json(char* buffer, int size) {
    typedef unsigned long long ull;
    uint64_t from = g_cdrom_debug.timing_reset_seq;
    // The window starts at the last reset or at the oldest record still held, whichever is later.
    // The first comparison keeps the unsigned subtraction from wrapping while the ring is not yet
    // full.
    if (g_cdrom_debug.timing_total > CDROM_TIMING_CAPACITY && g_cdrom_debug.timing_total - CDROM_TIMING_CAPACITY > from)
        from = g_cdrom_debug.timing_total - CDROM_TIMING_CAPACITY;
    uint64_t data = 0, refills = 0, pended = 0, lost = 0, early = 0, late = 0, exact = 0;
    uint64_t bins[5] = {}, late_sum = 0, late_max = 0;
    uint64_t armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0, exp_over = 0;
    uint64_t min_due = UINT64_MAX, max_read = 0;
    for (uint64_t s = from; s < g_cdrom_debug.timing_total; ++s) {
        const CdromTimingRecord& r = g_cdrom_debug.timing[s % CDROM_TIMING_CAPACITY];
        // Skips overwritten slots and records never marked as data, so the counts below cover data
        // sectors only.
        if (r.seq != s || !(r.marks & 0x01)) continue;
        data++;
        if (r.marks & 0x02) refills++;
        if (r.marks & 0x04) pended++;
        if (r.marks & 0x08) lost++;
        if (r.read_cycle < r.due_cycle) {
            early++;
        } else {
            uint64_t diff = r.read_cycle - r.due_cycle;
            // Exact sectors go in bin 0 and add nothing to late_sum, so the average printed later
            // is taken over late sectors alone. Early ones enter neither.
            if (diff == 0) exact++, bins[0]++;
            else {
                late++;
                // The bins end at 0, 64, 1024 and 5000 cycles, with the last one open: a sector
                // 300 cycles late goes in bins[2].
                bins[diff <= 64 ? 1 : diff <= 1024 ? 2 : diff <= 5000 ? 3 : 4]++;
            }
            late_sum += diff;
            if (diff > late_max) late_max = diff;
        }
        if (r.marks & 0x10) {
            // Measured from the read, so for a pended sector it includes the time its INT1 spent
            // waiting.
            uint64_t d = r.int1_cycle - r.read_cycle;
            armed++, arm_sum += d;
            if (d > arm_max) arm_max = d;
        }
        if (r.marks & 0x20) {
            uint64_t d = r.raised_cycle - r.read_cycle;
            exposed++, exp_sum += d;
            if (d > exp_max) exp_max = d;
            // 451584 cycles is one sector at single speed: 33,868,800 CPU cycles a second divided
            // by 75 sectors.
            if (d > 451584) exp_over++;
        }
        if (r.due_cycle < min_due) min_due = r.due_cycle;
        if (r.read_cycle > max_read) max_read = r.read_cycle;
    }
    // Counts all records opened since the reset, data or not, including those the ring no longer
    // holds; the excess over the capacity is printed as dropped.
    uint64_t records = g_cdrom_debug.timing_total - g_cdrom_debug.timing_reset_seq;
    uint64_t latency = 0;
    // Sums the scheduled delays of all probes, read starts as well as pauses, seeks, motor and
    // stop.
    for (uint64_t c : g_cdrom_counts.probe_cycles) latency += c;
    if (!buffer || size <= 0) return size;
    return snprintf(
        buffer, (size_t)size,
        "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
        "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
        "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,"
        "\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
        "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
        "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
        "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,"
        "\"motor_count\":%llu,\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,"
        "\"latency_upper_cycles\":%llu",
        (ull)g_cdrom_debug.timing_stream_starts, (ull)records, (ull)(records > CDROM_TIMING_CAPACITY ? records - CDROM_TIMING_CAPACITY : 0),
        (ull)data, (ull)exact, (ull)early, (ull)late, (ull)(late ? late_sum / late : 0), (ull)late_max, (ull)bins[0],
        (ull)bins[1], (ull)bins[2], (ull)bins[3], (ull)bins[4], (ull)armed, (ull)(armed ? arm_sum / armed : 0),
        (ull)arm_max, (ull)exposed, (ull)(exposed ? exp_sum / exposed : 0), (ull)exp_max, (ull)exp_over, (ull)pended,
        (ull)lost, (ull)refills, (ull)(data ? max_read - min_due : 0), (ull)(now() - g_cdrom_debug.timing_reset_cycle),
        (ull)g_cdrom_counts.probe_counts[kProbeReadStart], (ull)g_cdrom_counts.probe_cycles[kProbeReadStart], (ull)g_cdrom_counts.probe_counts[kProbePause],
        (ull)g_cdrom_counts.probe_cycles[kProbePause], (ull)g_cdrom_counts.probe_counts[kProbeSeek], (ull)g_cdrom_counts.probe_cycles[kProbeSeek],
        (ull)g_cdrom_counts.probe_counts[kProbeMotor], (ull)g_cdrom_counts.probe_cycles[kProbeMotor], (ull)g_cdrom_counts.probe_counts[kProbeStop],
        (ull)g_cdrom_counts.probe_cycles[kProbeStop], (ull)latency);
}

// Each pointer may be null. These totals are not bound to the window that cdrom_timing_reset
// starts.
void cdrom_silent_read_stats(uint64_t* starts, uint64_t* silent, uint64_t* run_max) {
    if (starts) *starts = g_cdrom_debug.stream_starts;
    if (silent) *silent = g_cdrom_debug.silent_reads;
    if (run_max) *run_max = g_cdrom_debug.silent_run_max;
}

uint64_t cdrom_get_dataready_fires(void) { return g_cdrom_counts.dataready_fires; }

int cdrom_get_bursts(CdromBurst* out, int max) {
    if (!out || max <= 0) return 0;
    uint64_t n = g_cdrom_debug.burst_count < 128 ? g_cdrom_debug.burst_count : 128;
    if ((uint64_t)max < n) n = (uint64_t)max;
    // Newest first. With 130 bursts recorded, out[0] comes from slot 1 (129 modulo 128) and
    // out[127] from slot 2, the oldest still held.
    for (uint64_t i = 0; i < n; ++i) out[i] = g_cdrom_debug.bursts[(g_cdrom_debug.burst_count - 1 - i) % 128];
    return (int)n;
}

uint64_t cdrom_get_burst_total(void) { return g_cdrom_debug.burst_count; }

// Returns 0 and leaves frame untouched when no burst exists. The frame is that of the burst's
// latest sector, so it moves on while a load continues.
int cdrom_newest_burst_frame(uint32_t* frame) {
    if (!g_cdrom_debug.burst_count) return 0;
    if (frame) *frame = g_cdrom_debug.bursts[(g_cdrom_debug.burst_count - 1) % 128].last_frame;
    return 1;
}

} // extern "C"
