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
    push_response(g_cdrom.stat_reg | 1);
    if (with_code) push_response(code);
    set_irq(5, 5000);
}

void stat_response() {
    clear_response();
    push_response(g_cdrom.stat_reg);
    set_irq(3, 5000);
}

// The controller answers a command once its firmware has taken it: the console's log times that
// at 24,000 to 182,000 cycles from the write, varying run to run with the controller's own loop.
// Each figure is the log's average for that command (Setloc's the median of the ten within reads:
// its 100-run average, 57,955, lies above every double-speed one); a command it does not time
// answers as those without disc work do (the mean of GetStat, Mute, Demute and Setmode).
constexpr uint32_t first_response_cycles(uint8_t cmd) {
    switch (cmd) {
    case 0x01: return 45993;  // GetStat, 100 runs
    case 0x02: return 50864;  // Setloc
    case 0x06:
    case 0x1B: return 77796;  // ReadN after a Setloc, ten reads
    case 0x09: return 35716;  // Pause while reading, ten reads
    case 0x0A: return 75086;  // Init
    case 0x0B: return 49548;  // Mute, 100 runs
    case 0x0C: return 49208;  // Demute, 100 runs
    case 0x0E: return 48242;  // Setmode, 100 runs
    default: return 48248;
    }
}

// Init's reset ends some 476,000 cycles after its answer reached the line (the console's log:
// 138,448 to 600,632, 476,300 on average), counted here from the write as the second response is.
constexpr int64_t kInitDoneCycles = first_response_cycles(0x0A) + 476300 - 5000;

// Where Init leaves the head: 7 sectors before the first track (the console's GetlocP after
// its first reset), holding on the header 4 sectors on (GetlocL after a later reset: 00:01:72).
constexpr int32_t kParkLba = -7;
constexpr int32_t kParkHeaderLba = kParkLba + 4;
// A disc's lead-out runs 90 seconds; a seek past it finds no track and fails.
constexpr int32_t kLeadOutSectors = 6750;

bool past_disc_end(int32_t lba) {
    return g_cdrom_mount.iso_handle && lba >= (int32_t)iso_cdda_sector_count(g_cdrom_mount.iso_handle) + kLeadOutSectors;
}

// A seek past the disc's end leaves the head lost, its status the seek error alone.
bool head_lost() { return console_drive() && (g_cdrom.stat_reg & 0x04); }

// The console refuses a position it does not have with its plain status (its log: "GetlocL
// failed, IRQ = 5, status = 0x02"), no error bit.
void refuse_position() {
    clear_response();
    push_response(g_cdrom.stat_reg);
    push_response(0x80);
    set_irq(5, 5000);
}

bool valid_bcd(uint8_t b) { return (b & 0x0F) <= 9 && (b >> 4) <= 9; }

void audio_stop_common() {
    stop_cdda();
    xa_reset_stream();
    spu_cd_audio_reset();
}

void cmd_getstat() {
    lid_motor_catch_up();
    clear_response();
    if (!g_cdrom_mount.iso_handle) {
        g_cdrom.stat_reg |= 0x10;
        push_response(g_cdrom.stat_reg);
    } else if (g_cdrom.lid.open) {
        g_cdrom.stat_reg |= 0x10;
        push_response(g_cdrom.stat_reg);
    } else {
        // The head model keeps the motor bit; a spinning-up disc has none yet.
        if (!cdrom_replica(CD_REPLICA_DRIVE) && !lid_spinning_up()) g_cdrom.stat_reg |= 0x02;
        push_response(g_cdrom.stat_reg);
    }
    if (!g_cdrom.lid.open && g_cdrom.lid.latch) {
        g_cdrom.lid.latch = 0;
        g_cdrom.stat_reg &= 0xEF;
    }
    set_irq(3, 5000);
}

