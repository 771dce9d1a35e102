// Drive save-state section: the fixed main part, the tagged tail groups "CDF2".."CDF6", times
// stored as delays from the guest clock, then, while a replica model with state of its own is
// on, the replica section "SCD2" with absolute times. Validation runs before any state changes;
// a block saved under other replica switches (or another clock tape) is refused.
#include <string.h>

#include <type_traits>

#include "cdrom/cdrom_internal.h"

namespace cdrom_detail {
namespace {

// Fixed sizes of the saved layout, counted by hand from write_all: kBase ends after
// pending_dataready_stat and kTail covers the five tagged groups, so a full block without a
// replica section is 4935 + 18835 = 23770 bytes. Adding, removing or resizing a field there must
// change these constants, the raw offsets in cdrom_snapshot_validate and the lengths in
// tail_groups_for together, or the module refuses its own blocks.
constexpr size_t kBase = 4935;
constexpr size_t kTail = 18835;
constexpr size_t kFull = kBase + kTail;
constexpr size_t kExtraBytes = 40;

// Byte writer with two uses: given a buffer it copies, and with a null p it just advances n. That
// lets the same write_all measure a block and produce it. It has no bound of its own, so the
// caller must supply enough room.
struct W {
    uint8_t* p;
    size_t n;
    void bytes(const void* src, size_t len) {
        if (p) memcpy(p + n, src, len);
        n += len;
    }
    void u8(uint8_t v) { bytes(&v, 1); }
    // Words are split into bytes by shifting, low byte first, so the block does not depend on the
    // host's byte order or alignment: 0x12345678 is stored as 78 56 34 12.
    void u32(uint32_t v) {
        uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
        bytes(b, 4);
    }
    void u64(uint64_t v) {
        u32((uint32_t)v);
        u32((uint32_t)(v >> 32));
    }
};

// Bounded reader over bytes n up to end. A read that would cross end copies nothing, leaves n
// where it was and clears ok, which no later read sets again, so a caller can run a whole sequence
// and test ok once at the end. The integer readers return 0 for such a read.
struct R {
    const uint8_t* p;
    size_t n, end;
    bool ok = true;
    void bytes(void* dst, size_t len) {
        if (n + len > end) {
            ok = false;
            return;
        }
        // A null destination skips bytes; cdrom_snapshot_read uses this to step over group tags
        // that validation has already compared.
        if (dst) memcpy(dst, p + n, len);
        n += len;
    }
    uint8_t u8() {
        uint8_t v = 0;
        bytes(&v, 1);
        return v;
    }
    uint32_t u32() {
        uint8_t b[4] = {};
        bytes(b, 4);
        return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    }
    uint64_t u64() {
        // The low word is read in its own statement because C++ does not fix the order in which
        // the operands of | are evaluated; two u32() calls in one expression could swap the
        // halves.
        uint64_t lo = u32();
        return lo | (uint64_t)u32() << 32;
    }
};

// Turns an absolute due time into the distance from the guest clock, so that it can be rebased on
// the clock at load. Times already reached, and a zero due, give 0. The cap of 0x7FFFFFFF keeps
// the word non-negative when it is read back as int32_t, as pending_delay is.
uint32_t delay_from(uint64_t due) {
    uint64_t t = now();
    if (due <= t) return 0;
    uint64_t d = due - t;
    return d > 0x7FFFFFFF ? 0x7FFFFFFF : (uint32_t)d;
}

constexpr uint32_t kClockBit = 1u << CD_REPLICA_CLOCK;
constexpr uint32_t kHeadBit = 1u << CD_REPLICA_DRIVE;
constexpr uint32_t kCddaBit = 1u << CD_REPLICA_CDDA;
constexpr uint32_t kFifoBit = 1u << CD_REPLICA_FIFO;

// The replica section's fields, gathered from the drive or parsed from a block.
struct ReplicaSection {
    // These flags decide which of the groups below are bound, walked and counted, so they must be
    // set before replica_bind, replica_walk or replica_section_bytes is used. Fields of a group
    // whose bit is clear stay zero.
    uint32_t flags;
    uint8_t seek_paused;
    int32_t read_start_lba;
    uint64_t dataready_present_due, pending_due, cdrom_irq_present_due, timing_next_due, lid_timer;
    uint8_t lid_open, lid_latch;
    uint32_t lid_irq_pending;
    uint64_t command_due, ready_due, reset_due;
    uint8_t tape_identity[32];
    // Words in the tape when the block was saved, and how many of them had been consumed. The
    // parser needs tape_position <= tape_count <= the running tape's word count.
    uint32_t tape_count, tape_position, clock_calls;
    int32_t command_phase, args_remaining;
    int32_t cdda_active, cdda_q_seen, cdda_last_track, cdda_sectors, cdda_report_state, cdda_half, cdda_level;
    uint8_t cdda_audio[2][2352];
    uint8_t cdda_report[8];
    int32_t cdda_report_type, cdda_report_length;
    int32_t source_drive_head_valid, source_drive_head_lba, source_drive_head_target;
    uint64_t source_drive_head_due;
    int32_t source_drive_hold_logical, source_reset_phase, source_drive_subq_lba;
    uint8_t lid_notice_pending, lid_response;
    uint8_t fifo[4096];
    uint32_t fifo_rd, fifo_end;
    uint8_t sector[kSectorBytes];
    uint32_t sector_unloaded;
};

// Only the explicit-seek model keeps no state of its own beyond the tail's seek-paused byte.
bool replica_section_written(uint32_t flags) { return (flags & ~(1u << CD_REPLICA_EXPLICIT_SEEK)) != 0; }
// Length of the section with its four-byte tag, or 0 when none is written. The figures mirror
// replica_walk: 61 common bytes, then for instance 76 for the clock group (three u64, 32 identity
// bytes, five u32). With just the clock bit set the section is 61 + 76 = 137 bytes. A field added
// to the walk must be added here too, since replica_parse demands an exact length.
size_t replica_section_bytes(uint32_t flags) {
    if (!replica_section_written(flags)) return 0;
    return 61 + ((flags & kClockBit) ? 76 : 0) + ((flags & kCddaBit) ? 4748 : 0) + ((flags & kHeadBit) ? 32 : 0) +
           ((flags & kFifoBit) ? 6448 : 0);
}

// One list of the section's live fields serves gathering them (to_section) and applying them;
// the tape's identity and word count are only gathered (a load keeps the running tape's words).
void replica_bind(ReplicaSection& r, bool to_section) {
    // Copies one field in the chosen direction and casts to the destination's type, because
    // section fields have fixed widths while the live ones may differ. On the way back nothing is
    // range-checked here, so replica_parse must have accepted the section first.
    auto io = [to_section](auto& field, auto& live) {
        if (to_section) field = static_cast<std::remove_reference_t<decltype(field)>>(live);
        else live = static_cast<std::remove_reference_t<decltype(live)>>(field);
    };
    io(r.seek_paused, g_cdrom.source_seek_paused);
    io(r.read_start_lba, g_cdrom.source_read_start_lba);
    io(r.dataready_present_due, g_cdrom.pending_present_due);
    io(r.pending_due, g_cdrom.pending.due);
    io(r.cdrom_irq_present_due, g_cdrom.cdrom_irq_present_due);
    io(r.timing_next_due, g_cdrom.timing_next_due);
    io(r.lid_timer, g_cdrom.lid.timer);
    io(r.lid_open, g_cdrom.lid.open);
    io(r.lid_latch, g_cdrom.lid.latch);
    io(r.lid_irq_pending, g_cdrom.lid_irq_pending);
    io(r.lid_notice_pending, g_cdrom.lid_notice_pending);
    io(r.lid_response, g_cdrom.lid_response);
    // The optional groups follow the section's own flags rather than the global switches. On a
    // load the two agree, because replica_parse refuses a section whose flags differ from the
    // running ones.
    if (r.flags & kClockBit) {
        io(r.command_due, g_cdrom.source_command_due);
        io(r.ready_due, g_cdrom.source_ready_due);
        io(r.reset_due, g_cdrom.source_reset_due);
        // On a load this moves the running tape to the saved position; the words themselves stay.
        // The parser has already checked that the position lies within the tape and that the
        // identity matches.
        io(r.tape_position, g_cdrom_tape.position);
        io(r.clock_calls, g_cdrom.source_clock_calls);
        io(r.command_phase, g_cdrom.source_command_phase);
        io(r.args_remaining, g_cdrom.source_args_remaining);
    }
    if (r.flags & kCddaBit) {
        auto& c = g_cdrom.source_cdda;
        io(r.cdda_active, c.active), io(r.cdda_q_seen, c.q_seen), io(r.cdda_last_track, c.last_track);
        io(r.cdda_sectors, c.sector_counter), io(r.cdda_report_state, c.report_state), io(r.cdda_half, c.buffer_half);
        io(r.cdda_level, c.last_level);
        for (int h = 0; h < 2; ++h)
            for (int i = 0; i < 2352; ++i) io(r.cdda_audio[h][i], c.audio[h][i]);
        for (int i = 0; i < 8; ++i) io(r.cdda_report[i], c.report[i]);
        io(r.cdda_report_type, c.report_type), io(r.cdda_report_length, c.report_length);
    }
    if (r.flags & kHeadBit) {
        io(r.source_drive_head_valid, g_cdrom.source_drive_head_valid);
        io(r.source_drive_head_lba, g_cdrom.source_drive_head_lba);
        io(r.source_drive_head_target, g_cdrom.source_drive_head_target);
        io(r.source_drive_head_due, g_cdrom.source_drive_head_due);
        io(r.source_drive_hold_logical, g_cdrom.source_drive_hold_logical);
        io(r.source_reset_phase, g_cdrom.source_reset_phase);
        io(r.source_drive_subq_lba, g_cdrom.source_drive_subq_lba);
    }
    if (r.flags & kFifoBit) {
        for (size_t i = 0; i < sizeof r.fifo; ++i) io(r.fifo[i], g_cdrom.source_fifo[i]);
        io(r.fifo_rd, g_cdrom.source_fifo_rd);
        io(r.fifo_end, g_cdrom.source_fifo_end);
        for (size_t i = 0; i < sizeof r.sector; ++i) io(r.sector[i], g_cdrom.source_sector[i]);
        io(r.sector_unloaded, g_cdrom.source_sector_unloaded);
    }
}

ReplicaSection replica_gather() {
    // Value-initialisation zeroes the groups that replica_bind will skip, and flags must be filled
    // in before the bind because it branches on them.
    ReplicaSection r{};
    r.flags = g_cdrom_replica.flags;
    replica_bind(r, true);
    memcpy(r.tape_identity, g_cdrom_tape.identity, 32);
    r.tape_count = (uint32_t)g_cdrom_tape.words.size();
    return r;
}

// One walk over the section's layout after its tag serves writing and parsing.
template <typename U8, typename U32, typename U64>
void replica_walk(ReplicaSection& r, U8 u8, U32 u32, U64 u64) {
    // The order of these calls is the file format. The comma operator runs its operands left to
    // right, so several fields on one line still go out in the order written. The flags come first
    // because the later branches test r.flags, which a parsing walk has filled by then.
    u32(r.flags);
    u8(r.seek_paused);
    u32(r.read_start_lba);
    u64(r.dataready_present_due), u64(r.pending_due), u64(r.cdrom_irq_present_due), u64(r.timing_next_due);
    u64(r.lid_timer);
    u8(r.lid_open), u8(r.lid_latch);
    u32(r.lid_irq_pending);
    if (r.flags & kClockBit) {
        u64(r.command_due), u64(r.ready_due), u64(r.reset_due);
        for (uint8_t& b : r.tape_identity) u8(b);
        u32(r.tape_count), u32(r.tape_position), u32(r.clock_calls);
        u32(r.command_phase), u32(r.args_remaining);
    }
    if (r.flags & kCddaBit) {
        u32(r.cdda_active), u32(r.cdda_q_seen), u32(r.cdda_last_track), u32(r.cdda_sectors), u32(r.cdda_report_state);
        u32(r.cdda_half), u32(r.cdda_level);
        for (auto& half : r.cdda_audio)
            for (uint8_t& b : half) u8(b);
        for (uint8_t& b : r.cdda_report) u8(b);
        u32(r.cdda_report_type), u32(r.cdda_report_length);
    }
    if (r.flags & kHeadBit) {
        u32(r.source_drive_head_valid), u32(r.source_drive_head_lba), u32(r.source_drive_head_target);
        u64(r.source_drive_head_due);
        u32(r.source_drive_hold_logical), u32(r.source_reset_phase), u32(r.source_drive_subq_lba);
    }
    // These two bytes belong to the common part although they sit after the optional clock, CDDA
    // and head groups; moving them up beside the other lid fields would shift the layout of
    // sections with such a group.
    u8(r.lid_notice_pending), u8(r.lid_response);
    if (r.flags & kFifoBit) {
        for (uint8_t& b : r.fifo) u8(b);
        u32(r.fifo_rd), u32(r.fifo_end);
        for (uint8_t& b : r.sector) u8(b);
        u32(r.sector_unloaded);
    }
}

void replica_write(W& w) {
    ReplicaSection r = replica_gather();
    w.bytes("SCD2", 4);
    // The u32 callback is generic because it serves both int32_t and uint32_t fields; signed
    // values such as -1 travel as their 32-bit pattern and are cast back in replica_parse.
    replica_walk(
        r, [&](uint8_t& v) { w.u8(v); }, [&](auto& v) { w.u32((uint32_t)v); }, [&](uint64_t& v) { w.u64(v); });
}

// False when the section at `b` (of exactly `len` bytes) is refused.
bool replica_parse(const uint8_t* b, size_t len, uint8_t tail_seek_paused, ReplicaSection* out) {
    if (len < 8 || memcmp(b, "SCD2", 4) != 0) return false;
    ReplicaSection r{};
    // The flags are peeked at before the walk so that the expected length can be computed and
    // compared first. The reader below starts at offset 4, just past the tag, and the walk then
    // reads the same flags again.
    r.flags = (uint32_t)b[4] | (uint32_t)b[5] << 8 | (uint32_t)b[6] << 16 | (uint32_t)b[7] << 24;
    if (r.flags != g_cdrom_replica.flags || len != replica_section_bytes(r.flags)) return false;
    R rd{b, 4, len};
    replica_walk(
        r, [&](uint8_t& v) { v = rd.u8(); }, [&](auto& v) { v = (std::remove_reference_t<decltype(v)>)rd.u32(); },
        [&](uint64_t& v) { v = rd.u64(); });
    if (!rd.ok || rd.n != len) return false;
    // The paused byte is stored in both the CDF6 group and this section; a block in which the two
    // disagree is refused rather than letting one win.
    if (r.seek_paused > 1 || r.seek_paused != tail_seek_paused) return false;
    if (r.read_start_lba < -150 || r.read_start_lba > 450000) return false;
    if (r.lid_open > 1 || r.lid_latch > 1 || r.lid_irq_pending > 1) return false;
    // A lid notice or response other than zero is accepted only when the CD_REPLICA_LID_210 switch
    // is on; without it both bytes must be zero.
    if (r.lid_notice_pending > 1 || (!(r.flags & (1u << CD_REPLICA_LID_210)) && (r.lid_notice_pending || r.lid_response)))
        return false;
    if (r.flags & kClockBit) {
        if (r.command_phase < -1 || r.command_phase > 1 || r.args_remaining < 0 || r.args_remaining > 16) return false;
        // The three counters must nest: clock_calls <= tape_position <= tape_count <= words in the
        // running tape. With 100 words loaded, a block with count 80, position 40 and calls 12
        // gets through to the identity check, while position 81 is refused. A running tape longer
        // than the saved one is therefore acceptable if its identity matches.
        if (r.tape_count > g_cdrom_tape.words.size() || r.tape_position > r.tape_count || r.clock_calls > r.tape_position)
            return false;
        if (!cd_tape_identity_matches(g_cdrom_tape, r.tape_identity, r.tape_count, r.tape_position)) return false;
    }
    if (r.flags & kCddaBit) {
        auto in = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
        // last_track may be -1 and the level may be 255 outside its usual 0..15, so both need
        // their own allowance here. The half must be 0 or 1, as cdda_audio has two halves, and a
        // report length may not exceed the eight bytes of cdda_report.
        if (!in(r.cdda_active, 0, 1) || !in(r.cdda_q_seen, 0, 1) || !in(r.cdda_last_track, -1, 255) ||
            !in(r.cdda_report_state, 0, 2) || !in(r.cdda_half, 0, 1) ||
            !(in(r.cdda_level, 0, 15) || r.cdda_level == 255) || !in(r.cdda_report_type, 0, 5) ||
            !in(r.cdda_report_length, 0, 8))
            return false;
    }
    // The FIFO's positions index its own bytes: a position past them would read beyond the buffer.
    if ((r.flags & kFifoBit) &&
        (r.fifo_end > sizeof r.fifo || r.fifo_rd > r.fifo_end || r.sector_unloaded > kSectorBytes))
        return false;
    if (r.flags & kHeadBit) {
        auto lba_ok = [](int32_t v, int32_t low) { return v >= low && v <= 450000; };
        // The head position and subchannel position may go down to -150, but the head target must
        // be at least 0. A head marked valid also needs a due time other than zero.
        if (r.source_drive_head_valid < 0 || r.source_drive_head_valid > 1 || !lba_ok(r.source_drive_head_lba, -150) ||
            !lba_ok(r.source_drive_head_target, 0) || r.source_drive_hold_logical < 0 ||
            r.source_drive_hold_logical > 1 || r.source_reset_phase < 0 || r.source_reset_phase > 3 ||
            !lba_ok(r.source_drive_subq_lba, -150) || (r.source_drive_head_valid && r.source_drive_head_due == 0))
            return false;
    }
    *out = r;
    return true;
}

void write_all(W& w) {
    // From here to the CDF2 tag is the fixed part, which cdrom_snapshot_read reads back in exactly
    // this order. Validation also looks at raw offsets in it: param_count at 37, response_read at
    // 57, response_count at 61 and queued.count at 4925.
    w.u8(g_cdrom.index_reg);
    w.u8(g_cdrom.stat_reg);
    w.u8(g_cdrom.request_reg);
    w.u8(g_cdrom.irq_enable);
    w.u8(g_cdrom.irq_flag);
    w.u32((uint32_t)g_cdrom.cdrom_intc_request_latched);
    w.u32(g_cdrom.cdrom_irq_generation);
    w.u32(g_cdrom.cdrom_intc_latched_generation);
    w.u32(delay_from(g_cdrom.cdrom_irq_present_due));
    w.bytes(g_cdrom.param_fifo, 16);
    w.u32((uint32_t)g_cdrom.param_count);
    w.bytes(g_cdrom.response_fifo, 16);
    w.u32((uint32_t)g_cdrom.response_read);
    w.u32((uint32_t)g_cdrom.response_count);
    w.bytes(g_cdrom.fifo.data, kSectorBytes);
    w.u32((uint32_t)g_cdrom.fifo.pos);
    // Says whether unread bytes remain in the FIFO. The reader steps over this word and relies on
    // pos and size alone, but it must stay to keep the later offsets in place.
    w.u32(g_cdrom.fifo.size > 0 && g_cdrom.fifo.size > g_cdrom.fifo.pos ? 1 : 0);
    w.u32((uint32_t)g_cdrom.fifo.size);
    w.bytes(g_cdrom.last_sector_buffer, kSectorBytes);
    w.u32((uint32_t)g_cdrom.last_sector_lba);
    w.u32((uint32_t)g_cdrom.last_sector_size);
    w.bytes(g_cdrom.last_valid_subq, 12);
    w.u32((uint32_t)g_cdrom.last_valid_subq_available);
    // This place is read back into last_sector_frame, so that field is 0 after loading a block
    // written here.
    w.u32(0);
    const uint8_t small[10] = {g_cdrom.last_sector_mode,      g_cdrom.last_sector_have_raw,   g_cdrom.last_sector_raw_mode,
                               g_cdrom.last_sector_xa_file,   g_cdrom.last_sector_xa_channel, g_cdrom.last_sector_xa_submode,
                               g_cdrom.last_sector_xa_coding, g_cdrom.seek_min,               g_cdrom.seek_sec,
                               g_cdrom.seek_sect};
    w.bytes(small, 10);
    w.u32((uint32_t)g_cdrom.setloc_lba);
    w.u32((uint32_t)g_cdrom.setloc_seek_far);
    w.u32((uint32_t)g_cdrom.reading);
    w.u32((uint32_t)g_cdrom.read_min);
    w.u32((uint32_t)g_cdrom.read_sec);
    w.u32((uint32_t)g_cdrom.read_sect);
    w.u8(g_cdrom.mode_reg);
    w.u8(g_cdrom.read_cmd);
    w.u32((uint32_t)g_cdrom.read_delay);
    w.u8(g_cdrom.filter_file);
    w.u8(g_cdrom.filter_channel);
    w.u8(g_cdrom.cd_muted);
    w.u32((uint32_t)g_cdrom.cdda_playing);
    w.u32((uint32_t)g_cdrom.cdda_track);
    w.u32(g_cdrom.cdda_lba);
    w.u32((uint32_t)g_cdrom.cdda_delay);
    w.u32((uint32_t)g_cdrom.cdda_data_end_pending);
    w.u32((uint32_t)g_cdrom.xa_data_end_pending);
    w.u64(g_cdrom.cdda_sectors_played);
    w.u32((uint32_t)g_cdrom.xa_hist_l[0]);
    w.u32((uint32_t)g_cdrom.xa_hist_l[1]);
    w.u32((uint32_t)g_cdrom.xa_hist_r[0]);
    w.u32((uint32_t)g_cdrom.xa_hist_r[1]);
    w.u8(g_cdrom.xa_stream_file);
    w.u8(g_cdrom.xa_stream_channel);
    w.u8(g_cdrom.xa_stream_coding);
    w.u32((uint32_t)g_cdrom.xa_stream_active);
    w.u32((uint32_t)g_cdrom.speed_divisor);
    w.u32((uint32_t)g_cdrom_settings.game_divisor);
    w.u32((uint32_t)g_cdrom_settings.instant_max_per_frame);
    w.u8(g_cdrom.pending.cmd);
    w.u32((uint32_t)g_cdrom.pending.active);
    // A delay of 0 is written both for an inactive command and for one already due; the active
    // word before it tells them apart on load.
    w.u32(g_cdrom.pending.active ? delay_from(g_cdrom.pending.due) : 0);
    w.u32((uint32_t)g_cdrom.pending.second);
    w.u8(g_cdrom.queued.cmd);
    w.bytes(g_cdrom.queued.params, 16);
    w.u32((uint32_t)g_cdrom.queued.count);
    w.u32((uint32_t)g_cdrom.queued.valid);
    w.u8(g_cdrom.pending_dataready);
    w.u8(g_cdrom.pending_dataready_stat);
    // Tail.
    w.bytes("CDF2", 4);
    w.u32((uint32_t)g_cdrom.ring_read);
    w.u32((uint32_t)g_cdrom.ring_write);
    w.u32((uint32_t)g_cdrom.pending_dataready_slot);
    // The value is the delay plus one, which leaves 0 free to mean that nothing is waiting. A due
    // time already reached gives 1, and one 300 cycles ahead gives 301, which the reader turns
    // back into t + 300.
    uint32_t present = 0;
    if (g_cdrom.pending_present_due) {
        uint64_t t = now();
        present = g_cdrom.pending_present_due <= t ? 1 : 1 + delay_from(g_cdrom.pending_present_due);
    }
    w.u32(present);
    for (const auto& s : g_cdrom.ring) {
        w.bytes(s.data, kSectorBytes);
        w.u32((uint32_t)s.pos);
        w.u32((uint32_t)s.size);
    }
    w.bytes("CDF3", 4);
    w.u8((uint8_t)g_cdrom.setloc_pending);
    w.bytes("CDF4", 4);
    w.u8(g_cdrom.read_has_sector);
    w.bytes("CDF5", 4);
    w.bytes(g_cdrom.cd_pending_vol, 4);
    w.bytes(g_cdrom.cd_decode_vol, 4);
    w.bytes("CDF6", 4);
    // The flags are written even when they are zero, so a block with all five groups can be
    // matched against the running switches whether or not a replica section follows.
    w.u32(g_cdrom_replica.flags);
    w.u8(g_cdrom.source_seek_paused);
    if (replica_section_written(g_cdrom_replica.flags)) replica_write(w);
}

int32_t s32(const uint8_t* p) { return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24); }
bool count_ok(const uint8_t* p) {
    int32_t v = s32(p);
    return v >= 0 && v <= 16;
}

// The length alone tells how many tail groups a block holds. Counting back from the full size,
// CDF6 takes 9 bytes, CDF5 12, CDF4 5 and CDF3 5, which gives the offsets 9, 21, 26 and 31. Groups
// can be absent only from the end, and a length that fits none of these gives -1.
int tail_groups_for(size_t len) {
    if (len == kBase) return 0;
    if (len == kFull - 31) return 1;
    if (len == kFull - 26) return 2;
    if (len == kFull - 21) return 3;
    if (len == kFull - 9) return 4;
    if (len == kFull) return 5;
    return -1;
}

} // namespace
} // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

