// CD-ROM and DMA commands of the debug server: the drive's register snapshot, sector timing,
// read bursts, instant-read limit, event trace, command and sector histories and last sector;
// the DMA registers, GPU hold and ordering-table statistics, register trace, CD-ROM transfer
// history, and the ring of writes to one RAM word. Emulation thread, inside a command; the rings
// belong to the drive and DMA code and are only read here (the clears excepted).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_debug.h"
#include "core/dma.h"
#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "platform/text_number.h"

namespace {

using ull = unsigned long long;

// The handlers run numbers from the request through this before using them as loop limits, array
// sizes or text budgets, so a zero, negative or huge value becomes the nearest bound: a count of 0
// clamped to 1..4096 gives 1, and 9000 gives 4096.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
// Gives the comma that goes before a JSON array element, from the number of elements already
// written: 0 yields nothing and 1 or more yields a comma, so no trailing comma has to be removed.
const char* sep(unsigned n) { return n ? "," : ""; }
// Both ends are inclusive and a negative bound leaves that side open. The sign is tested before
// the cast because uint32_t(-1) is 4294967295, which as a lower bound would refuse nearly every
// frame. With lo 100 and hi -1, frame 100 passes and 99 does not.
bool frame_in(uint32_t f, int lo, int hi) { return (lo < 0 || f >= uint32_t(lo)) && (hi < 0 || f <= uint32_t(hi)); }

void add_hex_bytes(std::string& out, const uint8_t* p, size_t n) { text_append_hex(&out, p, n); }

void handle_cdrom_state(int id, const char*) {
    CdromDebugSnapshot s{};
    cdrom_debug_snapshot(&s);
    // The format string and the arguments must stay in step, since variadic arguments are not
    // converted to what the format expects. The 64-bit counters are cast to ull because uint64_t
    // is a different type on some platforms, while %llu needs exactly unsigned long long.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
        "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%d,\"response_read\":%d,"
        "\"response_count\":%d,\"sector_available\":%d,\"sector_read_pos\":%d,\"sector_size\":%d,\"reading\":%d,"
        "\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,\"read_hold_cycles\":%llu,\"read_hold_events\":%llu,"
        "\"int1_pended\":%llu,\"int1_lost\":%llu,\"int1_pending_now\":%u,\"accel_consumer_waits\":%llu,"
        "\"accel_consumer_wait_cycles\":%llu,\"ring_starved\":%llu,\"ring_dropped\":%llu,\"filter_file\":%u,\"filter_channel\":%u,"
        "\"muted\":%u,\"seek_msf\":[%u,%u,%u],\"pending\":{\"cmd\":\"0x%02X\",\"active\":%d,\"delay\":%d,\"phase\":%d},"
        "\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},\"i_stat\":\"0x%08X\"}",
        id, (ull)s.trace_count, s.disc_present, s.index_reg, s.stat_reg, s.request_reg, s.irq_enable, s.irq_flag, s.mode_reg,
        s.param_count, s.response_read, s.response_count, s.fifo_unread, s.fifo_pos, s.fifo_size, s.reading, s.read_min,
        s.read_sec, s.read_sect, s.read_cmd, s.read_delay, 0ull, 0ull, (ull)s.int1_pended, (ull)s.int1_lost,
        unsigned(s.pending_dataready), (ull)s.accel_consumer_waits, (ull)s.accel_consumer_wait_cycles, (ull)s.ring_starved,
        (ull)s.ring_dropped, s.filter_file, s.filter_channel, s.cd_muted, s.setloc_min, s.setloc_sec, s.setloc_sect,
        s.pending_cmd, s.pending_active, s.pending_cycles, s.pending_second, s.last_sector_lba, s.last_sector_size,
        unsigned(s.last_sector_frame), s.last_sector_mode, s.last_sector_have_raw, uint32_t(s.i_stat));
}

void handle_cdrom_timing(int id, const char* line) {
    // The reset comes before the statistics are read, so a request with "reset":1 gets the figures
    // as they stand after the reset, not the ones it discarded.
    if (json_get_int(line, "reset", 0) == 1) cdrom_timing_reset();
    char stats[2048] = "";
    // A negative result empties the text, so nothing half written reaches the reply. The text
    // holds bare JSON members without outer braces, which is why the send below adds a comma only
    // when there is something to follow it.
    if (cdrom_timing_stats_json(stats, sizeof stats) < 0) stats[0] = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}\n", id, *stats ? "," : "", stats);
}

