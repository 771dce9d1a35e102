// Drive registers and interrupt delivery: the banked byte registers, the one-slot command queue,
// the single interrupt slot presented on line 2, the clock hooks and start-up. The command engine,
// stream, audio and lid live in their own files and share the state record of cdrom_internal.h.
#include <string.h>
#include "cdrom/cdrom_debug.h"
#include "cdrom/cdrom_hooks_internal.h"
#include "cdrom/cdrom_internal.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "spu/spu.h"

namespace cdrom_detail {

// State is split by lifetime. cdrom_init resets this record, the counts and the scratch buffers,
// but leaves g_cdrom_media and g_cdrom_settings alone and replaces the handle in g_cdrom_mount
// only when it is given a path. A new field belongs in the record whose reset it should share.
DriveState g_cdrom;
DriveCounts g_cdrom_counts;
DriveMedia g_cdrom_media;
DriveSettings g_cdrom_settings;
DriveMount g_cdrom_mount;
DriveScratch g_cdrom_scratch;

uint64_t now() { return psx_get_cycle_count(); }

// Appends behind whatever is already there and drops bytes past the sixteenth. A new answer
// therefore starts with clear_response, or it would follow the previous one.
void push_response(uint8_t b) {
    if (g_cdrom.response_count < 16) g_cdrom.response_fifo[g_cdrom.response_count++] = b;
}

void clear_response() {
    g_cdrom.response_read = 0;
    g_cdrom.response_count = 0;
}

// Sets the single interrupt; callers have checked that the slot is free.
void set_irq(uint8_t type, uint64_t delay) {
    if (cdrom_replica(CD_REPLICA_CLOCK)) {
        // Under the source clock every interrupt is presentable at once.
        delay = 0;
        g_cdrom.source_ready_due = 0;
    }
    // Rewinds only the read index. The bytes and their count stay, so an answer pushed before this
    // call is read from its first byte.
    g_cdrom.response_read = 0;
    // The slot should be free here; a code the guest never acknowledged is lost, and counted.
    if (g_cdrom.irq_flag != 0) cdrom_note_irq_overwrite(g_cdrom.irq_flag, type);
    g_cdrom.irq_flag = type;
    g_cdrom.cdrom_irq_generation++;
    // Dropping the latch lets present raise the line again for this new code. With the old latch
    // still set, the guest would not be told of it.
    g_cdrom.cdrom_intc_request_latched = 0;
    // The call to fire_cdrom_irq below delivers at once when the delay is 0. Otherwise it returns
    // early and a later drive_step delivers: set at cycle 100000 with delay 5000, the code is held
    // until cycle 105000.
    g_cdrom.cdrom_irq_present_due = now() + delay;
    trace('I', type);
    fire_cdrom_irq();
}

static void present(bool traced) {
    if (g_cdrom.irq_flag == 0) return;
    uint64_t t = now();
    if (t < g_cdrom.cdrom_irq_present_due || g_cdrom.cdrom_intc_request_latched) return;
    // While the probe answers nonzero, delivery is put off, but only until kFrameCycles after the
    // due time. From then on the interrupt goes out whatever the probe says.
    if (g_cdrom_settings.exception_probe && g_cdrom_settings.exception_probe() &&
        t < g_cdrom.cdrom_irq_present_due + kFrameCycles)
        return;
    // A masked code returns without setting the latch, so it stays in the slot and can still be
    // raised once the guest enables it. Code 4 with enable 3 gives 4 & 3 & 7 = 0 and waits.
    if ((g_cdrom.irq_flag & g_cdrom.irq_enable & 7) == 0) {
        if (traced) trace('f', g_cdrom.irq_flag);
        return;
    }
    psx_irq_raise(2, g_cdrom.irq_flag);
    g_cdrom.cdrom_intc_request_latched = 1;
    g_cdrom.cdrom_intc_latched_generation = g_cdrom.cdrom_irq_generation;
    trace('F', g_cdrom.irq_flag);
    if (g_cdrom.irq_flag == 1) timing_raised();
}

void present_cdrom_irq() { present(false); }
void fire_cdrom_irq() { present(true); }

// Without the clock model a command runs at once if the interrupt slot is free, and otherwise
// waits for the guest to acknowledge. With that model it goes to source_queue_command in either
// case.
static void write_command(uint8_t cmd) {
    if (cdrom_replica(CD_REPLICA_CLOCK)) return source_queue_command(cmd);
    if (g_cdrom.irq_flag == 0) {
        exec_command(cmd);
        return;
    }
    queue_command(cmd);
}

// There is one slot, so a command written while another waits replaces it. The parameters are
// copied out and the FIFO count cleared, which lets the guest write parameters for a later command
// without changing the queued ones.
void queue_command(uint8_t cmd) {
    g_cdrom.queued.cmd = cmd;
    g_cdrom.queued.count = g_cdrom.param_count < 0 ? 0 : (g_cdrom.param_count > 16 ? 16 : g_cdrom.param_count);
    memcpy(g_cdrom.queued.params, g_cdrom.param_fifo, (size_t)g_cdrom.queued.count);
    g_cdrom.queued.valid = 1;
    g_cdrom.param_count = 0;
    trace('Q', cmd);
    history_command(0x51, cmd, g_cdrom.queued.params, g_cdrom.queued.count, nullptr, 0);
}

// Each 1 among the low five bits of `v` clears the same flag bit. Writing 0x1F over code 3 frees
// the slot; writing 2 over it leaves 1, so the slot stays taken and the latch stays set.
static void acknowledge(uint8_t v) {
    uint8_t old = g_cdrom.irq_flag;
    g_cdrom.irq_flag = (uint8_t)(g_cdrom.irq_flag & ~(v & 0x1F));
    const bool clock = cdrom_replica(CD_REPLICA_CLOCK);
    // Runs only on the change from occupied to empty, so an acknowledge with nothing pending
    // neither restarts the ready time nor offers the slot to the lid. The lid interrupt gets its
    // chance before the pending response and the queued command below.
    if ((old & 0x1F) && !(g_cdrom.irq_flag & 0x1F)) {
        g_cdrom.cdrom_intc_request_latched = 0;
        if (clock) g_cdrom.source_ready_due = now() + 2000;
        present_lid_open_irq_if_ready();
    }
    if (v & 0x40) g_cdrom.param_count = 0;
    // Zero means no presentation time is set. Testing for it keeps a repeated acknowledge from
    // pushing back a delay that is already running.
    if (g_cdrom.pending_dataready && g_cdrom.pending_present_due == 0) g_cdrom.pending_present_due = now() + (clock ? 2000 : 500);
    process_pending();
    try_execute_queued_command();
}

// True when every part of the drive's step would return at its first test: shut lid with no
// timer or notice, no interrupt to present, no response, command, sector read or audio due, and
// no replica model stepping on its own. Derived from the state itself, so no writer has to keep
// it; the step then has nothing to do (no counter moves while idle). Inline: the step runs
// about 19,000 times a demo run.
static inline bool idle_now() {
    // cdrom_advance skips the whole step on this answer, so any new state that gives drive_step
    // work to do must be tested here too, or that work would stall while the rest of the drive is
    // quiet.
    const DriveState& d = g_cdrom;
    const uint32_t parts = (uint32_t)d.lid_notice_pending | (uint32_t)d.lid_irq_pending | d.lid.open |
                           (uint32_t)d.pending.active | (uint32_t)d.queued.valid | (uint32_t)d.reading |
                           (uint32_t)d.cdda_playing | (uint32_t)d.cdda_data_end_pending | (uint32_t)d.xa_data_end_pending |
                           (g_cdrom_replica.flags & ((1u << CD_REPLICA_CLOCK) | (1u << CD_REPLICA_CDDA)));
    // An interrupt is quiet when it is masked or already raised. Code 3 with enable 0x1F keeps the
    // step running until present sets the latch; after that, waiting for the guest's acknowledge
    // needs no steps.
    const bool quiet_irq = (d.irq_flag & d.irq_enable & 7) == 0 || d.cdrom_intc_request_latched;
    return parts == 0 && (d.lid.timer | d.pending_present_due) == 0 && quiet_irq;
}

bool step_idle() { return idle_now(); }

// `cycles` goes only to the two stream steps; present compares its deadline with now() instead.
// The queued command is tried before the streams without the clock model, and after them and
// source_reset_step with it.
void drive_step(uint32_t cycles) {
    const bool clock = cdrom_replica(CD_REPLICA_CLOCK);
    process_lid_state();
    present_cdrom_irq();
    process_pending();
    if (!clock) try_execute_queued_command();
    present_held_dataready();
    stream_step(cycles);
    process_cdda_stream(cycles);
    // The end-of-data notice waits for a free slot, because clearing the response earlier would
    // destroy an answer the guest has yet to read. The flag is dropped first so the notice is sent
    // once.
    if (g_cdrom.xa_data_end_pending && g_cdrom.irq_flag == 0) {
        g_cdrom.xa_data_end_pending = 0;
        clear_response();
        push_response(g_cdrom.stat_reg);
        set_irq(4, 5000);
    }
    process_lid_state();
    if (clock) {
        source_reset_step();
        try_execute_queued_command();
    }
    present_cdrom_irq();
}

} // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