void cmd_setloc() {
    if (g_cdrom.param_count < 3) return stat_response();
    uint8_t m = g_cdrom.param_fifo[0], s = g_cdrom.param_fifo[1], f = g_cdrom.param_fifo[2];
    if (!valid_bcd(m) || !valid_bcd(s) || !valid_bcd(f) || m > 0x99 || s > 0x59 || f > 0x74)
        return error_response(0x10);
    int32_t previous = g_cdrom.last_sector_lba;
    if (previous < 0) previous = msf_to_lba(g_cdrom.seek_min, g_cdrom.seek_sec, g_cdrom.seek_sect);
    g_cdrom_mount.stream_generation++;
    g_cdrom.setloc_pending = 1;
    g_cdrom.seek_min = (uint8_t)from_bcd(m);
    g_cdrom.seek_sec = (uint8_t)from_bcd(s);
    g_cdrom.seek_sect = (uint8_t)from_bcd(f);
    g_cdrom.setloc_lba = msf_to_lba(g_cdrom.seek_min, g_cdrom.seek_sec, g_cdrom.seek_sect);
    int32_t dist = previous - g_cdrom.setloc_lba;
    if (dist < 0) dist = -dist;
    g_cdrom.setloc_seek_far = dist > 16 ? 1 : 0;
    warm_route_match(g_cdrom.setloc_lba);
    stat_response();
}

void cmd_play() {
    if (g_cdrom.last_sector_have_raw == 0xFE) g_cdrom.last_sector_have_raw = 0xFF;
    if (no_disc()) return error_response(0, false);
    int track = g_cdrom.param_count > 0 ? from_bcd(g_cdrom.param_fifo[0]) : 0;
    int32_t start = -1;
    if (track != 0) {
        if (track > iso_cdda_track_count(g_cdrom_mount.iso_handle) ||
            !iso_cdda_track_is_audio(g_cdrom_mount.iso_handle, track))
            return error_response(0x10);
        start = (int32_t)iso_cdda_track_start_lba(g_cdrom_mount.iso_handle, track);
    } else {
        int32_t pos = g_cdrom.setloc_lba >= 0 ? g_cdrom.setloc_lba : msf_to_lba(g_cdrom.seek_min, g_cdrom.seek_sec, g_cdrom.seek_sect);
        if (pos < 0) pos = 0;
        int n = iso_cdda_track_count(g_cdrom_mount.iso_handle);
        for (int t = 1; t <= n; ++t)
            if ((int32_t)iso_cdda_track_pregap_lba(g_cdrom_mount.iso_handle, t) <= pos) track = t;
        if (track != 0 && !iso_cdda_track_is_audio(g_cdrom_mount.iso_handle, track)) track = 0;
        start = pos;
    }
    stop_reading();
    if (track != 0) {
        spu_cd_audio_reset();
        g_cdrom.cdda_playing = 1;
        g_cdrom.cdda_track = track;
        g_cdrom.cdda_lba = (uint32_t)start;
        g_cdrom.cdda_delay = kSinglePeriod;
    }
    g_cdrom.cdda_data_end_pending = 0;
    g_cdrom.stat_reg = (uint8_t)((g_cdrom.stat_reg & 0x1D) | 0x82);
    stat_response();
}

void cmd_read(uint8_t cmd) {
    if (no_disc()) return error_response(0, false);
    if (reject_audio_disc_data_read()) return;
    if (read_continues_current_stream()) return;
    clear_response();
    push_response(g_cdrom.stat_reg | 2);
    set_irq(3, 5000);
    start_read_stream(cmd);
}

// A Pause that stops the head completes about 1.01 million cycles after its answer at single
// speed and 1.04 million at double (the console's log, five reads each between LBA 1,000 and
// 3,400, with no trend by position), counted here from the write as the second response is.
int32_t pause_delay() {
    if (!g_cdrom.reading && !(g_cdrom.stat_reg & 0xA0)) return 5000;
    const int32_t after_answer = (g_cdrom.mode_reg & 0x80) ? 1036808 : 1011910;
    return (int32_t)first_response_cycles(0x09) + after_answer - 5000;
}

void cmd_pause() {
    int32_t delay = pause_delay();
    if (g_cdrom.reading && !g_cdrom.cdda_playing && g_cdrom.read_has_sector && g_cdrom.last_sector_lba >= 0)
        set_read_position(g_cdrom.last_sector_lba);
    stop_reading();
    g_cdrom.stat_reg &= 0x7F;
    audio_stop_common();
    g_cdrom.stat_reg &= 0x1F;
    stat_response();
    schedule(0x09, delay);
}