// Sends the reply in pieces: the head, one piece for each record, then the closing brackets. Any
// other send between them would land inside the JSON. The LBA limits filter within the last `tail`
// records and do not reach further back to make up the number.
void handle_cdrom_timing_dump(int id, const char* line) {
    const int tail = clamp(json_get_int(line, "tail", 1024), 1, 4096);
    const int lba_lo = json_get_int(line, "lba_lo", -1), lba_hi = json_get_int(line, "lba_hi", -1);
    // The total is read once and fixes the window for the whole reply, so the "total" sent in the
    // head agrees with the last sequence the loop visits.
    const uint64_t total = cdrom_timing_total();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
    unsigned n = 0;
    // The comparison comes first because the subtraction is unsigned and would wrap when fewer
    // than `tail` records exist. With total 5000 and tail 1024 the loop runs from 3976 to 4999;
    // with total 100 it starts at 0.
    for (uint64_t s = uint64_t(tail) >= total ? 0 : total - uint64_t(tail); s < total; ++s) {
        CdromTimingRecord r{};
        // A sequence number that yields no record is skipped without counting in n, so the commas
        // stay right.
        if (!cdrom_timing_record(s, &r)) continue;
        if ((lba_lo >= 0 && r.lba < lba_lo) || (lba_hi >= 0 && r.lba > lba_hi)) continue;
        // `marks` is a bit set, unpacked into 0 or 1 values from bit 0 (data) to bit 5
        // (intc_seen). A value of 0x13 has bits 0, 1 and 4 set, so data, dma and irq_armed print 1
        // and the other three print 0.
        debug_server_send_fmt("%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,\"intc\":%llu,"
                              "\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,\"intc_seen\":%u}",
                              sep(n++), (ull)r.seq, r.lba, r.host_frame, (ull)r.due_cycle, (ull)r.read_cycle, (ull)r.int1_cycle,
                              (ull)r.raised_cycle, r.marks & 1u, (r.marks >> 1) & 1u, (r.marks >> 2) & 1u, (r.marks >> 3) & 1u,
                              (r.marks >> 4) & 1u, (r.marks >> 5) & 1u);
    }
    debug_server_send_line("]}\n");
}

void handle_cdrom_bursts(int id, const char* line) {
    const int count = clamp(json_get_int(line, "count", 32), 1, 128);
    // The array size must match the upper clamp on `count`, because `count` is the room promised
    // to the call that fills it.
    CdromBurst bursts[128];
    const int n = cdrom_get_bursts(bursts, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":%d,\"bursts\":[", id,
                          unsigned(cdrom_get_burst_total()), cdrom_get_instant_rate());
    // Limited by both the returned number and the requested one, so the loop stays within the
    // array whatever the call returns.
    for (int i = 0; i < n && i < count; ++i) {
        const CdromBurst& b = bursts[i];
        // "frames" counts both end frames: a burst from frame 100 to frame 102 lasts 3 frames, and
        // one that starts and ends in the same frame lasts 1. "ms" is a plain difference, so it
        // can be 0.
        debug_server_send_fmt("%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,\"rate\":%u,\"divisor\":%u}",
                              sep(unsigned(i)), b.first_frame, b.last_frame, b.last_frame - b.first_frame + 1,
                              (ull)(b.last_ms - b.first_ms), b.sectors, b.rate, b.divisor);
    }
    debug_server_send_line("]}\n");
}

// Serves as both getter and setter: a missing, zero or negative "n" changes nothing and just
// reports. After a set, the value is read back from the drive code, so the reply shows the limit
// actually held, not an echo of the request.
void handle_cdrom_instant_rate(int id, const char* line) {
    const int n = json_get_int(line, "n", 0);
    if (n > 0) cdrom_set_instant_rate(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}\n", id, cdrom_get_instant_rate());
}

void handle_cd_overwrite(int id, const char*) {
    // The counters are read in place through a reference, so the pointer returned must not be
    // null.
    const CdromOverwriteCounts& o = *cdrom_overwrite_counts();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"overwrites\":%u,\"first\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u},"
                          "\"last\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u}}\n",
                          id, o.g_cd_overwrite_count, o.g_cd_overwrite_first_prev, o.g_cd_overwrite_first_new,
                          o.g_cd_overwrite_first_frame, o.g_cd_overwrite_last_prev, o.g_cd_overwrite_last_new,
                          o.g_cd_overwrite_last_frame);
}