CdromHooks cdrom_hooks;

void cdrom_set_hooks(const CdromHooks* hooks) { cdrom_hooks = hooks ? *hooks : CdromHooks{}; }

static uint32_t read_register(uint32_t addr) {
    switch (addr) {
    // Builds the status byte from live state. With index 1, no parameters, one unread response
    // byte, no data and no queued command it is 1 + 0x08 + 0x10 + 0x20 = 0x39.
    case 0x1F801800u: {
        uint32_t v = g_cdrom.index_reg & 3u;
        if (g_cdrom.param_count == 0) v |= 0x08;
        if (g_cdrom.param_count < 16) v |= 0x10;
        if (g_cdrom.response_read < g_cdrom.response_count) v |= 0x20;
        if (data_fifo_has_bytes()) v |= 0x40;
        if (g_cdrom.queued.valid) v |= 0x80;
        return v;
    }
    case 0x1F801801u:
        // Reading consumes a byte. Past the last one the register returns 0 and the index stays
        // put, so the 0x20 status bit remains clear.
        if (g_cdrom.response_read < g_cdrom.response_count) return g_cdrom.response_fifo[g_cdrom.response_read++];
        return 0;
    case 0x1F801802u: return read_data_byte();
    case 0x1F801803u:
        // Only bit 0 of the index matters here: banks 1 and 3 give the flag with the top three
        // bits set, so code 3 reads as 0xE3, while banks 0 and 2 give the enable mask.
        if (g_cdrom.index_reg & 1) return (uint32_t)g_cdrom.irq_flag | 0xE0u;
        return g_cdrom.irq_enable;
    default: return 0;
    }
}