// The track holding `lba` and where its index 01 starts; from the lead-out's start on (console
// drive only) track 0xAA, counted from there.
struct TrackAt {
    int track = 1;
    int32_t start = 0;
};
TrackAt track_at(int32_t lba) {
    TrackAt at;
    const int n = g_cdrom_mount.iso_handle ? iso_cdda_track_count(g_cdrom_mount.iso_handle) : 0;
    const int32_t leadout = n > 0 ? (int32_t)iso_cdda_sector_count(g_cdrom_mount.iso_handle) : 0;
    if (n > 0 && lba >= leadout && console_drive()) return {0xAA, leadout};
    for (int t = 1; t <= n; ++t)
        if (t == 1 || (int32_t)iso_cdda_track_pregap_lba(g_cdrom_mount.iso_handle, t) <= lba) at.track = t;
    if (n > 0) at.start = (int32_t)iso_cdda_track_start_lba(g_cdrom_mount.iso_handle, at.track);
    return at;
}

// Only inside a track's own sectors does a seek land on its target's header; in a pregap or the
// lead-out the console stops one header short (SeekL to 00:00:30 reads 00:00:29, to 74:00:00
// 73:59:74).
bool lands_short(int32_t lba) {
    const TrackAt at = track_at(lba);
    return at.track == 0xAA || lba < at.start;
}

// The header a landed seek read last.
int32_t landed_header_lba() {
    const int32_t target = read_position_lba();
    return lands_short(target) ? target - 1 : target;
}

// The subchannel a holding head reads, against the header it read last. The decoder hands a
// sector over some 4 sectors after its subchannel went by: a seek stopped short reads 4 past its
// header, a paused read 3 (the console's 00:00:29 / 00:00:33, 73:59:74 / 74:00:03, 40:00:13 /
// 40:00:16). A seek that landed on its header has turned back a track since (00:02:16 / 00:02:11).
int32_t held_subchannel_lba(int32_t header, bool landed) {
    if (!landed) return header + 3;
    return lands_short(read_position_lba()) ? header + 4 : header - 5;
}

void cmd_getloc_l() {
    // A landed seek has read its target's header (the console answers it after SeekL).
    const bool landed = g_cdrom.last_sector_have_raw == 0xFE && console_drive();
    if ((g_cdrom.stat_reg & 0x40) || g_cdrom.cdda_playing || (g_cdrom.last_sector_have_raw >= 0xFE && !landed) || head_lost())
        return refuse_position();
    // -1 stands for no header; the parked one lies in the pregap.
    const bool header = g_cdrom.last_sector_lba >= 0 || g_cdrom.last_sector_lba == kParkHeaderLba;
    int32_t pos = landed ? landed_header_lba() : header ? g_cdrom.last_sector_lba : read_position_lba();
    int m, s, f;
    lba_to_msf(pos + 150 < 0 ? 0 : pos + 150, &m, &s, &f);
    clear_response();
    push_response(to_bcd(m));
    push_response(to_bcd(s));
    push_response(to_bcd(f));
    push_response(g_cdrom.last_sector_raw_mode ? g_cdrom.last_sector_raw_mode : 2);
    push_response(g_cdrom.last_sector_xa_file);
    push_response(g_cdrom.last_sector_xa_channel);
    push_response(g_cdrom.last_sector_xa_submode);
    push_response(g_cdrom.last_sector_xa_coding);
    set_irq(3, 5000);
}

void cmd_getloc_p() {
    if (head_lost()) return refuse_position();
    int track = 1, index = 1;
    int32_t start = 0, pos;
    if (g_cdrom.cdda_playing) {
        track = g_cdrom.cdda_track;
        start = (int32_t)iso_cdda_track_start_lba(g_cdrom_mount.iso_handle, track);
        pos = (int32_t)g_cdrom.cdda_lba;
    } else {
        if (!g_cdrom.reading && (g_cdrom.source_seek_paused || !g_cdrom.read_has_sector) && g_cdrom.last_sector_have_raw != 0xFE)
            pos = g_cdrom.last_sector_lba;
        else
            pos = read_position_lba();
        // Nothing read since power-on: the head's own position (where Init parked it).
        if (pos < 0 && g_cdrom.last_sector_lba < 0 && console_drive()) pos = read_position_lba();
        if (console_drive() && !g_cdrom.reading) {
            const int32_t head = read_position_lba();
            if (g_cdrom.last_sector_have_raw == 0xFE) pos = held_subchannel_lba(landed_header_lba(), true);
            else if (head == kParkLba && g_cdrom.last_sector_lba != kParkLba) pos = head;  // parked by Init
            else if (pos >= 0 && pos == g_cdrom.last_sector_lba && pos == head) pos = held_subchannel_lba(pos, false);
        }
        const TrackAt at = track_at(pos);
        track = at.track;
        start = at.start;
        // In a pregap the subchannel gives index 0 and the time left to the track's start.
        if (pos < start && console_drive()) index = 0;
    }
    int m, s, f;
    clear_response();
    push_response(track == 0xAA ? 0xAA : to_bcd(track));
    push_response(index == 0 ? 0x00 : 0x01);
    int32_t rel = index == 0 ? start - pos - 1 : pos - start;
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
    uint8_t p = g_cdrom.param_count > 0 ? g_cdrom.param_fifo[0] : 0;
    int track = from_bcd(p);
    if (g_cdrom.param_count == 0 || p == 0xAA || track == 0)
        lba = (int32_t)iso_cdda_sector_count(g_cdrom_mount.iso_handle);
    else lba = (int32_t)iso_cdda_track_start_lba(g_cdrom_mount.iso_handle, track);
    int m, s, f;
    lba_to_msf(lba + 150 < 0 ? 0 : lba + 150, &m, &s, &f);
    clear_response();
    push_response(g_cdrom.stat_reg);
    push_response(to_bcd(m));
    push_response(to_bcd(s));
    set_irq(3, 5000);
}