// The window of log entries is fixed first, from `tail`, and the LBA limits then filter inside it.
// "count" in the reply is the size of that window, not the number of entries listed, which may be
// smaller. The reply goes out in pieces, as in the timing dump.
void handle_cd_read_log(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 256);
    const int lba_lo = json_get_int(line, "lba_lo", -1), lba_hi = json_get_int(line, "lba_hi", -1);
    const int max_entries = json_get_int(line, "max_entries", 65536);
    const uint32_t total = cd_dma_log_get_total();
    uint32_t count = std::min<uint32_t>(total, 65536);
    // A negative `tail` lifts the limit, leaving up to 65536 entries, while 0 asks for none. With
    // total 70000 and tail 256, the entries visited are 69744 to 69999. Since `count` cannot
    // exceed `total`, the unsigned subtraction in the loop does not wrap.
    if (tail >= 0) count = std::min<uint32_t>(count, uint32_t(tail));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total, int(count));
    int written = 0;
    for (uint32_t i = total - count; i < total; ++i) {
        // Starts at -1 so that an index for which the call stores no LBA is dropped by the test
        // below.
        int32_t lba = -1;
        uint32_t dest = 0, size = 0;
        cd_dma_log_get_entry(i, &lba, &dest, &size);
        if (lba < 0) continue;
        // `max_entries` limits entries written, not entries examined, so those refused by the LBA
        // limits do not use it up. A value of 0 or less gives an empty list.
        if (written >= max_entries) break;
        if ((lba_lo >= 0 && lba < lba_lo) || (lba_hi >= 0 && lba > lba_hi)) continue;
        debug_server_send_fmt("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", sep(unsigned(written++)), lba, dest, size);
    }
    debug_server_send_line("]}\n");
}

// Upper and lower case letters are different kinds: 'S' is a delivered "sector" but 's' is
// "sector_skip", and 'D' is "dma" but 'd' is "cdda_sector". A letter without a case prints as
// "unknown", so a new kind needs a line here to be readable in the dump.
const char* trace_kind(uint8_t k) {
    switch (k) {
        case 'A': return "xa_audio";
        case 'C': return "cmd";
        case 'D': return "dma";
        case 'F': return "fire_irq";
        case 'I': return "set_irq";
        case 'N': return "init";
        case 'O': return "overwrite";
        case 'P': return "int1_lost";
        case 'R': return "read";
        case 'S': return "sector";
        case 'W': return "write";
        case 'X': return "xa_unsupported";
        case 'a': return "xa_skip";
        case 'd': return "cdda_sector";
        case 'f': return "irq_masked";
        case 's': return "sector_skip";
        default: return "unknown";
    }
}

// Sequence numbers start at 0 and a ring keeps the last `cap` of them, so this is the lowest one
// that can still be held: 0 until the ring has wrapped, then total - cap. With total 10 and cap 8
// it is 2.
uint64_t oldest_of(uint64_t total, uint64_t cap) { return total > cap ? total - cap : 0; }

// The head the ring dumps share, with the ring's total and oldest sequence held.
std::string ring_head(int id, uint64_t total, uint64_t oldest) {
    // The "entries" array is left open. Each caller appends its records and then closes the array
    // together with "emitted". Callers measure their text limit from the end of this head, so its
    // length does not eat into the room for records.
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (ull)total, (ull)oldest);
    return out;
}

// Walks a ring whose record of sequence s sits in slot s % cap and carries s: oldest first from
// `from`, or newest first from the newest down to `from`, skipping records no longer held and
// those `keep` refuses; stops after `count` records or once the text reaches `stop`. Returns
// the count emitted; `emit` gets the separator.
template <class Rec, class Keep, class Emit>
int walk_ring(const Rec* ring, uint64_t cap, uint64_t total, uint64_t from, bool newest, int count, const std::string& out,
              size_t stop, Keep keep, Emit emit) {
    int n = 0;
    // A null ring ends the walk at once. The bound on from + k serves both directions, since each
    // visits the same total - from sequences: with total 10 and from 2, k runs 0 to 7, giving 2 up
    // to 9, or 9 down to 2 when `newest` is set.
    for (uint64_t k = 0; ring && from + k < total && n < count; ++k) {
        const uint64_t s = newest ? total - 1 - k : from + k;
        const Rec& e = ring[s % cap];
        // A slot whose own sequence differs from the expected one holds another record, or none
        // yet, and must not be shown under this number. Skipped records do not count towards
        // `count`, so a selective `keep` makes the walk look at more of the ring.
        if (e.seq != s || !keep(e)) continue;
        // `out` is the same string that `emit` appends to, so its size here includes every record
        // so far. The test comes before the append, so the last record may run past `stop`: this
        // bounds the text approximately, not to the byte.
        if (out.size() >= stop) break;
        emit(e, sep(unsigned(n)));
        ++n;
    }
    return n;
}

