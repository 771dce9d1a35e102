// Input-route observer streams and histories (see the header). The rows copy what the devices'
// diagnostic records hold; their meaning belongs to those devices.
#include "state/input_route_streams.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom_debug.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "diag/event_ring.h"
#include "gpu/gpu.h"
#include "sio/sio_diag.h"
#include "state/input_route_observer.h"

namespace psx {
namespace {

// Writes one whole row and flushes it at once, so the row has left the stdio buffer before the
// caller goes on. The comma expression in the return stores the message and yields false; the
// stream functions below use the same idiom.
bool put(FILE* f, const std::string& line, const char* msg, std::string* err) {
    if (std::fwrite(line.data(), 1, line.size(), f) != line.size() || std::fflush(f) != 0) return *err = msg, false;
    return true;
}

// The attribute makes the compiler check every call's arguments against its format string, which
// matters here because the rows mix 32-bit and 64-bit values and a wrong specifier would misread
// the arguments after it.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
    char b[1024];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(b, sizeof b, format, ap);
    va_end(ap);
    // vsnprintf returns the length the text would have needed, not what was stored. A result of
    // 1500 therefore keeps 1023 characters, and a negative result gives an empty string. One call
    // must stay below 1024 characters, or the row loses its end; longer rows are put together from
    // several calls.
    return std::string(b, n < 0 ? 0 : (size_t)n < sizeof b ? (size_t)n : sizeof b - 1);
}

// A ring of `cap` entries holding sequence numbers first..total-1 (0-based) at seq % cap.
// Oldest first, at most `window`; each entry must carry its own number.
template <typename Entry, typename Row>
bool write_ring(const std::string& dir, const char* name, const Entry* ring, uint64_t total, uint64_t cap,
                uint64_t window, uint64_t base, const char* seq_msg, const char* write_msg, Row row, std::string* err) {
    // The file is created before the ring is looked at, so an empty or null ring still leaves an
    // empty file and counts as success.
    FILE* f = route_capture_create(dir, name, err);
    if (!f) return false;
    const uint64_t keep = total < window ? total : window;
    bool ok = true;
    // Starts at the oldest entry wanted: with a total of 10000 and a window of 8192, n runs from
    // 1808 to 9999. The window must not exceed the ring's capacity, since older slots would
    // already hold newer entries and fail the sequence check.
    for (uint64_t n = total - keep; ok && n < total && ring; ++n) {
        const Entry& e = ring[n % cap];
        // A slot that was reused, or never filled under this number, carries another sequence
        // number. The dump then fails rather than presenting the wrong entry as number n.
        if (e.seq != n + base) {
            *err = seq_msg, ok = false;
            break;
        }
        std::string line;
        // A row callback that returns false leaves the entry out without failing the dump. The
        // sequence check has already run, so filtered entries are still verified, and the file may
        // show gaps in its numbers.
        if (!row(e, &line)) continue;
        if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) *err = write_msg, ok = false;
    }
    // The close comes first in the condition so that it runs on every path. Its failure is
    // reported only if nothing failed earlier, which keeps the first message; buffered data may
    // only reach the disk here, so a close error counts as a write error.
    if (std::fclose(f) != 0 && ok) *err = write_msg, ok = false;
    return ok;
}

}  // namespace