void cmd_seek(uint8_t cmd) {
    if (no_disc()) {
        clear_response();
        push_response(g_cdrom.stat_reg | 5);
        set_irq(5, 5000);
        return;
    }
    int32_t base = g_cdrom.setloc_seek_far ? 1806336 : 2048;
    int32_t delay = g_cdrom.xa_stream_active ? base : short_delay(base);
    stat_response();
    g_cdrom_mount.stream_generation++;
    stop_reading();
    xa_reset_stream();
    spu_cd_audio_reset();
    set_read_position(msf_to_lba(g_cdrom.seek_min, g_cdrom.seek_sec, g_cdrom.seek_sect));
    g_cdrom.setloc_pending = 0;
    stop_cdda();
    if (g_cdrom.last_sector_have_raw == 0xFE) g_cdrom.last_sector_have_raw = 0xFF;
    g_cdrom.source_seek_paused = 0;
    g_cdrom.stat_reg = (uint8_t)((g_cdrom.stat_reg & 0x1D) | 0x42);
    schedule(cmd, delay);
}

void cmd_test() {
    static const uint8_t kVersion[4] = {0x94, 0x09, 0x19, 0xC0};
    answer_test(kVersion);
}

}  // namespace

void answer_test(const uint8_t version[4]) {
    clear_response();
    uint8_t sub = g_cdrom.param_count > 0 ? g_cdrom.param_fifo[0] : 0xFF;
    if (g_cdrom.param_count > 0 && sub == 0x20) {
        for (int i = 0; i < 4; ++i) push_response(version[i]);
    } else if (g_cdrom.param_count > 0 && sub == 0x05) {
        push_response(0);
        push_response(0);
    } else {
        push_response(g_cdrom.stat_reg);
    }
    set_irq(3, 5000);
}