// Where to start in order to see the last `count` records, but no earlier than the oldest one
// held. With total 300, oldest 0 and count 256 it is 44; if the ring had already dropped
// everything below 100, it would be 100.
uint64_t tail_start(uint64_t total, uint64_t oldest, int count) {
    return std::max(oldest, uint64_t(count) >= total ? 0 : total - uint64_t(count));
}

// Lists the last `count` records oldest first. The frame limits are applied within that tail, so a
// request for old frames needs a `count` large enough to reach back to them.
void handle_cdrom_trace_dump(int id, const char* line) {
    const int count = clamp(json_get_int(line, "count", 256), 1, 65536);
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    const CdromTraceEntry* ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring), oldest = oldest_of(total, CDROM_TRACE_CAPACITY);
    std::string out = ring_head(id, total, oldest);
    // The text limit grows with `count`: one record allows 256 bytes past the head, and each
    // further one adds 640. The lower clamp of 1 matters here, since a count of 0 would take 384
    // off the head's size and could wrap the unsigned result.
    const int n = walk_ring(
        ring, CDROM_TRACE_CAPACITY, total, tail_start(total, oldest, count), false, count, out, out.size() + size_t(count) * 640 - 384,
        [&](const CdromTraceEntry& e) { return frame_in(e.host_frame, frame_lo, frame_hi); },
        [&](const CdromTraceEntry& e, const char* sp) {
            debug_text_add(out,
                           "%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
                           "\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\","
                           "\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,"
                           "\"sector_pos\":%d,\"sector_size\":%d,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,"
                           "\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
                           sp, (ull)e.seq, trace_kind(e.kind), uint32_t(e.first), uint32_t(e.second), e.extra,
                           e.current_func, e.last_store_pc, e.host_frame, e.i_stat, e.index_reg, e.stat_reg, e.request_reg, e.irq_enable,
                           e.irq_flag, e.mode_reg, e.param_count, e.response_read, e.response_count, e.fifo_unread, e.fifo_pos,
                           e.fifo_size, e.pending_cmd, e.pending_active, e.pending_cycles, e.reading, e.read_cmd, e.read_delay);
        });
    debug_text_add(out, "],\"emitted\":%d}", n);
    debug_server_send_line(out.c_str());
}

// Writes only the elements, without brackets, so callers must open and close the array around it.
// An n of 0 leaves that array empty.
void add_byte_list(std::string& out, const uint8_t* p, unsigned n) {
    for (unsigned i = 0; i < n; ++i) debug_text_add(out, "%s\"0x%02X\"", sep(i), p[i]);
}

// Walks from the newest record down to the oldest held, so the frame limits search the whole ring
// until `count` matches are found. This differs from the trace dump, which filters only a tail.
void handle_cdrom_command_history(int id, const char* line) {
    const int count = clamp(json_get_int(line, "count", 128), 1, 8192);
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    const CdromCommandHistoryEntry* ring = nullptr;
    const uint64_t total = cdrom_debug_get_command_history(&ring), oldest = oldest_of(total, CDROM_HISTORY_CAPACITY);
    std::string out = ring_head(id, total, oldest);
    const int n = walk_ring(
        ring, CDROM_HISTORY_CAPACITY, total, oldest, true, count, out, out.size() + size_t(count) * 800 - 544,
        [&](const CdromCommandHistoryEntry& e) { return frame_in(e.host_frame, frame_lo, frame_hi); },
        [&](const CdromCommandHistoryEntry& e, const char* sp) {
            debug_text_add(out, "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,\"params\":[",
                           sp, (ull)e.seq, (ull)e.cycle, e.host_frame, e.kind == 'C' ? "exec" : e.kind == 'Q' ? "queued" : "unknown",
                           e.cmd, e.param_count);
            // The list stops at 16 bytes even if the recorded count is larger, while "param_count"
            // above prints that count as recorded. The responses below are capped in the same way.
            add_byte_list(out, e.params, std::min<unsigned>(e.param_count, 16));
            debug_text_add(out,
                           "],\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
                           "\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\",\"reading\":%u,\"pending_cmd\":\"0x%02X\","
                           "\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\","
                           "\"response\":[",
                           e.stat_reg, e.request_reg, e.irq_enable, e.irq_flag, e.mode_reg, e.setloc_min, e.setloc_sec, e.setloc_sect,
                           e.read_min, e.read_sec, e.read_sect, e.read_cmd, e.reading, e.pending_cmd, e.pending_active, e.queued_cmd,
                           e.queued_valid, e.current_func, e.last_store_pc, e.i_stat);
            add_byte_list(out, e.responses, std::min<unsigned>(e.response_count, 16));
            out += "]}";
        });
    debug_text_add(out, "],\"emitted\":%d}", n);
    debug_server_send_line(out.c_str());
}

