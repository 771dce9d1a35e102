// The replica drive's command engine: the commands the reference drive answers with other status
// bytes, interrupt types or second-response times than the default drive, each taken here only
// while the replica switch that models it is on (source_exec_command answers 0 otherwise and
// the default engine handles the command). Emulation thread only.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cdrom/cdrom_internal.h"
#include "spu/spu.h"

namespace cdrom_detail {

namespace {

constexpr uint32_t bit(int b) { return 1u << b; }
bool any_of(uint32_t mask) { return (g_cdrom_replica.flags & mask) != 0; }
// Any one of these four is enough to route reads and the position queries to the replica handlers.
constexpr uint32_t kStreamModels =
    bit(CD_REPLICA_TOC_SEEK) | bit(CD_REPLICA_EXPLICIT_SEEK) | bit(CD_REPLICA_READ_PIPELINE) | bit(CD_REPLICA_CLOCK);

bool double_speed() { return (g_cdrom.mode_reg & 0x80) != 0; }
// Read from the mode register at each call, so a speed change affects the next computed time and
// not one already scheduled.
int32_t sector_period() { return double_speed() ? kDoublePeriod : kSinglePeriod; }
// Keeps a 64-bit time within a positive int32_t. Negative values pass through.
int64_t clamp31(int64_t v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : v; }
int32_t at_least_zero(int32_t v) { return v < 0 ? 0 : v; }

bool clock() { return cdrom_replica(CD_REPLICA_CLOCK); }
bool head_model() { return cdrom_replica(CD_REPLICA_DRIVE); }
// As a due time it freezes the head: head_catch_up tests for it before comparing times.
constexpr uint64_t kParked = ~0ull;
// The tape's jitter of up to `limit` cycles, under the source clock.
int64_t jitter(uint32_t limit) { return clock() ? source_clock_random(limit) : 0; }

// A state the reference drive profile was not qualified for: the run ends (code 2).
[[noreturn]] void unqualified(const char* message) {
    fputs(message, stderr);
    fflush(stderr);
    fflush(stdout);
    exit(2);
}

[[noreturn]] void unreadable_cdda() {
    fprintf(stderr, "[CDROM] Source CDDA sector %u or its subchannel cannot be read\n", (unsigned)g_cdrom.cdda_lba);
    fflush(stderr);
    exit(2);
}

// Interrupt type 3 accepts a command and type 5, below, refuses it. The response bytes are pushed
// separately.
void acknowledge() { set_irq(3, 5000); }
void refuse() { set_irq(5, 5000); }

// Passing `stat_reg | 1` reports the error bit to the program without storing it in the status
// register. An `extra` of -1 means no second byte.
void answer(uint8_t first_byte, int extra = -1) {
    clear_response();
    push_response(first_byte);
    if (extra >= 0) push_response((uint8_t)extra);
}

void stop_stream() {
    stop_reading();
    g_cdrom.read_has_sector = 0;
    g_cdrom_debug.timing_pending_seq = -1;
}

void reset_xa() {
    xa_reset_stream();
    spu_cd_audio_reset();
}

// Clears bits 7, 6, 5 and 1, then sets 6 and 1, so seeking with the motor on replaces reading or
// playing: 0x22 becomes 0x42. Bits 0, 2, 3 and 4 are kept.
void enter_seek_state() { g_cdrom.stat_reg = (uint8_t)((g_cdrom.stat_reg & 0x1D) | 0x42); }

bool cdda_model() { return cdrom_replica(CD_REPLICA_CDDA); }


// The synthesised subchannel Q of `lba` when it is a valid position (ADR 1).
bool position_q(int32_t lba, uint8_t q[12]) {
    // The negative test must come before the cast to unsigned. `q` may have been written even when
    // the result is false, so use it only on true.
    uint8_t valid = 0;
    if (lba < 0 || !iso_read_cdda_subq(g_cdrom_mount.iso_handle, (uint32_t)lba, q, 12, &valid)) return false;
    return valid && (q[0] & 0x0F) == 1;
}

void keep_q(const uint8_t q[12]) {
    memcpy(g_cdrom.last_valid_subq, q, 12);
    g_cdrom.last_valid_subq_available = 1;
}

// The newest valid Q among the `count` sectors before `lba`, searched backwards.
void find_q_before(int32_t lba, int count) {
    // Starts at lba - 1 and goes down. When no sector in the range qualifies, the Q kept earlier
    // stays in place.
    uint8_t q[12];
    for (int k = 1; k <= count; ++k)
        if (position_q(lba - k, q)) return keep_q(q);
}

// Time the head needs to cross `distance` sectors, with the spin-up when the motor is off.
int64_t seek_distance_time(int64_t distance) {
    // Short hops cost a flat 20000. From 192 sectors on the time is linear: 192 gives 20070 and
    // 2250 gives 235200.
    const int64_t travel = distance < 192 ? 20000 : distance * 1568 / 15;
    return (g_cdrom.stat_reg & 2) ? travel : 33868800 + travel;
}

// The settle time a seek adds to its travel: a long seek, a paused drive's spin-up.
int64_t seek_settle_time(int64_t distance) {
    // The first matching case wins and they do not add up. At single speed a paused drive moving 5
    // sectors pays 2475904, not the 1806336 of the short-hop case.
    if (distance >= 2250) return 10160640;
    if (g_cdrom.source_seek_paused) return double_speed() ? 1237952 : 2475904;
    if (head_model() && distance >= 3 && distance <= 11) return double_speed() ? 903168 : 1806336;
    return 0;
}

// Three BCD bytes. The caller adds the 150-sector offset when it wants an absolute position.
void push_msf(int32_t lba) {
    int m, s, f;
    lba_to_msf(lba, &m, &s, &f);
    push_response(to_bcd(m));
    push_response(to_bcd(s));
    push_response(to_bcd(f));
}

int replica_read(uint8_t cmd) {
    if (no_disc()) {
        answer(g_cdrom.stat_reg | 1);
        refuse();
        return 1;
    }
    // On true nothing more is answered here, and a stream that simply continues is not restarted.
    if (reject_audio_disc_data_read() || read_continues_current_stream()) return 1;
    // Must precede source_start_read_stream, which rewrites the status: the program gets the
    // status from before the read.
    answer(g_cdrom.stat_reg);
    source_start_read_stream(cmd);
    acknowledge();
    return 1;
}

// Works out the travel time from the current head position, then tears down the running stream and
// schedules the second response. The position has to be taken first, because stopping clears the
// state it is derived from.
int replica_seek(uint8_t cmd) {
    if (no_disc()) {
        answer(g_cdrom.stat_reg | 5);
        refuse();
        return 1;
    }
    g_cdrom_mount.stream_generation++;
    const int32_t target = at_least_zero(msf_to_lba(g_cdrom.seek_min, g_cdrom.seek_sec, g_cdrom.seek_sect));
    int32_t current = at_least_zero(read_position_lba());
    // A running read has the head two sectors past the read position. A valid modelled head
    // position overrides this estimate.
    if (g_cdrom.reading) current += 2;
    if (head_model() && g_cdrom.source_drive_head_valid) current = g_cdrom.source_drive_head_lba;
    // head_land_seek declines a 0x16 seek while the head is still marked valid, so the mark must
    // go before the seek is scheduled.
    g_cdrom.source_drive_head_valid = 0;
    // With the motor off the head starts from its rest position: the distance is the target.
    const int64_t distance = !(g_cdrom.stat_reg & 2) ? target : current > target ? current - target : target - current;
    // With the motor on and no pause, 300 sectors take 31360 and 2250 take 235200 + 10160640 =
    // 10395840, before the additions below.
    int64_t time = seek_distance_time(distance) + seek_settle_time(distance);
    // Command 0x15 also waits for one sector to pass, or two under the head model.
    if (cmd == 0x15) time += (head_model() ? 2 : 1) * sector_period();
    time += jitter(25000);
    answer(g_cdrom.stat_reg);
    acknowledge();
    stop_stream();
    reset_xa();
    if (clock()) source_cdda_clear();
    stop_cdda();
    // 0xFE marks a position reached by command 0x16, which replica_getloc_p reads differently.
    // 0xFF drops that mark while still meaning that no sector header is held.
    if (g_cdrom.last_sector_have_raw == 0xFE) g_cdrom.last_sector_have_raw = 0xFF;
    set_read_position(target);
    // Comes after the stop calls and after the answer, so the reported status is the one from
    // before the seek.
    enter_seek_state();
    g_cdrom.source_seek_paused = 0;
    schedule(cmd, clamp31(time));
    return 1;
}

// Times the return to LBA 0 plus the table of contents read, and leaves the drive marked as paused
// so that the next seek pays the settle time.
int replica_read_toc() {
    answer(g_cdrom.stat_reg);
    acknowledge();
    if (g_cdrom.last_sector_have_raw == 0xFE) g_cdrom.last_sector_have_raw = 0xFF;
    // `c` is the distance to LBA 0. The later lines replace it with a better known position when
    // there is one.
    int64_t c = at_least_zero(g_cdrom.last_sector_lba);
    if (clock() && !g_cdrom.reading && g_cdrom.source_seek_paused) c = read_position_lba();
    if (head_model() && g_cdrom.source_drive_head_valid) c = g_cdrom.source_drive_head_lba;
    // The modelled head can lie in the lead-in, for example at -6, and the distance must be
    // positive.
    if (c < 0) c = -c;
    int64_t time;
    if (!(g_cdrom.stat_reg & 2)) {
        // Equals the motor-off time for distance 0, 33868800 + 20000, plus the same 30000000 that
        // the other branch adds.
        time = 63888800 + jitter(25000);
    } else {
        int64_t base = seek_distance_time(c);
        // A drive already seeking or reading, but not playing, skips the settle time of a resting
        // one.
        const bool moving = ((g_cdrom.stat_reg & 0x60) && !(g_cdrom.stat_reg & 0x80)) || g_cdrom.reading;
        if (c >= 2250) base += 10160640;
        else if (!moving) base += double_speed() ? 1237952 : 2475904;
        else if (cdrom_replica(CD_REPLICA_DRIVE) && c >= 3 && c <= 11) base += double_speed() ? 903168 : 1806336;
        // From rest at single speed with c = 100: 20000 + 2475904 + 30000000 = 32495904, plus
        // jitter.
        time = clamp31(base + jitter(25000) + 30000000);
    }
    schedule(0x1E, time);
    g_cdrom.source_seek_paused = 1;
    if (head_model()) {
        // The head will hold around LBA 0. source_drive_head_lba itself is not moved here.
        g_cdrom.source_drive_hold_logical = 0;
        g_cdrom.source_drive_head_target = 0;
        g_cdrom.pending_dataready = 0;
    }
    return 1;
}

// Refuses while seeking, while playing audio, or when no sector header is held (0xFE and 0xFF).
// Otherwise 0 lets the default engine answer.
int replica_getloc_l() {
    if (!(g_cdrom.stat_reg & 0x40) && !g_cdrom.cdda_playing && g_cdrom.last_sector_have_raw < 0xFE) return 0;
    answer(g_cdrom.stat_reg | 1, 0x80);
    refuse();
    return 1;
}

// The sector period of the stream being read: the loading aids' pace for a plain data stream.
int32_t stream_period() { return paced_period(sector_period()); }

int replica_getloc_p() {
    if (cdda_model() && g_cdrom.source_cdda.q_seen) {
        // The position as the subchannel last reported it.
        clear_response();
        // Skips byte 0, the control and ADR, and byte 6, which is a zero filler in a Q frame. The
        // rest is already BCD and goes out unchanged.
        for (int i : {1, 2, 3, 4, 5, 7, 8, 9}) push_response(g_cdrom.last_valid_subq[i]);
        acknowledge();
        return 1;
    }
    int track = 1;
    int32_t start = 0, v;
    const bool seeking = (g_cdrom.stat_reg & 0x40) != 0;
    // True when the next sector is due within one period, that is, when the head has practically
    // arrived.
    const bool next_due = g_cdrom.read_delay > 0 && g_cdrom.read_delay <= stream_period();
    if (g_cdrom.cdda_playing) {
        track = g_cdrom.cdda_track;
        v = (int32_t)g_cdrom.cdda_lba;
        start = (int32_t)iso_cdda_track_start_lba(g_cdrom_mount.iso_handle, track);
    } else if (g_cdrom.reading) {
        v = read_position_lba();
        const bool clock = cdrom_replica(CD_REPLICA_CLOCK);
        // Chooses whether to report the sector under the head, one past the read position. During
        // a seek that happens only with the clock on and the next sector due.
        if (any_of(bit(CD_REPLICA_READ_PIPELINE) | bit(CD_REPLICA_DRIVE))) {
            if (!seeking || (clock && next_due)) ++v;
        } else if (clock && seeking && next_due) {
            ++v;
        }
    } else if (head_model() && g_cdrom.source_drive_subq_lba >= 0) {
        v = g_cdrom.source_drive_subq_lba;  // the sector whose subchannel the head passed last
    } else {
        v = g_cdrom.last_sector_lba;
        // With no sector read yet, or after a 0x16 seek, the last sector says nothing about the
        // head, so the read position is used.
        if (v < 0 || g_cdrom.last_sector_have_raw == 0xFE) v = read_position_lba();
    }
    clear_response();
    push_response(to_bcd(track));
    push_response(0x01);
    // Relative to the track start and then absolute. With v = 16 and start = 0 these are 16 and
    // 166 sectors, the latter being 2 seconds and 16 frames. A pregap position clamps to zero in
    // the relative time.
    push_msf(at_least_zero(v - start));
    push_msf(at_least_zero(v + 150));
    acknowledge();
    return 1;
}

// Cycles from a Pause to its second response: the time the head needs to settle back from the
// sector it is over.
int64_t source_pause_complete_delay_cycles() {
    // Also moves the read position back and, under the head model, sets up the head. It must
    // therefore run once per pause, and before the reading and playing flags are cleared.
    int32_t n;
    if (cdda_model() && g_cdrom.cdda_playing) {
        // Steps back by up to four sectors, but by no more than were played since the start: after
        // 10 sectors at 1010 the position becomes 1006, after 2 sectors it goes back by 2.
        const int32_t back = g_cdrom.source_cdda.sector_counter < 4 ? g_cdrom.source_cdda.sector_counter : 4;
        g_cdrom.cdda_lba -= (uint32_t)back;
        n = (int32_t)g_cdrom.cdda_lba;
        set_read_position(n);
        if (clock() && g_cdrom.reading) {
            n = n - 2 > g_cdrom.source_read_start_lba ? n - 2 : g_cdrom.source_read_start_lba;
            set_read_position(n);
        }
    } else if (g_cdrom.reading) {
        n = read_position_lba();
        if (clock()) {
            // Two sectors back, though not before the start of this read: with a start of 100, 105
            // becomes 103 and 101 becomes 100.
            if (n - 2 > g_cdrom.source_read_start_lba) n -= 2;
            else n = g_cdrom.source_read_start_lba;
            set_read_position(n);
        }
    } else if (head_model() && (g_cdrom.stat_reg & 2) && !g_cdrom.source_seek_paused) {
        // A head already holding gives the position itself, brought up to date first. In the
        // logical hold the position is two sectors behind the head.
        if (g_cdrom.source_drive_head_valid) {
            head_catch_up();
            n = g_cdrom.source_drive_hold_logical ? g_cdrom.source_drive_head_lba - 2 : g_cdrom.source_drive_head_lba;
        } else {
            n = read_position_lba();
        }
        set_read_position(n);
    } else if (g_cdrom.stat_reg & 0xA0) {
        n = g_cdrom.last_sector_lba;
    } else {
        // Already at rest, so there is nothing to settle. This path leaves the position and head
        // fields alone.
        return 5000;
    }
    // For n = 4500 this gives 42596 + 1124584 = 1167180 at double speed, and twice that, 2334360,
    // at single speed. The head model lets a lead-in position stay negative.
    int64_t f = (int64_t)(head_model() ? n : at_least_zero(n)) * 42596 / 4500 + 1124584;
    if (!double_speed()) f *= 2;
    if (!head_model()) return f;
    // The paused drive holds its head around the sector it stopped at.
    g_cdrom.source_drive_head_valid = 1;
    // Target and head start out equal, so the hold in head_catch_up first moves on from here one
    // sector period later.
    g_cdrom.source_drive_head_lba = g_cdrom.source_drive_head_target = n;
    g_cdrom.source_drive_head_due = now() + (uint64_t)sector_period();
    return clamp31(f + jitter(100000));
}

int replica_pause() {
    if (!clock()) {
        // The reference drive remembers that it holds a paused position; the seek models pay
        // its spin-up on the next seek (without one, the drive's own seek has no such cost).
        if (!console_drive()) g_cdrom.source_seek_paused = 1;
        // The default engine carries out the pause itself. Just the paused mark is added on this
        // path.
        return 0;
    }
    // Taken before anything is stopped, since it looks at the playing, reading and status bits
    // that the lines below clear.
    const int64_t d = source_pause_complete_delay_cycles();
    const bool playing = cdda_model() && g_cdrom.cdda_playing;
    const uint8_t before = g_cdrom.stat_reg;
    stop_stream();
    source_cdda_clear();
    g_cdrom.source_seek_paused = 1;
    stop_cdda();
    g_cdrom.stat_reg &= 0x7F;
    if (!playing) reset_xa();
    // The first response carries the status from before the pause. The activity bits go
    // afterwards, so the second response can show the drive at rest.
    answer(before);
    g_cdrom.stat_reg &= 0x1F;
    acknowledge();
    schedule(0x09, d);
    return 1;
}

// Init under the drive-head model: the mechanical reset seeks the head home to LBA 0.
int replica_init_with_head() {
    // No timing is known for these two states, so the run ends here rather than continue with a
    // guess.
    if (g_cdrom.cdda_playing || (g_cdrom.reading && (g_cdrom.stat_reg & 0x40)))
        unqualified("[CDROM] Init during CD-DA or an unfinished read seek is outside the qualified drive profile\n");
    answer(g_cdrom.stat_reg);
    acknowledge();
    g_cdrom.cd_muted = 0;
    g_cdrom.mode_reg = 0x20;
    g_cdrom.setloc_pending = 0;
    g_cdrom.setloc_lba = 0;
    // A reset is already under way. The repeated Init gets a quick second response, draws no tape
    // words and leaves the running reset's due time alone.
    if (g_cdrom.source_reset_phase == 1) {
        schedule(0x0A, 256);
        return 1;
    }
    if (no_disc()) {
        schedule(0x0A, 70000);
        return 1;
    }
    // The motor, the pause mark and the head position are saved before the calls below change
    // them.
    const bool motor = (g_cdrom.stat_reg & 2) != 0, paused = g_cdrom.source_seek_paused != 0;
    const int32_t c = g_cdrom.reading                   ? read_position_lba() + 2
                      : g_cdrom.source_drive_head_valid ? g_cdrom.source_drive_head_lba
                                                        : read_position_lba();
    stop_stream();
    source_cdda_clear();
    stop_cdda();
    g_cdrom.stat_reg &= 0x7F;
    empty_ring_and_fifo();
    g_cdrom.request_reg &= 0x7F;
    reset_xa();
    enter_seek_state();
    g_cdrom.source_seek_paused = 0;
    // Both values come from the same tape, so swapping the two draws gives different numbers and
    // shifts nothing back into place later.
    uint32_t j, f;
    if (cdrom_replica(CD_REPLICA_DRAW_FIRST)) j = source_clock_random(25000), f = source_clock_random(3250000);
    else f = source_clock_random(3250000), j = source_clock_random(25000);
    const int64_t d = c < 0 ? -(int64_t)c : c;
    int64_t r;
    if (motor) {
        // Single-speed settle times are enough here, because the mode register was just set to
        // 0x20 with the speed bit clear.
        r = d < 192 ? 20000 : d * 1568 / 15;
        if (d >= 2250) r += 10160640;
        else if (paused) r += 2475904;
        else if (d >= 3 && d <= 11) r += 1806336;
    } else {
        // 33868800 for the spin-up plus the 20000 of a short hop. The distance plays no part with
        // the motor off.
        r = 33888800 + (paused ? 2475904 : 0);
    }
    g_cdrom.source_reset_phase = 1;
    g_cdrom.source_drive_head_valid = 1;
    g_cdrom.source_drive_head_lba = g_cdrom.source_drive_head_target = 0;
    // Parked until source_reset_step gives the head its next due time.
    g_cdrom.source_drive_head_due = kParked;
    // The later of the seek with its jitter and the drawn floor. With r = 20000, j = 5000 and f =
    // 2000000 the reset ends after 2000000.
    g_cdrom.source_reset_due = now() + (uint64_t)(r + j > f ? r + j : f);
    // The second response has a fixed time of its own and does not follow source_reset_due.
    schedule(0x0A, 4100000);
    return 1;
}

int replica_init() {
    if (!clock()) {
        // Without the clock this only leaves the paused mark, set when a disc is present, and the
        // default engine runs the command.
        g_cdrom.source_seek_paused = !no_disc();
        return 0;
    }
    if (head_model()) return replica_init_with_head();
    answer(g_cdrom.stat_reg);
    acknowledge();
    // A second Init during a running reset is acknowledged but does not start the wait again.
    if (g_cdrom.source_reset_due) return 1;
    if (g_cdrom.reading || g_cdrom.pending_dataready) stop_stream();
    if (g_cdrom.cdda_playing) {
        source_cdda_clear();
        g_cdrom.source_seek_paused = 1;
        stop_cdda();
    }
    // source_reset_step finishes the work at this time. Until then source_command_ready accepts
    // just GetStat and Init.
    g_cdrom.source_reset_due = now() + 1136000;
    g_cdrom.stat_reg = no_disc() ? 0x10 : 0x02;
    return 1;
}

// GetStat of the cold-status model (bit 1) and of the reference drive that reports its lid
// (bit 11): which status bits change before and after the byte is pushed.
int replica_getstat() {
    const bool cold = cdrom_replica(CD_REPLICA_COLD_STATUS), lid = cdrom_replica(CD_REPLICA_LID_262);
    if (!cold && !lid) return 0;
    const bool disc = g_cdrom_mount.iso_handle != nullptr, open = g_cdrom.lid.open != 0;
    // Clears the shell-open bit once per opening. It runs after the push, so the program sees the
    // bit one time and the next query shows it gone.
    auto latch_rule = [] {
        if (!g_cdrom.lid.latch) return;
        g_cdrom.lid.latch = 0;
        g_cdrom.stat_reg &= 0xEF;
    };
    clear_response();
    if (open) {
        g_cdrom.stat_reg |= 0x10;
        push_response(g_cdrom.stat_reg);
    } else if (disc && cold) {
        // The plain cold-status model reports the motor as on whenever a disc is mounted. The lid
        // and head models keep the true motor bit.
        if (!lid && !head_model()) g_cdrom.stat_reg |= 0x02;
        push_response(g_cdrom.stat_reg);
        g_cdrom.stat_reg &= 0xEF;  // the shell-open bit is reported once
    } else if (!disc && cold && !lid) {
        // An empty drive sets the shell-open bit again on each query, so here clearing it after
        // the push does not hide it.
        g_cdrom.stat_reg |= 0x10;
        push_response(g_cdrom.stat_reg);
        latch_rule();
    } else {
        push_response(g_cdrom.stat_reg);
        latch_rule();
    }
    acknowledge();
    return 1;
}

// Stop on the reference drives that refuse it while the disc spins up after the lid closed.
int replica_stop() {
    const bool lid_refuses = cdrom_replica(CD_REPLICA_LID_262) || cdrom_replica(CD_REPLICA_LID_242) ||
                             cdrom_replica(CD_REPLICA_LID_27);
    if (lid_refuses) {
        // The refusal must come before the pause mark is touched, because the drive's state does
        // not change when Stop is refused.
        if (lid_spinning_up()) {
            answer(g_cdrom.stat_reg | 1, 0x80);
            refuse();
            return 1;
        }
        g_cdrom.source_seek_paused = 0;
        // The other two lid models need just the pause mark cleared, and the default engine then
        // stops the disc.
        if (!cdrom_replica(CD_REPLICA_LID_27)) return 0;
        head_park();
    }
    if (!cdda_model()) return 0;
    // The reference Stop: the motor winds down from the status it had.
    const uint8_t before = g_cdrom.stat_reg;
    stop_stream();
    if (clock()) source_cdda_clear();
    stop_cdda();
    g_cdrom.stat_reg &= 0x7F;
    g_cdrom.source_seek_paused = 0;
    reset_xa();
    // The first response shows the old status with the motor bit. That bit is cleared after the
    // acknowledge, so the second response can report the motor off.
    answer(before);
    g_cdrom.stat_reg &= 0x1F;
    acknowledge();
    g_cdrom.stat_reg &= (uint8_t)~0x02;
    // Stopping a disc that was not turning answers sooner.
    schedule(0x08, (before & 2) ? 33868 : 5000);
    return 1;
}

// Play on the reference drive: the seek to the track or the Setloc position, with its time and
// jitter, before the first sector plays.
int replica_play() {
    if (no_disc()) {
        answer(g_cdrom.stat_reg | 1);
        refuse();
        return 1;
    }
    answer(g_cdrom.stat_reg);
    acknowledge();
    if (g_cdrom.reading || double_speed()) unqualified("[CDROM] Source CDDA Play during a read or at double speed is unqualified\n");
    // The track parameter is BCD. 0, or no parameter, means play from the Setloc or the current
    // position.
    const int t = g_cdrom.param_count > 0 ? from_bcd(g_cdrom.param_fifo[0]) : 0;
    auto& c = g_cdrom.source_cdda;
    c.report_type = 0;
    g_cdrom.pending_dataready = 0;
    // Already playing, with no new position and the first sector reached: the acknowledge is
    // enough and play goes on without a new seek.
    if (g_cdrom.cdda_playing && !g_cdrom.setloc_pending && !c.active && t == 0) return 1;
    const int n = iso_cdda_track_count(g_cdrom_mount.iso_handle);
    if (n <= 0) unqualified("[CDROM] Source CDDA Play on a disc without audio tracks is unqualified\n");
    int32_t current = g_cdrom.cdda_playing ? at_least_zero((int32_t)g_cdrom.cdda_lba) : read_position_lba();
    if (head_model() && g_cdrom.source_drive_head_valid) current = g_cdrom.source_drive_head_lba;
    int track = 0;
    int32_t target;
    if (t) {
        // A track past the end plays the last one.
        track = t < n ? t : n;
        target = at_least_zero((int32_t)iso_cdda_track_start_lba(g_cdrom_mount.iso_handle, track));
    } else {
        target = g_cdrom.setloc_pending ? at_least_zero(g_cdrom.setloc_lba) : current;
        // Keeps the last track whose pregap starts at or before the target: with pregaps at 0,
        // 10000 and 25000, target 12000 gives track 2.
        for (int k = 1; k <= n; ++k)
            if ((int32_t)iso_cdda_track_pregap_lba(g_cdrom_mount.iso_handle, k) <= target) track = k;
        if (!track) unqualified("[CDROM] Source CDDA Play before the first track is unqualified\n");
    }
    // The same travel and settle rules as replica_seek, with motor-off distance counted from LBA
    // 0.
    const int64_t d = !(g_cdrom.stat_reg & 2) ? target : current > target ? current - target : target - current;
    int64_t delay = seek_distance_time(d);
    if (d < 2250) {
        if (g_cdrom.source_seek_paused) delay += double_speed() ? 1237952 : 2475904;
        else if (head_model() && d >= 3 && d <= 11) delay += double_speed() ? 903168 : 1806336;
    } else {
        delay += 10160640;
    }
    delay += source_clock_random(25000);
    // source_cdda_stream counts this down, and the first sector plays when it reaches zero.
    g_cdrom.cdda_delay = (int32_t)clamp31(delay);
    g_cdrom.source_drive_head_valid = 0;
    stop_stream();
    reset_xa();
    g_cdrom.cdda_track = track;
    g_cdrom.cdda_lba = (uint32_t)target;
    g_cdrom.cdda_playing = 1;
    g_cdrom.cdda_data_end_pending = 0;
    // Marks the seek as still running. replica_cdda_sector clears it on the first sector and
    // switches the status to playing.
    c.active = 1;
    c.last_track = t ? track : -1;
    c.sector_counter = 0;
    c.buffer_half = 0;
    // A four-bit value cannot equal 0xFF, so the first eligible sector produces a report.
    c.last_level = 0xFF;
    c.q_seen = 0;
    uint8_t q[12];
    // Looks ahead for a valid Q near the target, so that GetlocP has a position to give before the
    // first sector plays.
    for (int k = 0; k < 32; ++k)
        if (position_q(target + k, q)) {
            keep_q(q);
            c.q_seen = 1;
            break;
        }
    g_cdrom.setloc_pending = 0;
    g_cdrom.source_seek_paused = 0;
    set_read_position(target);
    enter_seek_state();
    return 1;
}

int replica_motor_on() {
    // Refused when the motor already runs, with 0x20 as the second byte.
    if (g_cdrom.stat_reg & 2) {
        answer(g_cdrom.stat_reg | 1, 0x20);
        refuse();
        return 1;
    }
    // Answered before the motor bit is set, so the first response still shows the motor off.
    answer(g_cdrom.stat_reg);
    acknowledge();
    g_cdrom.stat_reg |= 2;
    g_cdrom.source_seek_paused = 0;
    spu_cd_audio_reset();
    g_cdrom.source_cdda.report_type = 0;
    schedule(0x07, 3386880);
    return 1;
}

int replica_set_mode() {
    // Reached only while audio plays, where a change to double speed ends the run. The bit is
    // tested before the mode is stored. Without a parameter the old mode stays.
    if (g_cdrom.param_count > 0) {
        if (g_cdrom.param_fifo[0] & 0x80) unqualified("[CDROM] Source CDDA double speed unqualified\n");
        g_cdrom.mode_reg = g_cdrom.param_fifo[0];
    }
    answer(g_cdrom.stat_reg);
    acknowledge();
    return 1;
}

// Plays the sector at cdda_lba: its subchannel decides the track, the end of play and the
// report; its audio goes out two sectors later.
void replica_cdda_sector() {
    auto& c = g_cdrom.source_cdda;
    // The first sector after the seek: the status goes from seeking to playing, 0x42 to 0x82.
    if (c.active) {
        find_q_before((int32_t)g_cdrom.cdda_lba, 16);
        g_cdrom.stat_reg = (uint8_t)((g_cdrom.stat_reg & 0x3F) | 0x80);
        c.active = 0;
    }
    uint8_t* sector = g_cdrom_scratch.cdda_sector;
    uint8_t q[12] = {};
    uint8_t valid = 0;
    // Past the image's last sector the head is in the lead-out (track AA).
    const bool past_end = g_cdrom.cdda_lba >= iso_cdda_sector_count(g_cdrom_mount.iso_handle);
    // Past the end there is no subchannel to read, so q stays zero and the lead-out branch below
    // handles it.
    if (!past_end && !iso_read_cdda_subq(g_cdrom_mount.iso_handle, g_cdrom.cdda_lba, q, 12, &valid)) unreadable_cdda();
    const bool own = valid && (q[0] & 0x0F) == 1;
    // A Q frame of another kind, or an invalid one, is replaced by the last valid position. With
    // none kept so far, the run ends.
    if (own) keep_q(q);
    else if (!past_end && g_cdrom.last_valid_subq_available) memcpy(q, g_cdrom.last_valid_subq, 12);
    else if (!past_end) unreadable_cdda();
    const bool lead_out = past_end || q[1] == 0xAA;
    // Besides the lead-out, play ends at a track change when mode bit 1 is set. Both cases leave
    // before any audio of this sector is read.
    if (lead_out || ((g_cdrom.mode_reg & 0x02) && from_bcd(q[1]) != g_cdrom.cdda_track)) {
        // End of play: INT4 with the status, bit 7 kept for a track change, cleared at the lead-out.
        c.report[0] = lead_out ? (uint8_t)(g_cdrom.stat_reg & 0x7F) : (uint8_t)(g_cdrom.stat_reg | 0x80);
        c.report_length = 1;
        c.report_type = 4;
        g_cdrom.stat_reg &= 0x7F;
        stop_cdda();
        g_cdrom.source_seek_paused = 1;
        return;
    }
    if (iso_read_cdda_sector(g_cdrom_mount.iso_handle, g_cdrom.cdda_lba, sector, 2352) <= 0) unreadable_cdda();
    // Reports are made when the tens digit of the absolute frame changes, and only from the
    // sector's own Q. Frames 0x10 to 0x19 thus give one report at most.
    if ((g_cdrom.mode_reg & 0x04) && own && (q[9] >> 4) != c.last_level) {
        c.last_level = q[9] >> 4;
        // An odd tens digit selects the time within the track, marked by 0x80 in the seconds byte,
        // and an even one the absolute time: frame 0x10 is relative, 0x20 absolute.
        const bool relative = (q[9] & 0x10) != 0;
        // The measured channel alternates with the parity of the absolute second.
        const bool right = (q[8] & 1) != 0;
        int peak = 0;
        for (int i = 0; i < 588; ++i) {
            const int at = 4 * i + (right ? 2 : 0);
            int v = (int16_t)(sector[at] | sector[at + 1] << 8);
            // v is an int, so -32768 negates to 32768 without overflow. The cap below brings it to
            // 0x7FFF and frees bit 15 for the channel mark.
            if (v < 0) v = -v;
            if (v > peak) peak = v;
        }
        if (peak > 0x7FFF) peak = 0x7FFF;
        if (right) peak |= 0x8000;
        const uint8_t r[8] = {g_cdrom.stat_reg, q[1], q[2], relative ? q[3] : q[7],
                              (uint8_t)(relative ? q[4] | 0x80 : q[8]), relative ? q[5] : q[9], (uint8_t)peak,
                              (uint8_t)(peak >> 8)};
        memcpy(c.report, r, 8);
        c.report_length = 8;
        c.report_type = 1;
    }
    // Two sectors behind: the half this sector takes held the sector read two steps earlier.
    uint8_t* half = c.audio[c.buffer_half];
    // Steps 0 and 1 fill the two halves, and step 2 plays half 0 before overwriting it. Nothing is
    // pushed while the current Q has the data-track bit 0x40 set.
    if (c.sector_counter >= 2 && !(q[0] & 0x40)) {
        int16_t frames[588 * 2];
        for (int i = 0; i < 588 * 2; ++i) frames[i] = g_cdrom.cd_muted ? 0 : (int16_t)(half[2 * i] | half[2 * i + 1] << 8);
        cd_apply_decode_volume(frames, 588);
        spu_cd_audio_push(frames, 588);
        g_cdrom.cdda_sectors_played++;
    }
    // Must follow the push, because this half still held the sector to be played.
    memcpy(half, sector, 2352);
    c.buffer_half ^= 1;
    c.sector_counter++;
    g_cdrom.cdda_track = from_bcd(q[1]);
    g_cdrom.cdda_lba++;
    set_read_position((int32_t)g_cdrom.cdda_lba);
    // Added to the remaining delay instead of replacing it, so a late step does not make the
    // player drift.
    g_cdrom.cdda_delay += kSinglePeriod;
}

}  // namespace

void source_seekp_subchannel() {
    if (cdda_model()) find_q_before(read_position_lba(), 16);
}

void source_cdda_clear() {
    // q_seen and the last valid Q survive, so GetlocP can still give the position after play
    // stops.
    auto& c = g_cdrom.source_cdda;
    c.active = 0;
    c.buffer_half = 0;
    c.sector_counter = 0;
    c.report_type = 0;
}

void source_cdda_present() {
    auto& c = g_cdrom.source_cdda;
    // Waits until the previous interrupt is acknowledged. The report stays stored and is tried
    // again on the next call.
    if (!cdda_model() || !c.report_type || g_cdrom.irq_flag != 0) return;
    if (clock() && now() < g_cdrom.source_ready_due) return;
    clear_response();
    for (int i = 0; i < c.report_length && i < 8; ++i) push_response(c.report[i]);
    const uint8_t type = (uint8_t)c.report_type;
    c.report_type = 0;
    set_irq(type, type == 1 ? 0 : 5000);
}

void source_cdda_stream(uint32_t cycles) {
    // Presented before and after the sectors: first a report left over from earlier, then one made
    // in this step.
    source_cdda_present();
    if (!g_cdrom.cdda_playing) return;
    g_cdrom.cdda_delay -= (int32_t)cycles;
    // One large time step can cover several sectors. The limit ends the run when the player has
    // fallen too far behind.
    for (int step = 0; g_cdrom.cdda_playing && g_cdrom.cdda_delay <= 0; ++step) {
        if (step == 63) unqualified("[CDROM] Source CDDA player fell more than 63 sectors behind\n");
        replica_cdda_sector();
    }
    source_cdda_present();
}

// Starts the delivery phases that source_command_ready then walks through. With two parameters the
// command runs no sooner than 12315 + 2 * 1815 + 8500 = 24445 cycles later, plus up to 3000 drawn
// from the tape.
void source_queue_command(uint8_t cmd) {
    if (cdda_model() && (cmd == 0x04 || cmd == 0x05)) unqualified("[CDROM] Source CDDA scan commands unqualified\n");
    if (!cdda_model() && cmd == 0x03) unqualified("[CDROM] Source clock CDDA Play seek is not qualified\n");
    queue_command(cmd);
    g_cdrom.source_args_remaining = g_cdrom.queued.count;
    g_cdrom.source_command_phase = -1;
    g_cdrom.source_command_due = now() + 12315 + source_clock_random(3000);
    // A second response still owed to the earlier command is dropped in favour of the new one.
    if (g_cdrom.pending.active) {
        trace('X', g_cdrom.pending.cmd);
        g_cdrom.pending.active = 0;
    }
}

void source_check_parameter_write() {
    if (g_cdrom.queued.valid) unqualified("[CDROM] Source argument after command write is unqualified\n");
    if (g_cdrom.param_count >= 16) unqualified("[CDROM] Invalid source clock argument count\n");
}

bool source_command_ready() {
    const uint64_t t = now();
    // Phase -1 or 0 means bytes are still being taken and 1 means ready to run. Each call moves on
    // by at most one phase, counted from the current time.
    if (t < g_cdrom.source_command_due || t < g_cdrom.source_ready_due) return false;
    if (g_cdrom.source_command_phase < 1) {
        // The drive takes the command byte, then each parameter, before it executes.
        if (g_cdrom.source_args_remaining > 0) {
            g_cdrom.source_args_remaining--;
            g_cdrom.source_command_phase = 0;
            g_cdrom.source_command_due = t + 1815;
        } else {
            g_cdrom.source_command_phase = 1;
            g_cdrom.source_command_due = t + 8500;
        }
        return false;
    }
    const uint8_t cmd = g_cdrom.queued.cmd;
    if (!head_model() && g_cdrom.source_reset_due && cmd != 0x01 && cmd != 0x0A)
        unqualified("[CDROM] Source command during drive reset is unqualified\n");
    // Ready for the next command's delivery. True is returned once for the command that was
    // queued.
    g_cdrom.source_command_phase = -1;
    return true;
}

void head_catch_up() {
    if (!head_model() || !g_cdrom.source_drive_head_valid) return;
    const uint64_t t = now();
    if (g_cdrom.source_drive_head_due == kParked || t < g_cdrom.source_drive_head_due) return;
    // The last sector the head reaches before it jumps back: one past the target in the logical
    // hold, one before it otherwise.
    const int32_t stop =
        g_cdrom.source_drive_hold_logical ? g_cdrom.source_drive_head_target + 1 : g_cdrom.source_drive_head_target - 1;
    // Replays each missed sector period. With target 100 in the logical hold the head runs from 94
    // to 101, jumps back 8 to 93 and runs forward again, with -150 as the lowest position.
    do {
        g_cdrom.source_drive_head_due += (uint64_t)sector_period();
        // The sector being left is the one whose subchannel was seen last, so it is stored before
        // the head moves.
        g_cdrom.source_drive_subq_lba = g_cdrom.source_drive_head_lba;
        g_cdrom.source_drive_head_lba =
            g_cdrom.source_drive_head_lba < stop
                ? g_cdrom.source_drive_head_lba + 1
                : (g_cdrom.source_drive_head_lba - 8 < -150 ? -150 : g_cdrom.source_drive_head_lba - 8);
    } while (t >= g_cdrom.source_drive_head_due);
}

void head_park() {
    if (!head_model() || !g_cdrom.source_drive_head_valid) return;
    // Brings the position up to date before freezing it, or the sectors passed since the last call
    // would be lost.
    head_catch_up();
    g_cdrom.source_drive_head_due = kParked;
}

void head_rest() {
    if (!head_model()) return;
    g_cdrom.source_drive_hold_logical = 0;
    // The target follows the head, so a later hold stays where the head was left.
    g_cdrom.source_drive_head_target = g_cdrom.source_drive_head_lba;
    g_cdrom.source_drive_head_due = kParked;
}

bool head_land_seek(uint8_t cmd, uint64_t due) {
    if (!head_model()) return false;
    const int32_t target = g_cdrom.setloc_lba;
    if (cmd == 0x16) {
        // The head is already placed, so false leaves the landing to the caller.
        if (g_cdrom.source_drive_head_valid) return false;
        // Lands nine sectors short, with the head one sector further on: target 0 gives -9 and -8.
        // Near the start both stay at or above -150.
        g_cdrom.source_drive_subq_lba = target - 9 < -150 ? -150 : target - 9;
        g_cdrom.source_drive_head_lba = target - 9 < -150 ? -149 : target - 8;
        g_cdrom.source_drive_hold_logical = 0;
        g_cdrom.last_sector_have_raw = 0xFE;
        g_cdrom.source_drive_head_due = due + 2 * (uint64_t)sector_period();
    } else {
        g_cdrom.source_drive_hold_logical = 1;
        // A 0x15 seek lands six sectors before the target and moves on after one period, where
        // 0x16 waits two.
        g_cdrom.source_drive_head_lba = target - 6;
        g_cdrom.last_sector_have_raw = 0xFF;
        g_cdrom.source_drive_head_due = due + (uint64_t)sector_period();
    }
    // The head holds around the target; no seek completion clears the Setloc under this model.
    g_cdrom.source_drive_head_target = target;
    g_cdrom.source_drive_head_valid = 1;
    g_cdrom.setloc_seek_far = 0;
    // `due` may already have passed, so the head first makes up the periods since then.
    head_catch_up();
    g_cdrom.stat_reg &= 0x1F;
    push_response(g_cdrom.stat_reg);
    return true;
}

void source_reset_step() {
    const uint64_t t = now();
    if (!g_cdrom.source_reset_due || t < g_cdrom.source_reset_due) return;
    if (head_model()) {
        if (g_cdrom.source_drive_hold_logical) {
            // Heads 0, 1 and 2 one sector period apart (the step is kept in source_reset_phase, 1 to
            // 3, across calls), then the head rests at -6.
            if (g_cdrom.source_reset_phase < 1 || g_cdrom.source_reset_phase > 3) g_cdrom.source_reset_phase = 1;
            // With the reset due at D and sector period P, heads 0, 1 and 2 come at D, D + P and D
            // + 2P. Each early return resumes from the stored phase, and the head then next moves
            // at D + 4P.
            for (;;) {
                const int32_t step = g_cdrom.source_reset_phase - 1;
                g_cdrom.source_drive_head_lba = step;
                g_cdrom.source_reset_due += kSinglePeriod;
                if (step >= 2) break;
                g_cdrom.source_reset_phase++;
                if (t < g_cdrom.source_reset_due) return;
            }
            g_cdrom.source_drive_head_lba = -6;
            g_cdrom.source_drive_head_due = g_cdrom.source_reset_due + kSinglePeriod;
        } else {
            g_cdrom.source_drive_head_lba = -8;
            g_cdrom.source_drive_head_due = g_cdrom.source_reset_due + 2 * (uint64_t)kSinglePeriod;
        }
        g_cdrom.stat_reg &= (uint8_t)~0x40;
        g_cdrom.source_seek_paused = 1;
        // Lets a later Init start a new reset.
        g_cdrom.source_reset_phase = 0;
        // Minute 0, second 2 is LBA 0 in disc addressing.
        g_cdrom.seek_min = 0, g_cdrom.seek_sec = 2, g_cdrom.seek_sect = 0;
        set_read_position(0);
        g_cdrom.source_reset_due = 0;
        head_catch_up();
        return;
    }
    // Cleared first, which lets source_command_ready accept other commands again.
    g_cdrom.source_reset_due = 0;
    if (g_cdrom.irq_flag == 0 && t >= g_cdrom.source_ready_due) {
        clear_response();
        push_response(g_cdrom.stat_reg);
        set_irq(2, 0);
    }
    g_cdrom.cd_muted = 0;
    reset_xa();
    g_cdrom.mode_reg = 0x20;
    g_cdrom.source_seek_paused = 1;
    g_cdrom.seek_min = 0, g_cdrom.seek_sec = 2, g_cdrom.seek_sect = 0;
    set_read_position(0);
    g_cdrom.setloc_lba = 0;
    g_cdrom.setloc_seek_far = 0;
}

void source_start_read_stream(uint8_t cmd) {
    g_cdrom.last_sector_have_raw = 0xFF;
    // Start and seek time are read before the Setloc is consumed below, since the start depends on
    // it.
    const int32_t start = g_cdrom.setloc_pending ? g_cdrom.setloc_lba : read_position_lba();
    const int32_t seek = implicit_read_seek_cycles();
    source_cdda_clear();
    g_cdrom.source_cdda.q_seen = 0;
    stop_cdda();
    g_cdrom.stat_reg &= 0x7F;
    g_cdrom.request_reg &= 0x7F;
    empty_ring_and_fifo();
    g_cdrom.pending_dataready = 0;
    g_cdrom.pending_present_due = 0;
    // The XA decoder state is dropped only when mode bit 6 enables XA playback.
    if (g_cdrom.mode_reg & 0x40) reset_xa();
    if (g_cdrom.setloc_pending) {
        g_cdrom.read_min = g_cdrom.seek_min;
        g_cdrom.read_sec = g_cdrom.seek_sec;
        g_cdrom.read_sect = g_cdrom.seek_sect;
        g_cdrom.setloc_pending = 0;
    }
    if (clock()) {
        // Remembered as the lower limit for the step back in source_pause_complete_delay_cycles.
        g_cdrom.source_read_start_lba = start;
        set_read_position(start);
    }
    if (head_model()) g_cdrom.source_drive_hold_logical = 1;
    g_cdrom.read_cmd = cmd;
    // The first sector arrives after three periods with the pipeline model and two without it,
    // before pacing and any seek time.
    int32_t first = cdrom_replica(CD_REPLICA_READ_PIPELINE) ? 3 * sector_period() : 2 * sector_period();
    first = paced_period(first);
    stream_stats_open();
    g_cdrom.read_delay = (int32_t)clamp31((int64_t)first + seek);
    g_cdrom.timing_next_due = now() + (uint64_t)g_cdrom.read_delay;
    g_cdrom.read_has_sector = 0;
    g_cdrom.source_seek_paused = 0;
    g_cdrom.reading = 1;
    // With time to seek the status becomes seeking, 0x42, otherwise reading, 0x22. Bits 0 to 4 are
    // otherwise kept.
    g_cdrom.stat_reg = (uint8_t)((g_cdrom.stat_reg & 0x1F) | 0x02 | (seek > 0 ? 0x40 : 0x20));
    g_cdrom_counts.probe_counts[kProbeReadStart]++;
    g_cdrom_counts.probe_cycles[kProbeReadStart] += (uint64_t)g_cdrom.read_delay;
    read_start_bisect_note(cmd);
}

// Returns 1 when the command was answered here and 0 to pass it on. GetStat, Stop, Pause and Init
// are entered with any switch on and check their own models, and some set the pause mark even when
// they return 0.
int source_exec_command(uint8_t cmd) {
    if (!g_cdrom_replica.flags) return 0;
    switch (cmd) {
    case 0x01: return replica_getstat();
    case 0x08: return replica_stop();
    case 0x03: return cdda_model() ? replica_play() : 0;
    case 0x06:
    case 0x1B: return any_of(kStreamModels) ? replica_read(cmd) : 0;
    case 0x07: return cdda_model() ? replica_motor_on() : 0;
    // Outside CD audio play the default engine sets the mode, so double speed remains possible
    // there.
    case 0x0E: return cdda_model() && g_cdrom.cdda_playing ? replica_set_mode() : 0;
    case 0x09: return replica_pause();
    case 0x0A: return replica_init();
    case 0x10: return any_of(kStreamModels | bit(CD_REPLICA_CDDA)) ? replica_getloc_l() : 0;
    case 0x11: return any_of(kStreamModels | bit(CD_REPLICA_CDDA)) || head_model() ? replica_getloc_p() : 0;
    case 0x15:
    case 0x16: return cdrom_replica(CD_REPLICA_EXPLICIT_SEEK) ? replica_seek(cmd) : 0;
    case 0x19:
        if (!cdrom_replica(CD_REPLICA_FIRMWARE)) return 0;
        {
            static const uint8_t kReferenceFirmware[4] = {0x97, 0x01, 0x10, 0xC2};
            answer_test(kReferenceFirmware);
        }
        return 1;
    case 0x1E: return cdrom_replica(CD_REPLICA_TOC_SEEK) ? replica_read_toc() : 0;
    default: return 0;
    }
}

}  // namespace cdrom_detail