// Parses a comma-separated list of RAM offsets. Null means no watch and succeeds with an empty
// list, while an empty string is refused because an entry must start with a digit. After a refusal
// the list may still hold the entries accepted before the bad one, so callers must go by the
// result.
bool route_watch_parse(const char* text, uint32_t ram_bytes, std::vector<uint32_t>* out) {
    out->clear();
    if (!text) return true;
    const char* p = text;
    for (;;) {
        // strtoull would itself skip leading spaces and accept a sign; demanding a digit first
        // rules out both, as well as empty entries such as the one in "16,,32".
        if (*p < '0' || *p > '9') return false;
        char* end = nullptr;
        // strtoull reports overflow only through errno and does not clear it on success, so an old
        // value would make a good entry look bad.
        errno = 0;
        // Base 0 takes the notation from the prefix: "0x10" is 16, "16" is 16 and "010" is octal,
        // so 8.
        const unsigned long long v = std::strtoull(p, &end, 0);
        // Each offset names a 16-bit value, so it must be even and leave room for its second byte:
        // with 0x200000 bytes of RAM, 0x1FFFFE is the last one accepted. The size test comes
        // before the push, so 32 entries pass and a 33rd is refused.
        if (errno || (*end != ',' && *end != '\0') || v % 2 || v > ram_bytes - 2 || out->size() == 32) return false;
        // Offsets become the keys of one JSON object in the RAM stream, where a duplicate would
        // give the same key twice. Values are compared, so "16,0x10" is refused too.
        for (uint32_t w : *out)
            if (w == v) return false;
        out->push_back((uint32_t)v);
        if (*end == '\0') return true;
        p = end + 1;  // a comma must be followed by another entry
    }
}

bool route_stream_video(FILE* f, uint32_t b, uint64_t runtime, std::string* err) {
    GpuObserverVideoState g{};
    gpu_observer_video_state(&g);
    uint32_t clock[3];
    interrupts_observer_field_state(clock);
    return put(f,
               fmt("{\"frame\":%u,\"runtime_frame\":%llu,\"boundary\":\"before_next_input\",\"cycle\":%llu,"
                   "\"display_mode\":%u,\"vertical_start\":%u,\"vertical_end\":%u,\"gpu_field\":%u,\"lcf\":%u,"
                   "\"cycles_since_vblank\":%u,\"next_period\":%u,\"profile_field\":%u}\n",
                   b, (unsigned long long)runtime, (unsigned long long)psx_cycles_count(), g.mode_bits, g.v_display_y1,
                   g.v_display_y2, g.interlace_field, g.lcf, clock[0], clock[1], clock[2]),
               "video state write", err);
}

// Needs a CPU state and writes no row without one, unlike the RAM stream, which puts zeros for the
// missing registers.
bool route_stream_cpu(FILE* f, uint32_t b, uint64_t runtime, const CPUState* cpu, std::string* err) {
    if (!cpu) return *err = "CPU state unavailable", false;
    uint16_t counters[3], targets[3];
    uint32_t modes[3], toggles[3], fractions[3];
    timers_get_snapshot(counters, modes, targets, toggles, fractions);
    // gpr[31] is the MIPS return address; cop0 registers 12, 13 and 14 are status, cause and
    // exception PC. The row is left open at the timers array, which the loop below fills.
    std::string line = fmt(
        "{\"frame\":%u,\"runtime_frame\":%llu,\"boundary\":\"before_next_input\",\"pc\":%u,\"ra\":%u,\"sr\":%u,"
        "\"cause\":%u,\"epc\":%u,\"i_stat\":%u,\"i_mask\":%u,\"timers\":[",
        b, (unsigned long long)runtime, cpu->pc, cpu->gpr[31], cpu->cop0[12], cpu->cop0[13], cpu->cop0[14], interrupts_stat(), interrupts_mask());
    for (int t = 0; t < 3; ++t)
        line += fmt("%s{\"channel\":%d,\"counter\":%u,\"mode\":%u,\"target\":%u,\"irq_line\":%d,\"fraction\":%u}",
                    t ? "," : "", t, counters[t], modes[t], targets[t], (int)timer_irq_line(t), fractions[t]);
    return put(f, line + "]}\n", "CPU state write", err);
}