// Lists sectors newest first, optionally only those at one LBA, searching back through the whole
// ring. Repeated reads of the same sector each have a record, so one LBA can give several entries.
void handle_cdrom_sector_history(int id, const char* line) {
    const int count = clamp(json_get_int(line, "count", 64), 1, 8192);
    char text[32];
    bool by_lba = false;
    int32_t want = 0;
    // The LBA arrives as a string and is read as hexadecimal with or without the 0x prefix, so
    // both "0x96" and "96" mean sector 150. The LBA limits of the timing dump and the read log are
    // plain integers instead.
    if (json_get_str(line, "lba", text, sizeof text)) {
        const char* p = text;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
        want = int32_t(text_read_hex(p).value);
        // A value of 0x80000000 or above turns negative in the cast and switches the filter off,
        // so the reply then lists all sectors, as if no LBA had been given.
        by_lba = want >= 0;
    }
    const CdromSectorHistoryEntry* ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring), oldest = oldest_of(total, CDROM_HISTORY_CAPACITY);
    std::string out = ring_head(id, total, oldest);
    const int n = walk_ring(
        ring, CDROM_HISTORY_CAPACITY, total, oldest, true, count, out, out.size() + size_t(count) * 760 - 504,
        [&](const CdromSectorHistoryEntry& e) { return !by_lba || e.lba == want; },
        [&](const CdromSectorHistoryEntry& e, const char* sp) {
            // At most 128 data bytes are shown for a record, as 256 hex digits. "bytes_len" is the
            // number shown, while "size" is the length stored in the record.
            const unsigned len = std::min<unsigned>(e.copied, 128);
            // Six of the values come from `header` by position: raw mode, XA file, channel,
            // submode, coding, then the data_delivered flag. Changing the order in which the drive
            // code fills that array would mislabel them here without any compile error.
            debug_text_add(out,
                           "%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,\"raw_mode\":\"0x%02X\","
                           "\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\",\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,"
                           "\"xa_audio_delivered\":%u,\"skip_reason\":%u,\"bytes_len\":%u,\"hex\":\"",
                           sp, (ull)e.seq, e.lba, e.length, e.host_frame, e.mode_reg, e.raw_read, e.header[0], e.header[1], e.header[2],
                           e.header[3], e.header[4], e.header[5], e.taken_audio, 0u, len);
            add_hex_bytes(out, e.data, len);
            out += "\"}";
        });
    debug_text_add(out, "],\"emitted\":%d}", n);
    debug_server_send_line(out.c_str());
}

// Shows part of the last sector together with the read position of the current one. A negative
// offset counts as 0.
void handle_cdrom_sector_dump(int id, const char* line) {
    int offset = json_get_int(line, "offset", 0);
    offset = offset < 0 ? 0 : offset;
    const int len = clamp(json_get_int(line, "len", 128), 1, 2340);
    std::vector<uint8_t> bytes(size_t(len), 0);
    CdromLastSectorInfo info{};
    // The result is capped at `len`, the size of the buffer, so the hex output cannot read beyond
    // it. Fewer bytes than asked for may come back; "len" in the reply is the number copied, and
    // "hex" holds twice as many digits.
    const uint32_t copied = std::min<uint32_t>(cdrom_debug_copy_last_sector(uint32_t(offset), uint32_t(len), bytes.data(), &info), uint32_t(len));
    std::string out;
    debug_text_add(out,
                   "{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},\"last\":{\"lba\":%d,\"size\":%d,"
                   "\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},\"offset\":%d,\"len\":%u,\"hex\":\"",
                   id, info.fifo_unread, info.fifo_pos, info.fifo_size, info.last_sector_lba, info.last_sector_size,
                   unsigned(info.last_sector_frame), info.last_sector_mode, info.last_sector_have_raw, offset, copied);
    add_hex_bytes(out, bytes.data(), copied);
    out += "\"}";
    debug_server_send_line(out.c_str());
}