uint32_t cdrom_read(uint32_t addr) {
    // Read once and keep the value for the trace, since a second call would take another byte from
    // the response or data FIFO.
    uint32_t v = read_register(addr);
    trace('R', (int32_t)addr, (int32_t)v);
    return v;
}

void cdrom_write(uint32_t addr, uint32_t value) {
    uint8_t v = (uint8_t)value;
    trace('W', (int32_t)addr, v);
    int idx = g_cdrom.index_reg;
    switch (addr) {
    case 0x1F801800u: g_cdrom.index_reg = v & 3; break;
    case 0x1F801801u:
        if (idx == 0) write_command(v);
        else if (idx == 3) g_cdrom.cd_pending_vol[3] = v;
        break;
    case 0x1F801802u:
        if (idx == 0) {
            if (cdrom_replica(CD_REPLICA_CLOCK)) source_check_parameter_write();
            if (g_cdrom.param_count < 16) g_cdrom.param_fifo[g_cdrom.param_count++] = v;
        } else if (idx == 1) {
            // Enabling a held code does not raise it here. idle_now stops reporting idle, and the
            // next cdrom_advance presents it once it is due.
            g_cdrom.irq_enable = v & 0x1F;
        } else if (idx == 2) {
            // Volume bytes are only staged, at entries 0 and 1 from bank 2 and entries 2 and 3
            // from bank 3. A bank 3 write to 0x1F801803 with bit 0x20 copies all four together, so
            // a half-written matrix is not heard.
            g_cdrom.cd_pending_vol[0] = v;
        } else {
            g_cdrom.cd_pending_vol[2] = v;
        }
        break;
    case 0x1F801803u:
        if (idx == 0) write_request_reg(v);
        else if (idx == 1) acknowledge(v);
        else if (idx == 2) g_cdrom.cd_pending_vol[1] = v;
        else if (v & 0x20) memcpy(g_cdrom.cd_decode_vol, g_cdrom.cd_pending_vol, 4);
        break;
    default: break;
    }
}

void cdrom_advance(uint32_t cycles) {
    if (!idle_now()) drive_step(cycles);
}

void cdrom_tick(void) { cdrom_advance(33868); }