// Runs the real writer without a buffer, so the answer follows whatever write_all does. It depends
// on the replica flags, so they must not change between this call and cdrom_snapshot_write: 23770
// bytes with no replica section, 23907 with just the clock group.
uint32_t cdrom_snapshot_bytes(void) {
    W w{nullptr, 0};
    write_all(w);
    return (uint32_t)w.n;
}

// The buffer must hold cdrom_snapshot_bytes() bytes, as no length is passed in or checked. Returns
// the bytes written, or 0 for a null buffer.
uint32_t cdrom_snapshot_write(uint8_t* dst) {
    if (!dst) return 0;
    W w{dst, 0};
    write_all(w);
    return (uint32_t)w.n;
}

// Returns 1 for a block that can be loaded and 0 otherwise, changing no drive state. The length is
// settled first, and this is what makes the fixed offsets below readable.
int cdrom_snapshot_validate(const uint8_t* b, size_t len) {
    if (!b) return 0;
    const uint32_t flags = g_cdrom_replica.flags;
    const size_t replica = replica_section_bytes(flags);
    // With a replica section due, just one length is possible. This test also keeps the
    // subtraction on the next line from wrapping below zero.
    if (replica && len != kFull + replica) return 0;
    int groups = tail_groups_for(len - replica);
    // Shorter blocks, which lack the later groups, are accepted only while every replica switch is
    // off, since they carry no flags to compare.
    if (groups < 0 || (flags && groups < 5)) return 0;
    // The FIFO counts index 16-byte arrays: a block with any count outside 0..16 is refused.
    if (!count_ok(b + 37) || !count_ok(b + 57) || !count_ok(b + 61) || !count_ok(b + 4925)) return 0;
    if (groups == 0) return 1;
    const uint8_t* t = b + kBase;
    if (memcmp(t, "CDF2", 4) != 0) return 0;
    uint32_t rr = (uint32_t)s32(t + 4), rw = (uint32_t)s32(t + 8), slot = (uint32_t)s32(t + 12);
    uint32_t present = (uint32_t)s32(t + 16);
    // The three ring indices must be 0..7. The waiting time is stored plus one, so the limits
    // allow a delay of up to 500, or 2000 with the clock switch on.
    if (rr > 7 || rw > 7 || slot > 7 || present > ((flags & kClockBit) ? 2001u : 501u)) return 0;
    const uint8_t* s = t + 20;
    for (int i = 0; i < kRingSlots; ++i, s += kSectorBytes + 8) {
        // Each ring slot must satisfy 0 <= pos <= size <= kSectorBytes, because the reader copies
        // these values into the ring without clamping them.
        int32_t pos = s32(s + kSectorBytes), size = s32(s + kSectorBytes + 4);
        if (size < 0 || size > (int32_t)kSectorBytes || pos < 0 || pos > size) return 0;
    }
    // The small groups start after CDF2: 20 bytes of tag and indices plus eight slots of 2348
    // bytes, 18804 in all. The offsets from g are then 0 for CDF3, 5 for CDF4, 10 for CDF5 and 22
    // for CDF6. Each test checks the group count first so that a short block is not read past its
    // end.
    const uint8_t* g = t + 18804;
    if (groups >= 2 && (memcmp(g, "CDF3", 4) != 0 || g[4] > 1)) return 0;
    if (groups >= 3 && (memcmp(g + 5, "CDF4", 4) != 0 || g[9] > 1)) return 0;
    if (groups >= 4 && memcmp(g + 10, "CDF5", 4) != 0) return 0;
    if (groups >= 5 && (memcmp(g + 22, "CDF6", 4) != 0 || (uint32_t)s32(g + 26) != flags || g[30] > 1)) return 0;
    ReplicaSection section;
    if (replica && !replica_parse(b + kFull, replica, g[30], &section)) return 0;
    return 1;
}

