// Drive registers and interrupt delivery: the banked byte registers, the one-slot command queue,
// the single interrupt slot presented on line 2, the clock hooks and start-up. The command engine,
// stream, audio and lid live in their own files and share the state record of cdrom_internal.h.
#include <string.h>
#include "cdrom/cdrom_internal.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "spu/spu.h"

namespace cdrom_detail {

namespace {
DriveState power_on() {
    DriveState s{};
    const uint8_t unity[4] = {0x80, 0, 0, 0x80};
    memcpy(s.cd_decode_vol, unity, 4);
    memcpy(s.cd_pending_vol, unity, 4);
    s.setloc_lba = -1;
    s.stream_generation = 1;
    s.last_sector_lba = -1;
    s.speed_divisor = 1;
    s.game_divisor = 1;
    s.instant_max_per_frame = 32;
    s.irq_enable = 0x1F;
    return s;
}
}  // namespace

DriveState cd = power_on();

uint64_t now() { return psx_get_cycle_count(); }

void push_response(uint8_t b) {
    if (cd.response_count < 16) cd.response_fifo[cd.response_count++] = b;
}

void clear_response() {
    cd.response_read = 0;
    cd.response_count = 0;
}

// Sets the single interrupt; callers have checked that the slot is free.
void set_irq(uint8_t type, uint64_t delay) {
    cd.response_read = 0;
    cd.irq_flag = type;
    cd.irq_generation++;
    cd.intc_request_latched = 0;
    cd.irq_present_due = now() + delay;
    trace('I', type);
    fire_cdrom_irq();
}

static void present(bool traced) {
    if (cd.irq_flag == 0) return;
    uint64_t t = now();
    if (t < cd.irq_present_due || cd.intc_request_latched) return;
    if (cd.exception_probe && cd.exception_probe() && t < cd.irq_present_due + kFrameCycles) return;
    if ((cd.irq_flag & cd.irq_enable & 7) == 0) {
        if (traced) trace('f', cd.irq_flag);
        return;
    }
    psx_irq_raise(2, cd.irq_flag);
    cd.intc_request_latched = 1;
    cd.intc_latched_generation = cd.irq_generation;
    trace('F', cd.irq_flag);
    if (cd.irq_flag == 1) timing_raised();
}

void present_cdrom_irq() { present(false); }
void fire_cdrom_irq() { present(true); }

static void write_command(uint8_t cmd) {
    if (cd.irq_flag == 0) {
        exec_command(cmd);
        return;
    }
    cd.queued.cmd = cmd;
    cd.queued.count = cd.param_count < 0 ? 0 : (cd.param_count > 16 ? 16 : cd.param_count);
    memcpy(cd.queued.params, cd.param_fifo, (size_t)cd.queued.count);
    cd.queued.valid = 1;
    cd.param_count = 0;
    trace('Q', cmd);
    history_command(0x51, cmd, cd.queued.params, cd.queued.count, nullptr, 0);
}

static void acknowledge(uint8_t v) {
    uint8_t old = cd.irq_flag;
    cd.irq_flag = (uint8_t)(cd.irq_flag & ~(v & 0x1F));
    if ((old & 0x1F) && !(cd.irq_flag & 0x1F)) {
        cd.intc_request_latched = 0;
        present_lid_open_irq_if_ready();
    }
    if (v & 0x40) cd.param_count = 0;
    if (cd.pending_dataready && cd.pending_present_due == 0) cd.pending_present_due = now() + 500;
    process_pending();
    try_execute_queued_command();
}

} // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

CdromHooks cdrom_hooks;

void cdrom_set_hooks(const CdromHooks* hooks) { cdrom_hooks = hooks ? *hooks : CdromHooks{}; }

static uint32_t read_register(uint32_t addr) {
    switch (addr) {
    case 0x1F801800u: {
        uint32_t v = cd.index_reg & 3u;
        if (cd.param_count == 0) v |= 0x08;
        if (cd.param_count < 16) v |= 0x10;
        if (cd.response_read < cd.response_count) v |= 0x20;
        if (data_fifo_has_bytes()) v |= 0x40;
        if (cd.queued.valid) v |= 0x80;
        return v;
    }
    case 0x1F801801u:
        if (cd.response_read < cd.response_count) return cd.response_fifo[cd.response_read++];
        return 0;
    case 0x1F801802u: return read_data_byte();
    case 0x1F801803u:
        if (cd.index_reg & 1) return (uint32_t)cd.irq_flag | 0xE0u;
        return cd.irq_enable;
    default: return 0;
    }
}

uint32_t cdrom_read(uint32_t addr) {
    uint32_t v = read_register(addr);
    trace('R', (int32_t)addr, (int32_t)v);
    return v;
}

void cdrom_write(uint32_t addr, uint32_t value) {
    uint8_t v = (uint8_t)value;
    trace('W', (int32_t)addr, v);
    int idx = cd.index_reg;
    switch (addr) {
    case 0x1F801800u: cd.index_reg = v & 3; break;
    case 0x1F801801u:
        if (idx == 0) write_command(v);
        else if (idx == 3) cd.cd_pending_vol[3] = v;
        break;
    case 0x1F801802u:
        if (idx == 0) {
            if (cd.param_count < 16) cd.param_fifo[cd.param_count++] = v;
        } else if (idx == 1) {
            cd.irq_enable = v & 0x1F;
        } else if (idx == 2) {
            cd.cd_pending_vol[0] = v;
        } else {
            cd.cd_pending_vol[2] = v;
        }
        break;
    case 0x1F801803u:
        if (idx == 0) write_request_reg(v);
        else if (idx == 1) acknowledge(v);
        else if (idx == 2) cd.cd_pending_vol[1] = v;
        else if (v & 0x20) memcpy(cd.cd_decode_vol, cd.cd_pending_vol, 4);
        break;
    default: break;
    }
}

