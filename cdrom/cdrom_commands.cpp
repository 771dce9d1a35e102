// Drive command engine: one command per write of the command register (or per released queued
// command), answered at once with INT3/INT5; slow commands leave one second response in
// `pending`, delivered by process_pending once due and the interrupt slot is free.
#include <string.h>
#include "cdrom/cdrom_internal.h"
#include "spu/spu.h"

namespace cdrom_detail {

namespace {

void error_response(uint8_t code, bool with_code = true) {
    clear_response();
    push_response(cd.stat_reg | 1);
    if (with_code) push_response(code);
    set_irq(5, 5000);
}

void stat_response() {
    clear_response();
    push_response(cd.stat_reg);
    set_irq(3, 5000);
}

void schedule(uint8_t cmd, int64_t delay) {
    if (delay < 0) delay = 0;
    int probe = cmd == 0x07 ? kProbeMotor : cmd == 0x08 ? kProbeStop : cmd == 0x09 ? kProbePause
              : (cmd == 0x15 || cmd == 0x16) ? kProbeSeek : -1;
    if (probe >= 0) {
        cd.probe_counts[probe]++;
        cd.probe_cycles[probe] += (uint64_t)delay;
    }
    cd.pending.cmd = cmd;
    cd.pending.active = 1;
    cd.pending.second = 1;
    cd.pending.due = now() + (uint64_t)delay;
}

bool no_disc() { return cd.iso == nullptr || cd.lid.open; }

bool valid_bcd(uint8_t b) { return (b & 0x0F) <= 9 && (b >> 4) <= 9; }
int from_bcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

void audio_stop_common() {
    stop_cdda();
    xa_reset_stream();
    spu_cd_audio_reset();
}

void cmd_getstat() {
    clear_response();
    if (!cd.iso) {
        cd.stat_reg |= 0x10;
        push_response(cd.stat_reg);
    } else if (cd.lid.open) {
        cd.stat_reg |= 0x10;
        push_response(cd.stat_reg);
    } else {
        cd.stat_reg |= 0x02;
        push_response(cd.stat_reg);
    }
    if (!cd.lid.open && cd.lid.latch) {
        cd.lid.latch = 0;
        cd.stat_reg &= 0xEF;
    }
    set_irq(3, 5000);
}

void cmd_setloc() {
    if (cd.param_count < 3) return stat_response();
    uint8_t m = cd.param_fifo[0], s = cd.param_fifo[1], f = cd.param_fifo[2];
    if (!valid_bcd(m) || !valid_bcd(s) || !valid_bcd(f) || m > 0x99 || s > 0x59 || f > 0x74)
        return error_response(0x10);
    int32_t previous = cd.last_sector_lba;
    if (previous < 0) previous = msf_to_lba(cd.seek_min, cd.seek_sec, cd.seek_sect);
    cd.stream_generation++;
    cd.setloc_pending = 1;
    cd.seek_min = (uint8_t)from_bcd(m);
    cd.seek_sec = (uint8_t)from_bcd(s);
    cd.seek_sect = (uint8_t)from_bcd(f);
    cd.setloc_lba = msf_to_lba(cd.seek_min, cd.seek_sec, cd.seek_sect);
    int32_t dist = previous - cd.setloc_lba;
    if (dist < 0) dist = -dist;
    cd.setloc_seek_far = dist > 16 ? 1 : 0;
    warm_route_match(cd.setloc_lba);
    stat_response();
}

void cmd_play() {
    if (cd.last_sector_have_raw == 0xFE) cd.last_sector_have_raw = 0xFF;
    if (no_disc()) return error_response(0, false);
    int track = cd.param_count > 0 ? from_bcd(cd.param_fifo[0]) : 0;
    int32_t start = -1;
    if (track != 0) {
        if (track > iso_cdda_track_count(cd.iso) || !iso_cdda_track_is_audio(cd.iso, track))
            return error_response(0x10);
        start = (int32_t)iso_cdda_track_start_lba(cd.iso, track);
    } else {
        int32_t pos = cd.setloc_lba >= 0 ? cd.setloc_lba : msf_to_lba(cd.seek_min, cd.seek_sec, cd.seek_sect);
        if (pos < 0) pos = 0;
        int n = iso_cdda_track_count(cd.iso);
        for (int t = 1; t <= n; ++t)
            if ((int32_t)iso_cdda_track_pregap_lba(cd.iso, t) <= pos) track = t;
        if (track != 0 && !iso_cdda_track_is_audio(cd.iso, track)) track = 0;
        start = pos;
    }
    stop_reading();
    if (track != 0) {
        spu_cd_audio_reset();
        cd.cdda_playing = 1;
        cd.cdda_track = track;
        cd.cdda_lba = (uint32_t)start;
        cd.cdda_delay = kSinglePeriod;
    }
    cd.cdda_data_end_pending = 0;
    cd.stat_reg = (uint8_t)((cd.stat_reg & 0x1D) | 0x82);
    stat_response();
}

void cmd_read(uint8_t cmd) {
    if (no_disc()) return error_response(0, false);
    if (reject_audio_disc_data_read()) return;
    if (read_continues_current_stream()) return;
    clear_response();
    push_response(cd.stat_reg | 2);
    set_irq(3, 5000);
    start_read_stream(cmd);
}

int32_t pause_delay() {
    int32_t lba;
    if (cd.reading) lba = read_position_lba();
    else if (cd.stat_reg & 0xA0) lba = cd.last_sector_lba;
    else return 5000;
    if (lba < 0) lba = 0;
    int64_t d = (int64_t)lba * 42596 / 4500 + 1124584;
    if (!(cd.mode_reg & 0x80)) d *= 2;
    return (int32_t)d;
}

void cmd_pause() {
    int32_t delay = pause_delay();
    if (cd.reading && !cd.cdda_playing && cd.read_has_sector && cd.last_sector_lba >= 0)
        set_read_position(cd.last_sector_lba);
    stop_reading();
    cd.stat_reg &= 0x7F;
    audio_stop_common();
    cd.stat_reg &= 0x1F;
    stat_response();
    schedule(0x09, delay);
}

void cmd_getloc_l() {
    if ((cd.stat_reg & 0x40) || cd.cdda_playing || cd.last_sector_have_raw >= 0xFE) return error_response(0x80);
    int32_t pos = cd.last_sector_lba >= 0 ? cd.last_sector_lba : read_position_lba();
    int m, s, f;
    lba_to_msf(pos + 150 < 0 ? 0 : pos + 150, &m, &s, &f);
    clear_response();
    push_response(to_bcd(m));
    push_response(to_bcd(s));
    push_response(to_bcd(f));
    push_response(cd.last_sector_raw_mode ? cd.last_sector_raw_mode : 2);
    push_response(cd.last_sector_xa_file);
    push_response(cd.last_sector_xa_channel);
    push_response(cd.last_sector_xa_submode);
    push_response(cd.last_sector_xa_coding);
    set_irq(3, 5000);
}

void cmd_getloc_p() {
    int track = 1;
    int32_t start = 0, pos;
    if (cd.cdda_playing) {
        track = cd.cdda_track;
        start = (int32_t)iso_cdda_track_start_lba(cd.iso, track);
        pos = (int32_t)cd.cdda_lba;
    } else if (!cd.reading && (cd.source_seek_paused || !cd.read_has_sector) && cd.last_sector_have_raw != 0xFE) {
        pos = cd.last_sector_lba;
    } else {
        pos = read_position_lba();
    }
    int m, s, f;
    clear_response();
    push_response(to_bcd(track));
    push_response(0x01);
    int32_t rel = pos - start;
    lba_to_msf(rel < 0 ? 0 : rel, &m, &s, &f);
    push_response(to_bcd(m));
    push_response(to_bcd(s));
    push_response(to_bcd(f));
    lba_to_msf(pos + 150 < 0 ? 0 : pos + 150, &m, &s, &f);
    push_response(to_bcd(m));
    push_response(to_bcd(s));
    push_response(to_bcd(f));
    set_irq(3, 5000);
}

void cmd_gettd() {
    if (no_disc()) return error_response(0x80);
    int32_t lba;
    uint8_t p = cd.param_count > 0 ? cd.param_fifo[0] : 0;
    int track = from_bcd(p);
    if (cd.param_count == 0 || p == 0xAA || track == 0) lba = (int32_t)iso_cdda_sector_count(cd.iso);
    else lba = (int32_t)iso_cdda_track_start_lba(cd.iso, track);
    int m, s, f;
    lba_to_msf(lba + 150 < 0 ? 0 : lba + 150, &m, &s, &f);
    clear_response();
    push_response(cd.stat_reg);
    push_response(to_bcd(m));
    push_response(to_bcd(s));
    set_irq(3, 5000);
}

void cmd_seek(uint8_t cmd) {
    if (no_disc()) {
        clear_response();
        push_response(cd.stat_reg | 5);
        set_irq(5, 5000);
        return;
    }
    int32_t base = cd.setloc_seek_far ? 1806336 : 2048;
    int32_t delay = cd.xa_stream_active ? base : short_delay(base);
    stat_response();
    cd.stream_generation++;
    stop_reading();
    xa_reset_stream();
    spu_cd_audio_reset();
    set_read_position(msf_to_lba(cd.seek_min, cd.seek_sec, cd.seek_sect));
    cd.setloc_pending = 0;
    stop_cdda();
    if (cd.last_sector_have_raw == 0xFE) cd.last_sector_have_raw = 0xFF;
    cd.source_seek_paused = 0;
    cd.stat_reg = (uint8_t)((cd.stat_reg & 0x1D) | 0x42);
    schedule(cmd, delay);
}

void cmd_test() {
    clear_response();
    uint8_t sub = cd.param_count > 0 ? cd.param_fifo[0] : 0xFF;
    if (cd.param_count > 0 && sub == 0x20) {
        const uint8_t v[4] = {0x94, 0x09, 0x19, 0xC0};
        for (uint8_t b : v) push_response(b);
    } else if (cd.param_count > 0 && sub == 0x05) {
        push_response(0);
        push_response(0);
    } else {
        push_response(cd.stat_reg);
    }
    set_irq(3, 5000);
}

void run_table(uint8_t cmd) {
    switch (cmd) {
    case 0x01: cmd_getstat(); break;
    case 0x02: cmd_setloc(); break;
    case 0x03: cmd_play(); break;
    case 0x06:
    case 0x1B: cmd_read(cmd); break;
    case 0x07:
        if (cd.stat_reg & 2) return error_response(0x20);
        stat_response();
        schedule(0x07, short_delay(30000));
        break;
    case 0x08:
        stop_reading();
        cd.stat_reg &= 0x7F;
        audio_stop_common();
        cd.stat_reg &= 0x1F;
        stat_response();
        schedule(0x08, short_delay(30000));
        break;
    case 0x09: cmd_pause(); break;
    case 0x0A:
        stop_reading();
        cd.stat_reg &= 0x7F;
        audio_stop_common();
        cd.stat_reg = no_disc() ? 0x10 : 0x02;
        stat_response();
        schedule(0x0A, 131072);
        break;
    case 0x0B: cd.cd_muted = 1; stat_response(); break;
    case 0x0C: cd.cd_muted = 0; stat_response(); break;
    case 0x0D:
        if (cd.param_count >= 2) {
            xa_reset_stream();
            cd.filter_file = cd.param_fifo[0];
            cd.filter_channel = cd.param_fifo[1];
        }
        stat_response();
        break;
    case 0x0E:
        if (cd.param_count >= 1) {
            cd.mode_reg = cd.param_fifo[0];
            if (!(cd.mode_reg & 0x40)) {
                xa_reset_stream();
                spu_cd_audio_reset();
            }
        }
        stat_response();
        break;
    case 0x0F:
        clear_response();
        push_response(cd.stat_reg);
        push_response(cd.mode_reg);
        push_response(0);
        push_response(cd.filter_file);
        push_response(cd.filter_channel);
        set_irq(3, 5000);
        break;
    case 0x10: cmd_getloc_l(); break;
    case 0x11: cmd_getloc_p(); break;
    case 0x13: {
        int n = cd.iso ? iso_cdda_track_count(cd.iso) : 1;
        if (n < 1) n = 1;
        clear_response();
        push_response(cd.stat_reg);
        push_response(0x01);
        push_response(to_bcd(n));
        set_irq(3, 5000);
        break;
    }
    case 0x14: cmd_gettd(); break;
    case 0x15:
    case 0x16: cmd_seek(cmd); break;
    case 0x19: cmd_test(); break;
    case 0x1A: stat_response(); schedule(0x1A, 33868); break;
    case 0x1E: stat_response(); schedule(0x1E, 30000000); break;
    default: error_response(0, false); break;
    }
}

} // namespace

int32_t short_delay(int32_t x) {
    if (cd.xa_stream_active) return x;
    int32_t d = cd.speed_divisor == 0 ? kFrameCycles / (cd.instant_max_per_frame > 0 ? cd.instant_max_per_frame : 1)
                                      : x / cd.speed_divisor;
    return d < 500 ? 500 : d;
}

void stop_cdda() {
    cd.cdda_playing = 0;
    cd.cdda_track = 0;
    cd.cdda_delay = 0;
    cd.cdda_data_end_pending = 0;
}

void exec_command(uint8_t cmd) {
    trace('C', cmd);
    uint8_t params[16];
    int count = cd.param_count < 0 ? 0 : (cd.param_count > 16 ? 16 : cd.param_count);
    memcpy(params, cd.param_fifo, (size_t)count);
    if (cd.pending.active) {
        trace('X', cd.pending.cmd);
        cd.pending.active = 0;
    }
    clear_response();
    run_table(cmd);
    cd.param_count = 0;
    fire_cdrom_irq();
    history_command(0x43, cmd, params, count, cd.response_fifo, cd.response_count);
}

void process_pending() {
    if (!cd.pending.active || now() < cd.pending.due || cd.irq_flag != 0) return;
    cd.pending.active = 0;
    cd.pending.due = 0;
    clear_response();
    uint8_t type = 2;
    switch (cd.pending.cmd) {
    case 0x07: cd.stat_reg |= 2; push_response(cd.stat_reg); break;
    case 0x08: cd.stat_reg &= 0x1D; push_response(cd.stat_reg); break;
    case 0x09: cd.stat_reg &= 0xDF; push_response(cd.stat_reg); break;
    case 0x0A: cd.last_sector_have_raw = 0xFF; push_response(cd.stat_reg); break;
    case 0x15:
    case 0x16:
        cd.stat_reg &= 0x1F;
        cd.last_sector_have_raw = 0xFE;
        cd.setloc_seek_far = 0;
        cd.setloc_pending = 0;
        push_response(cd.stat_reg);
        break;
    case 0x1A:
        if (no_disc()) {
            push_response(cd.stat_reg | 0x08);
            push_response(0x80);
            type = 5;
        } else {
            // Licensed-disc identification, region "SCEA"-style four bytes.
            const uint8_t id[8] = {cd.stat_reg, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'};
            for (uint8_t b : id) push_response(b);
        }
        break;
    default: push_response(cd.stat_reg); break;
    }
    set_irq(type, 5000);
}

void try_execute_queued_command() {
    if (!cd.queued.valid || cd.irq_flag != 0) return;
    memcpy(cd.param_fifo, cd.queued.params, (size_t)cd.queued.count);
    cd.param_count = cd.queued.count;
    cd.queued.valid = 0;
    exec_command(cd.queued.cmd);
}

} // namespace cdrom_detail