// In these four handlers the comma operator guarantees that the clear has run before the
// acknowledgement goes out, so a client that waits for "ok" can dump straight away without seeing
// the old records.
void handle_cdrom_trace_clear(int id, const char*) { cdrom_debug_clear_trace(), send_ok(id); }
void handle_cdrom_command_history_clear(int id, const char*) { cdrom_debug_clear_command_history(), send_ok(id); }
void handle_cdrom_sector_history_clear(int id, const char*) { cdrom_debug_clear_sector_history(), send_ok(id); }
void handle_dma_trace_clear(int id, const char*) { dma_debug_clear_trace(), send_ok(id); }

// Builds one reply from two copies: the registers and per-channel progress, then the
// ordering-table statistics with the most recent cancelled walks.
void handle_dma_state(int id, const char*) {
    DmaDebugState d{};
    dma_debug_get_state(&d);
    DmaGpuOtStats ot{};
    dma_debug_get_gpu_ot_stats(&ot);
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id, d.dpcr, d.dicr);
    // A channel is added only while the text is at most 3903 bytes long, and the cancel list below
    // keeps the same limit. The closing brackets are appended regardless, so a shortened list is
    // still valid JSON.
    for (unsigned c = 0; c < 7 && out.size() <= 3903; ++c)
        debug_text_add(out, "%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,\"remaining_words\":%u,"
                            "\"cycles_accum\":%u}",
                       sep(c), int(c), d.ch[c].madr, d.ch[c].bcr, d.ch[c].chcr, d.ch[c].in_flight, d.ch[c].words, d.ch[c].cycles);
    debug_text_add(out,
                   "],\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,\"nodes_last\":%u,"
                   "\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%llu,\"cycles_max\":%llu,\"active\":%u}"
                   ",\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,\"cancel_ring_count\":%u,\"initiator_pc\":\"0x%08X\"},"
                   "\"gpu_ot_cancels\":[",
                   (ull)ot.walks_started, (ull)ot.restarts_mismatch, (ull)ot.walks_completed, (ull)ot.walks_cancelled, ot.last_nodes,
                   ot.max_nodes, ot.last_steps, ot.max_steps, (ull)ot.last_cycles, (ull)ot.max_cycles, ot.walk_active,
                   (ull)ot.chcr_polls, (ull)ot.polls_during_walks, ot.cancel_count, ot.initiator_pc);
    // `cancel_count` runs on past the eight slots, so both the number held and the oldest slot
    // follow from it. After 11 cancels, 8 are held and the oldest is in slot 3, giving the order 3
    // to 7, then 0 to 2. After 5 cancels, slots 0 to 4 are read.
    const unsigned held = std::min<unsigned>(ot.cancel_count, 8), first = ot.cancel_count >= 8 ? ot.cancel_count % 8 : 0;
    for (unsigned i = 0; i < held && out.size() <= 3903; ++i) {
        const DmaGpuOtCancel& c = ot.cancels[(first + i) % 8];
        debug_text_add(out, "%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,\"polls\":%u}", sep(i),
                       c.store_pc, c.chcr, c.nodes, c.steps, c.cycles, c.polls);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_dma_hold_stats(int id, const char*) {
    DmaHoldStats h{};
    const DmaHoldEntry* ring = nullptr;
    dma_debug_get_gpu_hold(&h, &ring);
    // The JSON names differ from the field names: "words" is the `steps` field and "steps" is
    // `iterations`. The hold ring dump uses the same mapping, so totals and single entries can be
    // compared key by key.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"count\":%llu,\"held_cycles\":%llu,\"host_us\":%llu,\"words\":%llu,"
                          "\"steps\":%llu,\"exc_count\":%llu,\"exc_held_cycles\":%llu,\"exc_host_us\":%llu}",
                          id, (ull)psx_video_timing_frame_count(), (ull)h.holds, (ull)h.cycles, (ull)h.host_us, (ull)h.steps,
                          (ull)h.iterations, (ull)h.exc_holds, (ull)h.exc_cycles, (ull)h.exc_host_us);
}