// Validates first and returns 0 with the drive untouched on refusal; after that it loads straight
// into the live state with no way back. Groups absent from a short block get defaults, and the due
// times are rebuilt at the end once the fields they depend on are in.
int cdrom_snapshot_read(const uint8_t* b, size_t len) {
    if (!cdrom_snapshot_validate(b, len)) return 0;
    const size_t replica = replica_section_bytes(g_cdrom_replica.flags);
    int groups = tail_groups_for(len - replica);
    R r{b, 0, len};
    // The clock is sampled once so that all rebuilt due times share the same base.
    uint64_t t = now();
    // Blocks without CDF5 carry no volumes, so both sets take these fixed values. Likewise
    // read_has_sector and setloc_pending are zeroed in the fixed part and then overwritten if CDF4
    // and CDF3 are present.
    if (groups < 4) {
        const uint8_t unity[4] = {0x80, 0, 0, 0x80};
        memcpy(g_cdrom.cd_pending_vol, unity, 4);
        memcpy(g_cdrom.cd_decode_vol, unity, 4);
    }
    g_cdrom.read_has_sector = 0;
    g_cdrom.index_reg = r.u8();
    g_cdrom.stat_reg = r.u8();
    g_cdrom.request_reg = r.u8();
    g_cdrom.irq_enable = r.u8();
    g_cdrom.irq_flag = r.u8();
    g_cdrom.cdrom_intc_request_latched = (int32_t)r.u32();
    g_cdrom.cdrom_irq_generation = r.u32();
    g_cdrom.cdrom_intc_latched_generation = r.u32();
    uint32_t irq_delay = r.u32();
    r.bytes(g_cdrom.param_fifo, 16);
    g_cdrom.param_count = (int32_t)r.u32();
    r.bytes(g_cdrom.response_fifo, 16);
    g_cdrom.response_read = (int32_t)r.u32();
    g_cdrom.response_count = (int32_t)r.u32();
    r.bytes(g_cdrom.fifo.data, kSectorBytes);
    int32_t fpos = (int32_t)r.u32();
    r.u32();
    int32_t fsize = (int32_t)r.u32();
    // Validation does not look at this FIFO's size and position, so they are brought into range
    // here: a bad size empties the FIFO and a position beyond the size returns to 0.
    if (fsize < 0 || fsize > (int32_t)kSectorBytes) fsize = 0;
    if (fpos < 0 || fpos > fsize) fpos = 0;
    g_cdrom.fifo.size = fsize;
    g_cdrom.fifo.pos = fpos;
    // Builds a usable ring from the fixed part alone: all slots empty, the current FIFO in slot 0
    // and both indices there. A block with CDF2 replaces the slots and indices below.
    for (auto& s : g_cdrom.ring) s = SectorSlot{};
    g_cdrom.ring[0] = g_cdrom.fifo;
    g_cdrom.ring_read = g_cdrom.ring_write = 0;
    g_cdrom.pending_dataready_slot = 0;
    g_cdrom.pending_present_due = 0;
    r.bytes(g_cdrom.last_sector_buffer, kSectorBytes);
    g_cdrom.last_sector_lba = (int32_t)r.u32();
    g_cdrom.last_sector_size = (int32_t)r.u32();
    r.bytes(g_cdrom.last_valid_subq, 12);
    g_cdrom.last_valid_subq_available = (int32_t)r.u32();
    g_cdrom.last_sector_frame = (int32_t)r.u32();
    g_cdrom.last_sector_mode = r.u8();
    g_cdrom.last_sector_have_raw = r.u8();
    g_cdrom.last_sector_raw_mode = r.u8();
    g_cdrom.last_sector_xa_file = r.u8();
    g_cdrom.last_sector_xa_channel = r.u8();
    g_cdrom.last_sector_xa_submode = r.u8();
    g_cdrom.last_sector_xa_coding = r.u8();
    g_cdrom.seek_min = r.u8();
    g_cdrom.seek_sec = r.u8();
    g_cdrom.seek_sect = r.u8();
    g_cdrom.setloc_lba = (int32_t)r.u32();
    g_cdrom.setloc_pending = 0;
    g_cdrom.setloc_seek_far = (int32_t)r.u32();
    g_cdrom.reading = (int32_t)r.u32();
    g_cdrom.read_min = (int32_t)r.u32();
    g_cdrom.read_sec = (int32_t)r.u32();
    g_cdrom.read_sect = (int32_t)r.u32();
    g_cdrom.mode_reg = r.u8();
    g_cdrom.read_cmd = r.u8();
    g_cdrom.read_delay = (int32_t)r.u32();
    g_cdrom.filter_file = r.u8();
    g_cdrom.filter_channel = r.u8();
    g_cdrom.cd_muted = r.u8();
    g_cdrom.cdda_playing = (int32_t)r.u32();
    g_cdrom.cdda_track = (int32_t)r.u32();
    g_cdrom.cdda_lba = r.u32();
    g_cdrom.cdda_delay = (int32_t)r.u32();
    g_cdrom.cdda_data_end_pending = (int32_t)r.u32();
    g_cdrom.xa_data_end_pending = (int32_t)r.u32();
    g_cdrom.cdda_sectors_played = r.u64();
    g_cdrom.xa_hist_l[0] = (int32_t)r.u32();
    g_cdrom.xa_hist_l[1] = (int32_t)r.u32();
    g_cdrom.xa_hist_r[0] = (int32_t)r.u32();
    g_cdrom.xa_hist_r[1] = (int32_t)r.u32();
    g_cdrom.xa_stream_file = r.u8();
    g_cdrom.xa_stream_channel = r.u8();
    g_cdrom.xa_stream_coding = r.u8();
    g_cdrom.xa_stream_active = (int32_t)r.u32();
    g_cdrom.speed_divisor = (int32_t)r.u32();
    // These two belong to g_cdrom_settings rather than to the drive, so loading a block also
    // replaces the running speed settings.
    g_cdrom_settings.game_divisor = (int32_t)r.u32();
    g_cdrom_settings.instant_max_per_frame = (int32_t)r.u32();
    g_cdrom.pending.cmd = r.u8();
    g_cdrom.pending.active = (int32_t)r.u32();
    int32_t pending_delay = (int32_t)r.u32();
    g_cdrom.pending.second = (int32_t)r.u32();
    g_cdrom.queued.cmd = r.u8();
    r.bytes(g_cdrom.queued.params, 16);
    g_cdrom.queued.count = (int32_t)r.u32();
    g_cdrom.queued.valid = (int32_t)r.u32();
    g_cdrom.pending_dataready = r.u8();
    g_cdrom.pending_dataready_stat = r.u8();
    bool have_cdf6 = false;
    if (groups >= 1) {
        r.bytes(nullptr, 4);
        g_cdrom.ring_read = (int32_t)r.u32();
        g_cdrom.ring_write = (int32_t)r.u32();
        g_cdrom.pending_dataready_slot = (int32_t)r.u32();
        uint32_t present = r.u32();
        g_cdrom.pending_present_due = present > 0 ? t + (present - 1) : 0;
        for (auto& s : g_cdrom.ring) {
            r.bytes(s.data, kSectorBytes);
            s.pos = (int32_t)r.u32();
            s.size = (int32_t)r.u32();
        }
    }
    if (groups >= 2) {
        r.bytes(nullptr, 4);
        g_cdrom.setloc_pending = r.u8();
    }
    if (groups >= 3) {
        r.bytes(nullptr, 4);
        g_cdrom.read_has_sector = r.u8();
    }
    if (groups >= 4) {
        r.bytes(nullptr, 4);
        r.bytes(g_cdrom.cd_pending_vol, 4);
        r.bytes(g_cdrom.cd_decode_vol, 4);
    }
    if (groups >= 5) {
        // Steps over the tag and the flags word together; validation has already matched both.
        r.bytes(nullptr, 8);
        g_cdrom.source_seek_paused = r.u8();
        have_cdf6 = true;
    }
    // Here a stored 0 means no interrupt presentation is scheduled, whereas for an active command
    // on the next line a delay of 0 makes it due at the current clock.
    g_cdrom.cdrom_irq_present_due = irq_delay > 0 ? t + irq_delay : 0;
    g_cdrom.pending.due = g_cdrom.pending.active ? t + (uint64_t)(pending_delay > 0 ? pending_delay : 0) : 0;
    if (!g_cdrom.reading) g_cdrom.timing_next_due = 0;
    else if (g_cdrom.read_delay > 0) g_cdrom.timing_next_due = t + (uint64_t)g_cdrom.read_delay;
    // Without CDF6 the paused state is derived: 0 while reading, otherwise bit 1 of the status. A
    // status of 0x02 with no read running gives 1.
    if (!have_cdf6) g_cdrom.source_seek_paused = g_cdrom.reading ? 0 : ((g_cdrom.stat_reg >> 1) & 1);
    // The fixed part and tail have no lid fields, so the lid is reset and rebuilt from the status
    // when a disc image is mounted. Status 0x11 gives an open lid with a fresh timer and the latch
    // set, 0x10 sets just the latch, and 0x01 leaves the reset state.
    lid_reset();
    if (g_cdrom_mount.iso_handle) {
        if ((g_cdrom.stat_reg & 0x11) == 0x11) {
            g_cdrom.lid.timer = t + kLidOpenCycles;
            g_cdrom.lid.open = 1;
            g_cdrom.lid.latch = 1;
        } else if (g_cdrom.stat_reg & 0x10) {
            g_cdrom.lid.latch = 1;
        }
    }
    // This must stay last: the section holds absolute times for the lid, the pending command, the
    // interrupt and the next sector, and these replace the values just derived from delays and
    // status. The section is parsed again because validation keeps its copy to itself.
    ReplicaSection section;
    if (replica && replica_parse(b + kFull, replica, g_cdrom.source_seek_paused, &section)) replica_bind(section, false);
    return 1;
}