namespace {

// The commands that need the disc, refused while a replica lid model spins it up.
bool needs_spun_disc(uint8_t cmd) {
    return (cmd >= 0x03 && cmd <= 0x09) || cmd == 0x10 || cmd == 0x11 || (cmd >= 0x13 && cmd <= 0x16) || cmd == 0x1A ||
           cmd == 0x1B;
}

// False when a replica model answered the command in its own time.
bool run_table(uint8_t cmd) {
    if ((cdrom_replica(CD_REPLICA_LID_27) || cdrom_replica(CD_REPLICA_LID_242)) && lid_spinning_up() && needs_spun_disc(cmd)) {
        error_response(0x80);
        return false;
    }
    if (source_exec_command(cmd)) return false;
    switch (cmd) {
    case 0x01: cmd_getstat(); break;
    case 0x02: cmd_setloc(); break;
    case 0x03: cmd_play(); break;
    case 0x06:
    case 0x1B: cmd_read(cmd); break;
    case 0x07:
        if (g_cdrom.stat_reg & 2) {
            error_response(0x20);
            break;
        }
        stat_response();
        schedule(0x07, short_delay(30000));
        break;
    case 0x08:
        stop_reading();
        g_cdrom.stat_reg &= 0x7F;
        audio_stop_common();
        g_cdrom.stat_reg &= 0x1F;
        stat_response();
        schedule(0x08, short_delay(30000));
        break;
    case 0x09: cmd_pause(); break;
    case 0x0A:
        stop_reading();
        g_cdrom.stat_reg &= 0x7F;
        audio_stop_common();
        g_cdrom.stat_reg = no_disc() ? 0x10 : 0x02;
        stat_response();
        schedule(0x0A, kInitDoneCycles);
        break;
    case 0x0B: g_cdrom.cd_muted = 1; stat_response(); break;
    case 0x0C: g_cdrom.cd_muted = 0; stat_response(); break;
    case 0x0D:
        if (g_cdrom.param_count >= 2) {
            xa_reset_stream();
            g_cdrom.filter_file = g_cdrom.param_fifo[0];
            g_cdrom.filter_channel = g_cdrom.param_fifo[1];
        }
        stat_response();
        break;
    case 0x0E:
        if (g_cdrom.param_count >= 1) {
            g_cdrom.mode_reg = g_cdrom.param_fifo[0];
            if (!(g_cdrom.mode_reg & 0x40)) {
                xa_reset_stream();
                spu_cd_audio_reset();
            }
        }
        stat_response();
        break;
    case 0x0F:
        clear_response();
        push_response(g_cdrom.stat_reg);
        push_response(g_cdrom.mode_reg);
        push_response(0);
        push_response(g_cdrom.filter_file);
        push_response(g_cdrom.filter_channel);
        set_irq(3, 5000);
        break;
    case 0x10: cmd_getloc_l(); break;
    case 0x11: cmd_getloc_p(); break;
    case 0x13: {
        int n = g_cdrom_mount.iso_handle ? iso_cdda_track_count(g_cdrom_mount.iso_handle) : 1;
        if (n < 1) n = 1;
        clear_response();
        push_response(g_cdrom.stat_reg);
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
    return true;
}

} // namespace

void schedule(uint8_t cmd, int64_t delay) {
    if (delay < 0) delay = 0;
    int probe = cmd == 0x07 ? kProbeMotor : cmd == 0x08 ? kProbeStop : cmd == 0x09 ? kProbePause
              : (cmd == 0x15 || cmd == 0x16) ? kProbeSeek : -1;
    if (probe >= 0) {
        g_cdrom_counts.probe_counts[probe]++;
        g_cdrom_counts.probe_cycles[probe] += (uint64_t)delay;
    }
    g_cdrom.pending.cmd = cmd;
    g_cdrom.pending.active = 1;
    g_cdrom.pending.second = 1;
    g_cdrom.pending.due = now() + (uint64_t)delay;
}

bool no_disc() { return g_cdrom_mount.iso_handle == nullptr || g_cdrom.lid.open; }

int32_t short_delay(int32_t x) {
    if (g_cdrom.xa_stream_active) return x;
    int32_t d = g_cdrom.speed_divisor == 0 ? kFrameCycles / (g_cdrom_settings.instant_max_per_frame > 0 ? g_cdrom_settings.instant_max_per_frame : 1)
                                      : x / g_cdrom.speed_divisor;
    return d < 500 ? 500 : d;
}

void stop_cdda() {
    g_cdrom.cdda_playing = 0;
    g_cdrom.cdda_track = 0;
    g_cdrom.cdda_delay = 0;
    g_cdrom.cdda_data_end_pending = 0;
}

void exec_command(uint8_t cmd) {
    trace('C', cmd);
    uint8_t params[16];
    int count = g_cdrom.param_count < 0 ? 0 : (g_cdrom.param_count > 16 ? 16 : g_cdrom.param_count);
    memcpy(params, g_cdrom.param_fifo, (size_t)count);
    if (g_cdrom.pending.active) {
        trace('X', g_cdrom.pending.cmd);
        g_cdrom.pending.active = 0;
    }
    clear_response();
    head_catch_up();
    // A lost head's seek error lasts until the drive is asked to move it again.
    if (head_lost() && (cmd == 0x03 || cmd == 0x06 || cmd == 0x1B || cmd == 0x15 || cmd == 0x16)) g_cdrom.stat_reg &= 0xFB;
    const uint32_t generation = g_cdrom.cdrom_irq_generation;
    // The table's answers are set at once (the guest reads them through the registers) and
    // presented on the line when the controller has taken the command.
    if (run_table(cmd) && g_cdrom.cdrom_irq_generation != generation &&
        (g_cdrom.irq_flag == 3 || g_cdrom.irq_flag == 5) && !cdrom_replica(CD_REPLICA_CLOCK))
        g_cdrom.cdrom_irq_present_due = now() + first_response_cycles(cmd);
    g_cdrom.param_count = 0;
    fire_cdrom_irq();
    history_command(0x43, cmd, params, count, g_cdrom.response_fifo, g_cdrom.response_count);
}

void process_pending() {
    if (!g_cdrom.pending.active || now() < g_cdrom.pending.due || g_cdrom.irq_flag != 0) return;
    if (cdrom_replica(CD_REPLICA_CLOCK)) {
        if (now() < g_cdrom.source_ready_due) return;
        if (g_cdrom.pending.cmd == 0x0A && g_cdrom.source_reset_due) {
            // Init's second response waits for the mechanical reset.
            const uint64_t soon = now() + 256;
            g_cdrom.pending.due = soon > g_cdrom.source_reset_due ? soon : g_cdrom.source_reset_due;
            return;
        }
    }
    head_catch_up();
    const uint64_t due = g_cdrom.pending.due;
    g_cdrom.pending.active = 0;
    g_cdrom.pending.due = 0;
    clear_response();
    uint8_t type = 2;
    switch (g_cdrom.pending.cmd) {
    case 0x07: g_cdrom.stat_reg |= 2; push_response(g_cdrom.stat_reg); break;
    case 0x08: g_cdrom.stat_reg &= 0x1D; push_response(g_cdrom.stat_reg); break;
    case 0x09: g_cdrom.stat_reg &= 0xDF; push_response(g_cdrom.stat_reg); break;
    case 0x0A: {
        const bool header = g_cdrom.last_sector_lba >= 0 || g_cdrom.last_sector_have_raw == 0xFE;
        g_cdrom.last_sector_have_raw = 0xFF;
        if (console_drive()) {
            // The reset leaves the disc spun up (the console's first read after Init pays no
            // spin-up: its first sector 984,000 cycles after ReadN's answer) and the head parked
            // before the first track. A drive that has read a header since power-on reads the
            // parked one (the console's GetlocL answers after a later Init, not after the first).
            g_cdrom.source_seek_paused = 0;
            set_read_position(kParkLba);
            if (header) {
                g_cdrom.last_sector_lba = kParkHeaderLba;
                g_cdrom.last_sector_have_raw = 0;
            }
        }
        push_response(g_cdrom.stat_reg);
        break;
    }
    case 0x15:
    case 0x16:
        if (g_cdrom.pending.cmd == 0x16) source_seekp_subchannel();
        if (console_drive() && past_disc_end(read_position_lba())) {
            // No track past the lead-out: the motor stops and the seek error stays.
            g_cdrom.stat_reg = 0x04;
            push_response(g_cdrom.stat_reg);
            type = 5;
            break;
        }
        if (head_land_seek(g_cdrom.pending.cmd, due)) break;
        g_cdrom.stat_reg &= 0x1F;
        g_cdrom.last_sector_have_raw = 0xFE;
        g_cdrom.setloc_seek_far = 0;
        if (!cdrom_replica(CD_REPLICA_DRIVE)) g_cdrom.setloc_pending = 0;
        push_response(g_cdrom.stat_reg);
        break;
    case 0x1A:
        if (no_disc()) {
            push_response(g_cdrom.stat_reg | 0x08);
            push_response(0x80);
            type = 5;
        } else {
            // Licensed-disc identification, region "SCEA"-style four bytes.
            const uint8_t id[8] = {g_cdrom.stat_reg, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'};
            for (uint8_t b : id) push_response(b);
        }
        break;
    default: push_response(g_cdrom.stat_reg); break;
    }
    set_irq(type, 5000);
}

void try_execute_queued_command() {
    if (!g_cdrom.queued.valid || g_cdrom.irq_flag != 0) return;
    if (cdrom_replica(CD_REPLICA_CLOCK) && !source_command_ready()) return;
    memcpy(g_cdrom.param_fifo, g_cdrom.queued.params, (size_t)g_cdrom.queued.count);
    g_cdrom.param_count = g_cdrom.queued.count;
    g_cdrom.queued.valid = 0;
    exec_command(g_cdrom.queued.cmd);
}

} // namespace cdrom_detail