void handle_dma_hold_ring(int id, const char* line) {
    const int count = clamp(json_get_int(line, "count", 256), 1, 4096);
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    DmaHoldStats h{};
    const DmaHoldEntry* ring = nullptr;
    dma_debug_get_gpu_hold(&h, &ring);
    // Taking the smallest of the three keeps total - n from wrapping and keeps every slot read
    // within what the ring still holds. With total 5000, count 256 and a ring at least that large,
    // sequences 4744 to 4999 are read.
    const uint64_t total = h.holds, n = std::min<uint64_t>({uint64_t(count), total, DMA_HOLD_ENTRIES});
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
    // The limit follows n, the records in the window, not the number that pass the frame filter.
    // With n at 0 it equals the head's size, but the loop has nothing to visit then.
    const size_t stop = out.size() + size_t(n) * 260;
    int emitted = 0;
    for (uint64_t s = total - n; ring && s < total; ++s) {
        const DmaHoldEntry& e = ring[s % DMA_HOLD_ENTRIES];
        if (!frame_in(e.frame, frame_lo, frame_hi)) continue;
        if (out.size() + 4 >= stop) break;
        debug_text_add(out, "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"held_cycles\":%u,\"words\":%u,\"steps\":%u,\"host_us\":%u,"
                            "\"kick_pc\":\"0x%08X\",\"madr\":\"0x%08X\",\"in_exc\":%u,\"still_active\":%u}",
                       sep(unsigned(emitted)), (ull)e.seq, (ull)e.start_cycle, e.frame, e.cycles, e.steps, e.iterations, e.host_us,
                       e.store_pc, e.madr, e.in_exception, e.walk_active);
        ++emitted;
    }
    // "emitted" can be lower than the count requested, because of the frame filter, the text limit
    // or a short history. Clients should go by this number.
    debug_text_add(out, "],\"emitted\":%d}", emitted);
    debug_server_send_line(out.c_str());
}

// Lists the last `count` register trace records oldest first. There is no frame filter here:
// `keep` accepts everything, so only the sequence check in the walk drops a record.
void handle_dma_trace_dump(int id, const char* line) {
    const int count = clamp(json_get_int(line, "count", 256), 1, 16384);
    const DmaTraceEntry* ring = nullptr;
    const uint64_t total = dma_debug_get_trace(&ring), oldest = oldest_of(total, DMA_TRACE_ENTRIES);
    std::string out = ring_head(id, total, oldest);
    const int n = walk_ring(
        ring, DMA_TRACE_ENTRIES, total, tail_start(total, oldest, count), false, count, out, out.size() + size_t(count) * 512,
        [](const DmaTraceEntry&) { return true; },
        [&](const DmaTraceEntry& e, const char* sp) {
            debug_text_add(out,
                           "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\","
                           "\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\",\"dicr_after\":\"0x%08X\","
                           "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                           sp, (ull)e.seq, e.frame, e.kind == 'S' ? "start" : e.kind == 'W' ? "write" : e.kind == 'C' ? "complete" : "unknown",
                           unsigned(e.channel), e.words, e.madr, e.bcr, e.chcr, e.dpcr, e.dicr_before, e.dicr_after, e.istat_before,
                           e.istat_after, e.func_addr, e.store_pc);
        });
    debug_text_add(out, "],\"emitted\":%d}", n);
    debug_server_send_line(out.c_str());
}

// Unlike add_byte_list, this writes its own brackets, so callers add only the key in front of it.
void add_words(std::string& out, const uint32_t* w, unsigned n) {
    out += "[";
    for (unsigned i = 0; i < n; ++i) debug_text_add(out, "%s\"0x%08X\"", sep(i), w[i]);
    out += "]";
}