// The drive's record beside its section: the lid exactly (the section rebuilds it from the
// status, and loses an INT5 still to be presented) and where a warm route stands. A route index
// the running configuration does not have leaves the route disarmed: it is a loading aid only.
uint32_t cdrom_extra_snapshot_bytes(void) { return kExtraBytes; }

// Writes exactly kExtraBytes: 8 for the timer, 2 for open and latch, 4 for the pending interrupt,
// 2 for notice and response, and 24 for six route words. The destination must have that much room.
void cdrom_extra_snapshot_write(uint8_t* dst) {
    if (!dst) return;
    W w{dst, 0};
    w.u64(g_cdrom.lid.timer);
    w.u8(g_cdrom.lid.open), w.u8(g_cdrom.lid.latch);
    w.u32((uint32_t)g_cdrom.lid_irq_pending);
    w.u8(g_cdrom.lid_notice_pending), w.u8(g_cdrom.lid_response);
    const AidsState& a = g_cdrom_aids;
    // The order of this list defines route[0] to route[5] in the reader.
    for (int32_t v : {a.armed, a.armed_lba, a.active, a.active_index, a.next, a.last_lba}) w.u32((uint32_t)v);
}

// With apply zero this just checks the record and returns 1 if it is acceptable. When applied, it
// must come after cdrom_snapshot_read, which resets the lid and would wipe out the exact values
// set here.
int cdrom_extra_snapshot_read(const uint8_t* b, size_t len, int apply) {
    if (!b || len != kExtraBytes) return 0;
    R r{b, 0, len};
    LidState lid;
    lid.timer = r.u64();
    lid.open = r.u8(), lid.latch = r.u8();
    const uint32_t irq = r.u32();
    const uint8_t notice = r.u8(), response = r.u8();
    int32_t route[6];
    for (int32_t& v : route) v = (int32_t)r.u32();
    // Casting the signed route words to unsigned makes a negative value huge, so one comparison
    // refuses everything but 0 and 1.
    if (!r.ok || lid.open > 1 || lid.latch > 1 || irq > 1 || notice > 1 || (uint32_t)route[0] > 1 || (uint32_t)route[2] > 1) return 0;
    if (!apply) return 1;
    // Member by member: a copy of the whole struct would bring this local's padding into a record
    // that is compared byte for byte.
    g_cdrom.lid.timer = lid.timer, g_cdrom.lid.open = lid.open, g_cdrom.lid.latch = lid.latch;
    g_cdrom.lid_irq_pending = (int32_t)irq;
    g_cdrom.lid_notice_pending = notice, g_cdrom.lid_response = response;
    AidsState& a = g_cdrom_aids;
    // An inactive route needs no index checks. An active one must name an existing route, and its
    // next step may equal the route's count, one past the last entry. With three routes, index 3
    // disarms the route, yet the call still returns 1 because the lid part has been applied.
    const bool usable = !route[2] || (route[3] >= 0 && route[3] < a.routes_count && route[4] >= 0 &&
                                      route[4] <= a.routes[route[3]].count);
    if (!usable) {
        warm_route_disarm();
        return 1;
    }
    a.armed = route[0], a.armed_lba = route[1], a.active = route[2], a.active_index = route[3];
    a.next = route[4], a.last_lba = route[5];
    return 1;
}

} // extern "C"