// Appends the serial bytes traced since the last call. `*seen` is the caller's cursor, the number
// of the last entry written; it moves only after all rows were accepted, so a failure among them
// leaves it at its old position.
bool route_stream_sio(FILE* f, uint32_t b, uint32_t* seen, std::string* err) {
    const SioTraceEntry* ring = nullptr;
    const uint32_t total = sio_get_trace(&ring, nullptr);
    // A ring that went back was cleared (the port was reset): its bytes start again at 1.
    if (total < *seen) *seen = 0;
    // A backlog equal to the capacity still fits the ring whole. One entry more means that entry
    // `*seen + 1` has been replaced, so the stream could no longer be complete.
    if (total - *seen > SIO_TRACE_CAP) return *err = "SIO trace overwritten", false;
    // Sequence numbers start at 1: entry n sits at index (n - 1) modulo the ring.
    for (uint32_t n = *seen + 1; ring && n <= total; ++n) {
        const SioTraceEntry& e = ring[(n - 1) % SIO_TRACE_CAP];
        if (e.seq != n) return *err = "SIO trace sequence mismatch", false;
        const std::string line = fmt("{\"boundary\":%u,\"seq\":%u,\"tx\":%u,\"rx\":%u,\"ctrl\":%u,\"dev_pre\":%u,\"dev_post\":%u}\n",
                                     b, e.seq, e.tx, e.rx, e.ctrl, e.dev_before, e.dev_after);
        if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) return *err = "SIO trace write", false;
    }
    *seen = total;
    if (std::fflush(f) != 0) return *err = "SIO trace flush", false;
    return true;
}

bool route_stream_ram(FILE* f, uint32_t b, uint64_t runtime, const CPUState* cpu, const uint8_t* ram,
                      const std::vector<uint32_t>& watch, std::string* err) {
    std::string line = fmt("{\"frame\":%u,\"runtime_frame\":%llu,\"boundary\":\"before_next_input\",\"cpu_pc\":%u,"
                           "\"cpu_ra\":%u,\"ram_u16\":{",
                           b, (unsigned long long)runtime, cpu ? cpu->pc : 0, cpu ? cpu->gpr[31] : 0);
    // Joins the two bytes in little-endian order: 0x34 at the offset and 0x12 after it give
    // 0x1234, written as 4660. The read is not bounds-checked here and relies on offsets accepted
    // by route_watch_parse for this RAM size. Without RAM each value is 0.
    for (size_t i = 0; i < watch.size(); ++i)
        line += fmt("%s\"%06X\":%u", i ? "," : "", watch[i], ram ? (uint32_t)(ram[watch[i]] | ram[watch[i] + 1] << 8) : 0u);
    return put(f, line + "}}\n", "RAM watch write", err);
}

// Builds the row in pieces, as the optional parts come only with some entries. A reader must treat
// the `source_clock` and `source_cdda_play` keys as possibly absent.
std::string route_cd_command_row(const CdromCommandHistoryEntry& e) {
    std::string line = fmt("{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"kind\":%u,\"cmd\":%u,\"mode\":%u,\"pc\":%u,"
                           "\"func\":%u,\"stat\":%u,\"reading\":%u,\"read_msf\":[%u,%u,%u],\"params\":[",
                           (unsigned long long)e.seq, e.host_frame, (unsigned long long)e.cycle, e.kind, e.cmd, e.mode_reg,
                           e.last_store_pc, e.current_func, e.stat_reg, e.reading, e.read_min, e.read_sec, e.read_sect);
    for (int i = 0; i < e.param_count && i < 16; ++i) line += fmt("%s%u", i ? "," : "", e.params[i]);
    line += "]";
    // One 64-bit field carries two numbers: the cursor in the low half and the call count in the
    // high half. 0x0000000300000010 gives cursor 16 and 3 calls.
    if (e.replica_clock)
        line += fmt(",\"source_clock\":true,\"random_cursor\":%u,\"random_calls\":%u", (uint32_t)e.replica_tape,
                    (uint32_t)(e.replica_tape >> 32));
    const CdromCddaPlayDebug& p = e.replica_cdda;
    if (p.recorded)
        line += fmt(",\"source_cdda_play\":{\"cycle\":%llu,\"new_seek\":%u,\"requested_track\":%u,\"motor\":%u,"
                    "\"paused\":%u,\"mode\":%u,\"was_playing\":%u,\"was_seeking\":%u,\"setloc_pending\":%u,"
                    "\"head_valid\":%u,\"head_lba\":%u,\"head_target_lba\":%u,\"head_due_cycle\":%llu,"
                    "\"origin_lba\":%u,\"target_lba\":%u,\"lower_bound_cycles\":%u,\"jitter_cycles\":%u,"
                    "\"delay_cycles\":%u,\"computed_due_cycle\":%llu,\"random_cursor_before\":%u,"
                    "\"random_cursor_after\":%u,\"random_calls_before\":%u,\"random_calls_after\":%u}",
                    (unsigned long long)p.cycle, p.new_seek, p.requested_track, p.motor, p.paused, p.mode, p.was_playing,
                    p.was_seeking, p.setloc_pending, p.head_valid, p.head_lba, p.head_target_lba,
                    (unsigned long long)p.head_due_cycle, p.origin_lba, p.target_lba, p.lower_bound_cycles,
                    p.jitter_cycles, p.delay_cycles, (unsigned long long)p.computed_due_cycle, p.random_cursor_before,
                    p.random_cursor_after, p.random_calls_before, p.random_calls_after);
    return line + "}\n";
}