uint32_t cdrom_cycles_to_irq(uint32_t mask) {
    if (!(mask & 4)) return 0xFFFFFFFFu;
    uint64_t t = now();
    uint64_t best = 0xFFFFFFFFull;
    auto take = [&](uint64_t due) {
        // Overdue events count as 0 and distant ones are capped at 0x7FFFFFFF, which keeps them
        // apart from the all-ones answer. At cycle 1000, a due time of 1500 gives 500 and one of
        // 900 gives 0.
        uint64_t d = due > t ? due - t : 0;
        if (d > 0x7FFFFFFF) d = 0x7FFFFFFF;
        if (d < best) best = d;
    };
    if (g_cdrom.irq_flag & g_cdrom.irq_enable & 7) take(g_cdrom.cdrom_irq_present_due);
    if (g_cdrom.pending.active) {
        // An overdue response counts only when the slot is free. While a code is unacknowledged it
        // is the guest's write that releases the response, not the passing of time.
        if (g_cdrom.pending.due > t) take(g_cdrom.pending.due);
        else if (g_cdrom.irq_flag == 0) take(t);
    }
    if (g_cdrom.pending_present_due) take(g_cdrom.pending_present_due);
    if (g_cdrom.reading && g_cdrom.read_delay > 0) {
        bool untaken = g_cdrom.pending_dataready || (g_cdrom.irq_flag && !dma_cdrom_transfer_active());
        // With the warm route active, the next sector is left out while an earlier one is untaken;
        // a running DMA transfer counts as taking it unless a data-ready is still held.
        if (!(warm_route_active() && untaken)) take(t + (uint64_t)g_cdrom.read_delay);
    }
    // A queued command must pass both gates, so the later time counts: command due at 3000 and
    // ready at 5000 gives 5000.
    if (cdrom_replica(CD_REPLICA_CLOCK)) {
        // The clock's gates: the queued command's next step, the ready time a held sector or
        // second response waits for, the end of an Init reset.
        if (g_cdrom.queued.valid && g_cdrom.irq_flag == 0)
            take(g_cdrom.source_command_due > g_cdrom.source_ready_due ? g_cdrom.source_command_due : g_cdrom.source_ready_due);
        if (g_cdrom.source_ready_due > t) take(g_cdrom.source_ready_due);
        if (g_cdrom.source_reset_due) take(g_cdrom.source_reset_due);
        if (g_cdrom.lid_notice_pending) take(g_cdrom.source_ready_due);
    }
    if (cdrom_replica(CD_REPLICA_CDDA)) {
        // The replica player's next sector and its waiting report.
        if (g_cdrom.cdda_playing) take(t + (uint64_t)(g_cdrom.cdda_delay > 0 ? g_cdrom.cdda_delay : 0));
        if (g_cdrom.source_cdda.report_type && g_cdrom.irq_flag == 0) take(g_cdrom.source_ready_due);
    }
    return (uint32_t)best;
}

void cdrom_set_exception_probe(int (*probe)(void)) { g_cdrom_settings.exception_probe = probe; }

// An open lid counts as no disc even though the image stays mounted.
int cdrom_has_disc(void) { return g_cdrom_mount.iso_handle != nullptr && !g_cdrom.lid.open; }