// With "newest" at 0 the walk starts at the oldest record held and gives the first `count`
// matches. Otherwise it looks only at the last `count` records. With total 1000, oldest 0 and
// count 256, that means starting at 0 or at 744. The frame limits test the frame in which a
// transfer began.
void handle_dma_cdrom_history(int id, const char* line) {
    const int count = clamp(json_get_int(line, "count", 256), 1, 8192);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    const DmaCdromHistoryEntry* ring = nullptr;
    const uint64_t total = dma_debug_get_cdrom_history(&ring), oldest = oldest_of(total, DMA_CDROM_HISTORY_ENTRIES);
    std::string out = ring_head(id, total, oldest);
    // "newest" starts at the last `count` records, still read oldest first.
    const int n = walk_ring(
        ring, DMA_CDROM_HISTORY_ENTRIES, total, newest ? tail_start(total, oldest, count) : oldest, false, count, out,
        out.size() + size_t(count) * 1152 - 896, [&](const DmaCdromHistoryEntry& e) { return frame_in(e.frame_start, frame_lo, frame_hi); },
        [&](const DmaCdromHistoryEntry& e, const char* sp) {
            // The drive's state is stored by position: `drive_words` holds the LBA, sector size
            // and starting read position, and `drive_bytes` the mode and the starting
            // availability. The casts to int32_t make a stored 0xFFFFFFFF print as -1 instead of
            // 4294967295.
            debug_text_add(out,
                           "%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\",\"final_addr\":\"0x%08X\","
                           "\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
                           "\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\","
                           "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,\"sector_size\":%d,\"sector_read_pos_start\":%d,"
                           "\"sector_read_pos_end\":%d,\"mode\":\"0x%02X\",\"sector_available_start\":%u,\"sector_available_end\":%u,"
                           "\"completed\":%u,\"first_words\":",
                           sp, (ull)e.seq, e.frame_start, e.frame_end, e.dest_start, e.dest_final, e.planned_words, e.moved_words, e.bcr,
                           e.chcr, e.dpcr, e.dicr_start, e.dicr_end, e.istat_start, e.istat_end, e.func_addr, e.store_pc,
                           int32_t(e.drive_words[0]), int32_t(e.drive_words[1]), int32_t(e.drive_words[2]), int32_t(e.drive_pos_end),
                           e.drive_bytes[0], e.drive_bytes[1], e.drive_pos_inside, e.finished);
            // Up to 16 words from each end of the transfer are listed. The counts in the record
            // decide how many are valid, so a short transfer gives shorter lists.
            add_words(out, e.first_words, std::min<unsigned>(e.first_count, 16));
            out += ",\"last_words\":";
            add_words(out, e.last_words, std::min<unsigned>(e.last_count, 16));
            out += "}";
        });
    debug_text_add(out, "],\"emitted\":%d}", n);
    debug_server_send_line(out.c_str());
}

// Shows at most the last 32 writes, oldest first, each with the old and new value, the storing PC
// and the DMA state at that time.
void handle_d44_ring(int id, const char*) {
    const uint64_t total = memory_d44_count(), n = std::min<uint64_t>(total, 32);
    std::string out;
    debug_text_add(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
    for (uint64_t s = total - n; s < total && out.size() <= 7935; ++s) {
        // The pointer is dereferenced without a test, so the loop must ask only for sequences
        // among the last 32 below `total`, as the bounds above ensure.
        const PsxD44Record& r = *memory_d44_record(s);
        debug_text_add(out, "%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"dma_depth\":%d,"
                            "\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
                       sep(unsigned(s - (total - n))), (ull)r.seq, r.frame_lo, r.old_value, r.new_value, r.store_pc,
                       int32_t(r.dma_exec_depth), int32_t(r.dma_channel), r.dma_madr, r.dma_bcr);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

}  // namespace

// Makes the command name and the handler name from one word: CMD(dma_state) becomes {"dma_state",
// handle_dma_state}. Renaming a handler therefore also renames the command that clients send.
#define CMD(name) {#name, handle_##name}
// A handler can be reached by name only if it is listed here. The pair of null pointers marks the
// end of the table and must stay last, so new commands go before it.
const DebugCommand debug_cdrom_commands[] = {
    CMD(cdrom_state), CMD(cdrom_sector_dump), CMD(cdrom_sector_history), CMD(cdrom_sector_history_clear),
    CMD(cdrom_command_history), CMD(cdrom_command_history_clear), CMD(cdrom_trace_dump), CMD(cdrom_trace_clear), CMD(dma_state),
    CMD(dma_trace_dump), CMD(dma_trace_clear), CMD(dma_cdrom_history), CMD(cdrom_timing_dump), CMD(d44_ring),
    CMD(dma_hold_stats), CMD(dma_hold_ring), CMD(cd_read_log), CMD(cdrom_instant_rate), CMD(cd_overwrite), CMD(cdrom_bursts),
    CMD(cdrom_timing), {nullptr, nullptr},
};
#undef CMD