void cdrom_advance(uint32_t cycles) {
    process_lid_state();
    present_cdrom_irq();
    process_pending();
    try_execute_queued_command();
    present_held_dataready();
    stream_step(cycles);
    process_cdda_stream(cycles);
    if (cd.xa_data_end_pending && cd.irq_flag == 0) {
        cd.xa_data_end_pending = 0;
        clear_response();
        push_response(cd.stat_reg);
        set_irq(4, 5000);
    }
    process_lid_state();
    present_cdrom_irq();
}

void cdrom_tick(void) { cdrom_advance(33868); }

uint32_t cdrom_cycles_to_irq(uint32_t mask) {
    if (!(mask & 4)) return 0xFFFFFFFFu;
    uint64_t t = now();
    uint64_t best = 0xFFFFFFFFull;
    auto take = [&](uint64_t due) {
        uint64_t d = due > t ? due - t : 0;
        if (d > 0x7FFFFFFF) d = 0x7FFFFFFF;
        if (d < best) best = d;
    };
    if (cd.irq_flag & cd.irq_enable & 7) take(cd.irq_present_due);
    if (cd.pending.active) {
        if (cd.pending.due > t) take(cd.pending.due);
        else if (cd.irq_flag == 0) take(t);
    }
    if (cd.pending_present_due) take(cd.pending_present_due);
    if (cd.reading && cd.read_delay > 0) {
        bool untaken = cd.pending_dataready || (cd.irq_flag && !dma_cdrom_transfer_active());
        if (!(warm_route_active() && untaken)) take(t + (uint64_t)cd.read_delay);
    }
    return (uint32_t)best;
}

void cdrom_set_exception_probe(int (*probe)(void)) { cd.exception_probe = probe; }

int cdrom_has_disc(void) { return cd.iso != nullptr && !cd.lid.open; }

void cdrom_init(const char* path) {
    // Back to power-on except the media, the start-up settings and the CD volume matrix (which
    // survives a reset as on the console); the stream generation only grows, so a reader never
    // mistakes a new stream for the one it saw before the reset.
    DriveState fresh = power_on();
    memcpy(fresh.cd_decode_vol, cd.cd_decode_vol, sizeof cd.cd_decode_vol);
    memcpy(fresh.cd_pending_vol, cd.cd_pending_vol, sizeof cd.cd_pending_vol);
    fresh.iso = cd.iso;
    memcpy(fresh.roster, cd.roster, sizeof cd.roster);
    fresh.roster_count = cd.roster_count;
    fresh.disc_selected = cd.disc_selected;
    memcpy(fresh.iso_four, cd.iso_four, sizeof cd.iso_four);
    fresh.restore_mount_open = cd.restore_mount_open;
    fresh.restore_mount_previous = cd.restore_mount_previous;
    memcpy(fresh.restore_mount_previous_four, cd.restore_mount_previous_four,
           sizeof cd.restore_mount_previous_four);
    fresh.game_divisor = cd.game_divisor;
    fresh.instant_max_per_frame = cd.instant_max_per_frame;
    fresh.exception_probe = cd.exception_probe;
    fresh.stream_generation = cd.stream_generation;
    cd = fresh;
    cd.param_count = 0;
    clear_response();
    empty_ring_and_fifo();
    memset(cd.last_sector_buffer, 0, sizeof cd.last_sector_buffer);
    cd.speed_divisor = 1;
    cd.index_reg = 0;
    cd.request_reg = 0;
    cd.irq_enable = 0x1F;
    cd.irq_flag = 0;
    lid_reset();
    cd.irq_generation = 0;
    cd.intc_latched_generation = 0;
    cd.intc_request_latched = 0;
    cd.irq_present_due = 0;
    cd.pending_dataready = 0;
    cd.pending_present_due = 0;
    cd.last_sector_lba = -1;
    cd.last_sector_size = 0;
    cd.last_sector_have_raw = 0xFF;
    cd.last_sector_raw_mode = 0;
    cd.last_sector_xa_file = cd.last_sector_xa_channel = 0;
    cd.last_sector_xa_submode = cd.last_sector_xa_coding = 0;
    stop_reading();
    stop_cdda();
    xa_reset_stream();
    cd.xa_data_end_pending = 0;
    cd.read_has_sector = 0;
    cd.mode_reg = 0;
    cd.filter_file = cd.filter_channel = 0;
    cd.cd_muted = 0;
    cd.stat_reg &= 0x7F;
    spu_cd_audio_reset();
    cd.queued = QueuedCmd{};
    cd.pending = PendingResponse{};
    set_read_position(0);
    cd.seek_min = cd.seek_sec = cd.seek_sect = 0;
    cd.setloc_pending = 0;
    cd.setloc_lba = -1;
    cd.setloc_seek_far = 0;
    aids_reset();
    resident_reset();
    if (path) {
        if (cd.iso) iso_close(cd.iso);
        cd.iso = iso_open(path);
    }
    cd.stat_reg = cd.iso ? 0x02 : 0x10;
    cd.source_seek_paused = cd.iso ? 1 : 0;
    debug_rings_reset();
    trace('N', cd.iso ? 1 : 0);
}

uint64_t cdrom_stat_int1_pended(void) { return cd.int1_pended; }
uint64_t cdrom_stat_int1_lost(void) { return cd.int1_lost; }
uint64_t cdrom_stat_ring_dropped(void) { return cd.ring_dropped; }
uint64_t cdrom_stat_ring_starved(void) { return cd.ring_starved; }
uint64_t cdrom_stat_cdda_sectors_played(void) { return cd.cdda_sectors_played; }

} // extern "C"