void cdrom_init(const char* path) {
    // Back to power-on except the media, the start-up settings and the CD volume matrix (which
    // survives a reset of the drive as on the console).
    uint8_t decode_vol[4], pending_vol[4];
    memcpy(decode_vol, g_cdrom.cd_decode_vol, sizeof decode_vol);
    memcpy(pending_vol, g_cdrom.cd_pending_vol, sizeof pending_vol);
    psx_record_reset(g_cdrom);
    // The switches are set up before the rest of start-up because the status byte and
    // source_seek_paused below depend on them.
    cdrom_replica_init();
    memcpy(g_cdrom.cd_decode_vol, decode_vol, sizeof decode_vol);
    memcpy(g_cdrom.cd_pending_vol, pending_vol, sizeof pending_vol);
    psx_record_reset(g_cdrom_counts);
    psx_record_reset(g_cd_overwrite);
    psx_record_reset_untouched(g_cdrom_scratch);  // the XA buffers stay untouched without XA audio
    g_cdrom.param_count = 0;
    clear_response();
    empty_ring_and_fifo();
    memset(g_cdrom.last_sector_buffer, 0, sizeof g_cdrom.last_sector_buffer);
    g_cdrom.speed_divisor = 1;
    g_cdrom.index_reg = 0;
    g_cdrom.request_reg = 0;
    g_cdrom.irq_enable = 0x1F;
    g_cdrom.irq_flag = 0;
    lid_reset();
    g_cdrom.cdrom_irq_generation = 0;
    g_cdrom.cdrom_intc_latched_generation = 0;
    g_cdrom.cdrom_intc_request_latched = 0;
    g_cdrom.cdrom_irq_present_due = 0;
    g_cdrom.pending_dataready = 0;
    g_cdrom.pending_present_due = 0;
    // Minus one marks that no sector is held, as 0 is itself a valid sector address.
    g_cdrom.last_sector_lba = -1;
    g_cdrom.last_sector_size = 0;
    g_cdrom.last_sector_have_raw = 0xFF;
    g_cdrom.last_sector_raw_mode = 0;
    g_cdrom.last_sector_xa_file = g_cdrom.last_sector_xa_channel = 0;
    g_cdrom.last_sector_xa_submode = g_cdrom.last_sector_xa_coding = 0;
    stop_reading();
    stop_cdda();
    xa_reset_stream();
    g_cdrom.xa_data_end_pending = 0;
    g_cdrom.read_has_sector = 0;
    g_cdrom.mode_reg = 0;
    g_cdrom.filter_file = g_cdrom.filter_channel = 0;
    g_cdrom.cd_muted = 0;
    g_cdrom.stat_reg &= 0x7F;
    spu_cd_audio_reset();
    g_cdrom.queued = QueuedCmd{};
    g_cdrom.pending = PendingResponse{};
    set_read_position(0);
    g_cdrom.seek_min = g_cdrom.seek_sec = g_cdrom.seek_sect = 0;
    g_cdrom.setloc_pending = 0;
    g_cdrom.setloc_lba = -1;
    g_cdrom.setloc_seek_far = 0;
    aids_reset();
    resident_reset();
    // A null path keeps the mounted disc. With a path the old image is closed before the new one
    // is opened, so a failed open leaves the drive empty and the status below becomes 0x10.
    if (path) {
        if (g_cdrom_mount.iso_handle) iso_close(g_cdrom_mount.iso_handle);
        g_cdrom_mount.iso_handle = iso_open(path);
    }
    g_cdrom.stat_reg = g_cdrom_mount.iso_handle ? (cdrom_replica(CD_REPLICA_COLD_STATUS) ? 0x12 : 0x02) : 0x10;
    g_cdrom.source_seek_paused = g_cdrom_mount.iso_handle || cdrom_replica(CD_REPLICA_CLOCK) ? 1 : 0;
    debug_rings_reset();
    trace('N', g_cdrom_mount.iso_handle ? 1 : 0);
}

void cdrom_power_on(void) {
    if (g_cdrom_mount.iso_handle) iso_close(g_cdrom_mount.iso_handle);
    // Cleared so that cdrom_init does not take the closed image for a mounted disc. The reset that
    // follows also wipes the volume matrix, so cdrom_init saves and restores the wiped values.
    g_cdrom_mount.iso_handle = nullptr;
    psx_record_reset(g_cdrom);
    cdrom_init(nullptr);
}

const PsxStateRecord* cdrom_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("cdrom", g_cdrom, PSX_STATE_GUEST),
        PSX_STATE_RECORD("cdrom.aids", g_cdrom_aids, PSX_STATE_GUEST),
        PSX_STATE_RECORD("cdrom.scratch", g_cdrom_scratch, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("cdrom.boost", g_cdrom_boost, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("cdrom.g_cdrom_aids_counts", g_cdrom_aids_counts, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("cdrom.counts", g_cdrom_counts, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("cdrom.overwrites", g_cd_overwrite, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("cdrom.debug", g_cdrom_debug, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("cdrom.media", g_cdrom_media, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("cdrom.settings", g_cdrom_settings, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("cdrom.replica", g_cdrom_replica, PSX_STATE_SETTINGS),
        cdrom_tape_state_record(),
        PSX_STATE_RECORD("cdrom.hooks", cdrom_hooks, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("cdrom.iso_hooks", iso_hooks, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

uint64_t cdrom_stat_int1_pended(void) { return g_cdrom_counts.int1_pended; }
uint64_t cdrom_stat_int1_lost(void) { return g_cdrom_counts.int1_lost; }
uint64_t cdrom_stat_ring_dropped(void) { return g_cdrom_counts.ring_dropped; }
uint64_t cdrom_stat_ring_starved(void) { return g_cdrom_counts.ring_starved; }
// Unlike the four counters above, this one lives in g_cdrom, so it belongs to the guest record and
// not to the diagnostic counts.
uint64_t cdrom_stat_cdda_sectors_played(void) { return g_cdrom.cdda_sectors_played; }

} // extern "C"