// Writes the histories one file after another and stops at the first failure, so files finished
// before it stay in the directory and later ones are not created.
bool route_histories_write(const std::string& dir, std::string* err) {
    const CdromCommandHistoryEntry* commands = nullptr;
    const uint64_t n_commands = cdrom_debug_get_command_history(&commands);
    if (!write_ring(dir, "cd-commands.jsonl", commands, n_commands, CDROM_HISTORY_CAPACITY, 8192, 0,
                    "CD command history sequence mismatch", "CD command metadata write",
                    [](const CdromCommandHistoryEntry& e, std::string* line) {
                        *line = route_cd_command_row(e);
                        return true;
                    },
                    err))
        return false;
    const CdromSectorHistoryEntry* sectors = nullptr;
    const uint64_t n_sectors = cdrom_debug_get_sector_history(&sectors);
    if (!write_ring(dir, "cd-sectors.jsonl", sectors, n_sectors, CDROM_HISTORY_CAPACITY, 8192, 0,
                    "CD sector history sequence mismatch", "CD sector metadata write",
                    [](const CdromSectorHistoryEntry& e, std::string* line) {
                        *line = fmt("{\"seq\":%llu,\"frame\":%u,\"lba\":%d,\"size\":%d,\"mode\":%u,\"data_delivered\":%u}\n",
                                    (unsigned long long)e.seq, e.host_frame, e.lba, e.length, e.mode_reg, e.copied);
                        return true;
                    },
                    err))
        return false;
    {
        FILE* f = route_capture_create(dir, "cd-bursts.jsonl", err);
        if (!f) return false;
        CdromBurst bursts[128];
        const int n = cdrom_get_bursts(bursts, 128);
        bool ok = true;
        for (int i = 0; i < n && ok; ++i) {
            const std::string line = fmt("{\"start_frame\":%u,\"end_frame\":%u,\"sectors\":%u,\"divisor\":%u}\n",
                                         bursts[i].first_frame, bursts[i].last_frame, bursts[i].sectors, bursts[i].divisor);
            ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
        }
        // The close stands left of the `||` so that the file is closed even when a row failed;
        // swapped, a failed row would leak the handle.
        if ((std::fclose(f) != 0) || !ok) return *err = "CD burst metadata write", false;
    }
    const DmaCdromHistoryEntry* dma = nullptr;
    const uint64_t n_dma = dma_debug_get_cdrom_history(&dma);
    if (!write_ring(dir, "cd-dma.jsonl", dma, n_dma, DMA_CDROM_HISTORY_ENTRIES, 8192, 0, "CD DMA history sequence mismatch",
                    "CD DMA metadata write",
                    [](const DmaCdromHistoryEntry& e, std::string* line) {
                        *line = fmt("{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"address\":%u,\"requested_words\":%u,"
                                    "\"moved_words\":%u,\"lba\":%u,\"sector_offset\":%u,\"completed\":%u,\"pc\":%u}\n",
                                    (unsigned long long)e.seq, e.frame_start, e.frame_end, e.dest_start, e.planned_words,
                                    e.moved_words, e.drive_words[0], e.drive_pos_end, e.finished, e.store_pc);
                        return true;
                    },
                    err))
        return false;
    {
        FILE* f = route_capture_create(dir, "cd-timing.jsonl", err);
        if (!f) return false;
        const uint64_t total = cdrom_timing_total();
        bool ok = true;
        // Starts at the oldest record that can still be retained, or at 0 while the total is
        // within the capacity.
        for (uint64_t n = total > CDROM_TIMING_CAPACITY ? total - CDROM_TIMING_CAPACITY : 0; ok && n < total; ++n) {
            CdromTimingRecord r{};
            // Records are fetched by number instead of through a ring pointer, so write_ring does
            // not fit, but the rule is the same: each must carry the number asked for. This path
            // returns early and has to close the file itself.
            if (!cdrom_timing_record(n, &r) || r.seq != n) {
                std::fclose(f);
                return *err = "CD timing history sequence mismatch", false;
            }
            const std::string line = fmt("{\"seq\":%llu,\"frame\":%u,\"lba\":%d,\"due_cycle\":%llu,\"buffer_cycle\":%llu,"
                                         "\"irq_arm_cycle\":%llu,\"intc_cycle\":%llu,\"flags\":%u}\n",
                                         (unsigned long long)r.seq, r.host_frame, r.lba, (unsigned long long)r.due_cycle,
                                         (unsigned long long)r.read_cycle, (unsigned long long)r.int1_cycle,
                                         (unsigned long long)r.raised_cycle, r.marks);
            ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
        }
        if (std::fclose(f) != 0 || !ok) return *err = "CD timing metadata write", false;
    }
    {
        // The device event ring as its own dump writes it: the retained events, oldest first.
        FILE* f = route_capture_create(dir, "device-events.json", err);
        if (!f) return false;
        const bool ok = event_ring_dump_stream(f) >= 0;
        if (std::fclose(f) != 0 || !ok) return *err = "device event metadata write", false;
    }
    const CdromTraceEntry* trace = nullptr;
    const uint64_t n_trace = cdrom_debug_get_trace(&trace);
    // Looks back over up to 65536 accesses, a window counted before the filter, so the file may
    // hold fewer rows.
    return write_ring(dir, "cd-registers.jsonl", trace, n_trace, CDROM_TRACE_CAPACITY, 65536, 0,
                      "CD register history sequence mismatch", "CD register metadata write",
                      [](const CdromTraceEntry& e, std::string* line) {
                          if (e.kind != 'R' && e.kind != 'W') return false;
                          // Drops reads at addresses that are 2 modulo 4, such as 0x1F801802,
                          // while writes to the same address are kept.
                          if (e.kind == 'R' && (uint32_t)e.first % 4 == 2) return false;
                          *line = fmt("{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%c\",\"addr\":%u,\"val\":%u,"
                                      "\"pc\":%u,\"guest_ra\":%u,\"index\":%u,\"istat\":%u,\"irq_enable\":%u,\"irq_flag\":%u,"
                                      "\"response_read\":%u,\"response_count\":%u,\"sector_available\":%u,\"sector_pos\":%d}\n",
                                      (unsigned long long)e.seq, (unsigned long long)e.cycle, e.host_frame, e.kind,
                                      (uint32_t)e.first, (uint32_t)e.second, e.last_store_pc, e.guest_ra, e.index_reg,
                                      e.i_stat, e.irq_enable, e.irq_flag, e.response_read, e.response_count,
                                      e.fifo_unread, e.fifo_pos);
                          return true;
                      },
                      err);
}

}  // namespace psx
